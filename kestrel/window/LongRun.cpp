/*
 * Swaps handlers for the length of one run: the constructor moves the button's and the window's
 * own into members and installs stop handlers that capture this; the destructor moves them back,
 * so button and window must outlive the object.
 */
#include "LongRun.h"

#include <utility>

namespace kestrel {

LongRun::LongRun(MainWindow& window, CommandButton& button)
    : m_window(window), m_button(button), m_caption(button.Caption()),
      m_click(std::move(button.Click)), m_escape(std::move(window.EscapePressed)), m_poll(window) {
    const Event stop = [this] { m_poll.Ask(); };
    m_button.Click = stop;
    m_window.EscapePressed = stop;
    m_button.SetCaption(QString::fromLatin1(kStopCaption));
    m_window.SetInputLocked(true, &m_button);
}

LongRun::~LongRun() {
    m_window.SetInputLocked(false, nullptr);
    m_button.SetCaption(m_caption);
    m_button.Click = std::move(m_click);
    m_window.EscapePressed = std::move(m_escape);
}

bool LongRun::StopRequested() {
    return m_poll.StopRequested();
}

} // namespace kestrel
