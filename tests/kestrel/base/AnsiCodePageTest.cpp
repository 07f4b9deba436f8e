/*
 * Checks DecodeAnsi and EncodeAnsi as a pair. Sample bytes are compared with their characters in
 * both directions, then a round trip covers the 256 byte values, and a last table holds characters
 * for which the code page has no byte.
 */
#include "base/AnsiCodePage.h"

#include "NamedRow.h"
#include "QStringPrinting.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

struct CodePoint : rows::NamedRow {
    unsigned char byte;
    char16_t ch;
};

class AnsiCodePageTable : public testing::TestWithParam<CodePoint> {};

TEST_P(AnsiCodePageTable, DecodesAndEncodesTheByte) {
    const CodePoint& row = GetParam();
    const char byte = static_cast<char>(row.byte);
    // The length is given as 1, so the row with byte 0 is one character and not an empty text.
    EXPECT_EQ(DecodeAnsi(QByteArrayView(&byte, 1)), QString(QChar(row.ch)));
    EXPECT_EQ(EncodeAnsi(QString(QChar(row.ch))), QByteArray(1, byte));
}

// The five bytes without a character of their own, 81, 8D, 8F, 90 and 9D, become the control
// character of the same number, so that encoding can bring them back.
INSTANTIATE_TEST_SUITE_P(
    Bytes, AnsiCodePageTable,
    testing::Values(
        CodePoint{"Nul", 0x00, u'\0'}, CodePoint{"Ascii", 0x41, u'A'},
        CodePoint{"Delete", 0x7F, u'\x7F'}, CodePoint{"Euro", 0x80, u'\u20AC'},
        CodePoint{"Undefined81", 0x81, u'\u0081'}, CodePoint{"LowQuote", 0x82, u'\u201A'},
        CodePoint{"Florin", 0x83, u'\u0192'}, CodePoint{"Ellipsis", 0x85, u'\u2026'},
        CodePoint{"PerMille", 0x89, u'\u2030'}, CodePoint{"SCaron", 0x8A, u'\u0160'},
        CodePoint{"OE", 0x8C, u'\u0152'}, CodePoint{"Undefined8D", 0x8D, u'\u008D'},
        CodePoint{"ZCaron", 0x8E, u'\u017D'}, CodePoint{"Undefined8F", 0x8F, u'\u008F'},
        CodePoint{"Undefined90", 0x90, u'\u0090'}, CodePoint{"LeftQuote", 0x93, u'\u201C'},
        CodePoint{"EnDash", 0x96, u'\u2013'}, CodePoint{"EmDash", 0x97, u'\u2014'},
        CodePoint{"Tilde", 0x98, u'\u02DC'}, CodePoint{"TradeMark", 0x99, u'\u2122'},
        CodePoint{"Undefined9D", 0x9D, u'\u009D'}, CodePoint{"YDiaeresis", 0x9F, u'\u0178'},
        CodePoint{"NoBreakSpace", 0xA0, u'\u00A0'}, CodePoint{"ADiaeresis", 0xE4, u'\u00E4'},
        CodePoint{"SharpS", 0xDF, u'\u00DF'}, CodePoint{"SmallYDiaeresis", 0xFF, u'\u00FF'}),
    [](const testing::TestParamInfo<CodePoint>& info) { return std::string(info.param.name); });

TEST(AnsiCodePage, EveryByteSurvivesTheRoundTrip) {
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(static_cast<char>(b));
    const QString text = DecodeAnsi(all);
    // One character for each byte; a byte that was dropped or became two would show here before
    // the comparison.
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(EncodeAnsi(text), all);
}

TEST(AnsiCodePage, DecodesGermanText) {
    // F6 is ö, 84 and 93 are the German quotes, 96 the dash and 80 the euro sign.
    EXPECT_EQ(DecodeAnsi("K\xF6ln \x84Zitat\x93 \x96 5\x80"), QStringLiteral("Köln „Zitat“ – 5€"));
}

struct Unmappable : rows::NamedRow {
    QString text;
    QByteArray bytes;
};

class AnsiCodePageUnmappable : public testing::TestWithParam<Unmappable> {};

TEST_P(AnsiCodePageUnmappable, BecomesQuestionMarks) {
    EXPECT_EQ(EncodeAnsi(GetParam().text), GetParam().bytes);
}

// A character without a byte becomes one question mark. A surrogate pair is two char16_t but gives
// a single mark, and a lone half gives one too while its neighbour is kept. The literal after F3
// is split because the following d would otherwise be read as a further hex digit.
INSTANTIATE_TEST_SUITE_P(
    Characters, AnsiCodePageUnmappable,
    testing::Values(
        // U+0080 and U+0085 are C1 controls that the code page gives other characters.
        Unmappable{"C1Control", QString(QChar(u'\u0080')) + QChar(u'\u0085'), "??"},
        Unmappable{"LatinExtended", QStringLiteral("Łódź"),
                   "?\xF3"
                   "d?"},
        Unmappable{"Cjk", QStringLiteral("a\u4E2Db"), "a?b"},
        Unmappable{"SurrogatePairIsOneCharacter", QStringLiteral("x\U0001F600y"), "x?y"},
        Unmappable{"LoneHighSurrogate", QString(QChar(u'\xD83D')) + QLatin1Char('z'), "?z"},
        Unmappable{"LoneLowSurrogateAtEnd", QLatin1Char('z') + QString(QChar(u'\xDE00')), "z?"}),
    [](const testing::TestParamInfo<Unmappable>& info) { return std::string(info.param.name); });

} // namespace
} // namespace kestrel
