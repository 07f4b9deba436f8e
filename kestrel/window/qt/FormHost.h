#pragma once

#include "QtMainWindow.h"
#include "window/Form.h"

#include <QString>

namespace kestrel {

// Runs the program logic in the Qt window: the start-up sequence while the window is still
// hidden, the first activation once it has been shown and painted, the unload when it closes.
class FormHost {
public:
    // appDir is the application folder with the data files and the settings.
    explicit FormHost(const QString& appDir);
    ~FormHost();
    FormHost(const FormHost&) = delete;
    FormHost& operator=(const FormHost&) = delete;

    QtMainWindow& Window() { return m_window; }
    Form& Logic() { return m_form; }

    // Runs the start-up sequence, then shows the window centred on the screen.
    void Start();

    // Instead of the first activation, end the process as soon as the first painted frame is
    // out, without tearing anything down (so nothing is saved). The start-up benchmark times
    // the program up to that point.
    void SetQuitAfterFirstPaint(bool quit) { m_quitAfterFirstPaint = quit; }

    bool IsActivated() const { return m_activated; }
    bool IsUnloaded() const { return m_unloaded; }
    // What the unload reported: empty when the settings were saved.
    const QString& UnloadError() const { return m_unloadError; }

private:
    void FirstPainted();
    void Closing();

    QtMainWindow m_window;
    Form m_form;
    bool m_quitAfterFirstPaint = false;
    bool m_activated = false;
    bool m_unloaded = false;
    QString m_unloadError;
};

} // namespace kestrel
