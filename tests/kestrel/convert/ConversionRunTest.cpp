#include "convert/ConversionRun.h"

#include "FakeMainWindow.h"
#include "PictureFixtures.h"
#include "QStringPrinting.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <sys/resource.h>
#include <unistd.h>

namespace kestrel {
namespace {

using testing::FakeMainWindow;
using testing::To565;

QString U(const char16_t* text) {
    return QString::fromUtf16(text);
}

// A tile of its own pattern, so that a tile converted into another's place shows.
QImage TileImage(int seed) {
    QImage tile = testing::PatternPicture(32, 32);
    for (int y = 0; y < tile.height(); ++y) {
        for (int x = 0; x < tile.width(); ++x)
            tile.setPixel(x, y, tile.pixel(x, y) ^ static_cast<QRgb>(seed * 0x00251F0B));
    }
    return tile;
}

class ConversionRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_tilesDir = m_dir.filePath(QStringLiteral("Karten"));
        ASSERT_TRUE(QDir().mkpath(m_tilesDir));
        m_window.Show();
        m_window.Dir1().SetPath(m_tilesDir);
        qputenv("KESTREL_STANDIN_REAL", MARLCONV_PATH);
    }
    void TearDown() override {
        qunsetenv("KESTREL_STANDIN_MODE");
        qunsetenv("KESTREL_STANDIN_LOG");
        qunsetenv("KESTREL_STANDIN_REAL");
    }

    QString Tiles(const QString& rest) const { return m_tilesDir + QStringLiteral("/") + rest; }
    QString Tile(int z, int x, int y) const {
        return Tiles(QStringLiteral("tile/%1/%2/%3.png").arg(z).arg(x).arg(y));
    }
    QString Mrl(int z, int x, int y) const {
        return Tiles(QStringLiteral("tilemrl/%1/%2/%3.mrl").arg(z).arg(x).arg(y));
    }
    // A real PNG tile at tile/z/x/y.png.
    QString AddTile(int z, int x, int y) {
        const QString path = Tile(z, x, y);
        QDir().mkpath(QFileInfo(path).path());
        m_images[path] = TileImage(static_cast<int>(m_images.size()) + 1);
        testing::WriteFile(path, testing::Encoded(m_images[path], "png"));
        return path;
    }
    QString AddFile(const QString& rest, const QByteArray& bytes) {
        const QString path = Tiles(rest);
        QDir().mkpath(QFileInfo(path).path());
        testing::WriteFile(path, bytes);
        return path;
    }

    void Run(const QString& converter = QStringLiteral(MARLCONV_PATH), int timeoutSeconds = 30) {
        RunConversion(m_window, m_state, {converter, timeoutSeconds});
    }
    void RunStandIn(const char* mode, int timeoutSeconds = 30) {
        qputenv("KESTREL_STANDIN_MODE", mode);
        Run(QStringLiteral(STANDIN_PATH), timeoutSeconds);
    }

    // The Marlin bitmap, converted back by marlconv, holds the tile's pixels at 16 bits.
    void ExpectConverted(const QString& png, const QString& mrl) {
        ASSERT_TRUE(QFileInfo::exists(mrl)) << mrl.toStdString();
        const QString back = m_dir.filePath(QStringLiteral("back.bmp"));
        QProcess marlconv;
        marlconv.start(QStringLiteral(MARLCONV_PATH), {mrl, back});
        ASSERT_TRUE(marlconv.waitForFinished(30000));
        ASSERT_EQ(marlconv.exitCode(), 0);
        const QImage result(back);
        const QImage& tile = m_images.at(png);
        ASSERT_EQ(result.size(), tile.size());
        for (int y = 0; y < tile.height(); ++y) {
            for (int x = 0; x < tile.width(); ++x)
                ASSERT_EQ(To565(result.pixel(x, y)), To565(tile.pixel(x, y))) << x << "," << y;
        }
        QFile::remove(back);
    }

