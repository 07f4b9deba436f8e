#include "ConversionWindowView.h"

#include "window/TileStore.h"

#include <utility>

namespace kestrel {

namespace {

constexpr qint64 kServeIntervalMs = 100;
constexpr qint64 kPaintIntervalMs = 250;

} // namespace

ConversionWindowView::ConversionWindowView(MainWindow& window, QString tilesDir)
    : WindowRunView(window, &window.cmd_Convert()), m_tilesDir(std::move(tilesDir)) {}

void ConversionWindowView::Begin() {
    m_window.Dir1().SetPath(TileStoreFolder(m_tilesDir));
    m_window.List1().SetVisible(true);
    m_served.start();
}

bool ConversionWindowView::StopRequested() {
    if (!Begun())
        return m_stop = WindowRunView::StopRequested();
    if (m_window.ProgressBar2().Value() > 0 &&
        (!m_painted.isValid() || m_painted.elapsed() >= kPaintIntervalMs))
        Paint();
    if (!m_stop && m_served.elapsed() >= kServeIntervalMs) {
        m_stop = WindowRunView::StopRequested();
        m_served.restart();
    }
    return m_stop;
}

void ConversionWindowView::Progress(qint64 done, qint64 total) {
    WindowRunView::Progress(done, total);
    ProgressBar& bar = m_window.ProgressBar2();
    if (bar.Max() != total)
        bar.SetMax(total);
    bar.SetValue(done);
    if (done == 0)
        m_window.List1().Clear();
}

void ConversionWindowView::Item(const QString& item, const QString& detail) {
    WindowRunView::Item(item, detail);
    m_window.List1().AddItem(item);
}

void ConversionWindowView::Status(const QString& text) {
    m_window.Label9().SetCaption(text);
    m_window.Label8().SetCaption(Count());
}

void ConversionWindowView::Picture(const QImage& picture) {
    m_window.Picture1().SetPicture(picture);
}

void ConversionWindowView::Finish(const ConversionSummary& summary) {
    if (!Begun())
        return;
    if (summary.end == RunEnd::Finished && summary.done > 0)
        Paint();
    if (summary.end == RunEnd::Stopped || summary.end == RunEnd::Finished)
        m_window.Label8().SetCaption(ConversionClosingText(summary));
    m_window.Dir1().SetPath(m_tilesDir);
    EndLongRun();
}

void ConversionWindowView::Paint() {
    m_window.List1().SetListIndex(static_cast<int>(m_window.ProgressBar2().Value() - 1));
    m_window.Picture1().Repaint();
    m_window.ProgressBar2().Repaint();
    m_window.Label8().Repaint();
    m_window.Label9().Repaint();
    m_painted.start();
}

QString ConversionWindowView::Count() const {
    const ProgressBar& bar = m_window.ProgressBar2();
    return QStringLiteral("%1 von %2 konvertiert").arg(bar.Value()).arg(bar.Max());
}

} // namespace kestrel
