/*
 * Checks what the picture loaders return for good, damaged, misnamed, missing and irregular files:
 * the picture and the exact error text. Most cases are rows of one table: a row's function gives
 * the path, LoadPictureEx loads it with the row's options and decoder list, and the outcome is
 * compared with the row. The tests after the table look at single pixels or call
 * LoadPictureGdiPlus and LoadPicture directly, which shows how the two routes differ: the first
 * names a reason in its text, the second gives a picture or none.
 */
#include "convert/PictureLoader.h"

#include "PictureFixtures.h"
#include "QStringPrinting.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <utility>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kestrel {
namespace {

using test::Encoded;
using test::PatternPicture;
using test::WriteFile;

QString U(const char16_t* text) {
    return QString::fromUtf16(text);
}

const QString kNotAvailable = U(u"Datei nicht vorhanden/verfügbar");
// The first line of a decoding failure; the status text that gives the reason is appended to it.
const QString kCannotRead = U(u"Bitmap kann nicht aus Bild-Datei erstellt werden\r\n");
const QString kPlainFails = U(u"Laden des Bildes scheitert (Loadpicture)");

// GdiPlusStatusText

struct StatusRow {
    const char* name;
    std::int32_t code;
    QString text;
};

// GoogleTest finds this by its signature and prints a failed row by its name instead of its bytes.
void PrintTo(const StatusRow& row, std::ostream* os) {
    *os << row.name;
}

class StatusTextTable : public ::testing::TestWithParam<StatusRow> {};

TEST_P(StatusTextTable, GivesTheText) {
    EXPECT_EQ(GdiPlusStatusText(GetParam().code), GetParam().text);
}

// An empty text is expected for -1, 0 and 21, around the codes that have one, and also for 6, 14
// and 16 in between.
INSTANTIATE_TEST_SUITE_P(
    Codes, StatusTextTable,
    ::testing::Values(StatusRow{"Zero", 0, U(u"")}, StatusRow{"Negative", -1, U(u"")},
                      StatusRow{"First", 1, U(u"fehlerhafte Initialisierung")},
                      StatusRow{"Busy", 4, U(u"GDIPlus ist noch beschäftigt")},
                      StatusRow{"EmptySix", 6, U(u"")},
                      StatusRow{"Win32", 7, U(u"Windows32-Fehler")},
                      StatusRow{"Overflow", 11, U(u"Wert-Überlauf")},
                      StatusRow{"UnknownFormat", 13, U(u"unbekanntes Bildformat")},
                      StatusRow{"EmptyFourteen", 14, U(u"")}, StatusRow{"EmptySixteen", 16, U(u"")},
                      StatusRow{"Version", 17, U(u"GDIPlus-Version wird nicht unterstützt")},
                      StatusRow{"NoConnection", 18, U(u"Keine GDIPlus-Verbindung")},
                      StatusRow{"Last", 20, U(u"Eigenschaft wird nicht unterstützt")},
                      StatusRow{"AboveTable", 21, U(u"")}),
    [](const auto& info) { return std::string(info.param.name); });

// LoadPictureEx: every outcome, the order of the checks and the routes

enum class Expect { None, Picture, SamePixels };

struct LoadRow {
    // The defaults describe a failure with both options off and the decoders complete, so a row
    // that expects a picture has to say so.
    LoadRow(const char* name, std::function<QString(const QDir& dir)> make, QString errorText,
            Expect expect = Expect::None, bool NativeFallback = false,
            bool GdiPlusForBitmaps = false, QByteArray missingDecoder = {})
        : name(name), make(std::move(make)), errorText(std::move(errorText)), expect(expect),
          NativeFallback(NativeFallback), GdiPlusForBitmaps(GdiPlusForBitmaps),
          missingDecoder(std::move(missingDecoder)) {}

