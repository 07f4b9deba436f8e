#include "WindowRunView.h"

namespace kestrel {

WindowRunView::WindowRunView(MainWindow& window, CommandButton* button)
    : m_window(window), m_button(button) {}

void WindowRunView::BeginOnce() {
    if (m_begun)
        return;
    m_begun = true;
    if (m_button != nullptr)
        m_longRun.emplace(m_window, *m_button);
    Begin();
}

bool WindowRunView::StopRequested() {
    BeginOnce();
    return m_longRun && m_longRun->StopRequested();
}

void WindowRunView::Progress(qint64, qint64) {
    BeginOnce();
}

void WindowRunView::Item(const QString&, const QString&) {
    BeginOnce();
}

void WindowRunView::Status(const QString&) {}

void WindowRunView::Picture(const QImage&) {}

FailureAnswer WindowRunView::Failure(const QString& text) {
    // A run that can be stopped offers "Abbrechen" in each failure box, so that a run whose
    // every item fails is not a wall of boxes to be clicked away one by one.
    if (m_button == nullptr) {
        m_window.MsgBox(text);
        return FailureAnswer::GoOn;
    }
    return m_window.MsgBoxOkCancel(text) == MessageAnswer::Cancel ? FailureAnswer::StopRun
                                                                  : FailureAnswer::GoOn;
}

void WindowRunView::Message(const QString& text) {
    m_window.MsgBox(text);
}

void WindowRunView::Information(const QString& text, const QString& title) {
    m_window.MsgBoxInfo(text, title);
}

} // namespace kestrel
