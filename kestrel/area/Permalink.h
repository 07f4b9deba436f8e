#pragma once

#include <QString>
#include <optional>

namespace kestrel {

struct PermalinkCentre {
    QString lat; // field texts, with decimal commas
    QString lon;
    std::optional<int> zoom; // the map's zoom level the link names, when it names one
};

// The centre in a link to a place, as texts for the coordinate fields:
// - a permalink of the map web site: the first value of the query is the latitude and the
//   second the longitude ("?lat=50.73&lon=7.1&..."), whatever their names, each ending at the
//   next "&" or at the address's fragment ("#"); its zoom is the value named "zoom" or the
//   fragment's first part;
// - the map fragment as the first value ("#map=12/50.73/7.1"): its zoom, latitude, longitude;
// - a geo URI ("geo:50.73,7.1", optionally with an altitude, parameters and "?z=12").
// Permalinks shorter than 30 characters give nothing, and so does a link whose latitude or
// longitude is no number in degrees (-90 to 90, -180 to 180).
std::optional<PermalinkCentre> ParsePermalinkText(const QString& text);

// The status line's text for an address that gives no centre: the forms that are read.
QString UnreadableLinkText();

} // namespace kestrel
