#include "PoiQuery.h"

#include "HistoricReply.h"
#include "OverpassQlSplit.h"
#include "OverpassQuery.h"
#include "OverpassReply.h"
#include "ReplyFile.h"
#include "base/Numbers.h"
#include "base/TextUtil.h"

#include <QDir>
#include <QElapsedTimer>
#include <chrono>
#include <thread>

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
    // Overpass caches nothing, so there the header would only cost; historic servers may.
    options.noCache = settings.PoiProtocol == PoiProtocol::Xapi;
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
    return message;
}

constexpr qsizetype kMaxStatusPageBytes = qsizetype{64} << 10;
constexpr auto kWaitSlice = std::chrono::milliseconds(100);

QString ServerBase(const ProgramSettings& settings) {
    QString server = settings.PoiServer;
    while (server.endsWith(QLatin1Char('/')))
        server.chop(1);
    return server;
}

// Overpass is busy: every slot of this client is taken (429) or the server is overloaded (504).
bool IsBusy(const FetchResult& fetched) {
    return !fetched.ok && !fetched.stopped &&
           (fetched.httpStatus == 429 || fetched.httpStatus == 504);
}

// The failure as the server put it, when its reply said more than its status.
QString Refusal(const FetchResult& fetched) {
    const QString words = ServerWords(fetched.errorBody);
    return words.isEmpty() ? fetched.reason : QStringLiteral("%1: %2").arg(fetched.reason, words);
}

// Waits until the next free slot that the server's status page names, telling the seconds left;
// a stop ends the wait at once.
Result<void> WaitForSlot(Fetcher& fetcher, const ProgramSettings& settings,
                         const FetchResult& refused, RunView& view) {
    QByteArray page;
    const FetchResult status = fetcher.FetchToSink(
        ServerBase(settings) + QStringLiteral("/api/status"),
        [&page](QByteArrayView piece) -> Result<void> {
            if (page.size() + piece.size() > kMaxStatusPageBytes)
                return Fail(QStringLiteral("Statusseite zu groß"));
            page.append(piece);
            return {};
        },
        {}, [&view] { return !view.StopRequested(); });
    if (status.stopped)
        return Stop();
    const std::optional<qint64> seconds = status.ok ? SlotWaitSeconds(page) : std::nullopt;
    if (!seconds)
        return Fail(QStringLiteral("%1; seine Statusseite nennt keine Zeit für einen freien Platz "
                                   "(%2)")
                        .arg(Refusal(refused),
                             status.ok ? QStringLiteral("unbekannte Form") : status.reason));
    if (*seconds > settings.PoiMaxWaitSeconds)
        return Fail(QStringLiteral("%1; ein freier Platz erst in %2 s, länger als die %3 s von "
                                   "PoiMaxWaitSeconds")
                        .arg(Refusal(refused))
                        .arg(*seconds)
                        .arg(settings.PoiMaxWaitSeconds));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(*seconds);
    qint64 shown = -1;
    for (;;) {
        const auto left = until - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return {};
        const qint64 secondsLeft =
            (std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 999) / 1000;
        if (secondsLeft != shown) {
            shown = secondsLeft;
            view.Status(QStringLiteral("warte auf den POI-Server %1 s").arg(secondsLeft));
        }
        if (view.StopRequested())
            return Stop();
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(left, kWaitSlice));
    }
}

