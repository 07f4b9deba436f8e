/*
 * Checks the counting of tiles and the walk over them. A table of ranges goes through AddTiles,
 * which has to stop at the largest qint64 instead of overflowing. WalkAll drives a LevelWalk to
 * its end and records both the levels entered and the tiles handed out, so the tests can compare
 * order, empty levels and a failing level with plain lists.
 */
#include "download/LevelWalk.h"

#include <gtest/gtest.h>
#include <limits>
#include <ostream>
#include <tuple>
#include <vector>

namespace kestrel::test {
namespace {

constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

struct AddRow {
    const char* name;
    qint64 sum;
    TileRange range;
    qint64 expected;
};

// GoogleTest finds this overload by argument lookup and prints the row's name instead of its raw
// bytes.
void PrintTo(const AddRow& row, std::ostream* os) {
    *os << row.name;
}

class AddTilesTable : public ::testing::TestWithParam<AddRow> {};

TEST_P(AddTilesTable, CountsOrSaturates) {
    const AddRow& row = GetParam();
    EXPECT_EQ(AddTiles(row.sum, row.range), row.expected);
}

// Columns are last minus first: 13 - 10 = 3 and 22 - 20 = 2 give 5 + 6 = 11. A range that is empty
// or backwards adds nothing. The last three rows overflow at different steps: the width kMax -
// kMin, the product 2^64, and the sum kMax - 1 + 2.
INSTANTIATE_TEST_SUITE_P(
    Ranges, AddTilesTable,
    ::testing::Values(AddRow{"ColumnsTimesRows", 5, {10, 20, 13, 22}, 5 + 3 * 2},
                      AddRow{"NoColumns", 5, {10, 20, 10, 22}, 5},
                      AddRow{"RowsBackwards", 5, {10, 20, 13, 19}, 5},
                      AddRow{"WidthOverflows", 0, {kMin, 0, kMax, 1}, kMax},
                      AddRow{"ProductOverflows", 0, {0, 0, qint64{1} << 32, qint64{1} << 32}, kMax},
                      AddRow{"SumOverflows", kMax - 1, {0, 0, 2, 1}, kMax}),
    [](const auto& info) { return std::string(info.param.name); });

using Walked = std::tuple<int, qint64, qint64>;

// Walks every tile, noting the levels entered; enter fails at the zoom failAt.
std::vector<Walked> WalkAll(const std::vector<DownloadLevel>& levels, std::vector<int>& entered,
                            int failAt = -1) {
    LevelWalk walk(levels);
    std::vector<Walked> tiles;
    const std::function<Result<void>(const DownloadLevel&)> enter =
        [&](const DownloadLevel& level) -> Result<void> {
        // Noted before the failure is returned, so a level that cannot be entered still appears in
        // the list.
        entered.push_back(level.zoom);
        if (level.zoom == failAt)
            return Fail(QStringLiteral("kein Ordner"));
        return {};
    };
    for (;;) {
        Result<void> failure;
        const std::optional<DownloadTile> tile = walk.Next(enter, failure);
        // A failed step leaves the marker {-1, 0, 0}, which no real tile has, so a walk that broke
        // off differs from one that ran out.
        if (!failure)
            tiles.emplace_back(-1, 0, 0);
        if (!tile)
            return tiles;
        tiles.emplace_back(tile->zoom, tile->x, tile->y);
    }
}

TEST(LevelWalk, ColumnByColumnEachFromNorthToSouthAndEmptyLevelsEntered) {
    std::vector<int> entered;
    // Level 9 spans columns 5 to 6 and rows 8 to 9, and level 10 has no tiles at all.
    const std::vector<Walked> tiles =
        WalkAll({{9, {4, 7, 6, 9}}, {10, {0, 0, 0, 0}}, {11, {1, 1, 2, 2}}}, entered);
    EXPECT_EQ(entered, (std::vector<int>{9, 10, 11}));
    EXPECT_EQ(tiles, (std::vector<Walked>{{9, 5, 8}, {9, 5, 9}, {9, 6, 8}, {9, 6, 9}, {11, 2, 2}}));
}

TEST(LevelWalk, ALevelThatCannotBeEnteredEndsTheWalk) {
    std::vector<int> entered;
    const std::vector<Walked> tiles =
        WalkAll({{9, {0, 0, 1, 1}}, {10, {0, 0, 1, 1}}, {11, {0, 0, 1, 1}}}, entered, 10);
    EXPECT_EQ(entered, (std::vector<int>{9, 10}));
    EXPECT_EQ(tiles, (std::vector<Walked>{{9, 1, 1}, {-1, 0, 0}}));
}

} // namespace
} // namespace kestrel::test
