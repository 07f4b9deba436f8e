#pragma once

#include "MainWindow.h"
#include "StopPoll.h"

#include <QString>

namespace kestrel {

// A long run of the window's thread (the download, the conversion, the POI query) that the user
// can stop. While it lives, its button is captioned "stop" and a click on it or Escape asks the
// run to stop; no other control takes input, so nothing changes under the run; the window keeps
// repainting as long as the run calls StopRequested often.
class LongRun {
public:
    LongRun(MainWindow& window, CommandButton& button);
    ~LongRun();
    LongRun(const LongRun&) = delete;
    LongRun& operator=(const LongRun&) = delete;

    // Lets the window handle what is pending (paints, the stop click, Escape) and tells whether
    // a stop was asked or the window went away. Cheap enough to call from inside a transfer.
    bool StopRequested();

    static constexpr const char* kStopCaption = "stop";

private:
    MainWindow& m_window;
    CommandButton& m_button;
    QString m_caption;
    Event m_click;
    Event m_escape;
    StopPoll m_poll;
};

} // namespace kestrel
