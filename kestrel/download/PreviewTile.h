#pragma once

#include "download/DownloadContext.h"

namespace kestrel {

inline constexpr int kPreviewZoom = 12;

// Fetches the zoom-12 tile in the middle of the area (the centre column, the row above the
// centre row) from the server in the box and shows it in Image1; Label7 names its address. A
// failed fetch removes the older preview file, so that no tile of another server is shown as if
// it were this one's, and says why in a message box. Does nothing while the window is invisible
// or while the coordinate fields hold no area.
void ShowPreviewTile(const DownloadContext& context);

} // namespace kestrel
