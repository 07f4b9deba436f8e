#pragma once

#include "ConversionRun.h"

#include <QImage>
#include <QString>
#include <functional>
#include <optional>

namespace kestrel {

// Why one tile was not converted. Failures that share their kind are told together
// (FailureFolding.h).
struct TileFailure {
    QString told;   // the text for this tile alone; empty: the tile is skipped without a word
    QString reason; // the text without the tile's name, for several tiles at once
    QString kind;   // what the failures told together share
};

// A failure of the tile named in its text, of the kind that the reason's first line gives (the
// converter's own line below it may name the tile's files).
TileFailure NotConverted(const QString& png, const QString& reason);

// One tile to convert: its place in the order the tiles were started, its PNG and its Marlin
// bitmap in the converted tree.
struct TileTask {
    qint64 index = 0;
    QString png;
    QString destination;
};

// Whether the tile's Marlin bitmap is current: it exists, is not empty and was modified no
// earlier than the PNG.
bool IsCurrent(const QString& png, const QString& destination);

// Converts one tile that lies in a column folder, on any thread: loads the PNG (shown gets the
// picture, or the null one), saves it as a BMP of a new, unique name beside it (a planted link
// or FIFO cannot redirect or block the write), creates the destination's column folder and runs
// marlconv on the BMP, bounded by the job's time-out; the BMP goes when marlconv has ended.
// marlconv replaces the destination in one step, so a failed or ended conversion leaves the
// earlier Marlin bitmap as it was. Gives no value when the Marlin bitmap was written, else why
// not; a BMP that cannot be saved gives a failure told to no one.
std::optional<TileFailure> ConvertTile(const ConversionJob& job, const TileTask& task,
                                       const std::function<void(const QImage&)>& shown);

} // namespace kestrel
