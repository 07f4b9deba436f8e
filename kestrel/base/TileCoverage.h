#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace kestrel {

// Which tiles of a zoom level an area needs. Centred: the centre and the north-east corner
// rounded to the nearest tile and the corner mirrored through the centre, so that both sides
// are even numbers of tiles (the program's counts since its first release). Full: every tile
// that the area's box touches, from the tile of its north-west corner to the tile of its
// south-east corner.
enum class TileCoverage { Centred, Full };

// "centred" or "full", in any case; nothing for any other text.
std::optional<TileCoverage> ParseTileCoverage(QStringView text);
// The name as kestrel.ini and the command line write it.
QString TileCoverageName(TileCoverage coverage);

} // namespace kestrel
