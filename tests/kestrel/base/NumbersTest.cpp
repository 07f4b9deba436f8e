/*
 * Checks the conversions between numbers and text: writing and strictly reading the German form
 * with a decimal comma, taking a leading number with a decimal point out of loose text, and
 * rounding with ties to the even number. The strict reader and the rounding return an empty
 * optional where there is no valid result, whereas the loose reader falls back to 0. The text
 * conversions run from tables, and one further test repeats them under a German process locale.
 */
#include "base/Numbers.h"

#include "NamedRow.h"
#include "QStringPrinting.h"

#include <clocale>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <ostream>

namespace kestrel {
namespace {

struct FormatCase : rows::NamedRow {
    double value;
    const char* text;
};

class FormatFieldNumberTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatFieldNumberTest, WritesTheGeneralGermanFormat) {
    EXPECT_EQ(FormatFieldNumber(GetParam().value), QString::fromUtf8(GetParam().text));
}

// At most fifteen significant digits are written: 6.860000000000001 has sixteen, so the last is
// rounded away and 6,86 remains. 0.0001 is still plain while 1e-5 takes an exponent, and so does
// 1e15, though the fifteen digits of 123456789012345 do not. The exponent has a sign and at least
// two digits, as in 1E-05.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatFieldNumberTest,
    ::testing::Values(FormatCase{"DecimalComma", 50.7753, "50,7753"},
                      FormatCase{"FifteenDigitsDropNoise", 6.860000000000001, "6,86"},
                      FormatCase{"WholeNumberWithoutComma", 50.0, "50"},
                      FormatCase{"Eighths", 7.125, "7,125"},
                      FormatCase{"Negative", -33.855, "-33,855"},
                      FormatCase{"FifteenDigitInteger", 123456789012345.0, "123456789012345"},
                      FormatCase{"ExponentFromE15", 1e15, "1E+15"},
                      FormatCase{"SmallStaysPlain", 0.0001, "0,0001"},
                      FormatCase{"ExponentBelowE4", 1e-5, "1E-05"}, FormatCase{"Zero", 0.0, "0"}),
    [](const auto& info) { return info.param.name; });

// The value counts only in valid rows; the 0 in the others is never compared.
struct ParseCase : rows::NamedRow {
    const char* text;
    bool valid;
    double value;
};

class ParseFieldNumberTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseFieldNumberTest, ReadsOnlyGermanNumbers) {
    const auto parsed = ParseFieldNumber(QString::fromUtf8(GetParam().text));
    // Fatal on purpose: past this line a valid row is sure to have a number, so it can be
    // dereferenced.
    ASSERT_EQ(parsed.has_value(), GetParam().valid);
    if (GetParam().valid) {
        EXPECT_DOUBLE_EQ(*parsed, GetParam().value);
    }
}

// Blanks around the number are allowed, and digits may be absent on one side of the comma, but the
// text as a whole must be a number: 10km is refused instead of read as 10. 1E+999 lies beyond the
// range of a double and is refused too, not turned into infinity.
INSTANTIATE_TEST_SUITE_P(Cases, ParseFieldNumberTest,
                         ::testing::Values(ParseCase{"DecimalComma", "50,1", true, 50.1},
                                           ParseCase{"BlanksAndSign", "  -6,98 ", true, -6.98},
                                           ParseCase{"PlusSign", "+7", true, 7},
                                           ParseCase{"LeadingComma", ",5", true, 0.5},
                                           ParseCase{"TrailingComma", "5,", true, 5},
                                           ParseCase{"Exponent", "1,5E+3", true, 1500},
                                           ParseCase{"DecimalPointRefused", "50.1", false, 0},
                                           ParseCase{"Empty", "", false, 0},
                                           ParseCase{"Placeholder", "Text1", false, 0},
                                           ParseCase{"TwoCommas", "1,2,3", false, 0},
                                           ParseCase{"TrailingLetters", "10km", false, 0},
                                           ParseCase{"Overflow", "1E+999", false, 0}),
                         [](const auto& info) { return info.param.name; });

