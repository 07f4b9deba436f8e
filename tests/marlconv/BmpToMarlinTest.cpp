#include "BmpToMarlin.h"

#include "ColourTables.h"
#include "TestImages.h"

#include <gtest/gtest.h>

namespace marlconv {
namespace {

using test::BmpPicture;
using test::Bytes;

// A picture whose rows hold the same bytes: `row` repeated `height` times.
BmpPicture Uniform(std::int32_t width, std::int32_t height, std::uint16_t bits, const Bytes& row) {
    BmpPicture p;
    p.width = width;
    p.height = height;
    p.bitCount = bits;
    p.rows.assign(static_cast<std::size_t>(std::abs(height)), row);
    return p;
}

Bytes Grey4In16() {
    Bytes table = test::ColourTableOf({0xFFFFFF, 0xAAAAAA, 0x555555, 0});
    table.resize(64, 0);
    return table;
}

Bytes MarlinRow(const Bytes& marlin, std::size_t row, std::size_t rowBytes) {
    return test::Slice(marlin, 16 + row * rowBytes, rowBytes);
}

TEST(BmpToMarlin, TileOf24BitsAtDensity144) {
    const Bytes marlin =
        test::ConvertToMarlin(test::MakeBmp(Uniform(256, 256, 24, Bytes(768, 0x80))), 144);
    EXPECT_EQ(test::Slice(marlin, 0, 16), (Bytes{0x62, 0x6D, 0x00, 0x80, 0x00, 0x80, 0x02, 0x00,
                                                 0x10, 0x02, 0x00, 0x90, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(marlin.size(), 131088U);
}

struct DensityCase {
    const char* name;
    std::uint16_t given;
    std::int32_t resolution;
    std::uint16_t density;
    std::uint16_t storedWidth; // of a 256-pixel-wide picture
};

class Density : public ::testing::TestWithParam<DensityCase> {};

TEST_P(Density, GivenOrFromTheResolution) {
    BmpPicture p = Uniform(256, 2, 24, Bytes(768, 0));
    p.xPelsPerMeter = GetParam().resolution;
    const Bytes marlin = test::ConvertToMarlin(test::MakeBmp(p), GetParam().given);
    EXPECT_EQ((marlin[10] << 8) | marlin[11], GetParam().density);
    EXPECT_EQ((marlin[2] << 8) | marlin[3], GetParam().storedWidth);
}

INSTANTIATE_TEST_SUITE_P(
    BmpToMarlin, Density,
    ::testing::Values(DensityCase{"Resolution2835Gives72", kNoDensity, 2835, 72, 256},
                      DensityCase{"Resolution1440Gives144", kNoDensity, 1440, 144, 128},
                      DensityCase{"Resolution1080Gives108", kNoDensity, 1080, 108, 170},
                      DensityCase{"Resolution2160Gives216", kNoDensity, 2160, 216, 85},
                      DensityCase{"Resolution2880Gives288", kNoDensity, 2880, 288, 64},
                      DensityCase{"NegativeResolutionGives72", kNoDensity, -1440, 72, 256},
                      DensityCase{"Given144", 144, 2835, 144, 128},
                      DensityCase{"Given100Becomes72", 100, 1440, 72, 256},
                      DensityCase{"Given0Becomes72", 0, 1440, 72, 256},
                      DensityCase{"ResolutionLow16BitsCount", kNoDensity, 656800, 144, 128}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BmpToMarlin, OddWidthAt144IsTruncatedButRowsFollowThePixels) {
    const Bytes marlin =
        test::ConvertToMarlin(test::MakeBmp(Uniform(255, 3, 24, Bytes(765, 0))), 144);
    EXPECT_EQ((marlin[2] << 8) | marlin[3], 127);
    EXPECT_EQ((marlin[4] << 8) | marlin[5], 1);
    EXPECT_EQ((marlin[6] << 8) | marlin[7], 510);
    EXPECT_EQ(marlin.size(), 16U + 3 * 510);
}

TEST(BmpToMarlin, ColourConversionDropsLowBits) {
    BmpPicture p;
    p.width = 4;
    p.height = 1;
    p.bitCount = 24;
    // blue, green, red per pixel
    p.rows = {{0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x17, 0x9B, 0x6E}};
    const Bytes marlin = test::ConvertToMarlin(test::MakeBmp(p), 72);
    // 6E 9B 17: red 01101 green 100110 blue 00010
    EXPECT_EQ(MarlinRow(marlin, 0, 8), (Bytes{0xF8, 0x00, 0x00, 0x1F, 0x07, 0xE0, 0x6C, 0xC2}));
    EXPECT_EQ(marlin[8], 16);
}

TEST(BmpToMarlin, ThirtyTwoBitsSkipEachFourthByte) {
    BmpPicture p;
    p.width = 3;
    p.height = 1;
    p.bitCount = 32;
    p.rows = {{0x00, 0x00, 0xFF, 0x55, 0xFF, 0x00, 0x00, 0xAA, 0x00, 0xFF, 0x00, 0xFF}};
    const Bytes marlin = test::ConvertToMarlin(test::MakeBmp(p), 72);
    EXPECT_EQ(MarlinRow(marlin, 0, 6), (Bytes{0xF8, 0x00, 0x00, 0x1F, 0x07, 0xE0}));
}

TEST(BmpToMarlin, BottomRowOfTheBmpBecomesTheLastMarlinRow) {
    BmpPicture p;
    p.width = 1;
    p.height = 3;
    p.bitCount = 24;
    p.rows = {{0, 0, 0xFF}, {0, 0xFF, 0}, {0xFF, 0, 0}}; // top: red, green, blue
    const Bytes marlin = test::ConvertToMarlin(test::MakeBmp(p), 72);
    EXPECT_EQ(test::Slice(marlin, 16, 6), (Bytes{0xF8, 0x00, 0x07, 0xE0, 0x00, 0x1F}));
}

TEST(BmpToMarlin, TopDownBmpKeepsItsRowsInStoredOrder) {
    BmpPicture p;
    p.width = 1;
    p.height = -3;
    p.bitCount = 24;
    p.rows = {{0, 0, 0xFF}, {0, 0xFF, 0}, {0xFF, 0, 0}};
    const Bytes marlin = test::ConvertToMarlin(test::MakeBmp(p), 72);
    EXPECT_EQ((marlin[4] << 8) | marlin[5], 3);
    EXPECT_EQ(test::Slice(marlin, 16, 6), (Bytes{0xF8, 0x00, 0x07, 0xE0, 0x00, 0x1F}));
}

TEST(BmpToMarlin, MonoWhiteBlackIsCopied) {
    BmpPicture p = Uniform(33, 2, 1, {0xA5, 0x5A, 0xFF, 0x00, 0x80});
    p.rows[1] = {0x01, 0x02, 0x03, 0x04, 0x00};
    p.colourTable = test::ColourTableOf({0xFFFFFF, 0x000000});
    const Bytes marlin = test::ConvertToMarlin(test::MakeBmp(p), 72);
    EXPECT_EQ(marlin[8], 1);
    EXPECT_EQ((marlin[6] << 8) | marlin[7], 6);
    // Copies the first rowBytes bytes of each stored row, padding included.
    EXPECT_EQ(MarlinRow(marlin, 0, 6), (Bytes{0xA5, 0x5A, 0xFF, 0x00, 0x80, 0x00}));
    EXPECT_EQ(MarlinRow(marlin, 1, 6), (Bytes{0x01, 0x02, 0x03, 0x04, 0x00, 0x00}));
}

TEST(BmpToMarlin, MonoBlackWhiteIsMappedIntoThePalette) {
    BmpPicture p = Uniform(10, 1, 1, {0xC0, 0x40}); // pixels 1 1 0 0 0 0 0 0 0 1
    p.colourTable = test::ColourTableOf({0x000000, 0xFFFFFF});
    const Bytes marlin = test::ConvertToMarlin(test::MakeBmp(p), 72);
    EXPECT_EQ(marlin[8], 8);
    EXPECT_EQ(MarlinRow(marlin, 0, 10), (Bytes{0, 0, 230, 230, 230, 230, 230, 230, 230, 0}));
}

TEST(BmpToMarlin, WideMonoCopies38BytesFromRows40BytesApart) {
    BmpPicture p;
    p.width = 300;
    p.height = 2;
    p.bitCount = 1;
    p.colourTable = test::ColourTableOf({0xFFFFFF, 0});
    Bytes top(38);
    Bytes bottom(38);
    for (std::size_t i = 0; i < 38; ++i) {
        top[i] = static_cast<std::uint8_t>(i);
        bottom[i] = static_cast<std::uint8_t>(100 + i);
    }
    p.rows = {top, bottom};
    const Bytes bmp = test::MakeBmp(p);
    ASSERT_EQ(bmp.size(), 62U + 2 * 40);
    const Bytes marlin = test::ConvertToMarlin(bmp, 72);
    EXPECT_EQ(MarlinRow(marlin, 0, 38), top);
    EXPECT_EQ(MarlinRow(marlin, 1, 38), bottom);
}

TEST(BmpToMarlin, Grey16IsCopiedAsFourBits) {
    BmpPicture p = Uniform(4, 1, 4, {0x01, 0xEF});
    p.colourTable.assign(Grey16Table.begin(), Grey16Table.end());
    const Bytes marlin = test::ConvertToMarlin(test::MakeBmp(p), 72);
    EXPECT_EQ(marlin[8], 4);
    EXPECT_EQ(MarlinRow(marlin, 0, 2), (Bytes{0x01, 0xEF}));
}

TEST(BmpToMarlin, PalmPaletteIsCopiedAsEightBits) {
    BmpPicture p = Uniform(3, 1, 8, {7, 230, 125});
    p.colourTable.assign(PalmPaletteBgr.begin(), PalmPaletteBgr.end());
    const Bytes marlin = test::ConvertToMarlin(test::MakeBmp(p), 72);
    EXPECT_EQ(marlin[8], 8);
    EXPECT_EQ(MarlinRow(marlin, 0, 4), (Bytes{7, 230, 125, 0}));
}

TEST(BmpToMarlin, FourGreysAndTwelveBlacksAreRepackedIntoTwoBits) {
    BmpPicture p = Uniform(8, 1, 4, {0x01, 0x23, 0x32, 0x10});
    p.colourTable = Grey4In16();
    const Bytes marlin = test::ConvertToMarlin(test::MakeBmp(p), 72);
    EXPECT_EQ(marlin[8], 2);
    EXPECT_EQ((marlin[6] << 8) | marlin[7], 2);
    EXPECT_EQ(MarlinRow(marlin, 0, 2), (Bytes{0x1B, 0xE4}));
}

TEST(BmpToMarlin, FourBitPaletteIsMappedNibbleByNibble) {
    BmpPicture p = Uniform(3, 1, 4, {0x12, 0x30});
    p.colourTable = test::ColourTableOf(
        {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const Bytes marlin = test::ConvertToMarlin(test::MakeBmp(p), 72);
    EXPECT_EQ(marlin[8], 8);
    // red FF 00 00 is entry 125, green 00 FF 00 entry 210, blue 00 00 FF entry 95.
    EXPECT_EQ(MarlinRow(marlin, 0, 4), (Bytes{125, 210, 95, 0}));
}

TEST(BmpToMarlin, EightBitPaletteIsMappedAndPastTheWidthStaysZero) {
    Bytes table = test::ColourTableOf({0xFFFFFF, 0xFF0000});
    table.resize(1024, 0);
    BmpPicture p = Uniform(3, 2, 8, {1, 0, 2});
    p.colourTable = table;
    const Bytes marlin = test::ConvertToMarlin(test::MakeBmp(p), 72);
    EXPECT_EQ(MarlinRow(marlin, 0, 4), (Bytes{125, 0, 230, 0}));
    EXPECT_EQ(MarlinRow(marlin, 1, 4), (Bytes{125, 0, 230, 0}));
}

TEST(BmpToMarlin, ZeroHeightGivesTheHeaderOnly) {
    const Bytes marlin = test::ConvertToMarlin(test::MakeBmp(Uniform(16, 0, 24, {})), 72);
    EXPECT_EQ(marlin.size(), 16U);
}

struct RefusalCase {
    const char* name;
    Bytes (*make)();
};

class BmpRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(BmpRefusal, IsABitmapError) {
    const Bytes bmp = GetParam().make();
    CMemFile source;
    CMemFile destination;
    test::Load(source, bmp);
    destination.Reset();
    destination.SetBigEndian(1);
    EXPECT_EQ(test::ErrorOf([&] { BmpToMarlin(source, destination, kNoDensity); }),
              "bitmap error.");
    EXPECT_EQ(destination.GetCapacity(), 256) << "nothing may be sized for a refused source";
}

Bytes Valid24() {
    return test::MakeBmp(Uniform(4, 4, 24, Bytes(12, 0x40)));
}

Bytes WithByte(Bytes bytes, std::size_t offset, std::uint8_t value) {
    bytes.at(offset) = value;
    return bytes;
}

Bytes WithLe32(Bytes bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
    }
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    BmpToMarlin, BmpRefusal,
    ::testing::Values(
        RefusalCase{"Empty", [] { return Bytes{}; }},
        RefusalCase{"NoSignature", [] { return WithByte(Valid24(), 0, 'X'); }},
        RefusalCase{"Compression1", [] { return WithByte(Valid24(), 30, 1); }},
        RefusalCase{"Compression2", [] { return WithByte(Valid24(), 30, 2); }},
        RefusalCase{"Compression3", [] { return WithByte(Valid24(), 30, 3); }},
        RefusalCase{"Planes2", [] { return WithByte(Valid24(), 26, 2); }},
        RefusalCase{"Offset32768", [] { return WithLe32(Valid24(), 10, 32768); }},
        RefusalCase{"BitCount0", [] { return WithByte(Valid24(), 28, 0); }},
        RefusalCase{"BitCount2", [] { return WithByte(Valid24(), 28, 2); }},
        RefusalCase{"BitCount16", [] { return WithByte(Valid24(), 28, 16); }},
        RefusalCase{"BitCount48", [] { return WithByte(Valid24(), 28, 48); }},
        RefusalCase{"HeadersCut", [] { return test::Slice(Valid24(), 0, 40); }},
        RefusalCase{"RowsCut", [] { return test::Slice(Valid24(), 0, 54 + 3 * 12 + 11); }},
        RefusalCase{"ColourTableCut",
                    [] {
                        BmpPicture p = Uniform(2, 1, 8, {0, 0});
                        p.colourTable = test::ColourTableOf({0xFFFFFF, 0});
                        return test::MakeBmp(p); // 8 bits need 256 entries
                    }},
        RefusalCase{"HugeDimensionsIn60Bytes",
                    [] {
                        Bytes bmp = WithLe32(WithLe32(Valid24(), 18, 65535), 22, 65535);
                        return test::Slice(bmp, 0, 60);
                    }},
        RefusalCase{"OffsetPastTheEnd", [] { return WithLe32(Valid24(), 10, 30000); }},
        RefusalCase{
            "TopDownRowsCut",
            [] { return test::Slice(test::MakeBmp(Uniform(4, -4, 24, Bytes(12, 1))), 0, 90); }},
        RefusalCase{"RowTooLongForTheHeader",
                    [] { return test::MakeBmp(Uniform(40000, 0, 24, {})); }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace marlconv
