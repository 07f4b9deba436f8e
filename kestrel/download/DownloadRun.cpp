#include "DownloadRun.h"

#include "base/AtomicFile.h"
#include "base/FileRead.h"
#include "base/Paths.h"
#include "base/SystemError.h"
#include "base/TileStore.h"
#include "convert/TilePicture.h"
#include "download/PictureCompleteness.h"
#include "download/TileServers.h"
#include "download/TileStoreIndex.h"
#include "download/TileTransfers.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kestrel {

namespace {

// A server that cannot be reached at all would bring one failure per tile; this many tiles in a
// row without a connection end the run instead.
constexpr qsizetype kConnectFailuresToGiveUp = 10;
// How long the index's changes are gathered before they are committed: a kill loses no more.
constexpr qint64 kCommitIntervalMs = 1000;
constexpr int kRunSliceMs = 50;
constexpr qint64 kCountIntervalMs = 50;
constexpr qint64 kSecondsPerDay = 24 * 60 * 60;

// Creates folder and the folders above it when missing.
Result<void> CreateFolder(const QString& folder) {
    if (FolderExists(folder))
        return {};
    std::error_code error;
    std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), error);
    if (!error && FolderExists(folder))
        return {};
    if (!error)
        error = std::make_error_code(std::errc::not_a_directory);
    return Fail(QStringLiteral("Der Ordner %1 kann nicht angelegt werden: %2.")
                    .arg(QDir::toNativeSeparators(folder), SystemErrorReason(error.value())));
}

// Adds the tiles of a range. The total of a job is only shown, so it saturates rather than
// wraps.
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

struct FailedTile {
    QString shownAddress;
    QString reason;
};

// The tiles that found no connection since the last one that came or failed otherwise, told as
// one failure: a single one as any failed tile, several with one line each.
QString ConnectFailuresText(const std::vector<FailedTile>& tiles) {
    if (tiles.size() == 1)
        return FailedTileMessage(tiles[0].shownAddress, tiles[0].reason);
    QStringList lines{QStringLiteral("Keine Verbindung zum Server bei %1 Kacheln nacheinander:")
                          .arg(tiles.size())};
    for (const FailedTile& tile : tiles)
        lines << QStringLiteral("%1 \u2013 %2").arg(tile.shownAddress, tile.reason);
    return lines.join(QStringLiteral("\r\n"));
}

// Why a run gave up early, and how many tiles it leaves without a file of this run.
QString GaveUpMessage(const QString& why, const DownloadSummary& summary) {
    return QStringLiteral("%1\r\nDer Download wurde beendet: %2 von %3 Kacheln wurden nicht "
                          "geladen.")
        .arg(why)
        .arg(summary.total - summary.fresh - summary.unchanged - summary.current)
        .arg(summary.total);
}

// One tile of the job.
struct Tile {
    int zoom = 0;
    qint64 x = 0;
    qint64 y = 0;
};

// The job's tiles in their order; a level is entered before its first tile (and also when it
// has none).
class TileWalk {
public:
    explicit TileWalk(const std::vector<DownloadLevel>& levels) : m_levels(levels) {}

    // The next tile, entering the levels on the way; nothing once all are walked or a level
    // could not be entered (failure set).
    std::optional<Tile> Next(const std::function<Result<void>(const DownloadLevel&)>& enter,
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
                const Tile tile{level.zoom, r.XFirst + m_i, r.YFirst + m_j};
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

private:
    const std::vector<DownloadLevel>& m_levels;
    std::size_t m_level = 0;
    bool m_entered = false;
    qint64 m_i = 1;
    qint64 m_j = 1;
};

// The file at a tile's place as the index knows files.
struct FileState {
    bool regular = false;
    qint64 size = 0;
    qint64 inode = 0;
    qint64 modified = 0;
};

FileState StatFile(const QString& path) {
    FileState state;
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode)) {
        state.regular = true;
        state.size = qint64(info.st_size);
        state.inode = qint64(info.st_ino);
        state.modified = qint64(info.st_mtime);
    }
    return state;
}

// The files of the column a tile lies in, looked at relative to the column folder, opened once
// per column: a second run over a store looks at thousands of files, and resolving each whole
// path anew would cost more than the look itself.
class ColumnFiles {
public:
    explicit ColumnFiles(QString tilesDir) : m_tilesDir(std::move(tilesDir)) {}
    ~ColumnFiles() { Close(); }
    ColumnFiles(const ColumnFiles&) = delete;
    ColumnFiles& operator=(const ColumnFiles&) = delete;

