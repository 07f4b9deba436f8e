#include "Driver.h"

#include <csignal>
#include <cstdio>

int main(int argc, char** argv) {
    // A parent that was killed leaves our standard streams as pipes without a reader: a write
    // to them must fail quietly, not end the conversion by SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    marlconv::DriverIo io;
    io.outIsDiskFile = marlconv::IsDiskFile(stdout);
    // Standard output gets the banner only, flushed at once: a buffer of our own spares the C
    // library another look at the stream, which it would take to size one.
    static char outBuffer[BUFSIZ];
    std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);
    return marlconv::RunMarlconv(argc, argv, io);
}
