#pragma once

#include "Result.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <optional>
#include <sys/types.h>

namespace kestrel {

// The largest settings or data file that is read (Controls.ini, kestrel.ini, presets2.txt): a
// sound one holds a few kilobytes, so anything near this is not one of ours.
inline constexpr qint64 kMaxSettingsFileBytes = qint64(4) << 20;

// Why a path was not opened as a regular file: the error number (errno) of the call that
// failed, or 0 when the entry is no regular file, and then its type.
struct OpenFailure {
    int errorNumber = 0;
    mode_t type = 0;
};

// Opens path for reading into file when it is a regular file (also behind a symbolic link);
// nothing when it was opened. It never blocks: the entry is looked at before the open, so that
// not even a device or a FIFO is opened, and the open file again, as the entry may have been
// swapped in between.
std::optional<OpenFailure> OpenRegularFile(const QString& path, QFile& file);

// The failure as one German sentence that names the file: "Die Datei … fehlt.", "… kann nicht
// gelesen werden: <Grund>.", "… wird nicht gelesen: sie ist ein Ordner."
QString OpenFailureText(const QString& path, const OpenFailure& failure);

// The whole content of the file at path, read only when it is a regular file (also behind a
// symbolic link) of at most maxBytes. It never blocks and never reads without end: a FIFO, a
// device, a socket or a folder is refused before a byte is read, and so is a file over the
// size. The failure is one German sentence that names the file and says why.
Result<QByteArray> ReadWholeFile(const QString& path, qint64 maxBytes);

} // namespace kestrel
