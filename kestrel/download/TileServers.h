#pragma once

#include "window/ProgramSettings.h"
#include "window/Result.h"

#include <QString>
#include <QStringList>

namespace kestrel {

// Stands for the tile service's key in the server box and wherever an address is shown; the
// key itself is put in only when an address is fetched.
inline constexpr const char* kTileApiKeyPlaceholder = "{TileApiKey}";

// The seven prefixes that start-up offers in the server box, in their order: the OpenStreetMap
// standard server (Mapnik layer, default layer), the Tiles at Home server, the commercial
// service's cycle map sandbox and its map styles 1 to 3 at tile size 256. A server that is not
// set appears by its setting's name in braces ("{CycleTileServer}/tiles/cycle/"), the key always
// as {TileApiKey}.
QStringList TileServerList(const ProgramSettings& settings);

// The entry that start-up selects.
inline constexpr int kDefaultTileServer = 2;

// A tile's address: the one to fetch, with the key put in, and the one to show, with the key
// masked.
struct TileAddress {
    QString url;
    QString shown;
};

// Puts the settings into an address built from the server box's text. Fails with a German
// message naming the setting and the file settingsFileName when the address holds the
// placeholder of a setting that is not set.
Result<TileAddress> ResolveTileAddress(const QString& address, const ProgramSettings& settings,
                                       const QString& settingsFileName);

// The tile address of the scheme: prefix, zoom, "/", x, "/", y, ".png".
QString TileAddressText(const QString& prefix, int zoom, qint64 x, qint64 y);

// The message of a tile that could not be fetched: its address as shown (the key masked) and
// the reason.
QString FailedTileMessage(const QString& shownAddress, const QString& reason);

} // namespace kestrel
