#include "TileServers.h"

#include "window/TextUtil.h"

#include <QDir>

namespace kestrel {

namespace {

struct Setting {
    const char* name;
    QString ProgramSettings::*value;
};

const Setting kSettings[] = {
    {"OsmTileServer", &ProgramSettings::OsmTileServer},
    {"TahTileServer", &ProgramSettings::TahTileServer},
    {"CycleTileServer", &ProgramSettings::CycleTileServer},
    {"CommercialTileServer", &ProgramSettings::CommercialTileServer},
    {"TileApiKey", &ProgramSettings::TileApiKey},
};

QString Placeholder(const char* name) {
    return QStringLiteral("{%1}").arg(QLatin1String(name));
}

// The server's address, or its placeholder while it is not set.
QString Server(const char* name, const QString& value) {
    return value.isEmpty() ? Placeholder(name) : value;
}

} // namespace

QStringList TileServerList(const ProgramSettings& s) {
    const QString osm = Server("OsmTileServer", s.OsmTileServer);
    const QString tah = Server("TahTileServer", s.TahTileServer);
    const QString cycle = Server("CycleTileServer", s.CycleTileServer);
    const QString commercial = Server("CommercialTileServer", s.CommercialTileServer);
    const QString key = QLatin1String(kTileApiKeyPlaceholder);
    return {
        osm + QStringLiteral("/mapnik/"),
        osm + QStringLiteral("/"),
        tah + QStringLiteral("/Tiles/tile/"),
        cycle + QStringLiteral("/tiles/cycle/"),
        commercial + QStringLiteral("/") + key + QStringLiteral("/1/256/"),
        commercial + QStringLiteral("/") + key + QStringLiteral("/2/256/"),
        commercial + QStringLiteral("/") + key + QStringLiteral("/3/256/"),
    };
}

Result<TileAddress> ResolveTileAddress(const QString& address, const ProgramSettings& settings,
                                       const QString& settingsFileName) {
    TileAddress result{address, address};
    for (const Setting& setting : kSettings) {
        const QString placeholder = Placeholder(setting.name);
        if (!address.contains(placeholder))
            continue;
        const QString& value = settings.*setting.value;
        if (value.isEmpty()) {
            const bool key = setting.value == &ProgramSettings::TileApiKey;
            return Fail(
                QStringLiteral("Für diesen Kachel-Server fehlt die Einstellung %1 in %2 "
                               "(Abschnitt [%3])%4. Es wurde nichts geladen.")
                    .arg(
                        QLatin1String(setting.name), QDir::toNativeSeparators(settingsFileName),
                        QLatin1String(kProgramSettingsSection),
                        key ? QStringLiteral(" oder in der Umgebungsvariablen KESTREL_TILE_API_KEY")
                            : QString()));
        }
        result.url = ReplaceText(result.url, placeholder, value);
    }
    // A key typed into the box by hand is masked all the same.
    if (!settings.TileApiKey.isEmpty())
        result.shown =
            ReplaceText(result.shown, settings.TileApiKey, QLatin1String(kTileApiKeyPlaceholder));
    return result;
}

QString TileAddressText(const QString& prefix, int zoom, qint64 x, qint64 y) {
    // Joined piece by piece: a '%' in the prefix must not be taken for a placeholder of arg().
    return prefix + QString::number(zoom) + QLatin1Char('/') + QString::number(x) +
           QLatin1Char('/') + QString::number(y) + QStringLiteral(".png");
}

QString FailedTileMessage(const QString& shownAddress, const QString& reason) {
    return QStringLiteral("%1\r\n%2").arg(shownAddress, reason);
}

} // namespace kestrel
