/*
 * Turns the text of the settings file into typed settings, driven by one table that ties each key
 * to its kind, target member, default and range. A text goes through Parse, which yields a checked
 * value or a reason, and Assign stores the value in the member the row points to. The constructor
 * sends the table's defaults down this path first; reading then replaces single members, so a
 * refused text leaves the default standing and adds a German message.
 */
#include "ProgramSettings.h"

#include "AppFolders.h"
#include "Paths.h"
#include "PrivateProfile.h"
#include "kestrel/Version.h"

#include <QDir>
#include <QRegularExpression>
#include <QUrl>
#include <optional>
#include <utility>

namespace kestrel {

namespace {

using PS = ProgramSettings;
using K = SettingKind;

// clang-format off
constexpr ProgramSettingRow kRows[] = {
//   key                        kind         member                         default, range
    {"OsmTileServer",           K::Server,   &PS::OsmTileServer,            "https://tile.openstreetmap.org"},
    {"TahTileServer",           K::Server,   &PS::TahTileServer,            ""},
    {"CycleTileServer",         K::Server,   &PS::CycleTileServer,          ""},
    {"CommercialTileServer",    K::Server,   &PS::CommercialTileServer,     ""},
    {"TileApiKey",              K::Secret,   &PS::TileApiKey,               ""},
    {"UserAgentContact",        K::Text,     &PS::UserAgentContact,         ""},
    {"ConnectTimeoutSeconds",   K::Whole,    &PS::ConnectTimeoutSeconds,    "15",  1, 600},
    {"TransferTimeoutSeconds",  K::Whole,    &PS::TransferTimeoutSeconds,   "60",  1, 3600},
    {"ConverterTimeoutSeconds", K::Whole,    &PS::ConverterTimeoutSeconds,  "30",  1, 3600},
    {"ConverterJobs",           K::Whole,    &PS::ConverterJobs,            "0",   0, 32},
    {"ConvertAll",              K::Whole,    &PS::ConvertAll,               "0",   0, 1},
    {"MaxTileMegabytes",        K::Whole,    &PS::MaxTileMegabytes,         "16",  1, 256},
    {"MaxPoiReplyMegabytes",    K::Whole,    &PS::MaxPoiReplyMegabytes,     "512", 1, 4096},
    {"MaxParallelTransfers",    K::Whole,    &PS::MaxParallelTransfers,     "4",   1, 8},
    {"RequestDelayMilliseconds",K::Whole,    &PS::RequestDelayMilliseconds, "0",   0, 60000},
    {"MaxTileAgeDays",          K::Whole,    &PS::MaxTileAgeDays,           "30",  1, 3650},
    {"RefreshTiles",            K::Text,     &PS::RefreshTiles,             "expired"},
    {"PoiServer",               K::Server,   &PS::PoiServer,                "https://overpass-api.de"},
    {"PoiProtocol",             K::Protocol, &PS::PoiProtocol,              "overpass-ql"},
    {"PoiTimeoutSeconds",       K::Whole,    &PS::PoiTimeoutSeconds,        "180", 1, 3600},
    {"PoiMaxWaitSeconds",       K::Whole,    &PS::PoiMaxWaitSeconds,        "120", 0, 3600},
    {"TileCoverage",            K::Coverage, &PS::TileCoverage,             "centred"},
};
// clang-format on

using Value = std::variant<QString, int, PoiProtocol, TileCoverage>;

// The value of a key's text, or why it cannot be used. A secret is checked like any text here;
// where it comes from is the reader's business.
struct Parsed {
    std::optional<Value> value;
    QString why;
};

Parsed Taken(Value value) {
    return {std::move(value), QString()};
}

Parsed Refused(QString why) {
    return {std::nullopt, std::move(why)};
}

// The alternative put into Value has to be the type of the row's member, since Assign takes it out
// by that type: int for Whole, QString for Server, Secret and Text.
Parsed Parse(const ProgramSettingRow& row, const QString& raw) {
    const QString text = raw.trimmed();
    switch (row.kind) {
    case K::Server: {
        // Scheme and host (and an optional port or path); a trailing '/' is dropped so that
        // the paths of the prefixes join with one.
        QString server = text;
        while (server.endsWith(QLatin1Char('/')))
            server.chop(1);
        if (server.isEmpty())
            return Taken(QString()); // set to nothing: the server is not offered
        // A query or fragment would take in any path joined on behind it, so the address may go no
        // further than its path.
        const QUrl url(server, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() ||
            (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
            url.host().isEmpty() || url.hasQuery() || url.hasFragment() ||
            !url.userInfo().isEmpty())
            return Refused(QStringLiteral("keine Adresse mit http:// oder https://"));
        return Taken(server);
    }
    case K::Secret: {
        static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{32}$"));
        if (!text.isEmpty() && !hex.match(text).hasMatch())
            return Refused(QStringLiteral("kein Schlüssel aus 32 Hexadezimalziffern"));
        return Taken(text);
    }
    case K::Text: {
        // Control characters would break the request's header line.
        static const QRegularExpression control(QStringLiteral("[\\x00-\\x1f\\x7f]"));
        // Trimming has already dealt with the ends; remove takes out the control characters
        // between, so a tab inside "a b" would vanish and the text is never refused.
        QString clean = text;
        clean.remove(control);
        return Taken(clean);
    }
    case K::Whole: {
        bool ok = false;
        // toInt gives 0 on failure, which lies inside ranges such as 0 to 32, so ok has to be
        // checked as well. Both bounds belong to the range: for ConnectTimeoutSeconds 1 and 600
        // are taken, 0 and 601 refused.
        const int number = text.toInt(&ok);
        if (!ok || number < row.least || number > row.most)
            return Refused(
                QStringLiteral("keine ganze Zahl von %1 bis %2").arg(row.least).arg(row.most));
        return Taken(number);
    }
    case K::Protocol: {
        const QString name = text.toLower();
        if (name == QLatin1String("overpass"))
            return Taken(PoiProtocol::Overpass);
        if (name == QLatin1String("xapi"))
            return Taken(PoiProtocol::Xapi);
        if (name == QLatin1String("overpass-ql"))
            return Taken(PoiProtocol::OverpassQl);
        return Refused(QStringLiteral("weder overpass-ql noch overpass noch xapi"));
    }
    case K::Coverage:
        if (const std::optional<TileCoverage> coverage = ParseTileCoverage(text))
            return Taken(*coverage);
        return Refused(QStringLiteral("weder centred noch full"));
    }
    return Refused(QString());
}

// The row's member is a variant of member pointers; visit calls the lambda with the pointer's real
// type, from which Member follows. std::get throws when value holds another alternative, so a row
// whose kind and member type disagree already fails in the constructor.
void Assign(ProgramSettings& settings, const ProgramSettingRow& row, const Value& value) {
    std::visit(
        [&settings, &value](auto member) {
            using Member = std::remove_reference_t<decltype(settings.*member)>;
            settings.*member = std::get<Member>(value);
        },
        row.member);
}

// The default as a message names it.
QString Shown(const ProgramSettingRow& row) {
    const QString fallback = QString::fromLatin1(row.fallback);
    return fallback.isEmpty() ? QStringLiteral("nicht gesetzt") : fallback;
}

} // namespace

ProgramSettings::ProgramSettings() {
    // The last value() throws when Parse refuses a default, so each fallback in the table has to
    // pass its own row's check, range included: "15" lies within 1 to 600.
    for (const ProgramSettingRow& row : kRows)
        Assign(*this, row, Parse(row, QString::fromLatin1(row.fallback)).value.value());
}

std::span<const ProgramSettingRow> ProgramSettingRows() {
    return kRows;
}

const char* ProgramSettingKey(QString ProgramSettings::*member) {
    for (const ProgramSettingRow& row : kRows)
        if (const auto* text = std::get_if<QString ProgramSettings::*>(&row.member);
            text && *text == member)
            return row.key;
    return ""; // every text member has its row
}

QString ProgramSettingsFileName(const AppFolders& folders) {
    const QString name = QString::fromLatin1(kProgramSettingsFileName);
    // With no copy found, the result names a file in settingsFolder that need not exist;
    // ReadProgramSettings takes a missing file as an empty profile.
    const QString newest = NewestCopy(folders.settingsFolders, name);
    return newest.isEmpty() ? JoinPath(folders.settingsFolder, name) : newest;
}

ProgramSettingsRead ReadProgramSettings(const QString& fileName) {
    ProgramSettingsRead read;
    const Result<PrivateProfile> profile = PrivateProfile::Read(fileName);
    // The loop below still runs after a failed read: every text from the file then counts as
    // missing, but a key from the environment is still taken.
    if (!profile)
        read.problems << profile.error() + QStringLiteral(" Es gelten die Voreinstellungen.");
    const QString where = QDir::toNativeSeparators(fileName);
    const QString section = QString::fromLatin1(kProgramSettingsSection);

    for (const ProgramSettingRow& row : kRows) {
        const QString key = QString::fromLatin1(row.key);
        // No value holds a line break, so this default tells a missing key from an empty one.
        const QString missing = QStringLiteral("\n");
        // The comparison with missing has to come before trimming: the line break trims to
        // nothing, and a server row would then take an absent key for one set to nothing.
        QString text = profile ? profile->Get(section, key, missing) : missing;
        bool fromEnvironment = false;
        if (row.kind == K::Secret) {
            // A variable that is not blank wins over the file's entry even when it is malformed:
            // the file's key is not tried as a second choice.
            const QString environment = qEnvironmentVariable("KESTREL_TILE_API_KEY").trimmed();
            fromEnvironment = !environment.isEmpty();
            if (fromEnvironment)
                text = environment;
        }
        // A missing or empty key keeps the default, but an empty server is not offered.
        if (text == missing || (text.trimmed().isEmpty() && row.kind != K::Server))
            continue;
        // A blank text gets this far only for a server, where Parse gives an empty string:
        // "PoiServer=" replaces the default address with none.
        const Parsed parsed = Parse(row, text);
        if (parsed.value) {
            Assign(read.settings, row, *parsed.value);
            continue;
        }
        if (row.kind == K::Secret) {
            // The text itself is not repeated: it may be the key with a typing error.
            const QString source =
                fromEnvironment ? QStringLiteral("Die Umgebungsvariable KESTREL_TILE_API_KEY")
                                : QStringLiteral("%1: %2").arg(where, key);
            read.problems << QStringLiteral("%1 enthält keinen Schlüssel aus 32 "
                                            "Hexadezimalziffern; der Schlüssel bleibt ungesetzt.")
                                 .arg(source);
            continue;
        }
        // The four-argument arg fills the places in one pass, so a "%1" inside the path is not
        // taken for a further place. ConnectTimeoutSeconds=0 ends in "keine ganze Zahl von 1 bis
        // 600; es gilt 15."
        read.problems << QStringLiteral("%1: Der Wert von %2 ist %3; es gilt %4.")
                             .arg(where, key, parsed.why, Shown(row));
    }
    return read;
}

QString UserAgent(const ProgramSettings& settings) {
    QString agent = QStringLiteral("Kestrel/%1.%2.%3")
                        .arg(kVersionMajor)
                        .arg(kVersionMinor)
                        .arg(kVersionRevision);
    // Without a contact the agent ends at the version, so no empty parentheses are sent.
    if (!settings.UserAgentContact.isEmpty())
        agent += QStringLiteral(" (%1)").arg(settings.UserAgentContact);
    return agent;
}

} // namespace kestrel