    FileState Stat(const Tile& t) {
        if (!m_open || t.zoom != m_zoom || t.x != m_x) {
            Close();
            m_zoom = t.zoom;
            m_x = t.x;
            m_open = true;
            m_folder =
                ::open(QFile::encodeName(TileColumnFolder(m_tilesDir, t.zoom, t.x)).constData(),
                       O_PATH | O_DIRECTORY | O_CLOEXEC);
        }
        FileState state;
        if (m_folder < 0)
            return state;
        char name[32];
        char* end = std::to_chars(name, name + sizeof name - 5, t.y).ptr;
        std::memcpy(end, ".png", 5);
        struct stat info {};
        if (::fstatat(m_folder, name, &info, 0) == 0 && S_ISREG(info.st_mode)) {
            state.regular = true;
            state.size = qint64(info.st_size);
            state.inode = qint64(info.st_ino);
            state.modified = qint64(info.st_mtime);
        }
        return state;
    }

private:
    void Close() {
        if (m_folder >= 0)
            ::close(m_folder);
        m_folder = -1;
        m_open = false;
    }

    QString m_tilesDir;
    int m_folder = -1;
    bool m_open = false;
    int m_zoom = 0;
    qint64 m_x = 0;
};

QByteArray HttpDate(qint64 secondsSinceEpoch) {
    return QLocale::c()
        .toString(QDateTime::fromSecsSinceEpoch(secondsSinceEpoch, Qt::UTC),
                  QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
        .toLatin1();
}

// A validator the server sent, fit to be sent back in a header line.
QByteArray Validator(const QByteArray& value) {
    for (const char c : value)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return QByteArray();
    return value.left(1024);
}

// A tile under way.
struct Pending {
    Tile tile;
    QString path;
    QString shown;
    TileRecord record; // the index's row of the file as it is, from this source; else empty
};

} // namespace

