#pragma once

#include <QString>
#include <QtGlobal>

namespace kestrel {

// The layout of the tile store below TilesDir, for the download run that fills it and the
// conversion run that reads it:
//   tile/<zoom>/<column>/<row>.png      the tiles as the server sent them
//   tilemrl/<zoom>/<column>/<row>.mrl   their Marlin bitmaps, the same folders beside them
// The numbers are plain decimal integers; folders are joined with one separator, also below a
// root folder.

QString TileStoreFolder(const QString& tilesDir);
QString TileZoomFolder(const QString& tilesDir, int zoom);
QString TileColumnFolder(const QString& tilesDir, int zoom, qint64 x);
QString TilePath(const QString& tilesDir, int zoom, qint64 x, qint64 y);

// The converted tree: the tile store's folder with "mrl" appended.
QString ConvertedStoreFolder(const QString& tilesDir);

// Whether a file found below tileRoot lies where tiles lie, in a column folder of a zoom folder
// (<zoom>/<column>/<file>): only there has it a folder to go to in the converted tree.
bool LiesInAColumnFolder(const QString& tileRoot, const QString& file);

// The converted tree's folder for a subfolder of the tile root: named by the last two
// characters of the subfolder's path, a separator among them dropped ("tile/9" gives
// "tilemrl/9", "tile/abc" gives "tilemrl/bc").
QString ConvertedZoomFolder(const QString& convertedRoot, const QString& subfolder);

// The Marlin bitmap of the PNG at png below tileRoot: the same place below convertedRoot, the
// last three characters replaced by "mrl".
QString ConvertedTilePath(const QString& tileRoot, const QString& convertedRoot,
                          const QString& png);

// The BMP that a tile is saved as while marlconv converts it: beside the PNG, its last three
// characters replaced by "bmp".
QString TileBmpPath(const QString& png);

} // namespace kestrel
