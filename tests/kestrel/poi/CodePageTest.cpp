/*
 * Checks the conversions between bytes and text: UTF-8 and Windows-1252 in both directions, the
 * undoing of UTF-8 that was read as Windows-1252, and the reduction of text to the bytes for the
 * handheld. Characters that cannot be converted give marks or question marks, a zero ends the
 * input, and results carry no terminating zero. AppendHandheldTextFromUtf8 is held against the
 * longer way through BytesToText and AppendHandheldText, so the earlier tables back up the last
 * one.
 */
#include "poi/CodePage.h"

#include "NamedRow.h"
#include "QStringPrinting.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

struct Utf8Case : rows::NamedRow {
    QByteArray bytes;
    QString text;
};

class Utf8Decoding : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Decoding, GivesTheCharactersAndOneMarkPerBadByte) {
    const Utf8Case& c = GetParam();
    EXPECT_EQ(BytesToText(c.bytes, kUtf8CodePage, 0), c.text);
}

const QString kMark = QString(QChar(0xFFFD));

// Bad bytes are counted singly: CutSequence has E2 82 without a third byte and gives two marks,
// and the A after them is kept. Overlong forms, encoded surrogates and values above 10FFFF also
// give one mark per byte. Some literals are split because a hex escape would run on over a
// following b or A.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Decoding,
    ::testing::Values(
        Utf8Case{"Ascii", "Zum Hirschen", QStringLiteral("Zum Hirschen")},
        Utf8Case{"TwoBytes", "L\xC3\xB6wenbr\xC3\xA4u", QStringLiteral("Löwenbräu")},
        Utf8Case{"Polish", "\xC5\x81\xC3\xB3\x64\xC5\xBA", QStringLiteral("Łódź")},
        Utf8Case{"ThreeBytes", "\xE2\x82\xAC", QStringLiteral("€")},
        Utf8Case{"FourBytes", "\xF0\x9F\x8D\xBA", QString::fromUtf8("\xF0\x9F\x8D\xBA")},
        Utf8Case{"StrayContinuation",
                 "a\x80"
                 "b",
                 QStringLiteral("a") + kMark + QStringLiteral("b")},
        Utf8Case{"CutSequence",
                 "\xE2\x82"
                 "A",
                 kMark + kMark + QStringLiteral("A")},
        Utf8Case{"CutAtTheEnd", "x\xC3", QStringLiteral("x") + kMark},
        Utf8Case{"Overlong", "\xC0\x80", kMark + kMark},
        Utf8Case{"Surrogate", "\xED\xA0\x80", kMark + kMark + kMark},
        Utf8Case{"BeyondUnicode", "\xF4\x90\x80\x80", kMark + kMark + kMark + kMark},
        Utf8Case{"Latin1Byte", "K\xF6ln", QStringLiteral("K") + kMark + QStringLiteral("ln")},
        Utf8Case{"ZeroEndsTheInput", QByteArray("ab\0cd", 5), QStringLiteral("ab")},
        Utf8Case{"Empty", "", QString()}),
    [](const auto& info) { return info.param.name; });

struct CodePageCase : rows::NamedRow {
    int codePage;
};

class AnsiCodePages : public ::testing::TestWithParam<CodePageCase> {};

