/*
 * Counts the map tiles an area needs at one zoom level and estimates their size. EstimateZoom lets
 * FullRange or CentredRange turn centre and corner into tile numbers through TileRow and
 * TileColumn, then multiplies rows by columns and the count by kTileKBytes. In both ranges the
 * first row and column lie just outside, so last minus first is the number of tiles along a side.
 * A result past 64 bits ends in a failure, not in a wrapped number.
 */
#include "ZoomEstimate.h"

#include "base/Numbers.h"

#include <cmath>
#include <optional>

namespace kestrel {

namespace {

Failure TooLarge() {
    return Fail(QStringLiteral("Der Bereich ist zu groß, um seine Kacheln zu zählen."));
}

// a + (b - a) * 2: the edge opposite a, mirrored through b.
bool Mirror(std::int64_t a, std::int64_t b, std::int64_t& result) {
    // Mirror(340, 343) gives 340 + 2 * 3 = 346. When this returns false, the result must not be
    // used.
    std::int64_t twice = 0;
    return !__builtin_sub_overflow(b, a, &twice) && !__builtin_mul_overflow(twice, 2, &twice) &&
           !__builtin_add_overflow(a, twice, &result);
}

Failure NoTiles() {
    return Fail(QStringLiteral("Für diese Koordinaten gibt es keine Kacheln: die Breite muss "
                               "zwischen -90 und 90 Grad liegen."));
}

// Rounded down, when that is a whole number a double holds exactly.
std::optional<std::int64_t> RoundDown(double value) {
    return RoundHalfEven(std::floor(value));
}

// Centred: the corner rounded and mirrored through the rounded centre.
Result<TileRange> CentredRange(int zoom, double centreLat, double centreLon, double cornerLat,
                               double cornerLon, double pi) {
    // Rows grow southwards and columns eastwards, so the north-east corner gives the first row but
    // the last column; mirroring supplies the other two.
    const auto yFirst = RoundHalfEven(TileRow(cornerLat, zoom, pi));
    const auto centreRow = RoundHalfEven(TileRow(centreLat, zoom, pi));
    const auto xLast = RoundHalfEven(TileColumn(cornerLon, zoom));
    const auto centreColumn = RoundHalfEven(TileColumn(centreLon, zoom));
    if (!yFirst || !centreRow || !xLast || !centreColumn)
        return NoTiles();
    TileRange range;
    range.YFirst = *yFirst;
    range.XLast = *xLast;
    if (!Mirror(*yFirst, *centreRow, range.YLast) || !Mirror(*xLast, *centreColumn, range.XFirst))
        return TooLarge();
    return range;
}

// Full: the tiles of the north-west and the south-east corner and all between them.
Result<TileRange> FullRange(int zoom, double centreLat, double centreLon, double cornerLat,
                            double cornerLon, double pi) {
    // Mirrored in degrees, before the projection: centre -60 with corner 0 gives -120, beyond the
    // pole, where TileRow takes the logarithm of a negative number and gets NaN.
    const double southLat = 2 * centreLat - cornerLat;
    const double westLon = 2 * centreLon - cornerLon;
    const auto north = RoundDown(TileRow(cornerLat, zoom, pi));
    const auto south = RoundDown(TileRow(southLat, zoom, pi));
    const auto west = RoundDown(TileColumn(westLon, zoom));
    const auto east = RoundDown(TileColumn(cornerLon, zoom));
    if (!north || !south || !west || !east)
        return NoTiles();
    // The range names the row and the column just before its first ones.
    TileRange range;
    // Rows 340 to 346 are stored as 339 and 346, so the difference counts all 7 of them.
    range.YFirst = *north - 1;
    range.YLast = *south;
    range.XFirst = *west - 1;
    range.XLast = *east;
    return range;
}

} // namespace

double TileRow(double lat, int zoom, double pi) {
    const double n = std::ldexp(1.0, zoom);
    // At the equator the logarithm is log(1) = 0, which leaves n / 2: row 512 at zoom 10.
    return (1 - std::log(std::tan(lat * pi / 180) + 1 / std::cos(lat * pi / 180)) / pi) / 2 * n;
}

double TileColumn(double lon, int zoom) {
    const double n = std::ldexp(1.0, zoom);
    return (lon + 180) / 360 * n;
}

Result<ZoomEstimate> EstimateZoom(int zoom, double centreLat, double centreLon, double cornerLat,
                                  double cornerLon, double pi, TileCoverage coverage) {
    const Result<TileRange> range =
        coverage == TileCoverage::Full
            ? FullRange(zoom, centreLat, centreLon, cornerLat, cornerLon, pi)
            : CentredRange(zoom, centreLat, centreLon, cornerLat, cornerLon, pi);
    if (!range)
        return range.failure();

    ZoomEstimate e;
    e.range = *range;
    std::int64_t rows = 0, columns = 0;
    if (__builtin_sub_overflow(e.range.YLast, e.range.YFirst, &rows) ||
        __builtin_sub_overflow(e.range.XLast, e.range.XFirst, &columns) ||
        __builtin_mul_overflow(rows, columns, &e.count) ||
        __builtin_mul_overflow(e.count, kTileKBytes, &e.kBytes))
        return TooLarge();
    // Ties go to even: 12 tiles are 1536 kB or 1.5 MB and give 2, while 4 tiles are 0.5 MB and
    // give 0.
    e.mBytes = RoundHalfEven(static_cast<double>(e.kBytes) / 1024).value_or(0);
    return e;
}

} // namespace kestrel
