/*
 * Walks the tiles of a download job level by level, one tile a call, and counts the tiles of a
 * range. Next keeps its place between calls in the members; the levels are held by reference and
 * must outlive the walk unchanged.
 */
#include "LevelWalk.h"

#include <limits>

namespace kestrel {

// XFirst and YFirst lie just outside the range: XFirst 3 and XLast 5 make two columns, 4 and 5. An
// empty range leaves sum as it is.
qint64 AddTiles(qint64 sum, const TileRange& r) {
    qint64 columns = 0, rows = 0, count = 0;
    if (__builtin_sub_overflow(r.XLast, r.XFirst, &columns) ||
        __builtin_sub_overflow(r.YLast, r.YFirst, &rows))
        return std::numeric_limits<qint64>::max();
    if (columns <= 0 || rows <= 0)
        return sum;
    if (__builtin_mul_overflow(columns, rows, &count) || __builtin_add_overflow(sum, count, &sum))
        return std::numeric_limits<qint64>::max();
    return sum;
}

std::optional<DownloadTile>
LevelWalk::Next(const std::function<Result<void>(const DownloadLevel&)>& enter,
                Result<void>& failure) {
    while (m_level < m_levels.size()) {
        const DownloadLevel& level = m_levels[m_level];
        if (!m_entered) {
            m_entered = true;
            m_i = 1;
            m_j = 1;
            if (Result<void> entered = enter(level); !entered) {
                failure = entered;
                return std::nullopt;
            }
        }
        const TileRange& r = level.range;
        if (m_i <= r.XLast - r.XFirst && m_j <= r.YLast - r.YFirst) {
            const DownloadTile tile{level.zoom, r.XFirst + m_i, r.YFirst + m_j};
            // y runs fastest: a column is finished before x moves on.
            if (++m_j > r.YLast - r.YFirst) {
                m_j = 1;
                ++m_i;
            }
            return tile;
        }
        ++m_level;
        m_entered = false;
    }
    return std::nullopt;
}

} // namespace kestrel
