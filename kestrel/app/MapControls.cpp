/*
 * Drives the map window: it keeps the view, the area's box and the tiles held in memory, and draws
 * them as one scene. Mouse events, changed fields and arriving tiles all end in Refresh, which
 * reads the controls afresh, shows the tiles it has and asks the loader for the others. The loader
 * announces results through the map's Post, and TakeResults stores them and refreshes again. Open
 * must come first, since it binds the map and creates the loader; before that Refresh does
 * nothing.
 */
#include "MapControls.h"

#include "area/ZoomEstimate.h"
#include "base/Numbers.h"
#include "base/Paths.h"
#include "base/ProgramState.h"
#include "base/TileStore.h"
#include "download/Fetch.h"
#include "download/TileServers.h"

#include <QCryptographicHash>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace kestrel {

namespace {

// Decimal places of a centre set on the map: about a metre.
constexpr double kCentreDecimals = 1e5;
// Tiles kept in memory besides those of the view.
constexpr std::size_t kMoreTilesKept = 128;

// The attribution the map shows for its tiles: the source's own, else that of the data every
// server of the list renders.
QString MapAttribution(const Result<TileSource>& source) {
    if (source && !source->Attribution().isEmpty())
        return source->Attribution();
    return QStringLiteral("© OpenStreetMap-Mitwirkende");
}

// Fetches whole pictures through the fetch layer, with the settings of kestrel.ini; one fetcher
// (one connection) per loading thread.
MapTileLoader::MakeFetch FetchThroughFetcher(const ProgramSettings& settings) {
    const FetchSettings fetchSettings = FetchSettingsFor(settings);
    return [fetchSettings]() -> MapTileLoader::Fetch {
        auto fetcher = std::make_shared<Fetcher>(fetchSettings);
        return [fetcher](const QString& url,
                         const std::function<bool()>& keepGoing) -> Result<QByteArray> {
            QByteArray body;
            const FetchResult fetched =
                fetcher->FetchToMemory(url, body, {.requireImage = true}, keepGoing);
            // Tested before ok, so that a load that was called off is returned as a stop and not
            // as a failed tile with a reason.
            if (fetched.stopped)
                return Stop();
            if (!fetched.ok)
                return Fail(fetched.reason);
            return body;
        };
    };
}

// Words the line for the zoom shown. A level that is not offered gets its number only, and so does
// a selected one whose tile count could not be worked out.
QString Caption(int zoom, bool selected, std::optional<qint64> tiles) {
    if (!IsOfferedZoom(zoom))
        return QStringLiteral("Zoom %1").arg(zoom);
    if (!selected)
        return QStringLiteral("Zoom %1 (nicht zum Download gewählt)").arg(zoom);
    if (!tiles)
        return QStringLiteral("Zoom %1").arg(zoom);
    return QStringLiteral("Zoom %1: %2 Kacheln zum Download").arg(zoom).arg(*tiles);
}

} // namespace

MapControls::MapControls(MainWindow& window, AppState& state, const ProgramSettings& kestrelIni,
                         QString kestrelIniFileName, const QString& cacheFolder)
    : m_window(window), m_state(state), m_kestrelIni(kestrelIni),
      m_kestrelIniFileName(std::move(kestrelIniFileName)),
      m_cacheRoot(JoinPath(cacheFolder, QStringLiteral("map"))),
      m_self(std::make_shared<MapControls*>(this)) {}

// m_self is emptied first, so that a posted call that still runs finds no object. The loader goes
// next, and then the handlers are taken off the map, because they hold this object's address and
// the window is not owned here.
MapControls::~MapControls() {
    *m_self = nullptr;
    m_loader.reset(); // its threads end here
    if (m_map != nullptr) {
        m_map->Dragged = nullptr;
        m_map->Wheeled = nullptr;
        m_map->DoubleClicked = nullptr;
        m_map->Resized = nullptr;
        m_map->Closed = nullptr;
    }
}

