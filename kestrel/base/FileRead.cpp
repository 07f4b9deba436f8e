/*
 * Reads whole files of limited size and turns failures into German sentences. ReadWholeFile opens
 * through OpenRegularFile, which hands back either an open QFile or an OpenFailure, and
 * OpenFailureText words that failure. Error number 0 is reserved for an entry of the wrong type,
 * so the type field counts only then.
 */
#include "FileRead.h"

#include "SystemError.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel {

namespace {

// The words complete the sentence "sie ist ..." in OpenFailureText, so each needs its article.
QString NotRegular(mode_t mode) {
    if (S_ISDIR(mode))
        return QStringLiteral("ein Ordner");
    if (S_ISFIFO(mode))
        return QStringLiteral("eine benannte Pipe");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("ein Gerät");
    if (S_ISSOCK(mode))
        return QStringLiteral("ein Socket");
    return QStringLiteral("keine gewöhnliche Datei");
}

// Only whole multiples are shown in MiB: 4194304 gives "4 MiB", but 1572864 stays "1572864 Bytes"
// rather than being rounded.
QString Size(qint64 bytes) {
    if (bytes >= (qint64(1) << 20) && bytes % (qint64(1) << 20) == 0)
        return QStringLiteral("%1 MiB").arg(bytes >> 20);
    return QStringLiteral("%1 Bytes").arg(bytes);
}

} // namespace

std::optional<OpenFailure> OpenRegularFile(const QString& path, QFile& file) {
    const QByteArray native = QFile::encodeName(path);
    struct stat entry {};
    if (::stat(native.constData(), &entry) != 0)
        return OpenFailure{errno};
    if (!S_ISREG(entry.st_mode))
        return OpenFailure{0, entry.st_mode};

    // O_NONBLOCK: a FIFO put there after the look opens at once instead of waiting for a writer.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return OpenFailure{errno};
    // Asks the open descriptor, not the path, so the answer holds for the very file that will be
    // read.
    if (::fstat(fd, &entry) != 0) {
        // Kept aside because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        return OpenFailure{error};
    }
    if (!S_ISREG(entry.st_mode)) {
        ::close(fd);
        return OpenFailure{0, entry.st_mode};
    }
    // Once this succeeds, file owns the descriptor and closes it; after a failure it still has to
    // be closed here.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return OpenFailure{EIO};
    }
    return std::nullopt;
}

QString OpenFailureText(const QString& path, const OpenFailure& failure) {
    const QString shown = QDir::toNativeSeparators(path);
    if (failure.errorNumber == 0)
        return QStringLiteral("Die Datei %1 wird nicht gelesen: sie ist %2.")
            .arg(shown, NotRegular(failure.type));
    if (failure.errorNumber == ENOENT)
        return QStringLiteral("Die Datei %1 fehlt.").arg(shown);
    return QStringLiteral("Die Datei %1 kann nicht gelesen werden: %2.")
        .arg(shown, SystemErrorReason(failure.errorNumber));
}

Result<QByteArray> ReadWholeFile(const QString& path, qint64 maxBytes) {
    QFile file;
    if (const std::optional<OpenFailure> failure = OpenRegularFile(path, file))
        return Fail(OpenFailureText(path, *failure));
    const auto failed = [&path](int errorNumber) {
        return Fail(OpenFailureText(path, OpenFailure{errorNumber}));
    };
    const QString tooLarge =
        QStringLiteral("Die Datei %1 wird nicht gelesen: sie ist größer als %2.")
            .arg(QDir::toNativeSeparators(path), Size(maxBytes));
    const qint64 size = file.size();
    // Refused by its reported size before a buffer of that size is allocated.
    if (size > maxBytes)
        return Fail(tooLarge);

    // The file may grow while it is read: one byte more than allowed is enough to know.
    QByteArray bytes(static_cast<qsizetype>(size) + 1, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        // The buffer starts one byte larger than the reported size, so an unchanged file never
        // fills it and the next read returns 0. A full buffer means more data than reported: with
        // size 0 and a limit of 5000 it grows from 1 to 4096 to 5001 bytes, and filling that
        // proves the file too large.
        if (total == bytes.size()) {
            if (total > maxBytes)
                return Fail(tooLarge);
            bytes.resize(static_cast<qsizetype>(qMin(maxBytes + 1, qMax<qint64>(total * 2, 4096))));
        }
        // Reads from the descriptor directly, past QFile's own buffer, so errno belongs to this
        // call.
        const ssize_t got =
            ::read(file.handle(), bytes.data() + total, static_cast<size_t>(bytes.size() - total));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return failed(errno);
        }
        if (got == 0)
            break;
        total += got;
    }
    if (total > maxBytes)
        return Fail(tooLarge);
    // Cuts off the spare bytes, which were never initialised.
    bytes.truncate(static_cast<qsizetype>(total));
    return bytes;
}

} // namespace kestrel
