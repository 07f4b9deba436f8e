#pragma once

#include "window/AppState.h"
#include "window/MainWindow.h"

#include <QString>
#include <cstdint>
#include <variant>

namespace kestrel {

constexpr std::int64_t kTileKBytes = 128; // size estimate of one tile

// The tiles of one zoom level for an area, and their estimated size.
struct ZoomEstimate {
    kestrel::TileRange range;
    std::int64_t count = 0;
    std::int64_t kBytes = 0;
    std::int64_t mBytes = 0;
};

// Web-Mercator tile row and column of a point at zoom level zoom, unrounded.
double TileRow(double lat, int zoom, double pi);
double TileColumn(double lon, int zoom);

// The tile range of an area given by its centre and its north-east corner: both rounded to
// whole tile numbers (ties to even), the corner mirrored through the centre. Returns an error
// text when a coordinate has no tile number.
std::variant<ZoomEstimate, QString> EstimateZoom(int zoom, double centreLat, double centreLon,
                                                 double cornerLat, double cornerLon, double pi);

// Estimates zoom level zoom from the four coordinate fields: sets the TileRange and ZoomStats of
// the state, the caption of Check1(zoom), the selection total in Label6 and the maximum of
// ProgressBar1. Does nothing while the window is invisible. Returns an error text and changes
// nothing when a field is not a coordinate.
QString UpdateZoomEstimate(MainWindow& window, AppState& state, int zoom);

} // namespace kestrel
