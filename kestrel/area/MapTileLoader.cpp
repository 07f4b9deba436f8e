/*
 * Loads map tiles on worker threads and hands back pictures or the reason there is none. Want
 * replaces the list in Shared and wakes the workers; each loops in Work, taking a tile with
 * WaitForNext, trying the store file, a fresh cache file and then the server, and closing the tile
 * with Finish. Results gather until TakeResults fetches them. One mutex guards the list, the tiles
 * in flight, the results and the flags, while files and fetches are handled without it.
 */
#include "MapTileLoader.h"

#include "base/AtomicFile.h"
#include "base/FileRead.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <optional>
#include <utility>

namespace kestrel {

struct MapTileLoader::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::vector<MapTileRequest> wanted; // in order; those in flight stay in it
    // WaitForNext skips these keys, so two workers do not load one tile, even when a new Want
    // lists it again.
    std::set<MapTileKey> inFlight;
    std::vector<MapTileResult> results;
    // Set from the announcement until TakeResults, so a burst of results calls resultsWaiting
    // once.
    bool resultsAnnounced = false;
    std::function<void()> resultsWaiting;
    MapTileLoaderLimits limits;
    std::atomic<qint64> cachedSinceTrim{0};

    // The caller must hold the mutex.
    bool Wanted(const MapTileKey& key) const {
        return std::any_of(wanted.begin(), wanted.end(),
                           [&key](const MapTileRequest& r) { return r.key == key; });
    }

    // Waits for the first tile wanted that no thread loads yet, which is then in flight; none
    // once the loader ends.
    std::optional<MapTileRequest> WaitForNext();
    // The tile from the server, kept in the view cache; none when its fetch was abandoned.
    std::optional<MapTileResult> Fetched(const MapTileRequest& request, const Fetch& fetch);
    // A reply newly kept in the view cache: after every quarter of its size, the cache is
    // trimmed.
    void Cached(qint64 bytes);
    // The tile's loading is over: its result, if there is one, waits to be taken.
    void Finish(const MapTileKey& key, std::optional<MapTileResult> result);
};

namespace {

// None also for a file that cannot be read or decoded, so the caller can go on to the next source.
std::optional<QImage> PictureIn(const QString& file, qint64 maxBytes) {
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return std::nullopt;
    const Result<QByteArray> bytes = ReadWholeFile(file, maxBytes);
    if (!bytes)
        return std::nullopt;
    QImage picture;
    if (!picture.loadFromData(*bytes))
        return std::nullopt;
    return picture;
}

// A missing file has no valid time, for which secsTo gives 0, so it passes as fresh; PictureIn
// then finds no file and the request still goes on to the address.
bool Fresh(const QString& file, qint64 maxAgeSeconds) {
    const QFileInfo info(file);
    return info.lastModified().secsTo(QDateTime::currentDateTime()) < maxAgeSeconds;
}

// Removes the oldest files below root until the folder holds at most three quarters of
// maxBytes, once it holds more than maxBytes.
void Trim(const QString& root, qint64 maxBytes) {
    if (root.isEmpty())
        return;
    struct File {
        qint64 modified;
        qint64 size;
        QString path;
    };
    std::vector<File> files;
    qint64 total = 0;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        files.push_back({info.lastModified().toSecsSinceEpoch(), info.size(), info.filePath()});
        total += info.size();
    }
    if (total <= maxBytes)
        return;
    std::sort(files.begin(), files.end(),
              [](const File& a, const File& b) { return a.modified < b.modified; });
    for (const File& file : files) {
        // Stopping below the limit leaves room before the next trim: with 128 MiB, files go until
        // at most 96 MiB are left. A file that cannot be removed still counts.
        if (total <= maxBytes / 4 * 3)
            break;
        if (QFile::remove(file.path))
            total -= file.size;
    }
}

} // namespace

MapTileLoader::MapTileLoader(MakeFetch makeFetch, std::function<void()> resultsWaiting,
                             MapTileLoaderLimits limits)
    : m_shared(std::make_shared<Shared>()), m_makeFetch(std::move(makeFetch)) {
    m_shared->resultsWaiting = std::move(resultsWaiting);
    m_shared->limits = std::move(limits);
}

MapTileLoader::~MapTileLoader() {
    {
        // Set under the mutex, so that a worker between testing its condition and falling asleep
        // cannot miss the wake-up.
        const std::lock_guard lock(m_shared->mutex);
        m_shared->stopping = true;
    }
    m_shared->wake.notify_all();
    // The workers use this object's members, so they must end before it does; a running fetch
    // learns of the end through keepGoing.
    for (std::thread& thread : m_threads)
        thread.join();
}

