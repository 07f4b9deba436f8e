/*
 * Checks the geometry of the map view: which zoom and tiles show an area, where they stand in the
 * window, and how dragging and the wheel change that. A MapViewport comes from ViewOfArea or
 * ViewCentredOn, may pass through Panned or Zoomed, and is then read by TilesOfView, BoxInView,
 * LatLonInView and GridInView. These must agree on one pixel plane of 256-pixel tiles, so many
 * tests turn a pixel into a place before and after a change and compare the two.
 */
#include "area/MapView.h"

#include "NamedRow.h"
#include "area/ZoomEstimate.h"

#include <gtest/gtest.h>
#include <ostream>
#include <set>
#include <utility>

namespace kestrel {
namespace {

// Areas and views with what the map shows of them, worked out independently (Web-Mercator by
// the inverse hyperbolic sine, the view's middle on the box's middle in pixels).
struct ViewCase : rows::NamedRow {
    // The corner is the north-east one. The box reaches as far to the other side of the centre.
    double centreLat, centreLon, cornerLat, cornerLon;
    QSize size;
    int zoom;
    // Both ends are inclusive.
    qint64 x0, x1, y0, y1; // the tiles' columns and rows
    // Negative where the first tile begins outside the window. In the worked example column 1062
    // starts at -53 and column 1065 at -53 + 3 * 256 = 715, still inside the 768 pixels; a further
    // column would start at 971.
    QPoint firstTopLeft;   // where tile x0, y0 stands in the view
    double boxLeft, boxTop, boxRight, boxBottom;
};

class MapViewOfAreaTest : public ::testing::TestWithParam<ViewCase> {};

TEST_P(MapViewOfAreaTest, ShowsTheAreaWithTheTilesAroundIt) {
    const ViewCase& c = GetParam();
    const AreaBox box = BoxOfArea(c.centreLat, c.centreLon, c.cornerLat, c.cornerLon);
    const MapViewport view = ViewOfArea(box, c.size, kPi);
    EXPECT_EQ(view.zoom, c.zoom);

    // Sets, because TilesOfView starts with the tile under the middle and not with the upper left
    // one.
    std::set<std::pair<qint64, qint64>> expected;
    for (qint64 y = c.y0; y <= c.y1; ++y)
        for (qint64 x = c.x0; x <= c.x1; ++x)
            expected.insert({x, y});
    std::set<std::pair<qint64, qint64>> shown;
    for (const MapTileSpot& spot : TilesOfView(view)) {
        EXPECT_EQ(spot.zoom, c.zoom);
        // The spots must join without gaps: one column or row further is exactly 256 pixels.
        EXPECT_EQ(spot.place,
                  c.firstTopLeft + QPoint(int(spot.x - c.x0) * 256, int(spot.y - c.y0) * 256));
        shown.insert({spot.x, spot.y});
    }
    EXPECT_EQ(shown, expected);

    const QRectF r = BoxInView(box, view, kPi);
    // The expected edges are given to two decimals, hence the tolerance.
    EXPECT_NEAR(r.left(), c.boxLeft, 0.01);
    EXPECT_NEAR(r.top(), c.boxTop, 0.01);
    EXPECT_NEAR(r.right(), c.boxRight, 0.01);
    EXPECT_NEAR(r.bottom(), c.boxBottom, 0.01);
}

// In each row the box fits into the window but would not at the next level, where it is twice as
// large. The worked example's box is about 422 by 409 pixels at zoom 11; at zoom 12 its 817 pixels
// of height would exceed 576.
INSTANTIATE_TEST_SUITE_P(
    Areas, MapViewOfAreaTest,
    ::testing::Values(ViewCase{"WorkedExample10km", 50.1, 6.98, 50.19, 7.125, QSize(768, 576), 11,
                               1062, 1065, 692, 694, QPoint(-53, -143), 172.83, 83.66, 595.17,
                               492.34},
                      ViewCase{"Berlin1km", 52.52437, 13.41053, 52.535, 13.425, QSize(768, 576), 14,
                               8800, 8803, 5371, 5374, QPoint(-212, -196), 215.41, 84.44, 552.59,
                               491.56},
                      ViewCase{"CapeTown100km", -33.9, 18.42, -33.0, 19.5, QSize(640, 480), 8, 139,
                               142, 152, 154, QPoint(-217, -184), 123.39, 42.59, 516.61, 437.41},
                      ViewCase{"SmallWindow", 50.1, 6.98, 50.19, 7.125, QSize(320, 240), 10, 531,
                               532, 346, 347, QPoint(-59, -95), 54.41, 17.83, 265.59, 222.17}),
    [](const auto& info) { return info.param.name; });

TEST(MapView, TheTileUnderTheMiddleComesFirst) {
    const MapViewport view = ViewCentredOn({50.1, 6.98}, 12, QSize(768, 576), kPi);
    const std::vector<MapTileSpot> tiles = TilesOfView(view);
    ASSERT_FALSE(tiles.empty());
    // The centre lies at about column 2127.42 and row 1387.37, and the whole part names the tile.
    EXPECT_EQ(tiles.front().x, 2127); // the centre's tile at zoom 12
    EXPECT_EQ(tiles.front().y, 1387);
}

TEST(MapView, ALinksZoomIsTakenWithinTheViewsLevels) {
    const AreaBox box = BoxOfArea(50.1, 6.98, 50.19, 7.125);
    // The area alone would get zoom 11 in this window, so 15 shows that the link's zoom wins. The
    // next two lie outside the levels and are brought to the nearest end.
    EXPECT_EQ(ViewOfArea(box, QSize(768, 576), kPi, 15).zoom, 15);
    EXPECT_EQ(ViewOfArea(box, QSize(768, 576), kPi, 19).zoom, kMapMostZoom);
    EXPECT_EQ(ViewOfArea(box, QSize(768, 576), kPi, 2).zoom, kMapLeastZoom);
}

TEST(MapView, AcrossTheDateLineTheColumnsComeBackIntoTheWorld) {
    // Zoom 5 has 32 columns, 0 to 31. The middle is at about column 32.0 and the window is three
    // tiles wide, so it spans 30.5 to 33.5; columns 32 and 33 must come back as 0 and 1.
    const MapViewport view = ViewCentredOn({0, 179.99}, 5, QSize(768, 576), kPi);
    std::set<qint64> columns;
    for (const MapTileSpot& spot : TilesOfView(view))
        columns.insert(spot.x);
    EXPECT_EQ(columns, (std::set<qint64>{0, 1, 30, 31}));
}

TEST(MapView, NoRowsNorthOfTheWorld) {
    // Latitude 85 is only about 13 pixels below the map's upper edge at zoom 5, while the window
    // reaches 288 pixels above its middle.
    const MapViewport view = ViewCentredOn({85, 0}, 5, QSize(768, 576), kPi);
    for (const MapTileSpot& spot : TilesOfView(view))
        EXPECT_GE(spot.y, 0);
}

TEST(MapView, ADoubleClickFindsThePlaceUnderTheMouse) {
    const MapViewport view = ViewCentredOn({50.1, 6.98}, 13, QSize(800, 600), kPi);
    const LatLon middle = LatLonInView(view, QPoint(400, 300), kPi);
    EXPECT_NEAR(middle.lat, 50.1, 1e-9);
    EXPECT_NEAR(middle.lon, 6.98, 1e-9);
    // 256 pixels east at zoom 13 is one tile: 360 / 8192 degrees.
    EXPECT_NEAR(LatLonInView(view, QPoint(656, 300), kPi).lon, 6.98 + 360.0 / 8192, 1e-9);
}

TEST(MapView, DraggingMovesTheMapWithTheMouse) {
    const MapViewport view = ViewCentredOn({50.1, 6.98}, 13, QSize(800, 600), kPi);
    const LatLon before = LatLonInView(view, QPoint(100, 100), kPi);
    const MapViewport moved = Panned(view, QPoint(30, -20));
    // The mouse went from (100, 100) by (30, -20) to (130, 80), and the same place must still be
    // under it.
    const LatLon after = LatLonInView(moved, QPoint(130, 80), kPi);
    EXPECT_NEAR(after.lat, before.lat, 1e-9);
    EXPECT_NEAR(after.lon, before.lon, 1e-9);
}

TEST(MapView, TheWheelKeepsThePlaceUnderTheMouse) {
    const MapViewport view = ViewCentredOn({50.1, 6.98}, 12, QSize(800, 600), kPi);
    // Away from the middle on purpose: a zoom about the window's middle would move this place and
    // fail.
    const QPoint mouse(620, 140);
    const LatLon under = LatLonInView(view, mouse, kPi);
    for (const int steps : {1, 2, -3}) {
        const MapViewport zoomed = Zoomed(view, steps, mouse);
        EXPECT_EQ(zoomed.zoom, 12 + steps);
        const LatLon after = LatLonInView(zoomed, mouse, kPi);
        EXPECT_NEAR(after.lat, under.lat, 1e-9) << steps;
        EXPECT_NEAR(after.lon, under.lon, 1e-9) << steps;
    }
    // Steps beyond the last level stop there, in both directions.
    EXPECT_EQ(Zoomed(view, 9, mouse).zoom, kMapMostZoom);
    EXPECT_EQ(Zoomed(view, -20, mouse).zoom, kMapLeastZoom);
}

// The worked example's range at zoom 12: columns 2126 to 2129, rows 1387 and 1388.
TEST(MapView, TheGridOfALevelsTiles) {
    // The first two numbers are the column and row before the first tile, the last two are
    // inclusive.
    const TileRange range{2125, 1386, 2129, 1388};
    MapViewport view = ViewCentredOn({50.1, 6.98}, 12, QSize(2000, 1200), kPi);
    // The map pixel at the window's upper left corner: view.centre counts in pixels of the view's
    // zoom, and half of 2000 by 1200 is taken off.
    const QPointF origin = view.centre - QPointF(1000, 600);
    const MapGrid grid = GridInView(range, 12, view);
    EXPECT_NEAR(grid.bounds.left(), 2126 * 256 - origin.x(), 1e-6);
    EXPECT_NEAR(grid.bounds.top(), 1387 * 256 - origin.y(), 1e-6);
    EXPECT_NEAR(grid.bounds.width(), 4 * 256, 1e-6);
    EXPECT_NEAR(grid.bounds.height(), 2 * 256, 1e-6);
    // Only the lines between tiles are listed: three between four columns, one between two rows.
    // The outer edges are in bounds.
    ASSERT_EQ(grid.columns.size(), 3u);
    ASSERT_EQ(grid.rows.size(), 1u);
    EXPECT_NEAR(grid.columns[0], grid.bounds.left() + 256, 1e-6);
    EXPECT_NEAR(grid.rows[0], grid.bounds.top() + 256, 1e-6);

    // One level further out the same tiles are half as large.
    const MapGrid out = GridInView(range, 12, Zoomed(view, -1, QPoint(1000, 600)));
    EXPECT_NEAR(out.bounds.width(), 4 * 128, 1e-6);

    // A view that shows only part of the range has only the lines it shows.
    view.size = QSize(300, 300);
    const MapGrid part = GridInView(range, 12, view);
    for (const double x : part.columns)
        EXPECT_TRUE(x >= 0 && x <= 300) << x;
    EXPECT_LT(part.columns.size(), 3u);

    // First and last column are both 5, and the first is exclusive, so the range holds no tile.
    EXPECT_TRUE(GridInView(TileRange{5, 5, 5, 9}, 12, view).bounds.isEmpty());
}

} // namespace
} // namespace kestrel
