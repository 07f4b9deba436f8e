#pragma once

#include "window/AppState.h"

#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <optional>
#include <vector>

namespace kestrel {

// The map view's geometry: which tiles a view shows, where the area's box and a zoom level's
// tiles lie in it, and how it moves. A view looks at the slippy-map tiles of one zoom level laid
// side by side, the "world" of that level, 256 pixels a tile; x grows eastward, y southward.

inline constexpr int kMapTilePixels = 256;
// The view's levels: those of the downloads and a few further out, for large areas.
inline constexpr int kMapLeastZoom = 5;
inline constexpr int kMapMostZoom = 17;

struct LatLon {
    double lat = 0;
    double lon = 0;
};

// The area as its box in degrees: the north-east corner and the south-west corner, which is
// the north-east one mirrored through the centre.
struct AreaBox {
    double north = 0;
    double south = 0;
    double east = 0;
    double west = 0;
    bool operator==(const AreaBox&) const = default;
};
AreaBox BoxOfArea(double centreLat, double centreLon, double cornerLat, double cornerLon);

// A view: the zoom level, the world pixel at the view's middle and the view's size.
struct MapViewport {
    int zoom = 12;
    QPointF centre;
    QSize size;
};

// A point in world pixels of a level, and back. pi is the program's constant.
QPointF WorldPixel(const LatLon& at, int zoom, double pi);
LatLon LatLonOfWorldPixel(const QPointF& pixel, int zoom, double pi);

// The view of size over the area's box: centred on the box, at zoom when one is given (kept
// within the view's levels), else at the closest level at which the box fills at most nine
// tenths of the view either way.
MapViewport ViewOfArea(const AreaBox& box, QSize size, double pi, std::optional<int> zoom = {});
// The view of size centred on a point at zoom.
MapViewport ViewCentredOn(const LatLon& at, int zoom, QSize size, double pi);

// A tile the view shows: its level, column and row (the column brought into the world, which
// repeats eastward and westward) and its top left corner in the view.
struct MapTileSpot {
    int zoom = 0;
    qint64 x = 0;
    qint64 y = 0;
    QPoint place;
    bool operator==(const MapTileSpot&) const = default;
};
// Every tile the view shows, the one under the view's middle first and the others by their
// distance from it; rows north and south of the world have no tiles.
std::vector<MapTileSpot> TilesOfView(const MapViewport& view);

// The area's box in pixels of the view.
QRectF BoxInView(const AreaBox& box, const MapViewport& view, double pi);

// The tiles of a zoom level's range (columns XFirst + 1 to XLast, rows YFirst + 1 to YLast) as a
// grid in the view: its outline, and the lines between its tiles that lie inside the view.
struct MapGrid {
    QRectF bounds; // empty when the range has no tile
    std::vector<double> columns;
    std::vector<double> rows;
};
MapGrid GridInView(const TileRange& range, int level, const MapViewport& view);

// The view pulled by delta pixels (the map moves with the mouse). The middle stays between the
// world's north and south edge.
MapViewport Panned(const MapViewport& view, QPoint delta);
// The view steps levels closer (negative: further out), within the view's levels, the point
// under at staying where it is.
MapViewport Zoomed(const MapViewport& view, int steps, QPoint at);
// The place under a point of the view.
LatLon LatLonInView(const MapViewport& view, QPoint at, double pi);

} // namespace kestrel