DownloadSummary RunDownload(const DownloadJob& job, Fetcher& fetcher, RunView& view) {
    QElapsedTimer clock;
    clock.start();
    DownloadSummary summary;
    std::optional<TileTransfers> transfers;
    const auto ended = [&](RunEnd end, const QString& reason = {}) {
        if (transfers)
            summary.connections = transfers->Connections();
        summary.end = end;
        summary.reason = reason;
        summary.elapsedMs = clock.elapsed();
        return summary;
    };
    const auto broken = [&](RunEnd end, const QString& reason) {
        view.Message(reason);
        return ended(end, reason);
    };

    if (const Result<void> made = CreateFolder(TileStoreFolder(job.tilesDir)); !made)
        return broken(RunEnd::NotStarted, made.error());
    if (job.levels.empty()) {
        const QString text = QStringLiteral("kein Zoom ausgewählt!");
        view.Information(text, QStringLiteral("Info"));
        return ended(RunEnd::NotStarted, text);
    }
    // Every tile's address has the same settings in it: a missing one is said once.
    const Result<TileSource> made =
        TileSource::Make(job.serverPrefix, job.settings,
                         ReadTileSourceSettings(job.settingsFileName), job.settingsFileName);
    if (!made)
        return broken(RunEnd::NotStarted, made.error());
    const TileSource& source = *made;
    if (source.IsOpenStreetMapTileServer())
        return broken(RunEnd::NotStarted, OpenStreetMapRefusal());
    transfers.emplace(fetcher.Settings(), job.settings.MaxParallelTransfers,
                      job.settings.RequestDelayMilliseconds);
    if (const QString why = transfers->Unusable(); !why.isEmpty())
        return broken(RunEnd::NotStarted, why);
    // Without its index the store still takes tiles; they are then all asked for.
    std::shared_ptr<TileStoreIndex> index;
    if (Result<std::shared_ptr<TileStoreIndex>> opened = TileStoreIndex::Open(job.tilesDir))
        index = *opened;
    else
        view.Message(opened.error() + QStringLiteral(" Alle Kacheln werden angefragt."));

    for (const DownloadLevel& level : job.levels)
        summary.total = AddTiles(summary.total, level.range);
    view.Progress(0, summary.total);

    const bool refreshAll =
        job.settings.RefreshTiles.trimmed().compare(QLatin1String("all"), Qt::CaseInsensitive) == 0;
    const qint64 longest = qint64(std::max(1, job.settings.MaxTileAgeDays)) * kSecondsPerDay;
    const qint64 maxTileBytes = fetcher.Settings().maxTileBytes;
    const KeepGoing keepGoing = [&view] { return !view.StopRequested(); };

    TileWalk walk(job.levels);
    bool walked = false;
    std::unordered_map<qint64, Pending> pending;
    qint64 nextId = 0;
    std::vector<FailedTile> connectFailures;
    QStringList failures; // told once the transfers under way have ended
    QString columnMade;
    QElapsedTimer sinceCommit;
    sinceCommit.start();

    const auto stopped = [&] {
        transfers->AbandonAll();
        return ended(RunEnd::Stopped);
    };
    const auto gaveUp = [&](const QString& why) {
        transfers->AbandonAll();
        return broken(RunEnd::Broken, GaveUpMessage(why, summary));
    };
    const auto noteConnectFailures = [&] {
        if (connectFailures.empty())
            return;
        failures << ConnectFailuresText(connectFailures);
        connectFailures.clear();
    };
    const auto indexPut = [&](const Tile& t, const TileRecord& record) {
        if (!index)
            return;
        if (const Result<void> put = index->Put(t.zoom, t.x, t.y, record); !put) {
            view.Message(put.error() + QStringLiteral(" Der Download geht ohne ihn weiter."));
            index.reset();
        }
    };
    const auto expiry = [&](const std::optional<qint64>& lifetime) {
        return QDateTime::currentSecsSinceEpoch() +
               std::clamp<qint64>(lifetime.value_or(kDefaultTileLifetimeDays * kSecondsPerDay), 0,
                                  longest);
    };
    TileStoreIndex::Level levelRows;
    const auto enterLevel = [&](const DownloadLevel& level) -> Result<void> {
        if (const Result<void> folder = CreateFolder(TileZoomFolder(job.tilesDir, level.zoom));
            !folder)
            return folder;
        // Read at once: asking the index tile by tile would cost a second run more than its
        // files do.
        levelRows = index && !refreshAll ? index->LoadLevel(level.zoom, source.Masked())
                                         : TileStoreIndex::Level();
        view.Status(
            QStringLiteral("Zoom %1: %2 Kacheln").arg(level.zoom).arg(AddTiles(0, level.range)));
        return {};
    };

    // Current tiles are counted without a word each; the count is told a few times a second.
    QElapsedTimer sinceCount;
    sinceCount.start();
    qint64 told = 0;
    const auto tellCount = [&](bool now) {
        if (told != summary.done && (now || sinceCount.elapsed() >= kCountIntervalMs)) {
            view.Progress(summary.done, summary.total);
            told = summary.done;
            sinceCount.restart();
        }
    };
    const qint64 startedAt = QDateTime::currentSecsSinceEpoch();

    ColumnFiles columnFiles(job.tilesDir);
    // The tile taken from the walk: counted as current, or sent.
    const auto begin = [&](const Tile& t) -> Result<void> {
        const FileState file = columnFiles.Stat(t);
        if (const auto row = levelRows.find(TileStoreIndex::LevelKey(t.x, t.y));
            file.regular && row != levelRows.end() && row->second.size == file.size &&
            row->second.inode == file.inode && row->second.expires > startedAt) {
            ++summary.current;
            ++summary.done;
            tellCount(false);
            return {};
        }
        tellCount(true);
        const QString path = TilePath(job.tilesDir, t.zoom, t.x, t.y);
        const TileAddress address = source.Address(t.zoom, t.x, t.y);
        view.Item(path, address.shown);
        std::optional<TileRecord> record;
        if (index && file.regular)
            record = index->Find(t.zoom, t.x, t.y);
        const bool known = record && record->source == source.Masked() &&
                           record->size == file.size && record->inode == file.inode;
        const QString column = TileColumnFolder(job.tilesDir, t.zoom, t.x);
        if (column != columnMade) {
            if (const Result<void> folder = CreateFolder(column); !folder)
                return folder;
            // What a killed run left half written here goes before this run writes.
            RemoveStaleTemporaryFiles(column);
            columnMade = column;
        }
        TileRequest request{nextId++, address.url, {}, {}};
        // A conditional request only for a file that could be kept: a whole picture of this
        // source, or one the index does not know at all.
        if (file.regular && (known || !record)) {
            const Result<QByteArray> bytes = ReadWholeFile(path, maxTileBytes);
            if (bytes && CheckPicture(*bytes) == PictureVerdict::Whole) {
                if (known) {
                    request.ifNoneMatch = Validator(record->etag);
                    request.ifModifiedSince = Validator(record->lastModified);
                }
                if (request.ifNoneMatch.isEmpty() && request.ifModifiedSince.isEmpty())
                    request.ifModifiedSince = HttpDate(file.modified);
            }
        }
        Pending p{t, path, address.shown, known ? *record : TileRecord{}};
        pending.emplace(request.id, std::move(p));
        transfers->Start(std::move(request));
        return {};
    };

    // A tile whose request ended: stored, renewed or failed.
    const auto complete = [&](const TileResponse& response) -> std::optional<DownloadSummary> {
        const auto found = pending.find(response.id);
        if (found == pending.end())
            return std::nullopt;
        const Pending p = std::move(found->second);
        pending.erase(found);
        const FetchResult& fetched = response.result;
        if (fetched.stopped)
            return stopped();
        ++summary.done;
        if (!fetched.ok && fetched.refusedByServer) {
            ++summary.failed;
            tellCount(true);
            return gaveUp(QStringLiteral("%1\r\nDer Server weist kestrel ab (%2).")
                              .arg(p.shown, fetched.reason));
        }
        if (!fetched.ok && fetched.connectFailed) {
            ++summary.failed;
            tellCount(true);
            connectFailures.push_back({p.shown, fetched.reason});
            if (qsizetype(connectFailures.size()) >= kConnectFailuresToGiveUp)
                return gaveUp(QStringLiteral("Zu %1 Kacheln nacheinander kam keine Verbindung "
                                             "zum Server zustande (%2).")
                                  .arg(connectFailures.size())
                                  .arg(fetched.reason));
            return std::nullopt;
        }
        noteConnectFailures();
        QString failure;
        if (!fetched.ok) {
            failure = FailedTileMessage(p.shown, fetched.reason);
        } else {
            TileRecord record = p.record;
            if (!fetched.notModified) {
                AtomicFile file(p.path);
                if (response.lastModifiedTime >= 0)
                    file.SetModificationTime(response.lastModifiedTime);
                Result<void> written = file.Open();
                if (written)
                    written = file.Write(response.body);
                // Tiles are fetched again by a later run, so they are not synced to the disk.
                if (written)
                    written = file.Commit(Durability::Refillable);
                if (!written)
                    failure = FailedTileMessage(p.shown, written.error());
                record.etag.clear();
                record.lastModified.clear();
            }
            if (failure.isEmpty()) {
                if (!response.etag.isEmpty())
                    record.etag = response.etag;
                if (!response.lastModified.isEmpty())
                    record.lastModified = response.lastModified;
                const FileState stored = StatFile(p.path);
                record.source = source.Masked();
                record.expires = expiry(response.lifetimeSeconds);
                record.size = stored.size;
                record.inode = stored.inode;
                indexPut(p.tile, record);
                if (const Result<QImage> shown = LoadAndShowTile(p.path, view); !shown)
                    failure = shown.error();
                if (failure.isEmpty()) {
                    if (fetched.notModified) {
                        ++summary.unchanged;
                    } else {
                        ++summary.fresh;
                        summary.bytes += response.body.size();
                    }
                }
            }
        }
        if (!failure.isEmpty()) {
            ++summary.failed;
            failures << failure;
        }
        tellCount(true);
        return std::nullopt;
    };

    for (;;) {
        if (view.StopRequested())
            return stopped();
        // New requests only while no failure waits to be told: the user reads it with nothing
        // under way that could time out meanwhile.
        while (!walked && failures.isEmpty() && transfers->Ready()) {
            Result<void> failure;
            const std::optional<Tile> tile = walk.Next(enterLevel, failure);
            if (!failure) {
                transfers->AbandonAll();
                return broken(RunEnd::Broken, failure.error());
            }
            if (!tile) {
                walked = true;
                break;
            }
            if (const Result<void> begun = begin(*tile); !begun) {
                transfers->AbandonAll();
                return broken(RunEnd::Broken, begun.error());
            }
            if (view.StopRequested())
                return stopped();
        }
        const bool wantsMore = !walked && failures.isEmpty();
        for (const TileResponse& response : transfers->Run(kRunSliceMs, keepGoing, wantsMore))
            if (const std::optional<DownloadSummary> end = complete(response))
                return *end;
        if (index && sinceCommit.elapsed() >= kCommitIntervalMs) {
            if (const Result<void> committed = index->Commit(); !committed) {
                view.Message(committed.error() +
                             QStringLiteral(" Der Download geht ohne ihn weiter."));
                index.reset();
            }
            sinceCommit.restart();
        }
        if (transfers->InFlight() == 0) {
            tellCount(true);
            if (walked)
                noteConnectFailures();
            for (const QString& text : std::exchange(failures, {}))
                if (view.Failure(text) == FailureAnswer::StopRun)
                    return stopped();
            if (walked && failures.isEmpty())
                break;
        }
    }
    if (index)
        (void)index->Commit();
    return ended(RunEnd::Finished);
}

} // namespace kestrel
