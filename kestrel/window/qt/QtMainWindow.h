#pragma once

#include "EventDispatch.h"
#include "window/MainWindow.h"

#include <QFont>
#include <QMessageBox>
#include <QString>
#include <functional>
#include <memory>

class QRect;
class QScrollArea;
class QWidget;

namespace kestrel {

class FormWidget;
class QtMapWindow;

// The window frmDownload in Qt Widgets: a fixed-size top-level widget without a maximise
// button, with one Qt control per entry of the control table, each at its designed place.
class QtMainWindow final : public MainWindow {
public:
    QtMainWindow();
    ~QtMainWindow() override;

    QString Caption() const override;
    void SetCaption(const QString& caption) override;
    bool IsVisible() const override;
    void Repaint() override;
    void ProcessEvents(int maxWaitMs) override;
    void SetInputLocked(bool locked, const Control* except) override;
    void MsgBox(const QString& text) override;
    void MsgBoxInfo(const QString& text, const QString& title) override;
    MessageAnswer MsgBoxOkCancel(const QString& text) override;
    MapWindow& Map() override;
    // The map window when it has been made, else nullptr.
    QtMapWindow* MadeMap() const { return m_map.get(); }

    // The top-level widget.
    QWidget& Widget() const;
    // Moves the window to the middle of the screen and shows it. A window larger than the
    // screen's available area is sized to it and its content scrolls; none is placed off screen.
    void ShowCentred();

    // No control event is raised from now on: the window has unloaded.
    void StopEvents() { m_dispatch.Stop(); }

    // The window's own events for whoever runs the program logic in it. FirstPainted comes
    // once, after the first paint of the shown window (or its first activation, whichever is
    // first); Closing comes when the user or the program closes it, and the close goes on.
    std::function<void()> FirstPainted;
    std::function<void()> Closing;

    // When set, message boxes are not shown: the responder gets what the box would have shown,
    // its buttons included (Ok, or Ok and Cancel for "Abbrechen"), and its answer is the box's.
    // Tests answer message boxes through it. A responder that only looks at the boxes answers
    // each with OK.
    using MessageResponder =
        std::function<MessageAnswer(const QString& text, const QString& title,
                                    QMessageBox::Icon icon, QMessageBox::StandardButtons buttons)>;
    using MessageWatcher =
        std::function<void(const QString& text, const QString& title, QMessageBox::Icon icon)>;
    void SetMessageResponder(MessageResponder responder) { m_responder = std::move(responder); }
    void SetMessageResponder(MessageWatcher watcher);

    // The font of every control. The program makes it the application's font as well, so that
    // no second font is loaded at start-up.
    static QFont ControlFont();

private:
    friend class FormWidget;

    MessageAnswer ShowMessage(const QString& text, const QString& title, QMessageBox::Icon icon,
                              QMessageBox::StandardButtons buttons);
    void PlaceOnScreen(const QRect& available);
    // Places the shown window again when its frame sticks out of the available area.
    void FitFrameOnScreen();
    void PutContentIntoScrollArea();

    EventDispatch m_dispatch;
    MessageResponder m_responder;
    std::unique_ptr<FormWidget> m_widget;
    QScrollArea* m_scroll = nullptr;    // made only for a screen the window does not fit
    std::unique_ptr<QtMapWindow> m_map; // made when first asked for
};

} // namespace kestrel
