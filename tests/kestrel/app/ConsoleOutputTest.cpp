/*
 * Checks the text that a run leaves on the console: the lines a ConsoleView writes while work goes
 * on, and the summary, JSON and exit code at its end. The view tests let a ConsoleCapture stand in
 * for the console, make the calls a job would make in order, and compare all the text written.
 * That order matters, since Progress supplies the counts that a following Item or redraw shows.
 * The summary tests need no view: they fill a summary struct or compute an estimate and check how
 * it is formatted.
 */
#include "NamedRow.h"
#include "QStringPrinting.h"
#include "app/ConsoleView.h"
#include "app/RunReport.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryFile>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>

namespace kestrel {
namespace {

// What the command line prints: the console view and the summaries.

// Standard error of a console view, read back.
class ConsoleCapture {
public:
    // The one temporary file is passed for both file arguments, so all output is read back in the
    // order it was written. The last argument is the key that must not appear in the output.
    // m_file has to be declared before m_lines, because members are initialised in the order of
    // declaration and m_lines needs the open file.
    ConsoleCapture()
        : m_file(std::tmpfile()),
          m_lines(m_file, m_file, QStringLiteral("0123456789abcdef0123456789abcdef")) {}
    // A file from std::tmpfile is removed when it is closed, so nothing stays on the disk.
    ~ConsoleCapture() { std::fclose(m_file); }
    ConsoleLines& Lines() { return m_lines; }
    // C streams need a flush or a seek between writing and reading, hence the first two steps. The
    // text is read from the start each time, so a call gives everything so far and not just what
    // is new.
    std::string Text() {
        std::fflush(m_file);
        std::rewind(m_file);
        std::string text;
        char buffer[4096];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, m_file)) > 0)
            text.append(buffer, got);
        return text;
    }

private:
    std::FILE* m_file;
    ConsoleLines m_lines;
};

// A terminal of the given width, the progress counted in tiles.
ConsoleSettings OnATerminal(int columns) {
    ConsoleSettings settings;
    settings.terminal = true;
    settings.unit = QStringLiteral("Kacheln");
    settings.columns = columns;
    return settings;
}

// A line break becomes ": " between a subject and its message, but only a blank after a full stop
// or colon, which already separates. The entries below a heading are parted by "; ". Empty lines
// and a trailing carriage return vanish and leave no separator behind.
TEST(OneLine, TheLinesOfAMessageBoxJoined) {
    EXPECT_EQ(OneLine(QStringLiteral("http://t.example/12/1/2.png\r\nHTTP 404")),
              QStringLiteral("http://t.example/12/1/2.png: HTTP 404"));
    EXPECT_EQ(OneLine(QStringLiteral("Die Kachel /t/1.png wurde nicht konvertiert.\r\nDer "
                                     "Konverter meldet den Fehlercode 1.\r\nmarlconv: kaputt")),
              QStringLiteral("Die Kachel /t/1.png wurde nicht konvertiert. Der Konverter meldet "
                             "den Fehlercode 1. marlconv: kaputt"));
    EXPECT_EQ(OneLine(QStringLiteral("Für diese Kategorien kamen keine neuen Daten:\nFood "
                                     "[amenity=cafe]: HTTP 500\nShop [shop=bakery]: HTTP 500")),
              QStringLiteral("Für diese Kategorien kamen keine neuen Daten: Food [amenity=cafe]: "
                             "HTTP 500; Shop [shop=bakery]: HTTP 500"));
    EXPECT_EQ(OneLine(QStringLiteral("eins\n\n  \nzwei\r")), QStringLiteral("eins: zwei"));
}

