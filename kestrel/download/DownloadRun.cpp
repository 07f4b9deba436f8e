#include "DownloadRun.h"

#include "DownloadFailures.h"
#include "LevelWalk.h"
#include "StoreFiles.h"
#include "base/AtomicFile.h"
#include "base/FileRead.h"
#include "base/TileStore.h"
#include "convert/TilePicture.h"
#include "download/PictureCompleteness.h"
#include "download/TileServers.h"
#include "download/TileStoreIndex.h"
#include "download/TileTransfers.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QLocale>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

namespace kestrel {

namespace {

// How long the index's changes are gathered before they are committed: a kill loses no more.
constexpr qint64 kCommitIntervalMs = 1000;
constexpr int kRunSliceMs = 50;
constexpr qint64 kCountIntervalMs = 50;
constexpr qint64 kSecondsPerDay = 24 * 60 * 60;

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
    DownloadTile tile;
    QString path;
    QString shown;
    TileRecord record; // the index's row of the file as it is, from this source; else empty
};

// One download run, from the checks before its first request to its summary. Requests are
// started while the transfers have room; each response is stored, counted and shown as it
// comes, and failures are told once nothing is under way.
class Download {
public:
    Download(const DownloadJob& job, Fetcher& fetcher, RunView& view)
        : m_job(job), m_fetcher(fetcher), m_view(view), m_walk(job.levels),
          m_columnFiles(job.tilesDir),
          m_refreshAll(job.settings.RefreshTiles.trimmed().compare(QLatin1String("all"),
                                                                   Qt::CaseInsensitive) == 0),
          m_longest(qint64(std::max(1, job.settings.MaxTileAgeDays)) * kSecondsPerDay),
          m_keepGoing([&view] { return !view.StopRequested(); }) {
        m_clock.start();
    }

    DownloadSummary Run() {
        if (std::optional<DownloadSummary> unstarted = Prepare())
            return *unstarted;
        m_sinceCommit.start();
        m_sinceCount.start();
        m_startedAt = QDateTime::currentSecsSinceEpoch();
        for (;;) {
            if (m_view.StopRequested())
                return Stopped();
            if (std::optional<DownloadSummary> end = StartRequests())
                return *end;
            const bool wantsMore = !m_walked && !m_failures.Waiting();
            for (const TileResponse& response :
                 m_transfers->Run(kRunSliceMs, m_keepGoing, wantsMore))
                if (std::optional<DownloadSummary> end = Complete(response))
                    return *end;
            if (m_index && m_sinceCommit.elapsed() >= kCommitIntervalMs) {
                if (const Result<void> committed = m_index->Commit(); !committed)
                    DropIndex(committed.error());
                m_sinceCommit.restart();
            }
            if (m_transfers->InFlight() == 0) {
                if (std::optional<DownloadSummary> end = TellFailures())
                    return *end;
                if (m_walked && !m_failures.Waiting())
                    break;
            }
        }
        if (m_index)
            (void)m_index->Commit();
        return Ended(RunEnd::Finished);
    }

private:
    // The checks before the first request, each told to the view when it fails; then the count
    // of the job's tiles. Gives the summary of a run that cannot start.
    std::optional<DownloadSummary> Prepare() {
        if (const Result<void> made = CreateFolder(TileStoreFolder(m_job.tilesDir)); !made)
            return Broken(RunEnd::NotStarted, made.error());
        if (m_job.levels.empty()) {
            const QString text = QStringLiteral("kein Zoom ausgewählt!");
            m_view.Information(text, QStringLiteral("Info"));
            return Ended(RunEnd::NotStarted, text);
        }
        // Every tile's address has the same settings in it: a missing one is said once.
        Result<TileSource> made = TileSource::Make(m_job.serverPrefix, m_job.settings,
                                                   ReadTileSourceSettings(m_job.settingsFileName),
                                                   m_job.settingsFileName);
        if (!made)
            return Broken(RunEnd::NotStarted, made.error());
        m_source.emplace(std::move(*made));
        if (m_source->IsOpenStreetMapTileServer())
            return Broken(RunEnd::NotStarted, OpenStreetMapRefusal());
        m_transfers.emplace(m_fetcher.Settings(), m_job.settings.MaxParallelTransfers,
                            m_job.settings.RequestDelayMilliseconds);
        if (const QString why = m_transfers->Unusable(); !why.isEmpty())
            return Broken(RunEnd::NotStarted, why);
        // Without its index the store still takes tiles; they are then all asked for.
        if (Result<std::shared_ptr<TileStoreIndex>> opened = TileStoreIndex::Open(m_job.tilesDir))
            m_index = *opened;
        else
            m_view.Message(opened.error() + QStringLiteral(" Alle Kacheln werden angefragt."));
        for (const DownloadLevel& level : m_job.levels)
            m_summary.total = AddTiles(m_summary.total, level.range);
        m_view.Progress(0, m_summary.total);
        return std::nullopt;
    }

