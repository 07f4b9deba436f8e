#pragma once

#include "base/Result.h"
#include "download/Fetch.h"

#include <QString>
#include <QTemporaryFile>

namespace kestrel {

// A server's reply held on disk while it is checked and converted, so that a reply of hundreds of
// MiB never sits in memory whole. The file is created new in a folder of the program's data and
// its name removed at once: only the open handle reaches it, and a killed run leaves nothing.
class ReplyFile {
public:
    ReplyFile() = default;
    ReplyFile(const ReplyFile&) = delete;
    ReplyFile& operator=(const ReplyFile&) = delete;

    // Creates the file in folder. The failure names the folder and the reason, in German.
    Result<void> Open(const QString& folder);
    // The sink that appends each piece of the body to the file.
    BodySink Sink();
    // After the fetch: the file from its first byte, for reading.
    Result<void> Rewind();
    // Empty again, for a second request.
    Result<void> Clear();
    QIODevice& Device() { return m_file; }
    qint64 Size() const { return m_file.size(); }

private:
    QTemporaryFile m_file;
};

} // namespace kestrel