// The one Overpass QL request for the categories, its reply split into their response files;
// after a 429 or 504 the request is sent once more when the server names a slot soon enough.
Result<void> FetchAllInOne(Fetcher& fetcher, const PoiJob& job,
                           const std::vector<TagPredicate>& tags,
                           const std::vector<HistoricCategory>& files, const QString& item,
                           RunView& view) {
    const Result<QString> box = OverpassBoundingBox(job.boundingBox);
    if (!box)
        return box.failure();
    const ProgramSettings& settings = job.settings;
    FetchOptions options;
    options.postFields = OverpassQlPostFields(OverpassQlQuery(
        *box, tags, settings.PoiTimeoutSeconds, qint64(settings.MaxPoiReplyMegabytes) << 20));
    options.waitOutRetryAfter = false; // the status page says how long
    // The server may compute for its whole time limit before the reply begins.
    options.transferTimeoutSeconds = settings.PoiTimeoutSeconds + settings.TransferTimeoutSeconds;
    const QString url = ServerBase(settings) + QStringLiteral("/api/interpreter");
    const KeepGoing keepGoing = [&view] { return !view.StopRequested(); };

    ReplyFile reply;
    if (Result<void> opened = reply.Open(job.folders.databaseFolder); !opened)
        return opened;
    FetchResult fetched = fetcher.FetchToSink(url, reply.Sink(), options, keepGoing);
    if (IsBusy(fetched)) {
        if (Result<void> waited = WaitForSlot(fetcher, settings, fetched, view); !waited)
            return waited;
        view.Item(item, QString()); // asked again: the wait is over
        if (Result<void> cleared = reply.Clear(); !cleared)
            return cleared;
        fetched = fetcher.FetchToSink(url, reply.Sink(), options, keepGoing);
    }
    if (fetched.stopped)
        return Stop();
    if (!fetched.ok)
        return Fail(Refusal(fetched));
    if (Result<void> rewound = reply.Rewind(); !rewound)
        return rewound;
    return WriteHistoricReplies(reply.Device(), files, [&view] { return view.StopRequested(); });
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

namespace {

// The Overpass QL run up to the build: the categories that can be asked are asked in one
// request; those that cannot go into the summary's failures. A failure of the request itself
// (German, naming the server's words) leaves every older file as it was.
Result<void> RunAllInOne(const PoiJob& job, Fetcher& fetcher, RunView& view, PoiSummary& summary) {
    std::vector<TagPredicate> tags;
    std::vector<HistoricCategory> files;
    std::vector<const PoiJobCategory*> asked;
    for (const PoiJobCategory& category : job.categories) {
        QString reason = GroupFileNameProblem(category.group);
        if (reason.isEmpty() && category.number > kMaxRow)
            reason =
                QStringLiteral("nur die ersten %1 Zeilen der Liste haben eine Datei").arg(kMaxRow);
        const Result<TagPredicate> tag = ParseTagPredicate(category.predicate);
        if (reason.isEmpty() && !tag)
            reason = tag.error();
        if (!reason.isEmpty()) {
            summary.failed.push_back({category.group, category.predicate, reason});
            continue;
        }
        tags.push_back(*tag);
        files.push_back({tag->key, tag->value,
                         HistoricRequestPath(category.predicate, job.boundingBox),
                         QDir(job.folders.poiDir)
                             .filePath(PoiResponseFileName(category.group, category.number))});
        asked.push_back(&category);
    }
    if (!tags.empty()) {
        const QString item = QStringLiteral("%1 Kategorien in einer Abfrage").arg(tags.size());
        view.Item(item, QString());
        if (view.StopRequested())
            return Stop();
        if (Result<void> fetched = FetchAllInOne(fetcher, job, tags, files, item, view); !fetched) {
            if (fetched.stopped())
                return fetched;
            return Fail(QStringLiteral("Der POI-Server hat keine neuen Daten geliefert: %1\n"
                                       "Die älteren Dateien im POI-Ordner bleiben, wie sie waren.")
                            .arg(fetched.error()));
        }
    }
    summary.fetched = static_cast<int>(asked.size());
    summary.done = summary.total;
    view.Progress(summary.done, summary.total);
    return {};
}

// The XAPI runs up to the build: one request per category.
Result<void> RunEachCategory(const PoiJob& job, Fetcher& fetcher, RunView& view,
                             PoiSummary& summary) {
    QString serverGone; // why the server can take no further request
    for (const PoiJobCategory& category : job.categories) {
        view.Item(category.predicate, category.group);
        if (view.StopRequested())
            return Stop();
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
                return Stop();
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
    return {};
}

} // namespace

PoiSummary RunPoiQuery(const PoiJob& job, Fetcher& fetcher, RunView& view) {
    QElapsedTimer clock;
    clock.start();
    PoiSummary summary;
    const auto ended = [&](RunEnd end, const QString& reason = {}) {
        EndRun(summary, end, reason, clock);
        return summary;
    };

    QDir().mkpath(job.folders.poiDir); // a folder that cannot be made fails every category below
    summary.total = static_cast<int>(job.categories.size());
    view.Progress(0, summary.total);
    const Result<void> fetched = job.settings.PoiProtocol == PoiProtocol::OverpassQl
                                     ? RunAllInOne(job, fetcher, view, summary)
                                     : RunEachCategory(job, fetcher, view, summary);
    if (fetched.stopped())
        return ended(RunEnd::Stopped);
    if (!fetched) {
        view.Message(fetched.error());
        return ended(RunEnd::Broken, fetched.error());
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
