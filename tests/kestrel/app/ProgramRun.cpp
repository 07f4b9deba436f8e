/*
 * Starts a program with fork and execve and collects its exit state and output. Start opens the
 * files or the terminal that the child writes to, Wait polls for the end and reads them back, and
 * the destructor kills what still runs and removes the temporary folder. The process number is
 * above zero only while there is a child to signal or reap.
 */
#include "ProgramRun.h"

#include <QFile>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kestrel::test {

namespace {

// A file that cannot be opened gives an empty text, the same as a child that wrote nothing.
std::string ReadAll(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

// Builds the null-terminated array that execve expects. The pointers lead into the strings
// themselves, so the vector passed in must outlive the result and stay unchanged.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

ProgramRun::~ProgramRun() {
    // The test also protects the rest of the system: kill with -1 would signal every process the
    // user may signal.
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_terminal >= 0)
        ::close(m_terminal);
    if (!m_folder.empty()) {
        // rmdir removes only an empty folder, so both files go first.
        std::remove(m_outFile.c_str());
        std::remove(m_errFile.c_str());
        ::rmdir(m_folder.c_str());
    }
}

bool ProgramRun::Start(const QString& program, const QStringList& arguments,
                       const QStringList& environment, const QString& cwd, bool errToTerminal) {
    // A writable array, because mkdtemp puts the final name in place of the X characters.
    char folder[] = "/tmp/kestrel-child-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
        return false;
    m_folder = folder;
    m_outFile = m_folder + "/stdout";
    m_errFile = m_folder + "/stderr";

    // Strings and pointer arrays are built before the fork, since allocating memory in the child
    // is not async-signal-safe.
    std::vector<std::string> argv{QFile::encodeName(program).toStdString()};
    for (const QString& a : arguments)
        argv.push_back(a.toStdString());
    std::vector<std::string> envp;
    for (const QString& e : environment)
        envp.push_back(e.toStdString());
    std::vector<char*> argPointers = Pointers(argv);
    std::vector<char*> envPointers = Pointers(envp);
    const std::string dir = QFile::encodeName(cwd).toStdString();

    std::string terminalName;
    if (errToTerminal) {
        m_terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_terminal < 0 || ::grantpt(m_terminal) != 0 || ::unlockpt(m_terminal) != 0)
            return false;
        terminalName = ::ptsname(m_terminal);
    }
    // O_CLOEXEC closes these descriptors at execve, while the copies made by dup2 stay open, so
    // the child keeps just 0, 1 and 2 of them.
    const int out = ::open(m_outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = errToTerminal
                        ? ::open(terminalName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)
                        : ::open(m_errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || err < 0 || in < 0)
        return false;

    m_pid = ::fork();
    if (m_pid == 0) {
        // Only async-signal-safe calls until exec.
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        // The test runner may ignore or block signals, which the child would inherit.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGPIPE, SIG_DFL);
        // A failed chdir ends the child with 126 and a failed execve with 127. Start has returned
        // true by then, so the caller learns of it from the exitCode of Wait.
        if (::chdir(dir.c_str()) != 0)
            ::_exit(126);
        ::execve(argPointers[0], argPointers.data(), envPointers.data());
        ::_exit(127);
    }
    ::close(in);
    ::close(out);
    ::close(err);
    return m_pid > 0;
}

void ProgramRun::Signal(int number) {
    if (m_pid > 0)
        ::kill(m_pid, number);
}

ProcessEnd ProgramRun::Wait(std::chrono::milliseconds timeout) {
    ProcessEnd end;
    if (m_pid <= 0)
        return end;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    for (;;) {
        // The terminal is emptied during the wait, or a child that writes much would block on its
        // full buffer. The 10 ms of poll double as the pause between two checks.
        if (m_terminal >= 0) {
            pollfd fd{m_terminal, POLLIN, 0};
            if (::poll(&fd, 1, 10) > 0) {
                char buffer[4096];
                const ssize_t got = ::read(m_terminal, buffer, sizeof buffer);
                if (got > 0)
                    m_terminalOutput.append(buffer, static_cast<std::size_t>(got));
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            end.finished = true;
            break;
        }
        // finished stays false here, and the status after the kill normally yields signal 9 with
        // exitCode -1.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            break;
        }
    }
    // The child is reaped and its number may be given to another process, so Signal and the
    // destructor must not use it again.
    m_pid = -1;
    // What the terminal still holds.
    while (m_terminal >= 0) {
        pollfd fd{m_terminal, POLLIN, 0};
        char buffer[4096];
        if (::poll(&fd, 1, 0) <= 0)
            break;
        // Once the child's side is closed, read gives zero or an error, which ends the loop.
        const ssize_t got = ::read(m_terminal, buffer, sizeof buffer);
        if (got <= 0)
            break;
        m_terminalOutput.append(buffer, static_cast<std::size_t>(got));
    }
    if (WIFEXITED(status))
        end.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        end.signal = WTERMSIG(status);
    end.out = ReadAll(m_outFile);
    end.err = m_terminal >= 0 ? m_terminalOutput : ReadAll(m_errFile);
    return end;
}

} // namespace kestrel::test
