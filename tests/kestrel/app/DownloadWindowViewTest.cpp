/*
 * Runs the tile download against a fake main window and a local HTTP server and checks the bar,
 * labels, picture and messages during and after a run. Start turns the controls into a job. When
 * that fails it shows the error in a message box, otherwise RunDownload reports to a
 * DownloadWindowView and Finish closes the run. The server's reply doubles as a probe: while the
 * run waits for a tile, Observe records what the window shows. The tile numbers expected follow
 * from the fixed area, with 4 tiles at level 11, 8 at 12, 36 at 13 and 144 at 14. ProgressText is
 * tested on its own, without a window.
 */
#include "app/DownloadWindowView.h"

#include "DownloadControls.h"
#include "FakeMainWindow.h"
#include "LocalServer.h"
#include "NamedRow.h"
#include "QStringPrinting.h"
#include "RecordingView.h"
#include "app/AreaControls.h"
#include "app/JobsFromControls.h"
#include "convert/ConversionRun.h"
#include "download/TileServers.h"
#include "download/TileStoreIndex.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <thread>

namespace kestrel {
namespace {

using test::FakeMainWindow;
using test::LocalServer;
using test::PngBytes;

// The download as the start button runs it, with the worked example's area, the server box on a
// local server and the folder list on a fresh folder.
class DownloadWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tilesDir.isValid());
        // EstimateAll and Start both hand *state on, so Pi is filled in before a test can call
        // either.
        state->Pi = kPi;
        test::FillDownloadControls(window, server.Base(), tilesDir.path());
        // One request at a time: the server's thread reads the window while the run waits.
        settings.MaxParallelTransfers = 1;
        // What the window shows while each tile is being fetched; the run waits for the reply
        // meanwhile, so reading the window from the server's thread is safe.
        server.SetRespond(test::RespondPngAfter([this] { Observe(); }));
    }

    // Runs on the server's thread. The mutex guards the two lists only; reading the window relies
    // on the run standing still until the reply arrives, which is why SetUp allows a single
    // transfer. The tests read the lists after Start has returned.
    void Observe() {
        std::lock_guard lock(observedMutex);
        labelsSeen << window.Label7().Caption();
        maximaSeen.push_back(window.ProgressBar1().Max());
    }

    // What the click of cmd_Download does.
    void Start() {
        // A job that cannot be built ends in a plain message box before any view exists, so
        // nothing has been locked and no label has changed.
        const Result<DownloadJob> job = DownloadJobFromControls(
            window, *state, settings, QStringLiteral("/etc/kestrel/kestrel.ini"));
        if (!job)
            return window.MsgBox(job.error());
        DownloadWindowView view(window);
        // The run reports to the view tile by tile and has ended before Finish receives its
        // result.
        view.Finish(RunDownload(*job, fetcher, view));
    }

    // Sets the boxes' values directly. A test that needs current totals calls EstimateAll as well.
    void Check(std::initializer_list<int> zooms) {
        for (int z : zooms)
            window.Check1(z).SetValue(kChecked);
    }

    // A failing ASSERT leaves only this helper, not the test that called it, but the test is still
    // marked as failed.
    void EstimateAll() {
        for (int z = kFirstZoom; z <= kLastZoom; ++z)
            ASSERT_TRUE(ShowZoomEstimate(window, *state, z).has_value());
    }

    void ExpectRunEnded() {
        EXPECT_EQ(window.cmd_Download().Caption(), QStringLiteral("start"));
        EXPECT_FALSE(window.InputLocked());
    }

    QTemporaryDir tilesDir;
    LocalServer server;
    FakeMainWindow window;
    std::unique_ptr<AppState> state = std::make_unique<AppState>();
    ProgramSettings settings;
    Fetcher fetcher{FetchSettings{1, 1, {}}};
    std::mutex observedMutex;
    QStringList labelsSeen;
    std::vector<qint64> maximaSeen;
};

