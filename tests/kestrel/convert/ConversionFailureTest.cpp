#include "ConversionRunFixture.h"
#include "NamedRow.h"

namespace kestrel::test {
namespace {

// Failures and stops: folded messages, the closing text, converters that fail or cannot start.

// Repeated failures of one reason in one folder are one message with their count, told once
// the folder is done; a single one keeps its own text, which names its tile.
struct FoldRow : rows::NamedRow {
    std::vector<std::pair<const char*, QByteArray>> files; // below tile/
    std::vector<std::pair<qint64, const char*>> told;      // count and folder below tile/
};

class FailureFolding : public ConversionRun, public ::testing::WithParamInterface<FoldRow> {};

TEST_P(FailureFolding, OneMessagePerReasonAndFolder) {
    const FoldRow& row = GetParam();
    // A good tile in the folder of the failing ones shows that the run goes on and that the
    // message counts failures only: one tile converted, and one more item than failures.
    m_tree.AddTile(12, 2127, 1386);
    qint64 failing = 0;
    for (const auto& [rest, bytes] : row.files) {
        m_tree.AddFile(QStringLiteral("tile/") + QLatin1String(rest), bytes);
        ++failing;
    }
    Run();
    QStringList expected;
    for (const auto& [count, folder] : row.told) {
        const QString reason = QString::fromLatin1(folder).startsWith(u"html")
                                   ? kErrorPageReason
                                   : QStringLiteral("Leere Datei");
        // Takes what follows the last colon, or the whole text if there is none: "html:12/2127"
        // and "12/2127" both give 12/2127.
        const QString below = QString::fromLatin1(folder).section(u':', -1);
        const QString where = Tiles(QStringLiteral("tile/") + below);
        if (count > 1) {
            expected << Folded(count, where, reason);
            continue;
        }
        // A single failure names its tile: the one file of that folder and reason.
        for (const auto& [rest, bytes] : row.files)
            if (QString::fromLatin1(rest).startsWith(below + u'/') &&
                (bytes == kErrorPage) == (reason == kErrorPageReason))
                expected << NotConverted(Tiles(QStringLiteral("tile/") + QLatin1String(rest)),
                                         reason);
    }
    QStringList told = m_view.Texts(Kind::Failure);
    // Sorted on both sides, so the order in which folders and reasons are told is left open.
    told.sort();
    expected.sort();
    EXPECT_EQ(told, expected);
    EXPECT_EQ(m_summary.failed, failing);
    EXPECT_EQ(m_summary.converted, 1);
    EXPECT_EQ(m_view.Texts(Kind::Item).size(), failing + 1);
}

// Folders are named "html:12/2127" where the error page is the reason.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailureFolding,
    ::testing::Values(FoldRow{"OneTile", {{"12/2127/1387.png", kEmpty}}, {{1, "12/2127"}}},
                      FoldRow{"ThreeInOneFolder",
                              {{"12/2127/1387.png", kEmpty},
                               {"12/2127/1388.png", kEmpty},
                               {"12/2127/1389.png", kEmpty}},
                              {{3, "12/2127"}}},
                      FoldRow{"TwoFolders",
                              {{"12/2127/1387.png", kEmpty},
                               {"12/2127/1388.png", kEmpty},
                               {"12/2128/1387.png", kEmpty},
                               {"12/2128/1388.png", kEmpty}},
                              {{2, "12/2127"}, {2, "12/2128"}}},
                      FoldRow{"TwoReasonsInOneFolder",
                              {{"12/2127/1387.png", kEmpty},
                               {"12/2127/1388.png", kErrorPage},
                               {"12/2127/1389.png", kEmpty},
                               {"12/2127/1390.png", kErrorPage}},
                              {{2, "12/2127"}, {2, "html:12/2127"}}},
                      FoldRow{"OneOfEachReason",
                              {{"12/2127/1387.png", kEmpty}, {"12/2127/1388.png", kErrorPage}},
                              {{1, "12/2127"}, {1, "html:12/2127"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConversionRun, RepeatedConverterFailuresOfOneFolderAreOneMessage) {
    m_tree.AddTile(12, 2127, 1386);
    m_tree.AddTile(12, 2127, 1387);
    m_tree.AddTile(12, 2127, 1388);
    // The three tiles get the same text from the converter, so they fold like refused tiles do,
    // with the two-line reason kept whole.
    RunStandIn("fail");
    EXPECT_EQ(m_view.Texts(Kind::Failure),
              QStringList{Folded(3, Tiles(QStringLiteral("tile/12/2127")),
                                 QStringLiteral("Der Konverter meldet den Fehlercode 1.\r\n"
                                                "bitmap error."))});
    EXPECT_EQ(m_summary.failed, 3);
    ExpectNothingLeft();
}

// The closing text keeps its form and says what went wrong.
struct ClosingRow : rows::NamedRow {
    // In these rows done is the sum of converted, failed and current; total is larger only where
    // the run was stopped.
    qint64 total, done, converted, failed, current;
    const char* text;
};

class ClosingText : public ::testing::TestWithParam<ClosingRow> {};

TEST_P(ClosingText, CountsWhatHappened) {
    const ClosingRow& row = GetParam();
    ConversionSummary summary;
    summary.total = row.total;
    summary.done = row.done;
    summary.converted = row.converted;
    summary.failed = row.failed;
    summary.current = row.current;
    // The number in front is done, not converted: Stopped has 2 converted and 1 failed and reads
    // "3 von 120". The parts for failed and current are left out at 0, and failed comes first
    // where both appear.
    EXPECT_EQ(ConversionClosingText(summary), QString::fromUtf8(row.text));
}

INSTANTIATE_TEST_SUITE_P(
    Summaries, ClosingText,
    ::testing::Values(
        ClosingRow{"AllConverted", 8, 8, 8, 0, 0, "8 von 8 konvertiert"},
        ClosingRow{"AllFailed", 8, 8, 0, 8, 0, "8 von 8 konvertiert, davon 8 fehlgeschlagen"},
        ClosingRow{"SomeFailed", 120, 120, 117, 3, 0,
                   "120 von 120 konvertiert, davon 3 fehlgeschlagen"},
        ClosingRow{"Stopped", 120, 3, 2, 1, 0, "3 von 120 konvertiert, davon 1 fehlgeschlagen"},
        ClosingRow{"Nothing", 0, 0, 0, 0, 0, "0 von 0 konvertiert"},
        ClosingRow{"AllCurrent", 8, 8, 0, 0, 8, "8 von 8 konvertiert, davon 8 aktuell"},
        ClosingRow{"SomeOfEach", 120, 120, 100, 3, 17,
                   "120 von 120 konvertiert, davon 3 fehlgeschlagen, davon 17 aktuell"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConversionRun, AFailureAnsweredStopRunEndsTheRunAfterThatTile) {
    m_tree.AddFile(QStringLiteral("tile/12/2127/1387.png"), "\x89PNG");
    m_tree.AddFile(QStringLiteral("tile/12/2128/1387.png"), "\x89PNG");
    m_tree.AddFile(QStringLiteral("tile/12/2129/1387.png"), "\x89PNG");
    // The three tiles lie in three folders, so the first folder's message comes while two tiles
    // are still ahead. The answer StopRun must keep those from being begun: one item and done 1
    // instead of 3.
    m_view.onFailure = [](const QString&) { return FailureAnswer::StopRun; };
    Run();
    EXPECT_EQ(m_view.Texts(Kind::Failure),
              QStringList{NotConverted(Tiles(QStringLiteral("tile/12/2127/1387.png")),
                                       QStringLiteral("Leere Datei"))});
    EXPECT_EQ(m_view.Texts(Kind::Item).size(), 1);
    EXPECT_EQ(m_summary.end, RunEnd::Stopped);
    EXPECT_EQ(m_summary.done, 1);
    EXPECT_EQ(m_summary.failed, 1);
}

TEST_F(ConversionRun, TileOutsideAColumnFolderIsNamedAndSkipped) {
    m_tree.AddTile(12, 2127, 1386);
    // One file lies too high and one a level too deep. Both hold real pictures, so their place is
    // the only ground for refusing them.
    const QString top =
        m_tree.AddFile(QStringLiteral("tile/stray.png"), test::Encoded(TileImage(4), "png"));
    const QString deep =
        m_tree.AddFile(QStringLiteral("tile/12/2127/x/5.png"), test::Encoded(TileImage(5), "png"));
    Run();
    const QString reason =
        QStringLiteral("Sie liegt nicht in einem Spaltenordner eines Zoomordners.");
    const QStringList failures = m_view.Texts(Kind::Failure);
    EXPECT_EQ(failures.size(), 2);
    EXPECT_TRUE(failures.contains(NotConverted(top, reason)));
    EXPECT_TRUE(failures.contains(NotConverted(deep, reason)));
    EXPECT_EQ(m_tree.FilesEndingIn(".mrl"), QStringList{m_tree.Mrl(12, 2127, 1386)});
    ExpectNothingLeft();
}

// A BMP that cannot be saved skips its tile without a message; the count says so.
TEST_F(ConversionRun, ReadOnlyColumnFolderSkipsItsTilesWithoutAMessage) {
    m_tree.AddTile(12, 2127, 1386);
    m_tree.AddTile(12, 2128, 1386);
    m_tree.AddTile(12, 2128, 1387);
    m_tree.AddTile(12, 2128, 1388);
    QDir().mkpath(Tiles(QStringLiteral("tilemrl/12/2128")));
    // The child may run as another user and needs the tree opened. The lock is set after that, so
    // that it has the last word.
    test::ReopenTree(m_dir.path());
    // Mode 0555 lets the child list the folder and read its PNGs, but not create the BMP beside
    // them.
    const QByteArray locked = QFile::encodeName(Tiles(QStringLiteral("tile/12/2128")));
    ::chmod(locked.constData(), 0555);
    // m_view and m_summary change in the child's memory only, so the returned list is the outcome
    // here. The permissions are given back before the checks, so that the temporary folder can be
    // removed.
    const QStringList seen = RunInChild();
    ::chmod(locked.constData(), 0777);
    EXPECT_EQ(seen, QStringList{QStringLiteral("done 4 converted 1 failed 3")});
    EXPECT_EQ(m_tree.FilesEndingIn(".mrl"), QStringList{m_tree.Mrl(12, 2127, 1386)});
    ExpectNothingLeft();
}

struct FailRow : rows::NamedRow {
    const char* mode;
    int timeoutSeconds;
    QString reason;
};

class ConverterFailure : public ConversionRun, public ::testing::WithParamInterface<FailRow> {};

// Each tile is named with the converter's reason, its earlier Marlin bitmap stays, the BMP goes,
// and the run goes on.
TEST_P(ConverterFailure, IsNamedPerTileAndKeepsTheEarlierDestination) {
    const FailRow& row = GetParam();
    // Two columns, so that each failure is told by itself; in one folder the two would fold into
    // one message with count 2.
    const QString first = m_tree.AddTile(12, 2127, 1386);
    const QString second = m_tree.AddTile(12, 2128, 1386);
    QDir().mkpath(Tiles(QStringLiteral("tilemrl/12/2127")));
    test::WriteFile(m_tree.Mrl(12, 2127, 1386), "earlier Marlin bitmap");
    // With the time of its writing, this bitmap would count as current and the converter would not
    // be started for the tile.
    SetModified(m_tree.Mrl(12, 2127, 1386), -3600); // older than its tile
    RunStandIn(row.mode, row.timeoutSeconds);
    const QStringList failures = m_view.Texts(Kind::Failure);
    EXPECT_EQ(failures.size(), 2);
    EXPECT_TRUE(failures.contains(NotConverted(first, row.reason)));
    EXPECT_TRUE(failures.contains(NotConverted(second, row.reason)));
    EXPECT_EQ(test::ReadFile(m_tree.Mrl(12, 2127, 1386)), QByteArray("earlier Marlin bitmap"));
    // The second tile had no bitmap before, so a failed converter must not leave a partial one
    // under the final name.
    EXPECT_FALSE(QFileInfo::exists(m_tree.Mrl(12, 2128, 1386)));
    EXPECT_EQ(m_summary.done, 2);
    EXPECT_EQ(m_summary.failed, 2);
    ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ConverterFailure,
    ::testing::Values(
        FailRow{"Fails", "fail", 30,
                QStringLiteral("Der Konverter meldet den Fehlercode 1.\r\nbitmap error.")},
        FailRow{"Crashes", "crash", 30, QStringLiteral("Der Konverter ist abgebrochen.")},
        FailRow{"Hangs", "hang", 1, U(u"Der Konverter lief länger als 1 s und wurde beendet.")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConversionRun, ConverterThatCannotBeStartedIsNamedOnceAndNothingIsCreated) {
    m_tree.AddTile(12, 2127, 1386);
    // The path leads into the fixture's folder, where no such file was made. The converter is
    // checked before the tree is touched, hence no tilemrl folder and no stop question.
    Run(m_dir.filePath(QStringLiteral("no-marlconv")));
    EXPECT_EQ(m_view.Said(),
              QStringList{QStringLiteral("Der Konverter %1 fehlt oder ist nicht ausführbar.")
                              .arg(m_dir.filePath(QStringLiteral("no-marlconv")))});
    EXPECT_FALSE(QFileInfo::exists(Tiles(QStringLiteral("tilemrl"))));
    EXPECT_EQ(m_summary.end, RunEnd::NotStarted);
    EXPECT_EQ(m_view.StopQuestions(), 0) << "the run never began";
    ExpectNothingLeft();
}

TEST_F(ConversionRun, NoTileRootIsOneMessageAndNothingIsCreated) {
    Run();
    EXPECT_EQ(m_view.Said().size(), 1);
    // value(0) gives an empty string if no message was recorded, so the check fails instead of
    // reading past the end of the list.
    EXPECT_TRUE(m_view.Texts(Kind::Message).value(0).contains(Tiles(QStringLiteral("tile"))));
    EXPECT_TRUE(QDir(m_tree.TilesDir()).isEmpty());
    EXPECT_EQ(m_summary.end, RunEnd::NotStarted);
}

TEST_F(ConversionRun, NoPngIsOneMessageAndTotalZero) {
    QDir().mkpath(Tiles(QStringLiteral("tile/9")));
    m_tree.AddFile(QStringLiteral("tile/9/readme.txt"), "not a tile");
    Run();
    EXPECT_EQ(m_view.Texts(Kind::Message),
              QStringList{QStringLiteral("Unter %1 gibt es keine PNG-Datei zu konvertieren.")
                              .arg(Tiles(QStringLiteral("tile")))});
    // The count is told once even when there is nothing to do, and the zoom folder is made
    // although no tile goes into it. Unlike a missing tile root, this is a run that finished.
    EXPECT_EQ(m_view.Counts(), (Counts{{0, 0}}));
    EXPECT_TRUE(QDir(Tiles(QStringLiteral("tilemrl/9"))).exists());
    EXPECT_EQ(m_summary.end, RunEnd::Finished);
    EXPECT_EQ(m_summary.total, 0);
}

TEST_F(ConversionRun, UnreadableFolderIsNamedOnce) {
    m_tree.AddTile(12, 2127, 1386);
    m_tree.AddTile(12, 2128, 1386);
    const QString locked = Tiles(QStringLiteral("tile/12/2128"));
    test::ReopenTree(m_dir.path());
    ::chmod(QFile::encodeName(locked).constData(), 0);
    const QStringList seen = RunInChild();
    ::chmod(QFile::encodeName(locked).constData(), 0777);
    // Mode 0 forbids listing too, so the tile inside is not found: it is missing from done instead
    // of counted as failed, unlike the tiles of a read-only folder.
    EXPECT_EQ(seen, (QStringList{U(u"Diese Ordner können nicht gelesen werden; ihre Kacheln "
                                   u"werden nicht konvertiert:\r\n") +
                                     locked,
                                 QStringLiteral("done 1 converted 1 failed 0")}));
    EXPECT_EQ(m_tree.FilesEndingIn(".mrl"), QStringList{m_tree.Mrl(12, 2127, 1386)});
}

TEST_F(ConversionRun, AStopEndsTheRunAfterTheCurrentTile) {
    m_tree.AddTile(12, 2127, 1386);
    m_tree.AddTile(12, 2127, 1387);
    m_tree.AddTile(12, 2127, 1388);
    // False until the first tile is listed, so the run begins; true from then on, while the slow
    // converter is still working on that tile.
    m_view.onStopRequested = [this] { return m_view.Texts(Kind::Item).size() == 1; };
    RunStandIn("slow");
    EXPECT_EQ(m_tree.FilesEndingIn(".mrl").size(), 1) << "the tile under way is converted";
    EXPECT_EQ(m_view.Texts(Kind::Item).size(), 1);
    EXPECT_EQ(m_view.Said(), QStringList());
    EXPECT_EQ(m_summary.end, RunEnd::Stopped);
    EXPECT_EQ(m_summary.done, 1);
    EXPECT_EQ(m_summary.converted, 1);
    ExpectNothingLeft();
}

} // namespace
} // namespace kestrel::test
