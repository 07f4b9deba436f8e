#include "AreaControls.h"

#include "area/Area.h"
#include "area/Coordinates.h"
#include "area/Permalink.h"
#include "window/Numbers.h"

namespace kestrel {

namespace {

void ShowLevel(MainWindow& window, AppState& state, int zoom, const ZoomEstimate& e) {
    state.TileRange = e.range;
    window.Check1(zoom).SetCaption(
        QStringLiteral("zoom %1: %2 Dateien / %3 kByte").arg(zoom).arg(e.count).arg(e.kBytes));
    state.ZoomStats.TileKBytes[zoom] = e.kBytes;
    state.ZoomStats.TileMBytes[zoom] = e.mBytes;
    state.ZoomStats.TileCount[zoom] = e.count;
}

void ShowSelectionTotal(MainWindow& window, AppState& state) {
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
}

} // namespace

Result<void> UpdateArea(MainWindow& window, AppState& state) {
    const Result<double> lat =
        ReadCoordinate(window.t_Lat1().Text(), CoordinateField::CentreLatitude);
    if (!lat)
        return lat.failure();
    const Result<double> lon =
        ReadCoordinate(window.t_Lon1().Text(), CoordinateField::CentreLongitude);
    if (!lon)
        return lon.failure();
    const Result<double> radius = ReadRadius(window.Combo2().Text());
    if (!radius)
        return radius.failure();
    const Result<AreaEstimate> area = EstimateArea(*lat, *lon, *radius, state.Pi, state.Coverage);
    if (!area)
        return area.failure();

    window.t_Lon2().SetText(FormatFieldNumber(area->corner.lon));
    window.t_Lat2().SetText(FormatFieldNumber(area->corner.lat));
    if (!window.IsVisible())
        return {};
    for (int z = MainWindow::kFirstZoom; z <= MainWindow::kLastZoom; ++z)
        ShowLevel(window, state, z, area->zooms[z]);
    ShowSelectionTotal(window, state);
    return {};
}

Result<ZoomEstimate> ShowZoomEstimate(MainWindow& window, AppState& state, int zoom) {
    const std::pair<TextBox*, CoordinateField> fields[4] = {
        {&window.t_Lat1(), CoordinateField::CentreLatitude},
        {&window.t_Lon1(), CoordinateField::CentreLongitude},
        {&window.t_Lat2(), CoordinateField::CornerLatitude},
        {&window.t_Lon2(), CoordinateField::CornerLongitude}};
    double values[4] = {};
    for (int i = 0; i < 4; ++i) {
        const Result<double> value = ReadCoordinate(fields[i].first->Text(), fields[i].second);
        if (!value)
            return value.failure();
        values[i] = *value;
    }
    Result<ZoomEstimate> estimate =
        EstimateZoom(zoom, values[0], values[1], values[2], values[3], state.Pi, state.Coverage);
    if (!estimate)
        return estimate;
    ShowLevel(window, state, zoom, *estimate);
    ShowSelectionTotal(window, state);
    return estimate;
}

Result<void> UpdateZoomEstimate(MainWindow& window, AppState& state, int zoom) {
    if (!window.IsVisible())
        return {};
    if (const Result<ZoomEstimate> estimate = ShowZoomEstimate(window, state, zoom); !estimate)
        return estimate.failure();
    return {};
}

Result<void> SelectCity(MainWindow& window, AppState& state) {
    const int index = window.Combo1().ListIndex();
    if (index < 0 || index >= state.CityTable.Count)
        return {};
    state.WorkIndex = static_cast<std::int16_t>(index);
    window.t_Lat1().SetText(FormatFieldNumber(state.CityTable.CityLat[state.WorkIndex]));
    window.t_Lon1().SetText(FormatFieldNumber(state.CityTable.CityLon[state.WorkIndex]));
    return UpdateArea(window, state);
}

void ParsePermalink(MainWindow& window) {
    if (const auto centre = ParsePermalinkText(window.Text1().Text())) {
        window.t_Lat1().SetText(centre->lat);
        window.t_Lon1().SetText(centre->lon);
    }
}

void FillCityBox(ComboBox& box, const CityTable& table) {
    for (int i = 0; i < table.Count; ++i)
        box.AddItem(table.CityName[i]);
}

} // namespace kestrel