    // Every file below the tiles folder whose name ends in suffix.
    QStringList FilesEndingIn(const char* suffix) const {
        QStringList files;
        QDirIterator it(m_tilesDir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.endsWith(QLatin1String(suffix)))
                files << path;
        }
        return files;
    }

    QStringList Messages() const {
        QStringList texts;
        for (const auto& message : m_window.messages)
            texts << message.text;
        return texts;
    }

    void ExpectRunEnded() {
        EXPECT_EQ(m_window.Dir1().Path(), m_tilesDir);
        EXPECT_EQ(m_window.cmd_Convert().Caption(), QStringLiteral("start"));
        EXPECT_FALSE(m_window.InputLocked());
        EXPECT_TRUE(FilesEndingIn(".bmp").isEmpty());
        EXPECT_TRUE(FilesEndingIn(".alt").isEmpty());
    }

    QTemporaryDir m_dir;
    QString m_tilesDir;
    FakeMainWindow m_window;
    AppState m_state;
    std::map<QString, QImage> m_images;
};

QString NotConverted(const QString& png, const QString& reason) {
    return QStringLiteral("Die Kachel %1 wurde nicht konvertiert.\r\n%2").arg(png, reason);
}

TEST_F(ConversionRun, ConvertsEveryTileIntoTheConvertedTree) {
    const QStringList tiles = {AddTile(12, 2127, 1386), AddTile(12, 2127, 1387),
                               AddTile(12, 2128, 1386), AddTile(9, 266, 173)};
    Run();
    EXPECT_EQ(Messages(), QStringList());
    ExpectConverted(tiles[0], Mrl(12, 2127, 1386));
    ExpectConverted(tiles[1], Mrl(12, 2127, 1387));
    ExpectConverted(tiles[2], Mrl(12, 2128, 1386));
    ExpectConverted(tiles[3], Mrl(9, 266, 173));
    EXPECT_TRUE(m_window.List1().IsVisible());
    ASSERT_EQ(m_window.List1().ListCount(), 4);
    QStringList listed;
    for (int i = 0; i < 4; ++i)
        listed << m_window.List1().List(i);
    EXPECT_EQ(QSet<QString>(listed.begin(), listed.end()),
              QSet<QString>(tiles.begin(), tiles.end()));
    EXPECT_EQ(m_window.List1().ListIndex(), 3);
    EXPECT_EQ(m_window.ProgressBar2().Max(), 4);
    EXPECT_EQ(m_window.ProgressBar2().Value(), 4);
    EXPECT_EQ(m_window.Label8().Caption(), QStringLiteral("4 von 4 konvertiert"));
    QString last = listed[3];
    EXPECT_EQ(m_window.Label9().Caption(),
              last.replace(QStringLiteral("/tile/"), QStringLiteral("/tilemrl/"))
                  .replace(QStringLiteral(".png"), QStringLiteral(".mrl")));
    EXPECT_TRUE(m_window.Picture1().HasPicture());
    ExpectRunEnded();
}