    const char* name;
    // Makes the fixture in dir and gives the path to load.
    std::function<QString(const QDir& dir)> make;
    // The whole text expected. It is empty for a loaded picture but also for a name of blanks, so
    // an empty text alone does not mean success.
    QString errorText;
    // None wants a null picture and SamePixels the pattern unchanged; Picture wants just some
    // picture, as for JPEG, whose coding is lossy.
    Expect expect;
    // Lets the plain loader try when the decoder for the file's extension is missing: it reads a
    // BMP named tile.png but fails on a real PNG.
    bool NativeFallback;
    // Sends a .bmp name through the decoding route, where a PNG inside it loads; with the option
    // off the plain loader refuses it.
    bool GdiPlusForBitmaps;
    // Which text a missing codec gives depends on whether the name or the content needs it:
    // without png, tile.png fails at initialisation; without gif, a GIF named tile.png is an
    // unknown format.
    QByteArray missingDecoder; // a codec plugin that is not installed
};

void PrintTo(const LoadRow& row, std::ostream* os) {
    *os << row.name;
}

// A file named name in dir holding bytes.
std::function<QString(const QDir&)> File(const char* name, QByteArray bytes) {
    // The bytes are captured by value because the row runs long after the arguments are gone; the
    // name is kept as a pointer and has to outlive the row, as a literal does.
    return [name, bytes](const QDir& dir) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        WriteFile(path, bytes);
        return path;
    };
}

std::function<QString(const QDir&)> Picture(const char* name, const char* format) {
    return File(name, Encoded(PatternPicture(), format));
}

std::function<QString(const QDir&)> Path(const char* path) {
    return [path](const QDir&) { return QString::fromLatin1(path); };
}

class LoadPictureExTable : public ::testing::TestWithParam<LoadRow> {
protected:
    QTemporaryDir m_dir;
};

TEST_P(LoadPictureExTable, GivesTheOutcome) {
    const LoadRow& row = GetParam();
    ASSERT_TRUE(m_dir.isValid());
    const QString path = row.make(QDir(m_dir.path()));
    PictureDecoders decoders;
    decoders.formats.removeAll(row.missingDecoder);
    // Filled beforehand so that a successful load has to clear the text, not merely leave it
    // alone.
    QString errorText = QStringLiteral("left over from before");
    const QImage picture = LoadPictureEx(
        path, errorText,
        {.nativeFallback = row.NativeFallback, .gdiPlusForBitmaps = row.GdiPlusForBitmaps},
        decoders);
    EXPECT_EQ(errorText, row.errorText);
    EXPECT_EQ(picture.isNull(), row.expect == Expect::None);
    if (row.expect == Expect::SamePixels) {
        const QImage expected = PatternPicture();
        ASSERT_EQ(picture.size(), expected.size());
        // Brought to the pattern's own format, since images of different formats do not compare
        // equal even where their pixels do.
        EXPECT_EQ(picture.convertToFormat(QImage::Format_RGB32), expected);
    }
}

const QByteArray kHtml = "<html><head><title>404 Not Found</title></head></html>\n";
// A PNG of noise cut in the middle of its pixel data.
QByteArray TruncatedPng() {
    // Half of the file keeps the signature and the header, so it is still taken for a PNG and
    // fails on its pixels, with another text than the error page gets.
    const QByteArray png = Encoded(PatternPicture(64, 64), "png");
    return png.left(png.size() / 2);
}

