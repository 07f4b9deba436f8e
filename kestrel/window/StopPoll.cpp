#include "StopPoll.h"

namespace kestrel {

namespace {

// Input is looked at this often while a run asks in a tight loop: a stop is felt at once, and
// looking more often costs time and gains nothing a user could see.
constexpr qint64 kEventIntervalMs = 20;

} // namespace

bool StopPoll::StopRequested() {
    if (!m_stop && m_sinceEvents.elapsed() >= kEventIntervalMs) {
        m_window.ProcessEvents(0);
        m_sinceEvents.restart();
    }
    if (!m_window.IsVisible())
        m_stop = true;
    return m_stop;
}

} // namespace kestrel
