/*
 * Works out the map view's geometry in functions without state: a viewport goes in, and tiles,
 * rectangles, grid lines or a changed viewport come out. WorldPixel and its inverse link degrees
 * to the pixels of a zoom level, and Origin links those to pixels of the view. Whatever makes or
 * moves a view keeps its middle within the world's height but leaves x free, since the map repeats
 * eastward and westward.
 */
#include "MapView.h"

#include "ZoomEstimate.h"

#include <algorithm>
#include <cmath>

namespace kestrel {

namespace {

constexpr double kFill = 0.9; // the share of the view the area may fill

// The world's side doubles with each level: 256 * 32 = 8192 pixels at zoom 5.
double WorldPixels(int zoom) {
    return std::ldexp(static_cast<double>(kMapTilePixels), zoom);
}

// The view's top left corner in world pixels.
QPointF Origin(const MapViewport& view) {
    return view.centre - QPointF(view.size.width() / 2.0, view.size.height() / 2.0);
}

double ClampY(double y, int zoom) {
    return std::clamp(y, 0.0, WorldPixels(zoom));
}

} // namespace

AreaBox BoxOfArea(double centreLat, double centreLon, double cornerLat, double cornerLon) {
    // The centre lies halfway between the corners: centre 50 and corner 50.5 give a south edge of
    // 49.5.
    return {cornerLat, 2 * centreLat - cornerLat, cornerLon, 2 * centreLon - cornerLon};
}

QPointF WorldPixel(const LatLon& at, int zoom, double pi) {
    return {TileColumn(at.lon, zoom) * kMapTilePixels, TileRow(at.lat, zoom, pi) * kMapTilePixels};
}

LatLon LatLonOfWorldPixel(const QPointF& pixel, int zoom, double pi) {
    const double world = WorldPixels(zoom);
    const double lon = pixel.x() / world * 360 - 180;
    // The inverse of the Mercator projection: half the world's height gives latitude 0, and y = 0
    // gives about 85.05, the map's north edge.
    const double lat = std::atan(std::sinh(pi * (1 - 2 * pixel.y() / world))) * 180 / pi;
    return {lat, lon};
}

MapViewport ViewCentredOn(const LatLon& at, int zoom, QSize size, double pi) {
    zoom = std::clamp(zoom, kMapLeastZoom, kMapMostZoom);
    QPointF centre = WorldPixel(at, zoom, pi);
    centre.setY(ClampY(centre.y(), zoom));
    return {zoom, centre, size};
}

MapViewport ViewOfArea(const AreaBox& box, QSize size, double pi, std::optional<int> zoom) {
    const LatLon middle{(box.north + box.south) / 2, (box.east + box.west) / 2};
    if (!zoom) {
        zoom = kMapLeastZoom;
        // Tried from the closest level outward, so the first fit is the closest one; a box too
        // large for all of them gets kMapLeastZoom.
        for (int z = kMapMostZoom; z > kMapLeastZoom; --z) {
            const QPointF nw = WorldPixel({box.north, box.west}, z, pi);
            const QPointF se = WorldPixel({box.south, box.east}, z, pi);
            if (se.x() - nw.x() <= kFill * size.width() &&
                se.y() - nw.y() <= kFill * size.height()) {
                zoom = z;
                break;
            }
        }
    }
    // The box's middle in pixels, not its middle in degrees: Mercator stretches the north.
    const int z = std::clamp(*zoom, kMapLeastZoom, kMapMostZoom);
    const QPointF nw = WorldPixel({box.north, box.west}, z, pi);
    const QPointF se = WorldPixel({box.south, box.east}, z, pi);
    MapViewport view = ViewCentredOn(middle, z, size, pi);
    // If a row is not finite, the centre that ViewCentredOn took from the middle in degrees stays.
    if (std::isfinite(nw.y()) && std::isfinite(se.y()))
        view.centre = QPointF((nw.x() + se.x()) / 2, ClampY((nw.y() + se.y()) / 2, z));
    return view;
}

std::vector<MapTileSpot> TilesOfView(const MapViewport& view) {
    std::vector<MapTileSpot> spots;
    if (view.size.isEmpty())
        return spots;
    const QPointF origin = Origin(view);
    const auto n = static_cast<qint64>(1) << view.zoom;
    // floor, because a cast alone rounds toward zero: pixel -1 belongs to column -1, not 0.
    const auto first = [](double v) { return static_cast<qint64>(std::floor(v / kMapTilePixels)); };
    const qint64 x0 = first(origin.x());
    // The last pixel shown is one less than the width: 512 pixels from origin 0 end in column 1,
    // not 2.
    const qint64 x1 = first(origin.x() + view.size.width() - 1);
    const qint64 y0 = std::max<qint64>(0, first(origin.y()));
    const qint64 y1 = std::min<qint64>(n - 1, first(origin.y() + view.size.height() - 1));
    for (qint64 y = y0; y <= y1; ++y)
        for (qint64 x = x0; x <= x1; ++x) {
            const QPoint place(static_cast<int>(std::lround(x * kMapTilePixels - origin.x())),
                               static_cast<int>(std::lround(y * kMapTilePixels - origin.y())));
            // The remainder of a negative column is negative, so n is added: at zoom 5, column -1
            // becomes 31. The place keeps the unwrapped column, so each repeat of the world is
            // drawn where it belongs.
            spots.push_back({view.zoom, ((x % n) + n) % n, y, place});
        }
    const QPointF middle(view.size.width() / 2.0, view.size.height() / 2.0);
    const auto distance = [&middle](const MapTileSpot& s) {
        const QPointF d =
            QPointF(s.place) + QPointF(kMapTilePixels / 2.0, kMapTilePixels / 2.0) - middle;
        return d.x() * d.x() + d.y() * d.y();
    };
    // Stable, so tiles equally far from the middle stay in row order. The squared distance is
    // enough for comparing.
    std::stable_sort(spots.begin(), spots.end(), [&](const MapTileSpot& a, const MapTileSpot& b) {
        return distance(a) < distance(b);
    });
    return spots;
}

QRectF BoxInView(const AreaBox& box, const MapViewport& view, double pi) {
    const QPointF origin = Origin(view);
    const QPointF nw = WorldPixel({box.north, box.west}, view.zoom, pi) - origin;
    const QPointF se = WorldPixel({box.south, box.east}, view.zoom, pi) - origin;
    return QRectF(nw, se);
}

MapGrid GridInView(const TileRange& range, int level, const MapViewport& view) {
    MapGrid grid;
    // The first column and row are exclusive, so equal ends already mean no tile.
    if (range.XLast <= range.XFirst || range.YLast <= range.YFirst)
        return grid;
    // One tile of the level in pixels of the view's level.
    const double side = std::ldexp(static_cast<double>(kMapTilePixels), view.zoom - level);
    const QPointF origin = Origin(view);
    // The first tile is XFirst + 1, so its left edge is the outline; XLast + 1 below is the right
    // edge of the last tile.
    const double left = static_cast<double>(range.XFirst + 1) * side - origin.x();
    const double top = static_cast<double>(range.YFirst + 1) * side - origin.y();
    const double right = static_cast<double>(range.XLast + 1) * side - origin.x();
    const double bottom = static_cast<double>(range.YLast + 1) * side - origin.y();
    grid.bounds = QRectF(QPointF(left, top), QPointF(right, bottom));
    // Lines closer than three pixels would only grey the map.
    if (side < 3)
        return grid;
    const QRectF shown = grid.bounds.intersected(QRectF(QPointF(0, 0), QSizeF(view.size)));
    if (shown.isEmpty())
        return grid;
    // Starts at the first line inside the shown part, so lines far outside cost nothing: left -100
    // and side 64 give -100 + 2 * 64 = 28. Lines on the outline are left out, as bounds has them.
    for (double x = left + side * std::ceil((shown.left() - left) / side); x <= shown.right();
         x += side)
        if (x > left && x < right)
            grid.columns.push_back(x);
    for (double y = top + side * std::ceil((shown.top() - top) / side); y <= shown.bottom();
         y += side)
        if (y > top && y < bottom)
            grid.rows.push_back(y);
    return grid;
}

MapViewport Panned(const MapViewport& view, QPoint delta) {
    MapViewport moved = view;
    // Subtracted, since pulling the map to the right brings its western part to the middle.
    moved.centre -= QPointF(delta);
    moved.centre.setY(ClampY(moved.centre.y(), view.zoom));
    return moved;
}

MapViewport Zoomed(const MapViewport& view, int steps, QPoint at) {
    const int zoom = std::clamp(view.zoom + steps, kMapLeastZoom, kMapMostZoom);
    if (zoom == view.zoom)
        return view;
    const double scale = std::ldexp(1.0, zoom - view.zoom);
    const QPointF fromMiddle =
        QPointF(at) - QPointF(view.size.width() / 2.0, view.size.height() / 2.0);
    const QPointF under = view.centre + fromMiddle;
    MapViewport zoomed = view;
    zoomed.zoom = zoom;
    // The point's world pixel scales with the level, its offset from the middle does not. With
    // centre x 1000 and the point 100 to the right, one step closer gives 1100 * 2 - 100 = 2100.
    zoomed.centre = under * scale - fromMiddle;
    // At the north or south edge this limit takes precedence, and the point under the mouse may
    // shift.
    zoomed.centre.setY(ClampY(zoomed.centre.y(), zoom));
    return zoomed;
}

LatLon LatLonInView(const MapViewport& view, QPoint at, double pi) {
    return LatLonOfWorldPixel(Origin(view) + QPointF(at), view.zoom, pi);
}

} // namespace kestrel
