#pragma once

#include "window/RunView.h"

#include <QElapsedTimer>
#include <QString>
#include <cstdio>
#include <functional>

namespace kestrel {

// What the console prints goes through here: one line of text at a time, every line of a
// message box joined into one, control characters (which could drive the terminal) shown as
// "?", and the tile service's key masked wherever it would appear.
class ConsoleLines {
public:
    // secret: the key to mask, empty for none.
    ConsoleLines(std::FILE* out, std::FILE* err, QString secret);

    void Out(const QString& line);
    void Err(const QString& line);
    // Writes text to standard error as it is (masked and cleaned), without a line end: the
    // self-updating progress line.
    void ErrRaw(const QString& text);

    QString Shown(const QString& text) const;

private:
    void Write(std::FILE* stream, const QString& text);

    std::FILE* m_out;
    std::FILE* m_err;
    QString m_secret;
};

// The lines of a message box as one line: "address\r\nHTTP 404" gives "address: HTTP 404", a
// list after a colon is joined by "; ".
QString OneLine(const QString& text);

// Where a console that is not a terminal starts a new line of progress.
enum class ConsoleSections {
    ByStatus,     // each status of the run (the download's "Zoom 12: 8 Kacheln")
    ByZoomFolder, // each zoom folder of the items (the conversion's tiles)
    ByItem,       // each item (the POI query's categories), and the first of a row of statuses
};

struct ConsoleSettings {
    bool terminal = false; // standard error is a terminal: one self-updating line
    bool quiet = false;    // failures, messages and the summary only
    QString unit;          // what the items are, plural ("Kacheln")
    ConsoleSections sections = ConsoleSections::ByStatus;
    // Whether the user asked to stop (SIGINT, SIGTERM).
    std::function<bool()> stopRequested;
    int columns = 80; // the terminal's width
};

// A run on the console: progress on standard error, on a terminal one self-updating line (a
// bar, done of total, items per second, time left, the part under way) redrawn at most ten
// times a second, else one plain line per part (zoom level, category); every failure and
// message of the run one line on standard error with the window's German text. It never waits
// for input: a failure is answered GoOn.
class ConsoleView final : public RunView {
public:
    ConsoleView(ConsoleLines& lines, ConsoleSettings settings);

    bool StopRequested() override;
    void Progress(qint64 done, qint64 total) override;
    void Item(const QString& item, const QString& detail) override;
    void Status(const QString& text) override;
    void Picture(const QImage& picture) override;
    FailureAnswer Failure(const QString& text) override;
    void Message(const QString& text) override;
    void Information(const QString& text, const QString& title) override;

    // The run has ended: the progress line is cleared, so that the summary stands alone.
    void Finish();

private:
    void Section(const QString& text);
    void Say(const QString& text);
    void Draw(bool force);
    void ClearLine();
    QString BarLine() const;
    bool ShowsBar() const { return m_settings.terminal && !m_settings.quiet; }

    ConsoleLines& m_lines;
    ConsoleSettings m_settings;
    qint64 m_done = 0;
    qint64 m_total = 0;
    QString m_section;
    bool m_statusTold = false; // a status was told since the last item
    QElapsedTimer m_started;
    QElapsedTimer m_drawn;
    bool m_lineShown = false;
};

} // namespace kestrel
