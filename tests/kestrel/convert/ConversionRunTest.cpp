#include "convert/ConversionRun.h"

#include "InChild.h"
#include "PictureFixtures.h"
#include "QStringPrinting.h"
#include "RecordingView.h"
#include "TileTree.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kestrel {
namespace {

using test::RecordingView;
using test::TileImage;
using Kind = test::ViewCall::Kind;
using Counts = std::vector<std::pair<qint64, qint64>>;

QString U(const char16_t* text) {
    return QString::fromUtf16(text);
}

QString Marlconv() {
    return QStringLiteral(MARLCONV_PATH);
}

class ConversionRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir().mkpath(m_tree.TilesDir()));
        qputenv("KESTREL_STANDIN_REAL", MARLCONV_PATH);
    }
    void TearDown() override {
        qunsetenv("KESTREL_STANDIN_MODE");
        qunsetenv("KESTREL_STANDIN_LOG");
        qunsetenv("KESTREL_STANDIN_REAL");
        qunsetenv("KESTREL_STANDIN_ALIVE");
    }

    QString Tiles(const QString& rest) const { return m_tree.Tiles(rest); }

    void Run(const QString& converter = Marlconv(), int timeoutSeconds = 30) {
        m_summary = RunConversion(
            {m_tree.TilesDir(), converter, timeoutSeconds, m_jobs, m_convertAll}, m_view);
    }
    void RunStandIn(const char* mode, int timeoutSeconds = 30) {
        qputenv("KESTREL_STANDIN_MODE", mode);
        Run(QStringLiteral(STANDIN_PATH), timeoutSeconds);
    }

    void ExpectNothingLeft() {
        EXPECT_TRUE(m_tree.FilesEndingIn(".bmp").isEmpty());
        EXPECT_TRUE(m_tree.FilesEndingIn(".alt").isEmpty());
        EXPECT_TRUE(m_tree.FilesEndingIn(".tmp").isEmpty());
        EXPECT_TRUE(m_tree.FilesEndingIn(".part").isEmpty());
    }

    static constexpr QChar kRecord{0x1e};

    // The run in a child process as a user that file permissions hold (nobody, when the tests
    // run as root), under a watchdog: what it said, text by text, then its counts. The tree
    // must be open to that user (test::ReopenTree).
    QStringList RunInChild(const char* standInMode = nullptr) {
        const test::ChildRun run = test::RunInChild(
            [&] {
                if (standInMode != nullptr)
                    RunStandIn(standInMode);
                else
                    Run();
                QStringList seen = m_view.Said();
                seen << QStringLiteral("done %1 converted %2 failed %3")
                            .arg(m_summary.done)
                            .arg(m_summary.converted)
                            .arg(m_summary.failed);
                return seen.join(kRecord).toUtf8();
            },
            std::chrono::seconds(20));
        EXPECT_TRUE(run.finished) << "the run did not end";
        EXPECT_EQ(run.exitCode, 0);
        return QString::fromUtf8(run.output).split(kRecord);
    }

    // The converters the stand-in started, one line each, from KESTREL_STANDIN_LOG.
    QStringList Starts() const {
        const QString text = QString::fromUtf8(test::ReadFile(m_log));
        return text.split(u'\n', Qt::SkipEmptyParts);
    }
    void LogStarts() { qputenv("KESTREL_STANDIN_LOG", QFile::encodeName(m_log)); }

    QTemporaryDir m_dir;
    test::TileTree m_tree{m_dir.filePath(QStringLiteral("Karten"))};
    QString m_log = m_dir.filePath(QStringLiteral("starts.log"));
    RecordingView m_view;
    ConversionSummary m_summary;
    int m_jobs = 1;
    bool m_convertAll = false;
};

QString NotConverted(const QString& png, const QString& reason) {
    return QStringLiteral("Die Kachel %1 wurde nicht konvertiert.\r\n%2").arg(png, reason);
}

