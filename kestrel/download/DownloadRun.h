#pragma once

#include "base/ProgramSettings.h"
#include "download/Fetch.h"
#include "window/AppState.h"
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
    QString tilesDir;                  // the tile store is below it (base/TileStore.h)
    QString serverPrefix;              // the server box's text: a prefix or a template
    std::vector<DownloadLevel> levels; // in the order they are fetched
    // What the text's placeholders stand for, and how the run goes: MaxParallelTransfers,
    // RequestDelayMilliseconds, RefreshTiles, MaxTileAgeDays.
    ProgramSettings settings;
    // kestrel.ini: named when a setting is missing; its [Sources] and [Keys] are read from it.
    QString settingsFileName;
};

struct DownloadSummary : RunSummary {
    qint64 total = 0;       // the tiles of every level of the job
    qint64 done = 0;        // the tiles dealt with: fresh + unchanged + current + failed
    qint64 fresh = 0;       // fetched and stored anew
    qint64 unchanged = 0;   // asked for, and the store's tile was still the server's (304)
    qint64 current = 0;     // the store's tile was current: not asked for at all
    qint64 failed = 0;      // told to the view as a failure
    qint64 bytes = 0;       // of the tiles stored anew
    qint64 connections = 0; // the TCP connections the requests made
};

// Days a tile stays current when its server says nothing of it.
inline constexpr int kDefaultTileLifetimeDays = 7;

// Fetches every tile of every level of the job into the tile store. The tiles are asked for in
// this order, level by level, column by column from west to east, each column from north to
// south, up to MaxParallelTransfers at once, RequestDelayMilliseconds apart; each is counted and
// shown as it completes.
//
// The store's index (TileStoreIndex) remembers each tile's source, validators and expiry (the
// server's Cache-Control max-age or Expires, else kDefaultTileLifetimeDays, at most
// MaxTileAgeDays). A tile from the same source that has not expired and whose file is the one
// recorded (size and inode) is not asked for ("aktuell"). An expired one, a whole picture, is
// asked for with If-None-Match and If-Modified-Since, and a 304 renews it; with RefreshTiles=all
// every such tile is. A file unknown to the index that is a whole picture is asked for with
// If-Modified-Since from its time, once. Anything else (missing, broken, another source, another
// size) is fetched plainly. A reply is stored only as a whole picture, an older file staying
// otherwise.
//
// The view is told each level as a status ("Zoom 12: 8 Kacheln"), each tile as the item as its
// work begins (its file, its address with the keys masked), the count and picture of each tile as
// it completes, and each failed tile with its address and the reason, once the transfers under way
// have ended; the run goes on unless the view answers StopRun. Tiles that found no connection one
// after another are told as one failure once a tile comes again or the run ends.
//
// Nothing is fetched when the store cannot be made, the job has no level ("kein Zoom
// ausgewählt!", told as information titled "Info"), the text needs a setting or key that is not
// set or sends a key elsewhere, or the source is tile.openstreetmap.org (OpenStreetMapRefusal).
// The run ends by itself (Broken), with one message naming the tiles not loaded, when the server
// refuses the client (FetchResult::refusedByServer) or ten tiles in a row find no connection. A
// stop, asked between tiles and from inside the transfers, abandons every transfer under way at
// once; their tiles are not counted and nothing of them is stored.
DownloadSummary RunDownload(const DownloadJob& job, Fetcher& fetcher, RunView& view);

} // namespace kestrel
