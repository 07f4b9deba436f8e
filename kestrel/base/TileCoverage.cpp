/*
 * Translates the tile coverage between its enum and its two names; parsing ignores case and
 * surrounding white space, and each name written parses back to its value.
 */
#include "TileCoverage.h"

namespace kestrel {

std::optional<TileCoverage> ParseTileCoverage(QStringView text) {
    const QStringView name = text.trimmed();
    if (name.compare(u"centred", Qt::CaseInsensitive) == 0)
        return TileCoverage::Centred;
    if (name.compare(u"full", Qt::CaseInsensitive) == 0)
        return TileCoverage::Full;
    return std::nullopt;
}

QString TileCoverageName(TileCoverage coverage) {
    return coverage == TileCoverage::Full ? QStringLiteral("full") : QStringLiteral("centred");
}

} // namespace kestrel
