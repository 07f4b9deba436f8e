#pragma once

#include "download/Fetch.h"
#include "window/RunView.h"

#include <QString>

namespace kestrel {

// Fetches url into the file path and shows the file as the view's picture through the plain
// picture loader, which shows BMP, GIF and JPEG files and clears the picture for PNG (the
// callers show PNG tiles with LoadAndShowTile). A failed fetch clears it too, whatever older file
// stands at path.
// An empty path asks for a new file named "pic…" in the temporary folder ($TMPDIR, else the
// system's), which the caller does not learn; it stays after a successful fetch unless
// deleteAfter is set. deleteAfter deletes the file at the end; the picture stays shown.
FetchResult DownloadPicture(Fetcher& fetcher, RunView& target, const QString& url, QString path,
                            bool deleteAfter, const FetchOptions& options = {},
                            const KeepGoing& keepGoing = {});

} // namespace kestrel
