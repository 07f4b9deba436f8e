// Stands in for marlconv in the tests of the conversion run. KESTREL_STANDIN_MODE says what it
// does: "fail" says why on standard error and exits with 1, leaving the destination alone as
// marlconv does; "hang" sleeps until it is ended; "crash" aborts; "slow" waits 300 ms and then
// runs the real converter; anything else runs the real converter at once. The real converter is
// KESTREL_STANDIN_REAL, run with the same arguments, and its exit code is the stand-in's. With
// KESTREL_STANDIN_LOG set, one line is appended to that file per start: the arguments and
// whether the source exists, tab-separated. With KESTREL_STANDIN_ALIVE set, that file holds
// "<stand-ins alive now> <most alive at once>", kept under a lock by every stand-in while it
// runs.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Adds step to the stand-ins alive and keeps the most seen.
void CountAlive(const std::string& path, int step) {
    if (path.empty())
        return;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    ::flock(fd, LOCK_EX);
    char text[64] = {};
    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    int alive = 0;
    int most = 0;
    if (got > 0)
        std::sscanf(text, "%d %d", &alive, &most);
    alive += step;
    if (alive > most)
        most = alive;
    const int length = std::snprintf(text, sizeof text, "%d %d", alive, most);
    ::ftruncate(fd, 0);
    ::pwrite(fd, text, static_cast<size_t>(length), 0);
    ::flock(fd, LOCK_UN);
    ::close(fd);
}

} // namespace

int main(int argc, char** argv) {
    const std::string log = Env("KESTREL_STANDIN_LOG");
    if (!log.empty()) {
        std::ofstream out(log, std::ios::app);
        for (int i = 1; i < argc; ++i)
            out << argv[i] << '\t';
        struct stat source {};
        out << (argc > 2 && ::stat(argv[2], &source) == 0 ? "source" : "no source") << '\n';
    }
    const std::string alive = Env("KESTREL_STANDIN_ALIVE");
    CountAlive(alive, 1);
    const std::string mode = Env("KESTREL_STANDIN_MODE");
    if (mode == "fail") {
        std::fputs("Marlin Bitmap to BMP Converter\n", stdout);
        std::fputs("reading the source\nbitmap error.", stderr);
        CountAlive(alive, -1);
        return 1;
    }
    if (mode == "hang") {
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    if (mode == "crash")
        std::abort();
    if (mode == "slow")
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string real = Env("KESTREL_STANDIN_REAL");
    argv[0] = real.data();
    pid_t pid = 0;
    int status = 0;
    int code = 127;
    if (::posix_spawn(&pid, real.c_str(), nullptr, nullptr, argv, environ) == 0 &&
        ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        code = WEXITSTATUS(status);
    CountAlive(alive, -1);
    return code;
}
