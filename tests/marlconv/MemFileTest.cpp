#include "MemFile.h"

#include "TestImages.h"

#include <gtest/gtest.h>
#include <vector>

namespace marlconv {
namespace {

using test::Bytes;

struct GrowthCase {
    const char* name;
    std::vector<std::int32_t> writes; // block sizes written one after another; < 0: Seek(-v)
    std::int32_t capacity;
};

class Growth : public ::testing::TestWithParam<GrowthCase> {
protected:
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
    stream.Reserve(1 << 20);
    EXPECT_EQ(stream.GetCapacity(), 256);
    const std::uint8_t* data = stream.GetData();
    Apply(stream, GetParam().writes);
    EXPECT_EQ(stream.GetCapacity(), GetParam().capacity);
    EXPECT_EQ(stream.GetData(), data);
}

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
    stream.Seek(250);
    Bytes block(1000, 0xCC);
    stream.Read(block.data(), 1000);
    EXPECT_EQ(block, Bytes(1000, 0));
}

TEST(MemFile, CloseFreesTheBufferAndResetStartsAgain) {
    CMemFile stream;
    stream.Reset();
    stream.Seek(5000);
    stream.Close();
    EXPECT_EQ(stream.GetData(), nullptr);
    EXPECT_EQ(stream.GetCapacity(), 0);
    EXPECT_EQ(stream.GetLength(), 0);
    stream.Reset();
    EXPECT_EQ(stream.GetCapacity(), 256);
}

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
    EXPECT_EQ(test::ErrorOf([&] { stream.Seek(0x7FFFFFFF); }), "Out of memory.");
    EXPECT_EQ(test::ErrorOf([&] { stream.Seek(-1); }), "Out of memory.");
    EXPECT_EQ(test::ErrorOf([&] { stream.Reserve(std::int64_t{1} << 32); }), "Out of memory.");
    EXPECT_EQ(stream.GetCapacity(), 256);
    EXPECT_EQ(stream.GetLength(), 100);
    EXPECT_EQ(stream.GetPosition(), 100);
}

} // namespace
} // namespace marlconv
