/*
 * Checks how the paths of stored tiles are built, without touching the disk. A tile lies below its
 * zoom and column folders as a PNG, and its converted form lies at the same place in a parallel
 * tree. The tests cover building a path from numbers, mapping a PNG path to its converted
 * counterpart, and deciding whether a path has the shape of a tile at all. Root folders with a
 * trailing separator get special care, because plain joining would double it.
 */
#include "base/TileStore.h"

#include "NamedRow.h"
#include "QStringPrinting.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

// Paths in these tests are plain ASCII, for which Latin-1 is exact.
QString L(const char* text) {
    return QString::fromLatin1(text);
}

TEST(TileStore, TilesLieInZoomAndColumnFolders) {
    EXPECT_EQ(TileStoreFolder(L("/data/Karten")), L("/data/Karten/tile"));
    EXPECT_EQ(TileZoomFolder(L("/data/Karten"), 12), L("/data/Karten/tile/12"));
    EXPECT_EQ(TileColumnFolder(L("/data/Karten"), 12, 2126), L("/data/Karten/tile/12/2126"));
    EXPECT_EQ(TilePath(L("/data/Karten"), 12, 2126, 1387), L("/data/Karten/tile/12/2126/1387.png"));
    EXPECT_EQ(ConvertedStoreFolder(L("/data/Karten")), L("/data/Karten/tilemrl"));
}

// For "/" the separator is the whole path: it must neither be doubled to "//tile" nor be removed
// to give the relative "tile".
TEST(TileStore, NoDoubledSeparatorBelowARootFolder) {
    EXPECT_EQ(TileStoreFolder(L("/data/Karten/")), L("/data/Karten/tile"));
    EXPECT_EQ(TileStoreFolder(L("/")), L("/tile"));
    EXPECT_EQ(TilePath(L("/"), 12, 2126, 1387), L("/tile/12/2126/1387.png"));
    EXPECT_EQ(TilePath(L("/maps/"), 12, 2126, 1387), L("/maps/tile/12/2126/1387.png"));
    EXPECT_EQ(ConvertedStoreFolder(L("/")), L("/tilemrl"));
}

struct ZoomRow : rows::NamedRow {
    const char* subfolder;
    const char* folder;
};

class ConvertedZoomFolderTable : public ::testing::TestWithParam<ZoomRow> {};

// For "/k/tile/12" the last two characters are "12". For "/k/tile/9" they are "/9", which already
// brings its separator, so the result must not contain two. A longer name is cut: "backup" becomes
// "up".
TEST_P(ConvertedZoomFolderTable, TakesTheLastTwoCharacters) {
    EXPECT_EQ(ConvertedZoomFolder(L("/k/tilemrl"), L(GetParam().subfolder)), L(GetParam().folder));
}

INSTANTIATE_TEST_SUITE_P(Subfolders, ConvertedZoomFolderTable,
                         ::testing::Values(ZoomRow{"OneDigit", "/k/tile/9", "/k/tilemrl/9"},
                                           ZoomRow{"TwoDigits", "/k/tile/12", "/k/tilemrl/12"},
                                           ZoomRow{"ThreeCharacters", "/k/tile/abc",
                                                   "/k/tilemrl/bc"},
                                           ZoomRow{"LongName", "/k/tile/backup", "/k/tilemrl/up"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The part below the tile root is kept and the ending is exchanged, whether it is written png or
// PNG. The third case has the root directly below "/", where the root's length is shortest. The
// BMP, in contrast, stays beside its PNG.
TEST(ConvertedTilePath, MirrorsThePngIntoTheConvertedTree) {
    EXPECT_EQ(ConvertedTilePath(L("/k/tile"), L("/k/tilemrl"), L("/k/tile/12/2127/1386.png")),
              L("/k/tilemrl/12/2127/1386.mrl"));
    EXPECT_EQ(ConvertedTilePath(L("/k/tile"), L("/k/tilemrl"), L("/k/tile/12/2127/1386.PNG")),
              L("/k/tilemrl/12/2127/1386.mrl"));
    EXPECT_EQ(ConvertedTilePath(L("/tile"), L("/tilemrl"), L("/tile/9/266/173.png")),
              L("/tilemrl/9/266/173.mrl"));
    EXPECT_EQ(TileBmpPath(L("/k/tile/12/2127/1386.png")), L("/k/tile/12/2127/1386.bmp"));
}

struct PlaceRow : rows::NamedRow {
    const char* file;
    // True if the file lies exactly two folders below the root.
    bool inAColumn;
};

class ColumnFolderTable : public ::testing::TestWithParam<PlaceRow> {};

// The depth counts in both directions: a file too high up is refused as well as one a level too
// deep.
TEST_P(ColumnFolderTable, OnlyZoomColumnFile) {
    EXPECT_EQ(LiesInAColumnFolder(L("/k/tile"), L(GetParam().file)), GetParam().inAColumn);
}

// "/k/tiles" begins with the text "/k/tile" but is a different folder. Comparing the beginning
// alone would accept it, so the root has to be followed by a separator.
INSTANTIATE_TEST_SUITE_P(
    Places, ColumnFolderTable,
    ::testing::Values(PlaceRow{"Tile", "/k/tile/12/2127/1386.png", true},
                      PlaceRow{"InTheRoot", "/k/tile/stray.png", false},
                      PlaceRow{"InAZoomFolder", "/k/tile/12/stray.png", false},
                      PlaceRow{"DeeperDown", "/k/tile/12/2127/x/5.png", false},
                      PlaceRow{"OutsideTheRoot", "/k/other/12/2127/1386.png", false},
                      PlaceRow{"RootNameGoesOn", "/k/tiles/12/2127/1386.png", false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kestrel
