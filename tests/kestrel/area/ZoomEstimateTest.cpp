/*
 * Checks how EstimateZoom turns a centre and a corner into a tile range, a count and a download
 * size for one zoom level. The default coverage is held against a worked table. TileCoverage::Full
 * is held against Columns and Rows, which compute the touched tiles on their own by another
 * formula. In both, XFirst and YFirst name the column and row before the first tile, while XLast
 * and YLast are inclusive, so a count is the plain product of the differences.
 */
#include "area/ZoomEstimate.h"

#include "NamedRow.h"
#include "QStringPrinting.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <ostream>

namespace kestrel {
namespace {

struct ZoomCase {
    // At zoom 12 the rows 1386 to 1388 and columns 2125 to 2129 mean 2 * 4 = 8 tiles, which at 128
    // KB each are 1024 KB or 1 MB.
    int zoom;
    std::int64_t yFirst, yLast, xFirst, xLast, count, kBytes, mBytes;
};

// The test library finds this by its name and prints the row with it when a case fails, instead of
// the raw bytes.
void PrintTo(const ZoomCase& row, std::ostream* os) {
    *os << "zoom " << row.zoom;
}

class EstimateZoomTest : public ::testing::TestWithParam<ZoomCase> {};

// Centre 50,1 / 6,98 with the 10 km corner 50,19 / 7,125.
TEST_P(EstimateZoomTest, WorkedExample) {
    const ZoomCase& c = GetParam();
    const auto result = EstimateZoom(c.zoom, 50.1, 6.98, 50.19, 7.125, kPi);
    ASSERT_TRUE(result.has_value());
    const ZoomEstimate& e = *result;
    EXPECT_EQ(e.range.YFirst, c.yFirst);
    EXPECT_EQ(e.range.YLast, c.yLast);
    EXPECT_EQ(e.range.XFirst, c.xFirst);
    EXPECT_EQ(e.range.XLast, c.xLast);
    EXPECT_EQ(e.count, c.count);
    EXPECT_EQ(e.kBytes, c.kBytes);
    EXPECT_EQ(e.mBytes, c.mBytes);
}

// At zoom 9 neither rows nor columns differ, and at zoom 10 only the rows do, so the product is 0
// in both. Zoom 13 is another half: 4608 / 1024 = 4.5 goes to the even 4.
INSTANTIATE_TEST_SUITE_P(
    Levels, EstimateZoomTest,
    ::testing::Values(ZoomCase{9, 173, 173, 266, 266, 0, 0, 0},
                      ZoomCase{10, 346, 348, 532, 532, 0, 0, 0},
                      // 512 / 1024 = 0.5 rounds to the even 0.
                      ZoomCase{11, 693, 695, 1063, 1065, 4, 512, 0},
                      ZoomCase{12, 1386, 1388, 2125, 2129, 8, 1024, 1},
                      ZoomCase{13, 2772, 2778, 4252, 4258, 36, 4608, 4},
                      ZoomCase{14, 5543, 5555, 8504, 8516, 144, 18432, 18},
                      ZoomCase{15, 11086, 11112, 17005, 17033, 728, 93184, 91},
                      ZoomCase{16, 22172, 22224, 34013, 34065, 2704, 346112, 338},
                      // 1383936 / 1024 = 1351.5 rounds to the even 1352.
                      ZoomCase{17, 44345, 44447, 68024, 68130, 10812, 1383936, 1352}),
    [](const auto& info) { return "Zoom" + std::to_string(info.param.zoom); });

TEST(TileRow, UnroundedValuesOfTheWorkedExample) {
    // Rows grow southwards, so the northern corner has the smaller number. Columns grow eastwards
    // and evenly: 0.145 degrees are 0.145 * 4096 / 360 = 1.65 columns, the difference of the two
    // values below.
    EXPECT_NEAR(TileRow(50.19, 12, kPi), 1385.7672, 5e-5);
    EXPECT_NEAR(TileRow(50.1, 12, kPi), 1387.3651, 5e-5);
    EXPECT_NEAR(TileColumn(7.125, 12), 2129.0667, 5e-5);
    EXPECT_NEAR(TileColumn(6.98, 12), 2127.4169, 5e-5);
}

TEST(EstimateZoom, LargeAreasDoNotOverflow) {
    // Half the world at zoom 17: the size estimate is far beyond 32 bits.
    const auto result = EstimateZoom(17, 0, 0, 80, 179, kPi);
    ASSERT_TRUE(result.has_value());
    const ZoomEstimate& e = *result;
    // At 128 KB a tile this takes more than 33 million tiles, so a 32-bit product would have
    // wrapped.
    EXPECT_GT(e.kBytes, std::int64_t{1} << 32);
    EXPECT_EQ(e.kBytes, e.count * kTileKBytes);
    EXPECT_EQ(e.count, (e.range.YLast - e.range.YFirst) * (e.range.XLast - e.range.XFirst));
}

TEST(EstimateZoom, RefusesLatitudesWithoutTiles) {
    // The corner's latitude is far beyond the pole; the answer is an empty optional, not a range
    // of meaningless numbers.
    EXPECT_FALSE(EstimateZoom(12, 50, 7, 1e300, 7, kPi).has_value());
}

TEST(EstimateZoom, TileNumbersAreNotClampedToTheWorld) {
    // Longitude 181 lies past the date line. Zoom 9 has columns 0 to 511, and this corner falls at
    // about 513.4, so whoever uses the range must expect columns beyond the last one.
    const auto result = EstimateZoom(9, 10, 179.9, 10.1, 181, kPi);
    ASSERT_TRUE(result.has_value());
    EXPECT_GE(result->range.XLast, 512);
}

// Full coverage against an independent computation: Web-Mercator by the inverse hyperbolic
// sine and the library's pi, the box's corners rounded down.
struct FullCase : rows::NamedRow {
    double centreLat, centreLon, cornerLat, cornerLon;
};

struct Span {
    std::int64_t first, last; // inclusive
};

// For the worked example at zoom 9, longitudes 6.835 and 7.125 fall at 265.72 and 266.13, which
// gives columns 265 to 266.
Span Columns(double westLon, double eastLon, int zoom) {
    const double n = std::exp2(zoom);
    return {static_cast<std::int64_t>(std::floor((westLon / 360 + 0.5) * n)),
            static_cast<std::int64_t>(std::floor((eastLon / 360 + 0.5) * n))};
}

// The northern latitude gives the first row because rows are counted from the top of the map.
Span Rows(double northLat, double southLat, int zoom) {
    const double n = std::exp2(zoom);
    const auto row = [n](double lat) {
        const double phi = lat * std::numbers::pi / 180;
        return static_cast<std::int64_t>(
            std::floor((0.5 - std::asinh(std::tan(phi)) / (2 * std::numbers::pi)) * n));
    };
    return {row(northLat), row(southLat)};
}

class FullCoverageTest : public ::testing::TestWithParam<FullCase> {};

TEST_P(FullCoverageTest, EveryTileTheBoxTouches) {
    const FullCase& c = GetParam();
    // The given corner is the north-east one; mirroring it at the centre gives the south-west one.
    // For the worked example that is 2 * 50.1 - 50.19 = 50.01 and 2 * 6.98 - 7.125 = 6.835.
    const double southLat = 2 * c.centreLat - c.cornerLat;
    const double westLon = 2 * c.centreLon - c.cornerLon;
    for (int zoom = 9; zoom <= 17; ++zoom) {
        const auto result = EstimateZoom(zoom, c.centreLat, c.centreLon, c.cornerLat, c.cornerLon,
                                         kPi, TileCoverage::Full);
        ASSERT_TRUE(result.has_value()) << zoom;
        const Span columns = Columns(westLon, c.cornerLon, zoom);
        const Span rows = Rows(c.cornerLat, southLat, zoom);
        // The range names the column and the row before its first ones.
        EXPECT_EQ(result->range.XFirst + 1, columns.first) << zoom;
        EXPECT_EQ(result->range.XLast, columns.last) << zoom;
        EXPECT_EQ(result->range.YFirst + 1, rows.first) << zoom;
        EXPECT_EQ(result->range.YLast, rows.last) << zoom;
        // Both ends of a Span are inclusive, hence the + 1, which the estimate's own range does
        // not need.
        const std::int64_t count =
            (columns.last - columns.first + 1) * (rows.last - rows.first + 1);
        EXPECT_EQ(result->count, count) << zoom;
        EXPECT_EQ(result->kBytes, count * kTileKBytes) << zoom;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Areas, FullCoverageTest,
    ::testing::Values(FullCase{"TheWorkedExample", 50.1, 6.98, 50.19, 7.125},
                      FullCase{"OneKilometre", 50.1, 6.98, 50.11, 6.995},
                      FullCase{"Berlin100km", 52.52437, 13.41053, 53.425, 14.89},
                      FullCase{"CapeTownSouthOfTheEquator", -33.9, 18.42, -33.855, 18.475},
                      FullCase{"WestOfGreenwich", 51.5, -0.12, 51.59, 0.025},
                      FullCase{"AcrossTheEquator", 0.01, -78.5, 0.1, -78.41}),
    [](const auto& info) { return info.param.name; });

// The worked example's area touches tiles at every level, where the centred rounding sees none
// at zoom 9 and misses the northern band at zoom 12.
TEST(EstimateZoom, FullCoverageOfTheWorkedExample) {
    const auto z9 = EstimateZoom(9, 50.1, 6.98, 50.19, 7.125, kPi, TileCoverage::Full);
    ASSERT_TRUE(z9.has_value());
    EXPECT_EQ(z9->count, 2); // x 265 and 266, row 173
    const auto z12 = EstimateZoom(12, 50.1, 6.98, 50.19, 7.125, kPi, TileCoverage::Full);
    ASSERT_TRUE(z12.has_value());
    // The north edge at row 1385.77 is rounded down to 1385, so that row counts. The default
    // coverage has 1386 as its exclusive first and begins at 1387.
    EXPECT_EQ(z12->range.YFirst + 1, 1385); // the band along the north edge
    EXPECT_EQ(z12->range.YLast, 1388);
    EXPECT_EQ(z12->range.XFirst + 1, 2125);
    EXPECT_EQ(z12->range.XLast, 2129);
    // Four rows, 1385 to 1388, times five columns, 2125 to 2129.
    EXPECT_EQ(z12->count, 20);
}

TEST(EstimateZoom, FullCoverageRefusesLatitudesWithoutTiles) {
    // The refusal must hold for this coverage too, not only for the default one.
    EXPECT_FALSE(EstimateZoom(12, 50, 7, 1e300, 7, kPi, TileCoverage::Full).has_value());
}

} // namespace
} // namespace kestrel
