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
    std::set<MapTileKey> inFlight;
    std::vector<MapTileResult> results;
    bool resultsAnnounced = false;
    std::function<void()> resultsWaiting;
    MapTileLoaderLimits limits;
    int fetchesStarted = 0;
    std::atomic<qint64> cachedSinceTrim{0};

    bool Wanted(const MapTileKey& key) const {
        return std::any_of(wanted.begin(), wanted.end(),
                           [&key](const MapTileRequest& r) { return r.key == key; });
    }
};

namespace {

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
        const std::lock_guard lock(m_shared->mutex);
        m_shared->stopping = true;
    }
    m_shared->wake.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

void MapTileLoader::Want(std::vector<MapTileRequest> requests) {
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->wanted = std::move(requests);
    }
    if (m_threads.empty())
        for (int i = 0; i < std::max(1, m_shared->limits.workers); ++i)
            m_threads.emplace_back([this, i] { Work(i); });
    m_shared->wake.notify_all();
}

std::vector<MapTileResult> MapTileLoader::TakeResults() {
    const std::lock_guard lock(m_shared->mutex);
    m_shared->resultsAnnounced = false;
    return std::exchange(m_shared->results, {});
}

int MapTileLoader::FetchesStarted() const {
    const std::lock_guard lock(m_shared->mutex);
    return m_shared->fetchesStarted;
}

void MapTileLoader::Work(int worker) {
    Shared& shared = *m_shared;
    const MapTileLoaderLimits& limits = shared.limits; // not changed once threads run
    if (worker == 0)
        Trim(limits.cacheRoot, limits.maxCacheBytes);
    Fetch fetch;
    for (;;) {
        MapTileRequest request;
        {
            std::unique_lock lock(shared.mutex);
            const auto next = [&shared] {
                return std::find_if(shared.wanted.begin(), shared.wanted.end(),
                                    [&shared](const MapTileRequest& r) {
                                        return !shared.inFlight.contains(r.key);
                                    });
            };
            shared.wake.wait(lock,
                             [&] { return shared.stopping || next() != shared.wanted.end(); });
            if (shared.stopping)
                return;
            request = *next();
            shared.inFlight.insert(request.key);
        }

        std::optional<MapTileResult> result;
        const auto done = [&](QImage picture, QString failure) {
            result = MapTileResult{request.key, std::move(picture), std::move(failure)};
        };
        if (auto stored = PictureIn(request.storeFile, limits.maxTileBytes)) {
            done(std::move(*stored), {});
        } else if (auto cached = Fresh(request.cacheFile, limits.maxCacheAgeSeconds)
                                     ? PictureIn(request.cacheFile, limits.maxTileBytes)
                                     : std::nullopt) {
            done(std::move(*cached), {});
        } else if (request.url.isEmpty()) {
            done({}, QStringLiteral("keine Adresse"));
        } else {
            if (!fetch)
                fetch = m_makeFetch();
            {
                const std::lock_guard lock(shared.mutex);
                ++shared.fetchesStarted;
            }
            const MapTileKey key = request.key;
            const Result<QByteArray> body = fetch(request.url, [&shared, &key] {
                const std::lock_guard lock(shared.mutex);
                return !shared.stopping && shared.Wanted(key);
            });
            QImage picture;
            if (body && picture.loadFromData(*body)) {
                if (!request.cacheFile.isEmpty() &&
                    QDir().mkpath(QFileInfo(request.cacheFile).absolutePath()) &&
                    WriteFileAtomically(request.cacheFile, *body, Durability::Refillable)) {
                    const qint64 since = shared.cachedSinceTrim += body->size();
                    if (since > limits.maxCacheBytes / 4) {
                        shared.cachedSinceTrim = 0;
                        Trim(limits.cacheRoot, limits.maxCacheBytes);
                    }
                }
                done(std::move(picture), {});
            } else if (!body.stopped()) {
                // An older copy is better than a grey square.
                if (auto stale = PictureIn(request.cacheFile, limits.maxTileBytes))
                    done(std::move(*stale), {});
                else
                    done({}, body ? QStringLiteral("Antwort ist kein Bild") : body.error());
            }
        }

        bool announce = false;
        {
            const std::lock_guard lock(shared.mutex);
            shared.inFlight.erase(request.key);
            if (result) {
                std::erase_if(shared.wanted,
                              [&](const MapTileRequest& r) { return r.key == request.key; });
                shared.results.push_back(std::move(*result));
                announce = !std::exchange(shared.resultsAnnounced, true);
            }
        }
        if (announce && shared.resultsWaiting)
            shared.resultsWaiting();
    }
}

} // namespace kestrel
