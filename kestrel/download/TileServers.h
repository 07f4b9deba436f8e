#pragma once

#include "base/ProgramSettings.h"
#include "base/Result.h"

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace kestrel {

// The text of the server box is the tile source. A text without the placeholders {z}, {x} and
// {y} is a prefix: a tile's address is the prefix, then z/x/y.png. A text that holds all three is
// a template, its placeholders replaced: {z}, {x}, {y} by the tile's numbers, {s} by the
// subdomain a, b or c (by the tile, so that neighbours alternate), {r} by nothing. In both, a
// placeholder {Name} stands for a setting: a server of kestrel.ini's [Settings]
// ({CommercialTileServer}), the key TileApiKey, or a key of the section [Keys] (Name=token; the
// environment variable KESTREL_KEY_<NAME> wins). A key is a secret: the box, the status line,
// every message, Controls.ini and the tile store's index show {Name} in its place.
//
// A key goes only to the server it is meant for: the text must begin with the same scheme and
// authority ("https://api.example.com") as a template of kestrel.ini's [Sources] that names the
// key (for TileApiKey also as CommercialTileServer). A typed text that names the key but sends
// it elsewhere is refused before anything is fetched; a key may not stand in the authority.

// Stands for the tile service's key in the server box and wherever an address is shown.
inline constexpr const char* kTileApiKeyPlaceholder = "{TileApiKey}";

// An entry that kestrel.ini's [Sources] adds to the server box (Source1=…, Attribution1=…).
struct TileSourceEntry {
    QString text;
    QString attribution; // empty: none given
};

// A key of kestrel.ini's [Keys] (or the environment) that a [Sources] entry names.
struct TileKey {
    QString name;
    QString value;
};

// What kestrel.ini says about tile sources beyond [Settings]: the entries of [Sources], in order,
// and the keys they name. problems: one German text per key that cannot be used (its value is
// never repeated).
struct TileSourceSettings {
    std::vector<TileSourceEntry> sources;
    std::vector<TileKey> keys;
    QStringList problems;
};

// Reads [Sources] and [Keys] of settingsFileName; a file that cannot be read gives nothing (the
// reading of [Settings] names it).
TileSourceSettings ReadTileSourceSettings(const QString& settingsFileName);

// The entries of the server box, in order: the seven of the program (the OpenStreetMap standard
// server's Mapnik and default layers, the Tiles at Home server, the commercial service's cycle
// map and its styles 1 to 3 at tile size 256), then those of [Sources]. A server that is not set
// appears by its setting's name in braces ("{CycleTileServer}/tiles/cycle/"), the key always as
// {TileApiKey}.
QStringList TileServerList(const ProgramSettings& settings, const TileSourceSettings& sources);

// The entry that start-up selects: the Tiles at Home server (2) only while it is set, else the
// OpenStreetMap default layer (1), whose single preview tile its policy allows.
int DefaultTileServer(const ProgramSettings& settings);

// A tile's address: the one to fetch, with the keys put in, and the one to show, keys masked.
struct TileAddress {
    QString url;
    QString shown;
};

// The server box's text made ready to give tile addresses: settings and keys looked up and the
// keys' servers checked once.
class TileSource {
public:
    // Fails with one German message, naming the setting or key and the file settingsFileName,
    // when the text names a setting or key that is not set, or sends a key to a server that is
    // not its own.
    static Result<TileSource> Make(const QString& text, const ProgramSettings& settings,
                                   const TileSourceSettings& sources,
                                   const QString& settingsFileName);

    TileAddress Address(int zoom, qint64 x, qint64 y) const;
    // The template with the settings put in and the keys masked, a prefix written as a template:
    // what the tile store's index records as a tile's source.
    const QString& Masked() const { return m_masked; }
    // Whether a tile's address goes to tile.openstreetmap.org or one of its subdomains.
    bool IsOpenStreetMapTileServer() const;
    // The attribution to show with its tiles: the one kestrel.ini gives the entry, or
    // "© OpenStreetMap-Mitwirkende" for the OpenStreetMap entries; empty when unknown.
    const QString& Attribution() const { return m_attribution; }

private:
    struct Piece {
        enum Kind { Text, Zoom, X, Y, Subdomain, Key } kind = Text;
        QString text; // Text: itself; Key: the value
        QString name; // Key: its name, shown in braces
    };
    // The steps of Make: the text cut into pieces (returns the text with the servers put in
    // and the placeholders kept, whose origin the keys are bound to), the keys checked against
    // their servers, the secrets gathered for masking, the masked template, the attribution.
    Result<QString> ReadPieces(const QString& full, const ProgramSettings& settings,
                               const TileSourceSettings& sources, const QString& where);
    void AddText(const QString& piece, QString& probe);
    Result<void> CheckKeysBound(const QString& origin, const ProgramSettings& settings,
                                const TileSourceSettings& sources, const QString& where) const;
    void CollectSecrets(const ProgramSettings& settings, const TileSourceSettings& sources);
    QString MaskedTemplate() const;
    void FindAttribution(const QString& text, const ProgramSettings& settings,
                         const TileSourceSettings& sources);

    QString Build(int zoom, qint64 x, qint64 y, bool masked) const;
    QString MaskSecrets(QString text) const;

    std::vector<Piece> m_pieces;
    std::vector<std::pair<QString, QString>> m_secrets; // a key and its placeholder
    QString m_masked;
    QString m_attribution;
};

// The message of a download run refused before any request: the OpenStreetMap tile servers do
// not allow offline use or bulk downloads.
QString OpenStreetMapRefusal();

// The message of a tile that could not be fetched: its address as shown (the key masked) and
// the reason.
QString FailedTileMessage(const QString& shownAddress, const QString& reason);

} // namespace kestrel