// While tile i converts: its BMP exists, the labels tell of it, its column folder exists and
// the column folders of tiles still to come do not.
TEST_F(ConversionRun, ShowsEachTileWhileItConverts) {
    const QStringList tiles = {AddTile(12, 2127, 1386), AddTile(12, 2128, 1386),
                               AddTile(9, 266, 173)};
    int seen = 0;
    m_window.onProcessEvents = [&] {
        const int i = m_window.List1().ListCount();
        if (i == 0 || i == seen)
            return;
        seen = i;
        const QString png = m_window.List1().List(i - 1);
        EXPECT_TRUE(QDir(Tiles(QStringLiteral("tilemrl/9"))).exists());
        EXPECT_TRUE(QDir(Tiles(QStringLiteral("tilemrl/12"))).exists());
        EXPECT_EQ(m_window.Label8().Caption(), QStringLiteral("%1 von 3 konvertiert").arg(i));
        QString destination = png;
        destination.replace(QStringLiteral("/tile/"), QStringLiteral("/tilemrl/"));
        destination.replace(QStringLiteral(".png"), QStringLiteral(".mrl"));
        EXPECT_EQ(m_window.Label9().Caption(), destination);
        EXPECT_EQ(m_window.ProgressBar2().Value(), i);
        QString bmp = png;
        EXPECT_TRUE(QFileInfo::exists(bmp.replace(QStringLiteral(".png"), QStringLiteral(".bmp"))));
        for (const QString& tile : tiles) {
            QString column = QFileInfo(tile).path();
            column.replace(QStringLiteral("/tile/"), QStringLiteral("/tilemrl/"));
            bool listed = false;
            for (int k = 0; k < i; ++k)
                listed =
                    listed || QFileInfo(m_window.List1().List(k)).path() == QFileInfo(tile).path();
            EXPECT_EQ(QDir(column).exists(), listed) << column.toStdString();
        }
    };
    RunStandIn("slow");
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(Messages(), QStringList());
    ExpectConverted(tiles[1], Mrl(12, 2128, 1386));
    ExpectRunEnded();
}

TEST_F(ConversionRun, StartsMarlconvWithTheBmpAndTheDestination) {
    const QString png = AddTile(12, 2127, 1386);
    const QString log = m_dir.filePath(QStringLiteral("starts.log"));
    qputenv("KESTREL_STANDIN_LOG", QFile::encodeName(log));
    RunStandIn("");
    EXPECT_EQ(QString::fromUtf8(testing::ReadFile(log)),
              QStringLiteral("-d144\t%1\t%2\tsource\n")
                  .arg(Tiles(QStringLiteral("tile/12/2127/1386.bmp")), Mrl(12, 2127, 1386)));
    ExpectConverted(png, Mrl(12, 2127, 1386));
}

TEST_F(ConversionRun, ZoomFolderWithALongerNameGivesItsLastTwoCharacters) {
    AddTile(12, 2127, 1386);
    const QString odd =
        AddFile(QStringLiteral("tile/abc/1/2.png"), testing::Encoded(TileImage(9), "png"));
    Run();
    EXPECT_TRUE(QDir(Tiles(QStringLiteral("tilemrl/bc"))).exists());
    EXPECT_FALSE(QDir(Tiles(QStringLiteral("tilemrl/abc"))).exists());
    // Its tiles have no zoom folder to go into.
    EXPECT_EQ(Messages(), QStringList{NotConverted(
                              odd, QStringLiteral("Der Ordner %1 kann nicht angelegt werden.")
                                       .arg(Tiles(QStringLiteral("tilemrl/abc/1"))))});
    EXPECT_TRUE(QFileInfo::exists(Mrl(12, 2127, 1386)));
    ExpectRunEnded();
}

TEST_F(ConversionRun, ExistingConvertedTreeIsReplacedWithoutAMessage) {
    const QString png = AddTile(12, 2127, 1386);
    QDir().mkpath(Tiles(QStringLiteral("tilemrl/12/2127")));
    testing::WriteFile(Mrl(12, 2127, 1386), QByteArray(100000, 'x'));
    Run();
    EXPECT_EQ(Messages(), QStringList());
    ExpectConverted(png, Mrl(12, 2127, 1386));
    Run();
    EXPECT_EQ(Messages(), QStringList());
    ExpectConverted(png, Mrl(12, 2127, 1386));
    ExpectRunEnded();
}

