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

// Every PNG below the tile store is loaded (the view's picture), saved as a BMP beside it and
// converted by marlconv into the converted tree (zoom/column/row.mrl); the BMP is deleted once
// marlconv has ended. The view is told the count as each tile begins ("3 von 120" names the tile
// under way), the tile's path as the item, and the destination as the status when marlconv
// starts. Every tile that is not converted is told as a failure with the reason; the run then
// goes on. A stop, asked between tiles and while marlconv runs, ends the run after the current
// tile. Nothing is done when the tile store or the converter is missing.
ConversionSummary RunConversion(const ConversionJob& job, RunView& view);

} // namespace kestrel