    // Takes tiles from the walk while the transfers have room. New requests only while no
    // failure waits to be told: the user reads it with nothing under way that could time out
    // meanwhile. Gives the summary when the run ends here.
    std::optional<DownloadSummary> StartRequests() {
        const std::function<Result<void>(const DownloadLevel&)> enter =
            [this](const DownloadLevel& level) { return EnterLevel(level); };
        while (!m_walked && !m_failures.Waiting() && m_transfers->Ready()) {
            Result<void> failure;
            const std::optional<DownloadTile> tile = m_walk.Next(enter, failure);
            if (!failure) {
                m_transfers->AbandonAll();
                return Broken(RunEnd::Broken, failure.error());
            }
            if (!tile) {
                m_walked = true;
                break;
            }
            if (const Result<void> begun = Begin(*tile); !begun) {
                m_transfers->AbandonAll();
                return Broken(RunEnd::Broken, begun.error());
            }
            if (m_view.StopRequested())
                return Stopped();
        }
        return std::nullopt;
    }

    Result<void> EnterLevel(const DownloadLevel& level) {
        if (const Result<void> folder = CreateFolder(TileZoomFolder(m_job.tilesDir, level.zoom));
            !folder)
            return folder;
        // Read at once: asking the index tile by tile would cost a second run more than its
        // files do.
        m_levelRows = m_index && !m_refreshAll ? m_index->LoadLevel(level.zoom, m_source->Masked())
                                               : TileStoreIndex::Level();
        m_view.Status(
            QStringLiteral("Zoom %1: %2 Kacheln").arg(level.zoom).arg(AddTiles(0, level.range)));
        return {};
    }

    // Whether the store's file is the one the index recorded from this source, not expired.
    bool IsCurrent(const DownloadTile& t, const FileState& file) const {
        const auto row = m_levelRows.find(TileStoreIndex::LevelKey(t.x, t.y));
        return file.regular && row != m_levelRows.end() && row->second.size == file.size &&
               row->second.inode == file.inode && row->second.expires > m_startedAt;
    }

