#pragma once

#include "QtMainWindow.h"
#include "window/WindowLogic.h"

#include <QString>
#include <functional>
#include <memory>

namespace kestrel {

// Runs the program logic in the Qt window: the start-up sequence while the window is still
// hidden, the first activation once it has been shown and painted, the unload when it closes.
class FormHost {
public:
    // makeLogic makes the program logic for the host's window, once.
    using LogicFactory = std::function<std::unique_ptr<WindowLogic>(MainWindow& window)>;
    explicit FormHost(const LogicFactory& makeLogic);
    ~FormHost();
    FormHost(const FormHost&) = delete;
    FormHost& operator=(const FormHost&) = delete;

    QtMainWindow& Window() { return m_window; }

    // Runs the start-up sequence, then shows the window centred on the screen.
    void Start();

    // Instead of the first activation, end the process as soon as the first painted frame is
    // out, without tearing anything down (so nothing is saved). The start-up benchmark times
    // the program up to that point.
    void SetQuitAfterFirstPaint(bool quit) { m_quitAfterFirstPaint = quit; }

    // What the unload reported: empty when the settings were saved.
    const QString& UnloadError() const { return m_unloadError; }

private:
    void FirstPainted();
    void Closing();

    QtMainWindow m_window;
    std::unique_ptr<WindowLogic> m_logic;
    bool m_quitAfterFirstPaint = false;
    bool m_activated = false;
    bool m_unloaded = false;
    QString m_unloadError;
};

} // namespace kestrel
