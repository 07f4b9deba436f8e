#pragma once

#include "window/Controls.h"

#include <QString>
#include <functional>

namespace kestrel {

// Raises the controls' events for one window. Handlers run nested when the program's own
// changes raise events, so only the outermost call comes from Qt's event loop; an exception
// must not pass through Qt, and that call turns it into a report. Once stopped (the window has
// unloaded or is going away) no event is raised any more.
class EventDispatch {
public:
    void Raise(const Event& event);
    void Stop() { m_stopped = true; }

    // Shows the text of an exception that left a handler; set by the window.
    std::function<void(const QString& text)> ReportFailure;

private:
    bool m_stopped = false;
    int m_depth = 0;
};

} // namespace kestrel
