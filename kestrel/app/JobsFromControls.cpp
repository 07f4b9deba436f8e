/*
 * Fills each run's job from what the window's controls hold at the moment of the call. The
 * download and the preview go through ShowZoomEstimate, so building their jobs also updates the
 * window and may change the state, while the conversion and the point query only read the
 * controls. The first failure is passed on unchanged and no job is returned.
 */
#include "JobsFromControls.h"

#include "AreaControls.h"

namespace kestrel {

Result<DownloadJob> DownloadJobFromControls(MainWindow& window, AppState& state,
                                            const ProgramSettings& settings,
                                            const QString& settingsFileName) {
    DownloadJob job{window.Dir1().Path(), window.Combo3().Text(), {}, settings, settingsFileName};
    for (int z = kFirstZoom; z <= kLastZoom; ++z) {
        if (window.Check1(z).Value() == kUnchecked)
            continue;
        // A failing level ends the loop, so a job holds either every chosen level or does not
        // exist.
        const Result<ZoomEstimate> estimate = ShowZoomEstimate(window, state, z);
        if (!estimate)
            return estimate.failure();
        job.levels.push_back({z, estimate->range});
    }
    return job;
}

Result<PreviewJob> PreviewJobFromControls(MainWindow& window, AppState& state,
                                          const ProgramSettings& settings,
                                          const QString& settingsFileName,
                                          const QString& previewFile) {
    const Result<ZoomEstimate> estimate = ShowZoomEstimate(window, state, kPreviewZoom);
    if (!estimate)
        return estimate.failure();
    const TileNumber tile = PreviewTileOf(estimate->range);
    // Only the first column and row are replaced here, and only after the estimate has succeeded.
    state.TileRange.XFirst = tile.x;
    state.TileRange.YFirst = tile.y;
    return PreviewJob{window.Combo3().Text(), tile, previewFile, settings, settingsFileName};
}

ConversionJob ConversionJobFromControls(const MainWindow& window, const QString& converter,
                                        const ProgramSettings& settings) {
    return ConversionJobFor(window.Dir1().Path(), converter, settings);
}

Result<PoiJob> PoiJobFromControls(const MainWindow& window, const ProgramSettings& settings,
                                  const PoiFolders& folders) {
    Result<QString> box = BoundingBoxPredicate(window.t_Lat1().Text(), window.t_Lon1().Text(),
                                               window.t_Lat2().Text(), window.t_Lon2().Text());
    if (!box)
        return box.failure();
    PoiJob job{*box, {}, settings, folders};
    const ListView& list = window.ListView1();
    const int rows = list.RowCount();
    // Row 0 becomes category 1. With no row checked the job is still returned, with an empty
    // category list.
    for (int row = 0; row < rows; ++row)
        if (list.Checked(row))
            job.categories.push_back({row + 1, list.RowText(row), list.SubItem(row, 2)});
    return job;
}

} // namespace kestrel
