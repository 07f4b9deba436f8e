/*
 * Turns the text of a tile server, a plain prefix or a template with placeholders, into addresses
 * of single tiles, and reads the additional sources and their keys from the settings file. A text
 * is cut once into pieces, which are then joined anew for each tile. Before a source is handed
 * out, each key in it is checked against the servers it is meant for. Every address exists in two
 * forms, one with the keys for the fetch and one with placeholders for display. The order of the
 * built-in server list matters, since other code here refers to its entries by index.
 */
#include "TileServers.h"

#include "base/PrivateProfile.h"
#include "base/TextUtil.h"

#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <algorithm>

namespace kestrel {

namespace {

using ServerSetting = QString ProgramSettings::*;

// The tile servers a text may name by their keys in kestrel.ini: "{OsmTileServer}".
const ServerSetting kServers[] = {
    &ProgramSettings::OsmTileServer,
    &ProgramSettings::TahTileServer,
    &ProgramSettings::CycleTileServer,
    &ProgramSettings::CommercialTileServer,
};

const char* const kApiKeyName = ProgramSettingKey(&ProgramSettings::TileApiKey);
constexpr const char* kSourcesSection = "Sources";
constexpr const char* kKeysSection = "Keys";
// [Sources] is read up to the first missing number, and never beyond this.
constexpr int kMaxSources = 99;

const QString kOsmAttribution = QStringLiteral("© OpenStreetMap-Mitwirkende");

// A name starts with a letter and goes on with letters, digits or underscores; braces around
// anything else stay plain text. The pattern is built once, at the first call.
const QRegularExpression& PlaceholderPattern() {
    static const QRegularExpression pattern(QStringLiteral("\\{([A-Za-z][A-Za-z0-9_]*)\\}"));
    return pattern;
}

bool Same(const QString& a, const char* b) {
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// Returns a pointer into the constant table, or null when the name is no server setting. Case does
// not matter here, unlike for the tile placeholders.
const ServerSetting* FindServer(const QString& name) {
    for (const ServerSetting& server : kServers)
        if (Same(name, ProgramSettingKey(server)))
            return &server;
    return nullptr;
}

// Compared with case: "{z}" is the zoom, while "{Z}" falls through and is treated as the name of a
// key.
bool IsTilePlaceholder(const QString& name) {
    for (const char* own : {"z", "x", "y", "s", "r"})
        if (name == QLatin1String(own))
            return true;
    return false;
}

// The names of the keys a text names: its placeholders that are neither a tile's numbers nor a
// server setting.
QStringList KeyNames(const QString& text) {
    // Names that differ only in case count as one, and the first spelling is kept.
    QStringList names;
    QRegularExpressionMatchIterator it = PlaceholderPattern().globalMatch(text);
    while (it.hasNext()) {
        const QString name = it.next().captured(1);
        if (!IsTilePlaceholder(name) && FindServer(name) == nullptr &&
            !names.contains(name, Qt::CaseInsensitive))
            names << name;
    }
    return names;
}

// The text with the servers of the settings put in; unset ones stay placeholders.
QString WithServers(QString text, const ProgramSettings& settings) {
    for (const ServerSetting& server : kServers) {
        const QString& value = settings.*server;
        if (!value.isEmpty())
            text.replace(QStringLiteral("{%1}").arg(QLatin1String(ProgramSettingKey(server))),
                         value, Qt::CaseInsensitive);
    }
    return text;
}

// Scheme and authority of an address as written, in lower case: "https://api.example.com". A
// key goes to a server only when this text is the same as that of a template meant for it, so
// the authority is cut at the first character that could end it for any reader of addresses.
QString OriginOf(const QString& text) {
    // Without "://", or with nothing before it, there is no origin and the result is empty. Port
    // and user info stay part of the text, so two addresses that differ in them have different
    // origins.
    const qsizetype scheme = text.indexOf(QStringLiteral("://"));
    if (scheme <= 0)
        return QString();
    qsizetype end = scheme + 3;
    while (end < text.size() && !QStringLiteral("/?#\\").contains(text[end]))
        ++end;
    return text.left(end).toLower();
}

// A host name may be written with a closing dot and still mean the same host; it is dropped so
// that comparisons by name hold.
QString HostOf(const QString& url) {
    QString host = QUrl(url).host().toLower();
    while (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    return host;
}

// The result points into the keys of sources, so it is valid while that list is unchanged. Null
// means that the key is not set.
const TileKey* FindKey(const TileSourceSettings& sources, const QString& name) {
    for (const TileKey& key : sources.keys)
        if (key.name.compare(name, Qt::CaseInsensitive) == 0)
            return &key;
    return nullptr;
}

QString NothingFetched() {
    return QStringLiteral(" Es wurde nichts geladen.");
}

} // namespace

// Works in two passes: first the numbered sources, then the keys which their templates name. A key
// in the file that no template mentions is therefore not read. If the file cannot be read, both
// lists stay empty, and so does the list of problems.
TileSourceSettings ReadTileSourceSettings(const QString& settingsFileName) {
    TileSourceSettings read;
    const Result<PrivateProfile> profile = PrivateProfile::Read(settingsFileName);
    if (!profile)
        return read;
    const QString sources = QLatin1String(kSourcesSection);
    static const QRegularExpression control(QStringLiteral("[\\x00-\\x1f\\x7f]"));
    for (int i = 1; i <= kMaxSources; ++i) {
        // A default that marks an absent entry, to tell it from an empty one. With Source1 set,
        // Source2 blank and Source4 absent, Source3 is still read and the loop ends at 4.
        const QString missing = QStringLiteral("\n");
        const QString text = profile->Get(sources, QStringLiteral("Source%1").arg(i), missing);
        if (text == missing)
            break;
        if (text.trimmed().isEmpty())
            continue;
        QString attribution = profile->Get(sources, QStringLiteral("Attribution%1").arg(i), {});
        // The attribution is shown in the view's status, where line breaks and other control
        // characters have no place.
        attribution.remove(control);
        read.sources.push_back({text.trimmed(), attribution.trimmed()});
    }

    // One or more characters from "!" to "~", the printable ASCII range without the space.
    static const QRegularExpression token(QStringLiteral("^[!-~]+$"));
    const QString where = QDir::toNativeSeparators(settingsFileName);
    // Collected over all sources first, so that a key shared by several templates is looked up,
    // and complained about, once. The API key is left out because its value comes from the program
    // settings.
    QStringList names;
    for (const TileSourceEntry& entry : read.sources)
        for (const QString& name : KeyNames(entry.text))
            if (!Same(name, kApiKeyName) && !names.contains(name, Qt::CaseInsensitive))
                names << name;
    for (const QString& name : names) {
        // The environment comes before the file: for a key named Foo, KESTREL_KEY_FOO is tried
        // first, and the [Keys] section is asked when that variable is unset or blank. Placeholder
        // names are plain ASCII, so the conversion to Latin-1 loses nothing.
        const QString variable = QStringLiteral("KESTREL_KEY_") + name.toUpper();
        QString value = qEnvironmentVariable(variable.toLatin1().constData()).trimmed();
        const bool fromEnvironment = !value.isEmpty();
        if (!fromEnvironment)
            value = profile->Get(QLatin1String(kKeysSection), name, {});
        if (value.isEmpty())
            continue;
        if (!token.match(value).hasMatch()) {
            // The text itself is not repeated: it may be the key with a typing error.
            const QString source = fromEnvironment
                                       ? QStringLiteral("Die Umgebungsvariable %1").arg(variable)
                                       : QStringLiteral("%1: Der Schlüssel %2 (Abschnitt [%3])")
                                             .arg(where, name, QLatin1String(kKeysSection));
            read.problems << QStringLiteral("%1 ist kein Wort aus druckbaren Zeichen ohne "
                                            "Leerzeichen; der Schlüssel bleibt ungesetzt.")
                                 .arg(source);
            // Leaving the key out makes a template that needs it fail later with the message about
            // a missing key.
            continue;
        }
        read.keys.push_back({name, value});
    }
    return read;
}

// Lists the built-in servers first and the configured sources behind them. A server without a
// setting keeps its placeholder in the text, so it can still be chosen, and making a source from
// it then names the missing setting. DefaultTileServer and FindAttribution rely on the positions
// of the first three entries; keep them in step when the order changes.
QStringList TileServerList(const ProgramSettings& s, const TileSourceSettings& sources) {
    const auto server = [&s](ServerSetting setting) {
        const QString& value = s.*setting;
        return value.isEmpty()
                   ? QStringLiteral("{%1}").arg(QLatin1String(ProgramSettingKey(setting)))
                   : value;
    };
    const QString osm = server(&ProgramSettings::OsmTileServer);
    const QString tah = server(&ProgramSettings::TahTileServer);
    const QString cycle = server(&ProgramSettings::CycleTileServer);
    const QString commercial = server(&ProgramSettings::CommercialTileServer);
    const QString key = QLatin1String(kTileApiKeyPlaceholder);
    QStringList list{
        osm + QStringLiteral("/mapnik/"),
        osm + QStringLiteral("/"),
        tah + QStringLiteral("/Tiles/tile/"),
        cycle + QStringLiteral("/tiles/cycle/"),
        commercial + QStringLiteral("/") + key + QStringLiteral("/1/256/"),
        commercial + QStringLiteral("/") + key + QStringLiteral("/2/256/"),
        commercial + QStringLiteral("/") + key + QStringLiteral("/3/256/"),
    };
    for (const TileSourceEntry& entry : sources.sources)
        list << entry.text;
    return list;
}

// An index into TileServerList: 2 is the entry of TahTileServer, 1 the OsmTileServer entry without
// "/mapnik/".
int DefaultTileServer(const ProgramSettings& settings) {
    return settings.TahTileServer.isEmpty() ? 1 : 2;
}

// The steps build on each other: the pieces must exist before the keys in them can be checked, and
// the secrets must be collected before anything can be masked. A failure in either of the first
// two steps returns its message instead of a source.
Result<TileSource> TileSource::Make(const QString& text, const ProgramSettings& settings,
                                    const TileSourceSettings& sources,
                                    const QString& settingsFileName) {
    const QString where = QDir::toNativeSeparators(settingsFileName);
    // All three numbers must occur for the text to count as a template. Any other text is taken as
    // a prefix, so "…/tiles/" becomes "…/tiles/{z}/{x}/{y}.png"; the prefix has to bring its own
    // closing slash.
    const bool isTemplate = text.contains(QStringLiteral("{z}")) &&
                            text.contains(QStringLiteral("{x}")) &&
                            text.contains(QStringLiteral("{y}"));
    const QString full = isTemplate ? text : text + QStringLiteral("{z}/{x}/{y}.png");

    TileSource source;
    const Result<QString> probe = source.ReadPieces(full, settings, sources, where);
    if (!probe)
        return probe.failure();
    if (const Result<void> bound =
            source.CheckKeysBound(OriginOf(*probe), settings, sources, where);
        !bound)
        return bound.failure();
    source.CollectSecrets(settings, sources);
    // Masked a second time because a key typed by hand sits in a text piece, which the template
    // copies as it stands.
    source.m_masked = source.MaskSecrets(source.MaskedTemplate());
    source.FindAttribution(text, settings, sources);
    return source;
}

// Appends to the preceding text piece if there is one, so that a server's value and the literal
// text around it end up as a single piece. The probe receives the same text.
void TileSource::AddText(const QString& piece, QString& probe) {
    if (piece.isEmpty())
        return;
    if (!m_pieces.empty() && m_pieces.back().kind == Piece::Text)
        m_pieces.back().text += piece;
    else
        m_pieces.push_back({Piece::Text, piece, {}});
    probe += piece;
}

// Walks the placeholders from left to right and adds the literal text before each one, then the
// piece for the placeholder itself. A server's value goes in as text and is not searched for
// placeholders again. The returned probe names keys by placeholder, so the origin taken from it,
// and the messages that quote that origin, do not carry a key's value from the settings.
Result<QString> TileSource::ReadPieces(const QString& full, const ProgramSettings& settings,
                                       const TileSourceSettings& sources, const QString& where) {
    const QString section = QLatin1String(kProgramSettingsSection);
    QString probe; // the text with servers put in and the placeholders kept, for the origin
    qsizetype at = 0;
    QRegularExpressionMatchIterator it = PlaceholderPattern().globalMatch(full);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        AddText(full.mid(at, match.capturedStart() - at), probe);
        at = match.capturedEnd();
        const QString name = match.captured(1);
        if (IsTilePlaceholder(name)) {
            probe += match.captured();
            if (name == QLatin1String("z"))
                m_pieces.push_back({Piece::Zoom, {}, {}});
            else if (name == QLatin1String("x"))
                m_pieces.push_back({Piece::X, {}, {}});
            else if (name == QLatin1String("y"))
                m_pieces.push_back({Piece::Y, {}, {}});
            else if (name == QLatin1String("s"))
                m_pieces.push_back({Piece::Subdomain, {}, {}});
            continue; // {r}: the servers' resolution mark, nothing for 256-pixel tiles
        }
        if (const ServerSetting* server = FindServer(name)) {
            const QString& value = settings.**server;
            if (value.isEmpty())
                return Fail(QStringLiteral("Für diesen Kachel-Server fehlt die Einstellung %1 in "
                                           "%2 (Abschnitt [%3]).")
                                .arg(QLatin1String(ProgramSettingKey(*server)), where, section) +
                            NothingFetched());
            AddText(value, probe);
            continue;
        }
        QString value;
        // The API key is shown in the spelling of the setting, however the template writes it;
        // other keys keep the template's spelling.
        QString shownName = name;
        if (Same(name, kApiKeyName)) {
            shownName = QLatin1String(kApiKeyName);
            value = settings.TileApiKey;
            if (value.isEmpty())
                return Fail(QStringLiteral("Für diesen Kachel-Server fehlt die Einstellung %1 in "
                                           "%2 (Abschnitt [%3]) oder in der Umgebungsvariablen "
                                           "KESTREL_TILE_API_KEY.")
                                .arg(QLatin1String(kApiKeyName), where, section) +
                            NothingFetched());
        } else if (const TileKey* key = FindKey(sources, name)) {
            value = key->value;
        } else {
            return Fail(QStringLiteral("Für diese Kachelquelle fehlt der Schlüssel %1 in %2 "
                                       "(Abschnitt [%3], %1=…) oder in der Umgebungsvariablen "
                                       "KESTREL_KEY_%4.")
                            .arg(name, where, QLatin1String(kKeysSection), name.toUpper()) +
                        NothingFetched());
        }
        m_pieces.push_back({Piece::Key, value, shownName});
        probe += QStringLiteral("{%1}").arg(shownName);
    }
    AddText(full.mid(at), probe);
    return probe;
}

// Each key only to its own servers.
Result<void> TileSource::CheckKeysBound(const QString& origin, const ProgramSettings& settings,
                                        const TileSourceSettings& sources,
                                        const QString& where) const {
    // A source without key pieces passes unchecked, as there is nothing to bind. For each key two
    // tests follow: the origin as text must equal one that is allowed, then the finished addresses
    // must parse to that same server.
    for (const Piece& piece : m_pieces) {
        if (piece.kind != Piece::Key)
            continue;
        const QString placeholder = QStringLiteral("{%1}").arg(piece.name);
        // An empty origin means that the address has no scheme. A placeholder inside the origin
        // would make the key part of the server's name. The origin is in lower case, hence the
        // comparison without case.
        if (origin.isEmpty() || origin.contains(placeholder, Qt::CaseInsensitive))
            return Fail(QStringLiteral("Der Schlüssel %1 darf nur im Pfad oder in der Abfrage "
                                       "einer Adresse mit http:// oder https:// stehen.")
                            .arg(placeholder) +
                        NothingFetched());
        // The API key belongs to the commercial server, if one is set; beyond that, any key
        // belongs to the origin of each configured template that names it. The servers are put
        // into those templates first, because the origin under test has them put in as well.
        QStringList allowed;
        if (Same(piece.name, kApiKeyName) && !settings.CommercialTileServer.isEmpty())
            allowed << OriginOf(settings.CommercialTileServer + QLatin1Char('/'));
        for (const TileSourceEntry& entry : sources.sources)
            if (KeyNames(entry.text).contains(piece.name, Qt::CaseInsensitive))
                allowed << OriginOf(WithServers(entry.text, settings));
        if (!allowed.contains(origin))
            return Fail(
                (allowed.isEmpty()
                     ? QStringLiteral("Der Schlüssel %1 ist für keinen Server bestimmt: %2 nennt "
                                      "ihn in keiner Vorlage im Abschnitt [%3].")
                           .arg(placeholder, where, QLatin1String(kSourcesSection))
                     : QStringLiteral("Der Schlüssel %1 wird nur an %2 gesandt, diese Adresse "
                                      "geht an %3.")
                           .arg(placeholder, allowed.join(QStringLiteral(", ")), origin)) +
                NothingFetched());
        // The same text can still be read as another server (a backslash before an '@', say):
        // the addresses themselves, parsed as the fetch parses them, must go to the server of
        // the template, for each subdomain {s} may give.
        for (qint64 x = 0; x < 3; ++x) {
            // With y at 0, the columns 0, 1 and 2 give the subdomains a, b and c in turn, the same
            // letters that the expected address below receives. The real key is used here, since
            // the address to be judged is the one that would be fetched.
            const QUrl actual(Build(0, x, 0, false));
            const QUrl bound(
                QString(origin).replace(QStringLiteral("{s}"), QString(QLatin1Char("abc"[x]))) +
                QLatin1Char('/'));
            if (!actual.isValid() || !bound.isValid() || actual.scheme() != bound.scheme() ||
                actual.host() != bound.host() || actual.port() != bound.port() ||
                actual.userInfo() != bound.userInfo())
                return Fail(
                    QStringLiteral("Der Schlüssel %1 wird nur an %2 gesandt, diese Adresse "
                                   "geht an %3.")
                        .arg(placeholder, origin,
                             actual.isValid()
                                 ? actual
                                       .adjusted(QUrl::RemovePath | QUrl::RemoveQuery |
                                                 QUrl::RemoveFragment | QUrl::RemoveUserInfo)
                                       .toString()
                                 : QStringLiteral("keine gültige Adresse")) +
                    NothingFetched());
        }
    }
    return {};
}

// Every key this program knows, masked by its placeholder also where it was typed by hand; the
// longer first, so that a key inside another is not masked half.
void TileSource::CollectSecrets(const ProgramSettings& settings,
                                const TileSourceSettings& sources) {
    // Known keys are gathered even if this source does not use them, so one typed into the text by
    // hand is still recognised. A key may be listed twice, which does no harm: the first
    // replacement leaves nothing for the second. The sort is stable, so among equal values the
    // placeholder added first is the one shown.
    if (!settings.TileApiKey.isEmpty())
        m_secrets.push_back({settings.TileApiKey, QLatin1String(kTileApiKeyPlaceholder)});
    for (const TileKey& key : sources.keys)
        m_secrets.push_back({key.value, QStringLiteral("{%1}").arg(key.name)});
    for (const Piece& piece : m_pieces)
        if (piece.kind == Piece::Key)
            m_secrets.push_back({piece.text, QStringLiteral("{%1}").arg(piece.name)});
    std::stable_sort(m_secrets.begin(), m_secrets.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
}

// The template with every key as its placeholder.
QString TileSource::MaskedTemplate() const {
    // Server names appear here with their values already put in, and "{r}" is gone because it has
    // no piece.
    QString masked;
    for (const Piece& piece : m_pieces) {
        switch (piece.kind) {
        case Piece::Text:
            masked += piece.text;
            break;
        case Piece::Zoom:
            masked += QStringLiteral("{z}");
            break;
        case Piece::X:
            masked += QStringLiteral("{x}");
            break;
        case Piece::Y:
            masked += QStringLiteral("{y}");
            break;
        case Piece::Subdomain:
            masked += QStringLiteral("{s}");
            break;
        case Piece::Key:
            masked += QStringLiteral("{%1}").arg(piece.name);
            break;
        }
    }
    return masked;
}

// A configured source wins over the built-in attribution, and among equal texts the first one with
// a non-empty attribution counts. Needs the pieces to be read already, because the check for
// OpenStreetMap's servers builds addresses from them.
void TileSource::FindAttribution(const QString& text, const ProgramSettings& settings,
                                 const TileSourceSettings& sources) {
    const QString trimmed = text.trimmed();
    for (const TileSourceEntry& entry : sources.sources)
        if (entry.text == trimmed && m_attribution.isEmpty())
            m_attribution = entry.attribution;
    // Built without the configured sources; entries 0 and 1 are the two forms of OsmTileServer.
    const QStringList own = TileServerList(settings, {});
    if (m_attribution.isEmpty() &&
        (trimmed == own[0] || trimmed == own[1] || IsOpenStreetMapTileServer()))
        m_attribution = kOsmAttribution;
}

// Joins the pieces for one tile. Masked and unmasked results differ in the keys alone; zoom,
// numbers and subdomain are the same, so the shown address tells which tile was asked for.
QString TileSource::Build(int zoom, qint64 x, qint64 y, bool masked) const {
    QString out;
    for (const Piece& piece : m_pieces) {
        switch (piece.kind) {
        case Piece::Text:
            out += piece.text;
            break;
        case Piece::Zoom:
            out += QString::number(zoom);
            break;
        case Piece::X:
            out += QString::number(x);
            break;
        case Piece::Y:
            out += QString::number(y);
            break;
        case Piece::Subdomain:
            // Spreads neighbouring tiles over the three subdomains, while the same tile gets the
            // same one each time. The remainders are taken before adding, so large numbers cannot
            // overflow, and the 6 keeps the index from going negative: x = 5 and y = -4 give 2 - 1
            // + 6 = 7, and 7 % 3 = 1 is "b".
            out += QLatin1Char("abc"[((x % 3) + (y % 3) + 6) % 3]);
            break;
        case Piece::Key:
            // Escaped, so that no character of the key can end the path or the query.
            out += masked ? QStringLiteral("{%1}").arg(piece.name)
                          : QString::fromLatin1(QUrl::toPercentEncoding(piece.text));
            break;
        }
    }
    return masked ? MaskSecrets(out) : out;
}

// Relies on the secrets being sorted from long to short: with the keys "abcd" and "bc", the whole
// "abcd" is replaced before "bc" could break it up. Empty values are skipped, because replacing an
// empty string would insert the placeholder between all characters.
QString TileSource::MaskSecrets(QString text) const {
    for (const auto& [value, placeholder] : m_secrets)
        if (!value.isEmpty())
            text.replace(value, placeholder);
    return text;
}

// The first address carries the keys and is for the fetch; the second is for messages and the
// status.
TileAddress TileSource::Address(int zoom, qint64 x, qint64 y) const {
    return {Build(zoom, x, y, false), Build(zoom, x, y, true)};
}

// Judges the host of the finished address and not the typed text, so a server that came in through
// a setting is recognised too. The dot before the name ensures that a subdomain counts, but a
// different host whose name merely ends in the same letters does not.
bool TileSource::IsOpenStreetMapTileServer() const {
    const QString osm = QStringLiteral("tile.openstreetmap.org");
    // Each of the subdomains a template may name.
    for (qint64 x = 0; x < 3; ++x) {
        const QString host = HostOf(Build(0, x, 0, false));
        if (host == osm || host.endsWith(QLatin1Char('.') + osm))
            return true;
    }
    return false;
}

QString OpenStreetMapRefusal() {
    return QStringLiteral(
        "Die Kachelserver von OpenStreetMap (tile.openstreetmap.org) erlauben nach der "
        "Nutzungsrichtlinie ihrer Betreiber weder die Nutzung offline noch das Herunterladen "
        "ganzer Gebiete. Der Download wurde nicht begonnen.\r\nBitte wählen Sie eine andere "
        "Kachelquelle oder richten Sie eine ein (README, Abschnitt „Tile sources and their "
        "terms“).");
}

// Puts the address on the first line and the reason on the second. The address is repeated as
// given, so callers must pass the masked form.
QString FailedTileMessage(const QString& shownAddress, const QString& reason) {
    return QStringLiteral("%1\r\n%2").arg(shownAddress, reason);
}

} // namespace kestrel
