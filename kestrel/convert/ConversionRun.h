#pragma once

#include "window/RunSummary.h"
#include "window/RunView.h"

#include <QString>

namespace kestrel {

struct ConversionJob {
    QString tilesDir;        // the tile store below it is converted (window/TileStore.h)
    QString converter;       // full path of marlconv
    int timeoutSeconds = 30; // a conversion still running after this is ended
};

struct ConversionSummary : RunSummary {
    qint64 total = 0;     // the PNG files found in the tile store
    qint64 done = 0;      // the tiles begun; a stop ends the run after the tile under way
    qint64 converted = 0; // their Marlin bitmaps written
    qint64 failed = 0;    // begun and not converted
};

// Every file named *.png below the tile store (TileWalk.h: links to folders followed) is loaded
// (the view's picture), saved as a BMP of a new, unique name beside it and converted by marlconv
// into the converted tree (zoom/column/row.mrl); the BMP is deleted once marlconv has ended. The
// view is told the count as each tile begins ("3 von 120" names the tile under way), the tile's
// path as the item, and the destination as the status when marlconv starts. A tile that is not
// converted is a failure; the failures of one kind in one folder are told as one, with their
// count, once the folder is done (a BMP that cannot be saved is not told, only counted), and the
// run goes on unless one is answered StopRun. A stop, asked between tiles and while marlconv
// runs, ends the run after the current tile. The folders passed are tidied of what a killed run
// left (Leftovers.h). Nothing is done when the tile store or the converter is missing.
ConversionSummary RunConversion(const ConversionJob& job, RunView& view);

// The closing text of a run that began: "3 von 120 konvertiert", with ", davon 2
// fehlgeschlagen" when tiles failed.
QString ConversionClosingText(const ConversionSummary& summary);

} // namespace kestrel
