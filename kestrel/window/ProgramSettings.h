#pragma once

#include <QString>
#include <QStringList>

namespace kestrel {

enum class PoiProtocol { Overpass, Xapi };

// The program's own settings: server addresses, the tile service's key and the time-outs. They
// live in kestrel.ini, section [Settings], beside Controls.ini; the program reads them once at
// start-up and never writes them. A missing file or key gives the default.
struct ProgramSettings {
    // Scheme and host of each tile server, without a '/' at the end; empty: not set.
    QString OsmTileServer = QStringLiteral("https://tile.openstreetmap.org");
    QString TahTileServer = QStringLiteral("http://tah.openstreetmap.org");
    QString CycleTileServer;
    QString CommercialTileServer;
    // The commercial tile service's key, 32 hexadecimal digits; empty: not set. The environment
    // variable KESTREL_TILE_API_KEY wins over the file. A secret: never shown, logged or stored.
    QString TileApiKey;
    // Appended to the User-Agent in parentheses, e.g. an e-mail address; empty: nothing.
    QString UserAgentContact;
    int ConnectTimeoutSeconds = 15;
    int TransferTimeoutSeconds = 60;
    int ConverterTimeoutSeconds = 30;
    QString PoiServer = QStringLiteral("https://overpass-api.de");
    kestrel::PoiProtocol PoiProtocol = PoiProtocol::Overpass;
};

struct ProgramSettingsRead {
    ProgramSettings settings;
    // One German text per value that could not be used, naming the file, the key and the
    // default taken instead.
    QStringList problems;
};

inline constexpr const char* kProgramSettingsSection = "Settings";

// kestrel.ini, in the folder of Controls.ini.
QString ProgramSettingsFileName(const QString& appDir);

ProgramSettingsRead ReadProgramSettings(const QString& fileName);

// "Kestrel/<major>.<minor>.<revision>", followed by " (contact)" when a contact is set.
QString UserAgent(const ProgramSettings& settings);

// Where the program keeps the data it makes (the POI files and the database): the application
// folder when it is writable, else $XDG_DATA_HOME/kestrel, created when missing.
QString DataFolder(const QString& appDir);

} // namespace kestrel
