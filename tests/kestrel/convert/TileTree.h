#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <map>

namespace kestrel::test {

// A tiles folder for the tests of the conversion run: real PNG tiles of their own patterns in
// the tile store, and what marlconv made of them in the converted tree.
class TileTree {
public:
    explicit TileTree(QString tilesDir) : m_tilesDir(std::move(tilesDir)) {}

    const QString& TilesDir() const { return m_tilesDir; }
    QString Tiles(const QString& rest) const { return m_tilesDir + QStringLiteral("/") + rest; }
    QString Tile(int z, int x, int y) const;
    QString Mrl(int z, int x, int y) const;

    // A real PNG tile at tile/z/x/y.png; its path.
    QString AddTile(int z, int x, int y);
    // Any file below the tiles folder; its path.
    QString AddFile(const QString& rest, const QByteArray& bytes);

    // The Marlin bitmap, converted back by marlconv, holds the tile's pixels at 16 bits.
    ::testing::AssertionResult Converted(const QString& png, const QString& mrl,
                                         const QString& marlconv) const;
    // Every file below the tiles folder whose name ends in suffix.
    QStringList FilesEndingIn(const char* suffix) const;

private:
    QString m_tilesDir;
    std::map<QString, QImage> m_images;
};

// A tile of its own pattern, so that a tile converted into another's place shows.
QImage TileImage(int seed);

} // namespace kestrel::test
