#pragma once

#include "area/ZoomEstimate.h"
#include "base/Result.h"
#include "window/AppState.h"
#include "window/MainWindow.h"

#include <memory>
#include <optional>
#include <vector>

namespace kestrel {

// The area as the window holds it: the centre fields t_Lat1 and t_Lon1, the radius box Combo2,
// the corner fields t_Lat2 and t_Lon2, the city box Combo1, the permalink box Text1 and the zoom
// boxes Check1(z) with their captions and the selection total in Label6. Every routine reads the
// fields afresh; area/ computes, these show.

// Reads the centre and the radius, writes the corner into t_Lat2 and t_Lon2 and, while the
// window is visible, shows every zoom level's estimate. The city box no longer shows a city
// that is not the centre. Fails (German) and changes nothing when the fields do not describe an
// area.
Result<void> UpdateArea(MainWindow& window, AppState& state);

// The estimate of zoom level zoom from the four coordinate fields, shown: the state's TileRange
// and ZoomStats, the caption of Check1(zoom), the selection total in Label6 and the maximum of
// ProgressBar1 (the tiles of every box that is not unchecked, when there are any). Fails and
// changes nothing when a field is not a coordinate.
Result<ZoomEstimate> ShowZoomEstimate(MainWindow& window, AppState& state, int zoom);

// The click of Check1(zoom): ShowZoomEstimate, which does nothing while the window is invisible
// (the settings restore clicks the boxes during start-up).
Result<void> UpdateZoomEstimate(MainWindow& window, AppState& state, int zoom);

// The click of the city box: the chosen city's coordinates into the centre fields, then the
// area updated.
Result<void> SelectCity(MainWindow& window, AppState& state);

// The change of the permalink box: the link's centre into t_Lat1 and t_Lon1, and the area
// updated at once. A text that gives no centre changes nothing and, while the window is
// visible, says in the status line Label7 which links are read; an empty box says nothing.
struct LinkApplied {
    bool centreSet = false;
    Result<void> area;       // the area's update, when the centre was set
    std::optional<int> zoom; // the link's zoom, for the map
};
LinkApplied ParsePermalink(MainWindow& window, AppState& state);

// The city box's list: the names of the city table, in its order.
void FillCityBox(ComboBox& box, const CityTable& table);

class CitySearch;

// What the city box proposes as the user types, and what Enter in it picks. The search over the
// city table is made when it is first needed, so that the start-up does not pay for it.
class CityProposals {
public:
    explicit CityProposals(const CityTable& table);
    ~CityProposals();
    CityProposals(const CityProposals&) = delete;
    CityProposals& operator=(const CityProposals&) = delete;

    // The list indexes of the best matches for the typed text, at most ComboBox::kMaxProposals.
    std::vector<int> For(const QString& typed);
    // Enter in the city box: a text that names one city (equal to its name, case and accents
    // aside, or found in no other name) picks it, which sets the box's list index and so runs
    // the city choice; any other text says in the status line Label7 why nothing was picked.
    void ChooseTyped(MainWindow& window);

private:
    CitySearch& Search();

    const CityTable& m_table;
    std::unique_ptr<CitySearch> m_search;
};

} // namespace kestrel
