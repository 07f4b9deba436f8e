#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>

// The command line: MARLCONV [-dX] <source> <destination>.
namespace marlconv {

inline constexpr int kExitConverted = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 100;
// A POSIX parent sees only the low 8 bits of an exit status: 1000 arrives as 232.
inline constexpr int kExitStartupFailed = 1000;

struct DriverIo {
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    // Standard output is a regular file (a redirection into a file): the banner is left out.
    bool outIsDiskFile = false;
    bool (*startFramework)(const char* programPath) = nullptr; // nullptr: StartFramework
};

// The density that a -dX flag gives: the text after the flag's first two characters read as
// a decimal integer (leading white space and a sign allowed, stopping at the first non-digit,
// no digits giving 0, out-of-range values clamped to 32 bits), cut to its low 16 bits.
std::uint16_t ParseDensityFlag(const char* flag);

// True when the last three characters of `path` are "bmp" in any case.
bool IsBmpSourcePath(const char* path);

void PrintBanner(std::FILE* out);
void PrintUsage(std::FILE* err);

// True when the stream is a regular file on disk.
bool IsDiskFile(std::FILE* stream);

// One run of the converter; returns the exit code (0, 1, 100 or 1000).
int RunMarlconv(int argc, const char* const* argv, const DriverIo& io);

} // namespace marlconv
