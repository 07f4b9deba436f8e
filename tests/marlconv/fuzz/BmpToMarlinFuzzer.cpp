// Feeds arbitrary bytes to BmpToMarlin as a loaded source. Every accepted BMP must give a
// Marlin bitmap of exactly its header's length that MarlinToBmp accepts in turn.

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
    static constexpr std::uint16_t kDensities[] = {kNoDensity, 72, 108, 144, 216, 288, 0, 100};
    CMemFile source;
    CMemFile marlin;
    source.Reset();
    source.SetBigEndian(1);
    source.Write(data, static_cast<std::uint32_t>(size));
    source.Seek(0);
    marlin.Reset();
    marlin.SetBigEndian(1);
    try {
        BmpToMarlin(source, marlin, kDensities[size % 8]);
    } catch (const CErr&) {
        return 0;
    }
    const std::uint8_t* m = marlin.GetData();
    const std::int64_t rowBytes = (m[6] << 8) | m[7];
    const std::int64_t stored = marlin.GetLength() - 16;
    if (stored < 0 || (rowBytes == 0 ? stored != 0 : stored % rowBytes != 0)) {
        std::abort();
    }
    CMemFile bmp;
    bmp.Reset();
    marlin.Seek(0);
    try {
        MarlinToBmp(marlin, bmp);
    } catch (const CErr&) {
        std::abort(); // what BmpToMarlin writes must convert back
    }
    return 0;
}
