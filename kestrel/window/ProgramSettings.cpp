/*
 * Turns the INI file into a ProgramSettings whose members start at their defaults.
 * ReadProgramSettings passes members by reference to a Reader, which overwrites them with usable
 * values and otherwise leaves them alone, noting a problem text for a value it refuses. The
 * problems gather in the Reader and are taken out once, after the last read.
 */
#include "ProgramSettings.h"

#include "AppFolders.h"
#include "Paths.h"
#include "PrivateProfile.h"
#include "kestrel/Version.h"

#include <QDir>
#include <QRegularExpression>
#include <QUrl>

namespace kestrel {

namespace {

class Reader {
public:
    // A failed read is noted once for the whole file; m_profile then stays default-constructed and
    // the later reads go on against it.
    explicit Reader(const QString& fileName) : m_fileName(fileName) {
        Result<PrivateProfile> profile = PrivateProfile::Read(fileName);
        if (profile)
            m_profile = std::move(*profile);
        else
            m_problems << profile.error() + QStringLiteral(" Es gelten die Voreinstellungen.");
    }

    QString Text(const char* key, const QString& fallback) const {
        return m_profile.Get(QLatin1String(kProgramSettingsSection), QLatin1String(key), fallback);
    }

    // Scheme and host (and an optional port or path) of a server; a trailing '/' is dropped so
    // that the paths of the prefixes join with one.
    void Server(const char* key, QString& value) {
        // The current value serves as fallback, so a missing key runs the default through the same
        // checks, while a key present but blank reaches the clear below.
        QString text = Text(key, value).trimmed();
        while (text.endsWith(QLatin1Char('/')))
            text.chop(1);
        if (text.isEmpty()) {
            value.clear(); // set to nothing: the server is not offered
            return;
        }
        const QUrl url(text, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() ||
            (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
            url.host().isEmpty() || url.hasQuery() || url.hasFragment() ||
            !url.userInfo().isEmpty()) {
            Problem(key, QStringLiteral("keine Adresse mit http:// oder https://"),
                    value.isEmpty() ? QStringLiteral("nicht gesetzt") : value);
            return;
        }
        value = text;
    }

    // Accepts 1 to most inclusive: with most 600, "600" is taken, while "0", "601", "15s" and a
    // number too large for int leave value as it was and add a problem.
    void Seconds(const char* key, int& value, int most) {
        const QString text = Text(key, QString()).trimmed();
        if (text.isEmpty())
            return;
        bool ok = false;
        const int seconds = text.toInt(&ok);
        if (!ok || seconds < 1 || seconds > most) {
            Problem(key, QStringLiteral("keine ganze Zahl von 1 bis %1").arg(most),
                    QString::number(value));
            return;
        }
        value = seconds;
    }

    // A non-blank environment variable decides alone: if it is malformed, the file's key is not
    // tried and value stays as it was.
    void Key(const char* key, QString& value) {
        QString text = qEnvironmentVariable("KESTREL_TILE_API_KEY").trimmed();
        const bool fromEnvironment = !text.isEmpty();
        if (!fromEnvironment)
            text = Text(key, QString()).trimmed();
        if (text.isEmpty())
            return;
        static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{32}$"));
        if (!hex.match(text).hasMatch()) {
            // The text itself is not repeated: it may be the key with a typing error.
            const QString where = fromEnvironment
                                      ? QStringLiteral("Die Umgebungsvariable KESTREL_TILE_API_KEY")
                                      : QStringLiteral("%1: %2").arg(Where(), QLatin1String(key));
            m_problems << QStringLiteral("%1 enthält keinen Schlüssel aus 32 Hexadezimalziffern; "
                                         "der Schlüssel bleibt ungesetzt.")
                              .arg(where);
            return;
        }
        value = text;
    }

    // Case does not matter, since the text is lowered first; an unknown word keeps the current
    // protocol, which the problem text names.
    void Protocol(const char* key, PoiProtocol& value) {
        const QString text = Text(key, QString()).trimmed().toLower();
        if (text.isEmpty())
            return;
        if (text == QLatin1String("overpass"))
            value = PoiProtocol::Overpass;
        else if (text == QLatin1String("xapi"))
            value = PoiProtocol::Xapi;
        else
            Problem(key, QStringLiteral("weder overpass noch xapi"),
                    value == PoiProtocol::Overpass ? QStringLiteral("overpass")
                                                   : QStringLiteral("xapi"));
    }

    // Moves the list out, so call it once, after the last read; problems stand in the order the
    // settings were read.
    QStringList TakeProblems() { return std::move(m_problems); }

private:
    QString Where() const { return QDir::toNativeSeparators(m_fileName); }

    void Problem(const char* key, const QString& why, const QString& fallback) {
        // The arg call with several strings fills all places in one pass, so a "%1" inside the
        // path or a value is not taken for a placeholder.
        m_problems << QStringLiteral("%1: Der Wert von %2 ist %3; es gilt %4.")
                          .arg(Where(), QLatin1String(key), why, fallback);
    }

    QString m_fileName;
    PrivateProfile m_profile;
    QStringList m_problems;
};

} // namespace

QString ProgramSettingsFileName(const AppFolders& folders) {
    const QString name = QString::fromLatin1(kProgramSettingsFileName);
    // An empty result means that no copy was found; the path returned then names a file that need
    // not exist.
    const QString newest = NewestCopy(folders.settingsFolders, name);
    return newest.isEmpty() ? JoinPath(folders.settingsFolder, name) : newest;
}

ProgramSettingsRead ReadProgramSettings(const QString& fileName) {
    ProgramSettingsRead read;
    ProgramSettings& s = read.settings;
    Reader reader(fileName);
    reader.Server("OsmTileServer", s.OsmTileServer);
    reader.Server("TahTileServer", s.TahTileServer);
    reader.Server("CycleTileServer", s.CycleTileServer);
    reader.Server("CommercialTileServer", s.CommercialTileServer);
    reader.Key("TileApiKey", s.TileApiKey);
    // The contact has no format check: a missing key gives an empty text, and control characters
    // are dropped without a problem being noted.
    s.UserAgentContact = reader.Text("UserAgentContact", QString()).trimmed();
    // Control characters would break the request's header line.
    s.UserAgentContact.remove(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f]")));
    reader.Seconds("ConnectTimeoutSeconds", s.ConnectTimeoutSeconds, 600);
    reader.Seconds("TransferTimeoutSeconds", s.TransferTimeoutSeconds, 3600);
    reader.Seconds("ConverterTimeoutSeconds", s.ConverterTimeoutSeconds, 3600);
    reader.Server("PoiServer", s.PoiServer);
    reader.Protocol("PoiProtocol", s.PoiProtocol);
    read.problems = reader.TakeProblems();
    return read;
}

QString UserAgent(const ProgramSettings& settings) {
    QString agent = QStringLiteral("Kestrel/%1.%2.%3")
                        .arg(kVersionMajor)
                        .arg(kVersionMinor)
                        .arg(kVersionRevision);
    // Without a contact the parentheses are left out too, rather than sent empty.
    if (!settings.UserAgentContact.isEmpty())
        agent += QStringLiteral(" (%1)").arg(settings.UserAgentContact);
    return agent;
}

} // namespace kestrel
