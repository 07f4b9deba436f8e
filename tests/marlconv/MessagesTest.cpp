/*
 * Checks the message texts and the ring of ten fixed-size slots that holds them. Loading a text,
 * formatting it and building a CErr draw on the same ring, and a CErr keeps a pointer into it. A
 * text therefore lasts until ten further slots have been taken. The ring's place carries over from
 * one test to the next in a process, so the tests compare slots with one another and not with a
 * fixed start.
 */
#include "Messages.h"

#include "Err.h"
#include "MessageRing.h"

#include <cstdarg>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace marlconv {
namespace {

// The formatting that CErr::Message uses, called as printf is.
const char* FormatText(unsigned number, ...) {
    va_list args;
    va_start(args, number);
    // The result points into a ring slot and not into args, so it remains valid after va_end.
    const char* result = FormatTextV(number, args);
    va_end(args);
    return result;
}

TEST(MessageRing, EleventhSlotIsTheFirstAgain) {
    char* first = TakeMessageSlot();
    // These nine takes use up slots two to ten, which leaves the first as the next in turn.
    for (int i = 0; i < 9; ++i) {
        EXPECT_NE(TakeMessageSlot(), first);
    }
    EXPECT_EQ(TakeMessageSlot(), first);
}

TEST(MessageRing, TextStaysIntactUntilTenFurtherSlotsAreTaken) {
    const CErr error = CErr::Literal("bitmap error.");
    for (int i = 0; i < 9; ++i) {
        CErr::Literal("another text");
    }
    EXPECT_STREQ(error.Text(), "bitmap error.");
    // The tenth further text lands in the slot that error points to, so error now reads as the new
    // text.
    CErr::Literal("another text");
    EXPECT_STREQ(error.Text(), "another text");
}

TEST(Messages, LoadTextGivesTheTableTextsAndEmptyForUnknownNumbers) {
    EXPECT_STREQ(LoadText(kMsgOutOfMemory), "Out of memory.");
    EXPECT_STREQ(LoadText(kMsgCannotAccessFile), "Cannot access file '%s'.");
    EXPECT_STREQ(LoadText(kMsgFileTooLarge), "File '%s' is too large.");
    // Unknown numbers give an empty string and not a null pointer, which EXPECT_STREQ would tell
    // apart.
    EXPECT_STREQ(LoadText(60001), "");
    EXPECT_STREQ(LoadText(0), "");
}

// The result's slot is taken before the one for the loaded format, so the order is before, result,
// format, after. The pointer sums presume that these four lie in a row, with no return to the
// ring's start between them.
TEST(Messages, FormatTextPutsThePathBetweenTheApostrophesAndUsesTwoSlots) {
    const char* before = TakeMessageSlot();
    const char* text = FormatText(kMsgCannotAccessFile, "C:/tiles/12.bmp");
    EXPECT_STREQ(text, "Cannot access file 'C:/tiles/12.bmp'.");
    EXPECT_EQ(text, before + kMessageSlotSize); // the slot after `before` holds the result
    const char* after = TakeMessageSlot();
    EXPECT_EQ(after, before + 3 * kMessageSlotSize); // result and loaded format: two slots
}

TEST(Messages, FormattedTextIsCutToItsSlot) {
    // Uncut, the text would have 622 characters: 20 before the path, 600 of path and 2 after it.
    // The cut leaves room for the closing null.
    const std::string path(600, 'x');
    const char* text = FormatText(kMsgCannotAccessFile, path.c_str());
    EXPECT_EQ(std::strlen(text), kMessageSlotSize - 1);
    EXPECT_EQ(std::string(text, 20), "Cannot access file '");
}

TEST(Messages, PercentSignsInArgumentsAreNotFormatted) {
    EXPECT_STREQ(FormatText(kMsgCannotAccessFile, "100%s.bmp"), "Cannot access file '100%s.bmp'.");
}

TEST(CErr, LiteralKeepsACopyOfItsText) {
    char source[] = "bitmap error.";
    const CErr error = CErr::Literal(source);
    source[0] = 'X';
    EXPECT_STREQ(error.Text(), "bitmap error.");
}

// A copy shares the slot of the original, so both read the same text and both change when that
// slot is used again.
TEST(CErr, CopyingCopiesThePointer) {
    const CErr error = CErr::Message(kMsgOutOfMemory);
    const CErr copy = error; // NOLINT(performance-unnecessary-copy-initialization)
    EXPECT_EQ(copy.Text(), error.Text());
    EXPECT_STREQ(copy.Text(), "Out of memory.");
}

TEST(CErr, ThrownByValueAndCaughtByReference) {
    try {
        throw CErr::Message(kMsgCannotAccessFile, "a.bmp");
    } catch (const CErr& error) {
        EXPECT_STREQ(error.Text(), "Cannot access file 'a.bmp'.");
        return;
    }
    // Reached when the try block ends without a throw, which would otherwise pass unnoticed.
    ADD_FAILURE() << "nothing thrown";
}

} // namespace
} // namespace marlconv
