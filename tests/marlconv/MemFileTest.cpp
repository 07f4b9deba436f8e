/*
 * Drives CMemFile through its public calls and checks length, position, capacity and stored bytes
 * after them. The capacities expected throughout are the smallest multiple of 256 that lies above
 * the furthest length reached, so a length of 255 fits in 256 while 256 needs 512. Buffers are
 * filled with nonzero bytes before many checks, so that a byte which should have been zeroed or
 * overwritten shows up. The table-driven suites run one list of cases through growth with and
 * without reserved storage, and another through loading from a file. The loading suite compares
 * its result with a second stream filled by plain writes.
 */
#include "MemFile.h"

#include "File.h"
#include "TestImages.h"

#include <gtest/gtest.h>
#include <ostream>
#include <vector>

namespace marlconv {
namespace {

using test::Bytes;

struct GrowthCase : rows::NamedRow {
    std::vector<std::int32_t> writes; // block sizes written one after another; < 0: Seek(-v)
    std::int32_t capacity;
};

class Growth : public ::testing::TestWithParam<GrowthCase> {
protected:
    // Plays the steps in order on one stream. A seek goes to an absolute position, not a distance,
    // so {-1000, 30} seeks to 1000 and then writes up to 1030, which needs a capacity of 1280.
    static void Apply(CMemFile& stream, const std::vector<std::int32_t>& steps) {
        for (std::int32_t step : steps) {
            if (step < 0) {
                stream.Seek(-step);
            } else {
                const Bytes block(static_cast<std::size_t>(step), 0xA5);
                stream.Write(block.data(), static_cast<std::uint32_t>(step));
            }
        }
    }
};

TEST_P(Growth, CapacityFollowsTheLinearRule) {
    CMemFile stream;
    stream.Reset();
    Apply(stream, GetParam().writes);
    EXPECT_EQ(stream.GetCapacity(), GetParam().capacity);
}

// Reserving storage ahead must not change any capacity the rule gives.
TEST_P(Growth, ReserveChangesNoCapacityAndKeepsTheBufferInPlace) {
    CMemFile stream;
    stream.Reset();
    // One MiB is more than any row of the table needs, so no later growth has a reason to move the
    // buffer. The visible capacity still has to read 256.
    stream.Reserve(1 << 20);
    EXPECT_EQ(stream.GetCapacity(), 256);
    // Taken after Reserve, because reserving may itself move the buffer.
    const std::uint8_t* data = stream.GetData();
    Apply(stream, GetParam().writes);
    EXPECT_EQ(stream.GetCapacity(), GetParam().capacity);
    EXPECT_EQ(stream.GetData(), data);
}

// The rows sit on both sides of a multiple of 256. Chunks2500 ends at 2500, between 2304 and 2560,
// and gives 2560. Write1024 ends exactly on a multiple and still moves up a step, to 1280.
INSTANTIATE_TEST_SUITE_P(
    MemFile, Growth,
    ::testing::Values(GrowthCase{"Reset", {}, 256}, GrowthCase{"Write253", {253}, 256},
                      GrowthCase{"Write254", {254}, 256}, GrowthCase{"Write255", {255}, 256},
                      GrowthCase{"Write256", {256}, 512}, GrowthCase{"Write1024", {1024}, 1280},
                      GrowthCase{"Seek254", {-254}, 256}, GrowthCase{"Seek255", {-255}, 256},
                      GrowthCase{"Seek256", {-256}, 512}, GrowthCase{"Seek1000", {-1000}, 1024},
                      GrowthCase{"Chunks2500", {1024, 1024, 452}, 2560},
                      GrowthCase{"Chunks3000", {1024, 1024, 952}, 3072},
                      GrowthCase{"WriteAfterSeek", {-1000, 30}, 1280}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MemFile, SeekBeyondTheEndExtendsWithZeros) {
    CMemFile stream;
    stream.Reset();
    stream.Seek(1000);
    EXPECT_EQ(stream.GetCapacity(), 1024);
    EXPECT_EQ(stream.GetLength(), 1000);
    EXPECT_EQ(stream.GetPosition(), 1000);
    EXPECT_EQ(test::Contents(stream), Bytes(1000, 0));
}

// Length and position part here: seeking back to 10 leaves all 100 bytes in the stream, and
// Truncate then cuts the length to the current position.
TEST(MemFile, SeekBackKeepsTheLengthAndTruncateLowersIt) {
    CMemFile stream;
    stream.Reset();
    const Bytes block(100, 7);
    stream.Write(block.data(), 100);
    stream.Seek(10);
    EXPECT_EQ(stream.GetLength(), 100);
    stream.Truncate();
    EXPECT_EQ(stream.GetLength(), 10);
    EXPECT_EQ(stream.GetPosition(), 10);
}

TEST(MemFile, ResetKeepsAGrownCapacityAndZeroesAllOfIt) {
    CMemFile stream;
    stream.Reset();
    // Filled with 0xFF so that a byte Reset failed to clear would show in the comparison of all
    // 1024 bytes, including the 24 beyond the written length.
    const Bytes block(1000, 0xFF);
    stream.Write(block.data(), 1000);
    ASSERT_EQ(stream.GetCapacity(), 1024);
    stream.Reset();
    EXPECT_EQ(stream.GetCapacity(), 1024);
    EXPECT_EQ(stream.GetLength(), 0);
    EXPECT_EQ(stream.GetPosition(), 0);
    const std::uint8_t* data = stream.GetData();
    EXPECT_EQ(Bytes(data, data + 1024), Bytes(1024, 0));
}

// Seeking to 3500 raises the capacity from 3072 to 3584, which still fits in the 4000 bytes
// reserved. No new storage is needed, so the growth step itself must zero the bytes it adds.
TEST(MemFile, GrowthZeroesTheNewBytesEvenWhenStorageWasReserved) {
    CMemFile stream;
    stream.Reset();
    stream.Reserve(4000);
    const Bytes block(3000, 0xEE);
    stream.Write(block.data(), 3000);
    stream.Reset(); // capacity stays 3072, all zero
    stream.Seek(3500);
    EXPECT_EQ(test::Contents(stream), Bytes(3500, 0));
}

TEST(MemFile, ReadingPastTheLengthYieldsZeros) {
    CMemFile stream;
    test::Load(stream, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    // The 0xCC filling tells bytes that Read set to zero from bytes it left alone. The read asks
    // for 54 and the stream holds 10, so the other 44 must come back as zeros and the length must
    // not grow.
    Bytes header(54, 0xCC);
    stream.Read(header.data(), 54);
    Bytes expected{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    expected.resize(54, 0);
    EXPECT_EQ(header, expected);
    EXPECT_EQ(stream.GetLength(), 10);
}

TEST(MemFile, ReadingPastTheCapacityYieldsZerosAndTouchesNothingOutside) {
    CMemFile stream;
    test::Load(stream, Bytes(200, 0x11));
    // The seek extends the length from 200 to 250, inside the capacity of 256. The read then runs
    // to 1250, so just its first bytes come from the buffer and the rest must be supplied as
    // zeros.
    stream.Seek(250);
    Bytes block(1000, 0xCC);
    stream.Read(block.data(), 1000);
    EXPECT_EQ(block, Bytes(1000, 0));
}

TEST(MemFile, CloseFreesTheBufferAndResetStartsAgain) {
    CMemFile stream;
    stream.Reset();
    // Grows the buffer to 5120 first, so that the 256 expected at the end proves that Reset starts
    // afresh after Close and does not return to the old capacity.
    stream.Seek(5000);
    stream.Close();
    EXPECT_EQ(stream.GetData(), nullptr);
    EXPECT_EQ(stream.GetCapacity(), 0);
    EXPECT_EQ(stream.GetLength(), 0);
    stream.Reset();
    EXPECT_EQ(stream.GetCapacity(), 256);
}

// With no Reset before it, the write has to set up the buffer itself. 300 bytes then give 512, the
// same capacity as after a Reset.
TEST(MemFile, WriteBeforeResetStartsTheStreamAsResetWould) {
    CMemFile stream;
    const Bytes block(300, 9);
    stream.Write(block.data(), 300);
    EXPECT_EQ(stream.GetCapacity(), 512);
    EXPECT_EQ(test::Contents(stream), block);
}

TEST(MemFile, PositionsBeyondWhatTheStreamCanHoldAreOutOfMemoryAndChangeNothing) {
    CMemFile stream;
    stream.Reset();
    stream.Seek(100);
    // The multiple of 256 above 0x7FFFFFFF is 2^31, one more than an int32_t can hold. A negative
    // position and a reservation of 2^32 bytes fail with the same text, and the three checks at
    // the end show that no failed call altered the stream.
    EXPECT_EQ(test::ErrorOf([&] { stream.Seek(0x7FFFFFFF); }), "Out of memory.");
    EXPECT_EQ(test::ErrorOf([&] { stream.Seek(-1); }), "Out of memory.");
    EXPECT_EQ(test::ErrorOf([&] { stream.Reserve(std::int64_t{1} << 32); }), "Out of memory.");
    EXPECT_EQ(stream.GetCapacity(), 256);
    EXPECT_EQ(stream.GetLength(), 100);
    EXPECT_EQ(stream.GetPosition(), 100);
}

// Loading a file must leave the stream exactly as Reset, Write of the bytes and Seek(0) would,
// whether the file is read or mapped, and whatever follows the bytes taken in the file.
struct LoadCase : rows::NamedRow {
    std::uint32_t count;     // bytes loaded
    std::uint32_t fileExtra; // bytes the file has beyond them
};

class Load : public ::testing::TestWithParam<LoadCase> {};

// Multiplying by 13 runs through all 256 byte values before repeating, and i / 4099 shifts that
// run a little in later stretches, so data taken from a wrong place in the file rarely matches.
// The 1 added keeps the first byte from being zero.
Bytes PatternOf(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 13 + i / 4099 + 1);
    }
    return bytes;
}

TEST_P(Load, GivesWhatResetWriteAndSeekGive) {
    const LoadCase& row = GetParam();
    test::TempFolder folder;
    const std::string path = folder.File("source.bmp");
    const Bytes content = PatternOf(std::size_t{row.count} + row.fileExtra);
    test::WriteFileBytes(path, content);
    const Bytes taken(content.begin(), content.begin() + row.count);

    CMemFile expected;
    // The reference stream, filled by Reset, Write and Seek(0) without touching the file.
    test::Load(expected, taken);
    CFile file;
    file.Open(path.c_str(), CFile::Access::Read, CFile::Share::Read, CFile::Creation::OpenExisting,
              0);
    CMemFile stream;
    stream.Load(file, row.count);
    // Load moves the file position past the bytes taken, as an ordinary read would, even when the
    // file holds more.
    EXPECT_EQ(file.GetPosition(), static_cast<std::int32_t>(row.count));
    // Closed before the stream is examined, so its bytes must stay readable without the open file.
    file.Close();

    ASSERT_EQ(stream.GetCapacity(), expected.GetCapacity());
    EXPECT_EQ(stream.GetLength(), expected.GetLength());
    EXPECT_EQ(stream.GetPosition(), 0);
    // The comparison runs to the capacity, not the length. With 254 bytes taken from a file of
    // 261, the capacity is 256, and the last two bytes must be zeros and not the file's next two.
    const auto capacity = static_cast<std::size_t>(stream.GetCapacity());
    EXPECT_TRUE(std::equal(stream.GetData(), stream.GetData() + capacity, expected.GetData()))
        << "the bytes up to the capacity differ";

    // Writes go to the stream, not to the file; growth past the capacity keeps every byte.
    stream.Write("xyz", 3);
    // Lands beyond the capacity to force growth. For 100 loaded bytes the capacity is 256, so the
    // seek goes to 356 and the write ends at 5356.
    stream.Seek(stream.GetCapacity() + 100);
    const Bytes block(5000, 0x77);
    stream.Write(block.data(), 5000);
    EXPECT_EQ(test::ReadFileBytes(path), content);
    Bytes grown = taken;
    // The empty case has no bytes to overwrite, so writing "xyz" lengthens it to 3.
    grown.resize(std::max<std::size_t>(grown.size(), 3));
    std::copy_n("xyz", 3, grown.begin());
    grown.resize(capacity + 100, 0);
    grown.insert(grown.end(), block.begin(), block.end());
    EXPECT_EQ(test::Contents(stream), grown);
}

// The sizes lie below, at and above kMapThreshold, with and without further bytes in the file, so
// that both ways of loading meet the same expectations.
INSTANTIATE_TEST_SUITE_P(
    MemFile, Load,
    ::testing::Values(LoadCase{"Empty", 0, 0}, LoadCase{"Small", 100, 0},
                      LoadCase{"Small254", 254, 7}, LoadCase{"Small300", 300, 0},
                      LoadCase{"BelowTheMapping", CMemFile::kMapThreshold - 1, 0},
                      LoadCase{"Mapped", CMemFile::kMapThreshold, 0},
                      LoadCase{"MappedWithMoreInTheFile", CMemFile::kMapThreshold + 5, 3000},
                      LoadCase{"MappedEndingOnAPage", CMemFile::kMapThreshold + 4096, 4096},
                      LoadCase{"MappedCapacityOnTheNextPage", CMemFile::kMapThreshold + 4000, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MemFile, LoadingMoreThanTheFileHoldsNamesTheFile) {
    // One size below kMapThreshold and one above it. Asking for a single byte more than the file
    // holds must fail in both, with the path in the text and the stream left empty at position 0.
    for (const std::uint32_t size : {100U, CMemFile::kMapThreshold + 10}) {
        test::TempFolder folder;
        const std::string path = folder.File("short.bmp");
        test::WriteFileBytes(path, PatternOf(size));
        CFile file;
        file.Open(path.c_str(), CFile::Access::Read, CFile::Share::Read,
                  CFile::Creation::OpenExisting, 0);
        CMemFile stream;
        EXPECT_EQ(test::ErrorOf([&] { stream.Load(file, size + 1); }),
                  "Cannot access file '" + path + "'.");
        EXPECT_EQ(stream.GetLength(), 0);
        EXPECT_EQ(stream.GetPosition(), 0);
    }
}

TEST(MemFile, WriteInPlaceMovesOnAsWriteAndZeroesOnlyWhatItDoesNotHandOut) {
    CMemFile stream;
    stream.Reset();
    stream.Reserve(10000);
    const Bytes dirt(5000, 0xEE);
    stream.Write(dirt.data(), 5000);
    stream.Reset(); // capacity 5120, all zero; storage beyond it holds old bytes
    stream.Seek(5100);
    // The area runs from 5100 to 7100 and is the caller's to fill. The call has already moved
    // length and position past it, and the capacity becomes 7168. What remains for the stream to
    // zero is the 68 bytes from 7100 on.
    std::uint8_t* area = stream.WriteInPlace(2000);
    // GetData is called after WriteInPlace, since growth may move the buffer.
    EXPECT_EQ(area, stream.GetData() + 5100);
    std::fill_n(area, 2000, 0x42);
    EXPECT_EQ(stream.GetCapacity(), 7168);
    EXPECT_EQ(stream.GetLength(), 7100);
    EXPECT_EQ(stream.GetPosition(), 7100);
    Bytes expected(5100, 0);
    expected.resize(7100, 0x42);
    expected.resize(7168, 0);
    EXPECT_EQ(Bytes(stream.GetData(), stream.GetData() + 7168), expected);
}

} // namespace
} // namespace marlconv
