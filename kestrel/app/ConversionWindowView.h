#pragma once

#include "WindowRunView.h"
#include "convert/ConversionRun.h"

#include <QElapsedTimer>
#include <QImage>
#include <QString>

namespace kestrel {

// The conversion run in the window: cmd_Convert is its stop button; while it runs, Dir1 shows
// the tile store and List1 (made visible) lists every tile begun, Picture1 shows the tile begun
// last, ProgressBar2 and Label8 ("3 von 120 konvertiert") count the tiles done, Label9 names the
// destination of the tile done last and List1 selects it. Dir1 shows the tiles folder again at
// the end. The window is served every 10 ms while the run asks (it asks every few milliseconds),
// and the picture, the bar, the labels and the selection are painted together at most every
// 250 ms and at the end: at the pace of fast tiles, painting each would cost more than
// converting it.
class ConversionWindowView final : public WindowRunView {
public:
    // tilesDir: Dir1's path when the run starts.
    ConversionWindowView(MainWindow& window, QString tilesDir);

    bool StopRequested() override;
    void Progress(qint64 done, qint64 total) override;
    void Item(const QString& item, const QString& detail) override;
    void ItemEnded(qint64 index, const QString& item) override;
    void Status(const QString& text) override;
    void Picture(const QImage& picture) override;

    // A finished or stopped run's state painted, with its closing text in Label8 ("120 von 120
    // konvertiert, davon 3 fehlgeschlagen"); Dir1 back on the tiles folder. A run that did not
    // start changes nothing.
    void Finish(const ConversionSummary& summary);

private:
    void Begin() override;
    void Paint();

    QString m_tilesDir;
    QElapsedTimer m_painted;
    QElapsedTimer m_served;
    qint64 m_done = 0;
    qint64 m_total = 0;
    qint64 m_selected = -1;
    QString m_status;
    QImage m_picture;
    bool m_pictureNew = false;
};

} // namespace kestrel
