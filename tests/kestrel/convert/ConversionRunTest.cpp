#include "ConversionRunFixture.h"
#include "NamedRow.h"

namespace kestrel::test {
namespace {

// The main path: every tile converted into the converted tree, and only what changed.

TEST_F(ConversionRun, ConvertsEveryTileIntoTheConvertedTree) {
    const QStringList tiles = {m_tree.AddTile(12, 2127, 1386), m_tree.AddTile(12, 2127, 1387),
                               m_tree.AddTile(12, 2128, 1386), m_tree.AddTile(9, 266, 173)};
    Run();
    EXPECT_EQ(m_view.Said(), QStringList());
    EXPECT_TRUE(m_tree.Converted(tiles[0], m_tree.Mrl(12, 2127, 1386), Marlconv()));
    EXPECT_TRUE(m_tree.Converted(tiles[1], m_tree.Mrl(12, 2127, 1387), Marlconv()));
    EXPECT_TRUE(m_tree.Converted(tiles[2], m_tree.Mrl(12, 2128, 1386), Marlconv()));
    EXPECT_TRUE(m_tree.Converted(tiles[3], m_tree.Mrl(9, 266, 173), Marlconv()));
    const QStringList listed = m_view.Texts(Kind::Item);
    ASSERT_EQ(listed.size(), 4);
    // Compared as sets, since the order of the tiles is left open; the size check before it
    // catches a tile listed twice.
    EXPECT_EQ(QSet<QString>(listed.begin(), listed.end()),
              QSet<QString>(tiles.begin(), tiles.end()));
    // Each tile is counted as it is done, and its destination told then.
    EXPECT_EQ(m_view.Counts(), (Counts{{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}}));
    QStringList destinations;
    for (const QString& png : listed)
        destinations << Destination(png);
    // The destinations must come in the order of the items. This relies on m_jobs being 1, so that
    // one tile ends before the next is listed.
    EXPECT_EQ(m_view.Texts(Kind::Status), destinations);
    EXPECT_FALSE(m_view.LastPicture().isNull());
    EXPECT_EQ(m_summary.end, RunEnd::Finished);
    EXPECT_EQ(m_summary.total, 4);
    EXPECT_EQ(m_summary.done, 4);
    EXPECT_EQ(m_summary.converted, 4);
    EXPECT_EQ(m_summary.failed, 0);
    ExpectNothingLeft();
}

// While tile i converts: its BMP exists, its column folder exists and the column folders of
// tiles still to come do not; the count says how many are done.
TEST_F(ConversionRun, WhileEachTileConverts) {
    const QStringList tiles = {m_tree.AddTile(12, 2127, 1386), m_tree.AddTile(12, 2128, 1386),
                               m_tree.AddTile(9, 266, 173)};
    int seen = 0;
    // The view is asked whether to stop while a converter runs, which makes this the place to look
    // at the tree in mid-run. The answer false lets the run go on.
    m_view.onStopRequested = [&] {
        const QStringList listed = m_view.Texts(Kind::Item);
        const int i = static_cast<int>(listed.size());
        // Nothing is listed before the first tile, and the question can come many times per tile;
        // the checks below run once for each.
        if (i == 0 || i == seen)
            return false;
        seen = i;
        const QString png = listed.back();
        EXPECT_TRUE(QDir(Tiles(QStringLiteral("tilemrl/9"))).exists());
        EXPECT_TRUE(QDir(Tiles(QStringLiteral("tilemrl/12"))).exists());
        // The count and the destinations follow the tiles done.
        EXPECT_EQ(m_view.Counts().back(), (std::pair<qint64, qint64>{i - 1, 3}));
        EXPECT_EQ(m_view.Texts(Kind::Status).size(), i - 1);
        // The BMP's name begins with a dot, so without QDir::Hidden the list would be empty.
        EXPECT_EQ(QDir(QFileInfo(png).path())
                      .entryList({QStringLiteral(".kestrel-*.bmp")}, QDir::Files | QDir::Hidden)
                      .size(),
                  1);
        for (const QString& tile : tiles) {
            QString column = QFileInfo(tile).path();
            column.replace(QStringLiteral("/tile/"), QStringLiteral("/tilemrl/"));
            // A column folder counts as begun once one of its tiles is listed; it must exist then
            // and not before.
            bool begun = false;
            for (const QString& item : listed)
                begun = begun || QFileInfo(item).path() == QFileInfo(tile).path();
            EXPECT_EQ(QDir(column).exists(), begun) << column.toStdString();
        }
        return false;
    };
    RunStandIn("slow");
    // Without this the test would pass even if the view were never asked and no check inside the
    // lambda ran.
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(m_view.Said(), QStringList());
    EXPECT_TRUE(m_tree.Converted(tiles[1], m_tree.Mrl(12, 2128, 1386), Marlconv()));
    ExpectNothingLeft();
}

// The BMP is a file of its own, made new beside the PNG under a name no one else uses.
TEST_F(ConversionRun, StartsMarlconvWithANewBmpAndTheDestination) {
    const QString png = m_tree.AddTile(12, 2127, 1386);
    const QString log = m_dir.filePath(QStringLiteral("starts.log"));
    qputenv("KESTREL_STANDIN_LOG", QFile::encodeName(log));
    RunStandIn("");
    // A start is logged as one line with its fields parted by tabs, so four fields also mean a
    // single start. The split leaves the newline on the last field.
    const QStringList logged = QString::fromUtf8(test::ReadFile(log)).split(u'\t');
    ASSERT_EQ(logged.size(), 4) << logged.join(u'|').toStdString();
    EXPECT_EQ(logged[0], QStringLiteral("-d144"));
    // The path is escaped because a plain dot in it would match any character. The name holds the
    // process id and a number, for example .kestrel-4711-1.bmp.
    EXPECT_TRUE(QRegularExpression(
                    QStringLiteral("^%1/\\.kestrel-%2-\\d+\\.bmp$")
                        .arg(QRegularExpression::escape(Tiles(QStringLiteral("tile/12/2127"))))
                        .arg(::getpid()))
                    .match(logged[1])
                    .hasMatch())
        << logged[1].toStdString();
    EXPECT_EQ(logged[2], m_tree.Mrl(12, 2127, 1386));
    EXPECT_EQ(logged[3], QStringLiteral("source\n"));
    EXPECT_TRUE(m_tree.Converted(png, m_tree.Mrl(12, 2127, 1386), Marlconv()));
    ExpectNothingLeft();
}

TEST_F(ConversionRun, ZoomFolderWithALongerNameGivesItsLastTwoCharacters) {
    m_tree.AddTile(12, 2127, 1386);
    const QString odd =
        m_tree.AddFile(QStringLiteral("tile/abc/1/2.png"), test::Encoded(TileImage(9), "png"));
    // The zoom folder is made from the last two characters, but the tile's destination keeps the
    // full name. tilemrl/abc is therefore missing, and the column folder 1 cannot be made in it.
    Run();
    EXPECT_TRUE(QDir(Tiles(QStringLiteral("tilemrl/bc"))).exists());
    EXPECT_FALSE(QDir(Tiles(QStringLiteral("tilemrl/abc"))).exists());
    // Its tiles have no zoom folder to go into.
    EXPECT_EQ(m_view.Texts(Kind::Failure),
              QStringList{NotConverted(odd, QStringLiteral("Der Ordner %1 kann nicht angelegt "
                                                           "werden.")
                                                .arg(Tiles(QStringLiteral("tilemrl/abc/1"))))});
    EXPECT_EQ(m_view.Said().size(), 1);
    EXPECT_TRUE(QFileInfo::exists(m_tree.Mrl(12, 2127, 1386)));
    EXPECT_EQ(m_summary.converted, 1);
    EXPECT_EQ(m_summary.failed, 1);
    ExpectNothingLeft();
}

TEST_F(ConversionRun, ExistingConvertedTreeIsReplacedWithoutAMessage) {
    const QString png = m_tree.AddTile(12, 2127, 1386);
    QDir().mkpath(Tiles(QStringLiteral("tilemrl/12/2127")));
    test::WriteFile(m_tree.Mrl(12, 2127, 1386), QByteArray(100000, 'x'));
    // Without the earlier time the filler would be newer than the PNG and stay as current.
    SetModified(m_tree.Mrl(12, 2127, 1386), -3600); // older than its tile
    Run();
    EXPECT_EQ(m_view.Said(), QStringList());
    EXPECT_TRUE(m_tree.Converted(png, m_tree.Mrl(12, 2127, 1386), Marlconv()));
    // Now the bitmap is newer than its PNG, so this run passes it over, again without a message.
    Run();
    EXPECT_EQ(m_view.Said(), QStringList());
    EXPECT_TRUE(m_tree.Converted(png, m_tree.Mrl(12, 2127, 1386), Marlconv()));
    ExpectNothingLeft();
}

TEST_F(ConversionRun, RefusedTilesAreNamedListedAndSkipped) {
    const QString good = m_tree.AddTile(12, 2127, 1386);
    m_tree.AddFile(QStringLiteral("tile/12/2127/1387.png"), "\x89PNG");
    m_tree.AddFile(QStringLiteral("tile/12/2127/1388.png"),
                   "<html><body>Too many requests</body></html>");
    Run();
    const QStringList failures = m_view.Texts(Kind::Failure);
    EXPECT_EQ(failures.size(), 2);
    EXPECT_TRUE(failures.contains(NotConverted(Tiles(QStringLiteral("tile/12/2127/1387.png")),
                                               QStringLiteral("Leere Datei"))));
    EXPECT_TRUE(failures.contains(NotConverted(
        Tiles(QStringLiteral("tile/12/2127/1388.png")),
        QStringLiteral(
            "Bitmap kann nicht aus Bild-Datei erstellt werden\r\nunbekanntes Bildformat"))));
    EXPECT_EQ(m_view.Said().size(), 2);
    EXPECT_EQ(m_view.Texts(Kind::Item).size(), 3);
    // Refused tiles count as done and are listed like the good one, so the count still reaches 3
    // of 3.
    EXPECT_EQ(m_view.Counts().back(), (std::pair<qint64, qint64>{3, 3}));
    EXPECT_EQ(m_tree.FilesEndingIn(".mrl"), QStringList{m_tree.Mrl(12, 2127, 1386)});
    EXPECT_TRUE(m_tree.Converted(good, m_tree.Mrl(12, 2127, 1386), Marlconv()));
    EXPECT_EQ(m_summary.end, RunEnd::Finished);
    EXPECT_EQ(m_summary.converted, 1);
    EXPECT_EQ(m_summary.failed, 2);
    ExpectNothingLeft();
}

// Only what changed: a tile whose Marlin bitmap exists, is not empty and is at least as new as
// its PNG is done without a converter, unless every tile is to be converted.
struct ChangeRow : rows::NamedRow {
    // Applied to the first of three tiles between the two runs. A plain function pointer can hold
    // the rows' lambdas because they capture nothing.
    void (*change)(const QString& png, const QString& mrl);
    bool convertAll;
    bool convertedAgain;
};

class OnlyWhatChanged : public ConversionRun, public ::testing::WithParamInterface<ChangeRow> {};

TEST_P(OnlyWhatChanged, IsConvertedAgain) {
    const ChangeRow& row = GetParam();
    const QString changed = m_tree.AddTile(12, 2127, 1386);
    m_tree.AddTile(12, 2127, 1387);
    m_tree.AddTile(12, 2128, 1386);
    Run();
    ASSERT_EQ(m_summary.converted, 3);
    const QByteArray before = test::ReadFile(m_tree.Mrl(12, 2127, 1387));
    row.change(changed, m_tree.Mrl(12, 2127, 1386));

    m_view.onStopRequested = {};
    // A view of its own keeps the items and counts of the first run out of the checks. Run passes
    // m_view, so RunConversion is called directly below.
    RecordingView second;
    m_convertAll = row.convertAll;
    LogStarts();
    qputenv("KESTREL_STANDIN_MODE", "");
    m_summary = RunConversion(
        {m_tree.TilesDir(), QStringLiteral(STANDIN_PATH), 30, m_jobs, m_convertAll}, second);
    // PngTouched expects 1 converted and 2 current, ConvertAll 3 and 0, Nothing 0 and 3. A current
    // tile is still listed and counted as done.
    const qint64 again = row.convertAll ? 3 : row.convertedAgain ? 1 : 0;
    EXPECT_EQ(Starts().size(), again);
    EXPECT_EQ(m_summary.converted, again);
    EXPECT_EQ(m_summary.current, 3 - again);
    EXPECT_EQ(m_summary.done, 3);
    EXPECT_EQ(m_summary.failed, 0);
    EXPECT_EQ(second.Texts(Kind::Item).size(), 3);
    EXPECT_EQ(second.Counts().back(), (std::pair<qint64, qint64>{3, 3}));
    EXPECT_EQ(second.Said(), QStringList());
    EXPECT_TRUE(m_tree.Converted(changed, m_tree.Mrl(12, 2127, 1386), Marlconv()));
    // The untouched neighbour keeps its bytes; under ConvertAll it is made anew and must come out
    // the same.
    EXPECT_EQ(test::ReadFile(m_tree.Mrl(12, 2127, 1387)), before);
    ExpectNothingLeft();
}

// A time 60 s ahead puts the PNG clearly after the bitmap just written. The emptied bitmap is
// newer than its PNG, so there only its size sends the tile back to the converter.
INSTANTIATE_TEST_SUITE_P(
    Changes, OnlyWhatChanged,
    ::testing::Values(
        ChangeRow{"Nothing", [](const QString&, const QString&) {}, false, false},
        ChangeRow{"PngTouched", [](const QString& png, const QString&) { SetModified(png, 60); },
                  false, true},
        ChangeRow{"MarlinBitmapOlder",
                  [](const QString&, const QString& mrl) { SetModified(mrl, -3600); }, false, true},
        ChangeRow{"MarlinBitmapEmpty",
                  [](const QString&, const QString& mrl) { test::WriteFile(mrl, {}); }, false,
                  true},
        ChangeRow{"MarlinBitmapGone",
                  [](const QString&, const QString& mrl) { QFile::remove(mrl); }, false, true},
        ChangeRow{"ConvertAll", [](const QString&, const QString&) {}, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConversionJobFor, TakesTheSettings) {
    ProgramSettings settings;
    settings.ConverterTimeoutSeconds = 7;
    settings.ConverterJobs = 3;
    settings.ConvertAll = 1;
    const ConversionJob job =
        ConversionJobFor(QStringLiteral("/k"), QStringLiteral("/m"), settings);
    EXPECT_EQ(job.tilesDir, QStringLiteral("/k"));
    EXPECT_EQ(job.converter, QStringLiteral("/m"));
    EXPECT_EQ(job.timeoutSeconds, 7);
    EXPECT_EQ(job.converterJobs, 3);
    EXPECT_TRUE(job.convertAll);
    // 0: the machine's cores, at most 32.
    settings.ConverterJobs = 0;
    settings.ConvertAll = 0;
    const ConversionJob cores = ConversionJobFor({}, {}, settings);
    // hardware_concurrency may return 0 when the number is unknown, which the lower bound turns
    // into 1; 64 cores give 32.
    EXPECT_EQ(cores.converterJobs,
              std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 32));
    EXPECT_FALSE(cores.convertAll);
}

// Adds user and system time of this process over its threads: 1 s 250000 µs and 0 s 500000 µs give
// 1.75. RUSAGE_SELF leaves child processes out, so the converter's own work does not count.
double OwnCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The wait for a converter sleeps, and asks the view all the while whether to stop.
TEST_F(ConversionRun, WaitingForTheConverterBurnsNoCpuAndAsksTheView) {
    m_tree.AddTile(12, 2127, 1386);
    const double before = OwnCpuSeconds();
    // The converter hangs until the 2 s are over. A busy wait would use about 2 s of processor
    // time, far beyond 0.5, and 20 questions in that time mean one every 100 ms on average.
    RunStandIn("hang", 2);
    EXPECT_LT(OwnCpuSeconds() - before, 0.5);
    EXPECT_GE(m_view.StopQuestions(), 20);
    EXPECT_EQ(m_view.Said().size(), 1);
}

} // namespace
} // namespace kestrel::test