// Runs once, at the first opening. The handlers are set before the loader exists, which is why
// Closed tests m_loader.
void MapControls::Bind(MapWindow& map) {
    m_map = &map;
    map.Dragged = [this](QPoint delta) {
        m_view = Panned(m_view, delta);
        Refresh();
    };
    map.Wheeled = [this](int steps, QPoint at) {
        m_view = Zoomed(m_view, steps, at);
        Refresh();
    };
    map.DoubleClicked = [this](QPoint at) {
        const LatLon place = LatLonInView(m_view, at, m_state.Pi);
        // The world repeats east and west; a latitude stays where the projection has tiles.
        const double lon = std::remainder(place.lon, 360.0);
        const double lat = std::clamp(place.lat, -85.0, 85.0);
        // Rounds to five decimals: 50.123456 is scaled to 5012345.6, rounded to 5012346 and
        // written as 50.12346.
        m_window.t_Lat1().SetText(
            FormatFieldNumber(std::round(lat * kCentreDecimals) / kCentreDecimals));
        m_window.t_Lon1().SetText(
            FormatFieldNumber(std::round(lon * kCentreDecimals) / kCentreDecimals));
        // Holds only while ApplyCentre runs. An AreaChanged called in that time keeps the user's
        // zoom instead of fitting the view to the area.
        m_centreFromMap = true;
        if (ApplyCentre)
            ApplyCentre();
        m_centreFromMap = false;
    };
    map.Resized = [this] {
        m_view.size = m_map->ViewSize();
        Refresh();
    };
    map.Closed = [this] {
        // An empty list leaves the loader nothing to fetch for a map that is not seen.
        if (m_loader)
            m_loader->Want({});
        (void)SavePlacement(); // tried again, and told, at the program's end
    };
    if (const std::optional<QRect> placement = ReadProgramState(m_kestrelIniFileName).mapPlacement)
        map.SetPlacement(*placement);

    MapTileLoaderLimits limits;
    limits.cacheRoot = m_cacheRoot;
    // Megabytes to bytes. The value is widened before the shift because 2048 megabytes already
    // exceed a 32-bit int.
    limits.maxTileBytes = qint64(m_kestrelIni.MaxTileMegabytes) << 20;
    // The posted call holds this weakly: it may run after the object has gone, and then either the
    // lock fails or the pointer is null. The map itself is captured by reference and must outlive
    // the loader.
    const std::weak_ptr<MapControls*> self = m_self;
    m_loader = std::make_unique<MapTileLoader>(
        FetchThroughFetcher(m_kestrelIni),
        [&map, self] {
            map.Post([self] {
                if (const auto alive = self.lock(); alive && *alive != nullptr)
                    (*alive)->TakeResults();
            });
        },
        limits);
}

// All four fields must hold numbers; one that does not leaves no box at all.
std::optional<AreaBox> MapControls::BoxOfFields() const {
    const auto lat1 = ParseFieldNumber(m_window.t_Lat1().Text());
    const auto lon1 = ParseFieldNumber(m_window.t_Lon1().Text());
    const auto lat2 = ParseFieldNumber(m_window.t_Lat2().Text());
    const auto lon2 = ParseFieldNumber(m_window.t_Lon2().Text());
    if (!lat1 || !lon1 || !lat2 || !lon2)
        return std::nullopt;
    return BoxOfArea(*lat1, *lon1, *lat2, *lon2);
}

void MapControls::Open() {
    MapWindow& map = m_window.Map();
    if (m_map == nullptr)
        Bind(map);
    // Opened again, a tile that failed is tried again.
    std::erase_if(m_tiles, [](const auto& entry) { return !entry.second.failure.isEmpty(); });
    // The map must be visible before Refresh, which returns at once for a hidden one.
    map.Show();
    m_box = BoxOfFields();
    const QSize size = map.ViewSize();
    // Without a readable area the view starts at latitude 51, longitude 10, zoom 6.
    m_view = m_box ? ViewOfArea(*m_box, size, m_state.Pi, m_linkZoom)
                   : ViewCentredOn({51, 10}, 6, size, m_state.Pi);
    Refresh();
}

// Takes over the area after the fields have changed. Fields that describe no area leave the last
// box and view as they are.
void MapControls::AreaChanged(std::optional<int> linkZoom) {
    const std::optional<AreaBox> box = BoxOfFields();
    if (!box)
        return;
    const bool moved = !m_box || *box != *m_box;
    m_box = box;
    // The link's zoom belongs to the area it came with: a different area without a link clears it,
    // while a repeat of the same area keeps it for the next Open.
    if (moved || linkZoom)
        m_linkZoom = linkZoom;
    // The view stays put when the area did not move, but the scene is still redrawn, since the
    // server, the chosen levels or the coverage can have changed.
    if (m_map == nullptr || !m_map->IsVisible() || (!moved && !linkZoom))
        return Refresh();
    const QSize size = m_map->ViewSize();
    // A centre picked on the map moves the view there at the current zoom.
    if (m_centreFromMap) {
        const LatLon centre{(box->north + box->south) / 2, (box->east + box->west) / 2};
        m_view = ViewCentredOn(centre, m_view.zoom, size, m_state.Pi);
    } else {
        m_view = ViewOfArea(*box, size, m_state.Pi, linkZoom);
    }
    Refresh();
}

