#include "Driver.h"

#include <cstdio>

int main(int argc, char** argv) {
    marlconv::DriverIo io;
    io.outIsDiskFile = marlconv::IsDiskFile(stdout);
    // Standard output gets the banner only, flushed at once: a buffer of our own spares the C
    // library another look at the stream, which it would take to size one.
    static char outBuffer[BUFSIZ];
    std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);
    return marlconv::RunMarlconv(argc, argv, io);
}
