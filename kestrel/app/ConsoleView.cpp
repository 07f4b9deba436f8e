/*
 * Turns the calls of a run into text on standard error. Counts and the name of the part under way
 * are stored as they arrive, and the progress line is composed afresh from them at each redraw, so
 * on a terminal most calls store something and ask for a redraw. Without a terminal a change of
 * part prints a plain line instead. The first progress call starts the clock, and until then no
 * bar is drawn. A message first removes the bar, so that the two never share a row.
 */
#include "ConsoleView.h"

#include "download/TileServers.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <utility>

namespace kestrel {

namespace {

constexpr qint64 kDrawIntervalMs = 100;
constexpr qint64 kBarWidth = 20;
// Erases from the cursor to the end of the line.
const char* const kEraseLine = "\x1b[K";

// Covers the C0 range, DEL and the C1 range: ESC (0x1B) and 0x9B count, the no-break space 0xA0
// does not. Tabs and line ends count too, so text of several lines has to be joined before it is
// cleaned.
bool IsControl(QChar c) {
    const char16_t u = c.unicode();
    return u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0);
}

QString Duration(qint64 seconds) {
    // 65 gives "1:05", 3725 gives "1:02:05": 3725 / 60 is 62 whole minutes, of which % 60 leaves
    // 2.
    const qint64 h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3")
            .arg(h)
            .arg(m, 2, 10, QLatin1Char('0'))
            .arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

// The zoom folder of a tile: the folder above its column folder (tile/<zoom>/<x>/<y>.png).
QString ZoomFolderOf(const QString& tile) {
    // For "tile/12/2200/1343.png" this is the folder ending in "tile/12/2200"; the name of the
    // folder above it is "12".
    const QString column = QFileInfo(tile).absolutePath();
    return QFileInfo(QFileInfo(column).absolutePath()).fileName();
}

} // namespace

ConsoleLines::ConsoleLines(std::FILE* out, std::FILE* err, QString secret)
    : m_out(out), m_err(err), m_secret(std::move(secret)) {}

QString ConsoleLines::Shown(const QString& text) const {
    QString shown = text;
    // The key is masked before control characters are replaced, while it still stands as it was
    // given. An empty key has to be skipped, because an empty string matches at every position.
    if (!m_secret.isEmpty())
        shown.replace(m_secret, QLatin1String(kTileApiKeyPlaceholder));
    for (QChar& c : shown)
        if (IsControl(c))
            c = QLatin1Char('?');
    return shown;
}

void ConsoleLines::Out(const QString& line) {
    // The line end is added after the cleaning, which would turn it into "?".
    Write(m_out, Shown(line) + QLatin1Char('\n'));
}

void ConsoleLines::Err(const QString& line) {
    Write(m_err, Shown(line) + QLatin1Char('\n'));
}

void ConsoleLines::ErrRaw(const QString& text) {
    // Does no cleaning itself: the carriage return and the erase sequence have to get through.
    // Callers pass text of the run through Shown first, as Draw does.
    Write(m_err, text);
}

void ConsoleLines::Write(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    // The progress line has no line end, so a buffered stream could hold it back without this.
    std::fflush(stream);
}

// The first joint is ": ", later ones "; ", so "Fehler", "a", "b" on three lines become "Fehler:
// a; b". After a colon or full stop a space is enough. Blank lines are dropped and do not count as
// pieces; text with nothing else gives an empty line.
QString OneLine(const QString& text) {
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    QString line;
    int joined = 0;
    for (const QString& part : text.split(lineEnd, Qt::SkipEmptyParts)) {
        const QString piece = part.trimmed();
        if (piece.isEmpty())
            continue;
        if (!line.isEmpty()) {
            const QChar last = line.back();
            if (last == QLatin1Char(':') || last == QLatin1Char('.'))
                line += QLatin1Char(' ');
            else
                line += joined == 1 ? QStringLiteral(": ") : QStringLiteral("; ");
        }
        line += piece;
        ++joined;
    }
    return line;
}

ConsoleView::ConsoleView(ConsoleLines& lines, ConsoleSettings settings)
    : m_lines(lines), m_settings(std::move(settings)) {}

bool ConsoleView::StopRequested() {
    // Calling an empty std::function throws, so a view without the callback answers that no stop
    // was asked for.
    return m_settings.stopRequested && m_settings.stopRequested();
}

void ConsoleView::Progress(qint64 done, qint64 total) {
    if (!m_started.isValid())
        m_started.start();
    m_done = done;
    m_total = total;
    // The last count is drawn even within the redraw interval; otherwise the bar could stay short
    // of the total.
    Draw(done >= total);
}

void ConsoleView::Item(const QString& item, const QString& detail) {
    if (m_settings.sections == ConsoleSections::ByZoomFolder) {
        const QString zoom = ZoomFolderOf(item);
        // Further tiles of the folder already named print nothing.
        if (zoom == m_section)
            return;
        m_section = zoom;
        if (!m_settings.terminal)
            Section(QStringLiteral("Zoom %1: ab Kachel %2 von %3")
                        .arg(zoom, QString::number(m_done), QString::number(m_total)));
        else
            Draw(false);
    } else if (m_settings.sections == ConsoleSections::ByItem) {
        // A category has its group as the detail; a request for all of them has none.
        m_section = detail.isEmpty() ? item : detail + QLatin1Char(' ') + item;
        // The item is only beginning, so it is not in m_done yet: with 2 of 7 done the plain line
        // starts "3 von 7".
        if (m_settings.terminal)
            Draw(false);
        else if (detail.isEmpty())
            Section(item);
        else
            Section(QStringLiteral("%1 von %2: %3")
                        .arg(QString::number(m_done + 1), QString::number(m_total), m_section));
    }
    // Lets the next status be printed again where only the first one after an item is told.
    m_statusTold = false;
}

void ConsoleView::Status(const QString& text) {
    if (m_settings.sections == ConsoleSections::ByZoomFolder)
        return; // the destination of every tile
    m_section = text;
    if (m_settings.terminal) {
        Draw(false);
        return;
    }
    // The POI query's wait counts down in statuses: its first one is told.
    if (m_settings.sections == ConsoleSections::ByStatus || !m_statusTold)
        Section(text);
    m_statusTold = true;
}

void ConsoleView::Picture(const QImage&) {}

FailureAnswer ConsoleView::Failure(const QString& text) {
    // Every failure names its tile, folder or category itself: with tiles converted side by
    // side, the item begun last is not the one that failed.
    Say(text);
    return FailureAnswer::GoOn;
}

void ConsoleView::Message(const QString& text) {
    Say(text);
}

void ConsoleView::Information(const QString& text, const QString&) {
    if (!m_settings.quiet)
        Say(text);
}

void ConsoleView::Finish() {
    ClearLine();
}

void ConsoleView::Section(const QString& line) {
    // Reached only without a terminal, so there is no bar to clear first.
    if (!m_settings.quiet)
        m_lines.Err(OneLine(line));
}

void ConsoleView::Say(const QString& text) {
    ClearLine();
    m_lines.Err(OneLine(text));
    // Not forced: if the bar was drawn less than 100 ms ago, it stays away until a later call
    // draws it.
    Draw(false);
}

void ConsoleView::Draw(bool force) {
    if (!ShowsBar() || !m_started.isValid())
        return;
    if (!force && m_drawn.isValid() && m_drawn.elapsed() < kDrawIntervalMs)
        return;
    // The carriage return goes back to the first column, the new text overwrites the old, and the
    // erase removes what a longer earlier line left behind.
    m_lines.ErrRaw(QLatin1Char('\r') + m_lines.Shown(BarLine()) + QLatin1String(kEraseLine));
    m_drawn.start();
    m_lineShown = true;
}

void ConsoleView::ClearLine() {
    // The flag is set only by Draw, so quiet runs and output to a file never receive the erase
    // sequence.
    if (!m_lineShown)
        return;
    m_lines.ErrRaw(QLatin1Char('\r') + QLatin1String(kEraseLine));
    m_lineShown = false;
}

QString ConsoleView::BarLine() const {
    // 33 of 180 gives 33 * 20 / 180 = 3 marks and 17 dashes. A total of 0 leaves the bar empty
    // instead of dividing by it, and the clamp keeps both lengths from going negative when done
    // exceeds the total.
    const qint64 filled =
        m_total > 0 ? std::clamp<qint64>(m_done * kBarWidth / m_total, 0, kBarWidth) : 0;
    QString line = QLatin1Char('[') + QString(filled, QLatin1Char('#')) +
                   QString(kBarWidth - filled, QLatin1Char('-')) +
                   QStringLiteral("] %1/%2 %3").arg(m_done).arg(m_total).arg(m_settings.unit);
    const qint64 elapsed = m_started.elapsed();
    // Both tests are needed: the first second gives no steady pace, and with nothing done the time
    // left would be divided by zero. 33 of 180 after 2750 ms is 12/s, and the other 147 take 12.25
    // s, shown as "0:12".
    if (elapsed >= 1000 && m_done > 0) {
        const double perSecond = static_cast<double>(m_done) * 1000 / static_cast<double>(elapsed);
        line += QStringLiteral(" · %1/s").arg(
            perSecond < 10
                ? QString::number(perSecond, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(','))
                : QString::number(qRound64(perSecond)));
        if (m_total > m_done)
            line += QStringLiteral(" · noch ") +
                    Duration(qRound64(static_cast<double>(m_total - m_done) / perSecond));
    }
    if (!m_section.isEmpty())
        line += QStringLiteral(" · ") + (m_settings.sections == ConsoleSections::ByZoomFolder
                                             ? QStringLiteral("Zoom ") + m_section
                                             : m_section);
    // One column stays free. A line that wrapped would leave rows behind, since the carriage
    // return only reaches the start of the last one.
    if (m_settings.columns > 1 && line.size() > m_settings.columns - 1)
        line.truncate(m_settings.columns - 1);
    return line;
}

} // namespace kestrel
