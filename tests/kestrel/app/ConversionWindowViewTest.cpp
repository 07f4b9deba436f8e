#include "app/ConversionWindowView.h"

#include "FakeMainWindow.h"
#include "NamedRow.h"
#include "PictureFixtures.h"
#include "QStringPrinting.h"
#include "TileTree.h"
#include "app/JobsFromControls.h"

#include <QDir>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kestrel {
namespace {

using test::FakeMainWindow;

// Derives the path expected in Label9 from a listed tile: ".../tile/12/2127/1386.png" becomes
// ".../tilemrl/12/2127/1386.mrl". QString::replace changes each occurrence, so a "/tile/" higher
// up in the path would be changed too.
QString Destination(QString png) {
    png.replace(QStringLiteral("/tile/"), QStringLiteral("/tilemrl/"));
    return png.replace(QStringLiteral(".png"), QStringLiteral(".mrl"));
}

// The conversion as cmd_Convert runs it, in a visible fake window whose folder list shows the
// tiles folder.
class ConversionWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir().mkpath(m_tree.TilesDir()));
        m_window.Show();
        // The folder list and the caption "start" are the state that ExpectRunEnded compares with
        // after the run, so both must be set before a test calls Start.
        m_window.Dir1().SetPath(m_tree.TilesDir());
        m_window.cmd_Convert().SetCaption(QStringLiteral("start"));
        qputenv("KESTREL_STANDIN_REAL", MARLCONV_PATH);
    }
    void TearDown() override {
        // The environment belongs to the whole test process: a mode left behind would still be set
        // when the next test runs.
        qunsetenv("KESTREL_STANDIN_MODE");
        qunsetenv("KESTREL_STANDIN_REAL");
    }

    // What the click of cmd_Convert does.
    void Start(const char* standInMode = nullptr, int timeoutSeconds = 30, int jobs = 1) {
        // The defaults are one converter and a limit of 30 seconds; tests with a hanging converter
        // pass a limit of 1 or 2 seconds so that they end soon.
        ProgramSettings settings;
        settings.ConverterTimeoutSeconds = timeoutSeconds;
        settings.ConverterJobs = jobs;
        QString converter = QStringLiteral(MARLCONV_PATH);
        if (standInMode != nullptr) {
            qputenv("KESTREL_STANDIN_MODE", standInMode);
            converter = QStringLiteral(STANDIN_PATH);
        }
        const ConversionJob job = ConversionJobFromControls(m_window, converter, settings);
        ConversionWindowView view(m_window, job.tilesDir);
        // RunConversion is the argument of Finish, so the run is over, with its progress already
        // reported to the view, before Finish gets the summary.
        view.Finish(RunConversion(job, view));
    }

    QStringList Listed() const {
        QStringList listed;
        for (int i = 0; i < m_window.List1().ListCount(); ++i)
            listed << m_window.List1().List(i);
        return listed;
    }

    // The state after a run, whether it finished, failed, was stopped or never began: the folder
    // list back on the tiles folder, the button captioned "start" and the input unlocked.
    void ExpectRunEnded() {
        EXPECT_EQ(m_window.Dir1().Path(), m_tree.TilesDir());
        EXPECT_EQ(m_window.cmd_Convert().Caption(), QStringLiteral("start"));
        EXPECT_FALSE(m_window.InputLocked());
    }

    QTemporaryDir m_dir;
    // Declared after m_dir because its initializer asks m_dir for a path, and members are
    // initialized in the order of their declaration.
    test::TileTree m_tree{m_dir.filePath(QStringLiteral("Karten"))};
    FakeMainWindow m_window;
};

