#include "FormHost.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>
#include <cstdlib>

namespace kestrel {

FormHost::FormHost(const LogicFactory& makeLogic) : m_logic(makeLogic(m_window)) {
    m_window.FirstPainted = [this] { FirstPainted(); };
    m_window.Closing = [this] { Closing(); };
}

FormHost::~FormHost() {
    // The logic goes before the window: nothing the widgets do on their way out may reach it.
    m_window.StopEvents();
}

void FormHost::Start() {
    m_logic->Load();
    m_window.ShowCentred();
}

void FormHost::FirstPainted() {
    if (m_quitAfterFirstPaint) {
        // Once the frame that this paint belongs to is out.
        QTimer::singleShot(0, [] { std::_Exit(0); });
        return;
    }
    // Not from inside the paint: the activation sets captions and may show message boxes.
    QTimer::singleShot(0, &m_window.Widget(), [this] {
        if (m_activated || m_unloaded)
            return;
        m_activated = true;
        m_logic->Activate();
    });
}

void FormHost::Closing() {
    if (m_unloaded)
        return;
    m_unloaded = true;
    m_unloadError = m_logic->Unload();
    m_window.StopEvents();
}

} // namespace kestrel
