#pragma once

#include "download/DownloadContext.h"

#include <QString>

namespace kestrel {

// Creates folder and the folders above it when missing. Returns a German message naming the
// folder and the reason when that fails, empty otherwise.
QString CreateFolder(const QString& folder);

// The handler of cmd_Download: fetches every tile of the area at each zoom level whose box is
// not unchecked, 9 to 17, from the server in the box into the tile store below the folder
// list's path, showing each tile in Image1 and counting on ProgressBar1 and Label7. A tile the
// store already holds is asked for with If-Modified-Since and kept when unchanged. A failed
// tile brings one message box with its address and the reason, and the run goes on. While it
// runs, cmd_Download reads "stop": a click on it or Escape ends the run; the tile under way is
// abandoned and not counted.
void RunDownload(const DownloadContext& context);

} // namespace kestrel
