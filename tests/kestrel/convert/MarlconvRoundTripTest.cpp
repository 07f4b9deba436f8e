#include "PictureFixtures.h"
#include "QStringPrinting.h"
#include "convert/BmpWriter.h"
#include "convert/PictureLoader.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kestrel {
namespace {

using test::To565;

// Runs the real marlconv with args and gives its exit code (-1 when it did not finish).
int Marlconv(const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral(MARLCONV_PATH), args);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

struct TileRow {
    const char* name;
    int width;
    int height;
};

void PrintTo(const TileRow& row, std::ostream* os) {
    *os << row.name;
}

class BmpThroughMarlconv : public ::testing::TestWithParam<TileRow> {};

// A PNG tile loaded, saved by our writer, converted by marlconv into a Marlin bitmap and back
// into a BMP keeps every pixel at the 16 bits the Marlin bitmap holds. At density 144 the
// Marlin bitmap stores half the width and height, so only even ones come back whole.
TEST_P(BmpThroughMarlconv, KeepsEveryPixelAt16Bits) {
    const TileRow& row = GetParam();
    QTemporaryDir dir;
    const QImage tile = test::PatternPicture(row.width, row.height);
    const QString png = dir.filePath(QStringLiteral("1386.png"));
    test::WriteFile(png, test::Encoded(tile, "png"));
    QString errorText;
    const QImage picture = LoadPictureEx(png, errorText);
    ASSERT_EQ(errorText, QString());

    const QString bmp = dir.filePath(QStringLiteral("1386.bmp"));
    const QString mrl = dir.filePath(QStringLiteral("1386.mrl"));
    const QString back = dir.filePath(QStringLiteral("back.bmp"));
    ASSERT_EQ(SaveBmp(picture, bmp), QString());
    ASSERT_EQ(Marlconv({QStringLiteral("-d144"), bmp, mrl}), 0);
    ASSERT_EQ(Marlconv({mrl, back}), 0);

    const QImage result(back);
    ASSERT_EQ(result.size(), tile.size());
    for (int y = 0; y < row.height; ++y) {
        for (int x = 0; x < row.width; ++x)
            ASSERT_EQ(To565(result.pixel(x, y)), To565(tile.pixel(x, y))) << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Tiles, BmpThroughMarlconv,
                         ::testing::Values(TileRow{"TwoPixels", 2, 2}, TileRow{"SixWide", 6, 4},
                                           TileRow{"PaddedRows", 254, 2},
                                           TileRow{"Tile", 256, 256}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BmpThroughMarlconv, TileGivesTheMarlinHeaderOfDensity144) {
    QTemporaryDir dir;
    const QString bmp = dir.filePath(QStringLiteral("tile.bmp"));
    const QString mrl = dir.filePath(QStringLiteral("tile.mrl"));
    ASSERT_EQ(SaveBmp(test::PatternPicture(256, 256), bmp), QString());
    ASSERT_EQ(Marlconv({QStringLiteral("-d144"), bmp, mrl}), 0);
    const QByteArray marlin = test::ReadFile(mrl);
    EXPECT_EQ(marlin.size(), 131088);
    EXPECT_EQ(marlin.left(16),
              QByteArray::fromHex("62 6D 00 80 00 80 02 00 10 02 00 90 FF FF FF FF"));
}

} // namespace
} // namespace kestrel
