/*
 * Shows a download's count, pace and tile picture. Each report updates the controls at once, but
 * they are repainted together and only when enough time has passed since the last paint. Reports
 * that fall between two paints are therefore seen with the next one, and the closing call paints
 * once more so that the last state is not lost.
 */
#include "DownloadWindowView.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

namespace kestrel {

namespace {

constexpr qint64 kPaintIntervalMs = 100;
// Before this much of the run the pace says little.
constexpr qint64 kPaceKnownAfterMs = 1000;

// m:ss, or h:mm:ss from an hour on.
QString Duration(qint64 seconds) {
    // 65 gives "1:05" and 3725 gives "1:02:05": minutes are padded to two digits only behind an
    // hour.
    const qint64 hours = seconds / 3600;
    const QString minutesAndSeconds = QStringLiteral("%1:%2")
                                          .arg(hours > 0 ? (seconds / 60) % 60 : seconds / 60,
                                               hours > 0 ? 2 : 1, 10, QLatin1Char('0'))
                                          .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return hours > 0 ? QStringLiteral("%1:%2").arg(hours).arg(minutesAndSeconds)
                     : minutesAndSeconds;
}

} // namespace

QString ProgressText(qint64 done, qint64 total, qint64 elapsedMs) {
    QString text = QStringLiteral("lade %1 von %2").arg(done).arg(total);
    // A count of 0 would make the pace 0, and the time left is divided by it.
    if (elapsedMs < kPaceKnownAfterMs || done <= 0)
        return text;
    const double perSecond = double(done) * 1000.0 / double(elapsedMs);
    const QLocale german(QLocale::German, QLocale::Germany);
    text += QStringLiteral(" \u00b7 %1 Kacheln/s")
                .arg(perSecond >= 10 ? german.toString(qRound64(perSecond))
                                     : german.toString(perSecond, 'f', 1));
    const qint64 left = std::max<qint64>(0, total - done);
    // Rounded up, so "0:00" appears only when nothing is left: 33 of 180 after 2750 ms is 12 per
    // second, and 147 / 12 = 12.25 becomes "0:13".
    text += QStringLiteral(" \u00b7 noch ") + Duration(qint64(std::ceil(double(left) / perSecond)));
    return text;
}

DownloadWindowView::DownloadWindowView(MainWindow& window)
    : WindowRunView(window, &window.cmd_Download()) {}

void DownloadWindowView::Progress(qint64 done, qint64 total) {
    WindowRunView::Progress(done, total);
    m_window.ProgressBar1().SetValue(done);
    // At 0 the bar is reset, but the label keeps its text until a first tile is done.
    if (done == 0)
        return;
    m_window.Label7().SetCaption(ProgressText(done, total, m_sinceBegin.elapsed()));
    if (m_sincePaint.elapsed() >= kPaintIntervalMs) {
        Paint();
        m_sincePaint.restart();
    }
}

void DownloadWindowView::Picture(const QImage& picture) {
    // Not repainted here; the next Paint, from Progress or Finish, does that.
    m_window.Image1().SetPicture(picture);
}

void DownloadWindowView::Finish(const DownloadSummary& summary) {
    if (summary.end != RunEnd::NotStarted) {
        const QString closing = summary.end == RunEnd::Finished
                                    ? QStringLiteral("Download beendet ")
                                    : QStringLiteral("Download abgebrochen ");
        // 120 done, of which 100 were current and 3 failed, reads "Download beendet 120, davon 100
        // aktuell, davon 3 fehlgeschlagen"; counts of 0 are left out.
        QString text = closing + QString::number(summary.done);
        if (summary.current > 0)
            text += QStringLiteral(", davon %1 aktuell").arg(summary.current);
        if (summary.failed > 0)
            text += QStringLiteral(", davon %1 fehlgeschlagen").arg(summary.failed);
        m_window.Label7().SetCaption(text);
        Paint();
    }
    // Called for a run that did not start as well, unlike the text above.
    EndLongRun();
}

void DownloadWindowView::Paint() {
    m_window.ProgressBar1().Repaint();
    m_window.Image1().Repaint();
    m_window.Label7().Repaint();
}

} // namespace kestrel