    // The tile taken from the walk: counted as current, or sent.
    Result<void> Begin(const DownloadTile& t) {
        const FileState file = m_columnFiles.Stat(t.zoom, t.x, t.y);
        if (IsCurrent(t, file)) {
            ++m_summary.current;
            ++m_summary.done;
            TellCount(false);
            return {};
        }
        TellCount(true);
        const QString path = TilePath(m_job.tilesDir, t.zoom, t.x, t.y);
        const TileAddress address = m_source->Address(t.zoom, t.x, t.y);
        m_view.Item(path, address.shown);
        std::optional<TileRecord> record;
        if (m_index && file.regular)
            record = m_index->Find(t.zoom, t.x, t.y);
        const bool known = record && record->source == m_source->Masked() &&
                           record->size == file.size && record->inode == file.inode;
        const QString column = TileColumnFolder(m_job.tilesDir, t.zoom, t.x);
        if (column != m_columnMade) {
            if (const Result<void> folder = CreateFolder(column); !folder)
                return folder;
            // What a killed run left half written here goes before this run writes.
            RemoveStaleTemporaryFiles(column);
            m_columnMade = column;
        }
        TileRequest request{m_nextId++, address.url, {}, {}};
        // A conditional request only for a file that could be kept: a whole picture of this
        // source, or one the index does not know at all.
        if (file.regular && (known || !record))
            MakeConditional(request, path, file, known ? &*record : nullptr);
        m_pending.emplace(request.id,
                          Pending{t, path, address.shown, known ? *record : TileRecord{}});
        m_transfers->Start(std::move(request));
        return {};
    }

    // Asks for the file at path only if the server has changed it: by the validators of its
    // record, else by the file's time; not at all when the file is no whole picture.
    void MakeConditional(TileRequest& request, const QString& path, const FileState& file,
                         const TileRecord* record) const {
        const Result<QByteArray> bytes = ReadWholeFile(path, m_fetcher.Settings().maxTileBytes);
        if (!bytes || CheckPicture(*bytes) != PictureVerdict::Whole)
            return;
        if (record) {
            request.ifNoneMatch = Validator(record->etag);
            request.ifModifiedSince = Validator(record->lastModified);
        }
        if (request.ifNoneMatch.isEmpty() && request.ifModifiedSince.isEmpty())
            request.ifModifiedSince = HttpDate(file.modified);
    }

    // A tile whose request ended: stored, renewed or failed. Gives the summary when it ends the
    // run.
    std::optional<DownloadSummary> Complete(const TileResponse& response) {
        const auto found = m_pending.find(response.id);
        if (found == m_pending.end())
            return std::nullopt;
        const Pending p = std::move(found->second);
        m_pending.erase(found);
        const FetchResult& fetched = response.result;
        if (fetched.stopped)
            return Stopped();
        ++m_summary.done;
        if (!fetched.ok && fetched.refusedByServer) {
            ++m_summary.failed;
            TellCount(true);
            return GaveUp(RefusedByServerText(p.shown, fetched.reason));
        }
        if (!fetched.ok && fetched.connectFailed) {
            ++m_summary.failed;
            TellCount(true);
            if (std::optional<QString> why = m_failures.NoConnection(p.shown, fetched.reason))
                return GaveUp(*why);
            return std::nullopt;
        }
        m_failures.EndNoConnections();
        const QString failure =
            fetched.ok ? Store(p, response) : FailedTileMessage(p.shown, fetched.reason);
        if (!failure.isEmpty()) {
            ++m_summary.failed;
            m_failures.Add(failure);
        }
        TellCount(true);
        return std::nullopt;
    }

    // A tile that came (or is still the server's): its file written, its row in the index, its
    // picture shown and counted. Gives the failure's text, or the empty one.
    QString Store(const Pending& p, const TileResponse& response) {
        const bool notModified = response.result.notModified;
        TileRecord record = p.record;
        if (!notModified) {
            if (const Result<void> written = WriteTile(p.path, response); !written)
                return FailedTileMessage(p.shown, written.error());
            record.etag.clear();
            record.lastModified.clear();
        }
        if (!response.etag.isEmpty())
            record.etag = response.etag;
        if (!response.lastModified.isEmpty())
            record.lastModified = response.lastModified;
        const FileState stored = StatFile(p.path);
        record.source = m_source->Masked();
        record.expires = Expiry(response.lifetimeSeconds);
        record.size = stored.size;
        record.inode = stored.inode;
        IndexPut(p.tile, record);
        if (const Result<QImage> shown = LoadAndShowTile(p.path, m_view); !shown)
            return shown.error();
        if (notModified) {
            ++m_summary.unchanged;
        } else {
            ++m_summary.fresh;
            m_summary.bytes += response.body.size();
        }
        return {};
    }

