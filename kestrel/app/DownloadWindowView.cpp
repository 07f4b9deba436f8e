#include "DownloadWindowView.h"

namespace kestrel {

namespace {

constexpr qint64 kPaintIntervalMs = 100;

} // namespace

DownloadWindowView::DownloadWindowView(MainWindow& window)
    : WindowRunView(window, &window.cmd_Download()) {}

void DownloadWindowView::Progress(qint64 done, qint64 total) {
    WindowRunView::Progress(done, total);
    m_window.ProgressBar1().SetValue(done);
    if (done == 0)
        return;
    m_window.Label7().SetCaption(QStringLiteral("lade ") + QString::number(done));
    if (m_sincePaint.elapsed() >= kPaintIntervalMs) {
        Paint();
        m_sincePaint.restart();
    }
}

void DownloadWindowView::Picture(const QImage& picture) {
    m_window.Image1().SetPicture(picture);
}

void DownloadWindowView::Finish(const DownloadSummary& summary) {
    if (summary.end != RunEnd::NotStarted) {
        const QString closing = summary.end == RunEnd::Finished
                                    ? QStringLiteral("Download beendet ")
                                    : QStringLiteral("Download abgebrochen ");
        QString text = closing + QString::number(summary.done);
        if (summary.failed > 0)
            text += QStringLiteral(", davon %1 fehlgeschlagen").arg(summary.failed);
        m_window.Label7().SetCaption(text);
        Paint();
    }
    EndLongRun();
}

void DownloadWindowView::Paint() {
    m_window.ProgressBar1().Repaint();
    m_window.Image1().Repaint();
    m_window.Label7().Repaint();
}

} // namespace kestrel
