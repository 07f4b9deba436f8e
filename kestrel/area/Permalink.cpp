#include "Permalink.h"

#include "base/Numbers.h"
#include "base/TextUtil.h"

#include <QStringList>
#include <cmath>

namespace kestrel {

namespace {

constexpr int kMinimumLength = 30;
// A map's zoom level, as far as any tile server has them.
constexpr int kLeastLinkZoom = 0;
constexpr int kMostLinkZoom = 22;

QString WithDecimalComma(const QString& value) {
    return ReplaceText(value, QStringLiteral("."), QStringLiteral(","));
}

std::optional<int> ZoomOf(QStringView text) {
    bool ok = false;
    const int zoom = text.trimmed().toInt(&ok);
    if (!ok || zoom < kLeastLinkZoom || zoom > kMostLinkZoom)
        return std::nullopt;
    return zoom;
}

bool IsDegrees(const QString& fieldText, double limit) {
    const std::optional<double> value = ParseFieldNumber(fieldText);
    return value && std::abs(*value) <= limit;
}

// The centre, when both texts are degrees; the field texts keep the link's digits.
std::optional<PermalinkCentre> Centre(const QString& lat, const QString& lon,
                                      std::optional<int> zoom) {
    PermalinkCentre centre{WithDecimalComma(lat.trimmed()), WithDecimalComma(lon.trimmed()), zoom};
    if (!IsDegrees(centre.lat, 90) || !IsDegrees(centre.lon, 180))
        return std::nullopt;
    return centre;
}

// "zoom/lat/lon" of a map fragment, up to its end or the next "&".
std::optional<PermalinkCentre> FromMapValue(QStringView value) {
    const QStringList parts = value.toString().section(QLatin1Char('&'), 0, 0).split(u'/');
    if (parts.size() != 3)
        return std::nullopt;
    return Centre(parts[1], parts[2], ZoomOf(parts[0]));
}

// The zoom that a permalink names: a query value "zoom", else its map fragment's level.
std::optional<int> PermalinkZoom(const QString& text) {
    const qsizetype query = text.indexOf(QLatin1Char('?'));
    const qsizetype fragment = text.indexOf(QLatin1Char('#'));
    if (query >= 0) {
        const QString part = text.mid(query + 1, fragment > query ? fragment - query - 1 : -1);
        for (const QString& pair : part.split(QLatin1Char('&')))
            if (pair.startsWith(QLatin1String("zoom="), Qt::CaseInsensitive))
                return ZoomOf(QStringView(pair).sliced(5));
    }
    const qsizetype map = text.indexOf(QLatin1String("#map="));
    if (map >= 0)
        return ZoomOf(text.mid(map + 5).section(QLatin1Char('/'), 0, 0));
    return std::nullopt;
}

// "geo:lat,lon[,alt][;param...][?z=zoom]" (RFC 5870, with the zoom of map programs).
std::optional<PermalinkCentre> FromGeoUri(const QString& text) {
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(QLatin1String("geo:"), Qt::CaseInsensitive))
        return std::nullopt;
    QString rest = trimmed.mid(4);
    std::optional<int> zoom;
    if (const qsizetype query = rest.indexOf(QLatin1Char('?')); query >= 0) {
        for (const QString& pair : rest.mid(query + 1).split(QLatin1Char('&')))
            if (pair.startsWith(QLatin1String("z="), Qt::CaseInsensitive))
                zoom = ZoomOf(QStringView(pair).sliced(2));
        rest.truncate(query);
    }
    rest = rest.section(QLatin1Char(';'), 0, 0);
    const QStringList numbers = rest.split(QLatin1Char(','));
    if (numbers.size() < 2 || numbers.size() > 3)
        return std::nullopt;
    // The URI's numbers have decimal points; a comma would be taken for the next number.
    for (const QString& number : numbers)
        if (number.contains(QLatin1Char(' ')))
            return std::nullopt;
    return Centre(numbers[0], numbers[1], zoom);
}

// Where the value behind the "=" at position equals ends: at the next "&", at the fragment of
// the address ("#"), or at the end of the text.
qsizetype ValueEnd(const QString& text, qsizetype equals) {
    for (qsizetype p = equals; p < text.size(); ++p)
        if (text[p] == QLatin1Char('&') || text[p] == QLatin1Char('#'))
            return p;
    return text.size();
}

} // namespace

std::optional<PermalinkCentre> ParsePermalinkText(const QString& text) {
    if (auto centre = FromGeoUri(text))
        return centre;
    if (text.size() < kMinimumLength)
        return std::nullopt;
    const qsizetype i = text.indexOf(QLatin1Char('='));
    if (i < 0)
        return std::nullopt;
    if (QStringView(text).first(i + 1).endsWith(u"#map="))
        return FromMapValue(QStringView(text).sliced(i + 1));

    qsizetype j = ValueEnd(text, i);
    const QString lat = text.mid(i + 1, j - i - 1);
    j = text.indexOf(QLatin1Char('='), j);
    if (j < 0)
        return std::nullopt;
    const qsizetype k = ValueEnd(text, j);
    const QString lon = text.mid(j + 1, k - j - 1);
    return Centre(lat, lon, PermalinkZoom(text));
}

QString UnreadableLinkText() {
    return QStringLiteral("Link nicht lesbar; verstanden werden ?lat=…&lon=…, "
                          "#map=Zoom/Breite/Länge und geo:Breite,Länge");
}

} // namespace kestrel