// Gives paths of the form root/source/zoom/x/y.png. The source part is the first 16 hex digits of
// a SHA-1 over its text, so two servers do not share a folder.
QString MapControls::CacheFile(const QString& source, int zoom, qint64 x, qint64 y) const {
    // A folder per source, named so that no address (nor key) becomes a path.
    const QString folder = QString::fromLatin1(
        QCryptographicHash::hash(source.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
    return JoinPath(JoinPath(JoinPath(JoinPath(m_cacheRoot, folder), QString::number(zoom)),
                             QString::number(x)),
                    QString::number(y) + QStringLiteral(".png"));
}

void MapControls::Refresh() {
    if (m_map == nullptr || !m_map->IsVisible())
        return;
    // The server box's text, read as the download reads it: the one place where the map makes
    // tile addresses.
    const QString prefix = m_window.Combo3().Text();
    const Result<TileSource> tileSource = TileSource::Make(
        prefix, m_kestrelIni, ReadTileSourceSettings(m_kestrelIniFileName), m_kestrelIniFileName);
    // This text is part of every tile's key, so after a change of server the pictures of the
    // former one are not shown for it.
    const QString source = tileSource ? tileSource->Masked() : prefix;
    const QString tilesDir = m_window.Dir1().Path();

    MapScene scene;
    std::vector<MapTileRequest> wanted;
    const std::vector<MapTileSpot> spots = TilesOfView(m_view);
    for (const MapTileSpot& spot : spots) {
        const MapTileKey key{source, spot.zoom, spot.x, spot.y};
        const QRect place(spot.place, QSize(kMapTilePixels, kMapTilePixels));
        // A tile known to have failed counts as known too: its failure is shown and it is not
        // requested again until Open drops it.
        if (const auto known = m_tiles.find(key); known != m_tiles.end()) {
            known->second.used = ++m_uses;
            scene.tiles.push_back({place, known->second.picture, known->second.failure});
            continue;
        }
        scene.tiles.push_back({place, QImage(), tileSource.error()});
        // Without a usable source nothing is requested, and each unknown tile shows the source's
        // error.
        if (tileSource)
            wanted.push_back(
                {key, tileSource->Address(spot.zoom, spot.x, spot.y).url,
                 tilesDir.isEmpty() ? QString() : TilePath(tilesDir, spot.zoom, spot.x, spot.y),
                 CacheFile(source, spot.zoom, spot.x, spot.y)});
    }
    if (m_loader)
        m_loader->Want(std::move(wanted));
    // Must follow the loop, which has given the view's known tiles the newest use numbers; the
    // oldest go first, so those in view stay.
    Forget(spots.size() + kMoreTilesKept);

    if (m_box)
        scene.box = BoxInView(*m_box, m_view, m_state.Pi);
    const int level = m_view.zoom;
    bool selected = false;
    std::optional<qint64> count;
    if (IsOfferedZoom(level)) {
        selected = m_window.Check1(level).Value() != kUnchecked;
        const auto lat1 = ParseFieldNumber(m_window.t_Lat1().Text());
        const auto lon1 = ParseFieldNumber(m_window.t_Lon1().Text());
        const auto lat2 = ParseFieldNumber(m_window.t_Lat2().Text());
        const auto lon2 = ParseFieldNumber(m_window.t_Lon2().Text());
        // The grid and the count appear only for a chosen level with four readable fields and a
        // successful estimate.
        if (selected && lat1 && lon1 && lat2 && lon2)
            if (const Result<ZoomEstimate> estimate =
                    EstimateZoom(level, *lat1, *lon1, *lat2, *lon2, m_state.Pi, m_state.Coverage)) {
                const MapGrid grid = GridInView(estimate->range, level, m_view);
                scene.gridBounds = grid.bounds;
                scene.gridColumns = grid.columns;
                scene.gridRows = grid.rows;
                count = estimate->count;
            }
    }
    scene.caption = Caption(level, selected, count);
    scene.attribution = MapAttribution(tileSource);
    m_map->SetScene(std::move(scene));
}

// Stores pictures and failures alike, each under the key it was requested with, so a late result
// of another server or zoom does not land in the wrong place.
void MapControls::TakeResults() {
    if (!m_loader)
        return;
    std::vector<MapTileResult> results = m_loader->TakeResults();
    if (results.empty())
        return;
    for (MapTileResult& result : results)
        m_tiles[result.key] = {std::move(result.picture), std::move(result.failure), ++m_uses};
    Refresh();
}

// Drops the least recently used tiles until keep are left.
void MapControls::Forget(std::size_t keep) {
    if (m_tiles.size() <= keep)
        return;
    std::vector<std::pair<quint64, MapTileKey>> byUse;
    byUse.reserve(m_tiles.size());
    for (const auto& [key, shown] : m_tiles)
        byUse.emplace_back(shown.used, key);
    std::sort(byUse.begin(), byUse.end());
    // Adding keep to i avoids an unsigned subtraction. With 200 tiles and keep at 150, the 50
    // oldest are erased.
    for (std::size_t i = 0; i + keep < byUse.size(); ++i)
        m_tiles.erase(byUse[i].second);
}

// Empty until the map has been opened once.
std::optional<QRect> MapControls::Placement() const {
    if (m_map == nullptr)
        return std::nullopt;
    return m_map->Placement();
}

// Only the placement is filled in, and a failed save is returned to the caller to report.
Result<void> MapControls::SavePlacement() {
    ProgramState state;
    state.mapPlacement = Placement();
    return SaveProgramState(m_kestrelIniFileName, state);
}

} // namespace kestrel