// While a tile is being fetched the label counts the tiles before it: the second request sees
// "lade 1 von 8" and the eighth "lade 7 von 8". The first request comes before any tile is
// counted, so mid(1) leaves its label out.
TEST_F(DownloadWindowTest, TheBarTheCountAndTheTile) {
    Check({12});
    Start();
    EXPECT_EQ(server.Requests().size(), 8u);
    QStringList counts;
    for (int i = 1; i <= 7; ++i)
        counts << QStringLiteral("lade %1 von 8").arg(i);
    EXPECT_EQ(labelsSeen.mid(1), counts);
    EXPECT_EQ(window.Label7().Caption(), QStringLiteral("Download beendet 8"));
    EXPECT_EQ(window.ProgressBar1().Value(), 8);
    EXPECT_EQ(window.ProgressBar1().Max(), 8);
    EXPECT_TRUE(window.Image1().HasPicture());
    EXPECT_TRUE(window.messages.empty());
    ExpectRunEnded();
}

// Level 13 has 36 tiles and level 14 has 144. The maximum must be their sum, 180, from the first
// tile to the last instead of starting again with the second level.
TEST_F(DownloadWindowTest, Zoom13Then14WithOneMaximum) {
    // The estimates of all levels are current, as after the area's update.
    Check({13, 14});
    // The boxes are checked before the estimates are made, so the bar already has the maximum 180
    // before the run starts.
    EstimateAll();
    ASSERT_EQ(window.ProgressBar1().Max(), 180);
    Start();
    ASSERT_EQ(maximaSeen.size(), 180u);
    for (qint64 max : maximaSeen)
        EXPECT_EQ(max, 180);
    EXPECT_EQ(window.ProgressBar1().Value(), 180);
    EXPECT_EQ(window.Label7().Caption(), QStringLiteral("Download beendet 180"));
}

// The greyed level 12 brings 8 tiles and the checked level 13 brings 36: 44 are fetched and 44 is
// the maximum, while Label6 shows 36 only.
TEST_F(DownloadWindowTest, AGreyedBoxIsFetchedAndCountsInTheMaximum) {
    EstimateAll();
    window.Check1(12).SetValue(kGreyed);
    Check({13});
    Start();
    EXPECT_EQ(server.Requests().size(), 44u);
    for (qint64 max : maximaSeen)
        EXPECT_EQ(max, 44);
    EXPECT_EQ(window.ProgressBar1().Value(), 44);
    EXPECT_EQ(window.Label6().Caption(), QStringLiteral("für Download ausgewählt: 36 Dateien 4MB"))
        << "the selection total counts checked boxes only";
}

TEST_F(DownloadWindowTest, NoZoomCheckedLeavesTheBarAlone) {
    // An arbitrary value that a reset of the bar would wipe out, which makes an untouched bar
    // visible.
    window.ProgressBar1().SetValue(5);
    const QString status = window.Label7().Caption();
    Start();
    // The tile folder is made even though no level is chosen. An unreadable coordinate, by
    // contrast, ends the start before that folder is made.
    EXPECT_TRUE(QFileInfo(tilesDir.path() + QStringLiteral("/tile")).isDir());
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].text, QStringLiteral("kein Zoom ausgewählt!"));
    EXPECT_EQ(window.messages[0].title, QStringLiteral("Info"));
    EXPECT_TRUE(window.messages[0].information);
    EXPECT_FALSE(window.messages[0].whileLocked) << "the run had not begun";
    EXPECT_EQ(window.ProgressBar1().Value(), 5);
    EXPECT_EQ(window.Label7().Caption(), status);
    ExpectRunEnded();
}

// The area yields no tile at level 9. That is a normal end with the count 0, neither an abort nor
// a message.
TEST_F(DownloadWindowTest, ALevelWithoutTilesEndsAtNought) {
    Check({9});
    Start();
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(window.Label7().Caption(), QStringLiteral("Download beendet 0"));
}

// A 404 concerns one tile only, so the run asks for all four tiles of level 11. Each failure gets
// a box of its own and is included in the count of 4.
TEST_F(DownloadWindowTest, EachFailedTileIsAMessageBoxAndTheRunGoesOn) {
    server.SetRespond([](const httplib::Request&, httplib::Response& r) { r.status = 404; });
    Check({11});
    Start();
    ASSERT_EQ(window.messages.size(), 4u);
    for (const auto& m : window.messages) {
        EXPECT_EQ(m.title, QStringLiteral("Kestrel"));
        EXPECT_TRUE(m.text.endsWith(QStringLiteral("\r\nHTTP 404"))) << m.text.toStdString();
        EXPECT_TRUE(m.whileLocked) << "shown while the run holds the window";
    }
    EXPECT_EQ(window.Label7().Caption(),
              QStringLiteral("Download beendet 4, davon 4 fehlgeschlagen"));
    EXPECT_FALSE(window.Image1().HasPicture());
    ExpectRunEnded();
}

