#include "LongRun.h"

#include <algorithm>
#include <utility>

namespace kestrel {

namespace {

// Input is looked at this often while a run calls StopRequested in a tight loop; more often
// costs time and gains nothing a user could see.
constexpr qint64 kEventIntervalMs = 20;

} // namespace

LongRun::LongRun(MainWindow& window, CommandButton& button)
    : m_window(window), m_button(button), m_caption(button.Caption()),
      m_click(std::move(button.Click)), m_escape(std::move(window.EscapePressed)) {
    const Event stop = [this] { m_stop = true; };
    m_button.Click = stop;
    m_window.EscapePressed = stop;
    m_button.SetCaption(QString::fromLatin1(kStopCaption));
    m_window.SetInputLocked(true, &m_button);
    m_sinceEvents.start();
}

LongRun::~LongRun() {
    m_window.SetInputLocked(false, nullptr);
    m_button.SetCaption(m_caption);
    m_button.Click = std::move(m_click);
    m_window.EscapePressed = std::move(m_escape);
}

bool LongRun::StopRequested() {
    if (!m_stop && m_sinceEvents.elapsed() >= kEventIntervalMs) {
        m_window.ProcessEvents(0);
        m_sinceEvents.restart();
    }
    if (!m_window.IsVisible())
        m_stop = true;
    return m_stop;
}

bool LongRun::WaitOrStop(int ms) {
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (!m_window.IsVisible())
            m_stop = true;
        if (m_stop)
            return true;
        const qint64 left = ms - waited.elapsed();
        if (left <= 0)
            return false;
        // Sleeps in the event loop until input comes or the slice is over: no spinning.
        m_window.ProcessEvents(static_cast<int>(std::min<qint64>(left, 50)));
        m_sinceEvents.restart();
    }
}

} // namespace kestrel
