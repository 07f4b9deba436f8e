#pragma once

#include "Result.h"

#include <QByteArray>
#include <QString>

namespace kestrel {

// The largest settings or data file that is read (Controls.ini, kestrel.ini, presets2.txt): a
// sound one holds a few kilobytes, so anything near this is not one of ours.
inline constexpr qint64 kMaxSettingsFileBytes = qint64(4) << 20;

// The whole content of the file at path, read only when it is a regular file (also behind a
// symbolic link) of at most maxBytes. It never blocks and never reads without end: a FIFO, a
// device, a socket or a folder is refused before a byte is read, and so is a file over the
// size. The failure is one German sentence that names the file and says why.
Result<QByteArray> ReadWholeFile(const QString& path, qint64 maxBytes);

} // namespace kestrel