TEST_F(DownloadWindowTest, AServerThatRefusesEndsTheRunWithOneMessage) {
    std::atomic<int> seen = 0;
    // The server answers three requests with a tile and refuses from the fourth on. The counter is
    // atomic because it is changed on the server's thread.
    server.SetRespond([&seen](const httplib::Request&, httplib::Response& r) {
        if (++seen <= 3)
            return r.set_content(PngBytes(), "image/png");
        r.status = 403;
    });
    Check({12});
    Start();
    // A 403 ends the run at once, where a 404 does not. Of 8 tiles 3 were loaded, so 5 are
    // missing: the refused one and four that were never asked for. The label and the bar count the
    // 4 tiles that were tried.
    EXPECT_EQ(server.Requests().size(), 4u);
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_TRUE(
        window.messages[0].text.endsWith(QStringLiteral("5 von 8 Kacheln wurden nicht geladen.")))
        << window.messages[0].text.toStdString();
    EXPECT_EQ(window.Label7().Caption(),
              QStringLiteral("Download abgebrochen 4, davon 1 fehlgeschlagen"));
    EXPECT_EQ(window.ProgressBar1().Value(), 4);
    ExpectRunEnded();
}

// The store's index lies in the tile folder; the conversion takes only the tiles.
TEST_F(DownloadWindowTest, TheConversionPassesTheIndexBy) {
    // The real converter reads these tiles after the download, and all four must convert.
    server.SetRespond([](const httplib::Request&, httplib::Response& r) {
        r.set_content(test::TileBytes("PNG"), "image/png");
    });
    Check({11});
    Start();
    // Without an index in the folder the test would prove nothing, so its presence is checked
    // before the conversion starts.
    ASSERT_TRUE(QFileInfo::exists(TileStoreIndexPath(tilesDir.path())));
    test::RecordingView view;
    const ConversionSummary summary =
        RunConversion({tilesDir.path(), QStringLiteral(MARLCONV_PATH), 30}, view);
    EXPECT_EQ(view.Said(), QStringList());
    // Level 11 has four tiles. A total of 5 would mean that the index had been taken for a tile.
    EXPECT_EQ(summary.total, 4);
    EXPECT_EQ(summary.converted, 4);
}

