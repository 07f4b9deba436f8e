/*
 * Converts Marlin bitmaps built in memory and compares the resulting BMP with expected header
 * fields, colour tables and rows, then feeds in damaged sources that must be refused. Uniform
 * describes a picture of equal rows, test::MakeMarlin turns it into bytes, and FactsOf picks the
 * header fields out of the BMP. At densities such as 72 and 144 the picture size follows from the
 * width and height in the header; at others, such as 108, it follows from the row length and the
 * rows stored.
 */
#include "MarlinToBmp.h"

#include "ColourTables.h"
#include "TestImages.h"

#include <gtest/gtest.h>
#include <ostream>

namespace marlconv {
namespace {

using test::Bytes;
using test::Le16;
using test::Le32;
using test::MarlinPicture;

// The height goes into the header, while rows is the number of rows really stored. They differ at
// density 144, where 128 units are 256 rows, and tests can set them apart on purpose. The row
// length comes from the given row and has to fit in 16 bits.
MarlinPicture Uniform(std::uint16_t width, std::uint16_t height, std::uint16_t rows,
                      std::uint8_t pixelSize, std::uint16_t density, const Bytes& row) {
    MarlinPicture p;
    p.width = width;
    p.height = height;
    p.rowBytes = static_cast<std::uint16_t>(row.size());
    p.pixelSize = pixelSize;
    p.density = density;
    p.rows.assign(rows, row);
    return p;
}

struct BmpFacts {
    std::uint32_t size, offset, width;
    std::int32_t height;
    std::uint16_t bits;
    std::uint32_t resolution, coloursUsed;
};

// The offsets count from the start of the file, including its 14-byte file header. The height is
// read as signed because BMP uses a negative height for pictures stored from the top down.
BmpFacts FactsOf(const Bytes& bmp) {
    return {Le32(bmp, 2),  Le32(bmp, 10), Le32(bmp, 18), static_cast<std::int32_t>(Le32(bmp, 22)),
            Le16(bmp, 28), Le32(bmp, 38), Le32(bmp, 46)};
}

TEST(MarlinToBmp, SixteenBitTileAt144BecomesA256Square24BitBmp) {
    const Bytes bmp =
        test::ConvertToBmp(test::MakeMarlin(Uniform(128, 128, 256, 16, 144, Bytes(512, 0))));
    const BmpFacts facts = FactsOf(bmp);
    // 54 header bytes + 256 * 256 pixels * 3 bytes = 196662.
    EXPECT_EQ(bmp.size(), 196662U);
    EXPECT_EQ(facts.size, 196662U);
    EXPECT_EQ(facts.offset, 54U);
    EXPECT_EQ(facts.width, 256U);
    EXPECT_EQ(facts.height, 256);
    EXPECT_EQ(facts.bits, 24);
    EXPECT_EQ(facts.resolution, 1440U);
    EXPECT_EQ(Le32(bmp, 42), 1440U);
    EXPECT_EQ(facts.coloursUsed, 0U);
    EXPECT_EQ(test::Slice(bmp, 0, 2), (Bytes{'B', 'M'}));
    EXPECT_EQ(Le32(bmp, 14), 40U);
    EXPECT_EQ(Le16(bmp, 26), 1);
    EXPECT_EQ(Le32(bmp, 30), 0U); // uncompressed
}

struct LayoutCase : rows::NamedRow {
    MarlinPicture marlin;
    std::uint16_t bits;
    // 54 plus four bytes for each table entry: 62 with 2 entries, 118 with 16 and 1078 with 256.
    std::uint32_t offset;
    // Can be less than the table holds: a two-bit source gets 16 entries but only 4 count as used.
    std::uint32_t coloursUsed;
    Bytes colourTable;
    Bytes firstRow; // the first stored BMP row (the bottom one), padding included
    std::size_t size;
};

class Layout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Layout, BitCountColourTableAndRowsFollowThePixelSize) {
    const LayoutCase& c = GetParam();
    const Bytes bmp = test::ConvertToBmp(test::MakeMarlin(c.marlin));
    const BmpFacts facts = FactsOf(bmp);
    EXPECT_EQ(facts.bits, c.bits);
    EXPECT_EQ(facts.offset, c.offset);
    EXPECT_EQ(facts.coloursUsed, c.coloursUsed);
    // The table fills the space between the headers and the pixels; for 24 bits that space is
    // empty.
    EXPECT_EQ(test::Slice(bmp, 54, c.offset - 54), c.colourTable);
    EXPECT_EQ(test::Slice(bmp, c.offset, c.firstRow.size()), c.firstRow);
    EXPECT_EQ(bmp.size(), c.size);
    EXPECT_EQ(facts.size, c.size);
}

// In the 16-bit row, F800 is full red and becomes the bytes 00 00 F8 in the order blue, green,
// red; white becomes F8 FC F8, because the low bits stay 0. In the two-bit row, 1B holds the
// pixels 0, 1, 2, 3, which become the four-bit pixels 01 23. The mono rows have 6 bytes in the
// source and 8 in the BMP, whose rows end on a multiple of four.
INSTANTIATE_TEST_SUITE_P(
    MarlinToBmp, Layout,
    ::testing::Values(
        LayoutCase{"SixteenBitPixelsMoveEachChannelToTheTopOfItsByte",
                   Uniform(4, 1, 1, 16, 72, {0xF8, 0x00, 0x07, 0xE0, 0x00, 0x1F, 0xFF, 0xFF}),
                   24,
                   54,
                   0,
                   {},
                   {0x00, 0x00, 0xF8, 0x00, 0xFC, 0x00, 0xF8, 0x00, 0x00, 0xF8, 0xFC, 0xF8},
                   66},
        LayoutCase{"TwoBitBecomesFourBitWithSixteenEntriesFourUsed",
                   Uniform(8, 1, 1, 2, 72, {0x1B, 0xE4}),
                   4,
                   118,
                   4,
                   Bytes(Grey4In16Table.begin(), Grey4In16Table.end()),
                   {0x01, 0x23, 0x32, 0x10},
                   122},
        LayoutCase{"MonoRowsArePaddedToWholeWords",
                   Uniform(33, 2, 2, 1, 72, {0xFF, 0x01, 0x02, 0x03, 0x80, 0x00}),
                   1,
                   62,
                   2,
                   Bytes(MonoTable.begin(), MonoTable.end()),
                   {0xFF, 0x01, 0x02, 0x03, 0x80, 0x00, 0x00, 0x00},
                   62 + 16},
        LayoutCase{"EightBitGetsThePalmPalette",
                   Uniform(2, 1, 1, 8, 72, {9, 200}),
                   8,
                   1078,
                   256,
                   Bytes(PalmPaletteBgr.begin(), PalmPaletteBgr.end()),
                   {9, 200, 0, 0},
                   1082},
        LayoutCase{"FourBitGetsTheSixteenGreys",
                   Uniform(4, 1, 1, 4, 72, {0x0F, 0x5A}),
                   4,
                   118,
                   16,
                   Bytes(Grey16Table.begin(), Grey16Table.end()),
                   {0x0F, 0x5A, 0, 0},
                   122}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MarlinToBmp, BottomRowComesFirst) {
    MarlinPicture p = Uniform(2, 3, 3, 8, 72, {1, 1});
    p.rows[1] = {2, 2};
    p.rows[2] = {3, 3};
    const Bytes bmp = test::ConvertToBmp(test::MakeMarlin(p));
    // The pixels begin at 54 + 256 * 4 = 1078, and each row of two pixels is padded to four bytes.
    EXPECT_EQ(test::Slice(bmp, 1078, 12), (Bytes{3, 3, 0, 0, 2, 2, 0, 0, 1, 1, 0, 0}));
}

TEST(MarlinToBmp, ZeroHeightGivesHeadersAndColourTableOnly) {
    // The header still gives a row length of 8, but with a height of 0 no row is expected or
    // written.
    const Bytes bmp = test::ConvertToBmp(test::MakeMarlin(Uniform(8, 0, 0, 8, 72, Bytes(8, 0))));
    EXPECT_EQ(FactsOf(bmp).height, 0);
    EXPECT_EQ(bmp.size(), 1078U);
    EXPECT_EQ(FactsOf(bmp).size, 1078U);
}

TEST(MarlinToBmp, DensityAndReservedAreNeverRefused) {
    // Density 0 is carried over as a resolution of 0 and must not lead to an error.
    MarlinPicture p = Uniform(2, 1, 1, 8, 0, {1, 2});
    const Bytes bmp = test::ConvertToBmp(test::MakeMarlin(p));
    EXPECT_EQ(FactsOf(bmp).resolution, 0U);
}

struct OtherDensityCase : rows::NamedRow {
    std::uint16_t density;
    std::uint8_t pixelSize;
    std::uint16_t rowBytes;
    std::uint16_t rows;      // stored
    // Row bytes * 8 / pixel size: 512 bytes at 16 bits give 256 pixels, and 2 bytes at 4 bits give
    // 4.
    std::uint32_t width;     // of the BMP
    // Padded to a multiple of four: three pixels of 24 bits take 9 bytes and are stored in 12.
    // Two-bit pixels double in size, so 64 source bytes become 128.
    std::uint32_t rowLength; // of a BMP row
};

class OtherDensity : public ::testing::TestWithParam<OtherDensityCase> {};

// The header's units do not give whole pixels: the BMP holds exactly the stored pixels.
TEST_P(OtherDensity, BmpDescribesExactlyTheStoredPixels) {
    const OtherDensityCase& c = GetParam();
    // By the header, 170 units at density 108 would be 170 * 108 / 72 = 255 pixels, yet the first
    // row of the table stores 256 in each direction.
    MarlinPicture p = Uniform(170, 170, c.rows, c.pixelSize, c.density, Bytes(c.rowBytes, 0x11));
    const Bytes bmp = test::ConvertToBmp(test::MakeMarlin(p));
    const BmpFacts facts = FactsOf(bmp);
    EXPECT_EQ(facts.width, c.width);
    EXPECT_EQ(facts.height, c.rows);
    EXPECT_EQ(bmp.size(), facts.offset + std::size_t{c.rows} * c.rowLength);
    EXPECT_EQ(facts.resolution, c.density * 10U);
}

INSTANTIATE_TEST_SUITE_P(
    MarlinToBmp, OtherDensity,
    ::testing::Values(OtherDensityCase{"Tile108At16Bits", 108, 16, 512, 256, 256, 768},
                      OtherDensityCase{"Density108At8Bits", 108, 8, 256, 255, 256, 256},
                      OtherDensityCase{"Density108At2Bits", 108, 2, 64, 256, 256, 128},
                      OtherDensityCase{"Density108At1Bit", 108, 1, 32, 256, 256, 32},
                      OtherDensityCase{"Density100", 100, 16, 6, 3, 3, 12},
                      OtherDensityCase{"Density0", 0, 4, 2, 5, 4, 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MarlinToBmp, OtherDensityIgnoresAPartialLastRow) {
    MarlinPicture p = Uniform(10, 10, 3, 8, 108, {1, 2, 3, 4});
    Bytes marlin = test::MakeMarlin(p);
    // 13 bytes of data at 4 bytes a row make three rows, and the remainder is dropped.
    marlin.push_back(9); // a stray byte is not a row
    const Bytes bmp = test::ConvertToBmp(marlin);
    EXPECT_EQ(FactsOf(bmp).height, 3);
}

TEST(MarlinToBmp, OtherDensityWithoutRowBytesHasNoRows) {
    // With a row length of 0 the number of rows cannot be found by division, so the result has to
    // be an empty picture.
    const Bytes bmp = test::ConvertToBmp(test::MakeMarlin(Uniform(10, 10, 0, 8, 108, {})));
    EXPECT_EQ(FactsOf(bmp).height, 0);
    EXPECT_EQ(FactsOf(bmp).width, 0U);
}

struct RefusalCase : rows::NamedRow {
    Bytes marlin;
    Fault fault;
};

class MarlinRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(MarlinRefusal, IsABitmapError) {
    CMemFile source;
    CMemFile destination;
    test::Load(source, GetParam().marlin);
    destination.Reset();
    // The text is the same for each refusal, so the fault shows which test of the source failed.
    const test::Thrown thrown = test::ThrownBy([&] { MarlinToBmp(source, destination); });
    EXPECT_EQ(thrown.text, "bitmap error.");
    EXPECT_EQ(thrown.fault, GetParam().fault);
    // The capacity must still be 256, so the source has to be checked before the destination grows
    // to a size taken from its header.
    EXPECT_EQ(destination.GetCapacity(), 256) << "nothing may be sized for a refused source";
}

// The picture is taken by value, so a change made for one row of the table does not reach kSmall.
Bytes With(MarlinPicture p, void (*change)(MarlinPicture&)) {
    change(p);
    return test::MakeMarlin(p);
}

// Valid as it stands: 16 header bytes and two rows of two bytes, 20 in all. Each refusal made from
// it changes one thing.
const MarlinPicture kSmall = Uniform(2, 2, 2, 8, 72, {1, 2});

// Cutting the 20 bytes to 19 takes one pixel from the last row. At density 288 the same header
// asks for 2 * 288 / 72 = 8 rows, but two are stored. The huge header claims 65535 units each way
// with no pixel data behind it.
INSTANTIATE_TEST_SUITE_P(
    MarlinToBmp, MarlinRefusal,
    ::testing::Values(
        RefusalCase{"Empty", {}, Fault::MarlinHeaderCut},
        RefusalCase{"NoM", With(kSmall, [](MarlinPicture& p) { p.signature[1] = 'x'; }),
                    Fault::MarlinSignature},
        RefusalCase{"Version3", With(kSmall, [](MarlinPicture& p) { p.version = 3; }),
                    Fault::MarlinVersion},
        RefusalCase{"PixelSize3", With(kSmall, [](MarlinPicture& p) { p.pixelSize = 3; }),
                    Fault::MarlinPixelSize},
        RefusalCase{"PixelSize32", With(kSmall, [](MarlinPicture& p) { p.pixelSize = 32; }),
                    Fault::MarlinPixelSize},
        RefusalCase{"PixelSize0", With(kSmall, [](MarlinPicture& p) { p.pixelSize = 0; }),
                    Fault::MarlinPixelSize},
        RefusalCase{"HeaderCut", test::Slice(test::MakeMarlin(kSmall), 0, 12),
                    Fault::MarlinHeaderCut},
        RefusalCase{"FewerRowsThanTheHeader", test::Slice(test::MakeMarlin(kSmall), 0, 19),
                    Fault::MarlinRowsCut},
        RefusalCase{"FewerRowsAtDensity288",
                    With(kSmall, [](MarlinPicture& p) { p.density = 288; }), Fault::MarlinRowsCut},
        RefusalCase{"HugeHeaderIn16Bytes",
                    test::MakeMarlin(Uniform(65535, 65535, 0, 16, 72, Bytes(65534, 0))),
                    Fault::MarlinRowsCut}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MarlinToBmp, DoubledSignatureIsAccepted) {
    MarlinPicture p = kSmall;
    // The signature is now "mm", and the picture must still be converted, not just its header
    // accepted.
    p.signature[0] = 'm';
    EXPECT_EQ(FactsOf(test::ConvertToBmp(test::MakeMarlin(p))).height, 2);
}

} // namespace
} // namespace marlconv