TEST(ParseFieldNumber, IgnoresTheProcessLocale) {
    // Qt programs run under the user's locale; a German LC_NUMERIC must change nothing.
    const char* german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    // The name of the locale differs between systems, and setlocale returns null for one that is
    // not installed. If both are absent, the checks below run under the locale already set.
    if (german == nullptr)
        german = std::setlocale(LC_NUMERIC, "de_DE");
    EXPECT_EQ(FormatFieldNumber(50.19), QStringLiteral("50,19"));
    EXPECT_DOUBLE_EQ(ParseFieldNumber(QStringLiteral("50,19")).value(), 50.19);
    // strtod would expect a comma under a German locale, stop at the point and return 6.
    EXPECT_DOUBLE_EQ(LeadingNumber("6.98"), 6.98);
    // The locale belongs to the whole process, so it is set back for the tests that follow.
    std::setlocale(LC_NUMERIC, "C");
}

TEST(RoundHalfEven, TiesGoToTheEvenNumber) {
    // Halves are exact in binary, so these are true ties: 1.5 and 2.5 both go to 2, and 1351.5
    // goes up to 1352. 2.4999 is no tie and simply goes to the nearest number.
    EXPECT_EQ(RoundHalfEven(0.5), 0);
    EXPECT_EQ(RoundHalfEven(1.5), 2);
    EXPECT_EQ(RoundHalfEven(2.5), 2);
    EXPECT_EQ(RoundHalfEven(-2.5), -2);
    EXPECT_EQ(RoundHalfEven(1351.5), 1352);
    EXPECT_EQ(RoundHalfEven(2.4999), 2);
    // Far too large for any built-in integer type. Like NaN and infinity below, it gives no result
    // rather than some arbitrary integer.
    EXPECT_EQ(RoundHalfEven(1e300), std::nullopt);
    EXPECT_EQ(RoundHalfEven(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
    EXPECT_EQ(RoundHalfEven(std::numeric_limits<double>::infinity()), std::nullopt);
}

// There is no flag for validity here, because text without a leading number is read as 0.
struct LeadingCase : rows::NamedRow {
    const char* text;
    double value;
};

class LeadingNumberTest : public ::testing::TestWithParam<LeadingCase> {};

TEST_P(LeadingNumberTest, TakesTheLeadingNumberWithAPoint) {
    EXPECT_DOUBLE_EQ(LeadingNumber(GetParam().text), GetParam().value);
}

// Blanks and tabs are passed over even between digits, so "5 0.\t7 3" reads as 50.73. An exponent
// counts only with digits behind it: -3.5e2x gives -3.5 times 100, that is -350, while 6.98E stays
// 6.98. A comma or a second point ends the number, so 6,98 gives 6.
INSTANTIATE_TEST_SUITE_P(Cases, LeadingNumberTest,
                         ::testing::Values(LeadingCase{"Plain", "7.1", 7.1},
                                           LeadingCase{"StopsAtLetters", "6.98abc", 6.98},
                                           LeadingCase{"LettersOnly", "abc", 0},
                                           LeadingCase{"LeadingBlanks", "   50.73", 50.73},
                                           LeadingCase{"BlanksAndTabsInside", "5 0.\t7 3", 50.73},
                                           LeadingCase{"Negative", "-33.9", -33.9},
                                           LeadingCase{"Exponent", "-3.5e2x", -350},
                                           LeadingCase{"ExponentWithoutDigits", "6.98E", 6.98},
                                           LeadingCase{"SecondPointEnds", "1.2.3", 1.2},
                                           LeadingCase{"CommaEnds", "6,98", 6},
                                           LeadingCase{"WholeNumber", "13", 13},
                                           LeadingCase{"Empty", "", 0}),
                         [](const auto& info) { return info.param.name; });

} // namespace
} // namespace kestrel
