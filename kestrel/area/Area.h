#pragma once

#include "area/ZoomEstimate.h"
#include "base/Result.h"
#include "window/AppState.h"

namespace kestrel {

constexpr double kEarthRadiusKm = 6380;
constexpr double kSearchStepDegrees = 0.005;

// The north-east corner of the area around a centre, in decimal degrees.
struct Corner {
    double lat = 0;
    double lon = 0;
};

// Walks from the centre in steps of 0.005 degree, east along the centre's parallel and north
// along its meridian, until the great-circle distance reaches radiusKm. Refuses (with a German
// text) a radius of zero or less, one beyond half the Earth's circumference, a centre latitude
// outside -90 to 90, and areas too close to a pole for the search to end. pi is the program's
// constant, which every angle conversion uses.
Result<Corner> FindCorner(double centreLat, double centreLon, double radiusKm, double pi);

// The area of a centre and a radius as the window works it out: the corner of FindCorner as its
// fields hold it (at most 15 significant digits), and the tiles of every zoom level estimated
// from the centre and that corner. So a caller without a window gets the window's numbers.
struct AreaEstimate {
    double centreLat = 0;
    double centreLon = 0;
    Corner corner;
    PerZoom<ZoomEstimate> zooms;
};
Result<AreaEstimate> EstimateArea(double centreLat, double centreLon, double radiusKm, double pi,
                                  TileCoverage coverage = TileCoverage::Centred);

} // namespace kestrel
