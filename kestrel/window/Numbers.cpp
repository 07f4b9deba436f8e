#include "Numbers.h"

#include <QRegularExpression>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace kestrel {

namespace {

// A number with a decimal point, whatever the process locale is (Qt applications run under the
// user's locale, and strtod would follow it).
std::optional<double> ParseCNumber(std::string_view text) {
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+')
        ++first;
    double value = 0;
    const auto result = std::from_chars(first, last, value);
    if (result.ec != std::errc() || result.ptr != last || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

std::optional<double> ParseFieldNumber(QStringView text) {
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*([+-]?(?:[0-9]+(?:,[0-9]*)?|,[0-9]+)(?:[eE][+-]?[0-9]+)?)\\s*$"));
    const QRegularExpressionMatch m = pattern.match(text.toString());
    if (!m.hasMatch())
        return std::nullopt;
    std::string c = m.captured(1).toStdString();
    for (char& ch : c)
        if (ch == ',')
            ch = '.';
    return ParseCNumber(c);
}

QString FormatFieldNumber(double value) {
    // to_chars, unlike printf, does not follow the process locale.
    char buffer[40];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    QString s = QString::fromLatin1(buffer, result.ptr - buffer);
    s.replace(QLatin1Char('.'), QLatin1Char(','));
    s.replace(QLatin1Char('e'), QLatin1Char('E'));
    return s;
}

std::optional<std::int64_t> RoundHalfEven(double value) {
    constexpr double kExact = 9007199254740992.0; // 2^53
    if (!std::isfinite(value) || std::fabs(value) > kExact)
        return std::nullopt;
    // The default rounding mode rounds ties to even.
    return static_cast<std::int64_t>(std::nearbyint(value));
}

double LeadingNumber(QStringView text) {
    std::string number; // the short numbers of the city list stay in its inline buffer
    const auto take = [&](QChar c) { number += static_cast<char>(c.unicode()); };
    const auto isBlank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };

    qsizetype i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        take(text[i++]);

    bool digits = false, point = false, exponent = false, exponentDigits = false;
    std::size_t exponentAt = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (isBlank(c))
            continue;
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            (exponent ? exponentDigits : digits) = true;
        } else if (c == QLatin1Char('.') && !point && !exponent) {
            point = true;
        } else if ((c == QLatin1Char('e') || c == QLatin1Char('E')) && digits && !exponent) {
            exponent = true;
            exponentAt = number.size();
        } else if ((c == QLatin1Char('+') || c == QLatin1Char('-')) && exponent &&
                   number.size() == exponentAt + 1) {
        } else {
            break;
        }
        take(c);
    }
    if (!digits)
        return 0;
    if (exponent && !exponentDigits) // "6.98E" or "6.98E-": the number ends before the E
        number.resize(exponentAt);
    return ParseCNumber(number).value_or(0);
}

} // namespace kestrel
