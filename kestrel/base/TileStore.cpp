/*
 * Builds the paths of the tile store and of its converted twin purely from strings, without
 * touching the disk. Each level's folder is made from the one above it, so a change to the root
 * name carries through to the tile's path.
 */
#include "TileStore.h"

#include "Paths.h"

#include <QDir>
#include <QStringList>

namespace kestrel {

namespace {

bool IsSeparator(QChar c) {
    return c == QLatin1Char('/') || c == QDir::separator();
}

} // namespace

QString TileStoreFolder(const QString& tilesDir) {
    return JoinPath(tilesDir, QStringLiteral("tile"));
}

QString TileZoomFolder(const QString& tilesDir, int zoom) {
    return JoinPath(TileStoreFolder(tilesDir), QString::number(zoom));
}

QString TileColumnFolder(const QString& tilesDir, int zoom, qint64 x) {
    return JoinPath(TileZoomFolder(tilesDir, zoom), QString::number(x));
}

QString TilePath(const QString& tilesDir, int zoom, qint64 x, qint64 y) {
    return JoinPath(TileColumnFolder(tilesDir, zoom, x),
                    QString::number(y) + QStringLiteral(".png"));
}

QString ConvertedStoreFolder(const QString& tilesDir) {
    return TileStoreFolder(tilesDir) + QStringLiteral("mrl");
}

bool LiesInAColumnFolder(const QString& tileRoot, const QString& file) {
    if (!file.startsWith(tileRoot))
        return false;
    QString rest = file.sliced(tileRoot.size());
    rest.replace(QDir::separator(), QLatin1Char('/'));
    // Refuses a sibling that merely begins like the root: below "tile", the path
    // "tilemrl/9/1/2.mrl" leaves "mrl/9/1/2.mrl".
    if (!rest.startsWith(QLatin1Char('/')))
        return false;
    const QStringList parts = rest.sliced(1).split(QLatin1Char('/'));
    // "/9/270/170.png" gives three parts; a doubled separator gives an empty part and is refused.
    return parts.size() == 3 && !parts.contains(QString());
}

QString ConvertedZoomFolder(const QString& convertedRoot, const QString& subfolder) {
    // Two characters hold a zoom of one or two digits: "tile/12" gives "12", while "tile/9" gives
    // "/9" and loses its separator.
    QString lastTwo = subfolder.right(2);
    if (!lastTwo.isEmpty() && IsSeparator(lastTwo.front()))
        lastTwo.remove(0, 1);
    return JoinPath(convertedRoot, lastTwo);
}

QString ConvertedTilePath(const QString& tileRoot, const QString& convertedRoot,
                          const QString& png) {
    // png has to begin with tileRoot: only the length is cut off, nothing compares the two.
    const QString destination = convertedRoot + png.sliced(tileRoot.size());
    return destination.chopped(3) + QStringLiteral("mrl");
}

QString TileBmpPath(const QString& png) {
    return png.chopped(3) + QStringLiteral("bmp");
}

} // namespace kestrel
