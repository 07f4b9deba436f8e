/*
 * Picks one tile from the middle of a tile range and runs its preview from address to display. The
 * source is built from the job first; a failure there ends the run as not started, before anything
 * is fetched. Otherwise the tile is downloaded into the preview file and shown from there. Each
 * way out passes through one lambda, so the summary gets its end, reason and elapsed time alike.
 */
#include "PreviewTile.h"

#include "convert/TilePicture.h"
#include "download/DownloadPicture.h"
#include "download/TileServers.h"

#include <QElapsedTimer>
#include <QFile>
#include <cmath>
#include <optional>

namespace kestrel {

// The halves are computed as doubles and floored, so an even count of columns yields the left of
// the two middle ones: columns 10 to 13 give 11.5 and thus 11. Rows 20 to 24 give 19 + 2 = 21, one
// above the centre 22.
TileNumber PreviewTileOf(const TileRange& r) {
    return {static_cast<qint64>(std::floor(static_cast<double>(r.XFirst) +
                                           static_cast<double>(r.XLast - r.XFirst) / 2)),
            static_cast<qint64>(std::floor(static_cast<double>(r.YFirst - 1) +
                                           static_cast<double>(r.YLast - r.YFirst) / 2))};
}

PreviewSummary ShowPreviewTile(const PreviewJob& job, Fetcher& fetcher, RunView& view) {
    QElapsedTimer clock;
    clock.start();
    PreviewSummary summary;
    const auto ended = [&](RunEnd end, const QString& reason = {}) {
        EndRun(summary, end, reason, clock);
        return summary;
    };

    const Result<TileSource> source =
        TileSource::Make(job.serverPrefix, job.settings,
                         ReadTileSourceSettings(job.settingsFileName), job.settingsFileName);
    if (!source) {
        view.Message(source.error());
        return ended(RunEnd::NotStarted, source.error());
    }
    const TileAddress address = source->Address(kPreviewZoom, job.tile.x, job.tile.y);
    summary.shownAddress = address.shown;
    // Said before the fetch, so that a slow server shows what is waited for, not the last run.
    view.Status(QStringLiteral("lade ") + address.shown);
    const FetchResult fetched =
        DownloadPicture(fetcher, view, address.url, job.previewFile, false, {.requireImage = true},
                        [&view] { return !view.StopRequested(); });
    if (fetched.stopped)
        return ended(RunEnd::Stopped);
    if (fetched.ok) {
        const Result<QImage> shown = LoadAndShowTile(job.previewFile, view);
        summary.shown = shown.has_value();
        if (summary.shown && !source->Attribution().isEmpty())
            view.Status(
                QStringLiteral("lade %1 \u00b7 %2").arg(address.shown, source->Attribution()));
        if (!summary.shown)
            view.Failure(shown.error());
    } else {
        QFile::remove(job.previewFile);
        view.Failure(FailedTileMessage(address.shown, fetched.reason));
    }
    return ended(RunEnd::Finished);
}

} // namespace kestrel