// Without a terminal there is no bar, so Progress and Item leave no trace here, and each status
// that opens a section gets a line. The title given to Information is dropped.
TEST(ConsoleView, PlainLinesPerSectionAndFailureTheKeyMasked) {
    ConsoleCapture capture;
    ConsoleSettings settings;
    settings.unit = QStringLiteral("Kacheln");
    ConsoleView view(capture.Lines(), settings);
    view.Progress(0, 12);
    view.Status(QStringLiteral("Zoom 12: 4 Kacheln"));
    view.Item(QStringLiteral("/t/tile/12/1/2.png"), QStringLiteral("http://x/"));
    view.Progress(1, 12);
    EXPECT_EQ(view.Failure(QStringLiteral("http://x/0123456789abcdef0123456789abcdef/12/1/"
                                          "2.png\r\nHTTP 404")),
              FailureAnswer::GoOn);
    view.Status(QStringLiteral("Zoom 13: 8 Kacheln"));
    // The text holds an escape sequence that would set a terminal's title. Its control characters
    // come out as question marks and the rest stays readable. The blank after \x07 is needed: b is
    // a hexadecimal digit and would otherwise become part of the escape.
    view.Message(QStringLiteral("a\x1b]0;owned\x07 b"));
    view.Information(QStringLiteral("fertig"), QStringLiteral("Info"));
    view.Finish();
    EXPECT_EQ(capture.Text(), "Zoom 12: 4 Kacheln\n"
                              "http://x/{TileApiKey}/12/1/2.png: HTTP 404\n"
                              "Zoom 13: 8 Kacheln\n"
                              "a?]0;owned? b\n"
                              "fertig\n");
}

// The terminal is switched on to show that quiet wins over it: even the redrawn line is gone, and
// what is left are complete lines.
TEST(ConsoleView, QuietKeepsFailuresAndMessagesOnly) {
    ConsoleCapture capture;
    ConsoleSettings settings;
    settings.quiet = true;
    settings.terminal = true;
    ConsoleView view(capture.Lines(), settings);
    view.Progress(0, 2);
    view.Status(QStringLiteral("Zoom 12: 2 Kacheln"));
    view.Progress(1, 2);
    view.Failure(QStringLiteral("kaputt"));
    view.Message(QStringLiteral("Hinweis"));
    view.Information(QStringLiteral("fertig"), QStringLiteral("Info"));
    view.Progress(2, 2);
    view.Finish();
    EXPECT_EQ(capture.Text(), "kaputt\nHinweis\n");
}

TEST(ConsoleView, TheConversionTellsEachZoomFolderAndThePoiQueryEachCategory) {
    ConsoleCapture capture;
    ConsoleSettings settings;
    settings.sections = ConsoleSections::ByZoomFolder;
    ConsoleView conversion(capture.Lines(), settings);
    conversion.Progress(0, 3);
    int done = 0;
    for (const char* tile : {"/t/tile/12/1/1.png", "/t/tile/12/1/2.png", "/t/tile/13/2/2.png"}) {
        // The count goes up before the item is named, so the third tile, the first of folder 13,
        // is announced as "ab Kachel 3 von 3". The second tile prints nothing, as it lies in the
        // same zoom folder as the first.
        conversion.Progress(++done, 3);
        conversion.Item(QString::fromUtf8(tile), {});
        conversion.Status(QStringLiteral("/t/tilemrl/…"));
    }
    settings.sections = ConsoleSections::ByItem;
    ConsoleView poi(capture.Lines(), settings);
    poi.Progress(0, 2);
    // The item comes before its count goes up here, so the line shows one more than the items
    // done: 0 of 2 done gives "1 von 2".
    poi.Item(QStringLiteral("[amenity=cafe]"), QStringLiteral("Food"));
    poi.Progress(1, 2);
    poi.Item(QStringLiteral("[shop=bakery]"), QStringLiteral("Shop"));
    // One request for all, and the wait for the server's slot counted down.
    poi.Item(QStringLiteral("2 Kategorien in einer Abfrage"), {});
    // Only the first of these countdown texts may be printed, or a log would gain a line per
    // second. The item after them is printed again although its text is unchanged, because it
    // marks the end of the wait.
    for (const char* status : {"warte auf den POI-Server 3 s", "warte auf den POI-Server 2 s",
                               "warte auf den POI-Server 1 s"})
        poi.Status(QString::fromUtf8(status));
    poi.Item(QStringLiteral("2 Kategorien in einer Abfrage"), {});
    EXPECT_EQ(capture.Text(), "Zoom 12: ab Kachel 1 von 3\n"
                              "Zoom 13: ab Kachel 3 von 3\n"
                              "1 von 2: Food [amenity=cafe]\n"
                              "2 von 2: Shop [shop=bakery]\n"
                              "2 Kategorien in einer Abfrage\n"
                              "warte auf den POI-Server 3 s\n"
                              "2 Kategorien in einer Abfrage\n");
}

