#include "ZoomEstimate.h"

#include "Coordinates.h"
#include "window/Numbers.h"

#include <cmath>

namespace kestrel {

namespace {

QString TooLarge() {
    return QStringLiteral("Der Bereich ist zu groß, um seine Kacheln zu zählen.");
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

std::variant<ZoomEstimate, QString> EstimateZoom(int zoom, double centreLat, double centreLon,
                                                 double cornerLat, double cornerLon, double pi) {
    const auto yFirst = RoundHalfEven(TileRow(cornerLat, zoom, pi));
    const auto centreRow = RoundHalfEven(TileRow(centreLat, zoom, pi));
    const auto xLast = RoundHalfEven(TileColumn(cornerLon, zoom));
    const auto centreColumn = RoundHalfEven(TileColumn(centreLon, zoom));
    if (!yFirst || !centreRow || !xLast || !centreColumn)
        return QStringLiteral("Für diese Koordinaten gibt es keine Kacheln: die Breite muss "
                              "zwischen -90 und 90 Grad liegen.");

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

QString UpdateZoomEstimate(MainWindow& window, AppState& state, int zoom) {
    if (!window.IsVisible())
        return {};

    double values[4] = {};
    TextBox* const fields[4] = {&window.t_Lat1(), &window.t_Lon1(), &window.t_Lat2(),
                                &window.t_Lon2()};
    for (int i = 0; i < 4; ++i) {
        const auto value = ReadCoordinate(*fields[i]);
        if (const QString* error = std::get_if<QString>(&value))
            return *error;
        values[i] = std::get<double>(value);
    }
    const auto estimate = EstimateZoom(zoom, values[0], values[1], values[2], values[3], state.Pi);
    if (const QString* error = std::get_if<QString>(&estimate))
        return *error;
    const ZoomEstimate& e = std::get<ZoomEstimate>(estimate);

    state.TileRange = e.range;
    window.Check1(zoom).SetCaption(
        QStringLiteral("zoom %1: %2 Dateien / %3 kByte").arg(zoom).arg(e.count).arg(e.kBytes));
    state.ZoomStats.TileKBytes[zoom] = e.kBytes;
    state.ZoomStats.TileMBytes[zoom] = e.mBytes;
    state.ZoomStats.TileCount[zoom] = e.count;

    std::int64_t countSum = 0;
    std::int64_t mBytesSum = 0;
    std::int64_t runSum = 0; // the download run also fetches the levels of greyed boxes
    for (state.WorkIndex = MainWindow::kFirstZoom; state.WorkIndex <= MainWindow::kLastZoom;
         ++state.WorkIndex) {
        const int value = window.Check1(state.WorkIndex).Value();
        if (value == kChecked) {
            countSum += state.ZoomStats.TileCount[state.WorkIndex];
            mBytesSum += state.ZoomStats.TileMBytes[state.WorkIndex];
        }
        if (value != kUnchecked)
            runSum += state.ZoomStats.TileCount[state.WorkIndex];
    }
    if (runSum > 0)
        window.ProgressBar1().SetMax(runSum);
    window.Label6().SetCaption(
        QStringLiteral("für Download ausgewählt: %1 Dateien %2MB").arg(countSum).arg(mBytesSum));
    return {};
}

} // namespace kestrel
