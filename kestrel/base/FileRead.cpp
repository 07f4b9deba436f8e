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

QString Size(qint64 bytes) {
    if (bytes >= (qint64(1) << 20) && bytes % (qint64(1) << 20) == 0)
        return QStringLiteral("%1 MiB").arg(bytes >> 20);
    return QStringLiteral("%1 Bytes").arg(bytes);
}

class Handle {
public:
    explicit Handle(int fd) : m_fd(fd) {}
    ~Handle() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

Result<QByteArray> ReadWholeFile(const QString& path, qint64 maxBytes) {
    const QString shown = QDir::toNativeSeparators(path);
    const auto failed = [&shown](int errorNumber) {
        if (errorNumber == ENOENT)
            return Fail(QStringLiteral("Die Datei %1 fehlt.").arg(shown));
        return Fail(QStringLiteral("Die Datei %1 kann nicht gelesen werden: %2.")
                        .arg(shown, SystemErrorReason(errorNumber)));
    };
    const auto refused = [&shown](const QString& why) {
        return Fail(QStringLiteral("Die Datei %1 wird nicht gelesen: sie ist %2.").arg(shown, why));
    };
    const QByteArray native = QFile::encodeName(path);

    // Looked at before it is opened, so that not even the open of a device happens; the open
    // file is looked at again, as the entry may have been swapped in between.
    struct stat entry {};
    if (::stat(native.constData(), &entry) != 0)
        return failed(errno);
    if (!S_ISREG(entry.st_mode))
        return refused(NotRegular(entry.st_mode));

    // O_NONBLOCK: a FIFO put there after the look opens at once instead of waiting for a writer.
    const Handle file(::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0)
        return failed(errno);
    if (::fstat(file.get(), &entry) != 0)
        return failed(errno);
    if (!S_ISREG(entry.st_mode))
        return refused(NotRegular(entry.st_mode));
    const QString tooLarge = QStringLiteral("größer als %1").arg(Size(maxBytes));
    if (entry.st_size > maxBytes)
        return refused(tooLarge);

    // The file may grow while it is read: one byte more than allowed is enough to know.
    QByteArray bytes(static_cast<qsizetype>(entry.st_size) + 1, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        if (total == bytes.size()) {
            if (total > maxBytes)
                return refused(tooLarge);
            bytes.resize(static_cast<qsizetype>(qMin(maxBytes + 1, qMax<qint64>(total * 2, 4096))));
        }
        const ssize_t got =
            ::read(file.get(), bytes.data() + total, static_cast<size_t>(bytes.size() - total));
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
        return refused(tooLarge);
    bytes.truncate(static_cast<qsizetype>(total));
    return bytes;
}

} // namespace kestrel