TEST(ConsoleView, OnATerminalOneLineRedrawnAtMostTenTimesASecond) {
    ConsoleCapture capture;
    ConsoleView view(capture.Lines(), OnATerminal(200));
    view.Progress(0, 100000);
    view.Status(QStringLiteral("Zoom 16: 100000 Kacheln"));
    QElapsedTimer clock;
    clock.start();
    qint64 done = 0;
    // The remainder keeps the count at 99998 or less, so the full bar can only come from the last
    // Progress call. The loop calls far more often than the view may draw.
    while (clock.elapsed() < 350)
        view.Progress(++done % 99999, 100000);
    // A failure needs a line that stays, so the bar is wiped first. "\r\x1b[K" goes back to the
    // first column and erases to the end of the line.
    view.Failure(QStringLiteral("http://x/1.png\r\nHTTP 404"));
    view.Progress(100000, 100000);
    view.Finish();
    const std::string text = capture.Text();
    const auto redraws = std::count(text.begin(), text.end(), '\r');
    // The first draw, one per 100 ms, the clearing before the failure, the last count, the end.
    EXPECT_GE(redraws, 4);
    // About seven returns are expected in 350 ms. Both limits leave room for a busy machine, yet
    // one redraw per count would exceed the upper one by far.
    EXPECT_LE(redraws, 10) << done << " counts";
    EXPECT_NE(text.find("\r\x1b[Khttp://x/1.png: HTTP 404\n"), std::string::npos);
    EXPECT_NE(text.find("\r[####################] 100000/100000 Kacheln"), std::string::npos);
    EXPECT_NE(text.find(" · Zoom 16: 100000 Kacheln\x1b[K"), std::string::npos);
    // The line is cleared at the end, so that the summary stands on a line of its own.
    EXPECT_EQ(text.substr(text.size() - 4), "\r\x1b[K");
}

TEST(ConsoleView, TheBarShowsTheRateAndTheTimeLeftAndFitsTheTerminal) {
    ConsoleCapture capture;
    ConsoleView view(capture.Lines(), OnATerminal(60));
    view.Progress(0, 40);
    view.Status(QStringLiteral("Zoom 12: 40 Kacheln und ein sehr langer Text dahinter"));
    // Longer than the 100 ms between redraws, so the next count is drawn at once, and long enough
    // to give a rate.
    QThread::msleep(1100);
    view.Progress(10, 40);
    const std::string text = capture.Text();
    // Finish has not been called, so the text after the last return is the bar itself and not the
    // final wipe.
    const std::string last = text.substr(text.rfind('\r') + 1);
    // 10 of 40 fills five of the twenty cells. Ten tiles in 1.1 s make about 9.1 per second, and
    // the other 30 take some 3 s. The later digits are left open because a sleep may last longer
    // than asked.
    EXPECT_EQ(last.rfind("[#####---------------] 10/40 Kacheln · 9,", 0), 0u) << last;
    EXPECT_NE(last.find("/s · noch 0:0"), std::string::npos) << last;
    // The line is cut to 59 of 60 columns, as a full one could wrap on some terminals and "\r"
    // would then reach only its lower part. The length is taken from a QString because "·" is one
    // character but two bytes in UTF-8.
    EXPECT_EQ(QString::fromStdString(last).size(), 59 + 3); // the erase sequence follows
}

TEST(ConsoleView, TheStopIsTheSignals) {
    ConsoleCapture capture;
    bool signalled = false;
    ConsoleSettings settings;
    // The view asks the function anew on each call and stores no answer, so a change of the flag
    // shows at once. The flag is captured by reference and has to outlive the view.
    settings.stopRequested = [&signalled] { return signalled; };
    ConsoleView view(capture.Lines(), settings);
    EXPECT_FALSE(view.StopRequested());
    signalled = true;
    EXPECT_TRUE(view.StopRequested());
}

// ---- the summaries

struct EndCase : rows::NamedRow {
    RunEnd end;
    qint64 failed;
    int exitCode;
    const char* words; // at the end of the summary line
    const char* json;  // the "end" of --json
};

class EndCases : public ::testing::TestWithParam<EndCase> {};

