#pragma once

#include "base/Result.h"
#include "window/AppState.h"

#include <cstdint>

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

// The tile range of an area given by its centre and its north-east corner. Centred: both
// rounded to whole tile numbers (ties to even), the corner mirrored through the centre. Full:
// the south-west corner is the north-east one mirrored through the centre, and the range runs
// from the tile of the north-west corner to the tile of the south-east corner, each rounded
// down. Fails (German) when a coordinate has no tile number or the area has too many tiles to
// count.
Result<ZoomEstimate> EstimateZoom(int zoom, double centreLat, double centreLon, double cornerLat,
                                  double cornerLon, double pi,
                                  TileCoverage coverage = TileCoverage::Centred);

} // namespace kestrel
