#include "DownloadRun.h"

#include "convert/PictureLoader.h"
#include "download/DownloadPicture.h"
#include "download/TileServers.h"
#include "window/Paths.h"
#include "window/SystemError.h"
#include "window/TileStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <limits>
#include <system_error>
#include <vector>

namespace kestrel {

namespace {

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

// A server that cannot be reached at all would bring one failure per tile; this many tiles in a
// row without a connection end the run instead.
constexpr qsizetype kConnectFailuresToGiveUp = 10;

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
        .arg(summary.total - summary.fresh - summary.unchanged)
        .arg(summary.total);
}

} // namespace

DownloadSummary RunDownload(const DownloadJob& job, Fetcher& fetcher, RunView& view) {
    QElapsedTimer clock;
    clock.start();
    DownloadSummary summary;
    const auto ended = [&](RunEnd end, const QString& reason = {}) {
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
    if (const Result<TileAddress> probe =
            ResolveTileAddress(job.serverPrefix, job.settings, job.settingsFileName);
        !probe)
        return broken(RunEnd::NotStarted, probe.error());

    for (const DownloadLevel& level : job.levels)
        summary.total = AddTiles(summary.total, level.range);
    view.Progress(0, summary.total);
    const KeepGoing keepGoing = [&view] { return !view.StopRequested(); };
    const FetchOptions options{.requireImage = true, .conditional = true};
    std::vector<FailedTile> connectFailures;
    const auto tellConnectFailures = [&] {
        if (connectFailures.empty())
            return FailureAnswer::GoOn;
        const QString text = ConnectFailuresText(connectFailures);
        connectFailures.clear();
        return view.Failure(text);
    };

    for (const DownloadLevel& level : job.levels) {
        const int z = level.zoom;
        if (const Result<void> made = CreateFolder(TileZoomFolder(job.tilesDir, z)); !made)
            return broken(RunEnd::Broken, made.error());
        const TileRange& r = level.range;
        view.Status(QStringLiteral("Zoom %1: %2 Kacheln").arg(z).arg(AddTiles(0, r)));
        for (qint64 i = 1; i <= r.XLast - r.XFirst; ++i) {
            // Made at the column's first tile, looked at once per column.
            bool columnMade = false;
            for (qint64 j = 1; j <= r.YLast - r.YFirst; ++j) {
                if (view.StopRequested())
                    return ended(RunEnd::Stopped);
                const qint64 x = r.XFirst + i;
                const qint64 y = r.YFirst + j;
                const Result<TileAddress> address = ResolveTileAddress(
                    TileAddressText(job.serverPrefix, z, x, y), job.settings, job.settingsFileName);
                if (!address)
                    return broken(RunEnd::Broken, address.error());
                if (!columnMade) {
                    if (const Result<void> made =
                            CreateFolder(TileColumnFolder(job.tilesDir, z, x));
                        !made)
                        return broken(RunEnd::Broken, made.error());
                    columnMade = true;
                }
                const QString path = TilePath(job.tilesDir, z, x, y);
                view.Item(path, address->shown);

                const FetchResult fetched =
                    DownloadPicture(fetcher, view, address->url, path, false, options, keepGoing);
                if (fetched.stopped)
                    return ended(RunEnd::Stopped);
                ++summary.done;
                if (!fetched.ok && fetched.refusedByServer) {
                    ++summary.failed;
                    view.Progress(summary.done, summary.total);
                    return broken(RunEnd::Broken,
                                  GaveUpMessage(QStringLiteral("%1\r\nDer Server weist kestrel "
                                                               "ab (%2).")
                                                    .arg(address->shown, fetched.reason),
                                                summary));
                }
                if (!fetched.ok && fetched.connectFailed) {
                    ++summary.failed;
                    view.Progress(summary.done, summary.total);
                    connectFailures.push_back({address->shown, fetched.reason});
                    if (qsizetype(connectFailures.size()) >= kConnectFailuresToGiveUp)
                        return broken(
                            RunEnd::Broken,
                            GaveUpMessage(QStringLiteral("Zu %1 Kacheln nacheinander kam keine "
                                                         "Verbindung zum Server zustande (%2).")
                                              .arg(connectFailures.size())
                                              .arg(fetched.reason),
                                          summary));
                    continue;
                }
                if (tellConnectFailures() == FailureAnswer::StopRun)
                    return ended(RunEnd::Stopped);
                QString failure;
                if (fetched.ok) {
                    if (!fetched.notModified)
                        summary.bytes += QFileInfo(path).size();
                    QString errorText;
                    view.Picture(LoadPictureEx(path, errorText, false, false));
                    failure = errorText;
                    if (failure.isEmpty())
                        ++(fetched.notModified ? summary.unchanged : summary.fresh);
                } else {
                    failure = FailedTileMessage(address->shown, fetched.reason);
                }
                FailureAnswer answer = FailureAnswer::GoOn;
                if (!failure.isEmpty()) {
                    ++summary.failed;
                    answer = view.Failure(failure);
                }
                view.Progress(summary.done, summary.total);
                if (answer == FailureAnswer::StopRun)
                    return ended(RunEnd::Stopped);
            }
        }
    }
    if (tellConnectFailures() == FailureAnswer::StopRun)
        return ended(RunEnd::Stopped);
    return ended(RunEnd::Finished);
}

} // namespace kestrel
