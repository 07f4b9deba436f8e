/*
 * Runs the driver with a start hook that always reports failure.
 */
#include "Driver.h"

int main(int argc, char** argv) {
    marlconv::DriverIo io;
    io.outIsDiskFile = marlconv::IsDiskFile(stdout);
    io.startFramework = [](const char*) { return false; };
    return marlconv::RunMarlconv(argc, argv, io);
}