// The order of the checks shows where a file breaks two rules: a missing tile.xyz is told as
// missing, not as unsupported, and five bytes in x.txt as an empty file. Blanks around the name do
// not count, so "  .png  " has four characters and is refused, while the five of a.png get as far
// as the search for the file. The two big.png rows mark the size limit: 4096 x 4096 gets as far as
// the decoding, 4097 x 4096 does not.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, LoadPictureExTable,
    ::testing::Values(
        LoadRow{"BlanksOnly", Path("   "), U(u"")},
        LoadRow{"FourCharacters", Path(".png"), U(u"Ungeeigneter Dateiname")},
        LoadRow{"FourCharactersInBlanks", Path("  .png  "), U(u"Ungeeigneter Dateiname")},
        LoadRow{"FiveCharactersPassTheLengthCheck", Path("a.png"), kNotAvailable},
        LoadRow{"NoSuchFile", Path("/nonexistent/tile.png"), kNotAvailable},
        LoadRow{"NoSuchFileOutsideTheTable", Path("/nonexistent/tile.xyz"), kNotAvailable},
        LoadRow{"Folder",
                [](const QDir& dir) {
                    dir.mkdir(QStringLiteral("folder.png"));
                    return dir.filePath(QStringLiteral("folder.png"));
                },
                kNotAvailable},
        LoadRow{"NineBytes", File("tile.png", "\x89PNG\r\n\x1a\n\x00"), U(u"Leere Datei")},
        LoadRow{"ShortBeforeExtension", File("x.txt", "hello"), U(u"Leere Datei")},
        LoadRow{"ExtensionOutsideTheTable", File("x.txt", QByteArray(100, 'x')),
                U(u"Bildformat wird nicht unterstützt")},
        LoadRow{"OldTile", Picture("1386.png.old", "png"),
                U(u"Bildformat wird nicht unterstützt")},
        LoadRow{"Png", Picture("1386.png", "png"), U(u""), Expect::SamePixels},
        LoadRow{"UpperCasePng", Picture("1386.PNG", "png"), U(u""), Expect::SamePixels},
        LoadRow{"HiddenPng", Picture(".1386.png", "png"), U(u""), Expect::SamePixels},
        LoadRow{"BlanksAround",
                [](const QDir& dir) {
                    return QStringLiteral("  ") + Picture("tile.png", "png")(dir) +
                           QStringLiteral("   ");
                },
                U(u""), Expect::SamePixels},
        LoadRow{"Gif", Picture("tile.gif", "gif"), U(u""), Expect::SamePixels},
        LoadRow{"Tif", Picture("tile.tif", "tiff"), U(u""), Expect::SamePixels},
        LoadRow{"Tiff", Picture("tile.TIFF", "tiff"), U(u""), Expect::SamePixels},
        LoadRow{"Jpg", Picture("tile.jpg", "jpeg"), U(u""), Expect::Picture},
        LoadRow{"Jpe", Picture("tile.jpe", "jpeg"), U(u""), Expect::Picture},
        LoadRow{"UpperCaseJpeg", Picture("tile.JPEG", "jpeg"), U(u""), Expect::Picture},
        LoadRow{"Jfif", Picture("tile.jfif", "jpeg"), U(u""), Expect::Picture},
        LoadRow{"PngHoldingAJpeg", Picture("tile.png", "jpeg"), U(u""), Expect::Picture},
        LoadRow{"ErrorPageAsPng", File("1386.png", kHtml),
                kCannotRead + U(u"unbekanntes Bildformat")},
        LoadRow{"TenBytesThatAreNoPicture", File("1386.png", "0123456789"),
                kCannotRead + U(u"unbekanntes Bildformat")},
        LoadRow{"DamagedPng", File("1386.png", TruncatedPng()),
                kCannotRead + U(u"Ungeeigneter Parameter")},
        LoadRow{"LargestPictureIsDecoded", File("big.png", test::PngHeaderOnly(4096, 4096)),
                kCannotRead + U(u"Ungeeigneter Parameter")},
        LoadRow{"TooLargeIsRefusedBeforeDecoding",
                File("big.png", test::PngHeaderOnly(4097, 4096)),
                kCannotRead + U(u"Speichermangel")},
        LoadRow{"WebpAsPng", Picture("tile.png", "webp"),
                kCannotRead + U(u"unbekanntes Bildformat")},
        LoadRow{"NoPngDecoder", Picture("tile.png", "png"),
                U(u"Initialisierung scheitert\r\nKeine GDIPlus-Verbindung"), Expect::None, false,
                false, "png"},
        LoadRow{"NoTiffDecoder", Picture("tile.tif", "tiff"),
                U(u"Initialisierung scheitert\r\nKeine GDIPlus-Verbindung"), Expect::None, false,
                false, "tiff"},
        LoadRow{"NoDecoderFallsBackToThePlainLoader", Picture("tile.png", "bmp"), U(u""),
                Expect::SamePixels, true, false, "png"},
        LoadRow{"NoDecoderAndThePlainLoaderFails", Picture("tile.png", "png"), kPlainFails,
                Expect::None, true, false, "png"},
        LoadRow{"GifDecoderMissingForGifContent", Picture("tile.png", "gif"),
                kCannotRead + U(u"unbekanntes Bildformat"), Expect::None, false, false, "gif"},
        LoadRow{"Bmp", Picture("tile.bmp", "bmp"), U(u""), Expect::SamePixels},
        LoadRow{"Dib", Picture("tile.DIB", "bmp"), U(u""), Expect::SamePixels},
        LoadRow{"Rle", File("tile.rle", test::Rle8Bmp()), U(u""), Expect::Picture},
        LoadRow{"Ico", Picture("tile.ico", "ico"), U(u""), Expect::SamePixels},
        LoadRow{"Cur",
                [](const QDir& dir) {
                    QByteArray cursor = Encoded(PatternPicture(), "ico");
                    // Bytes 2 and 3 hold the type in little-endian order, 1 for an icon; the rest
                    // of the file stays an icon's.
                    cursor[2] = 2; // the type field: a cursor
                    return File("tile.cur", cursor)(dir);
                },
                U(u""), Expect::SamePixels},
        LoadRow{"BmpHoldingAPng", Picture("tile.bmp", "png"), kPlainFails},
        LoadRow{"BmpHoldingAPngThroughTheDecoder", Picture("tile.bmp", "png"), U(u""),
                Expect::SamePixels, false, true},
        LoadRow{"BmpHoldingAGif", Picture("tile.bmp", "gif"), U(u""), Expect::SamePixels},
        LoadRow{"Emf", File("map.emf", QByteArray(200, '\x01')), kPlainFails},
        LoadRow{"Wmf", File("map.WMF", QByteArray("\xd7\xcd\xc6\x9a", 4) + QByteArray(100, 0)),
                kPlainFails},
        LoadRow{"DamagedBmp", File("tile.bmp", QByteArray("BM") + QByteArray(60, '\xff')),
                kPlainFails},
        LoadRow{"TooLargeBmp",
                [](const QDir& dir) {
                    QByteArray bmp = Encoded(PatternPicture(), "bmp");
                    // Width and height are little-endian from bytes 18 and 22: 0x01, 0x10 is
                    // 0x1001 = 4097 and 0x00, 0x10 is 4096. The upper two bytes of each are
                    // already zero, and the pixel data stays that of 7 x 5.
                    bmp[18] = 0x01; // width 4097 instead of 7
                    bmp[19] = 0x10;
                    bmp[22] = 0x00; // height 4096
                    bmp[23] = 0x10;
                    return File("big.bmp", bmp)(dir);
                },
                kPlainFails}),
    [](const auto& info) { return std::string(info.param.name); });

