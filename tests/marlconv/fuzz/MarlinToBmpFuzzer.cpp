// Feeds arbitrary bytes to MarlinToBmp as a loaded source. Every accepted bitmap must give a
// BMP whose size field is its length and whose rows BmpToMarlin reads back without error.

#include "BmpToMarlin.h"
#include "Err.h"
#include "Framework.h"
#include "MarlinToBmp.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return marlconv::StartFramework("fuzzer") ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace marlconv;
    CMemFile source;
    CMemFile bmp;
    source.Reset();
    source.SetBigEndian(1);
    source.Write(data, static_cast<std::uint32_t>(size));
    source.Seek(0);
    bmp.Reset();
    bmp.SetBigEndian(1);
    try {
        MarlinToBmp(source, bmp);
    } catch (const CErr&) {
        return 0;
    }
    const std::uint8_t* b = bmp.GetData();
    const std::uint32_t fileSize = b[2] | (b[3] << 8) | (b[4] << 16) | (std::uint32_t{b[5]} << 24);
    if (b[0] != 'B' || b[1] != 'M' || fileSize != static_cast<std::uint32_t>(bmp.GetLength())) {
        std::abort();
    }
    // The BMP may describe rows wider than the Marlin rows held (a header at odds with its
    // rowBytes); reading it back must then be refused, never run past the data.
    CMemFile marlin;
    marlin.Reset();
    marlin.SetBigEndian(1);
    bmp.Seek(0);
    try {
        BmpToMarlin(bmp, marlin, kNoDensity);
    } catch (const CErr&) {
    }
    return 0;
}
