#pragma once

#include "base/Result.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace kestrel {

// What the store knows of one tile beside its file.
struct TileRecord {
    QString source;          // the source's template, keys masked (TileSource::Masked)
    QByteArray etag;         // as the server sent it; empty: none
    QByteArray lastModified; // the Last-Modified header as sent; empty: none
    qint64 expires = 0;      // seconds since the epoch until which the tile is current
    qint64 size = 0;         // of the file as stored
    qint64 inode = 0;        // of the file as stored: any later replacement gives another
};

// The file of the index: tile/.kestrel-store.sqlite below TilesDir. Its name ends in no ".png",
// so the conversion walk passes it by, and SQLite's -wal and -shm files beside it too.
QString TileStoreIndexPath(const QString& tilesDir);

// The tile store's index, an SQLite database (the system's libsqlite3) with one row per tile.
// Changes are gathered in a transaction that Commit ends; a process killed meanwhile leaves the
// database as of the last commit (write-ahead log), never half written. A row is written after
// its tile's file, so a file replaced after the last commit has another inode than its row says
// and is not taken for current.
class TileStoreIndex {
public:
    // Opens the index of the store below tilesDir, making it when missing. A file that is no
    // database of ours (damaged, or of another program) is replaced by an empty index: it only
    // spares requests. The failure (German) names the file.
    static Result<std::shared_ptr<TileStoreIndex>> Open(const QString& tilesDir);
    ~TileStoreIndex();
    TileStoreIndex(const TileStoreIndex&) = delete;
    TileStoreIndex& operator=(const TileStoreIndex&) = delete;

    std::optional<TileRecord> Find(int zoom, qint64 x, qint64 y);

    // What a run needs to tell a current tile without asking the index tile by tile: of every
    // row of a level from this source, the file's size and inode and the expiry.
    struct Known {
        qint64 size = 0;
        qint64 inode = 0;
        qint64 expires = 0;
    };
    using Level = std::unordered_map<qint64, Known>; // by LevelKey(x, y)
    static qint64 LevelKey(qint64 x, qint64 y) { return (x << 32) ^ y; }
    Level LoadLevel(int zoom, const QString& source);
    // Within the open transaction (begun by the first change after a commit).
    Result<void> Put(int zoom, qint64 x, qint64 y, const TileRecord& record);
    Result<void> Commit();

private:
    TileStoreIndex() = default;
    Result<void> Prepare();
    QString Failure(const char* what) const;

    QString m_path;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_find = nullptr;
    sqlite3_stmt* m_put = nullptr;
    sqlite3_stmt* m_level = nullptr;
    bool m_inTransaction = false;
};

} // namespace kestrel
