#include "ChildProcess.h"

#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kestrel {

namespace {

void CloseFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Reads what is there, keeping up to the bound; closes the pipe at its end. Gives false when
// the pipe is closed.
bool Drain(int& fd, QByteArray& into) {
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            into.append(buffer,
                        std::min<qsizetype>(got, ChildProcess::kMaxOutputBytes - into.size()));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        CloseFd(fd);
        return false;
    }
}

} // namespace

ChildProcess::~ChildProcess() {
    if (m_pid > 0 && !m_ended)
        Kill();
    CloseFd(m_out);
    CloseFd(m_err);
}

QString ChildProcess::Start(const QString& program, const QStringList& arguments) {
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC | O_NONBLOCK) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (::pipe2(err, O_CLOEXEC | O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(out[0]);
        ::close(out[1]);
        return QString::fromLocal8Bit(std::strerror(error));
    }
    // The child's ends lose O_NONBLOCK and O_CLOEXEC through dup2.
    ::fcntl(out[1], F_SETFL, 0);
    ::fcntl(err[1], F_SETFL, 0);

    std::vector<QByteArray> encoded;
    encoded.push_back(QFile::encodeName(program));
    for (const QString& argument : arguments)
        encoded.push_back(QFile::encodeName(argument));
    std::vector<char*> argv;
    for (QByteArray& item : encoded)
        argv.push_back(item.data());
    argv.push_back(nullptr);

    // The child also holds the reading ends, at numbers above every end: should the starter be
    // killed, the pipes still have a reader and a write to them does not end the child by
    // SIGPIPE, so a converter under way still finishes its file (its few lines of output fit
    // the pipes).
    const int keptOut = std::max({out[0], out[1], err[0], err[1]}) + 1;
    const int keptErr = keptOut + 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_adddup2(&actions, out[0], keptOut);
    posix_spawn_file_actions_adddup2(&actions, err[0], keptErr);
    // A process group of its own: Ctrl-C on a terminal goes to the whole foreground group, and a
    // converter under way should finish its tile as a stop lets it, not die with a half file.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const int failed = ::posix_spawn(&m_pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (failed != 0) {
        ::close(out[0]);
        ::close(err[0]);
        m_pid = -1;
        return QString::fromLocal8Bit(std::strerror(failed));
    }
    m_out = out[0];
    m_err = err[0];
    return {};
}

void ChildProcess::ReadAvailable(int timeoutMs) {
    pollfd fds[2];
    nfds_t count = 0;
    for (int fd : {m_out, m_err})
        if (fd >= 0)
            fds[count++] = {fd, POLLIN, 0};
    if (::poll(fds, count, timeoutMs) <= 0)
        return;
    if (m_out >= 0)
        Drain(m_out, m_stdout);
    if (m_err >= 0)
        Drain(m_err, m_stderr);
}

bool ChildProcess::Reap(bool block) {
    if (m_pid <= 0 || m_ended)
        return m_ended;
    int status = 0;
    pid_t done = 0;
    do
        done = ::waitpid(m_pid, &status, block ? 0 : WNOHANG);
    while (done < 0 && errno == EINTR);
    if (done == 0)
        return false;
    m_ended = true;
    m_exitedNormally = done == m_pid && WIFEXITED(status);
    m_exitCode = m_exitedNormally ? WEXITSTATUS(status) : -1;
    return true;
}

bool ChildProcess::WaitForEnd(int ms) {
    if (m_pid <= 0)
        return true;
    QElapsedTimer waited;
    waited.start();
    std::chrono::microseconds pause{50};
    for (;;) {
        const int left = static_cast<int>(std::max<qint64>(0, ms - waited.elapsed()));
        if (m_out >= 0 || m_err >= 0) {
            // The output is read first: a child blocked on a full pipe would never end.
            ReadAvailable(std::min(left, 50));
        } else {
            if (Reap(false))
                return true;
            // The pipes close a moment before the child can be reaped, or the child closed them
            // and goes on: look again at once, then less often.
            std::this_thread::sleep_for(std::min<std::chrono::microseconds>(
                pause, std::chrono::milliseconds(std::max(left, 0))));
            pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(2));
        }
        if (waited.elapsed() >= ms)
            return Reap(false);
    }
}

void ChildProcess::Kill() {
    if (m_pid <= 0 || m_ended)
        return;
    ::kill(m_pid, SIGKILL);
    Reap(true);
    if (m_out >= 0)
        Drain(m_out, m_stdout);
    if (m_err >= 0)
        Drain(m_err, m_stderr);
}

} // namespace kestrel
