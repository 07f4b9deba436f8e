#pragma once

#include <QString>
#include <optional>

namespace kestrel {

struct PermalinkCentre {
    QString lat; // field texts, with decimal commas
    QString lon;
};

// The centre in a permalink of the map web site, as texts for the coordinate fields. The first
// value of the query is the latitude and the second the longitude ("?lat=50.73&lon=7.1&..."),
// whatever their names, each ending at the next "&" or at the address's fragment ("#"); a link
// whose first value is the map fragment ("#map=12/50.73/7.1") gives
// the latitude and longitude of that fragment. Texts shorter than 30 characters, and texts
// without two values, give nothing. The values themselves are not checked.
std::optional<PermalinkCentre> ParsePermalinkText(const QString& text);

} // namespace kestrel