TEST_F(DownloadWindowTest, AFolderThatCannotBeMadeEndsTheRun) {
    QDir().mkpath(tilesDir.path() + QStringLiteral("/tile/12"));
    // A plain file takes the name of a column folder that the run needs, so that folder cannot be
    // created. This ends the run before a tile is counted, instead of being one failure among
    // eight.
    QFile file(tilesDir.path() + QStringLiteral("/tile/12/2126"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    Check({12});
    Start();
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_TRUE(window.messages[0].text.contains(QStringLiteral("kann nicht angelegt werden")));
    EXPECT_EQ(window.Label7().Caption(), QStringLiteral("Download abgebrochen 0"));
    ExpectRunEnded();
}

TEST_F(DownloadWindowTest, AServerWithoutItsSettingLeavesTheStatusAlone) {
    // Entry 5 of the list needs CommercialTileServer, which these settings leave unset. The
    // message names that setting, and it comes before the window is locked and before any request.
    window.Combo3().SetText(TileServerList(settings, {})[5]);
    const QString status = window.Label7().Caption();
    Check({12});
    Start();
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_TRUE(window.messages[0].text.contains(QStringLiteral("CommercialTileServer")));
    EXPECT_FALSE(window.messages[0].whileLocked);
    EXPECT_EQ(window.Label7().Caption(), status);
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(DownloadWindowTest, AFieldWithoutACoordinateStartsNothing) {
    // Text that is not a number stands in the corner's latitude. The message names the field in
    // words, and neither a request nor a tile folder follows.
    window.t_Lat2().SetText(QStringLiteral("Text1"));
    Check({12});
    Start();
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_TRUE(window.messages[0].text.contains(QStringLiteral("Breitengrad der Ecke")));
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_FALSE(QFileInfo::exists(tilesDir.path() + QStringLiteral("/tile")));
}

// One call of ProgressText and the text expected of it: tiles done, tiles in all and the
// milliseconds since the start.
struct PaceCase : rows::NamedRow {
    qint64 done;
    qint64 total;
    qint64 elapsedMs;
    // Holds UTF-8 because of the middle dot between the parts, so the test converts it with
    // fromUtf8.
    const char* text;
};

// Derived from TestWithParam directly, because ProgressText needs neither a window nor a server.
class ProgressTextTest : public ::testing::TestWithParam<PaceCase> {};

TEST_P(ProgressTextTest, TheCountThenThePaceAndTheTimeLeft) {
    const PaceCase& c = GetParam();
    EXPECT_EQ(ProgressText(c.done, c.total, c.elapsedMs), QString::fromUtf8(c.text));
}

// The pace is tiles done per second, and the time left is the remaining tiles divided by it. 36
// tiles in 3 s give 12 per second, and the other 144 need 12 s. 5 in 2 s give 2,5, and the other
// 95 need 38 s. At 1,0 per second 39990 tiles need 11:06:30. After 900 ms no pace is shown yet;
// the two slow paces have a decimal, the fast ones none.
INSTANTIATE_TEST_SUITE_P(
    Paces, ProgressTextTest,
    ::testing::Values(PaceCase{"PaceNotYetKnown", 33, 180, 900, "lade 33 von 180"},
                      PaceCase{"Fast", 36, 180, 3000, "lade 36 von 180 · 12 Kacheln/s · noch 0:12"},
                      PaceCase{"SlowWithADecimalComma", 5, 100, 2000,
                               "lade 5 von 100 · 2,5 Kacheln/s · noch 0:38"},
                      PaceCase{"AnHourAndMore", 10, 40000, 10000,
                               "lade 10 von 40000 · 1,0 Kacheln/s · noch 11:06:30"},
                      PaceCase{"AllDone", 180, 180, 5000,
                               "lade 180 von 180 · 36 Kacheln/s · noch 0:00"}),
    [](const auto& info) { return std::string(info.param.name); });

// Chooses between the Escape key and a click on the download button as the way to stop.
struct StopCase : rows::NamedRow {
    bool escape;
};

// The window fixture is a ::testing::Test already, so the parameter comes from the interface class
// alone.
class DownloadWindowStopTest : public DownloadWindowTest,
                               public ::testing::WithParamInterface<StopCase> {};

// Unlike the conversion, which finishes its current tile, a stopped download gives up the tile
// under way.
TEST_P(DownloadWindowStopTest, TheButtonOrEscapeStopsBetweenTiles) {
    server.SetRespond([](const httplib::Request&, httplib::Response& response) {
        // At 5 ms a reply, the 144 tiles of level 14 take at least 720 ms, which leaves time for
        // the stop to arrive in mid-run.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        response.set_content(PngBytes(), "image/png");
    });
    bool sawStop = false;
    window.onProcessEvents = [this, &sawStop] {
        // Waits for three counted tiles, so that the stop meets a run that has progress to keep.
        if (window.ProgressBar1().Value() < 3)
            return;
        sawStop = window.cmd_Download().Caption() == QStringLiteral("stop") && window.InputLocked();
        if (GetParam().escape)
            window.PressEscape();
        else
            window.Click(window.cmd_Download());
    };
    Check({14});
    Start();
    EXPECT_TRUE(sawStop) << "captioned stop, the rest locked, while it runs";
    // How far the run gets before it notices the stop is not fixed, so the count is read from the
    // bar and compared with the requests and the label.
    const qint64 done = window.ProgressBar1().Value();
    EXPECT_GE(done, 3);
    EXPECT_LT(done, 144);
    // The tile under way when the stop came is abandoned and not counted; none follows it.
    const auto requests = static_cast<qint64>(server.Requests().size());
    // One request more than tiles counted is allowed, for the tile that was given up.
    EXPECT_GE(requests, done);
    EXPECT_LE(requests, done + 1) << "no further tile";
    // The whole text is compared: an added "davon 1 fehlgeschlagen" would mean that the abandoned
    // tile had been taken for a failure.
    EXPECT_EQ(window.Label7().Caption(),
              QStringLiteral("Download abgebrochen ") + QString::number(done));
    EXPECT_TRUE(window.messages.empty());
    ExpectRunEnded();
}

INSTANTIATE_TEST_SUITE_P(Ways, DownloadWindowStopTest,
                         ::testing::Values(StopCase{"Click", false}, StopCase{"Escape", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kestrel
