/*
 * Checks what CStream gives the streams built on it: typed puts and gets in either byte order, and
 * CopyFrom. The typed calls run on a CMemFile, whose contents show the order of the bytes. The
 * chunk sizes of CopyFrom are observed through a stream that records the size of each read and
 * write, and further copies use a real file and two memory streams.
 */
#include "File.h"
#include "MemFile.h"
#include "TestImages.h"

#include <cstring>
#include <gtest/gtest.h>
#include <ostream>
#include <vector>

namespace marlconv {
namespace {

using test::Bytes;

struct TypedPutCase : rows::NamedRow {
    std::uint32_t bigEndian;
    // A plain function pointer is enough, since the lambdas in the table capture nothing.
    void (*put)(CStream&);
    Bytes expected;
};

class TypedPut : public ::testing::TestWithParam<TypedPutCase> {};

TEST_P(TypedPut, WritesTheBytesInTheStreamsOrder) {
    CMemFile stream;
    stream.Reset();
    stream.SetBigEndian(GetParam().bigEndian);
    GetParam().put(stream);
    EXPECT_EQ(test::Contents(stream), GetParam().expected);
}

// 258 is 0x0102, so its two bytes differ and their order can be seen. Values too wide for the call
// lose their upper bits: 0x1AB is written as 0xAB. The chained row relies on the puts handing back
// the stream.
INSTANTIATE_TEST_SUITE_P(
    Stream, TypedPut,
    ::testing::Values(
        TypedPutCase{"WordBigEndian", 1, [](CStream& s) { s.PutWord(258); }, {0x01, 0x02}},
        TypedPutCase{"WordLittleEndian", 0, [](CStream& s) { s.PutWord(258); }, {0x02, 0x01}},
        // Only exactly 1 means most significant byte first.
        TypedPutCase{"WordOrderTwoIsLittle", 2, [](CStream& s) { s.PutWord(258); }, {0x02, 0x01}},
        TypedPutCase{
            "WordKeepsLow16Bits", 1, [](CStream& s) { s.PutWord(0x12345678); }, {0x56, 0x78}},
        TypedPutCase{"LongBigEndian", 1, [](CStream& s) { s.PutLong(0x01020304); }, {1, 2, 3, 4}},
        TypedPutCase{
            "LongLittleEndian", 0, [](CStream& s) { s.PutLong(0x01020304); }, {4, 3, 2, 1}},
        TypedPutCase{"ByteBigEndian", 1, [](CStream& s) { s.PutByte(0x1AB); }, {0xAB}},
        TypedPutCase{"ByteLittleEndian", 0, [](CStream& s) { s.PutByte(0x1AB); }, {0xAB}},
        TypedPutCase{"Chained",
                     1,
                     [](CStream& s) { s.PutByte('b').PutByte('m').PutWord(128).PutLong(~0U); },
                     {'b', 'm', 0, 128, 0xFF, 0xFF, 0xFF, 0xFF}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Stream, TypedGetsFollowTheByteOrder) {
    CMemFile stream;
    // Load sets big-endian order and returns to position 0. The seven bytes are one long, one word
    // and one byte.
    test::Load(stream, {0, 0, 0, 1, 0x01, 0x02, 0x7F});
    std::uint32_t value = 0;
    std::uint16_t word = 0;
    std::uint8_t byte = 0;
    stream.GetLong(value).GetWord(word).GetByte(byte);
    EXPECT_EQ(value, 1U);
    EXPECT_EQ(word, 0x0102);
    EXPECT_EQ(byte, 0x7F);

    stream.Seek(0);
    // The order applies to reads made from now on and does not alter the stored bytes: 0, 0, 0, 1
    // now reads as 0x01000000.
    stream.SetBigEndian(0);
    stream.GetLong(value).GetWord(word);
    EXPECT_EQ(value, 0x01000000U);
    EXPECT_EQ(word, 0x0201);
}

// The count is -1 on a new stream, and neither Reset nor a typed put changes it.
TEST(Stream, PendingCountStartsAtMinusOne) {
    CMemFile stream;
    EXPECT_EQ(stream.PendingCount(), -1);
    stream.Reset();
    stream.PutLong(5);
    EXPECT_EQ(stream.PendingCount(), -1);
}

// Records the size of every block that passes through it.
class CRecordingStream : public CStream {
public:
    // Fills the whole buffer, so the caller never handles unset bytes, and moves the position on
    // as a real read would.
    void Read(void* buffer, std::uint32_t count) override {
        reads.push_back(count);
        std::memset(buffer, 0x5A, count);
        position += count;
    }
    // Keeps the size alone. The data is dropped, and length and position stay as the test set
    // them.
    void Write(const void*, std::uint32_t count) override { writes.push_back(count); }
    void Close() override {}
    std::int32_t GetLength() override { return length; }
    std::int32_t GetPosition() override { return position; }

    std::vector<std::uint32_t> reads;
    std::vector<std::uint32_t> writes;
    // Tests set these two directly to choose how much of the source is left to copy.
    std::int32_t length = 0;
    std::int32_t position = 0;
};

TEST(CopyFrom, MovesTheRestOfTheSourceIn1024ByteChunks) {
    CRecordingStream source;
    source.length = 2600;
    source.position = 100;
    CRecordingStream destination;
    destination.CopyFrom(source);
    // From position 100 to length 2600 there are 2500 bytes: two full chunks and a last one of
    // 452. The source must be asked for exactly that last size, not for a full 1024.
    const std::vector<std::uint32_t> chunks{1024, 1024, 452};
    EXPECT_EQ(source.reads, chunks);
    EXPECT_EQ(destination.writes, chunks);
    EXPECT_EQ(destination.PendingCount(), -1);
}

TEST(CopyFrom, SourceAtItsEndGivesNothing) {
    CRecordingStream source;
    source.length = 10;
    source.position = 10;
    CRecordingStream destination;
    destination.CopyFrom(source);
    // Nothing left means no call at all, not a read of zero bytes.
    EXPECT_TRUE(source.reads.empty());
    EXPECT_TRUE(destination.writes.empty());
}

TEST(CopyFrom, SourcePastItsEndGivesNothingInsteadOfANegativeCount) {
    CRecordingStream source;
    source.length = 10;
    // 10 - 50 is -40, which as an unsigned 32-bit count would be 4294967256, so the copy has to
    // stop before such a conversion.
    source.position = 50;
    CRecordingStream destination;
    destination.CopyFrom(source);
    EXPECT_TRUE(source.reads.empty());
}

TEST(CopyFrom, EmptyDiskFileWritesAndReadsNothing) {
    test::TempFolder folder;
    const std::string path = folder.File("empty.bmp");
    test::WriteFileBytes(path, {});
    CFile file;
    file.Open(path.c_str(), CFile::Access::Read, CFile::Share::Read, CFile::Creation::OpenExisting,
              CFile::kSequential);
    CRecordingStream destination;
    destination.CopyFrom(file);
    EXPECT_TRUE(destination.writes.empty());
}

TEST(CopyFrom, MemoryToMemoryCopiesEveryByte) {
    // 5000 bytes make four full chunks and one of 904, so the copy also covers a short last chunk.
    Bytes bytes(5000);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7);
    }
    CMemFile source;
    test::Load(source, bytes);
    CMemFile destination;
    destination.Reset();
    destination.CopyFrom(source);
    EXPECT_EQ(test::Contents(destination), bytes);
    EXPECT_EQ(source.GetPosition(), 5000);
}

} // namespace
} // namespace marlconv
