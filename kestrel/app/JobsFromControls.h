#pragma once

#include "base/ProgramSettings.h"
#include "base/Result.h"
#include "convert/ConversionRun.h"
#include "download/DownloadRun.h"
#include "download/PreviewTile.h"
#include "poi/PoiQuery.h"
#include "window/AppState.h"
#include "window/MainWindow.h"

#include <QString>

namespace kestrel {

// The jobs of the runs as the window's controls describe them when a run starts: the controls'
// texts are the data model and are read afresh every time. The zoom levels' tile ranges are
// estimated from the coordinate fields and shown as the zoom boxes' click shows them. A field
// that describes no area fails the job (German) before anything is done.

// The tiles folder is Dir1's path, the server Combo3's text; the levels are those whose box is
// not unchecked (a greyed box counts), ascending.
Result<DownloadJob> DownloadJobFromControls(MainWindow& window, AppState& state,
                                            const ProgramSettings& settings,
                                            const QString& settingsFileName);

// The tile of zoom 12 in the middle of the area, from Combo3's server; the state's TileRange
// holds that tile's column and row in XFirst and YFirst afterwards.
Result<PreviewJob> PreviewJobFromControls(MainWindow& window, AppState& state,
                                          const ProgramSettings& settings,
                                          const QString& settingsFileName,
                                          const QString& previewFile);

// The tiles folder is Dir1's path; the rest as the settings have it (ConversionJobFor).
ConversionJob ConversionJobFromControls(const MainWindow& window, const QString& converter,
                                        const ProgramSettings& settings);

// The bounding box of the four coordinate fields; the categories are the checked rows of
// ListView1, in list order, numbered by their row.
Result<PoiJob> PoiJobFromControls(const MainWindow& window, const ProgramSettings& settings,
                                  const PoiFolders& folders);

} // namespace kestrel