// Several tiles of one folder failed for one reason.
// A single tile's failure: the tile is named in front of the reason.
QString NotConvertedText(const QString& png, const QString& reason) {
    return QStringLiteral("Die Kachel %1 wurde nicht konvertiert.\r\n%2").arg(png, reason);
}

QString Folded(qint64 count, const QString& folder, const QString& reason) {
    return QStringLiteral("%1 Kacheln im Ordner %2 wurden nicht konvertiert.\r\n%3")
        .arg(count)
        .arg(folder, reason);
}

// The pid of a process that has ended and been reaped.
qint64 EndedPid() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// Sets the modification time of the file at path.
void SetModified(const QString& path, qint64 secondsFromNow) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(secondsFromNow),
                                 QFileDevice::FileModificationTime));
}

QString Destination(QString png) {
    png.replace(QStringLiteral("/tile/"), QStringLiteral("/tilemrl/"));
    return png.replace(QStringLiteral(".png"), QStringLiteral(".mrl"));
}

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
    EXPECT_EQ(QSet<QString>(listed.begin(), listed.end()),
              QSet<QString>(tiles.begin(), tiles.end()));
    // Each tile is counted as it is done, and its destination told then.
    EXPECT_EQ(m_view.Counts(), (Counts{{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}}));
    QStringList destinations;
    for (const QString& png : listed)
        destinations << Destination(png);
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
    m_view.onStopRequested = [&] {
        const QStringList listed = m_view.Texts(Kind::Item);
        const int i = static_cast<int>(listed.size());
        if (i == 0 || i == seen)
            return false;
        seen = i;
        const QString png = listed.back();
        EXPECT_TRUE(QDir(Tiles(QStringLiteral("tilemrl/9"))).exists());
        EXPECT_TRUE(QDir(Tiles(QStringLiteral("tilemrl/12"))).exists());
        // The count and the destinations follow the tiles done.
        EXPECT_EQ(m_view.Counts().back(), (std::pair<qint64, qint64>{i - 1, 3}));
        EXPECT_EQ(m_view.Texts(Kind::Status).size(), i - 1);
        EXPECT_EQ(QDir(QFileInfo(png).path())
                      .entryList({QStringLiteral(".kestrel-*.bmp")}, QDir::Files | QDir::Hidden)
                      .size(),
                  1);
        for (const QString& tile : tiles) {
            QString column = QFileInfo(tile).path();
            column.replace(QStringLiteral("/tile/"), QStringLiteral("/tilemrl/"));
            bool begun = false;
            for (const QString& item : listed)
                begun = begun || QFileInfo(item).path() == QFileInfo(tile).path();
            EXPECT_EQ(QDir(column).exists(), begun) << column.toStdString();
        }
        return false;
    };
    RunStandIn("slow");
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
    const QStringList logged = QString::fromUtf8(test::ReadFile(log)).split(u'\t');
    ASSERT_EQ(logged.size(), 4) << logged.join(u'|').toStdString();
    EXPECT_EQ(logged[0], QStringLiteral("-d144"));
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
    SetModified(m_tree.Mrl(12, 2127, 1386), -3600); // older than its tile
    Run();
    EXPECT_EQ(m_view.Said(), QStringList());
    EXPECT_TRUE(m_tree.Converted(png, m_tree.Mrl(12, 2127, 1386), Marlconv()));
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
    EXPECT_TRUE(failures.contains(NotConvertedText(Tiles(QStringLiteral("tile/12/2127/1387.png")),
                                                   QStringLiteral("Leere Datei"))));
    EXPECT_TRUE(failures.contains(NotConvertedText(
        Tiles(QStringLiteral("tile/12/2127/1388.png")),
        QStringLiteral(
            "Bitmap kann nicht aus Bild-Datei erstellt werden\r\nunbekanntes Bildformat"))));
    EXPECT_EQ(m_view.Said().size(), 2);
    EXPECT_EQ(m_view.Texts(Kind::Item).size(), 3);
    EXPECT_EQ(m_view.Counts().back(), (std::pair<qint64, qint64>{3, 3}));
    EXPECT_EQ(m_tree.FilesEndingIn(".mrl"), QStringList{m_tree.Mrl(12, 2127, 1386)});
    EXPECT_TRUE(m_tree.Converted(good, m_tree.Mrl(12, 2127, 1386), Marlconv()));
    EXPECT_EQ(m_summary.end, RunEnd::Finished);
    EXPECT_EQ(m_summary.converted, 1);
    EXPECT_EQ(m_summary.failed, 2);
    ExpectNothingLeft();
}