    static Result<void> WriteTile(const QString& path, const TileResponse& response) {
        AtomicFile file(path);
        if (response.lastModifiedTime >= 0)
            file.SetModificationTime(response.lastModifiedTime);
        Result<void> written = file.Open();
        if (written)
            written = file.Write(response.body);
        // Tiles are fetched again by a later run, so they are not synced to the disk.
        if (written)
            written = file.Commit(Durability::Refillable);
        return written;
    }

    qint64 Expiry(const std::optional<qint64>& lifetime) const {
        return QDateTime::currentSecsSinceEpoch() +
               std::clamp<qint64>(lifetime.value_or(kDefaultTileLifetimeDays * kSecondsPerDay), 0,
                                  m_longest);
    }

    void IndexPut(const DownloadTile& t, const TileRecord& record) {
        if (!m_index)
            return;
        if (const Result<void> put = m_index->Put(t.zoom, t.x, t.y, record); !put)
            DropIndex(put.error());
    }

    void DropIndex(const QString& why) {
        m_view.Message(why + QStringLiteral(" Der Download geht ohne ihn weiter."));
        m_index.reset();
    }

    // Once nothing is under way: the count, then every failure that waits, each answered.
    // Gives the summary when the view answers StopRun.
    std::optional<DownloadSummary> TellFailures() {
        TellCount(true);
        if (m_walked)
            m_failures.EndNoConnections();
        for (const QString& text : m_failures.Take())
            if (m_view.Failure(text) == FailureAnswer::StopRun)
                return Stopped();
        return std::nullopt;
    }

    // Current tiles are counted without a word each; the count is told a few times a second.
    void TellCount(bool now) {
        if (m_told != m_summary.done && (now || m_sinceCount.elapsed() >= kCountIntervalMs)) {
            m_view.Progress(m_summary.done, m_summary.total);
            m_told = m_summary.done;
            m_sinceCount.restart();
        }
    }

    DownloadSummary Ended(RunEnd end, const QString& reason = {}) {
        if (m_transfers)
            m_summary.connections = m_transfers->Connections();
        EndRun(m_summary, end, reason, m_clock);
        return m_summary;
    }

    DownloadSummary Broken(RunEnd end, const QString& reason) {
        m_view.Message(reason);
        return Ended(end, reason);
    }

    DownloadSummary Stopped() {
        m_transfers->AbandonAll();
        return Ended(RunEnd::Stopped);
    }

    DownloadSummary GaveUp(const QString& why) {
        m_transfers->AbandonAll();
        return Broken(RunEnd::Broken, GaveUpMessage(why, m_summary));
    }

    const DownloadJob& m_job;
    Fetcher& m_fetcher;
    RunView& m_view;
    LevelWalk m_walk;
    ColumnFiles m_columnFiles;
    const bool m_refreshAll;
    const qint64 m_longest; // the longest a tile stays current, in seconds
    const KeepGoing m_keepGoing;
    QElapsedTimer m_clock;
    DownloadSummary m_summary;
    std::optional<TileSource> m_source;
    std::optional<TileTransfers> m_transfers;
    std::shared_ptr<TileStoreIndex> m_index;
    TileStoreIndex::Level m_levelRows; // of the level being walked
    std::unordered_map<qint64, Pending> m_pending;
    DownloadFailures m_failures;
    QString m_columnMade;
    qint64 m_nextId = 0;
    qint64 m_startedAt = 0;
    qint64 m_told = 0;
    bool m_walked = false;
    QElapsedTimer m_sinceCommit;
    QElapsedTimer m_sinceCount;
};

} // namespace

DownloadSummary RunDownload(const DownloadJob& job, Fetcher& fetcher, RunView& view) {
    return Download(job, fetcher, view).Run();
}

} // namespace kestrel
