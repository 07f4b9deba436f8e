/*
 * Checks how bytes are split into lines, both from a byte array and from a device that is read in
 * chunks. Two helpers collect the lines as strings and check the line number on the way, so the
 * tests only compare lists. The table runs through both sources and through many chunk sizes,
 * since a boundary may fall inside a line or between CR and LF. The remaining tests cover the
 * limit on the length of a line and a device that fails.
 */
#include "base/LineReader.h"

#include <QBuffer>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace kestrel {
namespace {

std::vector<std::string> FromBytes(const QByteArray& bytes) {
    LineReader reader(bytes);
    std::vector<std::string> lines;
    QByteArrayView line;
    while (reader.Next(line)) {
        // Copied at once, so that the list does not depend on what the view refers to after the
        // next call.
        lines.emplace_back(line.data(), static_cast<std::size_t>(line.size()));
        // Lines count from 1: after the first has been added, both sides are 1.
        EXPECT_EQ(reader.LineNumber(), static_cast<qint64>(lines.size()));
        EXPECT_FALSE(reader.LineCut());
    }
    return lines;
}

// The lines read from a device a chunk at a time, with "+cut" after a line given cut.
std::vector<std::string> FromDevice(QByteArray bytes, qsizetype chunk, qsizetype maxLine) {
    // QBuffer works on the array it is pointed to, here the function's own copy, which outlives
    // it.
    QBuffer buffer(&bytes);
    EXPECT_TRUE(buffer.open(QIODevice::ReadOnly));
    LineReader reader(buffer, maxLine, chunk);
    std::vector<std::string> lines;
    QByteArrayView line;
    while (reader.Next(line)) {
        lines.emplace_back(line.data(), static_cast<std::size_t>(line.size()));
        if (reader.LineCut())
            lines.back() += "+cut";
        EXPECT_EQ(reader.LineNumber(), static_cast<qint64>(lines.size()));
    }
    // Next returns false at the end and on a failure alike; only this tells them apart.
    EXPECT_FALSE(reader.ReadFailed());
    return lines;
}

struct LineCase {
    const char* name;
    QByteArray bytes;
    std::vector<std::string> lines;
};

// gtest finds this function through the namespace of LineCase and uses it to print a row by name.
void PrintTo(const LineCase& row, std::ostream* os) {
    *os << row.name;
}

class LineReaderCases : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineReaderCases, SplitsAtEveryKindOfLineEnd) {
    const LineCase& c = GetParam();
    EXPECT_EQ(FromBytes(c.bytes), c.lines);
    // From a device the lines are the same whichever chunk boundary cuts a line or a CR LF.
    for (const qsizetype chunk : {1, 2, 3, 5, 7, 64, 1 << 18})
        EXPECT_EQ(FromDevice(c.bytes, chunk, LineReader::kMaxLineBytes), c.lines)
            << "chunk " << chunk;
}

// Only CR LF counts as one end; LF CR is two, with an empty line between them. An end at the very
// end starts no further line, so "a\r" gives one line and empty input none. ZeroByte passes its
// length, as the array would otherwise stop at the zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineReaderCases,
    ::testing::Values(LineCase{"CrLf", "eins\r\nzwei\r\n", {"eins", "zwei"}},
                      LineCase{"LoneCr", "eins\rzwei\r", {"eins", "zwei"}},
                      LineCase{"LoneLf", "eins\nzwei\n", {"eins", "zwei"}},
                      LineCase{"Mixed", "a\r\nb\rc\nd", {"a", "b", "c", "d"}},
                      LineCase{"LfCrIsTwoEnds", "a\n\rb", {"a", "", "b"}},
                      LineCase{"EmptyLines", "\r\n\r\n\n\r", {"", "", "", ""}},
                      LineCase{"NoEndAtTheEnd", "eins\r\nzwei", {"eins", "zwei"}},
                      LineCase{"CrLastOfAll", "a\r", {"a"}}, LineCase{"Empty", "", {}},
                      LineCase{
                          "ZeroByte", QByteArray("a\0b\nc", 5), {std::string("a\0b", 3), "c"}}),
    [](const auto& info) { return info.param.name; });

TEST(LineReader, LinesLongerThanAChunkGrowTheBuffer) {
    QByteArray bytes;
    std::vector<std::string> expected;
    for (int length : {300, 5, 1000, 2, 4000}) {
        // Each length gets a letter of its own, for example 300 % 26 = 14 gives 'o', so mixed-up
        // lines would show.
        expected.emplace_back(static_cast<std::size_t>(length),
                              static_cast<char>('a' + length % 26));
        bytes += QByteArray::fromStdString(expected.back()) + "\r\n";
    }
    for (const qsizetype chunk : {1, 7, 64, 1000})
        EXPECT_EQ(FromDevice(bytes, chunk, LineReader::kMaxLineBytes), expected)
            << "chunk " << chunk;
}

TEST(LineReader, LongLineIsGivenCutAndItsRestPassedOver) {
    const QByteArray bytes = "kurz\r\n" + QByteArray(100, 'x') + "\r\n" + QByteArray(11, 'y') +
                             "\rnach\r\n" + QByteArray(10, 'z') + "\nende" + QByteArray(30, 'e');
    // With a limit of 10, the 11 y are cut but the 10 z are not. The last line has 34 bytes and no
    // line end, and gives "ende" and six more e. "nach" shows that reading resumes after the
    // skipped rest.
    const std::vector<std::string> expected = {
        "kurz", std::string(10, 'x') + "+cut", std::string(10, 'y') + "+cut",
        "nach", std::string(10, 'z'),          std::string("ende") + std::string(6, 'e') + "+cut"};
    for (const qsizetype chunk : {1, 3, 4, 16, 1000})
        EXPECT_EQ(FromDevice(bytes, chunk, 10), expected) << "chunk " << chunk;
}

TEST(LineReader, MemoryStaysBoundedByTheLongestLine) {
    // A file of one endless line: the buffer never holds more than a line and a chunk.
    QByteArray bytes(8 << 20, 'x');
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    // At most 1024 bytes a line, read in chunks of 4096, against 8 MiB of input.
    LineReader reader(buffer, 1 << 10, 1 << 12);
    QByteArrayView line;
    ASSERT_TRUE(reader.Next(line));
    EXPECT_EQ(line.size(), 1 << 10);
    EXPECT_TRUE(reader.LineCut());
    EXPECT_FALSE(reader.Next(line));
    // The rest of the line was read through to its end, although only its first 1024 bytes were
    // given out.
    EXPECT_EQ(buffer.pos(), bytes.size());
}

TEST(LineReader, DeviceThatFailsEndsTheLines) {
    QBuffer buffer; // not open: every read fails
    LineReader reader(buffer);
    QByteArrayView line;
    EXPECT_FALSE(reader.Next(line));
    EXPECT_TRUE(reader.ReadFailed());
}

} // namespace
} // namespace kestrel
