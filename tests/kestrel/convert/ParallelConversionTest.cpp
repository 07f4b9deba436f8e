#include "ConversionRunFixture.h"

namespace kestrel::test {
namespace {

// Several converters at once.

// A tile store of several zoom and column folders.
QStringList AddStore(test::TileTree& tree) {
    QStringList tiles;
    for (int x = 2127; x < 2131; ++x)
        for (int y = 1386; y < 1392; ++y)
            tiles << tree.AddTile(12, x, y);
    for (int y = 2772; y < 2776; ++y)
        tiles << tree.AddTile(13, 4254, y);
    return tiles;
}

// The converted tree's files and their bytes.
std::map<QString, QByteArray> ConvertedFiles(const QString& tilesDir) {
    // The keys start behind tilemrl, for example "/12/2127/1386.mrl", so stores in different
    // folders can compare equal. Hidden files are listed too, which makes a leftover with a
    // leading dot show up as a difference.
    std::map<QString, QByteArray> files;
    const QString root = tilesDir + QStringLiteral("/tilemrl");
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[path.sliced(root.size())] = test::ReadFile(path);
    }
    return files;
}

TEST_F(ConversionRun, SeveralConvertersGiveTheFilesOfOne) {
    const QStringList tiles = AddStore(m_tree);
    Run();
    const std::map<QString, QByteArray> one = ConvertedFiles(m_tree.TilesDir());
    ASSERT_EQ(one.size(), static_cast<std::size_t>(tiles.size()));

    test::TileTree other(m_dir.filePath(QStringLiteral("Andere")));
    AddStore(other);
    RecordingView view;
    const ConversionSummary summary =
        RunConversion({other.TilesDir(), Marlconv(), 30, 8, false}, view);
    EXPECT_EQ(ConvertedFiles(other.TilesDir()), one);
    EXPECT_EQ(view.Said(), QStringList());
    EXPECT_EQ(summary.converted, tiles.size());
    // Started in the order of the walk, as one converter takes them.
    QStringList started = view.Texts(Kind::Item);
    for (QString& path : started)
        path.replace(other.TilesDir(), m_tree.TilesDir());
    EXPECT_EQ(started, m_view.Texts(Kind::Item));
    // Every tile started is told as ended once, by its place in that order.
    std::vector<qint64> ended;
    for (const test::ViewCall& call : view.Calls())
        if (call.kind == Kind::ItemEnded) {
            // For an ended item, done is its index among the started tiles, not a count: 0 stands
            // for the tile started first.
            EXPECT_EQ(call.text, view.Texts(Kind::Item).value(call.done));
            ended.push_back(call.done);
        }
    std::sort(ended.begin(), ended.end());
    ASSERT_EQ(ended.size(), static_cast<std::size_t>(tiles.size()));
    for (std::size_t i = 0; i < ended.size(); ++i)
        EXPECT_EQ(ended[i], static_cast<qint64>(i));
    // AddStore's 4 x 6 + 4 = 28 tiles give 29 entries, from {0, 28} to {28, 28}: the count is told
    // once before a tile is done and then after each one.
    const Counts counts = view.Counts();
    ASSERT_EQ(counts.size(), static_cast<std::size_t>(tiles.size()) + 1);
    for (std::size_t i = 0; i < counts.size(); ++i)
        EXPECT_EQ(counts[i], (std::pair<qint64, qint64>{static_cast<qint64>(i), tiles.size()}));
    ExpectNothingLeft();
}

class ConverterLimit : public ConversionRun, public ::testing::WithParamInterface<int> {};

TEST_P(ConverterLimit, IsNeverPassedAndReached) {
    m_jobs = GetParam();
    for (int y = 1386; y < 1398; ++y)
        m_tree.AddTile(12, 2127, y);
    const QString alive = m_dir.filePath(QStringLiteral("alive"));
    qputenv("KESTREL_STANDIN_ALIVE", QFile::encodeName(alive));
    RunStandIn("slow");
    // "<alive now> <most alive at once>"
    EXPECT_EQ(test::ReadFile(alive), QByteArray("0 ") + QByteArray::number(m_jobs));
    EXPECT_EQ(m_summary.converted, 12);
    ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(Jobs, ConverterLimit, ::testing::Values(1, 3, 4),
                         [](const auto& info) { return std::to_string(info.param); });

// A stop starts no tile more; the converters under way finish and leave nothing behind.
TEST_F(ConversionRun, AStopLetsTheConvertersUnderWayFinish) {
    m_jobs = 4;
    for (int y = 1386; y < 1398; ++y)
        m_tree.AddTile(12, 2127, y);
    LogStarts();
    // Asks for the stop once four tiles are started, as many as there are converters, so that four
    // are under way and eight of the twelve are left.
    m_view.onStopRequested = [this] { return m_view.Texts(Kind::Item).size() >= 4; };
    RunStandIn("slow");
    EXPECT_EQ(m_view.Texts(Kind::Item).size(), 4);
    EXPECT_EQ(Starts().size(), 4);
    EXPECT_EQ(m_summary.end, RunEnd::Stopped);
    EXPECT_EQ(m_summary.done, 4);
    EXPECT_EQ(m_summary.converted, 4);
    EXPECT_EQ(m_tree.FilesEndingIn(".mrl").size(), 4);
    EXPECT_EQ(m_view.Counts().back(), (std::pair<qint64, qint64>{4, 12}));
    ExpectNothingLeft();
}

TEST_F(ConversionRun, FailuresOfSeveralConvertersAreFoldedPerFolder) {
    m_jobs = 4;
    for (int x = 2127; x < 2130; ++x)
        for (int y = 1386; y < 1390; ++y)
            m_tree.AddTile(12, x, y);
    RunStandIn("fail");
    // The folders' messages can come in any order. Four failures in one folder make one message,
    // which carries the last line of standard error, "bitmap error.", and not the line before it.
    QStringList told = m_view.Texts(Kind::Failure);
    told.sort();
    QStringList expected;
    for (int x = 2127; x < 2130; ++x)
        expected << Folded(4, Tiles(QStringLiteral("tile/12/%1").arg(x)),
                           QStringLiteral("Der Konverter meldet den Fehlercode 1.\r\n"
                                          "bitmap error."));
    EXPECT_EQ(told, expected);
    EXPECT_EQ(m_summary.failed, 12);
    ExpectNothingLeft();
}

// A box answered "Abbrechen" starts no tile more, also with several converters.
TEST_F(ConversionRun, AFailureAnsweredStopRunStartsNoTileMore) {
    m_jobs = 2;
    m_tree.AddFile(QStringLiteral("tile/12/2127/1387.png"), kEmpty);
    for (int x = 2128; x < 2132; ++x)
        m_tree.AddTile(12, x, 1386);
    // The second converter may or may not have started a tile when the empty file is reported, so
    // the number is taken inside the answer. It has to stay unchanged until the run ends.
    qsizetype startedAtTheAnswer = 0;
    m_view.onFailure = [&](const QString&) {
        startedAtTheAnswer = m_view.Texts(Kind::Item).size();
        return FailureAnswer::StopRun;
    };
    RunStandIn("slow");
    EXPECT_EQ(m_view.Texts(Kind::Failure),
              QStringList{NotConverted(Tiles(QStringLiteral("tile/12/2127/1387.png")),
                                       QStringLiteral("Leere Datei"))});
    EXPECT_EQ(m_view.Texts(Kind::Item).size(), startedAtTheAnswer);
    EXPECT_LT(startedAtTheAnswer, 5);
    EXPECT_EQ(m_summary.end, RunEnd::Stopped);
    ExpectNothingLeft();
}

} // namespace
} // namespace kestrel::test
