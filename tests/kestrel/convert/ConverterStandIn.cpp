// Stands in for marlconv in the tests of the conversion run. KESTREL_STANDIN_MODE says what it
// does: "fail" says why on standard error and exits with 1, leaving the destination alone as
// marlconv does;
// "hang" sleeps until it is ended; "crash" aborts; "slow" waits 300 ms and then runs the real
// converter; anything else runs the real converter at once. The real converter is
// KESTREL_STANDIN_REAL, run with the same arguments. With KESTREL_STANDIN_LOG set, one line is
// appended to that file per start: the arguments and whether the source exists, tab-separated.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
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
    const std::string mode = Env("KESTREL_STANDIN_MODE");
    if (mode == "fail") {
        std::fputs("Marlin Bitmap to BMP Converter\n", stdout);
        std::fputs("reading the source\nbitmap error.", stderr);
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
    const std::string real = Env("KESTREL_STANDIN_REAL");
    argv[0] = const_cast<char*>(real.c_str());
    ::execv(real.c_str(), argv);
    std::perror("execv");
    return 127;
}