#ifdef Q_OS_UNIX
// Neither a FIFO nor a device is read: either could block for ever or never end.
INSTANTIATE_TEST_SUITE_P(
    NoRegularFile, LoadPictureExTable,
    ::testing::Values(LoadRow{"Fifo",
                              [](const QDir& dir) {
                                  const QString path = dir.filePath(QStringLiteral("pipe.png"));
                                  ::mkfifo(QFile::encodeName(path).constData(), 0600);
                                  return path;
                              },
                              kNotAvailable},
                      LoadRow{"Device",
                              [](const QDir& dir) {
                                  const QString path = dir.filePath(QStringLiteral("zero.png"));
                                  // The link has a picture's name and leads to a device, so what
                                  // counts is the target and not the link.
                                  QFile::link(QStringLiteral("/dev/zero"), path);
                                  return path;
                              },
                              kNotAvailable}),
    [](const auto& info) { return std::string(info.param.name); });
#endif

// The table's Rle row asks just for some picture; here the colours show whether the runs and the
// bottom-up order of the rows were followed.
TEST(LoadPictureEx, RunLengthBitmapIsDecoded) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tile.rle"));
    WriteFile(path, test::Rle8Bmp());
    QString errorText;
    const QImage picture = LoadPictureEx(path, errorText);
    ASSERT_EQ(picture.size(), QSize(4, 2)) << errorText.toStdString();
    const QRgb red = qRgb(255, 0, 0);
    const QRgb black = qRgb(0, 0, 0);
    EXPECT_EQ(picture.pixel(0, 0), black);
    EXPECT_EQ(picture.pixel(1, 0), black);
    EXPECT_EQ(picture.pixel(2, 0), red);
    EXPECT_EQ(picture.pixel(3, 0), red);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(picture.pixel(x, 1), red);
}

