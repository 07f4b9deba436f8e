#include "PoiQuery.h"

#include "OverpassReply.h"
#include "ReplyFile.h"
#include "window/Numbers.h"
#include "window/TextUtil.h"

#include <QDir>
#include <QElapsedTimer>

namespace kestrel {

namespace {

constexpr int kMaxRow = 999; // the builder takes the group back by dropping three digits

// '#' would end the address and '?' begin its query: neither may come from a predicate.
QString AddressText(QString text) {
    text.replace(QLatin1Char('#'), QLatin1String("%23"));
    text.replace(QLatin1Char('?'), QLatin1String("%3F"));
    return text;
}

// What one category's request came to.
struct CategoryOutcome {
    Result<void> stored;
    // The server turned the client away or could not be reached: every further request would
    // meet the same.
    bool serverGone = false;
};

// One category: the reply streamed by the fetch layer into a reply file in scratchFolder, then
// checked and stored from there; the older response file stays unless the whole reply is sound.
CategoryOutcome FetchCategory(Fetcher& fetcher, const ProgramSettings& settings,
                              const QString& predicate, const QString& boundingBox,
                              const QString& path, const QString& scratchFolder, RunView& view) {
    const StopCheck stop = [&view] { return view.StopRequested(); };
    ReplyFile reply;
    if (Result<void> opened = reply.Open(scratchFolder); !opened)
        return {opened, false};
    FetchOptions options;
    options.noCache = true;
    const FetchResult fetched =
        fetcher.FetchToSink(PoiRequestUrl(settings, predicate, boundingBox), reply.Sink(), options,
                            [&view] { return !view.StopRequested(); });
    if (fetched.stopped)
        return {Stop(), false};
    if (!fetched.ok)
        return {Fail(fetched.reason), fetched.refusedByServer || fetched.connectFailed};
    if (Result<void> rewound = reply.Rewind(); !rewound)
        return {rewound, false};
    if (settings.PoiProtocol == PoiProtocol::Xapi)
        return {StoreHistoricReply(reply.Device(), path, stop), false};
    return {
        WriteHistoricReply(reply.Device(), HistoricRequestPath(predicate, boundingBox), path, stop),
        false};
}

QString FailureMessage(const std::vector<PoiFailedCategory>& failed) {
    QString message = QStringLiteral("Für diese Kategorien kamen keine neuen Daten; ihre älteren "
                                     "Daten (falls vorhanden) werden verwendet:");
    for (const PoiFailedCategory& category : failed)
        message +=
            QStringLiteral("\n%1 %2: %3").arg(category.group, category.predicate, category.reason);
    message += QStringLiteral("\n\nMit „Abbrechen“ wird keine Datenbank erstellt.");
    return message;
}

} // namespace

Result<QString> BoundingBoxPredicate(const QString& lat1, const QString& lon1, const QString& lat2,
                                     const QString& lon2) {
    const auto la1 = ParseFieldNumber(lat1), lo1 = ParseFieldNumber(lon1);
    const auto la2 = ParseFieldNumber(lat2), lo2 = ParseFieldNumber(lon2);
    if (!la1 || !lo1 || !la2 || !lo2)
        return Fail(QStringLiteral("Die Koordinaten der Mitte und der Ecke müssen Zahlen sein "
                                   "(etwa 50,1). Es wurden keine POI abgerufen."));
    const double west = *lo1 - (*lo2 - *lo1);
    const double south = *la1 - (*la2 - *la1);
    // The semicolons stand for the separators while the decimal commas become points.
    QString box = QStringLiteral("[bbox=") + FormatFieldNumber(west) + QLatin1Char(';') +
                  FormatFieldNumber(south) + QLatin1Char(';') + lon2.trimmed() + QLatin1Char(';') +
                  lat2.trimmed() + QLatin1Char(']');
    box = ReplaceText(box, QStringLiteral(","), QStringLiteral("."));
    box = ReplaceText(box, QStringLiteral(";"), QStringLiteral(","));
    return box;
}

QString PoiResponseFileName(const QString& group, int row) {
    return group + QStringLiteral("%1.xml").arg(row, 3, 10, QLatin1Char('0'));
}

QString GroupFileNameProblem(const QString& group) {
    if (group.contains(QLatin1String("..")))
        return QStringLiteral("die Gruppe enthält „..“");
    if (group.startsWith(QLatin1Char('.')))
        return QStringLiteral("die Gruppe beginnt mit einem Punkt");
    for (const QChar ch : group) {
        if (ch.unicode() < 0x20 || ch.unicode() == 0x7F)
            return QStringLiteral("die Gruppe enthält ein Steuerzeichen");
        if (QStringView(u"/\\:*?\"<>|").contains(ch))
            return QStringLiteral("die Gruppe enthält das Zeichen „%1“, das in Dateinamen nicht "
                                  "erlaubt ist")
                .arg(ch);
    }
    return {};
}

QString HistoricRequestPath(const QString& predicate, const QString& boundingBox) {
    return QStringLiteral("/api/0.5/node") + predicate + boundingBox;
}

QString PoiRequestUrl(const ProgramSettings& settings, const QString& predicate,
                      const QString& boundingBox) {
    QString server = settings.PoiServer;
    while (server.endsWith(QLatin1Char('/')))
        server.chop(1);
    const QString path = settings.PoiProtocol == PoiProtocol::Xapi
                             ? QStringLiteral("/api/0.5/node")
                             : QStringLiteral("/api/xapi?node");
    return server + path + AddressText(predicate) + AddressText(boundingBox);
}

PoiSummary RunPoiQuery(const PoiJob& job, Fetcher& fetcher, RunView& view) {
    QElapsedTimer clock;
    clock.start();
    PoiSummary summary;
    const auto ended = [&](RunEnd end, const QString& reason = {}) {
        summary.end = end;
        summary.reason = reason;
        summary.elapsedMs = clock.elapsed();
        return summary;
    };

    QDir().mkpath(job.folders.poiDir); // a folder that cannot be made fails every category below
    summary.total = static_cast<int>(job.categories.size());
    view.Progress(0, summary.total);
    QString serverGone; // why the server can take no further request
    for (const PoiJobCategory& category : job.categories) {
        view.Item(category.predicate, category.group);
        if (view.StopRequested())
            return ended(RunEnd::Stopped);
        QString reason = GroupFileNameProblem(category.group);
        if (reason.isEmpty() && category.number > kMaxRow)
            reason =
                QStringLiteral("nur die ersten %1 Zeilen der Liste haben eine Datei").arg(kMaxRow);
        if (reason.isEmpty() && !serverGone.isEmpty())
            reason = QStringLiteral("nicht abgefragt (%1)").arg(serverGone);
        if (reason.isEmpty()) {
            const CategoryOutcome outcome =
                FetchCategory(fetcher, job.settings, category.predicate, job.boundingBox,
                              QDir(job.folders.poiDir)
                                  .filePath(PoiResponseFileName(category.group, category.number)),
                              job.folders.databaseFolder, view);
            if (outcome.stored.stopped())
                return ended(RunEnd::Stopped);
            reason = outcome.stored.error();
            if (outcome.serverGone)
                serverGone = reason;
        }
        ++summary.done;
        if (reason.isEmpty())
            ++summary.fetched;
        else
            summary.failed.push_back({category.group, category.predicate, reason});
        view.Progress(summary.done, summary.total);
    }
    if (!summary.failed.empty() &&
        view.Failure(FailureMessage(summary.failed)) == FailureAnswer::StopRun)
        return ended(RunEnd::Stopped);
    summary.build = RunPoiDatabaseBuild(job.folders, view);
    summary.built = true;
    if (summary.build.end != RunEnd::Finished)
        return ended(summary.build.end, summary.build.reason);
    return ended(RunEnd::Finished);
}

} // namespace kestrel
