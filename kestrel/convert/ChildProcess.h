#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <sys/types.h>

namespace kestrel {

// A program started directly from an argument vector, never through a shell, so that no file
// name can change what runs. Standard input reads nothing; standard output and standard error
// are captured, each up to kMaxOutputBytes (the rest is read and dropped). A child outlives a
// starter that is killed: its writes to the pipes do not end it. Started with posix_spawn: a fork
// of the whole window process for every tile would copy its page tables each time.
class ChildProcess {
public:
    static constexpr qsizetype kMaxOutputBytes = qsizetype{1} << 20;

    ChildProcess() = default;
    ~ChildProcess(); // a child still running is killed and reaped
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Empty on success, else why the program could not be started.
    QString Start(const QString& program, const QStringList& arguments);
    // Waits at most ms milliseconds for the end, collecting the output meanwhile (it sleeps, it
    // does not spin). True once the child has ended.
    bool WaitForEnd(int ms);
    // Ends the child at once and waits for it.
    void Kill();

    bool Ended() const { return m_ended; }
    // After the end: whether the program returned from main or called exit, and with what code.
    bool ExitedNormally() const { return m_exitedNormally; }
    int ExitCode() const { return m_exitCode; }
    const QByteArray& StandardError() const { return m_stderr; }
    const QByteArray& StandardOutput() const { return m_stdout; }

private:
    void ReadAvailable(int timeoutMs);
    bool Reap(bool block);

    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    bool m_ended = false;
    bool m_exitedNormally = false;
    int m_exitCode = -1;
    QByteArray m_stdout;
    QByteArray m_stderr;
};

} // namespace kestrel