TEST_F(ConversionRun, RefusedTilesAreNamedListedAndSkipped) {
    const QString good = AddTile(12, 2127, 1386);
    const QString old =
        AddFile(QStringLiteral("tile/12/2127/1386.png.old"), testing::Encoded(TileImage(3), "png"));
    const QString tiny = AddFile(QStringLiteral("tile/12/2127/1387.png"), "\x89PNG");
    const QString page = AddFile(QStringLiteral("tile/12/2127/1388.png"),
                                 "<html><body>Too many requests</body></html>");
    Run();
    const QStringList messages = Messages();
    EXPECT_EQ(messages.size(), 3);
    EXPECT_TRUE(messages.contains(U(u"Bildformat wird nicht unterstützt")));
    EXPECT_TRUE(messages.contains(QStringLiteral("Leere Datei")));
    EXPECT_TRUE(messages.contains(QStringLiteral(
        "Bitmap kann nicht aus Bild-Datei erstellt werden\r\nunbekanntes Bildformat")));
    EXPECT_EQ(m_window.List1().ListCount(), 4);
    EXPECT_EQ(m_window.ProgressBar2().Max(), 4);
    EXPECT_EQ(m_window.ProgressBar2().Value(), 4);
    EXPECT_EQ(FilesEndingIn(".mrl"), QStringList{Mrl(12, 2127, 1386)});
    ExpectConverted(good, Mrl(12, 2127, 1386));
    ExpectRunEnded();
}

TEST_F(ConversionRun, TileOutsideAColumnFolderIsNamedAndSkipped) {
    AddTile(12, 2127, 1386);
    const QString top =
        AddFile(QStringLiteral("tile/stray.png"), testing::Encoded(TileImage(4), "png"));
    const QString deep =
        AddFile(QStringLiteral("tile/12/2127/x/5.png"), testing::Encoded(TileImage(5), "png"));
    Run();
    const QString reason =
        QStringLiteral("Sie liegt nicht in einem Spaltenordner eines Zoomordners.");
    const QStringList messages = Messages();
    EXPECT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages.contains(NotConverted(top, reason)));
    EXPECT_TRUE(messages.contains(NotConverted(deep, reason)));
    EXPECT_EQ(FilesEndingIn(".mrl"), QStringList{Mrl(12, 2127, 1386)});
    ExpectRunEnded();
}

TEST_F(ConversionRun, BmpThatCannotBeSavedIsNamedOnce) {
    AddTile(12, 2127, 1386);
    const QString blocked = AddTile(12, 2127, 1387);
    QDir().mkdir(Tiles(QStringLiteral("tile/12/2127/1387.bmp")));
    Run();
    EXPECT_EQ(Messages(),
              QStringList{QStringLiteral("Die BMP-Datei %1 kann nicht gespeichert werden.")
                              .arg(Tiles(QStringLiteral("tile/12/2127/1387.bmp")))});
    EXPECT_TRUE(QFileInfo::exists(Mrl(12, 2127, 1386)));
    EXPECT_FALSE(QFileInfo::exists(Mrl(12, 2127, 1387)));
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
    const QString first = AddTile(12, 2127, 1386);
    const QString second = AddTile(12, 2128, 1386);
    QDir().mkpath(Tiles(QStringLiteral("tilemrl/12/2127")));
    testing::WriteFile(Mrl(12, 2127, 1386), "earlier Marlin bitmap");
    RunStandIn(row.mode, row.timeoutSeconds);
    const QStringList messages = Messages();
    EXPECT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages.contains(NotConverted(first, row.reason)));
    EXPECT_TRUE(messages.contains(NotConverted(second, row.reason)));
    EXPECT_EQ(testing::ReadFile(Mrl(12, 2127, 1386)), QByteArray("earlier Marlin bitmap"));
    EXPECT_FALSE(QFileInfo::exists(Mrl(12, 2128, 1386)));
    EXPECT_EQ(m_window.ProgressBar2().Value(), 2);
    ExpectRunEnded();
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
    AddTile(12, 2127, 1386);
    Run(m_dir.filePath(QStringLiteral("no-marlconv")));
    EXPECT_EQ(Messages(),
              QStringList{QStringLiteral("Der Konverter %1 fehlt oder ist nicht ausführbar.")
                              .arg(m_dir.filePath(QStringLiteral("no-marlconv")))});
    EXPECT_FALSE(QFileInfo::exists(Tiles(QStringLiteral("tilemrl"))));
    ExpectRunEnded();
}

