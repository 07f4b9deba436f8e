#pragma once

#include "WindowRunView.h"
#include "convert/ConversionRun.h"

#include <QElapsedTimer>

namespace kestrel {

// The conversion run in the window: cmd_Convert is its stop button; while it runs, Dir1 shows
// the tile store and List1 (made visible) lists every tile begun, Picture1 shows the tile,
// ProgressBar2 counts, Label9 names the destination and Label8 reads "3 von 120 konvertiert".
// Dir1 shows the tiles folder again at the end. The window is served a few times a second
// between fast tiles (every serving paints what changed) and the list's selection with the
// progress controls painted at most every 250 ms: at the pace of fast tiles that would cost
// more than converting them.
class ConversionWindowView final : public WindowRunView {
public:
    // tilesDir: Dir1's path when the run starts.
    ConversionWindowView(MainWindow& window, QString tilesDir);

    bool StopRequested() override;
    void Progress(qint64 done, qint64 total) override;
    void Item(const QString& item, const QString& detail) override;
    void Status(const QString& text) override;
    void Picture(const QImage& picture) override;

    // A finished run's last tile selected and painted; the closing text of a finished or stopped
    // run in Label8 ("120 von 120 konvertiert, davon 3 fehlgeschlagen"); Dir1 back on the tiles
    // folder. A run that did not start changes nothing.
    void Finish(const ConversionSummary& summary);

private:
    void Begin() override;
    void Paint();
    QString Count() const;

    QString m_tilesDir;
    QElapsedTimer m_served;
    QElapsedTimer m_painted;
    bool m_stop = false;
};

} // namespace kestrel
