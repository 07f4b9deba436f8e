#pragma once

#include "base/ProgramSettings.h"
#include "window/RunSummary.h"
#include "window/RunView.h"

#include <QString>

namespace kestrel {

// The most tiles converted at once, whatever the settings or the machine say.
inline constexpr int kMaxConverterJobs = 32;

struct ConversionJob {
    QString tilesDir;        // the tile store below it is converted (base/TileStore.h)
    QString converter;       // full path of marlconv
    int timeoutSeconds = 30; // a conversion still running after this is ended
    int converterJobs = 1;   // tiles converted at once, 1 to kMaxConverterJobs
    bool convertAll = false; // also the tiles whose Marlin bitmap is current
};

// The job of tilesDir as the settings have it: their converter time-out, ConverterJobs (0: the
// number of cores) and ConvertAll. The command line's --all sets convertAll afterwards.
ConversionJob ConversionJobFor(QString tilesDir, QString converter,
                               const ProgramSettings& settings);

struct ConversionSummary : RunSummary {
    qint64 total = 0;     // the PNG files found in the tile store
    qint64 done = 0;      // the tiles done: converted, current or failed
    qint64 converted = 0; // their Marlin bitmaps written
    qint64 current = 0;   // done without a converter: their Marlin bitmap was current
    qint64 failed = 0;    // done and not converted
};

// Every file named *.png below the tile store (TileWalk.h: links to folders followed) is loaded,
// saved as a BMP of a new, unique name beside it and converted by marlconv into the converted
// tree (zoom/column/row.mrl); the BMP is deleted once marlconv has ended. A tile whose Marlin
// bitmap is current (TileConversion.h) is done without a converter unless the job says
// convertAll. Up to converterJobs tiles are converted at once, beside the calling thread
// (ConverterPool.h), started in the order of the walk. The view is told each tile begun as the
// item, the picture of the tile begun last, and as each tile is done, in the order they are
// done: the count ("3 von 120"), the destination as the status and the item's end. A tile that
// is not converted is a failure; the failures of one kind in one folder are told as one, with
// their count, once the folder is done (a BMP that cannot be saved is not told, only counted),
// and the run goes on unless one is answered StopRun. A stop, asked at least every 10 ms,
// starts no further tile: the converters under way finish (each within the time-out) and the
// run ends. The folders passed are tidied of what a killed run left (Leftovers.h). Nothing is
// done when the tile store or the converter is missing.
ConversionSummary RunConversion(const ConversionJob& job, RunView& view);

// The closing text of a run that began: "3 von 120 konvertiert", with ", davon 2
// fehlgeschlagen" when tiles failed and ", davon 90 aktuell" when tiles were current.
QString ConversionClosingText(const ConversionSummary& summary);

} // namespace kestrel
