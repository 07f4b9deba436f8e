#pragma once

#include "base/ProgramSettings.h"
#include "download/Fetch.h"
#include "window/AppState.h"
#include "window/RunSummary.h"
#include "window/RunView.h"

#include <QString>

namespace kestrel {

inline constexpr int kPreviewZoom = 12;

// A tile's column and row.
struct TileNumber {
    qint64 x = 0;
    qint64 y = 0;
};

// The preview tile of zoom 12's range: the centre column and the row above the centre row.
TileNumber PreviewTileOf(const TileRange& zoom12);

struct PreviewJob {
    QString serverPrefix; // the server box's text: a prefix or a template (TileSource)
    TileNumber tile;
    QString previewFile;      // test.png, overwritten by every preview
    ProgramSettings settings; // what the prefix's placeholders stand for
    QString settingsFileName; // kestrel.ini: named when a setting is missing, [Sources], [Keys]
};

struct PreviewSummary : RunSummary {
    QString shownAddress; // the tile's address with the key masked
    bool shown = false;   // the tile came and is a picture
};

// Fetches the preview tile into the preview file and shows it; the view's status names its
// address before the fetch begins, and adds the source's attribution once the tile is shown
// ("lade … · © OpenStreetMap-Mitwirkende"). A failed fetch removes the older preview file, so that
// no tile of another server is shown as if it were this one's, and is told as a failure with the
// reason. The view is asked to stop during the fetch and its waits; a stopped preview says nothing
// more.
PreviewSummary ShowPreviewTile(const PreviewJob& job, Fetcher& fetcher, RunView& view);

} // namespace kestrel
