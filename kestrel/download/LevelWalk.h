#pragma once

#include "DownloadRun.h"
#include "base/Result.h"

#include <functional>
#include <optional>
#include <vector>

namespace kestrel {

// Adds the tiles of a range to sum. The total of a job is only shown, so it saturates rather
// than wraps.
qint64 AddTiles(qint64 sum, const TileRange& range);

// One tile of a download job.
struct DownloadTile {
    int zoom = 0;
    qint64 x = 0;
    qint64 y = 0;
};

// The job's tiles in their order (DownloadLevel); a level is entered before its first tile (and
// also when it has none).
class LevelWalk {
public:
    explicit LevelWalk(const std::vector<DownloadLevel>& levels) : m_levels(levels) {}

    // The next tile, entering the levels on the way; nothing once all are walked or a level
    // could not be entered (failure set).
    std::optional<DownloadTile> Next(const std::function<Result<void>(const DownloadLevel&)>& enter,
                                     Result<void>& failure);

private:
    const std::vector<DownloadLevel>& m_levels;
    std::size_t m_level = 0;
    bool m_entered = false;
    qint64 m_i = 1;
    qint64 m_j = 1;
};

} // namespace kestrel
