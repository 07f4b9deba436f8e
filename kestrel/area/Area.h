#pragma once

#include "window/AppState.h"
#include "window/MainWindow.h"

#include <QString>
#include <variant>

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
std::variant<Corner, QString> FindCorner(double centreLat, double centreLon, double radiusKm,
                                         double pi);

// Reads the centre and the radius from the window, writes the corner into t_Lat2 and t_Lon2 and
// refreshes the estimates of all zoom levels. Returns an error text and changes nothing when
// the fields do not describe an area.
QString UpdateArea(MainWindow& window, AppState& state);

} // namespace kestrel
