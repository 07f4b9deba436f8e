/*
 * Replaces files in one step and clears up temporary files left by processes that have ended. An
 * AtomicFile goes through Open, any number of Write calls and Commit, which renames the temporary
 * file over the target; WriteFileAtomically runs that whole path for one block of bytes. A failure
 * after Open goes through Failed, which drops the temporary file, and the destructor does the same
 * for a file never committed. The process number in the name lets RemoveStaleTemporaryFiles tell
 * leftovers from files still being written.
 */
#include "AtomicFile.h"

#include "SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kestrel {

namespace {

// Bounds the search for a free name when leftovers already hold the names tried.
constexpr int kNameAttempts = 100;

QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

QString Shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// Entries that may be replaced: nothing there yet, or a regular file (also behind a link).
// A device, FIFO or socket at the target is no file of ours to replace.
bool MayReplace(const QString& target, int& errorNumber) {
    // The return value decides, not errorNumber: a target that does not exist yet gives true with
    // ENOENT set.
    struct stat entry {};
    if (::stat(Native(target).constData(), &entry) != 0) {
        errorNumber = errno;
        return errno == ENOENT;
    }
    if (S_ISREG(entry.st_mode))
        return true;
    // EINVAL marks an entry that is neither file nor folder; Open and Commit test for it to choose
    // their own wording.
    errorNumber = S_ISDIR(entry.st_mode) ? EISDIR : EINVAL;
    return false;
}

// A rename is an entry in the folder, so it survives a power cut for certain only once the folder
// itself is synced.
bool SyncFolder(const QString& folder) {
    const int handle = ::open(Native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0)
        return false;
    const bool synced = ::fsync(handle) == 0;
    ::close(handle);
    return synced;
}

bool ProcessRuns(qint64 pid) {
    // kill treats 0 and negative numbers as process groups, so they must not reach it; a number
    // too large for pid_t would be cut to some other process.
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return false;
    if (pid == ::getpid())
        return true;
    // Signal 0 sends nothing and only checks. EPERM means that the process exists but belongs to
    // another user.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

} // namespace

AtomicFile::AtomicFile(QString target, QString suffix)
    : m_target(std::move(target)), m_suffix(std::move(suffix)) {}

AtomicFile::~AtomicFile() {
    if (!m_committed)
        Discard();
}

// Takes the error number as a value because the close and unlink in Discard may change errno.
Result<void> AtomicFile::Failed(const QString& what, int errorNumber) {
    Discard();
    return Fail(QStringLiteral("%1: %2").arg(what, SystemErrorReason(errorNumber)));
}

Result<void> AtomicFile::Open() {
    // Shared by all objects of the process, so two files written at once to the same folder get
    // different names, such as .kestrel-812-0.part and .kestrel-812-1.part.
    static std::atomic<unsigned> counter = 0;
    const QString folder = QFileInfo(m_target).absolutePath();
    int errorNumber = 0;
    if (!MayReplace(m_target, errorNumber))
        return Fail(QStringLiteral("%1 kann nicht ersetzt werden: %2")
                        .arg(Shown(m_target), errorNumber == EINVAL
                                                  ? QStringLiteral("keine gewöhnliche Datei")
                                                  : SystemErrorReason(errorNumber)));
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const QString candidate = QDir(folder).filePath(
            QStringLiteral(".kestrel-%1-%2%3").arg(::getpid()).arg(counter++).arg(m_suffix));
        m_handle = ::open(Native(candidate).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (m_handle >= 0) {
            m_temporary = candidate;
            m_written = 0;
            return {};
        }
        // Only a name already taken is worth another number; a missing folder or a full disk would
        // fail the same way each time.
        if (errno != EEXIST)
            break;
    }
    errorNumber = errno;
    return Fail(QStringLiteral("Im Ordner %1 kann keine Datei angelegt werden: %2")
                    .arg(Shown(folder), SystemErrorReason(errorNumber)));
}

Result<void> AtomicFile::Write(QByteArrayView bytes) {
    if (m_handle < 0)
        return Fail(QStringLiteral("%1 ist nicht geöffnet").arg(Shown(m_target)));
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    // write may take fewer bytes than asked, so the loop goes on from where it stopped; a signal
    // before the first byte just repeats the call. Empty input succeeds without a write.
    while (left > 0) {
        const ssize_t written = ::write(m_handle, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return Failed(QStringLiteral("%1 kann nicht geschrieben werden").arg(Shown(m_target)),
                          errno);
        }
        data += written;
        left -= written;
        m_written += written;
    }
    return {};
}

Result<void> AtomicFile::Close() {
    if (m_handle < 0)
        return Fail(QStringLiteral("%1 ist nicht geöffnet").arg(Shown(m_target)));
    const int handle = m_handle;
    // Cleared before the close: the descriptor is given up even if close reports an error, and
    // Discard must not close a number that may belong to another file by then.
    m_handle = -1;
    if (::close(handle) != 0)
        return Failed(QStringLiteral("%1 kann nicht geschrieben werden").arg(Shown(m_target)),
                      errno);
    return {};
}

Result<void> AtomicFile::Commit(Durability durability) {
    // Also refuses a file already ended by Close, since syncing, time and permissions need the
    // open handle.
    if (m_handle < 0)
        return Fail(QStringLiteral("%1 ist nicht geöffnet").arg(Shown(m_target)));
    const QString cannotWrite =
        QStringLiteral("%1 kann nicht geschrieben werden").arg(Shown(m_target));
    if (durability == Durability::Synced && ::fsync(m_handle) != 0)
        return Failed(cannotWrite, errno);
    // Set after the last write, because each write would move the modification time to now. The
    // access time is left alone.
    if (m_modified) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(*m_modified), 0}};
        ::futimens(m_handle, times); // a time that cannot be set costs a refetch, nothing more
    }
    // The temporary file was made with the default permissions, so without this a private target
    // would become readable to others after the rename. A new target keeps the defaults.
    struct stat existing {};
    if (::stat(Native(m_target).constData(), &existing) == 0 && S_ISREG(existing.st_mode))
        ::fchmod(m_handle, existing.st_mode & 07777);
    // Closed before the rename, so that a write error reported only by close still leaves the old
    // target in place.
    if (const Result<void> closed = Close(); !closed)
        return closed;
    // Looked at again because the target may have changed since Open; rename would replace a FIFO
    // or device without complaint.
    int errorNumber = 0;
    if (!MayReplace(m_target, errorNumber))
        return Failed(QStringLiteral("%1 kann nicht ersetzt werden").arg(Shown(m_target)),
                      errorNumber == EINVAL ? EEXIST : errorNumber);
    if (::rename(Native(m_temporary).constData(), Native(m_target).constData()) != 0)
        return Failed(cannotWrite, errno);
    // From here the temporary name no longer exists, and Discard must not unlink it. A failed
    // folder sync is not reported, as the target has already been replaced.
    m_committed = true;
    if (durability == Durability::Synced)
        SyncFolder(QFileInfo(m_target).absolutePath());
    return {};
}

