#pragma once

#include "CommandLine.h"
#include "area/Area.h"
#include "base/ProgramSettings.h"
#include "base/Result.h"
#include "convert/ConversionRun.h"
#include "download/DownloadRun.h"
#include "download/TileServers.h"
#include "poi/PoiPresets.h"
#include "poi/PoiQuery.h"
#include "window/AppState.h"

#include <QString>
#include <vector>

namespace kestrel {

// The jobs of the runs as the command line's options describe them: the second way, beside the
// window's controls (JobsFromControls), to fill the same jobs. Numbers and areas are worked out
// as the window works out its fields, so that the same area gives the same tiles. A value that
// describes nothing fails (German, naming the option) before anything is done: a usage error.

// The area of --city, --lat with --lon, or --permalink, with --radius (default 10 km): the
// centre as the window's fields would hold it, the corner of the window's own routine and every
// zoom level's estimate. Coordinates take a decimal point or a decimal comma; the radius is a
// number of kilometres with or without "km". cities is needed only for --city. The tiles of each
// level are those --coverage names (centred or full), else defaultCoverage (kestrel.ini's).
Result<AreaEstimate> AreaFromOptions(const CommandLine& line, const CityTable& cities,
                                     TileCoverage defaultCoverage);

// The tile coverage of --coverage ("centred" or "full"); fallback without it.
Result<TileCoverage> CoverageFromOptions(const CommandLine& line, TileCoverage fallback);

// The radius of --radius in km (a number, with or without "km"); 10 without it.
Result<double> RadiusFromOptions(const CommandLine& line);

// Whether the options name a city, so that the city list must be read.
bool AreaNeedsCities(const CommandLine& line);

// Zoom levels 9 to 17 as "12", "12,13", "12-14" or a mix, ascending, each once.
Result<std::vector<int>> ZoomLevelsFromText(const QString& list);

// The levels of --zoom; without it every level (the estimate shows them all).
Result<std::vector<int>> ZoomLevelsFromOptions(const CommandLine& line);

// The server text of --server: an entry of the window's server list by its index, as the box
// shows them (the program's 0 to 6, then the [Sources] of kestrel.ini), or an http:// or
// https:// prefix or template (a bare server gets its "/"); without it the entry the window
// starts with.
Result<QString> ServerFromOptions(const CommandLine& line, const ProgramSettings& settings,
                                  const TileSourceSettings& sources);

// The tile store's root folder of --dir, made absolute; without it the current folder.
Result<QString> TilesDirFromOptions(const CommandLine& line);

// The download of the area's levels of --zoom (which it needs) from the server of --server into
// the tile store of --dir.
Result<DownloadJob> DownloadJobFromOptions(const CommandLine& line, const AreaEstimate& area,
                                           const ProgramSettings& settings,
                                           const QString& settingsFileName);

// The conversion of the tile store of --dir, as kestrel.ini has it (converters at once, whether
// current tiles are converted again); --all converts every tile.
Result<ConversionJob> ConversionJobFromOptions(const CommandLine& line, const QString& converter,
                                               const ProgramSettings& settings);

// The categories of --category, each a group ("Food", any case: all its rows) or a predicate
// ("[amenity=cafe]", the brackets may be left out) of the presets; in the list's order, each
// once, numbered by its row from 1 as the window numbers them. Without --category the rows the
// window checks at start.
Result<std::vector<PoiJobCategory>> PoiCategoriesFromOptions(const CommandLine& line,
                                                             const std::vector<PoiPreset>& presets);

// The POI query of the area with the categories of --category into the folder of --out (its
// poi/ folder and the database beside it); without --out into windowFolders, the window's.
Result<PoiJob> PoiJobFromOptions(const CommandLine& line, const AreaEstimate& area,
                                 const std::vector<PoiPreset>& presets,
                                 const ProgramSettings& settings, const PoiFolders& windowFolders);

} // namespace kestrel
