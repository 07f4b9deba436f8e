/*
 * Shows a POI query's progress in Label13 and leaves the rest of the run's handling to
 * WindowRunView, until the last category is done or the run ends early.
 */
#include "PoiWindowView.h"

#include <utility>

namespace kestrel {

PoiWindowView::PoiWindowView(MainWindow& window, QString poiDir)
    : WindowRunView(window, &window.cmd_POI()), m_poiDir(std::move(poiDir)) {}

void PoiWindowView::Item(const QString& item, const QString& detail) {
    WindowRunView::Item(item, detail);
    // Painted at once: the caption shows while the request runs.
    m_window.Label13().SetCaption(item);
    m_window.Label13().Repaint();
}

void PoiWindowView::Status(const QString& text) {
    m_window.Label13().SetCaption(text);
    m_window.Label13().Repaint();
}

void PoiWindowView::Progress(qint64 done, qint64 total) {
    // With 12 categories, 1 to 11 go to the base class, while 12 ends the long run.
    if (done < total) {
        WindowRunView::Progress(done, total);
        return;
    }
    EndLongRun();
    m_window.File2().SetPath(m_poiDir);
}

void PoiWindowView::Finish(const PoiSummary& summary) {
    if (summary.end == RunEnd::Stopped)
        m_window.Label13().SetCaption(QStringLiteral("POI-Abruf abgebrochen"));
    // Needed for runs that end before done reaches total, since Progress has not ended those.
    EndLongRun();
}

FailureAnswer PoiWindowView::Failure(const QString& text) {
    return WindowRunView::Failure(
        text + QStringLiteral("\n\nMit „Abbrechen“ wird keine Datenbank erstellt."));
}

} // namespace kestrel
