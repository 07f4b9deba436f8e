#pragma once

#include "window/LongRun.h"
#include "window/MainWindow.h"

#include <QElapsedTimer>
#include <algorithm>

namespace kestrel::test {

// Waits up to ms milliseconds in the window's event loop, without spinning, for the user to stop
// the run. Returns true, early, when a stop was asked meanwhile.
inline bool WaitOrStop(LongRun& run, MainWindow& window, int ms) {
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (run.StopRequested())
            return true;
        const qint64 left = ms - waited.elapsed();
        if (left <= 0)
            return false;
        window.ProcessEvents(static_cast<int>(std::min<qint64>(left, 50)));
    }
}

} // namespace kestrel::test
