/*
 * Carries values between the window's text fields and the area calculations. Text goes through
 * ReadCoordinate or ReadRadius, the numbers through EstimateArea or EstimateZoom, and the results
 * into AppState's ZoomStats and the captions. The click of the city box and a pasted link both
 * fill the centre fields and then run UpdateArea, so the fields are the one source for the
 * calculation. The zoom totals are summed from ZoomStats, so a level must be stored there before
 * the sum is shown. CityProposals turns typed text into a list index, which relies on the box and
 * the table having the same order.
 */
#include "AreaControls.h"

#include "area/Area.h"
#include "area/CitySearch.h"
#include "area/Coordinates.h"
#include "area/Permalink.h"
#include "base/Numbers.h"

#include <QStringList>

namespace kestrel {

namespace {

// TileRange holds one range, not one per level: after UpdateArea's loop it is that of kLastZoom,
// after a click that of the clicked level.
void ShowLevel(MainWindow& window, AppState& state, int zoom, const ZoomEstimate& e) {
    state.TileRange = e.range;
    window.Check1(zoom).SetCaption(
        QStringLiteral("zoom %1: %2 Dateien / %3 kByte").arg(zoom).arg(e.count).arg(e.kBytes));
    state.ZoomStats.TileKBytes[zoom] = e.kBytes;
    state.ZoomStats.TileMBytes[zoom] = e.mBytes;
    state.ZoomStats.TileCount[zoom] = e.count;
}

// Must follow ShowLevel, which stores the counts summed here. The loop counts in the shared
// state.WorkIndex and leaves it at kLastZoom + 1, so callers must not rely on its earlier value.
void ShowSelectionTotal(MainWindow& window, AppState& state) {
    std::int64_t countSum = 0;
    std::int64_t mBytesSum = 0;
    std::int64_t runSum = 0; // the download run also fetches the levels of greyed boxes
    for (state.WorkIndex = kFirstZoom; state.WorkIndex <= kLastZoom; ++state.WorkIndex) {
        const int value = window.Check1(state.WorkIndex).Value();
        // With 100 tiles in a checked level and 40 in a greyed one, the label counts 100 and the
        // progress bar's maximum becomes 140.
        if (value == kChecked) {
            countSum += state.ZoomStats.TileCount[state.WorkIndex];
            mBytesSum += state.ZoomStats.TileMBytes[state.WorkIndex];
        }
        if (value != kUnchecked)
            runSum += state.ZoomStats.TileCount[state.WorkIndex];
    }
    // With no box set the bar keeps its earlier maximum instead of getting 0.
    if (runSum > 0)
        window.ProgressBar1().SetMax(runSum);
    window.Label6().SetCaption(
        QStringLiteral("für Download ausgewählt: %1 Dateien %2MB").arg(countSum).arg(mBytesSum));
}

// The city box names a city only while the centre is that city's.
void ForgetCityUnlessCentre(MainWindow& window, const AppState& state, double lat, double lon) {
    ComboBox& box = window.Combo1();
    const int index = box.ListIndex();
    if (index < 0 || index >= state.CityTable.Count)
        return;
    // Compared as field text, not as doubles: SelectCity writes the city's coordinates through
    // FormatFieldNumber, so the number read back from the field may differ from the table's in
    // digits the field does not show.
    const auto same = [](double a, double b) {
        return FormatFieldNumber(a) == FormatFieldNumber(b);
    };
    if (same(state.CityTable.CityLat[index], lat) && same(state.CityTable.CityLon[index], lon))
        return;
    box.SetText(box.Spec().caption);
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

    // The first write comes after every read and the estimate have succeeded; that order is what
    // leaves the window unchanged on failure.
    window.t_Lon2().SetText(FormatFieldNumber(area->corner.lon));
    window.t_Lat2().SetText(FormatFieldNumber(area->corner.lat));
    ForgetCityUnlessCentre(window, state, *lat, *lon);
    // An invisible window still gets its corner and city text, but no zoom figures; this counts as
    // success.
    if (!window.IsVisible())
        return {};
    for (int z = kFirstZoom; z <= kLastZoom; ++z)
        ShowLevel(window, state, z, area->zooms[z]);
    ShowSelectionTotal(window, state);
    return {};
}

Result<ZoomEstimate> ShowZoomEstimate(MainWindow& window, AppState& state, int zoom) {
    // The order is that of EstimateZoom's coordinate parameters: centre latitude and longitude,
    // then corner latitude and longitude. Each value keeps its index from here to the call.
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
    // Both coordinates are read through WorkIndex before UpdateArea, whose total overwrites it.
    state.WorkIndex = static_cast<std::int16_t>(index);
    window.t_Lat1().SetText(FormatFieldNumber(state.CityTable.CityLat[state.WorkIndex]));
    window.t_Lon1().SetText(FormatFieldNumber(state.CityTable.CityLon[state.WorkIndex]));
    return UpdateArea(window, state);
}

LinkApplied ParsePermalink(MainWindow& window, AppState& state) {
    const QString text = window.Text1().Text();
    const auto centre = ParsePermalinkText(text);
    if (!centre) {
        if (!text.trimmed().isEmpty() && window.IsVisible())
            window.Label7().SetCaption(UnreadableLinkText());
        return {};
    }
    window.t_Lat1().SetText(centre->lat);
    window.t_Lon1().SetText(centre->lon);
    // centreSet is true even when the area's update fails, since the centre fields have been
    // written by then; the failure travels in the second member.
    return {true, UpdateArea(window, state), centre->zoom};
}

void FillCityBox(ComboBox& box, const CityTable& table) {
    for (int i = 0; i < table.Count; ++i)
        box.AddItem(table.CityName[i]);
}

CityProposals::CityProposals(const CityTable& table) : m_table(table) {}

// Defined here because the unique_ptr needs the complete CitySearch to delete it, and the header
// only declares that class.
CityProposals::~CityProposals() = default;

CitySearch& CityProposals::Search() {
    if (!m_search) {
        QStringList names;
        names.reserve(m_table.Count);
        // Names go in by table order, so an index the search returns is also the list index of the
        // box that FillCityBox filled.
        for (int i = 0; i < m_table.Count; ++i)
            names << m_table.CityName[i];
        m_search = std::make_unique<CitySearch>(names);
    }
    return *m_search;
}

std::vector<int> CityProposals::For(const QString& typed) {
    return Search().Find(typed, ComboBox::kMaxProposals);
}

void CityProposals::ChooseTyped(MainWindow& window) {
    ComboBox& box = window.Combo1();
    const QString typed = box.Text();
    if (typed.trimmed().isEmpty())
        return;
    std::vector<int> found = Search().Equal(typed);
    // An equal name wins over names that merely match. A limit of 2 is enough to tell one match
    // from several; the full count is taken further down, only for the message.
    if (found.empty())
        found = Search().Find(typed, 2);
    if (found.size() == 1)
        return box.SetListIndex(found.front());
    const int matches = found.empty() ? 0 : Search().CountMatches(typed);
    window.Label7().SetCaption(
        matches == 0 ? QStringLiteral("Kein Ort der Liste passt zu „%1“.").arg(typed.trimmed())
                     : QStringLiteral("„%1“ passt zu %2 Orten; bitte einen aus der Liste wählen.")
                           .arg(typed.trimmed())
                           .arg(matches));
}

} // namespace kestrel
