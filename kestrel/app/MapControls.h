#pragma once

#include "area/MapTileLoader.h"
#include "area/MapView.h"
#include "base/ProgramSettings.h"
#include "base/Result.h"
#include "window/AppState.h"
#include "window/MainWindow.h"

#include <QImage>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace kestrel {

// The map window bound to the main window: it shows the tiles of the server box's source around
// the area of the coordinate fields, the area's box and the grid of the tiles that the zoom level
// of the view fetches when its box is checked, and it follows every change of the area. Its
// tiles come through the fetch layer in the background (MapTileLoader), from the tile store when
// it holds them, else from the view cache below the cache folder or the server; at most a
// screenful is asked for at a time. A double click sets the centre as typed coordinates do.
class MapControls {
public:
    // kestrelIni: the settings read from kestrelIniFileName, whose [State] keeps the window's
    // place; cacheFolder: the folder of what may be thrown away.
    MapControls(MainWindow& window, AppState& state, const ProgramSettings& kestrelIni,
                QString kestrelIniFileName, const QString& cacheFolder);
    ~MapControls();
    MapControls(const MapControls&) = delete;
    MapControls& operator=(const MapControls&) = delete;

    // The map button and the double click on the preview: the window shown over the area, at
    // the zoom of the last link when the area is still that link's.
    void Open();
    // After the area's update: the view follows a new centre or radius; a link's zoom is taken
    // for the view (and kept for a later Open).
    void AreaChanged(std::optional<int> linkZoom = {});
    // After a change of the zoom selection or of the server: the grid and the tiles anew.
    void Refresh();
    // The window's place and size, when it has been opened.
    std::optional<QRect> Placement() const;
    // The window's place and size into kestrel.ini, when it has been opened.
    Result<void> SavePlacement();

    // Applies the centre that a double click wrote into t_Lat1 and t_Lon1: the area's update
    // with its messages, as for typed coordinates. Set by the form.
    std::function<void()> ApplyCentre;

    // The view, for the tests.
    const MapViewport& View() const { return m_view; }

private:
    struct Shown {
        QImage picture;
        QString failure;
        quint64 used = 0;
    };

    void Bind(MapWindow& map);
    std::optional<AreaBox> BoxOfFields() const;
    void TakeResults();
    void Forget(std::size_t keep);
    QString CacheFile(const QString& source, int zoom, qint64 x, qint64 y) const;

    MainWindow& m_window;
    AppState& m_state;
    const ProgramSettings& m_kestrelIni;
    QString m_kestrelIniFileName;
    QString m_cacheRoot;
    MapWindow* m_map = nullptr; // once opened
    MapViewport m_view;
    std::optional<AreaBox> m_box;
    std::optional<int> m_linkZoom;
    bool m_centreFromMap = false;
    std::unique_ptr<MapTileLoader> m_loader;
    std::map<MapTileKey, Shown> m_tiles;
    quint64 m_uses = 0;
    // Lets a task posted by a loading thread find this object, or find it gone.
    std::shared_ptr<MapControls*> m_self;
};

} // namespace kestrel
