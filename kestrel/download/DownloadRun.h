#pragma once

#include "download/Fetch.h"
#include "window/AppState.h"
#include "window/ProgramSettings.h"
#include "window/RunSummary.h"
#include "window/RunView.h"

#include <QString>
#include <vector>

namespace kestrel {

// One zoom level of a download: its tiles are the columns XFirst + 1 to XLast and the rows
// YFirst + 1 to YLast of range.
struct DownloadLevel {
    int zoom = 0;
    TileRange range;
};

// What a download fetches and where it goes.
struct DownloadJob {
    QString tilesDir;                  // the tile store is below it (window/TileStore.h)
    QString serverPrefix;              // a tile's address is the prefix, then z/x/y.png
    std::vector<DownloadLevel> levels; // in the order they are fetched
    ProgramSettings settings;          // what the prefix's placeholders stand for
    QString settingsFileName;          // kestrel.ini, named when a setting is missing
};

struct DownloadSummary : RunSummary {
    qint64 total = 0;     // the tiles of every level of the job
    qint64 done = 0;      // the tiles tried: fresh + unchanged + failed
    qint64 fresh = 0;     // fetched and stored anew
    qint64 unchanged = 0; // the store's tile was still current (304) and stays
    qint64 failed = 0;    // told to the view as a failure
    qint64 bytes = 0;     // of the tiles stored anew
};

// Fetches every tile of every level of the job, level by level, column by column from west to
// east, each column from north to south, from the server into the tile store. The view is told
// each level as a status ("Zoom 12: 8 Kacheln"), each tile as the item (its file, its address
// with the key masked) and its picture, the count after each tile, and each failed tile with its
// address and the reason; the run goes on after a failure unless the view answers StopRun. Tiles
// that found no connection one after another are told as one failure once a tile comes again or
// the run ends. A tile the store already holds is asked for with If-Modified-Since and kept when
// unchanged. Nothing is fetched when the store cannot be made, the job has no level ("kein Zoom
// ausgewählt!", told as information titled "Info") or the prefix needs a setting that is not set.
// The run ends by itself (Broken), with one message naming the tiles not loaded, when the server
// refuses the client (FetchResult::refusedByServer) or ten tiles in a row find no connection:
// every further tile would fail the same way. A stop (asked between tiles and during each
// transfer) abandons the tile under way, which is not counted.
DownloadSummary RunDownload(const DownloadJob& job, Fetcher& fetcher, RunView& view);

} // namespace kestrel
