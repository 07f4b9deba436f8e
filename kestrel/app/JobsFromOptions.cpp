/*
 * Turns command line options into the same job structures the window's controls fill. The centre,
 * the radius and the coverage give an AreaEstimate, from which the download takes its tile ranges
 * and the point query its bounding box; the conversion needs no area. Each step returns a Result,
 * and the first failure is handed up with its German text. Numbers pass through the window's field
 * format where the window would do the same, so both ways agree on the tiles.
 */
#include "JobsFromOptions.h"

#include "CityByName.h"
#include "area/Coordinates.h"
#include "area/Permalink.h"
#include "base/Numbers.h"
#include "download/TileServers.h"

#include <QDir>
#include <QFileInfo>
#include <set>

namespace kestrel {

namespace {

constexpr double kDefaultRadiusKm = 10;

QString Quoted(const QString& text) {
    return QStringLiteral("„%1“").arg(text);
}

// A number of the command line: a decimal point or a decimal comma, as the user types it.
std::optional<double> OptionNumber(const QString& text) {
    // Both spellings reach ParseFieldNumber in the comma form: "50.1" and "50,1" are each parsed
    // as "50,1".
    QString german = text.trimmed();
    german.replace(QLatin1Char('.'), QLatin1Char(','));
    return ParseFieldNumber(german);
}

// Reads a coordinate in degrees. The limit is 90 for a latitude and 180 for a longitude, and both
// ends are allowed; option is the bare name, to which the messages add the dashes.
Result<double> Degrees(const char* option, const QString& text, double limit) {
    const std::optional<double> value = OptionNumber(text);
    if (!value)
        return Fail(QStringLiteral("Der Wert %1 von --%2 ist keine Gradzahl (etwa 50.1 oder "
                                   "50,1).")
                        .arg(Quoted(text), QLatin1String(option)));
    if (*value < -limit || *value > limit)
        return Fail(QStringLiteral("Der Wert %1 von --%2 liegt nicht zwischen -%3 und %3.")
                        .arg(Quoted(text), QLatin1String(option), QString::number(limit)));
    return *value;
}

// A number as a field holds it once the window has written it there.
double AsShown(double value) {
    // Writing the number as text and reading it back gives it the rounding of a field. If the text
    // cannot be read back, the number is kept as it was.
    return ParseFieldNumber(FormatFieldNumber(value)).value_or(value);
}

// The middle of the area in degrees, already checked or taken from the city table.
struct Centre {
    double lat = 0;
    double lon = 0;
};

// Accepts exactly one of the three ways to name a centre. The forms are counted first, so a
// conflict is reported before any value is parsed.
Result<Centre> CentreFromOptions(const CommandLine& line, const CityTable& cities) {
    const bool city = line.Has(QStringLiteral("city"));
    // Either option alone counts as this form, so that a lone --lat is told that --lon is missing
    // rather than that the centre is.
    const bool coordinates = line.Has(QStringLiteral("lat")) || line.Has(QStringLiteral("lon"));
    const bool permalink = line.Has(QStringLiteral("permalink"));
    // --lat with --lon adds 1, not 2. --city together with --lat gives 2 and is refused below.
    const int forms = int(city) + int(coordinates) + int(permalink);
    if (forms == 0)
        return Fail(QStringLiteral("Es fehlt die Mitte des Gebiets: --city, --lat mit --lon oder "
                                   "--permalink."));
    if (forms > 1)
        return Fail(QStringLiteral("Die Mitte des Gebiets ist mehrfach angegeben; bitte nur "
                                   "eines von --city, --lat mit --lon und --permalink."));
    if (city) {
        const Result<int> entry = FindCity(cities, line.Value(QStringLiteral("city")));
        if (!entry)
            return entry.failure();
        // The city box writes the city's numbers into the centre fields, and the area is read
        // from there.
        const auto i = static_cast<std::size_t>(*entry);
        return Centre{AsShown(cities.CityLat[i]), AsShown(cities.CityLon[i])};
    }
    if (coordinates) {
        if (!line.Has(QStringLiteral("lat")))
            return Fail(QStringLiteral("Zu --lon fehlt --lat."));
        if (!line.Has(QStringLiteral("lon")))
            return Fail(QStringLiteral("Zu --lat fehlt --lon."));
        const Result<double> lat = Degrees("lat", line.Value(QStringLiteral("lat")), 90);
        if (!lat)
            return lat.failure();
        const Result<double> lon = Degrees("lon", line.Value(QStringLiteral("lon")), 180);
        if (!lon)
            return lon.failure();
        return Centre{*lat, *lon};
    }
    const QString link = line.Value(QStringLiteral("permalink"));
    const std::optional<PermalinkCentre> texts = ParsePermalinkText(link);
    // Built ahead because two cases share it: a link in which no centre is found, and one whose
    // centre texts are not numbers.
    const Failure noCentre =
        Fail(QStringLiteral("Der Permalink %1 nennt keine Mitte; erwartet wird eine "
                            "Adresse der Karte wie …/?lat=50.1&lon=6.98&zoom=12 oder "
                            "…/#map=12/50.1/6.98.")
                 .arg(Quoted(link)));
    if (!texts)
        return noCentre;
    // These texts are parsed as field texts directly, without the change from point to comma that
    // OptionNumber makes.
    const std::optional<double> lat = ParseFieldNumber(texts->lat);
    const std::optional<double> lon = ParseFieldNumber(texts->lon);
    if (!lat || !lon)
        return noCentre;
    if (*lat < -90 || *lat > 90 || *lon < -180 || *lon > 180)
        return Fail(QStringLiteral("Der Permalink %1 nennt eine Mitte außerhalb der Erde "
                                   "(Breite %2, Länge %3).")
                        .arg(Quoted(link), texts->lat, texts->lon));
    return Centre{*lat, *lon};
}

// Reads one zoom level. text is the number alone, while part is the whole list item, so that the
// message for "12-99" quotes the item as typed.
Result<int> ZoomLevel(const QString& text, const QString& part) {
    // An empty text starts as no number. That is how "-14" fails: its left half is empty.
    bool digits = !text.isEmpty();
    for (const QChar c : text)
        digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    // 0 stands for anything unreadable and falls to the range check below. Only plain digits
    // count, so "+9" is refused, and so is "012" for its three characters.
    const int zoom = digits && text.size() <= 2 ? text.toInt() : 0;
    if (!IsOfferedZoom(zoom))
        return Fail(QStringLiteral("%1 in --zoom ist keine Zoomstufe von 9 bis 17 (erlaubt sind "
                                   "etwa 12, 12,13, 12-14 oder 9,12-14).")
                        .arg(Quoted(part)));
    return zoom;
}

// A relative path is resolved against the current folder, and cleanPath removes "." and ".."
// steps. Only a blank text fails; whether the folder exists is not checked.
Result<QString> AbsoluteFolder(const char* option, const QString& text) {
    if (text.trimmed().isEmpty())
        return Fail(QStringLiteral("Der Ordner von --%1 ist leer.").arg(QLatin1String(option)));
    return QDir::cleanPath(QFileInfo(text).absoluteFilePath());
}

} // namespace

Result<double> RadiusFromOptions(const CommandLine& line) {
    if (!line.Has(QStringLiteral("radius")))
        return kDefaultRadiusKm;
    const QString text = line.Value(QStringLiteral("radius"));
    QString number = text.trimmed();
    // Removes the two letters of the unit. "10 km" leaves "10 ", whose space OptionNumber trims;
    // "10KM" works as well.
    if (number.endsWith(QLatin1String("km"), Qt::CaseInsensitive))
        number.chop(2);
    if (const std::optional<double> value = OptionNumber(number))
        return *value;
    return Fail(QStringLiteral("Der Wert %1 von --radius ist kein Umkreis in km (etwa 10 oder "
                               "10km).")
                    .arg(Quoted(text)));
}

// Must stay in step with CentreFromOptions, which looks into the city table only when --city is
// given.
bool AreaNeedsCities(const CommandLine& line) {
    return line.Has(QStringLiteral("city"));
}

// The fallback applies only when the option is absent. A value that cannot be read is an error and
// does not fall back.
Result<TileCoverage> CoverageFromOptions(const CommandLine& line, TileCoverage fallback) {
    if (!line.Has(QStringLiteral("coverage")))
        return fallback;
    const QString text = line.Value(QStringLiteral("coverage")).trimmed();
    if (const std::optional<TileCoverage> coverage = ParseTileCoverage(text))
        return *coverage;
    return Fail(QStringLiteral("Der Wert %1 von --coverage ist weder centred noch full.")
                    .arg(Quoted(text)));
}

// Checks the centre, the radius and the coverage in that order, so with several wrong options the
// user is told of the first of these.
Result<AreaEstimate> AreaFromOptions(const CommandLine& line, const CityTable& cities,
                                     TileCoverage defaultCoverage) {
    const Result<Centre> centre = CentreFromOptions(line, cities);
    if (!centre)
        return centre.failure();
    const Result<double> radius = RadiusFromOptions(line);
    if (!radius)
        return radius.failure();
    const Result<TileCoverage> coverage = CoverageFromOptions(line, defaultCoverage);
    if (!coverage)
        return coverage.failure();
    return EstimateArea(centre->lat, centre->lon, *radius, kPi, *coverage);
}

Result<std::vector<int>> ZoomLevelsFromText(const QString& list) {
    // The set sorts the levels and drops repeats: "12-14,9,13" gives 9, 12, 13, 14.
    std::set<int> levels;
    // Empty parts are kept by split, so "12,,13", a trailing comma and an empty list each fail in
    // ZoomLevel instead of being passed over.
    for (const QString& part : list.split(QLatin1Char(','))) {
        const QString item = part.trimmed();
        // Only the first dash divides the item. "12-13-14" leaves "13-14" as the upper end, which
        // ZoomLevel refuses.
        const qsizetype dash = item.indexOf(QLatin1Char('-'));
        if (dash < 0) {
            const Result<int> zoom = ZoomLevel(item, part);
            if (!zoom)
                return zoom.failure();
            levels.insert(*zoom);
            continue;
        }
        const Result<int> from = ZoomLevel(item.left(dash).trimmed(), part);
        if (!from)
            return from.failure();
        const Result<int> to = ZoomLevel(item.mid(dash + 1).trimmed(), part);
        if (!to)
            return to.failure();
        // Equal ends are a valid range of one level: "12-12" gives 12, while "14-12" fails.
        if (*to < *from)
            return Fail(QStringLiteral("%1 in --zoom ist keine Folge von Zoomstufen: die erste "
                                       "muss die kleinere sein (etwa 12-14).")
                            .arg(Quoted(part)));
        for (int z = *from; z <= *to; ++z)
            levels.insert(z);
    }
    return std::vector<int>(levels.begin(), levels.end());
}

Result<std::vector<int>> ZoomLevelsFromOptions(const CommandLine& line) {
    if (line.Has(QStringLiteral("zoom")))
        return ZoomLevelsFromText(line.Value(QStringLiteral("zoom")));
    std::vector<int> all;
    for (int z = kFirstZoom; z <= kLastZoom; ++z)
        all.push_back(z);
    return all;
}

Result<QString> ServerFromOptions(const CommandLine& line, const ProgramSettings& settings,
                                  const TileSourceSettings& sources) {
    const QStringList servers = TileServerList(settings, sources);
    // QStringList's value gives an empty text for an index outside the list, where the brackets
    // operator would need a valid one.
    if (!line.Has(QStringLiteral("server")))
        return servers.value(DefaultTileServer(settings));
    const QString text = line.Value(QStringLiteral("server")).trimmed();
    bool isIndex = false;
    const int index = text.toInt(&isIndex);
    // toInt also reads "+3" and "-0" as numbers. Both are refused as entries and end in the
    // message about the list's range.
    if (isIndex && !text.startsWith(QLatin1Char('+')) && !text.startsWith(QLatin1Char('-')) &&
        index >= 0 && index < servers.size())
        return servers[index];
    // A whole number outside the list stops here and is not tried as an address. One too large for
    // an int is no number to toInt and gets the last message instead.
    if (isIndex)
        return Fail(QStringLiteral("Die Serverliste hat die Einträge 0 bis %1; %2 ist keiner.")
                        .arg(servers.size() - 1)
                        .arg(Quoted(text)));
    if (text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
        text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        // A bare server ("https://tiles.example.org") takes its tiles from its root: the zoom
        // cannot be meant as part of its host name.
        if (!text.mid(text.indexOf(QLatin1String("://")) + 3).contains(QLatin1Char('/')))
            return text + QLatin1Char('/');
        return text;
    }
    return Fail(QStringLiteral("Der Wert %1 von --server ist weder ein Eintrag der Serverliste "
                               "(0 bis %2) noch eine Adresse mit http:// oder https://.")
                    .arg(Quoted(text), QString::number(servers.size() - 1)));
}

// Tiles go to the current folder by default, but an empty --dir is an error and does not mean the
// default.
Result<QString> TilesDirFromOptions(const CommandLine& line) {
    if (!line.Has(QStringLiteral("dir")))
        return QDir::currentPath();
    return AbsoluteFolder("dir", line.Value(QStringLiteral("dir")));
}

Result<DownloadJob> DownloadJobFromOptions(const CommandLine& line, const AreaEstimate& area,
                                           const ProgramSettings& settings,
                                           const QString& settingsFileName) {
    // This check must come before ZoomLevelsFromOptions, which would take a missing --zoom as all
    // levels from 9 to 17 and so start a far larger download than was asked for.
    if (!line.Has(QStringLiteral("zoom")))
        return Fail(QStringLiteral("Es fehlt --zoom mit den Zoomstufen, etwa --zoom 12-14."));
    const Result<std::vector<int>> levels = ZoomLevelsFromOptions(line);
    if (!levels)
        return levels.failure();
    // The sources are read from the settings file at this point, so that its own servers count as
    // list entries for --server.
    const Result<QString> server =
        ServerFromOptions(line, settings, ReadTileSourceSettings(settingsFileName));
    if (!server)
        return server.failure();
    const Result<QString> tilesDir = TilesDirFromOptions(line);
    if (!tilesDir)
        return tilesDir.failure();
    DownloadJob job;
    job.tilesDir = *tilesDir;
    job.serverPrefix = *server;
    for (const int z : *levels)
        job.levels.push_back({z, area.zooms[z].range});
    job.settings = settings;
    job.settingsFileName = settingsFileName;
    return job;
}

Result<ConversionJob> ConversionJobFromOptions(const CommandLine& line, const QString& converter,
                                               const ProgramSettings& settings) {
    const Result<QString> tilesDir = TilesDirFromOptions(line);
    if (!tilesDir)
        return tilesDir.failure();
    ConversionJob job = ConversionJobFor(*tilesDir, converter, settings);
    // The option can only switch this on. Without it, whatever ConversionJobFor took from the
    // settings stands.
    if (line.Has(QStringLiteral("all")))
        job.convertAll = true;
    return job;
}

// Collects row numbers first and builds the categories from them afterwards. The order on the
// command line therefore has no effect, and a row named by both its group and its predicate
// appears once.
Result<std::vector<PoiJobCategory>>
PoiCategoriesFromOptions(const CommandLine& line, const std::vector<PoiPreset>& presets) {
    std::set<std::size_t> rows;
    const QStringList wanted = line.Values(QStringLiteral("category"));
    // The second condition keeps the loop from running at all when --category was given, so the
    // default rows are not mixed with the wanted ones.
    for (std::size_t row = 0; row < presets.size() && wanted.isEmpty(); ++row)
        if (CheckedByDefault(presets[row].predicate))
            rows.insert(row);
    for (const QString& given : wanted) {
        const QString text = given.trimmed();
        // "amenity=cafe" becomes "[amenity=cafe]"; text that already starts with a bracket is left
        // alone.
        const QString predicate =
            text.startsWith(QLatin1Char('[')) ? text : QLatin1Char('[') + text + QLatin1Char(']');
        bool found = false;
        for (std::size_t row = 0; row < presets.size(); ++row) {
            const PoiPreset& preset = presets[row];
            // The search goes on after a match because a group usually covers several rows. Group
            // names match in any case, predicates only exactly.
            if (preset.group.compare(text, Qt::CaseInsensitive) == 0 ||
                preset.predicate == predicate) {
                rows.insert(row);
                found = true;
            }
        }
        if (found)
            continue;
        // Lists each group once, in the order of the presets, for the message.
        QStringList groups;
        for (const PoiPreset& preset : presets)
            if (!groups.contains(preset.group))
                groups << preset.group;
        return Fail(QStringLiteral("Die Kategorie %1 ist weder eine Gruppe noch ein Prädikat der "
                                   "POI-Liste. Die Gruppen: %2.")
                        .arg(Quoted(given), groups.join(QStringLiteral(", "))));
    }
    std::vector<PoiJobCategory> categories;
    for (const std::size_t row : rows)
        categories.push_back(
            {static_cast<int>(row) + 1, presets[row].group, presets[row].predicate});
    return categories;
}

// Builds the query from the area's centre and corner, passed as the four coordinates in the order
// of the window's fields. The categories are checked before the box, and --out last.
Result<PoiJob> PoiJobFromOptions(const CommandLine& line, const AreaEstimate& area,
                                 const std::vector<PoiPreset>& presets,
                                 const ProgramSettings& settings, const PoiFolders& windowFolders) {
    Result<std::vector<PoiJobCategory>> categories = PoiCategoriesFromOptions(line, presets);
    if (!categories)
        return categories.failure();
    // The fields' texts, as the window's job reads them.
    Result<QString> box = BoundingBoxPredicate(
        FormatFieldNumber(area.centreLat), FormatFieldNumber(area.centreLon),
        FormatFieldNumber(area.corner.lat), FormatFieldNumber(area.corner.lon));
    if (!box)
        return box.failure();
    PoiJob job;
    job.boundingBox = *box;
    job.categories = std::move(*categories);
    job.settings = settings;
    job.folders = windowFolders;
    // --out replaces the window's folders as a whole; none of them is kept beside the new ones.
    if (line.Has(QStringLiteral("out"))) {
        const Result<QString> out = AbsoluteFolder("out", line.Value(QStringLiteral("out")));
        if (!out)
            return out.failure();
        job.folders = PoiFoldersIn(*out);
    }
    return job;
}

} // namespace kestrel
