#include "PreviewWindowView.h"

#include <utility>

namespace kestrel {

PreviewWindowView::~PreviewWindowView() {
    Unwire();
}

void PreviewWindowView::Clear() {
    m_window.Image1().SetPicture(QImage());
    m_window.Repaint();
}

void PreviewWindowView::Wire() {
    m_poll.emplace(m_window);
    MainWindow& w = m_window;
    // Escape ends the preview; the events that would start another fetch or a run end it too,
    // and are served after it.
    Hold(w.EscapePressed, false);
    for (Event* slot : {&w.Combo1().Click, &w.Combo3().Click, &w.cmd_Download().Click,
                        &w.cmd_Convert().Click, &w.cmd_POI().Click, &w.Cmd_Poi2pdb().Click})
        if (*slot)
            Hold(*slot, true);
}

void PreviewWindowView::Hold(Event& slot, bool serveAfter) {
    m_held.push_back({&slot, slot});
    slot = [this, &slot, serveAfter] {
        m_poll->Ask();
        if (serveAfter)
            m_next = &slot;
    };
}

void PreviewWindowView::Unwire() {
    for (Held& held : m_held)
        *held.slot = std::move(held.own);
    m_held.clear();
}

bool PreviewWindowView::StopRequested() {
    if (!m_poll)
        Wire();
    return m_poll->StopRequested();
}

void PreviewWindowView::Status(const QString& text) {
    m_window.Label7().SetCaption(text);
    // Shown before the fetch, which may take a while.
    m_window.Label7().Repaint();
}

void PreviewWindowView::Picture(const QImage& picture) {
    m_window.Image1().SetPicture(picture);
}

void PreviewWindowView::Finish(const PreviewSummary& summary) {
    Unwire();
    if (summary.end != RunEnd::NotStarted)
        m_window.Repaint();
    // The window that went away serves nothing more.
    Event* next = std::exchange(m_next, nullptr);
    if (next != nullptr && *next && m_window.IsVisible()) {
        const Event handler = *next; // a copy: the handler may set its own slot anew
        handler();
    }
}

} // namespace kestrel