// With one converter the tile listed last is also the tile done last, so the selection and the
// destination label must both belong to entry 3 of the four.
TEST_F(ConversionWindowTest, TheListTheBarAndTheLabelsAfterTheRun) {
    const QStringList tiles = {m_tree.AddTile(12, 2127, 1386), m_tree.AddTile(12, 2127, 1387),
                               m_tree.AddTile(12, 2128, 1386), m_tree.AddTile(9, 266, 173)};
    Start();
    EXPECT_TRUE(m_window.messages.empty());
    EXPECT_TRUE(m_window.List1().IsVisible());
    const QStringList listed = Listed();
    // The sets compared next would hide a duplicate, and listed[3] is read below, so the size is
    // checked first and ends the test when it is wrong.
    ASSERT_EQ(listed.size(), 4);
    EXPECT_EQ(QSet<QString>(listed.begin(), listed.end()),
              QSet<QString>(tiles.begin(), tiles.end()));
    EXPECT_EQ(m_window.List1().ListIndex(), 3);
    EXPECT_EQ(m_window.ProgressBar2().Max(), 4);
    EXPECT_EQ(m_window.ProgressBar2().Value(), 4);
    EXPECT_EQ(m_window.Label8().Caption(), QStringLiteral("4 von 4 konvertiert"));
    EXPECT_EQ(m_window.Label9().Caption(), Destination(listed[3]));
    EXPECT_TRUE(m_window.Picture1().HasPicture());
    ExpectRunEnded();
}

// While the tiles convert: the stop button, the folder list on the tile store, and the count,
// the destination and the list's selection of the tile last done, painted together.
TEST_F(ConversionWindowTest, ShowsTheTilesAsTheyAreDone) {
    m_tree.AddTile(12, 2127, 1386);
    m_tree.AddTile(12, 2128, 1386);
    m_tree.AddTile(9, 266, 173);
    QStringList captions;
    // Called whenever the run lets the window process its events, so these checks see the controls
    // between two steps of the run.
    m_window.onProcessEvents = [&] {
        // Before the first tile is listed the run may still be setting up its controls, so there
        // is nothing to compare yet.
        if (m_window.List1().ListCount() == 0)
            return;
        EXPECT_EQ(m_window.cmd_Convert().Caption(), QStringLiteral("stop"));
        EXPECT_TRUE(m_window.InputLocked());
        EXPECT_EQ(m_window.Dir1().Path(), m_tree.Tiles(QStringLiteral("tile")));
        const qint64 done = m_window.ProgressBar2().Value();
        // A tile enters the list when it is begun and moves the bar when it is done. With one tile
        // done and the second converting, the bar is at 1 and the list has at least 2 entries.
        EXPECT_LT(done, m_window.List1().ListCount()) << "a tile is under way";
        EXPECT_EQ(m_window.Label8().Caption(), QStringLiteral("%1 von 3 konvertiert").arg(done));
        if (done > 0) {
            // The list counts from 0: after two tiles the bar is at 2 and entry 1 is selected.
            EXPECT_EQ(m_window.List1().ListIndex(), done - 1);
            EXPECT_EQ(m_window.Label9().Caption(),
                      Destination(m_window.List1().List(static_cast<int>(done - 1))));
        }
        // Events are processed many times during one tile, so a caption is kept only when it
        // differs from the one before.
        if (captions.isEmpty() || captions.back() != m_window.Label8().Caption())
            captions << m_window.Label8().Caption();
    };
    Start("slow");
    // "3 von 3" is missing here because the hook does not see the window again once the last tile
    // is counted; that caption is checked after the run instead.
    EXPECT_EQ(captions, (QStringList{QStringLiteral("0 von 3 konvertiert"),
                                     QStringLiteral("1 von 3 konvertiert"),
                                     QStringLiteral("2 von 3 konvertiert")}));
    EXPECT_EQ(m_window.Label8().Caption(), QStringLiteral("3 von 3 konvertiert"));
    EXPECT_TRUE(m_window.messages.empty());
    ExpectRunEnded();
}

