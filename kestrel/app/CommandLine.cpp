/*
 * Turns the program's arguments into a CommandLine or a German failure message, and builds the
 * help and version texts. IsCommandLine looks at the first argument to tell a command call from a
 * start of the window; ParseCommandLine then finds the subcommand and lets ReadOptions walk
 * through the rest. Two tables drive the parsing: kSubcommands gives each subcommand a bit, and
 * kOptions says by those bits which options it takes. Option values are stored as text under their
 * full names, unchecked, for Value and Values to return. The help texts are separate strings, so a
 * change to the tables must be made there too.
 */
#include "CommandLine.h"

#include "kestrel/Version.h"

#include <utility>
#include <vector>

namespace kestrel {

namespace {

// One bit per subcommand, so that an option can name all its subcommands in a single mask. A new
// subcommand needs a bit here and in kAll, a row in kSubcommands and one in kSubcommandHelp, and
// its name in the two messages of ParseCommandLine.
enum SubcommandBit : unsigned {
    kEstimate = 1u << 0,
    kDownload = 1u << 1,
    kConvert = 1u << 2,
    kPoi = 1u << 3,
    kAll = kEstimate | kDownload | kConvert | kPoi,
};

// takesValue decides whether the next argument belongs to the option, so a wrong entry shifts the
// reading of everything behind it.
struct OptionSpec {
    const char* name;
    bool takesValue;
    unsigned subcommands;
};

// Named once because ReadLongOption compares against it to tell the help request from ordinary
// options.
const char* const kHelp = "help";

// Every long option, with the subcommands that take it.
const OptionSpec kOptions[] = {
    {"city", true, kEstimate | kDownload | kPoi},
    {"lat", true, kEstimate | kDownload | kPoi},
    {"lon", true, kEstimate | kDownload | kPoi},
    {"permalink", true, kEstimate | kDownload | kPoi},
    {"radius", true, kEstimate | kDownload | kPoi},
    {"zoom", true, kEstimate | kDownload},
    {"coverage", true, kEstimate | kDownload},
    {"server", true, kDownload},
    {"dir", true, kDownload | kConvert},
    {"all", false, kConvert},
    {"category", true, kPoi},
    {"out", true, kPoi},
    {"json", false, kAll},
    {"quiet", false, kAll},
    {kHelp, false, kAll},
};

// Links the public enum value, the word on the command line and the bit used in kOptions.
struct SubcommandSpec {
    Subcommand subcommand;
    const char* name;
    unsigned bit;
};

const SubcommandSpec kSubcommands[] = {
    {Subcommand::Estimate, "estimate", kEstimate},
    {Subcommand::Download, "download", kDownload},
    {Subcommand::Convert, "convert", kConvert},
    {Subcommand::Poi, "poi", kPoi},
};

// The match is exact and case-sensitive; unlike options, subcommands cannot be shortened. The
// pointer leads into the static table and stays valid.
const SubcommandSpec* FindSubcommand(const QString& word) {
    for (const SubcommandSpec& spec : kSubcommands)
        if (word == QLatin1String(spec.name))
            return &spec;
    return nullptr;
}

QString Quoted(const QString& text) {
    return QStringLiteral("„%1“").arg(text);
}

// The option a long name stands for within a subcommand: the exact name, else the one option
// that begins with it.
Result<const OptionSpec*> ResolveOption(const QString& name, const SubcommandSpec& subcommand) {
    // Options of other subcommands are skipped before beginnings are collected, so they cannot
    // make a short form ambiguous. For download, "--c" fits city and coverage and fails, while
    // "--co" gives coverage; for poi, "--ca" gives category.
    std::vector<const OptionSpec*> beginning;
    for (const OptionSpec& option : kOptions) {
        if (!(option.subcommands & subcommand.bit))
            continue;
        // An exact name returns at once, even if a longer option that begins with it was collected
        // before.
        if (name == QLatin1String(option.name))
            return &option;
        // The empty name, as in "--=x", would be the beginning of every option; it is left to end
        // as unknown.
        if (!name.isEmpty() && QLatin1String(option.name).startsWith(name))
            beginning.push_back(&option);
    }
    if (beginning.size() == 1)
        return beginning.front();
    if (beginning.size() > 1) {
        QStringList names;
        for (const OptionSpec* option : beginning)
            names << QStringLiteral("--") + QLatin1String(option->name);
        return Fail(
            QStringLiteral("Die Option %1 ist nicht eindeutig: %2.")
                .arg(Quoted(QStringLiteral("--") + name), names.join(QStringLiteral(", "))));
    }
    // This second pass only picks the better message: a full name that exists for another
    // subcommand, such as "--city" after convert, is told apart from an unknown one. A shortened
    // foreign name is reported as unknown.
    for (const OptionSpec& option : kOptions)
        if (name == QLatin1String(option.name))
            return Fail(
                QStringLiteral("Die Option %1 gibt es bei „kestrel %2“ nicht.")
                    .arg(Quoted(QStringLiteral("--") + name), QLatin1String(subcommand.name)));
    return Fail(QStringLiteral("Unbekannte Option %1.").arg(Quoted(QStringLiteral("--") + name)));
}

// One argument of a subcommand's line as read: an option with its value, "--help" or "-h",
// or the "--" that ends the options.
struct Argument {
    enum class Kind { Option, Help, OptionsEnd };
    Kind kind = Kind::Option;
    QString name; // the option's long name, without dashes
    QString value;
};

// The long option arguments[i] ("--name", "--name=value", a unique beginning of the name); an
// option that takes a value without "=" takes the next argument, and i moves past it.
Result<Argument> ReadLongOption(const QStringList& arguments, qsizetype& i,
                                const SubcommandSpec& subcommand) {
    const QString body = arguments[i].mid(2);
    // Only the first "=" separates name and value, so "--category=[amenity=cafe]" gives the name
    // category and the value "[amenity=cafe]".
    const qsizetype equals = body.indexOf(QLatin1Char('='));
    const QString name = equals < 0 ? body : body.left(equals);
    const Result<const OptionSpec*> option = ResolveOption(name, subcommand);
    if (!option)
        return option.failure();
    // Messages show the full name even when the user typed a shortened one.
    const QString longName = QStringLiteral("--") + QLatin1String((*option)->name);
    QString value;
    // The next argument is taken as it stands, even with a leading dash, so "--lon -6.98" works.
    // "--dir=" passes with an empty value; the value is missing only when there is no "=" and no
    // further argument.
    if ((*option)->takesValue) {
        if (equals >= 0)
            value = body.mid(equals + 1);
        else if (i + 1 < arguments.size())
            value = arguments[++i];
        else
            return Fail(QStringLiteral("Der Option %1 fehlt ihr Wert.").arg(Quoted(longName)));
    } else if (equals >= 0) {
        return Fail(QStringLiteral("Die Option %1 nimmt keinen Wert.").arg(Quoted(longName)));
    }
    // Checked after the name is resolved, so that short forms like "--he" ask for help too.
    if (QLatin1String((*option)->name) == QLatin1String(kHelp))
        return Argument{Argument::Kind::Help, {}, {}};
    // The table's name is returned, not the typed one, so "--rad 5" and "--radius 5" end up under
    // the same key.
    return Argument{Argument::Kind::Option, QLatin1String((*option)->name), value};
}

// arguments[i] of a subcommand's line; after "--" every argument is a fault.
Result<Argument> ReadArgument(const QStringList& arguments, qsizetype& i, bool optionsEnded,
                              const SubcommandSpec& subcommand) {
    const QString& argument = arguments[i];
    // optionsEnded is tested first: after "--" even "--help" or a second "--" is a fault. A lone
    // "-" counts as a plain word, not as an option.
    if (optionsEnded || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-"))
        return Fail(QStringLiteral("%1 ist kein Argument von „kestrel %2“; Werte stehen hinter "
                                   "ihrer Option.")
                        .arg(Quoted(argument), QLatin1String(subcommand.name)));
    if (argument == QLatin1String("--"))
        return Argument{Argument::Kind::OptionsEnd, {}, {}};
    // The bare "--" has to be handled before this test, which it would also pass.
    if (argument.startsWith(QLatin1String("--")))
        return ReadLongOption(arguments, i, subcommand);
    if (argument == QLatin1String("-h"))
        return Argument{Argument::Kind::Help, {}, {}};
    // "-h" is the one short option; any other single-dash argument that is not the value of an
    // option ends here, for example "-5".
    return Fail(QStringLiteral("Unbekannte Option %1.").arg(Quoted(argument)));
}

// The options of the subcommand's line, from the third argument on, into line. The first fault
// is told, unless a --help comes later: that one asks for the help.
Result<CommandLine> ReadOptions(const QStringList& arguments, const SubcommandSpec& subcommand,
                                CommandLine line) {
    // The first fault is kept while the loop goes on, because a later help request overrides it:
    // "estimate --foo --help" gives the help, "estimate --foo --bar" reports "--foo".
    std::optional<Failure> fault;
    bool optionsEnded = false;
    // Arguments 0 and 1 are the program and the subcommand. ReadArgument may move i onto a value
    // it consumed, and the loop's own step then goes past it.
    for (qsizetype i = 2; i < arguments.size(); ++i) {
        const Result<Argument> argument = ReadArgument(arguments, i, optionsEnded, subcommand);
        if (!argument) {
            if (!fault)
                fault = argument.failure();
            continue;
        }
        switch (argument->kind) {
        case Argument::Kind::Help:
            line.request = CommandLine::Request::Help;
            return line;
        case Argument::Kind::OptionsEnd:
            optionsEnded = true;
            break;
        case Argument::Kind::Option:
            // Values are appended, so a repeated option keeps all of them in order. A flag such as
            // "--json" is stored with an empty value; its key in options is what shows that it was
            // given.
            line.options[argument->name].append(argument->value);
            break;
        }
    }
    if (fault)
        return *fault;
    return line;
}

// The help strings hold umlauts and other characters outside ASCII, so they must be read with
// QString::fromUtf8; QLatin1String, used for the plain ASCII option names, would garble them.
const char* const kProgramHelp =
    "Aufruf: kestrel [Qt-Optionen]\n"
    "        kestrel BEFEHL [OPTIONEN]\n"
    "\n"
    "Ohne Befehl öffnet kestrel sein Fenster. Die Befehle tun dasselbe ohne Fenster,\n"
    "für Skripte und cron:\n"
    "  estimate  Kacheln und ihre Größe je Zoomstufe eines Gebiets\n"
    "  download  die Kacheln eines Gebiets herunterladen\n"
    "  convert   die geladenen Kacheln in Marlin-Bitmaps umwandeln\n"
    "  poi       die POI eines Gebiets abrufen und die Palm-Datenbank bauen\n"
    "\n"
    "  -h, --help     diese Hilfe; nach einem Befehl die Hilfe des Befehls\n"
    "      --version  die Version\n"
    "\n"
    "Exit-Status: 0 alles erledigt, 1 einzelne Kacheln oder Kategorien fehlgeschlagen,\n"
    "2 Aufruffehler, 3 Lauf konnte nicht beginnen, 130 durch SIGINT oder SIGTERM beendet.\n"
    "\n"
    "Beispiel: kestrel download --city Trier --zoom 12-14 --server https://tiles.example.org/\n";

// Shared by the subcommands whose help entry sets area; these must be the ones that kOptions
// allows city, lat, lon, permalink and radius.
const char* const kAreaHelp =
    "Gebiet, eine Mitte und ein Umkreis:\n"
    "      --city NAME      eine Stadt der Städteliste (Groß- und Kleinschreibung und\n"
    "                       Akzente zählen nicht; sonst ein eindeutiger Anfang)\n"
    "      --lat L --lon L  die Mitte in Grad, mit Dezimalpunkt oder Dezimalkomma\n"
    "      --permalink URL  ein Permalink der OpenStreetMap-Karte\n"
    "      --radius R       der Umkreis in km, mit oder ohne „km“ (Vorgabe 10)\n";

// Describes zoom and coverage together, which works because kOptions gives both to the same
// subcommands, estimate and download.
const char* const kZoomHelp =
    "      --zoom LISTE     Zoomstufen 9 bis 17: 12, 12,13, 12-14 oder gemischt\n"
    "      --coverage A     welche Kacheln: centred (um die Mitte gerundet) oder full\n"
    "                       (jede, die das Gebiet berührt); Vorgabe: TileCoverage\n";

// Covers the three options marked kAll, so it is appended to each subcommand's help without a
// flag.
const char* const kCommonHelp = "      --json           die Zusammenfassung als ein JSON-Objekt\n"
                                "      --quiet          nur Fehler und die Zusammenfassung\n"
                                "  -h, --help           diese Hilfe\n";

// A subcommand's help: its call and what it does, the area's options if it takes an area, then
// its options (the zoom's first if it takes them, the common ones last) and an example.
struct SubcommandHelpText {
    Subcommand subcommand;
    const char* intro;
    // area and zoom only switch shared text blocks on; what is accepted is decided by kOptions,
    // and the two must agree. For poi, area is true and zoom false, just as its bit is set for
    // "radius" but not for "zoom".
    bool area;
    bool zoom;
    const char* options;
    const char* example;
};

// The options text holds only what the shared blocks do not cover. It is empty for estimate, whose
// options all come from the area, zoom and common blocks.
const SubcommandHelpText kSubcommandHelp[] = {
    {Subcommand::Estimate,
     "Aufruf: kestrel estimate GEBIET [--zoom LISTE] [--coverage A]\n"
     "\n"
     "Zeigt je Zoomstufe die Kacheln des Gebiets und ihre geschätzte Größe, dazu die\n"
     "Summe, mit den Zahlen des Fensters (ohne --zoom alle Stufen).\n"
     "\n",
     true, true, "", "kestrel estimate --city Trier --radius 10km --zoom 12-14\n"},
    {Subcommand::Download,
     "Aufruf: kestrel download GEBIET --zoom LISTE [--coverage A] [--server S] [--dir ORDNER]\n"
     "\n"
     "Lädt die Kacheln des Gebiets nach ORDNER/tile/Zoom/x/y.png; eine Kachel, die dort\n"
     "noch aktuell ist, wird nicht noch einmal geholt.\n"
     "\n",
     true, true,
     "      --server S       ein Eintrag der Serverliste des Fensters (ab 0, Vorgabe wie dort)\n"
     "                       oder eine Adresse: ein Präfix, an das Zoom/x/y.png angehängt\n"
     "                       wird, oder eine Vorlage mit {z}, {x} und {y}\n"
     "      --dir ORDNER     der Kachelordner (Vorgabe: der aktuelle Ordner)\n",
     "kestrel download --lat 50.1 --lon 6.98 --radius 5 --zoom 12-14 --dir ~/Karten \\\n"
     "              --server https://tiles.example.org/\n"},
    {Subcommand::Convert,
     "Aufruf: kestrel convert [--dir ORDNER] [--all]\n"
     "\n"
     "Wandelt jede Kachel unter ORDNER/tile mit marlconv in eine Marlin-Bitmap unter\n"
     "ORDNER/tilemrl um, auf allen Kernen (ConverterJobs in kestrel.ini); eine Kachel,\n"
     "deren Marlin-Bitmap nicht älter als sie ist, wird übersprungen.\n"
     "\n",
     false, false,
     "      --dir ORDNER     der Kachelordner (Vorgabe: der aktuelle Ordner)\n"
     "      --all            auch die Kacheln, deren Marlin-Bitmap aktuell ist\n",
     "kestrel convert --dir ~/Karten\n"},
    {Subcommand::Poi,
     "Aufruf: kestrel poi GEBIET [--category K]... [--out ORDNER]\n"
     "\n"
     "Ruft die POI jeder Kategorie im Gebiet ab und baut daraus die Palm-Datenbank\n"
     "QTMX_Table3.pdb.\n"
     "\n",
     true, false,
     "      --category K     eine Gruppe (Food) oder ein Prädikat ([amenity=cafe]) der\n"
     "                       POI-Liste; mehrfach möglich (Vorgabe: die Kategorien, die\n"
     "                       das Fenster beim Start ankreuzt)\n"
     "      --out ORDNER     wohin die Antworten (ORDNER/poi) und die Datenbank kommen\n"
     "                       (Vorgabe: wie im Fenster)\n",
     "kestrel poi --city Bonn --radius 5 --category Food --category [shop=bakery]\n"},
};

QString SubcommandHelp(Subcommand subcommand) {
    for (const SubcommandHelpText& help : kSubcommandHelp) {
        if (help.subcommand != subcommand)
            continue;
        // The area block comes before the heading "Optionen:" because it has a heading of its own;
        // the zoom block has none and must follow it.
        QString text = QString::fromUtf8(help.intro);
        if (help.area)
            text += QString::fromUtf8(kAreaHelp);
        text += QStringLiteral("Optionen:\n");
        if (help.zoom)
            text += QString::fromUtf8(kZoomHelp);
        return text + QString::fromUtf8(help.options) + QString::fromUtf8(kCommonHelp) +
               QStringLiteral("\nBeispiel: ") + QString::fromUtf8(help.example);
    }
    // Reached only for a subcommand that has no entry in kSubcommandHelp.
    return {};
}

} // namespace

// The reverse of FindSubcommand over the same table; a value without a row gives an empty string.
QString SubcommandName(Subcommand subcommand) {
    for (const SubcommandSpec& spec : kSubcommands)
        if (spec.subcommand == subcommand)
            return QLatin1String(spec.name);
    return {};
}

// The last value wins: after "--zoom 12 --zoom 14" this gives "14", while Values gives both. An
// absent option and one with an empty value look the same here, so a flag has to be looked up in
// options itself.
QString CommandLine::Value(const QString& name) const {
    const auto found = options.find(name);
    return found == options.end() || found->second.isEmpty() ? QString() : found->second.back();
}

QStringList CommandLine::Values(const QString& name) const {
    const auto found = options.find(name);
    return found == options.end() ? QStringList() : found->second;
}

bool IsCommandLine(const QStringList& arguments) {
    if (arguments.size() < 2)
        return false;
    const QString& first = arguments[1];
    // Any first word without a dash counts, even an unknown one, so that a mistyped command gets
    // an error from ParseCommandLine instead of a window. Other dashed arguments, such as Qt's
    // "-style", lead to the window, even if a command name follows them.
    return !first.startsWith(QLatin1Char('-')) || first == QLatin1String("--help") ||
           first == QLatin1String("-h") || first == QLatin1String("--version");
}

// Looks at the first argument alone, so it gives the subcommand even when the options behind it
// are faulty. For "--help", "--version" and unknown words it gives nothing.
std::optional<Subcommand> SubcommandOf(const QStringList& arguments) {
    if (arguments.size() < 2)
        return std::nullopt;
    if (const SubcommandSpec* spec = FindSubcommand(arguments[1]))
        return spec->subcommand;
    return std::nullopt;
}

Result<CommandLine> ParseCommandLine(const QStringList& arguments) {
    CommandLine line;
    if (arguments.size() < 2)
        return Fail(QStringLiteral("Es fehlt ein Befehl: estimate, download, convert oder poi."));
    const QString& first = arguments[1];
    // Help and version are handled before the subcommand lookup, which would reject them as
    // unknown; whatever follows them is ignored.
    if (first == QLatin1String("--help") || first == QLatin1String("-h")) {
        line.request = CommandLine::Request::Help;
        return line;
    }
    if (first == QLatin1String("--version")) {
        line.request = CommandLine::Request::Version;
        return line;
    }
    const SubcommandSpec* subcommand = FindSubcommand(first);
    if (subcommand == nullptr)
        return Fail(QStringLiteral("Unbekannter Befehl %1; die Befehle sind estimate, download, "
                                   "convert und poi.")
                        .arg(Quoted(first)));
    // Set before the options are read, so that a help request among them still carries the
    // subcommand whose help is wanted.
    line.subcommand = subcommand->subcommand;
    return ReadOptions(arguments, *subcommand, std::move(line));
}

// Without a subcommand, as after a plain "kestrel --help", the text is the program's general help.
QString HelpText(std::optional<Subcommand> subcommand) {
    return subcommand ? SubcommandHelp(*subcommand) : QString::fromUtf8(kProgramHelp);
}

QString VersionText() {
    return QStringLiteral("kestrel %1.%2.%3")
        .arg(kVersionMajor)
        .arg(kVersionMinor)
        .arg(kVersionRevision);
}

} // namespace kestrel