TEST_P(AnsiCodePages, MapWindows1252BothWays) {
    const int cp = GetParam().codePage;
    // Byte 80 is the euro sign; 81 has no character in Windows-1252 and passes as U+0081, so that
    // it comes back unchanged.
    EXPECT_EQ(BytesToText("K\xF6ln \x80\x81", cp, 0), QStringLiteral("Köln €\u0081"));
    EXPECT_EQ(TextToBytes(QStringLiteral("Köln €\u0081"), cp, 0), QByteArray("K\xF6ln \x80\x81"));
    // A letter outside the code page becomes a question mark here, where ToHandheldText gives L.
    EXPECT_EQ(TextToBytes(QStringLiteral("Łx"), cp, 0), QByteArray("?x"));
    EXPECT_EQ(BytesToText(QByteArray("a\0b", 3), cp, 0), QStringLiteral("a"));
    // The size counts 3 characters, but the zero still ends the text.
    EXPECT_EQ(TextToBytes(QStringView(u"a\0b", 3), cp, 0), QByteArray("a"));
    EXPECT_TRUE(TextToBytes(QString(), cp, 0).isEmpty());
    EXPECT_TRUE(BytesToText(QByteArray(), cp, 0).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, AnsiCodePages,
                         ::testing::Values(CodePageCase{"Ansi", kAnsiCodePage},
                                           CodePageCase{"CurrentAnsi", kCurrentAnsiCodePage},
                                           CodePageCase{"Windows1252", 1252}),
                         [](const auto& info) { return info.param.name; });

TEST(TextToBytes, EncodesUtf8AndMarksAnUnpairedSurrogate) {
    EXPECT_EQ(TextToBytes(QStringLiteral("Ærø €"), kUtf8CodePage, 0),
              QByteArray("\xC3\x86r\xC3\xB8 \xE2\x82\xAC"));
    EXPECT_EQ(TextToBytes(QString::fromUtf8("\xF0\x9F\x8D\xBA"), kUtf8CodePage, 0),
              QByteArray("\xF0\x9F\x8D\xBA"));
    // A lone half of a surrogate pair comes out as EF BF BD, the UTF-8 form of U+FFFD.
    EXPECT_EQ(TextToBytes(QStringView(u"a\xD800z", 3), kUtf8CodePage, 0),
              QByteArray("a\xEF\xBF\xBDz"));
}

// An unsupported code page gives an empty result, which looks the same as that of an empty text.
TEST(TextToBytes, UnknownCodePageGivesNothing) {
    EXPECT_TRUE(TextToBytes(QStringLiteral("abc"), 437, 0).isEmpty());
    EXPECT_TRUE(BytesToText("abc", 437, 0).isEmpty());
}

TEST(FromUtf8, TurnsAnAnsiReadLineIntoItsCharacters) {
    // The line reader decoded the UTF-8 bytes C3 B6 as the two characters Ã and ¶.
    EXPECT_EQ(FromUtf8(QStringLiteral("L\u00C3\u00B6wenbr\u00C3\u00A4u")),
              QStringLiteral("Löwenbräu"));
    EXPECT_EQ(FromUtf8(QStringLiteral("plain ASCII [amenity=pub]")),
              QStringLiteral("plain ASCII [amenity=pub]"));
    EXPECT_EQ(FromUtf8(QString()), QString());
}

TEST(FromUtf8, EveryUtf8NameSurvivesTheAnsiLineReader) {
    for (const QString& name :
         {QStringLiteral("Löwenbräu"), QStringLiteral("Łódź"), QStringLiteral("Ærø"),
          QStringLiteral("Café „Zur Börse“ – 5 €"), QString::fromUtf8("\xE6\x9D\xB1\xE4\xBA\xAC"),
          QString::fromUtf8("Bar \xF0\x9F\x8D\xBA")}) {
        // Plays the line reader. Ł is C5 81, and it comes back only because the unassigned byte 81
        // survives as U+0081; a question mark there would lose the letter.
        const QString asRead = BytesToText(name.toUtf8(), kAnsiCodePage, 0);
        EXPECT_EQ(FromUtf8(asRead), name);
    }
}

TEST(Conversions, NoResultEndsInAZero) {
    // A conversion that counted the terminator would return 4 elements for abc, with a zero at the
    // end.
    for (const int cp : {kAnsiCodePage, kCurrentAnsiCodePage, kUtf8CodePage}) {
        const QByteArray bytes = TextToBytes(QStringLiteral("abc"), cp, 0);
        // Stops here on an empty result, on which back() must not be called.
        ASSERT_FALSE(bytes.isEmpty());
        EXPECT_NE(bytes.back(), '\0');
        const QString text = BytesToText("abc", cp, 0);
        ASSERT_FALSE(text.isEmpty());
        EXPECT_NE(text.back(), QChar(u'\0'));
    }
}

struct HandheldCase : rows::NamedRow {
    QString text;
    QByteArray bytes;
};

class HandheldText : public ::testing::TestWithParam<HandheldCase> {};

TEST_P(HandheldText, KeepsWindows1252AndNearestLettersOtherwise) {
    EXPECT_EQ(ToHandheldText(GetParam().text), GetParam().bytes);
}

// Characters of Windows-1252 keep their own byte, so Œ becomes 8C and not O. Other accented
// letters lose their accent, as ź becomes z. Đ, ł and Ħ have no decomposition in Unicode, so
// stripping accents does not reach them and they need a rule of their own. A character without a
// near Latin letter gives one question mark, even if it takes two UTF-16 units.
INSTANTIATE_TEST_SUITE_P(
    Cases, HandheldText,
    ::testing::Values(
        HandheldCase{"Windows1252", QStringLiteral("Löwenbräu Ærø € Œ"),
                     QByteArray("L\xF6wenbr\xE4u \xC6r\xF8 \x80 \x8C")},
        HandheldCase{"Polish", QStringLiteral("Łódź"),
                     QByteArray("L\xF3"
                                "dz")},
        HandheldCase{"Strokes", QStringLiteral("Đakovo đ ł Ħ"), QByteArray("Dakovo d l H")},
        HandheldCase{"Decomposed", QStringLiteral("Ăčęőŭ"), QByteArray("Aceou")},
        HandheldCase{"NoLatinLetter", QString::fromUtf8("\xE6\x9D\xB1\xCE\xB1"), QByteArray("??")},
        HandheldCase{"BeyondTheBasicPlane",
                     QString::fromUtf8("a\xF0\x9F\x8D\xBA"
                                       "b"),
                     QByteArray("a?b")},
        HandheldCase{"QuestionMarkStays", QStringLiteral("wo?"), QByteArray("wo?")},
        HandheldCase{"ZeroEndsTheText", QStringLiteral("ab") + QChar(u'\0') + QStringLiteral("c"),
                     QByteArray("ab")}),
    [](const auto& info) { return info.param.name; });

struct Utf8HandheldCase : rows::NamedRow {
    QByteArray utf8;
};

class Utf8HandheldText : public ::testing::TestWithParam<Utf8HandheldCase> {};

// The short way must give what the way through the decoded text gives, also after bytes that are
// already in out, and for every cut and broken sequence.
TEST_P(Utf8HandheldText, GivesWhatTheDecodedTextGives) {
    const QByteArray& utf8 = GetParam().utf8;
    // The bytes already there show that both functions append and leave them alone.
    QByteArray expected("vorher");
    AppendHandheldText(expected, BytesToText(utf8, kUtf8CodePage, 0));
    QByteArray bytes("vorher");
    AppendHandheldTextFromUtf8(bytes, utf8);
    EXPECT_EQ(bytes, expected);
}

// C3 B6 stands for the byte F6, but similar pairs are not so simple: C2 80 is the control U+0080,
// not the euro sign of byte 80, and C0 A9 would work out as a closing parenthesis although it is
// no valid UTF-8. CutAfterLatin1 ends on a lead byte, behind which there is no continuation to
// read. The zero has to end the text after a Latin-1 letter as well as after the euro sign.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8HandheldText,
    ::testing::Values(Utf8HandheldCase{"Empty", ""}, Utf8HandheldCase{"Ascii", "Zum Hirschen"},
                      Utf8HandheldCase{"Latin1", "L\xC3\xB6wenbr\xC3\xA4u \xC2\xA0\xC3\xBF"},
                      Utf8HandheldCase{"C1Controls", "a\xC2\x80\xC2\x9F"
                                                     "b"},
                      Utf8HandheldCase{"NearestLetterThenLatin1", "\xC5\x81\xC3\xB3"
                                                                  "d\xC5\xBA"},
                      Utf8HandheldCase{"LatinExtended",
                                       "\xC4\x80\xC4\x8D\xC5\x92\xC6\x92\xC7\x84\xC7\x88"
                                       "\xC9\x8F\xC9\x90"},
                      Utf8HandheldCase{"Windows1252Only", "\xE2\x82\xAC \xC5\x92"},
                      Utf8HandheldCase{"BeyondTheBasicPlane", "a\xF0\x9F\x8D\xBA"
                                                              "b\xC3\xA9"},
                      Utf8HandheldCase{"CutAfterLatin1", "\xC3\xA9\xC3"},
                      Utf8HandheldCase{"LeadWithoutContinuation", "\xC3"
                                                                  "A\xC3\xA9"},
                      Utf8HandheldCase{"Overlong", "\xC0\xA9\xC1\xBF"},
                      Utf8HandheldCase{"StrayContinuation", "\xA9x"},
                      Utf8HandheldCase{"Surrogate", "\xED\xA0\x80\xC3\xA4"},
                      Utf8HandheldCase{"ZeroEndsTheText", QByteArray("a\xC3\xA4\0b", 5)},
                      Utf8HandheldCase{"ZeroAfterTheSlowPart", QByteArray("\xE2\x82\xAC\0b", 5)}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace kestrel