#ifdef Q_OS_UNIX
TEST(LoadPictureEx, FileWithoutReadAccessIsAccessDenied) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tile.png"));
    WriteFile(path, Encoded(PatternPicture(), "png"));
    // The file still exists with its size, so the earlier checks pass and opening it fails. The
    // folder keeps its rights, which is what removing the file needs.
    QFile::setPermissions(path, QFileDevice::Permissions{});
    QString errorText;
    EXPECT_TRUE(LoadPictureEx(path, errorText).isNull());
    EXPECT_EQ(errorText, kCannotRead + U(u"Zugriff verweigert"));
}
#endif

TEST(LoadPictureEx, TransparentPartsComeOutOverBlack) {
    QImage picture(2, 1, QImage::Format_ARGB32);
    // Red with alpha 0 would come out red if the alpha were just dropped; over black it is black.
    // White with alpha 128 gives 255 * 128 / 255 = 128.
    picture.setPixel(0, 0, qRgba(255, 0, 0, 0));
    picture.setPixel(1, 0, qRgba(255, 255, 255, 128));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tile.png"));
    WriteFile(path, Encoded(picture, "png"));
    QString errorText;
    const QImage loaded = LoadPictureEx(path, errorText);
    ASSERT_FALSE(loaded.isNull()) << errorText.toStdString();
    EXPECT_FALSE(loaded.hasAlphaChannel());
    EXPECT_EQ(loaded.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(loaded.pixel(1, 0), qRgb(128, 128, 128));
}

// The decoding route on its own: what it says when the file is gone by the time it is opened.

TEST(LoadPictureGdiPlus, MissingFileIsFileNotFound) {
    QString errorText;
    EXPECT_TRUE(LoadPictureGdiPlus(QStringLiteral("/nonexistent/tile.png"), errorText).isNull());
    EXPECT_EQ(errorText, kCannotRead + U(u"Datei nicht gefunden"));
}

#ifdef Q_OS_UNIX
TEST(LoadPictureGdiPlus, FifoIsNotReadAndDoesNotBlock) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pipe.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    QString errorText;
    // Opening a FIFO for reading normally blocks until somebody opens it for writing, which nobody
    // does here: a loader that waited would hang the test, not fail it.
    EXPECT_TRUE(LoadPictureGdiPlus(path, errorText).isNull());
    EXPECT_EQ(errorText, kCannotRead + U(u"Datei nicht gefunden"));
    EXPECT_TRUE(LoadPicture(path).isNull());
}
#endif

// The plain loader reads by content: a downloaded GIF or JPEG shows whatever the file is named.

TEST(LoadPicture, EmptyNameGivesTheEmptyPicture) {
    EXPECT_TRUE(LoadPicture(QString()).isNull());
}

TEST(LoadPicture, ReadsGifAndJpegButNotPng) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("test.png"));
    // WriteFile replaces the content under one unchanged name, so the outcome rests on the
    // content. The JPEG is compared by size because its pixels change in coding.
    WriteFile(path, Encoded(PatternPicture(), "gif"));
    EXPECT_EQ(LoadPicture(path).size(), PatternPicture().size());
    WriteFile(path, Encoded(PatternPicture(), "jpeg"));
    EXPECT_EQ(LoadPicture(path).size(), PatternPicture().size());
    WriteFile(path, Encoded(PatternPicture(), "png"));
    // This refusal is why the table's PNG in tile.bmp fails by default while its GIF in tile.bmp
    // loads.
    EXPECT_TRUE(LoadPicture(path).isNull());
    WriteFile(path, Encoded(PatternPicture(), "tiff"));
    EXPECT_TRUE(LoadPicture(path).isNull());
}

} // namespace
} // namespace kestrel
