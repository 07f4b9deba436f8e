#include "PreviewTile.h"

#include "area/ZoomEstimate.h"
#include "convert/PictureLoader.h"
#include "download/DownloadPicture.h"
#include "download/TileServers.h"

#include <QFile>
#include <cmath>

namespace kestrel {

void ShowPreviewTile(const DownloadContext& c) {
    MainWindow& w = c.window;
    if (!w.IsVisible())
        return;
    w.Image1().SetPicture(QImage());
    w.Repaint();

    // A field that holds no coordinate is reported by the area's own handler.
    if (!UpdateZoomEstimate(w, c.state, kPreviewZoom).isEmpty())
        return;
    TileRange& r = c.state.TileRange;
    r.XFirst = static_cast<std::int64_t>(
        std::floor(static_cast<double>(r.XFirst) + static_cast<double>(r.XLast - r.XFirst) / 2));
    r.YFirst = static_cast<std::int64_t>(std::floor(static_cast<double>(r.YFirst - 1) +
                                                    static_cast<double>(r.YLast - r.YFirst) / 2));

    const auto resolved =
        ResolveTileAddress(TileAddressText(w.Combo3().Text(), kPreviewZoom, r.XFirst, r.YFirst),
                           c.settings, c.settingsFileName);
    if (const QString* error = std::get_if<QString>(&resolved)) {
        w.MsgBox(*error);
        return;
    }
    const TileAddress& address = std::get<TileAddress>(resolved);

    const FetchResult fetched = DownloadPicture(c.fetcher, w.Image1(), address.url, c.previewFile,
                                                false, {.requireImage = true});
    w.Label7().SetCaption(QStringLiteral("lade ") + address.shown);
    if (fetched.ok) {
        w.Image1().SetPicture(LoadPictureEx(c.previewFile, c.state.ErrorText, false, false));
        if (!c.state.ErrorText.isEmpty())
            w.MsgBox(c.state.ErrorText);
    } else {
        QFile::remove(c.previewFile);
        c.state.ErrorText = fetched.reason;
        w.MsgBox(FailedTileMessage(address.shown, fetched.reason));
    }
    w.Repaint();
}

} // namespace kestrel
