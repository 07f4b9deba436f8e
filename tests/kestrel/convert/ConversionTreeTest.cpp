#include "ConversionRunFixture.h"
#include "NamedRow.h"

namespace kestrel::test {
namespace {

// What of the tile tree is walked: tile names, linked folders, leftovers of earlier runs.

// Only files named *.png, in any case, are tiles.
struct NameRow : rows::NamedRow {
    const char* file; // in tile/12/2127
    bool tile;
};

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
struct LinkRow : rows::NamedRow {
    const char* real;   // the tile's real place, below the test's folder
    const char* link;   // the link below tile/
    const char* target; // what it points to, below the test's folder
    int z, x, y;        // the tile as the tile store names it
};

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
struct PlantRow : rows::NamedRow {
    bool (*plant)(const QString& at, const QString& outside);
};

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

} // namespace
} // namespace kestrel::test
