#pragma once

#include "WindowRunView.h"
#include "download/DownloadRun.h"

#include <QElapsedTimer>

namespace kestrel {

// What Label7 reads while a download goes: "lade 33 von 180", and once a second of the run is
// over its pace and the time left at that pace, "lade 33 von 180 · 12 Kacheln/s · noch 0:12".
QString ProgressText(qint64 done, qint64 total, qint64 elapsedMs);

// The download run in the window: cmd_Download is its stop button, ProgressBar1 counts the
// tiles (its maximum is the selection's, set by the estimates), Label7 reads ProgressText, Image1
// shows the tile. The three are painted at most every 100 ms: painting them after each of
// hundreds of tiles a second would cost more than fetching them, and the eye sees no more.
class DownloadWindowView final : public WindowRunView {
public:
    explicit DownloadWindowView(MainWindow& window);

    void Progress(qint64 done, qint64 total) override;
    void Picture(const QImage& picture) override;

    // The closing text in Label7, "Download beendet N", or "Download abgebrochen N" for a run
    // that was stopped or could not go on, with ", davon K aktuell" for tiles that were current
    // and not asked for and ", davon K fehlgeschlagen" for failed ones, all painted; a run that
    // did not start changes nothing.
    void Finish(const DownloadSummary& summary);

private:
    void Begin() override {
        m_sincePaint.start();
        m_sinceBegin.start();
    }
    void Paint();

    QElapsedTimer m_sincePaint;
    QElapsedTimer m_sinceBegin;
};

} // namespace kestrel
