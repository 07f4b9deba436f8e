#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrel {

// The window's fields hold numbers in the German format (decimal comma), whatever the locale of
// the process is.

// A field's text as a number: optional blanks, an optional sign, digits with an optional decimal
// comma, an optional exponent ("1,5E+3"), optional blanks. Anything else, a decimal point
// included, is not a number.
std::optional<double> ParseFieldNumber(QStringView text);

// The general format of the fields: at most 15 significant digits, no trailing zeros, no
// grouping, decimal comma, and the exponent form from 1E+15 up and below 1E-04 ("1E-05").
QString FormatFieldNumber(double value);

// To the nearest whole number, ties to the even one (0.5 -> 0, 1.5 -> 2, 2.5 -> 2). Nothing for
// values that are not finite or beyond what a double holds exactly (2^53).
std::optional<std::int64_t> RoundHalfEven(double value);

// Rounded as RoundHalfEven, when the result fits 16 bits.
std::optional<std::int16_t> RoundToInt16(double value);

// The leading number of an ASCII text with a decimal point, as the city list holds them: leading
// blanks skipped, blanks and tabs inside ignored, an optional sign, digits, a point and an
// optional exponent; the conversion stops at the first character that cannot continue the
// number, and a text without a leading number gives 0.
double LeadingNumber(std::string_view text);

} // namespace kestrel
