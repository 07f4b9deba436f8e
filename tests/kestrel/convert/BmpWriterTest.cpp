/*
 * Checks the BMP files that the converter writes, against the bytes of the format and not just by
 * loading them again. One table of sizes goes through header, row padding and pixel order. Further
 * tests cover pictures in other pixel formats, transparency and replacing an older file. SaveBmp()
 * reports by text: empty means success, anything else is a message, and a failure must not leave a
 * partial or temporary file.
 */
#include "convert/BmpWriter.h"

#include "NamedRow.h"
#include "PictureFixtures.h"
#include "QStringPrinting.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kestrel {
namespace {

using test::PatternPicture;
using test::ReadFile;

// Little-endian puts the lowest byte first, so the loop starts at the highest one and shifts it
// up. The bytes 36 00 00 00 give 0x36, that is 54. The cast to quint8 matters: a char may be
// signed, and a byte such as 0xC8 would otherwise fill the upper bits with ones.
quint32 Le32(const QByteArray& bytes, int at) {
    quint32 value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<quint8>(bytes[at + i]);
    return value;
}

// The bytes 18 00 give 24. As above, the casts keep a byte over 127 from becoming negative.
quint16 Le16(const QByteArray& bytes, int at) {
    return static_cast<quint16>(static_cast<quint8>(bytes[at]) | static_cast<quint8>(bytes[at + 1])
                                                                     << 8);
}

struct SizeRow : rows::NamedRow {
    int width;
    int height;
};

class SaveBmpSizes : public ::testing::TestWithParam<SizeRow> {};

// Headers, row padding and bottom-up order, checked byte by byte.
TEST_P(SaveBmpSizes, WritesUncompressed24BitBottomUp) {
    const SizeRow& row = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tile.bmp"));
    const QImage picture = PatternPicture(row.width, row.height);
    ASSERT_EQ(SaveBmp(picture, path), QString());

    const QByteArray bmp = ReadFile(path);
    // Rows are padded to a multiple of 4 bytes. One pixel takes 3 bytes and gets 1 of padding,
    // three take 9 and get 3, while four fill 12 exactly.
    const int stride = (row.width * 3 + 3) / 4 * 4;
    // The pixels start at 54, behind a file header of 14 bytes and an info header of 40. An
    // assertion, because the checks below index into the array and need its full length.
    ASSERT_EQ(bmp.size(), 54 + stride * row.height);
    EXPECT_EQ(bmp.left(2), QByteArray("BM"));
    EXPECT_EQ(Le32(bmp, 2), static_cast<quint32>(bmp.size()));
    EXPECT_EQ(Le32(bmp, 6), 0u);
    EXPECT_EQ(Le32(bmp, 10), 54u);
    EXPECT_EQ(Le32(bmp, 14), 40u);
    EXPECT_EQ(Le32(bmp, 18), static_cast<quint32>(row.width));
    EXPECT_EQ(Le32(bmp, 22), static_cast<quint32>(row.height));
    EXPECT_EQ(Le16(bmp, 26), 1);
    EXPECT_EQ(Le16(bmp, 28), 24);
    EXPECT_EQ(Le32(bmp, 30), 0u);
    EXPECT_EQ(Le32(bmp, 34), static_cast<quint32>(stride * row.height));
    for (int y = 0; y < row.height; ++y) {
        // The bottom row of the picture comes first in the file. With 3 rows, y = 0 is found at 54
        // + 2 * stride and y = 2 at 54.
        const int start = 54 + (row.height - 1 - y) * stride;
        for (int x = 0; x < row.width; ++x) {
            const QRgb pixel = picture.pixel(x, y);
            // Colours are stored in the order blue, green, red.
            ASSERT_EQ(static_cast<quint8>(bmp[start + 3 * x]), qBlue(pixel)) << x << "," << y;
            ASSERT_EQ(static_cast<quint8>(bmp[start + 3 * x + 1]), qGreen(pixel));
            ASSERT_EQ(static_cast<quint8>(bmp[start + 3 * x + 2]), qRed(pixel));
        }
        for (int pad = row.width * 3; pad < stride; ++pad)
            ASSERT_EQ(bmp[start + pad], '\0');
    }
    // Qt's own reader must see the same picture. The conversion is needed because images in
    // different formats can compare as unequal.
    EXPECT_EQ(QImage(path).convertToFormat(QImage::Format_RGB32), picture);
}

// The widths leave every possible amount of padding: 1 byte for width 1, 2 for width 2, 3 for
// widths 3 and 255, and none for 4 and 256.
INSTANTIATE_TEST_SUITE_P(Sizes, SaveBmpSizes,
                         ::testing::Values(SizeRow{"OnePixel", 1, 1}, SizeRow{"TwoWide", 2, 3},
                                           SizeRow{"ThreeWide", 3, 2}, SizeRow{"FourWide", 4, 4},
                                           SizeRow{"OddTile", 255, 3}, SizeRow{"Tile", 256, 256}),
                         [](const auto& info) { return std::string(info.param.name); });

// The expected picture is the converted one, not the original, since 16-bit and indexed formats
// may lose colours before SaveBmp() is called.
TEST(SaveBmp, PicturesOfEveryFormatComeOutTheSame) {
    const QImage picture = PatternPicture(9, 4);
    QTemporaryDir dir;
    for (const QImage::Format format :
         {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_RGB888, QImage::Format_RGB16,
          QImage::Format_Indexed8}) {
        const QString path = dir.filePath(QStringLiteral("tile.bmp"));
        const QImage converted = picture.convertToFormat(format);
        ASSERT_EQ(SaveBmp(converted, path), QString());
        EXPECT_EQ(QImage(path).convertToFormat(QImage::Format_RGB32),
                  converted.convertToFormat(QImage::Format_RGB32))
            << "format " << format;
    }
}

// A white pixel with alpha 0 must come out black, although its colour bytes are still 255.
TEST(SaveBmp, TransparentPartsAreLaidOverBlack) {
    QImage picture(2, 1, QImage::Format_ARGB32);
    picture.setPixel(0, 0, qRgba(255, 255, 255, 0));
    picture.setPixel(1, 0, qRgba(200, 100, 50, 255));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tile.bmp"));
    ASSERT_EQ(SaveBmp(picture, path), QString());
    const QByteArray bmp = ReadFile(path);
    // Two pixels of 3 bytes each: black, then 200, 100, 50 stored backwards as 32 64 c8. The
    // length is given because the array would otherwise end at the first zero byte.
    EXPECT_EQ(bmp.mid(54, 6), QByteArray("\x00\x00\x00\x32\x64\xc8", 6));
}

// Remains of the old 100000 bytes would show in the size. Two pixels take 6 bytes padded to 8, so
// two rows make 16 and the file 70.
TEST(SaveBmp, ReplacesAnOlderLongerFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tile.bmp"));
    test::WriteFile(path, QByteArray(100000, 'x'));
    ASSERT_EQ(SaveBmp(PatternPicture(2, 2), path), QString());
    EXPECT_EQ(ReadFile(path).size(), 54 + 8 * 2);
}

// Two ways to fail: the target's folder does not exist, or a folder already bears the target's
// name.
TEST(SaveBmp, FailureNamesThePathAndLeavesNothingBehind) {
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("no/such/folder/tile.bmp"));
    EXPECT_EQ(SaveBmp(PatternPicture(), missing),
              QStringLiteral("Die BMP-Datei %1 kann nicht gespeichert werden.")
                  .arg(QDir::toNativeSeparators(missing)));
    const QString folder = dir.filePath(QStringLiteral("tile.bmp"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("tile.bmp")));
    EXPECT_FALSE(SaveBmp(PatternPicture(), folder).isEmpty());
    // Hidden entries are listed too, so a temporary file with a leading dot would be noticed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("tile.bmp")});
    EXPECT_TRUE(QDir(folder).isEmpty());
}

// A null image has no pixels to write. It is refused before a file appears under the name.
TEST(SaveBmp, NoPictureIsRefused) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tile.bmp"));
    EXPECT_FALSE(SaveBmp(QImage(), path).isEmpty());
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace
} // namespace kestrel
