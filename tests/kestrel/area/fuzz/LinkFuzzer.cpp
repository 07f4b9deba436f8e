// Feeds arbitrary text, as a user may paste it into the link box or type it into the city box,
// to the link reader and the city search. A centre must be two numbers in degrees and a zoom a
// level there is; the search must stay within its list and its limit.

#include "area/CitySearch.h"
#include "area/Permalink.h"
#include "base/Numbers.h"

#include <QString>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    if (const auto centre = kestrel::ParsePermalinkText(text)) {
        const auto lat = kestrel::ParseFieldNumber(centre->lat);
        const auto lon = kestrel::ParseFieldNumber(centre->lon);
        Check(lat && lon && std::abs(*lat) <= 90 && std::abs(*lon) <= 180);
        Check(!centre->zoom || (*centre->zoom >= 0 && *centre->zoom <= 22));
    }

    static const kestrel::CitySearch search(
        {QStringLiteral("Köln"), QStringLiteral("Baden-Baden"), QStringLiteral("Straßberg"),
         QStringLiteral("Freiburg (Elbe) Flecken"), QStringLiteral("Ærøskøbing"), QString()});
    const std::vector<int> found = search.Find(text, 3);
    Check(found.size() <= 3);
    for (const int index : found)
        Check(index >= 0 && index < 6);
    Check(static_cast<int>(found.size()) <= search.CountMatches(text));
    return 0;
}
