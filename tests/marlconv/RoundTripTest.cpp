/*
 * Converts pictures to the other format and back and compares the bytes. The first suite starts
 * from a Marlin picture and expects the whole of it again, header included. The second test starts
 * from a 24-bit BMP whose colours fit a 16-bit pixel, and compares the pixel rows and the
 * resolution.
 */
#include "BmpToMarlin.h"
#include "MarlinFormat.h"
#include "TestImages.h"

#include <gtest/gtest.h>
#include <tuple>

namespace marlconv {
namespace {

using test::Bytes;

// A Marlin bitmap of 48 x 12 pixels with varied bytes, as BmpToMarlin would write it.
Bytes SampleMarlin(std::uint8_t pixelSize, std::uint16_t density) {
    // 48 pixels fill 6, 12, 24, 48 or 96 whole bytes at the five pixel sizes, so no random bits
    // end up in a part-filled byte.
    constexpr std::uint32_t kWidth = 48;
    constexpr std::uint32_t kHeight = 12;
    test::MarlinPicture p;
    p.pixelSize = pixelSize;
    p.density = density;
    // The header holds the size scaled to 72 per inch. At density 144, 48 x 12 pixels are stored
    // as 24 x 6, and the five densities tested divide without remainder, so the pixel size can be
    // recovered exactly.
    p.width = static_cast<std::uint16_t>(kWidth * 72 / density);
    p.height = static_cast<std::uint16_t>(kHeight * 72 / density);
    p.rowBytes = static_cast<std::uint16_t>(MarlinRowBytes(kWidth, pixelSize));
    // A fixed seed gives the same bytes on every run. The product wraps as unsigned arithmetic,
    // and bits 16 to 23 are used because the lowest bits of such a generator repeat quickly.
    std::uint32_t seed = 12345;
    for (std::uint32_t r = 0; r < kHeight; ++r) {
        Bytes row(p.rowBytes);
        for (auto& byte : row) {
            seed = seed * 1103515245 + 12345;
            byte = static_cast<std::uint8_t>(seed >> 16);
        }
        p.rows.push_back(row);
    }
    return test::MakeMarlin(p);
}

class RoundTrip : public ::testing::TestWithParam<std::tuple<int, int>> {};

// Back to BMP and, without a density flag, to Marlin again: the same bytes, density included.
TEST_P(RoundTrip, MarlinThroughBmpComesBackUnchanged) {
    const auto [pixelSize, density] = GetParam();
    const Bytes marlin =
        SampleMarlin(static_cast<std::uint8_t>(pixelSize), static_cast<std::uint16_t>(density));
    const Bytes bmp = test::ConvertToBmp(marlin);
    EXPECT_EQ(test::ConvertToMarlin(bmp, kNoDensity), marlin);
}

// Five pixel sizes times five densities give 25 cases, with names such as Bits4Density144.
INSTANTIATE_TEST_SUITE_P(MarlinFormat, RoundTrip,
                         ::testing::Combine(::testing::Values(1, 2, 4, 8, 16),
                                            ::testing::Values(72, 108, 144, 216, 288)),
                         [](const auto& info) {
                             return "Bits" + std::to_string(std::get<0>(info.param)) + "Density" +
                                    std::to_string(std::get<1>(info.param));
                         });

TEST(RoundTrip, TrueColourWithoutLowBitsSurvivesBmpToMarlinToBmp) {
    test::BmpPicture p;
    p.width = 3;
    p.height = 2;
    p.xPelsPerMeter = 1440;
    // Bytes are in blue, green, red order. Blue and red are multiples of 8 and green is a multiple
    // of 4, so reducing them to 5, 6 and 5 bits loses nothing.
    p.rows = {{0xF8, 0xFC, 0xF8, 0x08, 0x04, 0x00, 0x10, 0x80, 0x48},
              {0x00, 0x00, 0x00, 0xA8, 0x54, 0xF0, 0x18, 0x0C, 0x88}};
    const Bytes bmp = test::MakeBmp(p);
    const Bytes back = test::ConvertToBmp(test::ConvertToMarlin(bmp, kNoDensity));
    // The 54 header bytes are left out here. The next line checks the horizontal resolution, at
    // byte 38, by itself.
    EXPECT_EQ(test::Slice(back, 54, back.size() - 54), test::Slice(bmp, 54, bmp.size() - 54));
    EXPECT_EQ(test::Le32(back, 38), 1440U);
}

} // namespace
} // namespace marlconv
