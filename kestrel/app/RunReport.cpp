/*
 * Turns the finished summaries of the download, convert and POI runs, and an area estimate, into
 * text lines, JSON objects and exit codes. The text and the JSON of a run read the same summary,
 * and both take the name of its end from one table, so they agree on how it ended. Shared helpers
 * supply the fields, units and exit rules common to the runs, and each overload adds its own
 * counts. Nothing here keeps state or prints; the results are returned to the caller.
 */
#include "RunReport.h"

#include "base/Numbers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <initializer_list>

namespace kestrel {

namespace {

// How each end of a run is named in the JSON summary and told at the end of the summary line.
struct EndText {
    RunEnd end;
    const char* name;
    // Brings its own leading comma, because it is appended straight to the finished line; the
    // empty text of a finished run leaves that line as it is.
    const char* words;
};

// clang-format off
const EndText kEndTexts[] = {
    {RunEnd::Finished,   "finished",    ""},
    {RunEnd::Stopped,    "stopped",     ", abgebrochen"},
    {RunEnd::NotStarted, "not started", ", nicht begonnen"},
    {RunEnd::Broken,     "broken",      ", abgebrochen"},
};
// clang-format on

const EndText* EndTextOf(RunEnd end) {
    for (const EndText& text : kEndTexts)
        if (text.end == end)
            return &text;
    // An end without a row in the table: EndWords and EndName both turn this into an empty string,
    // so callers need no check of their own.
    return nullptr;
}

QString EndWords(RunEnd end) {
    const EndText* text = EndTextOf(end);
    return text != nullptr ? QString::fromUtf8(text->words) : QString();
}

QString EndName(RunEnd end) {
    const EndText* text = EndTextOf(end);
    return text != nullptr ? QString::fromUtf8(text->name) : QString();
}

// One decimal, with a point in every locale, as QString::number ignores the user's settings: 12449
// ms gives "12.4 s".
QString Seconds(qint64 ms) {
    return QString::number(static_cast<double>(ms) / 1000, 'f', 1) + QStringLiteral(" s");
}

// Counts 1024 * 1024 bytes to the megabyte, so 1572864 bytes give "1.5 MB".
QString Megabytes(qint64 bytes) {
    return QString::number(static_cast<double>(bytes) / (1024 * 1024), 'f', 1) +
           QStringLiteral(" MB");
}

// A coordinate as the window's field shows it, with a decimal point.
QString Degrees(double value) {
    return FormatFieldNumber(value).replace(QLatin1Char(','), QLatin1Char('.'));
}

// The fields that every run's object starts with. The seconds keep their milliseconds here, so
// 12449 ms is 12.449 in the JSON but 12.4 in the summary line.
QJsonObject Common(const QString& command, const RunSummary& summary) {
    QJsonObject object{{QStringLiteral("command"), command},
                       {QStringLiteral("end"), EndName(summary.end)},
                       {QStringLiteral("seconds"), static_cast<double>(summary.elapsedMs) / 1000}};
    // The key is left out when there is no reason, so a reader has to test for it.
    if (!summary.reason.isEmpty())
        object.insert(QStringLiteral("reason"), summary.reason);
    return object;
}

struct Count {
    const char* key;
    // Filled from braces, which refuse narrowing: an unsigned 64-bit size must be cast before it
    // goes in.
    qint64 value;
};

// Works on its own copy of the object and returns it. Inserting replaces an equal key, so a count
// must not be named like a field of Common, such as "end" or "seconds".
QJsonObject WithCounts(QJsonObject object, std::initializer_list<Count> counts) {
    for (const Count& count : counts)
        object.insert(QLatin1String(count.key), count.value);
    return object;
}

// Failures matter only to a finished run: a stopped one gives kExitStopped even if some tiles
// failed, and a broken one gives kExitSomeFailed even if none did.
int ExitCodeOf(const RunSummary& summary, bool someFailed) {
    switch (summary.end) {
    case RunEnd::Finished:
        return someFailed ? kExitSomeFailed : kExitDone;
    case RunEnd::Stopped:
        return kExitStopped;
    case RunEnd::NotStarted:
        return kExitNotStarted;
    case RunEnd::Broken:
        return kExitSomeFailed;
    }
    // Reached only by a value that has no case above; it counts as a failure, so that a script
    // does not take it for success.
    return kExitSomeFailed;
}

QJsonObject Point(double lat, double lon) {
    return {{QStringLiteral("lat"), lat}, {QStringLiteral("lon"), lon}};
}

struct EstimateTotal {
    qint64 tiles = 0;
    qint64 kBytes = 0;
    qint64 mBytes = 0;
};

// Each level is used directly as an index into area.zooms, so callers must pass only levels that
// it holds. A level listed twice is counted twice, and an empty list gives zeros.
EstimateTotal TotalOf(const AreaEstimate& area, const std::vector<int>& levels) {
    EstimateTotal total;
    for (const int z : levels) {
        const ZoomEstimate& e = area.zooms[z];
        total.tiles += e.count;
        total.kBytes += e.kBytes;
        // Sums the levels' own megabytes instead of converting the kB total, so the two totals
        // need not match exactly: levels of 4 and 1 MB give 5.
        total.mBytes += e.mBytes;
    }
    return total;
}

} // namespace

QString SummaryLine(const DownloadSummary& s) {
    // All values go into a single arg call, which fills the markers in one pass. Scripts read this
    // line, so the order and wording of its parts must stay; a stopped run ends in "12.4 s,
    // abgebrochen".
    return QStringLiteral("download: %1 tiles, %2 new, %3 unchanged, %4 current, %5 failed, %6, %7")
               .arg(QString::number(s.total), QString::number(s.fresh),
                    QString::number(s.unchanged), QString::number(s.current),
                    QString::number(s.failed), Megabytes(s.bytes), Seconds(s.elapsedMs)) +
           EndWords(s.end);
}

QString SummaryLine(const ConversionSummary& s) {
    return QStringLiteral("convert: %1 tiles, %2 converted, %3 current, %4 failed, %5")
               .arg(QString::number(s.total), QString::number(s.converted),
                    QString::number(s.current), QString::number(s.failed), Seconds(s.elapsedMs)) +
           EndWords(s.end);
}

// The failed categories are a list here, not a count, so its size is printed. The records appear
// whether or not a database was built, unlike in the JSON.
QString SummaryLine(const PoiSummary& s) {
    return QStringLiteral("poi: %1 categories, %2 fetched, %3 failed, %4 records, %5")
               .arg(QString::number(s.total), QString::number(s.fetched),
                    QString::number(s.failed.size()), QString::number(s.build.records),
                    Seconds(s.elapsedMs)) +
           EndWords(s.end);
}

QJsonObject SummaryJson(const DownloadSummary& s) {
    return WithCounts(Common(QStringLiteral("download"), s), {{"tiles", s.total},
                                                              {"done", s.done},
                                                              {"new", s.fresh},
                                                              {"unchanged", s.unchanged},
                                                              {"current", s.current},
                                                              {"failed", s.failed},
                                                              {"bytes", s.bytes}});
}

QJsonObject SummaryJson(const ConversionSummary& s) {
    return WithCounts(Common(QStringLiteral("convert"), s), {{"tiles", s.total},
                                                             {"done", s.done},
                                                             {"converted", s.converted},
                                                             {"current", s.current},
                                                             {"failed", s.failed}});
}

QJsonObject SummaryJson(const PoiSummary& s) {
    QJsonObject object = WithCounts(Common(QStringLiteral("poi"), s),
                                    {{"categories", s.total},
                                     {"done", s.done},
                                     {"fetched", s.fetched},
                                     {"failed", static_cast<qint64>(s.failed.size())}});
    // Names each failed category beside the plain count under "failed". The array is inserted even
    // when empty, so readers can loop over it without a test.
    QJsonArray failed;
    for (const PoiFailedCategory& category : s.failed)
        failed.append(QJsonObject{{QStringLiteral("group"), category.group},
                                  {QStringLiteral("predicate"), category.predicate},
                                  {QStringLiteral("reason"), category.reason}});
    object.insert(QStringLiteral("failedCategories"), failed);
    // These three keys exist only when the database was built; their absence tells a reader that
    // there is none.
    if (s.built) {
        object.insert(QStringLiteral("database"), s.build.databasePath);
        object.insert(QStringLiteral("records"), s.build.records);
        object.insert(QStringLiteral("skippedFiles"), s.build.skippedFiles);
    }
    return object;
}

int ExitCode(const DownloadSummary& s) {
    return ExitCodeOf(s, s.failed > 0);
}

int ExitCode(const ConversionSummary& s) {
    return ExitCodeOf(s, s.failed > 0);
}

// One failed category is enough to turn a finished run's code from 0 into 1.
int ExitCode(const PoiSummary& s) {
    return ExitCodeOf(s, !s.failed.empty());
}

QStringList EstimateLines(const AreaEstimate& area, double radiusKm,
                          const std::vector<int>& levels) {
    QStringList lines{QStringLiteral("centre %1 %2, corner %3 %4, radius %5 km")
                          .arg(Degrees(area.centreLat), Degrees(area.centreLon),
                               Degrees(area.corner.lat), Degrees(area.corner.lon),
                               Degrees(radiusKm))};
    // Follows the caller's order of levels. Two levels give four lines in all: the area, one for
    // each level and the total; no levels leave the area and a total of zeros.
    for (const int z : levels) {
        const ZoomEstimate& e = area.zooms[z];
        lines << QStringLiteral("zoom %1: %2 tiles, %3 kB, %4 MB")
                     .arg(QString::number(z), QString::number(e.count), QString::number(e.kBytes),
                          QString::number(e.mBytes));
    }
    const EstimateTotal total = TotalOf(area, levels);
    lines << QStringLiteral("total: %1 tiles, %2 kB, %3 MB")
                 .arg(QString::number(total.tiles), QString::number(total.kBytes),
                      QString::number(total.mBytes));
    return lines;
}

// Carries the same numbers as EstimateLines, but coordinates and radius go in as raw doubles,
// without the field formatting of the text.
QJsonObject EstimateJson(const AreaEstimate& area, double radiusKm,
                         const std::vector<int>& levels) {
    QJsonArray zooms;
    for (const int z : levels) {
        const ZoomEstimate& e = area.zooms[z];
        zooms.append(QJsonObject{{QStringLiteral("zoom"), z},
                                 {QStringLiteral("tiles"), static_cast<qint64>(e.count)},
                                 {QStringLiteral("kBytes"), static_cast<qint64>(e.kBytes)},
                                 {QStringLiteral("mBytes"), static_cast<qint64>(e.mBytes)}});
    }
    const EstimateTotal total = TotalOf(area, levels);
    return {{QStringLiteral("command"), QStringLiteral("estimate")},
            {QStringLiteral("centre"), Point(area.centreLat, area.centreLon)},
            {QStringLiteral("corner"), Point(area.corner.lat, area.corner.lon)},
            {QStringLiteral("radiusKm"), radiusKm},
            {QStringLiteral("zooms"), zooms},
            {QStringLiteral("total"), QJsonObject{{QStringLiteral("tiles"), total.tiles},
                                                  {QStringLiteral("kBytes"), total.kBytes},
                                                  {QStringLiteral("mBytes"), total.mBytes}}}};
}

QString JsonLine(const QJsonObject& object) {
    // Compact output has no line breaks, and those inside strings are escaped, so the object stays
    // on one line; the caller adds the final newline. QJsonObject sorts its keys, so they appear
    // alphabetically, not in the order of insertion.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace kestrel
