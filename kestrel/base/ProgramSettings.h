#pragma once

#include "TileCoverage.h"

#include <QString>
#include <QStringList>
#include <span>
#include <variant>

namespace kestrel {

struct AppFolders;

// How the POI server is asked: Overpass QL in one request for all categories, Overpass' XAPI
// layer or a historic XAPI server with one request per category.
enum class PoiProtocol { Overpass, Xapi, OverpassQl };

// The program's own settings: server addresses, the tile service's key, the time-outs and the
// caps on replies. They live in kestrel.ini, section [Settings]; the program reads them once at
// start-up and never writes them. A missing file or key gives the default; a default-made
// value holds the defaults of every key (the rows below).
struct ProgramSettings {
    ProgramSettings();

    // Scheme and host of each tile server, without a '/' at the end; empty: not set.
    QString OsmTileServer;
    QString TahTileServer;
    QString CycleTileServer;
    QString CommercialTileServer;
    // The commercial tile service's key, 32 hexadecimal digits; empty: not set. The environment
    // variable KESTREL_TILE_API_KEY wins over the file. A secret: never shown, logged or stored.
    QString TileApiKey;
    // Appended to the User-Agent in parentheses, e.g. an e-mail address; empty: nothing.
    QString UserAgentContact;
    int ConnectTimeoutSeconds = 0;
    int TransferTimeoutSeconds = 0;
    int ConverterTimeoutSeconds = 0;
    // Tiles converted at once, each by its own marlconv; 0: as many as the machine has cores.
    int ConverterJobs = 0;
    // 1: the conversion converts every tile again, also those whose Marlin bitmap is current.
    int ConvertAll = 0;
    // The largest tile and POI reply taken, in MiB of decoded bytes.
    int MaxTileMegabytes = 0;
    int MaxPoiReplyMegabytes = 0;
    // Tile requests of a download in flight at once, and the least time between two starts.
    int MaxParallelTransfers = 0;
    int RequestDelayMilliseconds = 0;
    // The longest a stored tile counts as current, whatever its server says.
    int MaxTileAgeDays = 0;
    // "expired": a run asks only for tiles that are not current; "all": for every tile.
    QString RefreshTiles;
    QString PoiServer;
    kestrel::PoiProtocol PoiProtocol = PoiProtocol::OverpassQl;
    // What an Overpass QL request declares as its time limit ([timeout:]), and the longest wait
    // for a free slot of the server after a 429 or 504.
    int PoiTimeoutSeconds = 0;
    int PoiMaxWaitSeconds = 0;
    // Which tiles an area needs: the estimates, the download, the preview and the map's grid.
    kestrel::TileCoverage TileCoverage = TileCoverage::Centred;
};

// How the text of a key is read.
enum class SettingKind {
    Server,   // an http:// or https:// address without query, fragment or user; empty: not set
    Secret,   // TileApiKey: 32 hexadecimal digits, never repeated in a message
    Text,     // one line, control characters dropped
    Whole,    // a whole number within [least, most]
    Protocol, // "overpass-ql", "overpass" or "xapi", in any case
    Coverage, // "centred" or "full", in any case
};

// One key of kestrel.ini: its name, the member it sets, how it is read and its default, written
// as the file would hold it. A new setting is one row (and its member).
struct ProgramSettingRow {
    const char* key;
    SettingKind kind;
    std::variant<QString ProgramSettings::*, int ProgramSettings::*,
                 kestrel::PoiProtocol ProgramSettings::*, kestrel::TileCoverage ProgramSettings::*>
        member;
    const char* fallback;
    int least = 0;
    int most = 0;
};

// Every key of kestrel.ini, in the order the file is read.
std::span<const ProgramSettingRow> ProgramSettingRows();
// The key of kestrel.ini that sets member, from its row.
const char* ProgramSettingKey(QString ProgramSettings::*member);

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
