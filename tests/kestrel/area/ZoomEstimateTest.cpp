#include "area/ZoomEstimate.h"

#include "QStringPrinting.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

struct ZoomCase {
    int zoom;
    std::int64_t yFirst, yLast, xFirst, xLast, count, kBytes, mBytes;
};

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
    EXPECT_GT(e.kBytes, std::int64_t{1} << 32);
    EXPECT_EQ(e.kBytes, e.count * kTileKBytes);
    EXPECT_EQ(e.count, (e.range.YLast - e.range.YFirst) * (e.range.XLast - e.range.XFirst));
}

TEST(EstimateZoom, RefusesLatitudesWithoutTiles) {
    EXPECT_FALSE(EstimateZoom(12, 50, 7, 1e300, 7, kPi).has_value());
}

TEST(EstimateZoom, TileNumbersAreNotClampedToTheWorld) {
    const auto result = EstimateZoom(9, 10, 179.9, 10.1, 181, kPi);
    ASSERT_TRUE(result.has_value());
    EXPECT_GE(result->range.XLast, 512);
}

} // namespace
} // namespace kestrel
