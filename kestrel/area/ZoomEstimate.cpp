#include "ZoomEstimate.h"

#include "window/Numbers.h"

#include <cmath>

namespace kestrel {

namespace {

Failure TooLarge() {
    return Fail(QStringLiteral("Der Bereich ist zu groß, um seine Kacheln zu zählen."));
}

// a + (b - a) * 2: the edge opposite a, mirrored through b.
bool Mirror(std::int64_t a, std::int64_t b, std::int64_t& result) {
    std::int64_t twice = 0;
    return !__builtin_sub_overflow(b, a, &twice) && !__builtin_mul_overflow(twice, 2, &twice) &&
           !__builtin_add_overflow(a, twice, &result);
}

} // namespace

double TileRow(double lat, int zoom, double pi) {
    const double n = std::ldexp(1.0, zoom);
    return (1 - std::log(std::tan(lat * pi / 180) + 1 / std::cos(lat * pi / 180)) / pi) / 2 * n;
}

double TileColumn(double lon, int zoom) {
    const double n = std::ldexp(1.0, zoom);
    return (lon + 180) / 360 * n;
}

Result<ZoomEstimate> EstimateZoom(int zoom, double centreLat, double centreLon, double cornerLat,
                                  double cornerLon, double pi) {
    const auto yFirst = RoundHalfEven(TileRow(cornerLat, zoom, pi));
    const auto centreRow = RoundHalfEven(TileRow(centreLat, zoom, pi));
    const auto xLast = RoundHalfEven(TileColumn(cornerLon, zoom));
    const auto centreColumn = RoundHalfEven(TileColumn(centreLon, zoom));
    if (!yFirst || !centreRow || !xLast || !centreColumn)
        return Fail(QStringLiteral("Für diese Koordinaten gibt es keine Kacheln: die Breite muss "
                                   "zwischen -90 und 90 Grad liegen."));

    ZoomEstimate e;
    e.range.YFirst = *yFirst;
    e.range.XLast = *xLast;
    std::int64_t rows = 0, columns = 0;
    if (!Mirror(*yFirst, *centreRow, e.range.YLast) ||
        !Mirror(*xLast, *centreColumn, e.range.XFirst) ||
        __builtin_sub_overflow(e.range.YLast, e.range.YFirst, &rows) ||
        __builtin_sub_overflow(e.range.XLast, e.range.XFirst, &columns) ||
        __builtin_mul_overflow(rows, columns, &e.count) ||
        __builtin_mul_overflow(e.count, kTileKBytes, &e.kBytes))
        return TooLarge();
    e.mBytes = RoundHalfEven(static_cast<double>(e.kBytes) / 1024).value_or(0);
    return e;
}

} // namespace kestrel