// May be called repeatedly: the handle and the name are cleared, so a second call finds nothing to
// do.
void AtomicFile::Discard() {
    if (m_handle >= 0) {
        ::close(m_handle);
        m_handle = -1;
    }
    if (!m_temporary.isEmpty() && !m_committed)
        ::unlink(Native(m_temporary).constData());
    m_temporary.clear();
}

Result<void> WriteFileAtomically(const QString& path, QByteArrayView bytes, Durability durability) {
    AtomicFile file(path);
    // On an early return the destructor removes the temporary file.
    if (Result<void> opened = file.Open(); !opened)
        return opened;
    if (Result<void> written = file.Write(bytes); !written)
        return written;
    return file.Commit(durability);
}

// ".kestrel-812-3.part" and "a.png.812.3.tmp" both give pid 812; "17.bmp.part" matches without
// one. pid is reset first, so it never keeps a value from an earlier call.
bool IsTemporaryFileName(const QString& fileName, std::optional<qint64>* pid) {
    static const QRegularExpression ours(QStringLiteral("^\\.kestrel-(\\d{1,10})-\\d+(\\..*)?$"));
    static const QRegularExpression converter(QStringLiteral("^.+\\.(\\d{1,10})\\.\\d+\\.tmp$"));
    static const QRegularExpression earlierBmp(QStringLiteral("^.+\\.bmp\\.part$"),
                                               QRegularExpression::CaseInsensitiveOption);
    if (pid != nullptr)
        pid->reset();
    for (const QRegularExpression* pattern : {&ours, &converter}) {
        const QRegularExpressionMatch match = pattern->match(fileName);
        if (match.hasMatch()) {
            if (pid != nullptr)
                *pid = match.captured(1).toLongLong();
            return true;
        }
    }
    return earlierBmp.match(fileName).hasMatch();
}

int RemoveStaleTemporaryFiles(const QString& folder) {
    int removed = 0;
    // Hidden is needed because kestrel's own names begin with a dot.
    const QStringList names =
        QDir(folder).entryList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoSymLinks);
    for (const QString& name : names) {
        std::optional<qint64> pid;
        // Files of this very process are kept too, as ProcessRuns is true for its own number. A
        // name without a number is removed at once.
        if (!IsTemporaryFileName(name, &pid) || (pid && ProcessRuns(*pid)))
            continue;
        if (::unlink(Native(QDir(folder).filePath(name)).constData()) == 0)
            ++removed;
    }
    return removed;
}

} // namespace kestrel
