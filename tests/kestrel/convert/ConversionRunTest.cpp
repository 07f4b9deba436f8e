#include "convert/ConversionRun.h"

#include "PictureFixtures.h"
#include "QStringPrinting.h"
#include "RecordingView.h"
#include "TileTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

namespace kestrel {
namespace {

using testing::RecordingView;
using testing::TileImage;
using Kind = testing::ViewCall::Kind;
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
    }

    QString Tiles(const QString& rest) const { return m_tree.Tiles(rest); }

    void Run(const QString& converter = Marlconv(), int timeoutSeconds = 30) {
        m_summary = RunConversion({m_tree.TilesDir(), converter, timeoutSeconds}, m_view);
    }
    void RunStandIn(const char* mode, int timeoutSeconds = 30) {
        qputenv("KESTREL_STANDIN_MODE", mode);
        Run(QStringLiteral(STANDIN_PATH), timeoutSeconds);
    }

    void ExpectNothingLeft() {
        EXPECT_TRUE(m_tree.FilesEndingIn(".bmp").isEmpty());
        EXPECT_TRUE(m_tree.FilesEndingIn(".alt").isEmpty());
    }

    QTemporaryDir m_dir;
    testing::TileTree m_tree{m_dir.filePath(QStringLiteral("Karten"))};
    RecordingView m_view;
    ConversionSummary m_summary;
};

