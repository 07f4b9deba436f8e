/*
 * Tests the Marlin header apart from any pixel conversion: the row length worked out from width
 * and pixel size, the 16 bytes that PutMarlinHeader writes, and the signatures and versions that
 * GetMarlinHeader accepts. Refused headers all give the same text, so the thrown Fault tells the
 * reasons apart.
 */
#include "MarlinFormat.h"

#include "TestImages.h"

#include <gtest/gtest.h>
#include <optional>
#include <ostream>

namespace marlconv {
namespace {

using test::Bytes;

struct RowBytesCase {
    std::uint32_t width;
    std::uint32_t pixelSize;
    std::uint32_t rowBytes;
};

// GoogleTest finds this by argument lookup and prints it for a failing row instead of the raw
// bytes of the struct.
void PrintTo(const RowBytesCase& c, std::ostream* os) {
    *os << c.width << " pixels of " << c.pixelSize << " bits";
}

class RowBytes : public ::testing::TestWithParam<RowBytesCase> {};

TEST_P(RowBytes, RoundsUpToWholeWords) {
    EXPECT_EQ(MarlinRowBytes(GetParam().width, GetParam().pixelSize), GetParam().rowBytes);
}

// A word has 16 bits: 33 pixels of 1 bit need three words, so 6 bytes. The last row gives 65536,
// which no longer fits in 16 bits, so the result must be wider than that.
INSTANTIATE_TEST_SUITE_P(MarlinFormat, RowBytes,
                         ::testing::Values(RowBytesCase{33, 1, 6}, RowBytesCase{300, 1, 38},
                                           RowBytesCase{300, 8, 300}, RowBytesCase{255, 16, 510},
                                           RowBytesCase{256, 16, 512}, RowBytesCase{5, 2, 2},
                                           RowBytesCase{9, 2, 4}, RowBytesCase{3, 4, 2},
                                           RowBytesCase{0, 8, 0}, RowBytesCase{1, 8, 2},
                                           RowBytesCase{65535, 8, 65536}),
                         [](const auto& info) {
                             return "W" + std::to_string(info.param.width) + "Bits" +
                                    std::to_string(info.param.pixelSize);
                         });

TEST(MarlinFormat, HeaderOfA256TileAtDensity144) {
    CMemFile stream;
    stream.Reset();
    // Set before writing, since it decides the byte order: 128 has to come out as 00 80.
    stream.SetBigEndian(1);
    MarlinHeader header;
    // Sizes are in units of 1/72 inch: 128 * 144 / 72 = 256 pixels, and at two bytes each a row
    // takes 512 bytes.
    header.width = 128;
    header.height = 128;
    header.rowBytes = 512;
    header.pixelSize = 16;
    header.density = 144;
    PutMarlinHeader(stream, header);
    // The last four bytes are FF although no field is set for them here.
    EXPECT_EQ(test::Contents(stream), (Bytes{0x62, 0x6D, 0x00, 0x80, 0x00, 0x80, 0x02, 0x00, 0x10,
                                             0x02, 0x00, 0x90, 0xFF, 0xFF, 0xFF, 0xFF}));
}

struct AcceptCase : rows::NamedRow {
    std::uint8_t first;
    std::uint8_t second;
    std::uint8_t version;
    std::optional<Fault> fault; // nothing: accepted
};

class Acceptance : public ::testing::TestWithParam<AcceptCase> {};

// One lower-case m in either of the first two bytes is enough, whatever the other byte is; a
// capital M does not count.
TEST_P(Acceptance, OneMAndVersionTwo) {
    test::MarlinPicture picture;
    picture.signature[0] = GetParam().first;
    picture.signature[1] = GetParam().second;
    picture.version = GetParam().version;
    picture.width = 7;
    picture.density = 144;
    CMemFile stream;
    test::Load(stream, test::MakeMarlin(picture));
    // The expectations inside run only for an accepted header, because a refusal leaves the lambda
    // by its exception.
    const test::Thrown thrown = test::ThrownBy([&] {
        const MarlinHeader header = GetMarlinHeader(stream);
        EXPECT_EQ(header.width, 7);
        EXPECT_EQ(header.density, 144);
    });
    EXPECT_EQ(thrown.text, GetParam().fault ? "bitmap error." : "no error");
    EXPECT_EQ(thrown.fault, GetParam().fault);
}

INSTANTIATE_TEST_SUITE_P(
    MarlinFormat, Acceptance,
    ::testing::Values(AcceptCase{"bm", 'b', 'm', 2, std::nullopt},
                      AcceptCase{"mm", 'm', 'm', 2, std::nullopt},
                      AcceptCase{"mx", 'm', 'x', 2, std::nullopt},
                      AcceptCase{"xm", 'x', 'm', 2, std::nullopt},
                      AcceptCase{"bx", 'b', 'x', 2, Fault::MarlinSignature},
                      AcceptCase{"MM", 'M', 'M', 2, Fault::MarlinSignature},
                      AcceptCase{"version3", 'b', 'm', 3, Fault::MarlinVersion},
                      AcceptCase{"version1", 'b', 'm', 1, Fault::MarlinVersion}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace marlconv
