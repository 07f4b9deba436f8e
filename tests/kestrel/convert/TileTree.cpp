/*
 * Writes PNG tiles below a tiles folder and remembers each picture under its path, so that a
 * converted bitmap can later be held against the pixels it came from. AddTile has to run before
 * Converted for the same path, because the comparison reads the remembered picture and not the PNG
 * file.
 */
#include "TileTree.h"

#include "PictureFixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace kestrel::test {

QImage TileImage(int seed) {
    QImage tile = PatternPicture(32, 32);
    // The XOR with a multiple of one constant changes the pattern by seed: 0 leaves it as it is, 1
    // flips the bits of 0x00251F0B, 2 those of 0x004A3E16.
    for (int y = 0; y < tile.height(); ++y) {
        for (int x = 0; x < tile.width(); ++x)
            tile.setPixel(x, y, tile.pixel(x, y) ^ (static_cast<QRgb>(seed) * 0x00251F0Bu));
    }
    return tile;
}

QString TileTree::Tile(int z, int x, int y) const {
    return Tiles(QStringLiteral("tile/%1/%2/%3.png").arg(z).arg(x).arg(y));
}

QString TileTree::Mrl(int z, int x, int y) const {
    return Tiles(QStringLiteral("tilemrl/%1/%2/%3.mrl").arg(z).arg(x).arg(y));
}

QString TileTree::AddTile(int z, int x, int y) {
    const QString path = Tile(z, x, y);
    QDir().mkpath(QFileInfo(path).path());
    // C++17 evaluates the right side before the new key is inserted, so the first tile gets seed 1
    // and the second seed 2.
    m_images[path] = TileImage(static_cast<int>(m_images.size()) + 1);
    WriteFile(path, Encoded(m_images[path], "png"));
    return path;
}

QString TileTree::AddFile(const QString& rest, const QByteArray& bytes) {
    const QString path = Tiles(rest);
    QDir().mkpath(QFileInfo(path).path());
    WriteFile(path, bytes);
    return path;
}

::testing::AssertionResult TileTree::Converted(const QString& png, const QString& mrl,
                                               const QString& marlconv) const {
    if (!QFileInfo::exists(mrl))
        return ::testing::AssertionFailure() << mrl.toStdString() << " is missing";
    // Lies beside the tiles folder, where FilesEndingIn does not look.
    const QString back = m_tilesDir + QStringLiteral("/../back.bmp");
    QProcess process;
    process.start(marlconv, {mrl, back});
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return ::testing::AssertionFailure() << "marlconv cannot read " << mrl.toStdString();
    const QImage result(back);
    QFile::remove(back);
    const auto image = m_images.find(png);
    if (image == m_images.end())
        return ::testing::AssertionFailure() << png.toStdString() << " is no tile of the tree";
    const QImage& tile = image->second;
    if (result.size() != tile.size())
        return ::testing::AssertionFailure() << "the size differs";
    // The bitmap keeps 16 bits a pixel, so both sides are reduced before they are compared.
    for (int y = 0; y < tile.height(); ++y) {
        for (int x = 0; x < tile.width(); ++x)
            if (To565(result.pixel(x, y)) != To565(tile.pixel(x, y)))
                return ::testing::AssertionFailure() << "pixel " << x << "," << y << " differs";
    }
    return ::testing::AssertionSuccess();
}

QStringList TileTree::FilesEndingIn(const char* suffix) const {
    QStringList files;
    // Hidden files are listed too; the order is unspecified.
    QDirIterator it(m_tilesDir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(QLatin1String(suffix)))
            files << path;
    }
    return files;
}

} // namespace kestrel::test
