#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <string>
#include <sys/types.h>

namespace kestrel::test {

// How a program run as a child process ended, and what it wrote.
struct ProcessEnd {
    bool finished = false; // false: still running at the deadline, then killed
    int exitCode = -1;     // -1 when a signal ended it
    int signal = 0;
    std::string out;
    std::string err;
};

// A program started as a child process from an argument vector and a complete environment:
// standard input reads nothing, standard output and standard error go to files (or standard
// error to a terminal of its own), so that a chatty child can never block on a full pipe.
class ProgramRun {
public:
    ProgramRun() = default;
    ~ProgramRun(); // a child still running is killed
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // cwd: the child's working folder; errToTerminal: its standard error is a pseudo-terminal.
    bool Start(const QString& program, const QStringList& arguments, const QStringList& environment,
               const QString& cwd, bool errToTerminal = false);
    void Signal(int number);
    // Waits for the end; a child still running after timeout is killed.
    ProcessEnd Wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));

private:
    pid_t m_pid = -1;
    int m_terminal = -1; // the pseudo-terminal's master side
    std::string m_terminalOutput;
    std::string m_outFile;
    std::string m_errFile;
    std::string m_folder;
};

} // namespace kestrel::test
