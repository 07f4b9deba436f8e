/*
 * Runs one conversion from the command line: it starts the framework, checks the arguments,
 * converts and turns failures into exit codes. The source is loaded whole into one memory file,
 * converted into a second and written out from there, with a single CFile serving first the source
 * and then the destination. Errors travel as exceptions up to RunMarlconv, which prints their text
 * and still stops the framework.
 */
#include "Driver.h"

#include "BmpToMarlin.h"
#include "Err.h"
#include "File.h"
#include "Framework.h"
#include "MarlinToBmp.h"
#include "MemFile.h"
#include "Messages.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <new>
#include <sys/stat.h>

#ifndef MARLCONV_VERSION_MAJOR
#define MARLCONV_VERSION_MAJOR 0
#endif
#ifndef MARLCONV_VERSION_MINOR
#define MARLCONV_VERSION_MINOR 0
#endif

namespace marlconv {

// For example, "-d144" gives 144 and "-d65608" gives 72, its low 16 bits. "-d-1" gives 65535,
// which equals kNoDensity and so acts as if no flag had been given.
std::uint16_t ParseDensityFlag(const char* flag) {
    const char* p = flag;
    for (int skipped = 0; skipped < 2 && *p != '\0'; ++skipped) {
        ++p; // the flag's first two characters are not looked at
    }
    // The cast matters: isspace is undefined for negative values, which a plain char above 127 may
    // have.
    while (std::isspace(static_cast<unsigned char>(*p))) {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    long long value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p - '0');
        // Holding the value at 2147483648 keeps a long run of digits from overflowing, while the
        // loop still consumes them. That is one more than INT32_MAX so that a minus sign can still
        // reach INT32_MIN.
        if (value > std::int64_t{INT32_MAX} + 1) {
            value = std::int64_t{INT32_MAX} + 1;
        }
        ++p;
    }
    if (negative) {
        value = -value;
    }
    value = std::min<long long>(std::max<long long>(value, INT32_MIN), INT32_MAX);
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(value));
}

bool IsBmpSourcePath(const char* path) {
    const std::size_t length = std::strlen(path);
    // Keeps the tail pointer from landing before the start of a short path.
    if (length < 3) {
        return false;
    }
    const char* tail = path + length - 3;
    return std::tolower(static_cast<unsigned char>(tail[0])) == 'b' &&
           std::tolower(static_cast<unsigned char>(tail[1])) == 'm' &&
           std::tolower(static_cast<unsigned char>(tail[2])) == 'p';
}

void PrintBanner(std::FILE* out) {
    std::fprintf(out, "Marlin Bitmap to BMP Converter Version %d.%02d\n", MARLCONV_VERSION_MAJOR,
                 MARLCONV_VERSION_MINOR);
    std::fputs("Copyright (C) The Kestrel developers. Free to use, copy and share.\n\n", out);
    std::fflush(out);
}

void PrintUsage(std::FILE* err) {
    std::fputs("Usage: MARLCONV [-dX] <source> <destination>\n\n", err);
    std::fputs("\nThe optional flag -dX forces the density to X when creating Marlin bitmaps\n\n",
               err);
    std::fputs("<source> Bitmap file to convert\n", err);
    std::fputs("<destination> Bitmap file to create\n", err);
    std::fputs("If the <source> extension is .bmp, the file is converted to a Marlin bitmap\n",
               err);
    std::fputs("Otherwise the file is supposed to be a Marlin bitmap and is converted into a BMP\n",
               err);
}

// A stream whose status cannot be read counts as not being a disk file.
bool IsDiskFile(std::FILE* stream) {
    struct stat info {};
    return ::fstat(::fileno(stream), &info) == 0 && S_ISREG(info.st_mode);
}

namespace {

// The destination is opened only after the conversion has succeeded, so a refused source leaves an
// existing destination as it was.
void Convert(const char* sourcePath, const char* destinationPath, std::uint16_t density,
             CMemFile& input, CMemFile& output, CFile& file) {
    input.SetBigEndian(1);
    output.Reset();
    output.SetBigEndian(1);

    // Each file moves in one transfer, which the system reads ahead by itself: no 1 KiB chunks
    // through the file's buffer, no sequential-access hint.
    file.Open(sourcePath, CFile::Access::Read, CFile::Share::Read, CFile::Creation::OpenExisting,
              0);
    // GetLength stays between 0 and INT32_MAX, so the cast loses nothing.
    input.Load(file, static_cast<std::uint32_t>(file.GetLength()));
    file.Close();

    if (IsBmpSourcePath(sourcePath)) {
        BmpToMarlin(input, output, density);
    } else {
        MarlinToBmp(input, output);
    }

    // The destination appears only when every byte is written (see CFile::Creation).
    file.Open(destinationPath, CFile::Access::Write, CFile::Share::Write,
              CFile::Creation::CreateAlways, 0);
    file.Write(output.GetData(), static_cast<std::uint32_t>(output.GetLength()));
    file.Close();
}

} // namespace

int RunMarlconv(int argc, const char* const* argv, const DriverIo& io) {
    CMemFile input;
    CMemFile output;
    CFile file;

    if (!io.outIsDiskFile) {
        PrintBanner(io.out);
    }
    const auto start = io.startFramework != nullptr ? io.startFramework : StartFramework;
    // A failed start returns at once, without StopFramework.
    if (!start(argc > 0 ? argv[0] : "")) {
        std::fputs("Unexpected error\n", io.err);
        return kExitStartupFailed;
    }

    int exitCode = kExitConverted;
    const int arguments = argc - 1;
    // The count is tested first, so argv[1] is read only when it exists; with argc 0 the count is
    // -1 and the usage text is printed.
    if ((arguments != 2 && arguments != 3) || std::strlen(argv[1]) < 5) {
        PrintUsage(io.err);
        exitCode = kExitUsage;
    } else {
        try {
            const bool withFlag = arguments == 3;
            const std::uint16_t density = withFlag ? ParseDensityFlag(argv[1]) : kNoDensity;
            const char* sourcePath = withFlag ? argv[2] : argv[1];
            const char* destinationPath = withFlag ? argv[3] : argv[2];
            Convert(sourcePath, destinationPath, density, input, output, file);
        } catch (const CErr& error) {
            // The text goes through "%s" because it may contain a path, and a percent sign in it
            // must not be read as a format.
            std::fprintf(io.err, "%s", error.Text());
            exitCode = kExitFailed;
        } catch (const std::bad_alloc&) {
            std::fprintf(io.err, "%s", LoadText(kMsgOutOfMemory));
            exitCode = kExitFailed;
        }
    }
    // Reached after success, a usage error and both caught failures. If Convert threw with the
    // destination still open, the CFile destructor removes the unfinished temporary file on
    // return.
    StopFramework();
    return exitCode;
}

} // namespace marlconv
