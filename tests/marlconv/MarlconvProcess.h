#pragma once

#include "TestImages.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace marlconv::test {

// The built marlconv run as a process: its exit status and what it wrote.

inline const std::string kTestDir = MARLCONV_TEST_DIR;

inline std::string ReadText(const std::string& path) {
    const Bytes bytes = test::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

struct ProcessResult {
    int exitStatus = -1; // as a POSIX parent sees it
    std::string out;
    std::string err;
};

struct ProcessOptions {
    bool outToPipe = false;         // otherwise standard output is a regular file
    bool outToClosedPipe = false;   // standard output is a pipe that nobody reads any more
    bool errToClosedPipe = false;   // likewise standard error
    long fileSizeLimit = -1;        // RLIMIT_FSIZE for the child, with SIGXFSZ ignored
    unsigned timeLimitSeconds = 60; // then SIGALRM ends a child that hangs
};

// A pipe whose read end is already closed: every write to the other end fails with EPIPE, or
// raises SIGPIPE where that is not ignored.
inline int ClosedPipeWriteEnd() {
    int fds[2] = {-1, -1};
    if (::pipe(fds) != 0) {
        return -1;
    }
    ::close(fds[0]);
    return fds[1];
}

inline ProcessResult RunProcess(const std::string& exe, const std::vector<std::string>& args,
                                const ProcessOptions& options = {}) {
    test::TempFolder capture;
    const std::string outPath = capture.File("stdout");
    const std::string errPath = capture.File("stderr");
    int pipeFds[2] = {-1, -1};
    if (options.outToPipe && ::pipe(pipeFds) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    std::vector<std::string> all{exe};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    const int closedOut = options.outToClosedPipe ? ClosedPipeWriteEnd() : -1;
    const int closedErr = options.errToClosedPipe ? ClosedPipeWriteEnd() : -1;
    if ((options.outToClosedPipe && closedOut < 0) || (options.errToClosedPipe && closedErr < 0)) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        int out =
            options.outToPipe ? pipeFds[1] : ::open(outPath.c_str(), O_WRONLY | O_CREAT, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT, 0644);
        ::dup2(closedOut >= 0 ? closedOut : out, STDOUT_FILENO);
        ::dup2(closedErr >= 0 ? closedErr : err, STDERR_FILENO);
        if (options.outToPipe) {
            ::close(pipeFds[0]);
        }
        // The test runner may ignore SIGPIPE, which the child would inherit.
        ::signal(SIGPIPE, SIG_DFL);
        ::alarm(options.timeLimitSeconds);
        if (options.fileSizeLimit >= 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                               static_cast<rlim_t>(options.fileSizeLimit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    for (const int fd : {closedOut, closedErr}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    ProcessResult result;
    if (options.outToPipe) {
        ::close(pipeFds[1]);
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) {
            result.out.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(pipeFds[0]);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    if (!options.outToPipe) {
        result.out = ReadText(outPath);
    }
    result.err = ReadText(errPath);
    return result;
}

inline ProcessResult Marlconv(const std::vector<std::string>& args,
                              const ProcessOptions& options = {}) {
    return RunProcess(MARLCONV_EXE, args, options);
}

inline std::string Usage() {
    return ReadText(kTestDir + "/golden/usage.txt");
}

} // namespace marlconv::test
