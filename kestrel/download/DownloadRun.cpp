#include "DownloadRun.h"

#include "area/ZoomEstimate.h"
#include "convert/PictureLoader.h"
#include "download/DownloadPicture.h"
#include "download/TileServers.h"
#include "window/LongRun.h"
#include "window/Paths.h"
#include "window/SystemError.h"
#include "window/TileStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <filesystem>
#include <system_error>

namespace kestrel {

namespace {

constexpr qint64 kPaintIntervalMs = 100;

} // namespace

QString CreateFolder(const QString& folder) {
    if (FolderExists(folder))
        return {};
    std::error_code error;
    std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), error);
    if (!error && FolderExists(folder))
        return {};
    if (!error)
        error = std::make_error_code(std::errc::not_a_directory);
    return QStringLiteral("Der Ordner %1 kann nicht angelegt werden: %2.")
        .arg(QDir::toNativeSeparators(folder), SystemErrorReason(error.value()));
}

void RunDownload(const DownloadContext& c) {
    MainWindow& w = c.window;
    const QString tilesDir = w.Dir1().Path();
    if (const QString error = CreateFolder(TileStoreFolder(tilesDir)); !error.isEmpty())
        return w.MsgBox(error);

    bool anyLevel = false;
    for (int z = MainWindow::kFirstZoom; z <= MainWindow::kLastZoom; ++z)
        anyLevel = anyLevel || w.Check1(z).Value() != kUnchecked;
    if (!anyLevel)
        return w.MsgBoxInfo(QStringLiteral("kein Zoom ausgewählt!"), QStringLiteral("Info"));

    // Every tile's address has the same settings in it: a missing one is said once.
    const QString prefix = w.Combo3().Text();
    const auto probe = ResolveTileAddress(prefix, c.settings, c.settingsFileName);
    if (const QString* error = std::get_if<QString>(&probe))
        return w.MsgBox(*error);

    ProgressBar& progress = w.ProgressBar1();
    progress.SetValue(0);
    LongRun run(w, w.cmd_Download());
    const KeepGoing keepGoing = [&run] { return !run.StopRequested(); };
    const FetchOptions options{.requireImage = true, .conditional = true};

    // The tile, the count and the bar are painted at most every 100 ms: painting them after each
    // of hundreds of tiles a second would cost more than fetching them, and the eye sees no more.
    QElapsedTimer sincePaint;
    sincePaint.start();
    const auto finish = [&](const char* status) {
        w.Label7().SetCaption(QLatin1String(status) + QString::number(progress.Value()));
        progress.Repaint();
        w.Image1().Repaint();
        w.Label7().Repaint();
    };
    for (int z = MainWindow::kFirstZoom; z <= MainWindow::kLastZoom; ++z) {
        if (w.Check1(z).Value() == kUnchecked)
            continue;
        QString error = CreateFolder(TileZoomFolder(tilesDir, z));
        if (error.isEmpty())
            error = UpdateZoomEstimate(w, c.state, z);
        if (!error.isEmpty()) {
            w.MsgBox(error);
            return finish("Download abgebrochen ");
        }
        const TileRange r = c.state.TileRange;
        for (qint64 i = 1; i <= r.XLast - r.XFirst; ++i) {
            // Made at the column's first tile, looked at once per column.
            bool columnMade = false;
            for (qint64 j = 1; j <= r.YLast - r.YFirst; ++j) {
                if (run.StopRequested())
                    return finish("Download abgebrochen ");
                const qint64 x = r.XFirst + i;
                const qint64 y = r.YFirst + j;
                const TileAddress address = std::get<TileAddress>(ResolveTileAddress(
                    TileAddressText(prefix, z, x, y), c.settings, c.settingsFileName));
                if (!columnMade) {
                    if (const QString folderError = CreateFolder(TileColumnFolder(tilesDir, z, x));
                        !folderError.isEmpty()) {
                        w.MsgBox(folderError);
                        return finish("Download abgebrochen ");
                    }
                    columnMade = true;
                }
                const QString path = TilePath(tilesDir, z, x, y);

                const FetchResult fetched = DownloadPicture(c.fetcher, w.Image1(), address.url,
                                                            path, false, options, keepGoing);
                if (fetched.stopped)
                    return finish("Download abgebrochen ");
                progress.SetValue(progress.Value() + 1);
                if (fetched.ok) {
                    w.Image1().SetPicture(LoadPictureEx(path, c.state.ErrorText, false, false));
                    if (!c.state.ErrorText.isEmpty())
                        w.MsgBox(c.state.ErrorText);
                } else {
                    c.state.ErrorText = fetched.reason;
                    w.MsgBox(FailedTileMessage(address.shown, fetched.reason));
                }
                w.Label7().SetCaption(QStringLiteral("lade ") + QString::number(progress.Value()));
                if (sincePaint.elapsed() >= kPaintIntervalMs) {
                    progress.Repaint();
                    w.Image1().Repaint();
                    w.Label7().Repaint();
                    sincePaint.restart();
                }
            }
        }
    }
    finish("Download beendet ");
}

} // namespace kestrel