TEST_F(ConversionRun, NoTileRootIsOneMessageAndNothingIsCreated) {
    Run();
    EXPECT_EQ(m_window.messages.size(), 1u);
    EXPECT_TRUE(Messages().value(0).contains(Tiles(QStringLiteral("tile"))));
    EXPECT_TRUE(QDir(m_tilesDir).isEmpty());
    ExpectRunEnded();
}

TEST_F(ConversionRun, NoPngIsOneMessageAndMaximumZero) {
    QDir().mkpath(Tiles(QStringLiteral("tile/9")));
    AddFile(QStringLiteral("tile/9/readme.txt"), "not a tile");
    Run();
    EXPECT_EQ(Messages(),
              QStringList{QStringLiteral("Unter %1 gibt es keine PNG-Datei zu konvertieren.")
                              .arg(Tiles(QStringLiteral("tile")))});
    EXPECT_EQ(m_window.ProgressBar2().Max(), 0);
    EXPECT_EQ(m_window.ProgressBar2().Value(), 0);
    EXPECT_TRUE(QDir(Tiles(QStringLiteral("tilemrl/9"))).exists());
    ExpectRunEnded();
}

TEST_F(ConversionRun, UnreadableFolderIsNamedOnce) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every folder";
    AddTile(12, 2127, 1386);
    AddTile(12, 2128, 1386);
    const QString locked = Tiles(QStringLiteral("tile/12/2128"));
    QFile::setPermissions(locked, QFileDevice::Permissions{});
    Run();
    QFile::setPermissions(locked,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(Messages(), QStringList{U(u"Diese Ordner können nicht gelesen werden; ihre "
                                        u"Kacheln werden nicht konvertiert:\r\n") +
                                      locked});
    EXPECT_EQ(FilesEndingIn(".mrl"), QStringList{Mrl(12, 2127, 1386)});
    EXPECT_EQ(m_window.ProgressBar2().Max(), 1);
}

struct StopRow {
    const char* name;
    bool escape;
};

void PrintTo(const StopRow& row, std::ostream* os) {
    *os << row.name;
}

class StopConversion : public ConversionRun, public ::testing::WithParamInterface<StopRow> {};

TEST_P(StopConversion, EndsAfterTheCurrentTile) {
    AddTile(12, 2127, 1386);
    AddTile(12, 2127, 1387);
    AddTile(12, 2127, 1388);
    m_window.onProcessEvents = [this] {
        if (m_window.List1().ListCount() != 1)
            return;
        EXPECT_EQ(m_window.cmd_Convert().Caption(), QStringLiteral("stop"));
        if (GetParam().escape)
            m_window.PressEscape();
        else
            m_window.Click(m_window.cmd_Convert());
    };
    RunStandIn("slow");
    EXPECT_EQ(FilesEndingIn(".mrl").size(), 1);
    EXPECT_EQ(m_window.List1().ListCount(), 1);
    EXPECT_EQ(m_window.Label8().Caption(), QStringLiteral("1 von 3 konvertiert"));
    EXPECT_EQ(Messages(), QStringList());
    ExpectRunEnded();
}

INSTANTIATE_TEST_SUITE_P(Ways, StopConversion,
                         ::testing::Values(StopRow{"StopButton", false}, StopRow{"Escape", true}),
                         [](const auto& info) { return std::string(info.param.name); });

double OwnCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The wait for a converter sleeps, and the window is served all the while.
TEST_F(ConversionRun, WaitingForTheConverterBurnsNoCpuAndKeepsTheWindowAlive) {
    AddTile(12, 2127, 1386);
    const double before = OwnCpuSeconds();
    RunStandIn("hang", 2);
    EXPECT_LT(OwnCpuSeconds() - before, 0.5);
    EXPECT_GE(m_window.processEventsCalls, 20);
    EXPECT_EQ(m_window.messages.size(), 1u);
}

} // namespace
} // namespace kestrel
