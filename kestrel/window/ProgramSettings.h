#pragma once

#include <QString>
#include <QStringList>

namespace kestrel {

struct AppFolders;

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
    // default taken instead; or the one text why the file itself could not be read.
    QStringList problems;
};

inline constexpr const char* kProgramSettingsSection = "Settings";
inline constexpr const char* kProgramSettingsFileName = "kestrel.ini";

// The kestrel.ini to read: the newest copy in the settings folders (the program folder, the
// user's configuration folder), else where one would be put.
QString ProgramSettingsFileName(const AppFolders& folders);

// Reads kestrel.ini; a file that is missing gives the defaults without a word, one that cannot
// be read (no regular file, too large, no permission) gives them with one problem.
ProgramSettingsRead ReadProgramSettings(const QString& fileName);

// "Kestrel/<major>.<minor>.<revision>", followed by " (contact)" when a contact is set.
QString UserAgent(const ProgramSettings& settings);

} // namespace kestrel
