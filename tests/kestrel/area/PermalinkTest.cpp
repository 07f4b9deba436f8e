/*
 * Runs pasted link texts through ParsePermalinkText and compares the centre and zoom it finds. The
 * table pairs each text with the expected values, or with nullptr where no centre may be found.
 * Latitude and longitude are compared as text with a decimal comma, not as numbers.
 */
#include "area/Permalink.h"

#include "NamedRow.h"
#include "QStringPrinting.h"

#include <gtest/gtest.h>
#include <ostream>

namespace kestrel {
namespace {

struct LinkCase : rows::NamedRow {
    const char* text;
    const char* lat; // nullptr: the text gives no centre
    const char* lon;
    int zoom = -1; // -1: the link names none
};

class ParsePermalinkTextTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(ParsePermalinkTextTest, TakesTheCentreAndTheZoom) {
    const LinkCase& c = GetParam();
    const auto centre = ParsePermalinkText(QString::fromUtf8(c.text));
    // This must come before the comparisons, as such a row has no expected texts to compare with.
    if (c.lat == nullptr) {
        EXPECT_FALSE(centre.has_value());
        return;
    }
    ASSERT_TRUE(centre.has_value());
    EXPECT_EQ(centre->lat, QString::fromUtf8(c.lat));
    EXPECT_EQ(centre->lon, QString::fromUtf8(c.lon));
    // A missing zoom turns into -1, the row's default, so a row that names no zoom also checks
    // that none is reported.
    EXPECT_EQ(centre->zoom.value_or(-1), c.zoom);
}

// In query links the first two values count by position, whatever their names:
// "?zoom=12&lat=50.73" gives 12 as latitude and 50,73 as longitude. The digits are kept as
// written, so 50.7340 becomes 50,7340 with its last zero. An impossible zoom such as 99 is dropped
// while the centre stays, but a geo latitude of 91 refuses the whole text.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParsePermalinkTextTest,
    ::testing::Values(
        LinkCase{"Classic", "http://www.openstreetmap.org/?lat=50.73&lon=7.1&zoom=12", "50,73",
                 "7,1", 12},
        LinkCase{"ValuesTakenByPosition", "http://www.openstreetmap.org/?zoom=12&lat=50.73&lon=7.1",
                 "12", "50,73", 12},
        LinkCase{"LongitudeEndsTheText", "http://www.openstreetmap.org/?lat=50.73&lon=7.1", "50,73",
                 "7,1"},
        LinkCase{"LongitudeFirstIsTakenAsIs",
                 "http://www.openstreetmap.org/?lon=7.1&lat=50.73&zoom=12", "7,1", "50,73", 12},
        LinkCase{"MarkerLinkEndsAtTheFragment",
                 "https://www.openstreetmap.org/?mlat=50.73&mlon=7.1#map=12/50.73/7.1", "50,73",
                 "7,1", 12},
        LinkCase{"MapFragment", "https://www.openstreetmap.org/#map=12/50.7340/7.0980", "50,7340",
                 "7,0980", 12},
        LinkCase{"MapFragmentWithLayers",
                 "https://www.openstreetmap.org/#map=15/-33.9/18.42&layers=C", "-33,9", "18,42",
                 15},
        LinkCase{"ZoomBeyondAnyServerIsDropped",
                 "https://www.openstreetmap.org/?lat=50.73&lon=7.1&zoom=99", "50,73", "7,1"},
        LinkCase{"Geo", "geo:50.73,7.1", "50,73", "7,1"},
        LinkCase{"GeoWithAltitudeAndZoom", "geo:-33.9,18.42,20?z=14", "-33,9", "18,42", 14},
        LinkCase{"GeoWithParameters", " GEO:50.73,7.1;u=35 ", "50,73", "7,1"},
        LinkCase{"GeoWithOneNumber", "geo:50.73", nullptr, nullptr},
        LinkCase{"GeoBeyondThePole", "geo:91,7.1", nullptr, nullptr},
        LinkCase{"GeoWithBlanks", "geo:50.73, 7.1", nullptr, nullptr},
        LinkCase{"ShortLink", "https://osm.org/go/0GEjK3--?m=", nullptr, nullptr},
        LinkCase{"SearchIsNoCentre",
                 "https://www.openstreetmap.org/search?query=Bonn#map=12/50.73/7.1", nullptr,
                 nullptr},
        LinkCase{"TwentyNineCharacters", "?lat=50.73&lon=7.1&zoom=12ab", nullptr, nullptr},
        LinkCase{"NoEqualsSign", "http://www.openstreetmap.org/abcdef", nullptr, nullptr},
        LinkCase{"OnlyOneValue", "http://www.openstreetmap.org/?lat=50.73", nullptr, nullptr}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace kestrel