// Repeated failures of one reason in one folder are one message with their count, told once
// the folder is done; a single one keeps its own text, which names its tile.
struct FoldRow {
    const char* name;
    std::vector<std::pair<const char*, QByteArray>> files; // below tile/
    std::vector<std::pair<qint64, const char*>> told;      // count and folder below tile/
};

void PrintTo(const FoldRow& row, std::ostream* os) {
    *os << row.name;
}

const QByteArray kEmpty = "\x89PNG";
const QByteArray kErrorPage = "<html><body>Too many requests</body></html>";
const QString kErrorPageReason =
    QStringLiteral("Bitmap kann nicht aus Bild-Datei erstellt werden\r\nunbekanntes Bildformat");

class FailureFolding : public ConversionRun, public ::testing::WithParamInterface<FoldRow> {};

TEST_P(FailureFolding, OneMessagePerReasonAndFolder) {
    const FoldRow& row = GetParam();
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
                expected << NotConvertedText(Tiles(QStringLiteral("tile/") + QLatin1String(rest)),
                                             reason);
    }
    QStringList told = m_view.Texts(Kind::Failure);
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
    RunStandIn("fail");
    EXPECT_EQ(m_view.Texts(Kind::Failure),
              QStringList{Folded(3, Tiles(QStringLiteral("tile/12/2127")),
                                 QStringLiteral("Der Konverter meldet den Fehlercode 1.\r\n"
                                                "bitmap error."))});
    EXPECT_EQ(m_summary.failed, 3);
    ExpectNothingLeft();
}

// The closing text keeps its form and says what went wrong.
struct ClosingRow {
    const char* name;
    qint64 total, done, converted, failed, current;
    const char* text;
};

void PrintTo(const ClosingRow& row, std::ostream* os) {
    *os << row.name;
}

class ClosingText : public ::testing::TestWithParam<ClosingRow> {};

