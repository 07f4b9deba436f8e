#pragma once

#include "base/Result.h"

#include <QString>
#include <utility>

namespace kestrel {

// Creates folder and the folders above it when missing. The failure names the folder and the
// reason, in German.
Result<void> CreateFolder(const QString& folder);

// The file at a tile's place as the store's index knows files.
struct FileState {
    bool regular = false; // a regular file (also behind a link); anything else counts as none
    qint64 size = 0;
    qint64 inode = 0;
    qint64 modified = 0; // seconds since the epoch
};

FileState StatFile(const QString& path);

// The tile files of the store below tilesDir, looked at relative to their column folder, opened
// once per column: a second run over a store looks at thousands of files, and resolving each
// whole path anew would cost more than the look itself.
class ColumnFiles {
public:
    explicit ColumnFiles(QString tilesDir) : m_tilesDir(std::move(tilesDir)) {}
    ~ColumnFiles() { Close(); }
    ColumnFiles(const ColumnFiles&) = delete;
    ColumnFiles& operator=(const ColumnFiles&) = delete;

    FileState Stat(int zoom, qint64 x, qint64 y);

private:
    void Close();

    QString m_tilesDir;
    int m_folder = -1;
    bool m_open = false;
    int m_zoom = 0;
    qint64 m_x = 0;
};

} // namespace kestrel
