#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>
#include <functional>
#include <vector>

namespace kestrel {

// One tile of the map as the view shows it: its picture at its place, or a grey square with the
// reason it failed (told on hover), or nothing yet while it loads.
struct MapTilePicture {
    QRect place; // in pixels of the view, 256 x 256
    QImage picture;
    QString failure; // empty unless the tile failed
};

// What the map window shows, in pixels of its view (the top left corner is 0,0): the tiles, the
// area's box, the grid of the tiles a zoom level fetches, a caption in the top left corner and
// the attribution of the tiles' source in the bottom right one.
struct MapScene {
    std::vector<MapTilePicture> tiles;
    QRectF box; // empty: no area
    // The grid: its outline and the places of its lines inside it; an empty outline, none.
    QRectF gridBounds;
    std::vector<double> gridColumns;
    std::vector<double> gridRows;
    QString caption;
    QString attribution;
};

// The map window "Karte" as the program logic sees it: a resizable window of its own that shows
// a scene and tells what the user does in it. A toolkit layer and the test double implement it;
// the main window makes it when it is first asked for (MainWindow::Map).
class MapWindow {
public:
    virtual ~MapWindow() = default;
    MapWindow(const MapWindow&) = delete;
    MapWindow& operator=(const MapWindow&) = delete;

    // Shows the window, or brings it to the front when it is shown already.
    virtual void Show() = 0;
    virtual bool IsVisible() const = 0;
    // The size of the view, in pixels.
    virtual QSize ViewSize() const = 0;
    // Where the window is on the screen and how large, without its frame. A placement that would
    // put the window off every screen, or make it smaller than kLeastSize, is not taken.
    virtual QRect Placement() const = 0;
    virtual void SetPlacement(const QRect& placement) = 0;

    virtual void SetScene(MapScene scene) = 0;
    virtual const MapScene& Scene() const = 0;

    // Runs task on the window's thread as soon as that thread is free; may be called from any
    // thread. What the background work has to show comes in so.
    virtual void Post(std::function<void()> task) = 0;

    // What the user does, raised on the window's thread. Dragged: the map was pulled by delta
    // pixels. Wheeled: steps of the wheel (positive: closer) with the mouse at a point of the
    // view. DoubleClicked: at a point of the view.
    std::function<void(QPoint delta)> Dragged;
    std::function<void(int steps, QPoint at)> Wheeled;
    std::function<void(QPoint at)> DoubleClicked;
    std::function<void()> Resized;
    std::function<void()> Closed; // the user closed it; its placement is still the last one

    static constexpr const char* kTitle = "Karte";
    static constexpr QSize kDefaultSize{768, 576};
    static constexpr QSize kLeastSize{320, 240};

protected:
    MapWindow() = default;
};

} // namespace kestrel
