/*
 * Runs a function in a forked child and brings the bytes it returns back through a pipe, within a
 * deadline. The parent collects output until the pipe ends or time runs out, kills the child in
 * the latter case, and then reaps it to learn the exit code. The folder helpers open a directory
 * to a child that runs as another user, and reopen the tree afterwards.
 */
#include "InChild.h"

#include <QDirIterator>
#include <QFile>
#include <cerrno>
#include <csignal>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrel::test {

namespace {

constexpr uid_t kNobody = 65534;

void WriteAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    // A write can take fewer bytes than asked, so the loop continues behind those already taken.
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        left -= written;
    }
}

} // namespace

ChildRun RunInChild(const std::function<QByteArray()>& body, std::chrono::milliseconds timeout) {
    ChildRun run;
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return run;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        return run;
    }
    if (pid == 0) {
        ::close(pipeEnds[0]);
        // The user goes last, because after setuid the process may no longer change its groups.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(3);
        int code = 0;
        try {
            WriteAll(pipeEnds[1], body());
        } catch (...) {
            code = 2;
        }
        ::close(pipeEnds[1]);
        ::_exit(code); // no exit handlers: they belong to the test process
    }
    ::close(pipeEnds[1]);

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[4096];
    bool open = true;
    while (open) {
        // Computed anew each round, so output arriving in small pieces does not extend the
        // deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd waiting{pipeEnds[0], POLLIN, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero bytes mean that the last write end is closed, which requires the parent to have
        // closed its own copy.
        if (got <= 0)
            open = false;
        else
            run.output.append(buffer, got);
    }
    ::close(pipeEnds[0]);
    if (open)
        ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.finished = !open && WIFEXITED(status);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

bool OpenFolder(const QString& folder) {
    return ::chmod(QFile::encodeName(folder).constData(), 0777) == 0;
}

void ReopenTree(const QString& folder) {
    ::chmod(QFile::encodeName(folder).constData(), 0777);
    QDirIterator entries(folder,
                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        // chmod follows links and would change a target that may lie outside the tree.
        if (!entries.fileInfo().isSymLink())
            ::chmod(QFile::encodeName(path).constData(), 0777);
    }
}

bool RunningAsRoot() {
    return ::geteuid() == 0;
}

} // namespace kestrel::test
