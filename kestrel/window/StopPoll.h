#pragma once

#include "MainWindow.h"

#include <QElapsedTimer>

namespace kestrel {

// Whether the user asked a run of the window's thread to stop: a stop handler calls Ask, and the
// run's frequent question serves the window's pending input (paints, the stop click, Escape) now
// and then on the way. A window that went away is a stop too.
class StopPoll {
public:
    explicit StopPoll(MainWindow& window) : m_window(window) { m_sinceEvents.start(); }

    void Ask() { m_stop = true; }
    // Cheap enough to call from inside a transfer.
    bool StopRequested();

private:
    MainWindow& m_window;
    bool m_stop = false;
    QElapsedTimer m_sinceEvents;
};

} // namespace kestrel