// With several converters the list holds every tile begun, in the order of the walk, and the
// last one done is selected at the end.
TEST_F(ConversionWindowTest, SeveralConvertersFillTheSameControls) {
    // Rows 1386 to 1393 of one column make eight tiles, twice as many as there are converters, so
    // tiles must wait for a free converter.
    for (int y = 1386; y < 1394; ++y)
        m_tree.AddTile(12, 2127, y);
    Start(nullptr, 30, 4);
    EXPECT_TRUE(m_window.messages.empty());
    EXPECT_EQ(m_window.List1().ListCount(), 8);
    EXPECT_EQ(m_window.ProgressBar2().Value(), 8);
    EXPECT_EQ(m_window.Label8().Caption(), QStringLiteral("8 von 8 konvertiert"));
    // Which of the parallel converters ends last is not fixed. The index is therefore read from
    // the list, and the destination label must agree with it.
    const int last = m_window.List1().ListIndex();
    // Without a selection there would be no entry to look up in the next check, so the test stops
    // here.
    ASSERT_GE(last, 0);
    EXPECT_EQ(m_window.Label9().Caption(), Destination(m_window.List1().List(last)));
    EXPECT_EQ(m_tree.FilesEndingIn(".mrl").size(), 8);
    ExpectRunEnded();
}

// A second run converts only what changed and says so.
TEST_F(ConversionWindowTest, ASecondRunCountsTheCurrentTiles) {
    m_tree.AddTile(12, 2127, 1386);
    m_tree.AddTile(12, 2127, 1387);
    Start();
    // Same window and same tiles: the count begins anew at 2 instead of growing to 4, and tiles
    // found current still count among the converted ones.
    Start();
    EXPECT_TRUE(m_window.messages.empty());
    EXPECT_EQ(m_window.Label8().Caption(), QStringLiteral("2 von 2 konvertiert, davon 2 aktuell"));
    ExpectRunEnded();
}

// The tiles of one folder that failed for one reason are one box, told while the run holds
// the window; the closing text counts them.
TEST_F(ConversionWindowTest, FailuresOfAFolderAreOneBoxAndCounted) {
    m_tree.AddTile(12, 2127, 1386);
    // These files begin like a PNG but hold only four characters, so their conversion fails. Two
    // lie in column 2127 and one in 2128, which gives one group of two and one single failure.
    m_tree.AddFile(QStringLiteral("tile/12/2127/1387.png"), "\x89PNG");
    m_tree.AddFile(QStringLiteral("tile/12/2127/1388.png"), "\x89PNG");
    m_tree.AddFile(QStringLiteral("tile/12/2128/1388.png"), "\x89PNG");
    Start();
    ASSERT_EQ(m_window.messages.size(), 2u);
    QStringList texts;
    for (const auto& m : m_window.messages) {
        texts << m.text;
        EXPECT_EQ(m.title, QStringLiteral("Kestrel"));
        EXPECT_TRUE(m.whileLocked);
    }
    // The order in which the boxes came is not part of the check. Sorted, the text that begins
    // with "2" stands before the one that begins with "Die".
    texts.sort();
    // A group of two names the folder and its count, while a single failure names the tile itself;
    // the reason follows on a line of its own in both.
    EXPECT_EQ(texts,
              (QStringList{QStringLiteral("2 Kacheln im Ordner %1 wurden nicht "
                                          "konvertiert.\r\nLeere Datei")
                               .arg(m_tree.Tiles(QStringLiteral("tile/12/2127"))),
                           QStringLiteral("Die Kachel %1 wurde nicht konvertiert.\r\nLeere Datei")
                               .arg(m_tree.Tiles(QStringLiteral("tile/12/2128/1388.png")))}));
    // Failed tiles are listed and move the bar like converted ones, so the count reaches 4 of 4
    // although only one tile was converted.
    EXPECT_EQ(m_window.List1().ListCount(), 4);
    EXPECT_EQ(m_window.ProgressBar2().Value(), 4);
    EXPECT_EQ(m_window.Label8().Caption(),
              QStringLiteral("4 von 4 konvertiert, davon 3 fehlgeschlagen"));
    ExpectRunEnded();
}