QString NotConverted(const QString& png, const QString& reason) {
    return QStringLiteral("Die Kachel %1 wurde nicht konvertiert.\r\n%2").arg(png, reason);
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
    // Each tile is counted as it begins, and its destination told as marlconv starts.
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
// tiles still to come do not.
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
        EXPECT_EQ(m_view.Counts().back(), (std::pair<qint64, qint64>{i, 3}));
        EXPECT_EQ(m_view.Texts(Kind::Status).value(i - 1), Destination(png));
        QString bmp = png;
        EXPECT_TRUE(QFileInfo::exists(bmp.replace(QStringLiteral(".png"), QStringLiteral(".bmp"))));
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

TEST_F(ConversionRun, StartsMarlconvWithTheBmpAndTheDestination) {
    const QString png = m_tree.AddTile(12, 2127, 1386);
    const QString log = m_dir.filePath(QStringLiteral("starts.log"));
    qputenv("KESTREL_STANDIN_LOG", QFile::encodeName(log));
    RunStandIn("");
    EXPECT_EQ(QString::fromUtf8(testing::ReadFile(log)),
              QStringLiteral("-d144\t%1\t%2\tsource\n")
                  .arg(Tiles(QStringLiteral("tile/12/2127/1386.bmp")), m_tree.Mrl(12, 2127, 1386)));
    EXPECT_TRUE(m_tree.Converted(png, m_tree.Mrl(12, 2127, 1386), Marlconv()));
}

TEST_F(ConversionRun, ZoomFolderWithALongerNameGivesItsLastTwoCharacters) {
    m_tree.AddTile(12, 2127, 1386);
    const QString odd =
        m_tree.AddFile(QStringLiteral("tile/abc/1/2.png"), testing::Encoded(TileImage(9), "png"));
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
    testing::WriteFile(m_tree.Mrl(12, 2127, 1386), QByteArray(100000, 'x'));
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
    m_tree.AddFile(QStringLiteral("tile/12/2127/1386.png.old"),
                   testing::Encoded(TileImage(3), "png"));
    m_tree.AddFile(QStringLiteral("tile/12/2127/1387.png"), "\x89PNG");
    m_tree.AddFile(QStringLiteral("tile/12/2127/1388.png"),
                   "<html><body>Too many requests</body></html>");
    Run();
    const QStringList failures = m_view.Texts(Kind::Failure);
    EXPECT_EQ(failures.size(), 3);
    EXPECT_TRUE(failures.contains(U(u"Bildformat wird nicht unterstützt")));
    EXPECT_TRUE(failures.contains(QStringLiteral("Leere Datei")));
    EXPECT_TRUE(failures.contains(QStringLiteral(
        "Bitmap kann nicht aus Bild-Datei erstellt werden\r\nunbekanntes Bildformat")));
    EXPECT_EQ(m_view.Said().size(), 3);
    EXPECT_EQ(m_view.Texts(Kind::Item).size(), 4);
    EXPECT_EQ(m_view.Counts().back(), (std::pair<qint64, qint64>{4, 4}));
    EXPECT_EQ(m_tree.FilesEndingIn(".mrl"), QStringList{m_tree.Mrl(12, 2127, 1386)});
    EXPECT_TRUE(m_tree.Converted(good, m_tree.Mrl(12, 2127, 1386), Marlconv()));
    EXPECT_EQ(m_summary.end, RunEnd::Finished);
    EXPECT_EQ(m_summary.converted, 1);
    EXPECT_EQ(m_summary.failed, 3);
    ExpectNothingLeft();
}

TEST_F(ConversionRun, AFailureAnsweredStopRunEndsTheRunAfterThatTile) {
    m_tree.AddFile(QStringLiteral("tile/12/2127/1387.png"), "\x89PNG");
    m_tree.AddFile(QStringLiteral("tile/12/2128/1387.png"), "\x89PNG");
    m_tree.AddFile(QStringLiteral("tile/12/2129/1387.png"), "\x89PNG");
    m_view.onFailure = [](const QString&) { return FailureAnswer::StopRun; };
    Run();
    EXPECT_EQ(m_view.Texts(Kind::Failure), QStringList{QStringLiteral("Leere Datei")});
    EXPECT_EQ(m_view.Texts(Kind::Item).size(), 1);
    EXPECT_EQ(m_summary.end, RunEnd::Stopped);
    EXPECT_EQ(m_summary.done, 1);
    EXPECT_EQ(m_summary.failed, 1);
}

TEST_F(ConversionRun, TileOutsideAColumnFolderIsNamedAndSkipped) {
    m_tree.AddTile(12, 2127, 1386);
    const QString top =
        m_tree.AddFile(QStringLiteral("tile/stray.png"), testing::Encoded(TileImage(4), "png"));
    const QString deep = m_tree.AddFile(QStringLiteral("tile/12/2127/x/5.png"),
                                        testing::Encoded(TileImage(5), "png"));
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

TEST_F(ConversionRun, BmpThatCannotBeSavedIsNamedOnce) {
    m_tree.AddTile(12, 2127, 1386);
    m_tree.AddTile(12, 2127, 1387);
    QDir().mkdir(Tiles(QStringLiteral("tile/12/2127/1387.bmp")));
    Run();
    EXPECT_EQ(m_view.Said(),
              QStringList{QStringLiteral("Die BMP-Datei %1 kann nicht gespeichert werden.")
                              .arg(Tiles(QStringLiteral("tile/12/2127/1387.bmp")))});
    EXPECT_TRUE(QFileInfo::exists(m_tree.Mrl(12, 2127, 1386)));
    EXPECT_FALSE(QFileInfo::exists(m_tree.Mrl(12, 2127, 1387)));
    EXPECT_TRUE(QFileInfo(Tiles(QStringLiteral("tile/12/2127/1387.bmp"))).isDir());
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
    testing::WriteFile(m_tree.Mrl(12, 2127, 1386), "earlier Marlin bitmap");
    RunStandIn(row.mode, row.timeoutSeconds);
    const QStringList failures = m_view.Texts(Kind::Failure);
    EXPECT_EQ(failures.size(), 2);
    EXPECT_TRUE(failures.contains(NotConverted(first, row.reason)));
    EXPECT_TRUE(failures.contains(NotConverted(second, row.reason)));
    EXPECT_EQ(testing::ReadFile(m_tree.Mrl(12, 2127, 1386)), QByteArray("earlier Marlin bitmap"));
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
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every folder";
    m_tree.AddTile(12, 2127, 1386);
    m_tree.AddTile(12, 2128, 1386);
    const QString locked = Tiles(QStringLiteral("tile/12/2128"));
    QFile::setPermissions(locked, QFileDevice::Permissions{});
    Run();
    QFile::setPermissions(locked,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(m_view.Said(), QStringList{U(u"Diese Ordner können nicht gelesen werden; ihre "
                                           u"Kacheln werden nicht konvertiert:\r\n") +
                                         locked});
    EXPECT_EQ(m_tree.FilesEndingIn(".mrl"), QStringList{m_tree.Mrl(12, 2127, 1386)});
    EXPECT_EQ(m_summary.total, 1);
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
