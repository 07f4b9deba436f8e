/*
 * Checks CheckPicture, which tells whether received bytes hold a whole picture, and
 * LooksLikeImage, which goes by the first bytes. Pictures fresh from encoders and from a seed
 * directory must be whole, and truncated copies of them must not be. Hand-built byte strings and
 * good pictures with changed bytes then show which fault in the structure leads to which verdict.
 * The last table holds both functions to the same answer on whether a signature is there.
 */
#include "download/PictureCompleteness.h"

#include "LocalServer.h"
#include "NamedRow.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QtEndian>
#include <gtest/gtest.h>
#include <string>

namespace kestrel {

// GoogleTest finds this by argument-dependent lookup, so it has to stand in kestrel beside the
// enum; in the unnamed namespace below it would not be found, and failures would show a raw value
// instead of a name.
void PrintTo(PictureVerdict verdict, std::ostream* out) {
    switch (verdict) {
    case PictureVerdict::Whole:
        *out << "Whole";
        return;
    case PictureVerdict::Incomplete:
        *out << "Incomplete";
        return;
    case PictureVerdict::NotAPicture:
        *out << "NotAPicture";
        return;
    }
}

namespace {

using test::GifBytes;
using test::ImageBytes;
using test::TileBytes;

QByteArray Bytes(const std::string& bytes) {
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

struct PictureCase : rows::NamedRow {
    QByteArray bytes;
};

std::string Name(const ::testing::TestParamInfo<PictureCase>& info) {
    return info.param.name;
}

// Pictures as their writers make them: Qt's (libpng, libjpeg, libtiff, its own BMP) and a GIF.
const auto kPictures = ::testing::Values(PictureCase{"PngPixel", Bytes(ImageBytes("PNG"))},
                                         PictureCase{"PngTile", Bytes(TileBytes("PNG"))},
                                         PictureCase{"JpegPixel", Bytes(ImageBytes("JPEG"))},
                                         PictureCase{"JpegTile", Bytes(TileBytes("JPEG"))},
                                         PictureCase{"BmpPixel", Bytes(ImageBytes("BMP"))},
                                         PictureCase{"BmpTile", Bytes(TileBytes("BMP"))},
                                         PictureCase{"TiffPixel", Bytes(ImageBytes("TIFF"))},
                                         PictureCase{"TiffTile", Bytes(TileBytes("TIFF"))},
                                         PictureCase{"GifPixel", Bytes(GifBytes())});

class WholePictureTest : public ::testing::TestWithParam<PictureCase> {};

TEST_P(WholePictureTest, IsWholeAlsoWithBytesAfterIt) {
    const QByteArray& bytes = GetParam().bytes;
    EXPECT_EQ(CheckPicture(bytes), PictureVerdict::Whole);
    EXPECT_EQ(CheckPicture(bytes + QByteArray(100, '\0')), PictureVerdict::Whole);
}

// Any cut, at a chunk's border or inside one, is found. The small pictures are cut at every
// length, the tiles at a few hundred.
TEST_P(WholePictureTest, NoCutOfItIsWhole) {
    const QByteArray& bytes = GetParam().bytes;
    // For 6000 bytes the step is 20 up to length 5940, and from there each length up to 5999 is
    // tried. Below 300 bytes the division gives 0, and the 1 keeps the loop moving.
    const qsizetype step = std::max<qsizetype>(1, bytes.size() / 300);
    for (qsizetype length = 0; length < bytes.size();
         length += length + 64 < bytes.size() ? step : 1)
        ASSERT_NE(CheckPicture(QByteArrayView(bytes).first(length)), PictureVerdict::Whole)
            << "cut at " << length << " of " << bytes.size();
}

INSTANTIATE_TEST_SUITE_P(Formats, WholePictureTest, kPictures, Name);

// Pictures of another writer (netpbm): a progressive JPEG, a TIFF of LZW strips, a GIF of 16
// colours; they seed the fuzzer too.
TEST(PictureCompleteness, PicturesOfAnotherWriterAreWhole) {
    const QDir seeds(QStringLiteral(KESTREL_PICTURE_SEEDS));
    const QStringList names = seeds.entryList(QDir::Files);
    // A wrong path gives an empty list, and without this the loop would check nothing and pass.
    ASSERT_GE(names.size(), 5);
    for (const QString& name : names) {
        QFile file(seeds.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        const QByteArray bytes = file.readAll();
        EXPECT_EQ(CheckPicture(bytes), PictureVerdict::Whole) << name.toStdString();
        for (qsizetype length = 0; length < bytes.size(); ++length)
            ASSERT_NE(CheckPicture(bytes.first(length)), PictureVerdict::Whole)
                << name.toStdString() << " cut at " << length;
    }
}

// Damage that leaves the length whole.
QByteArray Changed(QByteArray bytes, qsizetype at, char value) {
    // The array came by value, so writing detaches it from the shared constant that other rows
    // use. The index must lie inside the array.
    bytes[at] = value;
    return bytes;
}

// Length, type, data and CRC, as PNG lays out a chunk; the length counts the data alone, so an
// empty IEND comes to 12 bytes with a length of 0.
QByteArray PngChunk(const char* type, const QByteArray& data) {
    QByteArray chunk(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), chunk.data());
    chunk += QByteArray(type, 4) + data;
    // The CRC of type and data, computed the slow way here so as not to share the code.
    quint32 crc = 0xffffffffu;
    // Starts at 4 to leave out the length field, which the CRC does not cover.
    for (qsizetype i = 4; i < chunk.size(); ++i) {
        // Without the cast a byte from 0x80 up would be sign-extended where char is signed, and
        // would flip the upper bits of the CRC too.
        crc ^= quint8(chunk[i]);
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? 0xedb88320u ^ (crc >> 1) : crc >> 1;
    }
    QByteArray tail(4, '\0');
    qToBigEndian<quint32>(crc ^ 0xffffffffu, tail.data());
    return chunk + tail;
}

const QByteArray kPngSignature("\x89PNG\r\n\x1a\n", 8);
const QByteArray kIhdr = PngChunk("IHDR", QByteArray("\0\0\0\1\0\0\0\1\x08\x02\0\0\0", 13));

// A TIFF of one strip of 4 bytes at offset 8, its IFD at 12 pointing at next.
QByteArray Tiff(quint32 stripOffset, quint32 next) {
    // The file comes to 42 bytes: 8 of header, 4 of strip, and from 12 on a count of 2, two
    // entries of 12 bytes and the 4-byte link. The TIFF rows depend on it: a strip at 40 would end
    // at 44, a link of 12 leads back to this same directory, and 0 ends the chain.
    QByteArray t("II*\0", 4);
    t += QByteArray("\x0c\0\0\0", 4) + QByteArray(4, '\x7f'); // IFD at 12; the strip
    // One value of 4 bytes fits in the entry itself, so the last field holds the value and not an
    // offset to it.
    const auto entry = [](quint16 tag, quint32 value) {
        QByteArray e(12, '\0');
        qToLittleEndian<quint16>(tag, e.data());
        qToLittleEndian<quint16>(4, e.data() + 2); // LONG
        qToLittleEndian<quint32>(1, e.data() + 4);
        qToLittleEndian<quint32>(value, e.data() + 8);
        return e;
    };
    // 273 is the strip's offset and 279 its byte count, in the ascending order TIFF asks for. No
    // width or height is given, and TiffMinimal is still expected to be whole.
    t += QByteArray("\2\0", 2) + entry(273, stripOffset) + entry(279, 4);
    QByteArray link(4, '\0');
    qToLittleEndian<quint32>(next, link.data());
    return t + link;
}

struct VerdictCase : rows::NamedRow {
    QByteArray bytes;
    PictureVerdict verdict;
};

class PictureVerdictTest : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(PictureVerdictTest, ByStructure) {
    EXPECT_EQ(CheckPicture(GetParam().bytes), GetParam().verdict);
}

const QByteArray kPng = Bytes(TileBytes("PNG"));
const QByteArray kJpeg = Bytes(TileBytes("JPEG"));
const QByteArray kBmp = Bytes(ImageBytes("BMP"));
const QByteArray kGif = Bytes(GifBytes());

// PngChunk gives its chunks correct CRCs, so PngWithoutData and PngDataBeforeHeader turn on the
// chunks' presence and order alone. The x in PngMinimal is no valid compressed data, yet the
// picture counts as whole. PngHugeChunkLength claims 2147483632 bytes at offset 33, a sum beyond a
// signed 32-bit number. In JpegEndOfImageInsideASegment the segment's length 6 covers the FF D9,
// so it is no end mark. The BMP rows overwrite little-endian header fields: bytes 20 and 21 raise
// the width to at least 2147418112.
INSTANTIATE_TEST_SUITE_P(
    Cases, PictureVerdictTest,
    ::testing::Values(
        VerdictCase{"Html", "<html><body>Fehler</body></html>", PictureVerdict::NotAPicture},
        VerdictCase{"Empty", QByteArray(), PictureVerdict::NotAPicture},
        VerdictCase{"PngSignatureOnly", kPngSignature, PictureVerdict::Incomplete},
        VerdictCase{"PngByteChangedInsideData", Changed(kPng, kPng.size() / 2, 0x55),
                    PictureVerdict::Incomplete},
        VerdictCase{"PngWithoutData", kPngSignature + kIhdr + PngChunk("IEND", {}),
                    PictureVerdict::Incomplete},
        VerdictCase{"PngDataBeforeHeader",
                    kPngSignature + PngChunk("IDAT", "x") + kIhdr + PngChunk("IEND", {}),
                    PictureVerdict::Incomplete},
        VerdictCase{"PngHugeChunkLength",
                    kPngSignature + kIhdr + QByteArray("\x7f\xff\xff\xf0IDAT", 8) +
                        QByteArray(64, '\0'),
                    PictureVerdict::Incomplete},
        VerdictCase{"PngMinimal",
                    kPngSignature + kIhdr + PngChunk("IDAT", "x") + PngChunk("IEND", {}),
                    PictureVerdict::Whole},
        VerdictCase{"JpegWithoutScan", QByteArray("\xff\xd8\xff\xd9", 4),
                    PictureVerdict::Incomplete},
        VerdictCase{"JpegEndOfImageInsideASegment",
                    QByteArray("\xff\xd8\xff\xe0\x00\x06\xff\xd9\x00\x00", 10),
                    PictureVerdict::Incomplete},
        VerdictCase{"JpegSegmentLengthBelowTwo", QByteArray("\xff\xd8\xff\xe0\x00\x01\xff\xd9", 8),
                    PictureVerdict::Incomplete},
        VerdictCase{"JpegScanThatNeverEnds", kJpeg.first(kJpeg.size() - 2) + QByteArray(2, '\0'),
                    PictureVerdict::Incomplete},
        VerdictCase{"GifWithoutImage", kGif.first(19) + ";", PictureVerdict::Incomplete},
        VerdictCase{"GifUnknownBlock", Changed(kGif, 19, 'x'), PictureVerdict::Incomplete},
        VerdictCase{"BmpTallerThanItsPixels", Changed(kBmp, 22, 9), PictureVerdict::Incomplete},
        VerdictCase{"BmpOffsetInsideTheHeader", Changed(kBmp, 10, 20), PictureVerdict::Incomplete},
        VerdictCase{"BmpZeroPlanes", Changed(kBmp, 26, 0), PictureVerdict::Incomplete},
        VerdictCase{"BmpWidthOfTwoBillion", Changed(Changed(kBmp, 21, '\x7f'), 20, '\xff'),
                    PictureVerdict::Incomplete},
        VerdictCase{"TiffMinimal", Tiff(8, 0), PictureVerdict::Whole},
        VerdictCase{"TiffStripBeyondTheEnd", Tiff(40, 0), PictureVerdict::Incomplete},
        VerdictCase{"TiffDirectoryLoop", Tiff(8, 12), PictureVerdict::Incomplete},
        VerdictCase{"TiffNextDirectoryBeyondTheEnd", Tiff(8, 4000), PictureVerdict::Incomplete}),
    [](const ::testing::TestParamInfo<VerdictCase>& info) { return info.param.name; });

struct MagicCase : rows::NamedRow {
    QByteArray bytes;
    bool image;
};

class LooksLikeImageTest : public ::testing::TestWithParam<MagicCase> {};

TEST_P(LooksLikeImageTest, ByTheFirstBytes) {
    EXPECT_EQ(LooksLikeImage(GetParam().bytes), GetParam().image);
    EXPECT_EQ(CheckPicture(GetParam().bytes) != PictureVerdict::NotAPicture, GetParam().image);
}

// PngCut has 6 of the 8 signature bytes, which is not enough. The TIFF rows give their size
// because the signature itself contains a zero byte.
INSTANTIATE_TEST_SUITE_P(
    Formats, LooksLikeImageTest,
    ::testing::Values(MagicCase{"Png", QByteArray("\x89PNG\r\n\x1a\n....", 12), true},
                      MagicCase{"PngCut", QByteArray("\x89PNG\r\n", 6), false},
                      MagicCase{"Jpeg", QByteArray("\xff\xd8\xff\xe0", 4), true},
                      MagicCase{"Gif", QByteArray("GIF89a.."), true},
                      MagicCase{"Bmp", QByteArray("BM......"), true},
                      MagicCase{"TiffIntel", QByteArray("II*\0....", 8), true},
                      MagicCase{"TiffMotorola", QByteArray("MM\0*....", 8), true},
                      MagicCase{"Html", QByteArray("<html>"), false},
                      MagicCase{"Empty", QByteArray(), false}),
    [](const ::testing::TestParamInfo<MagicCase>& info) { return info.param.name; });

} // namespace
} // namespace kestrel