// Every converter that ran out of time is a failure of the run's count.
TEST_F(ConversionWindowTest, TilesThatAllTimedOutAreCountedAsFailed) {
    m_tree.AddTile(12, 2127, 1386);
    m_tree.AddTile(12, 2127, 1387);
    // Each tile uses up its limit of one second. Both lie in one folder and fail for the same
    // reason, so they share one box while the count still names two.
    Start("hang", 1);
    ASSERT_EQ(m_window.messages.size(), 1u);
    EXPECT_EQ(m_window.Label8().Caption(),
              QStringLiteral("2 von 2 konvertiert, davon 2 fehlgeschlagen"));
    ExpectRunEnded();
}

// No tile is added here, so the run ends with a message before it locks the window or shows the
// list. Label8 is read beforehand because it must keep whatever text it had.
TEST_F(ConversionWindowTest, ARunThatCannotStartLeavesTheWindowAsItWas) {
    const QString status = m_window.Label8().Caption();
    Start();
    ASSERT_EQ(m_window.messages.size(), 1u);
    EXPECT_FALSE(m_window.messages[0].whileLocked);
    EXPECT_FALSE(m_window.List1().IsVisible());
    EXPECT_EQ(m_window.Label8().Caption(), status);
    ExpectRunEnded();
}

// Here the tile folder exists but holds no PNG file. The bar therefore gets a maximum of 0, unlike
// in the test above, where the status stays untouched.
TEST_F(ConversionWindowTest, NoPngIsOneMessageAndMaximumZero) {
    m_tree.AddFile(QStringLiteral("tile/9/readme.txt"), "not a tile");
    Start();
    ASSERT_EQ(m_window.messages.size(), 1u);
    EXPECT_EQ(m_window.ProgressBar2().Max(), 0);
    EXPECT_EQ(m_window.ProgressBar2().Value(), 0);
    ExpectRunEnded();
}

// The way a run is stopped: with escape true by the Escape key, otherwise by a click on the button
// captioned "stop".
struct StopRow : rows::NamedRow {
    bool escape;
};

// ConversionWindowTest is already a ::testing::Test, so only WithParamInterface is added;
// TestWithParam would bring in a second Test base.
class ConversionWindowStopTest : public ConversionWindowTest,
                                 public ::testing::WithParamInterface<StopRow> {};

// A stop lets the tile under way finish: it is converted and counted, and the other two are never
// listed.
TEST_P(ConversionWindowStopTest, EndsAfterTheCurrentTile) {
    m_tree.AddTile(12, 2127, 1386);
    m_tree.AddTile(12, 2127, 1387);
    m_tree.AddTile(12, 2127, 1388);
    m_window.onProcessEvents = [this] {
        // True while the first tile is under way. The hook can come by several times in that span,
        // so the stop may be asked for more than once.
        if (m_window.List1().ListCount() != 1)
            return;
        EXPECT_EQ(m_window.cmd_Convert().Caption(), QStringLiteral("stop"));
        if (GetParam().escape)
            m_window.PressEscape();
        else
            m_window.Click(m_window.cmd_Convert());
    };
    Start("slow");
    EXPECT_EQ(m_tree.FilesEndingIn(".mrl").size(), 1);
    EXPECT_EQ(m_window.List1().ListCount(), 1);
    EXPECT_EQ(m_window.Label8().Caption(), QStringLiteral("1 von 3 konvertiert"));
    EXPECT_TRUE(m_window.messages.empty());
    ExpectRunEnded();
}

// The row's name becomes the end of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Ways, ConversionWindowStopTest,
                         ::testing::Values(StopRow{"StopButton", false}, StopRow{"Escape", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The window is served while the run waits for a slow converter.
TEST_F(ConversionWindowTest, WaitingForTheConverterKeepsTheWindowAlive) {
    m_tree.AddTile(12, 2127, 1386);
    Start("hang", 2);
    // The converter hangs until its limit of 2 seconds, so ten calls mean that events were
    // processed at least every 200 ms on average. The one message is the timeout's.
    EXPECT_GE(m_window.processEventsCalls, 10);
    EXPECT_EQ(m_window.messages.size(), 1u);
    ExpectRunEnded();
}

} // namespace
} // namespace kestrel