TEST_P(EndCases, GiveTheExitCodeAndTheLastWords) {
    const EndCase& c = GetParam();
    DownloadSummary download;
    download.end = c.end;
    download.failed = c.failed;
    download.total = 180;
    download.fresh = 176;
    download.unchanged = 3;
    download.current = 5;
    download.bytes = 2202010;
    download.elapsedMs = 12449;
    EXPECT_EQ(ExitCode(download), c.exitCode);
    EXPECT_EQ(SummaryLine(download),
              QStringLiteral("download: 180 tiles, 176 new, 3 unchanged, 5 current, %1 failed, "
                             "2.1 MB, 12.4 s%2")
                  .arg(c.failed)
                  .arg(QString::fromUtf8(c.words)));
    EXPECT_EQ(SummaryJson(download).value(QStringLiteral("end")).toString(),
              QString::fromUtf8(c.json));

    ConversionSummary conversion;
    conversion.end = c.end;
    conversion.failed = c.failed;
    EXPECT_EQ(ExitCode(conversion), c.exitCode);
    EXPECT_TRUE(SummaryLine(conversion).endsWith(QString::fromUtf8(c.words)));

    PoiSummary poi;
    poi.end = c.end;
    // A PoiSummary keeps its failures as a list and has no separate count, so the number in the
    // JSON is the length of that list.
    for (qint64 i = 0; i < c.failed; ++i)
        poi.failed.push_back(
            {QStringLiteral("Food"), QStringLiteral("[amenity=cafe]"), QStringLiteral("HTTP 500")});
    EXPECT_EQ(ExitCode(poi), c.exitCode);
    EXPECT_EQ(SummaryJson(poi).value(QStringLiteral("failed")).toInt(), c.failed);
}

// A finished run with a failure still ends as "finished" but exits with 1. Stopped and broken runs
// share their last words, and only the exit code and the JSON tell them apart. 130 is also what a
// shell reports for a program ended by SIGINT, 128 + 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, EndCases,
    ::testing::Values(EndCase{"Done", RunEnd::Finished, 0, 0, "", "finished"},
                      EndCase{"SomeFailed", RunEnd::Finished, 1, 1, "", "finished"},
                      EndCase{"Stopped", RunEnd::Stopped, 0, 130, ", abgebrochen", "stopped"},
                      EndCase{"NotStarted", RunEnd::NotStarted, 0, 3, ", nicht begonnen",
                              "not started"},
                      EndCase{"Broken", RunEnd::Broken, 0, 1, ", abgebrochen", "broken"}),
    [](const auto& info) { return info.param.name; });

// A tile counts as 128 kB, so 36 tiles are 4608 kB. Halves of a megabyte go to the even neighbour:
// 0.5 becomes 0 and 4.5 becomes 4, but 1351.5 becomes 1352. Plain rounding up or cutting off would
// break one of these lines.
TEST(RunReport, TheEstimateInTheWindowsNumbers) {
    const Result<AreaEstimate> area = EstimateArea(50.1, 6.98, 10, kPi);
    ASSERT_TRUE(area.has_value());
    EXPECT_EQ(EstimateLines(*area, 10, {11, 13, 14, 17}),
              (QStringList{QStringLiteral("centre 50.1 6.98, corner 50.19 7.125, radius 10 km"),
                           QStringLiteral("zoom 11: 4 tiles, 512 kB, 0 MB"),
                           QStringLiteral("zoom 13: 36 tiles, 4608 kB, 4 MB"),
                           QStringLiteral("zoom 14: 144 tiles, 18432 kB, 18 MB"),
                           QStringLiteral("zoom 17: 10812 tiles, 1383936 kB, 1352 MB"),
                           QStringLiteral("total: 10996 tiles, 1407488 kB, 1374 MB")}));
    // The JSON is written out and parsed again, so the checks apply to what a reader of the output
    // gets. Zooms 13 and 14 have 180 tiles, 23040 kB, which is 22.5 MB and is given as 22.
    const QJsonObject json =
        QJsonDocument::fromJson(JsonLine(EstimateJson(*area, 10, {13, 14})).toUtf8()).object();
    EXPECT_EQ(
        json.value(QStringLiteral("corner")).toObject().value(QStringLiteral("lat")).toDouble(),
        50.19);
    EXPECT_EQ(
        json.value(QStringLiteral("total")).toObject().value(QStringLiteral("mBytes")).toInt(), 22);
    EXPECT_EQ(json.value(QStringLiteral("zooms")).toArray().size(), 2);
}

} // namespace
} // namespace kestrel
