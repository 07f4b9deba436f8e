/*
 * Checks the replacing of text and the trimming of blanks, mainly through tables whose rows name
 * one edge case each. Replacement runs from left to right over the original text and does not look
 * again at what it has inserted. Trimming is checked for text and for bytes with the same rows, so
 * the two forms cannot drift apart. A last test passes its own idea of a blank to the general
 * form.
 */
#include "base/TextUtil.h"

#include "NamedRow.h"
#include "QStringPrinting.h"

#include <gtest/gtest.h>
#include <string_view>

namespace kestrel {
namespace {

struct Replacement : rows::NamedRow {
    QString text;
    QString pattern;
    QString replacement;
    QString expected;
};

// The row's name becomes the test's name, so a failure tells which edge case broke.
class ReplaceTextTable : public testing::TestWithParam<Replacement> {};

TEST_P(ReplaceTextTable, GivesTheExpectedText) {
    const Replacement& row = GetParam();
    const QString text = row.text;
    EXPECT_EQ(ReplaceText(text, row.pattern, row.replacement), row.expected);
    // The source is passed as a separate copy and must be unchanged afterwards, as callers go on
    // using it.
    EXPECT_EQ(text, row.text);
}

// UTF-16 literals keep characters such as ß and the dash independent of the encoding in which
// narrow literals are stored. The text ends at the first zero character.
QString S(const char16_t* text) {
    return QString::fromUtf16(text);
}

// In "aaa" with "aa" to "b", the match at 0 is replaced and the search goes on at 2, where a
// single "a" is left: "ba". In "xab" with "ab" to "a" the result "xa" stands, and "a.b" with "."
// to ".." gives "a..b" because the inserted points are not searched. An empty pattern matches
// nothing, which also rules out an endless loop.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceTextTable,
    testing::Values(
        Replacement{"DecimalPointToComma", S(u"6.98"), S(u"."), S(u","), S(u"6,98")},
        Replacement{"CommaToPoint", S(u"50,1;6,9"), S(u","), S(u"."), S(u"50.1;6.9")},
        Replacement{"NoOverlap", S(u"aaa"), S(u"aa"), S(u"b"), S(u"ba")},
        Replacement{"EveryOccurrence", S(u"a.b.c."), S(u"."), S(u""), S(u"abc")},
        Replacement{"EmptyText", S(u""), S(u"."), S(u","), S(u"")},
        Replacement{"NoOccurrence", S(u"50"), S(u"."), S(u","), S(u"50")},
        Replacement{"PatternAtEnd", S(u"abxy"), S(u"xy"), S(u"Z"), S(u"abZ")},
        Replacement{"PatternAtStart", S(u"xyab"), S(u"xy"), S(u"Z"), S(u"Zab")},
        Replacement{"OnlyStartOfPatternAtEnd", S(u"abx"), S(u"xy"), S(u"Z"), S(u"abx")},
        Replacement{"TextShorterThanPattern", S(u"x"), S(u"xyz"), S(u"Z"), S(u"x")},
        Replacement{"WholeText", S(u"xyz"), S(u"xyz"), S(u"Z"), S(u"Z")},
        Replacement{"CaseCounts", S(u"aAa"), S(u"a"), S(u"b"), S(u"bAb")},
        Replacement{"ReplacementNotScannedAgain", S(u"a.b"), S(u"."), S(u".."), S(u"a..b")},
        Replacement{"ReplacementFormsPatternWithNeighbour", S(u"xab"), S(u"ab"), S(u"a"), S(u"xa")},
        Replacement{"LongerReplacement", S(u"1;2"), S(u";"), S(u"%3B"), S(u"1%3B2")},
        Replacement{"NonAscii", S(u"Straße.Köln"), S(u"."), S(u" – "), S(u"Straße – Köln")},
        Replacement{"EmptyPatternLeavesText", S(u"abc"), S(u""), S(u"x"), S(u"abc")}),
    [](const testing::TestParamInfo<Replacement>& info) { return std::string(info.param.name); });

// 40000 is beyond 32767, the largest signed 16-bit number, so a position kept in such a type would
// overflow. With every character a match, the positions run through the whole range.
TEST(ReplaceText, HandlesTextsBeyondSixteenBitPositions) {
    const QString text = QString(40000, QLatin1Char('.'));
    EXPECT_EQ(ReplaceText(text, QStringLiteral("."), QStringLiteral(",")),
              QString(40000, QLatin1Char(',')));
}

struct Trim {
    const char* name;
    const char* text;
    const char* expected;
};

// GoogleTest finds this through the namespace of Trim. Without it a failing row would be shown as
// raw bytes, that is, as three pointers.
void PrintTo(const Trim& row, std::ostream* os) {
    *os << row.name;
}

class TrimBlanksTable : public testing::TestWithParam<Trim> {};

// The text and the byte form follow the same rule.
TEST_P(TrimBlanksTable, TrimsSpacesOnlyInBothForms) {
    const Trim& row = GetParam();
    const QString text = QString::fromLatin1(row.text);
    // The view does not own its characters, so text must be a named variable that lives until the
    // comparison is done.
    EXPECT_EQ(TrimBlanks(QStringView(text)).toString(), QString::fromLatin1(row.expected));
    EXPECT_EQ(TrimBlanks(QByteArrayView(row.text)).toByteArray(), QByteArray(row.expected));
}

// A blank is the space alone. " a\r\n" loses its leading space but keeps its line end, and a tab
// at the edge even shields the space next to it: "\t a \t" stays whole.
INSTANTIATE_TEST_SUITE_P(Cases, TrimBlanksTable,
                         testing::Values(Trim{"Empty", "", ""}, Trim{"OnlySpaces", "   ", ""},
                                         Trim{"BothEnds", "  a b  ", "a b"},
                                         Trim{"NothingToTrim", "ab", "ab"},
                                         Trim{"TabsAreNoBlanks", "\t a \t", "\t a \t"},
                                         Trim{"LineEndsAreNoBlanks", " a\r\n", "a\r\n"},
                                         Trim{"OneCharacter", " x ", "x"}),
                         [](const testing::TestParamInfo<Trim>& info) {
                             return std::string(info.param.name);
                         });

TEST(TrimWhere, TakesItsOwnBlanksOnEveryView) {
    // Generic, so that one rule serves views with different element types.
    const auto spaceOrTab = [](auto c) { return c == ' ' || c == '\t'; };
    EXPECT_EQ(TrimWhere(std::string_view(" \ta b\t "), spaceOrTab), "a b");
    // When all characters are blanks, the two ends must meet without crossing, which leaves an
    // empty view.
    EXPECT_EQ(TrimWhere(QByteArrayView("\t\t"), spaceOrTab).size(), 0);
    const QString text = QStringLiteral("\t x\t");
    // Tabs alone count here, so trimming stops at the space and " x" keeps it. The general form
    // must not add blanks of its own.
    EXPECT_EQ(TrimWhere(QStringView(text), [](QChar c) { return c == u'\t'; }).toString(),
              QStringLiteral(" x"));
}

} // namespace
} // namespace kestrel
