#include "Area.h"

#include "base/Numbers.h"

#include <algorithm>
#include <cmath>

namespace kestrel {

namespace {

// Half a turn in search steps: beyond it the points of either search come back towards the
// centre, so a radius not reached by then is never reached.
constexpr int kMaxSteps = 36000;

// Great-circle distance in km from the cosine of the central angle, as the arctangent form of
// the arccosine. Rounding can push the cosine a hair past +-1, where the root has no value.
double DistanceKm(double x) {
    x = std::clamp(x, -1.0, 1.0);
    return (std::atan(-x / std::sqrt(1 - x * x)) + 2 * std::atan(1.0)) * kEarthRadiusKm;
}

Failure TooCloseToPole(double radiusKm) {
    return Fail(QStringLiteral("Der Mittelpunkt liegt zu nahe am Pol: ein Umkreis von %1 km "
                               "lässt sich dort nicht abstecken.")
                    .arg(FormatFieldNumber(radiusKm)));
}

// A number as a field holds it once it has been written there.
double AsShown(double value) {
    return ParseFieldNumber(FormatFieldNumber(value)).value_or(value);
}

} // namespace

Result<Corner> FindCorner(double centreLat, double centreLon, double radiusKm, double pi) {
    if (radiusKm <= 0)
        return Fail(QStringLiteral("Der Umkreis muss größer als 0 km sein."));
    const double halfCircumference = pi * kEarthRadiusKm;
    if (radiusKm > halfCircumference)
        return Fail(
            QStringLiteral("Der Umkreis darf höchstens %1 km betragen (der halbe Erdumfang).")
                .arg(std::floor(halfCircumference)));
    if (centreLat < -90 || centreLat > 90)
        return Fail(QStringLiteral("Der Breitengrad %1 liegt nicht zwischen -90 und 90.")
                        .arg(FormatFieldNumber(centreLat)));

    const double phi1 = centreLat * pi / 180;
    const double lambda1 = centreLon * pi / 180;

    // Eastward along the centre's parallel.
    double phi2 = phi1;
    double lambda2 = 0;
    double d = 0;
    for (int i = 1; d < radiusKm; ++i) {
        if (i > kMaxSteps)
            return TooCloseToPole(radiusKm);
        lambda2 = (centreLon + i * kSearchStepDegrees) * pi / 180;
        const double x = std::sin(phi2) * std::sin(phi1) +
                         std::cos(phi2) * std::cos(phi1) * std::cos(lambda2 - lambda1);
        d = DistanceKm(x);
    }
    Corner corner;
    corner.lon = lambda2 * 180 / pi;

    // Northward along the centre's meridian.
    d = 0;
    for (int i = 1; d < radiusKm; ++i) {
        if (i > kMaxSteps)
            return TooCloseToPole(radiusKm);
        phi2 = (centreLat + i * kSearchStepDegrees) * pi / 180;
        const double x = std::sin(phi2) * std::sin(phi1) + std::cos(phi2) * std::cos(phi1) * 1;
        d = DistanceKm(x);
    }
    corner.lat = 180 * phi2 / pi;
    // A corner past the pole is no latitude; allow for the rounding of the degree round trip.
    if (corner.lat > 90 + 1e-9)
        return TooCloseToPole(radiusKm);
    return corner;
}

Result<AreaEstimate> EstimateArea(double centreLat, double centreLon, double radiusKm, double pi,
                                  TileCoverage coverage) {
    const Result<Corner> corner = FindCorner(centreLat, centreLon, radiusKm, pi);
    if (!corner)
        return corner.failure();
    AreaEstimate area{centreLat, centreLon, {AsShown(corner->lat), AsShown(corner->lon)}, {}};
    for (int z = kFirstZoom; z <= kLastZoom; ++z) {
        Result<ZoomEstimate> estimate =
            EstimateZoom(z, centreLat, centreLon, area.corner.lat, area.corner.lon, pi, coverage);
        if (!estimate)
            return estimate.failure();
        area.zooms[z] = *estimate;
    }
    return area;
}

} // namespace kestrel