void MapTileLoader::Want(std::vector<MapTileRequest> requests) {
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->wanted = std::move(requests);
    }
    // Threads start here once, at least one even if the limit says 0. m_threads has no lock, so
    // calls of Want must not overlap.
    if (m_threads.empty())
        for (int i = 0; i < std::max(1, m_shared->limits.workers); ++i)
            m_threads.emplace_back([this, i] { Work(i); });
    m_shared->wake.notify_all();
}

std::vector<MapTileResult> MapTileLoader::TakeResults() {
    const std::lock_guard lock(m_shared->mutex);
    // Cleared under the same lock that empties the results, so the next finished tile is announced
    // again.
    m_shared->resultsAnnounced = false;
    return std::exchange(m_shared->results, {});
}

std::optional<MapTileRequest> MapTileLoader::Shared::WaitForNext() {
    std::unique_lock lock(mutex);
    const auto next = [this] {
        return std::find_if(wanted.begin(), wanted.end(),
                            [this](const MapTileRequest& r) { return !inFlight.contains(r.key); });
    };
    // The lock is held from this test until the key is in flight; otherwise two workers could pick
    // the same tile.
    wake.wait(lock, [&] { return stopping || next() != wanted.end(); });
    if (stopping)
        return std::nullopt;
    MapTileRequest request = *next();
    inFlight.insert(request.key);
    return request;
}

std::optional<MapTileResult> MapTileLoader::Shared::Fetched(const MapTileRequest& request,
                                                            const Fetch& fetch) {
    const MapTileKey& key = request.key;
    // keepGoing locks the mutex itself, so the fetch must run without it held.
    const Result<QByteArray> body = fetch(request.url, [this, &key] {
        const std::lock_guard lock(mutex);
        return !stopping && Wanted(key);
    });
    QImage picture;
    // Decoding comes before caching, so a reply that is no picture does not replace an older
    // cached tile.
    if (body && picture.loadFromData(*body)) {
        if (!request.cacheFile.isEmpty() &&
            QDir().mkpath(QFileInfo(request.cacheFile).absolutePath()) &&
            WriteFileAtomically(request.cacheFile, *body, Durability::Refillable))
            Cached(body->size());
        return MapTileResult{key, std::move(picture), {}};
    }
    if (body.stopped())
        return std::nullopt;
    // An older copy is better than a grey square.
    if (auto stale = PictureIn(request.cacheFile, limits.maxTileBytes))
        return MapTileResult{key, std::move(*stale), {}};
    return MapTileResult{key, {}, body ? QStringLiteral("Antwort ist kein Bild") : body.error()};
}

void MapTileLoader::Shared::Cached(qint64 bytes) {
    // Each worker tests the sum including its own bytes; with 128 MiB, a trim starts after more
    // than 32 MiB.
    const qint64 since = cachedSinceTrim += bytes;
    if (since > limits.maxCacheBytes / 4) {
        cachedSinceTrim = 0;
        Trim(limits.cacheRoot, limits.maxCacheBytes);
    }
}

void MapTileLoader::Shared::Finish(const MapTileKey& key, std::optional<MapTileResult> result) {
    bool announce = false;
    {
        const std::lock_guard lock(mutex);
        // Done even without a result, or WaitForNext would skip this key for good.
        inFlight.erase(key);
        if (result) {
            // A failure also takes the tile off the list, so it is not tried again until another
            // Want names it. An abandoned tile wanted again meanwhile stays listed and is loaded
            // afresh.
            std::erase_if(wanted, [&key](const MapTileRequest& r) { return r.key == key; });
            results.push_back(std::move(*result));
            announce = !std::exchange(resultsAnnounced, true);
        }
    }
    // Called after the lock is released, so the callback does not hold up the other workers.
    if (announce && resultsWaiting)
        resultsWaiting();
}

void MapTileLoader::Work(int worker) {
    Shared& shared = *m_shared;
    const MapTileLoaderLimits& limits = shared.limits; // not changed once threads run
    // One worker trims what earlier runs left, while the others can already load.
    if (worker == 0)
        Trim(limits.cacheRoot, limits.maxCacheBytes);
    Fetch fetch; // made when this thread first needs the server
    while (const std::optional<MapTileRequest> request = shared.WaitForNext()) {
        std::optional<MapTileResult> result;
        if (auto stored = PictureIn(request->storeFile, limits.maxTileBytes)) {
            result = MapTileResult{request->key, std::move(*stored), {}};
        } else if (auto cached = Fresh(request->cacheFile, limits.maxCacheAgeSeconds)
                                     ? PictureIn(request->cacheFile, limits.maxTileBytes)
                                     : std::nullopt) {
            result = MapTileResult{request->key, std::move(*cached), {}};
        } else if (request->url.isEmpty()) {
            result = MapTileResult{request->key, {}, QStringLiteral("keine Adresse")};
        } else {
            if (!fetch)
                fetch = m_makeFetch();
            result = shared.Fetched(*request, fetch);
        }
        shared.Finish(request->key, std::move(result));
    }
}

} // namespace kestrel
