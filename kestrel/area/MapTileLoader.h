#pragma once

#include "base/Result.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <compare>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace kestrel {

// One tile of the map: the source it comes from (its address as shown, the key masked), its
// level, column and row.
struct MapTileKey {
    QString source;
    int zoom = 0;
    qint64 x = 0;
    qint64 y = 0;
    auto operator<=>(const MapTileKey& other) const {
        if (const auto c = source.compare(other.source); c != 0)
            return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
        return std::tie(zoom, x, y) <=> std::tie(other.zoom, other.x, other.y);
    }
    bool operator==(const MapTileKey& other) const = default;
};

// Where a tile of the map comes from: the tile store's file when there is one, the view cache's
// file while it is fresh, else the address, whose reply is kept in the view cache.
struct MapTileRequest {
    MapTileKey key;
    QString url;       // may hold a key: never shown
    QString storeFile; // empty: no tile store
    QString cacheFile;
};

// A loaded tile: its picture, or why it could not be had.
struct MapTileResult {
    MapTileKey key;
    QImage picture;
    QString failure;
};

struct MapTileLoaderLimits {
    int workers = 2; // at most this many fetches at once
    qint64 maxCacheAgeSeconds =
        qint64(7) * 24 * 3600;                // a cached tile older than this is fetched again
    QString cacheRoot;                        // the view cache's folder, trimmed to...
    qint64 maxCacheBytes = qint64(128) << 20; // ...at most this, the oldest tiles going first
    qint64 maxTileBytes = qint64(16) << 20;   // a larger file is no tile
};

// Loads the map's tiles in the background, so that the window never waits for a server: a few
// threads take the tiles the view wants, nearest first, from the tile store, the view cache or
// the server. Only the tiles last wanted are loaded; a tile no longer wanted is dropped, and
// its fetch ended, as soon as the view moves on. The threads start with the first want and end
// with the loader.
class MapTileLoader {
public:
    // Fetches a whole picture from an address; keepGoing false abandons it (a Stop()).
    using Fetch = std::function<Result<QByteArray>(const QString& url,
                                                   const std::function<bool()>& keepGoing)>;
    // Made once in each thread, which alone uses it.
    using MakeFetch = std::function<Fetch()>;

    // resultsWaiting is called from a loading thread when results wait to be taken and none
    // waited before; it must not block and must not call the loader.
    MapTileLoader(MakeFetch makeFetch, std::function<void()> resultsWaiting,
                  MapTileLoaderLimits limits = {});
    ~MapTileLoader();
    MapTileLoader(const MapTileLoader&) = delete;
    MapTileLoader& operator=(const MapTileLoader&) = delete;

    // The tiles to load now, in the order wanted; replaces what was wanted before.
    void Want(std::vector<MapTileRequest> requests);
    // The tiles loaded since the last call.
    std::vector<MapTileResult> TakeResults();

private:
    struct Shared;
    void Work(int worker);

    std::shared_ptr<Shared> m_shared;
    MakeFetch m_makeFetch;
    std::vector<std::thread> m_threads;
};

} // namespace kestrel
