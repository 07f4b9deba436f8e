#include "Numbers.h"

#include <QRegularExpression>
#include <charconv>
#include <cmath>
#include <limits>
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

std::optional<std::int16_t> RoundToInt16(double value) {
    const auto rounded = RoundHalfEven(value);
    if (!rounded || *rounded < std::numeric_limits<std::int16_t>::min() ||
        *rounded > std::numeric_limits<std::int16_t>::max())
        return std::nullopt;
    return static_cast<std::int16_t>(*rounded);
}

double LeadingNumber(std::string_view text) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    const std::size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;

    bool digits = false, point = false, exponent = false, exponentDigits = false, blanks = false;
    std::size_t end = i;        // one past the last character of the number
    std::size_t exponentAt = 0; // where the exponent's E stands
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (isBlank(c)) {
            blanks = true;
            continue;
        }
        if (isDigit(c)) {
            (exponent ? exponentDigits : digits) = true;
        } else if (c == '.' && !point && !exponent) {
            point = true;
        } else if ((c == 'e' || c == 'E') && digits && !exponent) {
            exponent = true;
            exponentAt = i;
        } else if ((c == '+' || c == '-') && exponent && !exponentDigits && end == exponentAt + 1) {
        } else {
            break;
        }
        end = i + 1;
    }
    if (!digits)
        return 0;
    if (exponent && !exponentDigits) // "6.98E" or "6.98E-": the number ends before the E
        end = exponentAt;

    std::string_view number = text.substr(start, end - start);
    std::string joined;
    if (blanks) { // blanks inside the number are left out
        for (const char c : number)
            if (!isBlank(c))
                joined += c;
        number = joined;
    }
    return ParseCNumber(number).value_or(0);
}

} // namespace kestrel
