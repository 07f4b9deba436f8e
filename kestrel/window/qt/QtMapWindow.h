#pragma once

#include "EventDispatch.h"
#include "window/MapWindow.h"

#include <QObject>
#include <QPointer>
#include <memory>

class QWidget;

namespace kestrel {

class MapViewWidget;

// The map window "Karte" in Qt Widgets: a resizable window of its own over the main window,
// the map filling it. It draws the scene it is given and raises what the user does through the
// main window's dispatch, so that it falls silent with the main window's events.
class QtMapWindow final : public MapWindow {
public:
    // owner is the main window's widget, which the map window stays over and goes with.
    QtMapWindow(QWidget* owner, EventDispatch& dispatch);
    ~QtMapWindow() override;

    void Show() override;
    bool IsVisible() const override;
    QSize ViewSize() const override;
    QRect Placement() const override;
    void SetPlacement(const QRect& placement) override;
    void SetScene(MapScene scene) override;
    const MapScene& Scene() const override { return m_scene; }
    void Post(std::function<void()> task) override;

    // The window's widget; nullptr once its owner has taken it away.
    QWidget* Widget() const;

private:
    friend class MapViewWidget;

    EventDispatch& m_dispatch;
    QPointer<MapViewWidget> m_widget; // owned by its Qt parent, the main window's widget
    // Receives the tasks of other threads; lives as long as this object, unlike the widget.
    std::unique_ptr<QObject> m_inbox;
    MapScene m_scene;
};

} // namespace kestrel
