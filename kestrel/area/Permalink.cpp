#include "Permalink.h"

#include "window/TextUtil.h"

#include <QStringList>

namespace kestrel {

namespace {

constexpr int kMinimumLength = 30;

QString WithDecimalComma(const QString& value) {
    return ReplaceText(value, QStringLiteral("."), QStringLiteral(","));
}

// "#map=zoom/lat/lon", the form the map web site's address bar shows today.
std::optional<PermalinkCentre> FromMapFragment(const QString& text, qsizetype equals) {
    if (!QStringView(text).first(equals + 1).endsWith(u"#map="))
        return std::nullopt;
    const QStringList parts =
        text.mid(equals + 1).section(QLatin1Char('&'), 0, 0).split(QLatin1Char('/'));
    if (parts.size() != 3)
        return std::nullopt;
    return PermalinkCentre{WithDecimalComma(parts[1]), WithDecimalComma(parts[2])};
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
    if (text.size() < kMinimumLength)
        return std::nullopt;
    const qsizetype i = text.indexOf(QLatin1Char('='));
    if (i < 0)
        return std::nullopt;
    if (auto centre = FromMapFragment(text, i))
        return centre;

    qsizetype j = ValueEnd(text, i);
    const QString lat = text.mid(i + 1, j - i - 1);

    j = text.indexOf(QLatin1Char('='), j);
    if (j < 0)
        return std::nullopt;
    const qsizetype k = ValueEnd(text, j);
    const QString lon = text.mid(j + 1, k - j - 1);
    return PermalinkCentre{WithDecimalComma(lat), WithDecimalComma(lon)};
}

} // namespace kestrel
