#include "PreviewWindowView.h"

namespace kestrel {

void PreviewWindowView::Clear() {
    m_window.Image1().SetPicture(QImage());
    m_window.Repaint();
}

void PreviewWindowView::Status(const QString& text) {
    m_window.Label7().SetCaption(text);
}

void PreviewWindowView::Picture(const QImage& picture) {
    m_window.Image1().SetPicture(picture);
}

void PreviewWindowView::Finish(const PreviewSummary& summary) {
    if (summary.end != RunEnd::NotStarted)
        m_window.Repaint();
}

} // namespace kestrel
