/*
 * Gathers what the conversion reports and shows it in batches. Most calls only store a value; the
 * painting and the serving of the window's events happen when the run asks whether to stop, each
 * on its own clock. The exceptions are the list, which gets its row as soon as a tile begins, and
 * the bar, which is set up when progress starts at 0.
 */
#include "ConversionWindowView.h"

#include "base/TileStore.h"

#include <utility>

namespace kestrel {

namespace {

constexpr qint64 kPaintIntervalMs = 250;
constexpr qint64 kServeIntervalMs = 10;

} // namespace

ConversionWindowView::ConversionWindowView(MainWindow& window, QString tilesDir)
    : WindowRunView(window, &window.cmd_Convert()), m_tilesDir(std::move(tilesDir)) {}

void ConversionWindowView::Begin() {
    m_window.Dir1().SetPath(TileStoreFolder(m_tilesDir));
    m_window.List1().SetVisible(true);
    // The stop button and the list show at once, not after the walk of the tile store.
    m_window.ProcessEvents(0);
    // Started after the events are handled, so the time they took does not count towards the next
    // interval.
    m_served.start();
}

bool ConversionWindowView::StopRequested() {
    if (Begun()) {
        if (m_total > 0 && (!m_painted.isValid() || m_painted.elapsed() >= kPaintIntervalMs))
            Paint();
        // The run asks every few milliseconds while its converters work beside the window's
        // thread: serving the window that often keeps every pause of its event loop short.
        if (!m_served.isValid() || m_served.elapsed() >= kServeIntervalMs) {
            m_window.ProcessEvents(0);
            m_served.start();
        }
    }
    // Asked last, so that a click on the stop button just delivered by the events can already
    // count.
    return WindowRunView::StopRequested();
}

void ConversionWindowView::Progress(qint64 done, qint64 total) {
    WindowRunView::Progress(done, total);
    // A count of 0 marks the start: rows of an earlier run go, and the bar gets its maximum before
    // its first value.
    if (done == 0) {
        m_window.List1().Clear();
        m_window.ProgressBar2().SetMax(total);
        m_window.ProgressBar2().SetValue(0);
    }
    m_done = done;
    m_total = total;
}

void ConversionWindowView::Item(const QString& item, const QString& detail) {
    WindowRunView::Item(item, detail);
    // The index given to ItemEnded is used as a row number, so each tile begun has to add exactly
    // one row, in order.
    m_window.List1().AddItem(item);
}

void ConversionWindowView::ItemEnded(qint64 index, const QString&) {
    m_selected = index;
}

void ConversionWindowView::Status(const QString& text) {
    m_status = text;
}

void ConversionWindowView::Picture(const QImage& picture) {
    m_picture = picture;
    m_pictureNew = true;
}

void ConversionWindowView::Finish(const ConversionSummary& summary) {
    if (!Begun())
        return;
    // The closing text comes after Paint, which writes the running count into the same label.
    // After any other end the labels keep what was painted last.
    if (summary.end == RunEnd::Finished || summary.end == RunEnd::Stopped) {
        Paint();
        m_window.Label8().SetCaption(ConversionClosingText(summary));
    }
    m_window.Dir1().SetPath(m_tilesDir);
    EndLongRun();
}

void ConversionWindowView::Paint() {
    ProgressBar& bar = m_window.ProgressBar2();
    bar.SetValue(m_done);
    m_window.Label8().SetCaption(QStringLiteral("%1 von %2 konvertiert").arg(m_done).arg(m_total));
    // Still -1 until a first tile has ended; before that there is neither a destination nor a row
    // to show.
    if (m_selected >= 0) {
        m_window.Label9().SetCaption(m_status);
        m_window.List1().SetListIndex(static_cast<int>(m_selected));
    }
    // The picture is handed over once, not again at each paint that finds no newer one.
    if (m_pictureNew) {
        m_window.Picture1().SetPicture(m_picture);
        m_pictureNew = false;
    }
    m_window.Picture1().Repaint();
    bar.Repaint();
    m_window.Label8().Repaint();
    m_window.Label9().Repaint();
    m_painted.start();
}

} // namespace kestrel
