/*
 * Checks FindCorner, which walks from a centre in equal steps to the corner north-east of it until
 * the radius is reached, and EstimateArea, which adds an estimate per zoom level for the area up
 * to that corner. One table holds inputs with their expected corners, the other inputs that must
 * be refused with a German reason. The remaining tests cover a very large radius, the agreement
 * with EstimateZoom and the passing on of a refusal.
 */
#include "area/Area.h"

#include "NamedRow.h"
#include "QStringPrinting.h"
#include "base/Numbers.h"

#include <gtest/gtest.h>
#include <ostream>

namespace kestrel {
namespace {

struct CornerCase : rows::NamedRow {
    double lat, lon, radiusKm;
    const char* cornerLat;
    const char* cornerLon;
};

class FindCornerTest : public ::testing::TestWithParam<CornerCase> {};

TEST_P(FindCornerTest, WalksToTheRadiusInSteps) {
    const CornerCase& c = GetParam();
    const auto corner = FindCorner(c.lat, c.lon, c.radiusKm, kPi);
    ASSERT_TRUE(corner.has_value()) << corner.error().toStdString();
    // Compared as the text of a field, with its decimal comma, so a rounding tail left by adding
    // many small steps does not matter.
    EXPECT_EQ(FormatFieldNumber(corner->lat), QString::fromLatin1(c.cornerLat));
    EXPECT_EQ(FormatFieldNumber(corner->lon), QString::fromLatin1(c.cornerLon));
}

INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, FindCornerTest,
    ::testing::Values(
        // 29 steps east (10.3569 km, 28 give 9.9997 km), 18 north (10.0217 km, 17 give 9.4649).
        CornerCase{"TenKm", 50.1, 6.98, 10, "50,19", "7,125"},
        CornerCase{"OneKm", 50.1, 6.98, 1, "50,11", "6,995"},
        CornerCase{"HundredKm", 50.1, 6.98, 100, "51", "8,385"},
        CornerCase{"SouthernHemisphere", -33.9, 18.42, 5, "-33,855", "18,475"},
        CornerCase{"OneStepReachesATinyRadius", 50.1, 6.98, 0.1, "50,105", "6,985"},
        CornerCase{"WestOfTheDateLineIsNotWrapped", 10, 179.99, 5, "10,045", "180,04"}),
    [](const auto& info) { return info.param.name; });

struct RefusedCase : rows::NamedRow {
    double lat, lon, radiusKm;
    const char* messagePart;
};

class FindCornerRefusesTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(FindCornerRefusesTest, SaysWhyInGerman) {
    const RefusedCase& c = GetParam();
    const auto corner = FindCorner(c.lat, c.lon, c.radiusKm, kPi);
    ASSERT_FALSE(corner.has_value());
    EXPECT_TRUE(corner.error().contains(QString::fromUtf8(c.messagePart)))
        << corner.error().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindCornerRefusesTest,
    ::testing::Values(RefusedCase{"ZeroRadius", 50.1, 6.98, 0, "größer als 0"},
                      RefusedCase{"NegativeRadius", 50.1, 6.98, -5, "größer als 0"},
                      RefusedCase{"BeyondHalfTheEarth", 0, 0, 20044, "höchstens 20043 km"},
                      RefusedCase{"LatitudeBeyondThePole", 95, 6.98, 10, "zwischen -90 und 90"},
                      // Along the parallel at 89.9 degrees no point is farther than 22 km.
                      RefusedCase{"ParallelTooShort", 89.9, 6.98, 100, "zu nahe am Pol"},
                      RefusedCase{"AtThePole", 90, 0, 1, "zu nahe am Pol"},
                      RefusedCase{"AtTheSouthPole", -90, 0, 1, "zu nahe am Pol"},
                      // 1.5 km east are within reach, but north the corner would pass the pole.
                      RefusedCase{"CornerPastThePole", 89.99, 0, 1.5, "zu nahe am Pol"}),
    [](const auto& info) { return info.param.name; });

TEST(FindCorner, ContinentalRadiusFromTheEquator) {
    // 5000 km are about 45 degrees along the equator and along the meridian.
    const auto corner = FindCorner(0, 0, 5000, kPi);
    ASSERT_TRUE(corner.has_value());
    // At about 111.3 km a degree, 5000 km are 44.9 degrees; the tolerance of 0.1 is twenty steps.
    EXPECT_NEAR(corner->lat, 44.9, 0.1);
    EXPECT_NEAR(corner->lon, 44.9, 0.1);
}

// The corner as the window's fields hold it and the estimates from there: the numbers a caller
// without a window gets are the window's.
TEST(EstimateArea, TheWorkedExampleAsTheFieldsShowIt) {
    const auto area = EstimateArea(50.1, 6.98, 10, kPi);
    ASSERT_TRUE(area.has_value()) << area.error().toStdString();
    // Exact equality of doubles: the corner must be the very number that 50.19 stands for, not a
    // sum of steps that differs from it in the last bits.
    EXPECT_EQ(area->corner.lat, 50.19);
    EXPECT_EQ(area->corner.lon, 7.125);
    EXPECT_EQ(area->zooms[13].count, 36);
    EXPECT_EQ(area->zooms[17].kBytes, 1383936);
    EXPECT_EQ(area->zooms[12].range.XFirst, 2125);
    // zooms is indexed by the zoom level itself, and each level from 9 to 17 must agree with
    // EstimateZoom called with the rounded corner.
    for (int z = 9; z <= 17; ++z) {
        const auto level = EstimateZoom(z, 50.1, 6.98, 50.19, 7.125, kPi);
        ASSERT_TRUE(level.has_value());
        EXPECT_EQ(area->zooms[z].count, level->count) << z;
    }
}

TEST(EstimateArea, RefusesWhatFindCornerRefuses) {
    const auto area = EstimateArea(50.1, 6.98, 0, kPi);
    ASSERT_FALSE(area.has_value());
    EXPECT_TRUE(area.error().contains(QStringLiteral("größer als 0")));
}

} // namespace
} // namespace kestrel