TEST_P(ClosingText, CountsWhatHappened) {
    const ClosingRow& row = GetParam();
    ConversionSummary summary;
    summary.total = row.total;
    summary.done = row.done;
    summary.converted = row.converted;
    summary.failed = row.failed;
    summary.current = row.current;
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

// Only files named *.png, in any case, are tiles.
struct NameRow {
    const char* name;
    const char* file; // in tile/12/2127
    bool tile;
};

void PrintTo(const NameRow& row, std::ostream* os) {
    *os << row.name;
}

class TileNames : public ConversionRun, public ::testing::WithParamInterface<NameRow> {};

TEST_P(TileNames, OnlyPngNamesAreTiles) {
    const NameRow& row = GetParam();
    const QString path = m_tree.AddFile(QStringLiteral("tile/12/2127/") + QLatin1String(row.file),
                                        test::Encoded(TileImage(3), "png"));
    Run();
    EXPECT_EQ(m_view.Texts(Kind::Item), row.tile ? QStringList{path} : QStringList());
    EXPECT_EQ(m_view.Texts(Kind::Failure), QStringList());
    EXPECT_EQ(m_tree.FilesEndingIn(".mrl").size(), row.tile ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Names, TileNames,
                         ::testing::Values(NameRow{"Lower", "1386.png", true},
                                           NameRow{"Upper", "1386.PNG", true},
                                           NameRow{"Mixed", "1386.Png", true},
                                           NameRow{"BmpOfAPng", "500.png.bmp", false},
                                           NameRow{"Old", "1386.png.old", false},
                                           NameRow{"NoDot", "1386png", false},
                                           NameRow{"Longer", "1386.pngx", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Folders of the tile store that are symbolic links are walked like folders; a link back to
// a folder above it is not walked again.
struct LinkRow {
    const char* name;
    const char* real;   // the tile's real place, below the test's folder
    const char* link;   // the link below tile/
    const char* target; // what it points to, below the test's folder
    int z, x, y;        // the tile as the tile store names it
};

void PrintTo(const LinkRow& row, std::ostream* os) {
    *os << row.name;
}

class LinkedFolders : public ConversionRun, public ::testing::WithParamInterface<LinkRow> {};

TEST_P(LinkedFolders, AreWalkedOnce) {
    const LinkRow& row = GetParam();
    QDir().mkpath(Tiles(QStringLiteral("tile")));
    const QString real = m_dir.filePath(QString::fromLatin1(row.real));
    QDir().mkpath(QFileInfo(real).path());
    test::WriteFile(real, test::Encoded(TileImage(5), "png"));
    const QString link = Tiles(QStringLiteral("tile/") + QLatin1String(row.link));
    QDir().mkpath(QFileInfo(link).path());
    ASSERT_TRUE(QFile::link(m_dir.filePath(QString::fromLatin1(row.target)), link));
    Run();
    EXPECT_EQ(m_view.Texts(Kind::Item), QStringList{m_tree.Tile(row.z, row.x, row.y)});
    EXPECT_EQ(m_view.Said(), QStringList());
    EXPECT_EQ(m_tree.FilesEndingIn(".mrl"), QStringList{m_tree.Mrl(row.z, row.x, row.y)});
    EXPECT_EQ(m_summary.converted, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinkedFolders,
    ::testing::Values(LinkRow{"ZoomFolder", "elsewhere/12/2127/1386.png", "12", "elsewhere/12", 12,
                              2127, 1386},
                      LinkRow{"ColumnFolder", "elsewhere/col/1386.png", "12/2127", "elsewhere/col",
                              12, 2127, 1386},
                      LinkRow{"BackToAFolderAbove", "Karten/tile/12/2127/1386.png", "12/2127/up",
                              "Karten/tile/12", 12, 2127, 1386},
                      LinkRow{"BackToTheTileRoot", "Karten/tile/12/2127/1386.png", "12/root",
                              "Karten/tile", 12, 2127, 1386}),
    [](const auto& info) { return std::string(info.param.name); });

// Whatever lies at the fixed BMP name of earlier releases is neither written through nor
// waited for: the BMP has a name of its own.
struct PlantRow {
    const char* name;
    bool (*plant)(const QString& at, const QString& outside);
};

void PrintTo(const PlantRow& row, std::ostream* os) {
    *os << row.name;
}

class PlantedAtTheOldBmpName : public ConversionRun,
                               public ::testing::WithParamInterface<PlantRow> {};

TEST_P(PlantedAtTheOldBmpName, IsNotWrittenThroughNorWaitedFor) {
    const QString png = m_tree.AddTile(12, 2127, 1386);
    const QString outside = m_dir.filePath(QStringLiteral("outside.txt"));
    test::WriteFile(outside, "not a bitmap");
    const QString at = Tiles(QStringLiteral("tile/12/2127/1386.bmp.part"));
    ASSERT_TRUE(GetParam().plant(at, outside));
    test::ReopenTree(m_dir.path());
    const QStringList seen = RunInChild();
    EXPECT_EQ(seen, QStringList{QStringLiteral("done 1 converted 1 failed 0")});
    EXPECT_EQ(test::ReadFile(outside), QByteArray("not a bitmap"));
    EXPECT_TRUE(m_tree.Converted(png, m_tree.Mrl(12, 2127, 1386), Marlconv()));
}

INSTANTIATE_TEST_SUITE_P(
    Plants, PlantedAtTheOldBmpName,
    ::testing::Values(PlantRow{"LinkOutOfTheStore",
                               [](const QString& at, const QString& outside) {
                                   return QFile::link(outside, at);
                               }},
                      PlantRow{"Fifo",
                               [](const QString& at, const QString&) {
                                   return ::mkfifo(QFile::encodeName(at).constData(), 0666) == 0;
                               }}),
    [](const auto& info) { return std::string(info.param.name); });

// What a killed run of this or an earlier release left is tidied by the next run through its
// folders: its temporary files go, an earlier bitmap set aside comes back where it is missing.
TEST_F(ConversionRun, LeftoversOfAKilledRunAreTidied) {
    m_tree.AddTile(12, 2127, 1386);
    const qint64 ended = EndedPid();
    const QString column = Tiles(QStringLiteral("tile/12/2127"));
    const QString converted = Tiles(QStringLiteral("tilemrl/12/2127"));
    QDir().mkpath(converted);
    const QStringList stale = {
        column + QStringLiteral("/.kestrel-%1-3.bmp").arg(ended),
        column + QStringLiteral("/1390.bmp.part"),
        converted + QStringLiteral("/1386.mrl.%1.7.tmp").arg(ended),
        converted + QStringLiteral("/.kestrel-%1-4.part").arg(ended),
    };
    for (const QString& path : stale)
        test::WriteFile(path, "left over");
    const QString running = column + QStringLiteral("/.kestrel-%1-99.bmp").arg(::getpid());
    test::WriteFile(running, "of a run under way");
    // Set aside by an earlier release: restored where its bitmap is missing, else removed.
    test::WriteFile(converted + QStringLiteral("/1390.mrl.alt"), "earlier 1390");
    test::WriteFile(converted + QStringLiteral("/1391.mrl.alt"), "earlier 1391");
    test::WriteFile(converted + QStringLiteral("/1391.mrl"), "newer 1391");
    Run();
    for (const QString& path : stale)
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    EXPECT_TRUE(QFileInfo::exists(running));
    QFile::remove(running);
    EXPECT_EQ(test::ReadFile(converted + QStringLiteral("/1390.mrl")), "earlier 1390");
    EXPECT_EQ(test::ReadFile(converted + QStringLiteral("/1391.mrl")), "newer 1391");
    EXPECT_EQ(m_view.Said(), QStringList());
    ExpectNothingLeft();
}

TEST_F(ConversionRun, AFailureAnsweredStopRunEndsTheRunAfterThatTile) {
    m_tree.AddFile(QStringLiteral("tile/12/2127/1387.png"), "\x89PNG");
    m_tree.AddFile(QStringLiteral("tile/12/2128/1387.png"), "\x89PNG");
    m_tree.AddFile(QStringLiteral("tile/12/2129/1387.png"), "\x89PNG");
    m_view.onFailure = [](const QString&) { return FailureAnswer::StopRun; };
    Run();
    EXPECT_EQ(m_view.Texts(Kind::Failure),
              QStringList{NotConvertedText(Tiles(QStringLiteral("tile/12/2127/1387.png")),
                                           QStringLiteral("Leere Datei"))});
    EXPECT_EQ(m_view.Texts(Kind::Item).size(), 1);
    EXPECT_EQ(m_summary.end, RunEnd::Stopped);
    EXPECT_EQ(m_summary.done, 1);
    EXPECT_EQ(m_summary.failed, 1);
}

TEST_F(ConversionRun, TileOutsideAColumnFolderIsNamedAndSkipped) {
    m_tree.AddTile(12, 2127, 1386);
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
    test::ReopenTree(m_dir.path());
    const QByteArray locked = QFile::encodeName(Tiles(QStringLiteral("tile/12/2128")));
    ::chmod(locked.constData(), 0555);
    const QStringList seen = RunInChild();
    ::chmod(locked.constData(), 0777);
    EXPECT_EQ(seen, QStringList{QStringLiteral("done 4 converted 1 failed 3")});
    EXPECT_EQ(m_tree.FilesEndingIn(".mrl"), QStringList{m_tree.Mrl(12, 2127, 1386)});
    ExpectNothingLeft();
}

struct FailRow {
    const char* name;
    const char* mode;
    int timeoutSeconds;
    QString reason;
};

void PrintTo(const FailRow& row, std::ostream* os) {
    *os << row.name;
}

class ConverterFailure : public ConversionRun, public ::testing::WithParamInterface<FailRow> {};

// Each tile is named with the converter's reason, its earlier Marlin bitmap stays, the BMP goes,
// and the run goes on.
TEST_P(ConverterFailure, IsNamedPerTileAndKeepsTheEarlierDestination) {
    const FailRow& row = GetParam();
    const QString first = m_tree.AddTile(12, 2127, 1386);
    const QString second = m_tree.AddTile(12, 2128, 1386);
    QDir().mkpath(Tiles(QStringLiteral("tilemrl/12/2127")));
    test::WriteFile(m_tree.Mrl(12, 2127, 1386), "earlier Marlin bitmap");
    SetModified(m_tree.Mrl(12, 2127, 1386), -3600); // older than its tile
    RunStandIn(row.mode, row.timeoutSeconds);
    const QStringList failures = m_view.Texts(Kind::Failure);
    EXPECT_EQ(failures.size(), 2);
    EXPECT_TRUE(failures.contains(NotConverted(first, row.reason)));
    EXPECT_TRUE(failures.contains(NotConverted(second, row.reason)));
    EXPECT_EQ(test::ReadFile(m_tree.Mrl(12, 2127, 1386)), QByteArray("earlier Marlin bitmap"));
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
            EXPECT_EQ(call.text, view.Texts(Kind::Item).value(call.done));
            ended.push_back(call.done);
        }
    std::sort(ended.begin(), ended.end());
    ASSERT_EQ(ended.size(), static_cast<std::size_t>(tiles.size()));
    for (std::size_t i = 0; i < ended.size(); ++i)
        EXPECT_EQ(ended[i], static_cast<qint64>(i));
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
    qsizetype startedAtTheAnswer = 0;
    m_view.onFailure = [&](const QString&) {
        startedAtTheAnswer = m_view.Texts(Kind::Item).size();
        return FailureAnswer::StopRun;
    };
    RunStandIn("slow");
    EXPECT_EQ(m_view.Texts(Kind::Failure),
              QStringList{NotConvertedText(Tiles(QStringLiteral("tile/12/2127/1387.png")),
                                           QStringLiteral("Leere Datei"))});
    EXPECT_EQ(m_view.Texts(Kind::Item).size(), startedAtTheAnswer);
    EXPECT_LT(startedAtTheAnswer, 5);
    EXPECT_EQ(m_summary.end, RunEnd::Stopped);
    ExpectNothingLeft();
}

// Only what changed: a tile whose Marlin bitmap exists, is not empty and is at least as new as
// its PNG is done without a converter, unless every tile is to be converted.
struct ChangeRow {
    const char* name;
    void (*change)(const QString& png, const QString& mrl);
    bool convertAll;
    bool convertedAgain;
};

void PrintTo(const ChangeRow& row, std::ostream* os) {
    *os << row.name;
}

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
    RecordingView second;
    m_convertAll = row.convertAll;
    LogStarts();
    qputenv("KESTREL_STANDIN_MODE", "");
    m_summary = RunConversion(
        {m_tree.TilesDir(), QStringLiteral(STANDIN_PATH), 30, m_jobs, m_convertAll}, second);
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
    EXPECT_EQ(test::ReadFile(m_tree.Mrl(12, 2127, 1387)), before);
    ExpectNothingLeft();
}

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
    EXPECT_EQ(cores.converterJobs,
              std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 32));
    EXPECT_FALSE(cores.convertAll);
}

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
    RunStandIn("hang", 2);
    EXPECT_LT(OwnCpuSeconds() - before, 0.5);
    EXPECT_GE(m_view.StopQuestions(), 20);
    EXPECT_EQ(m_view.Said().size(), 1);
}

} // namespace
} // namespace kestrel
