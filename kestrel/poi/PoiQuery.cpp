#include "PoiQuery.h"

#include "OverpassReply.h"
#include "PoiDatabaseBuilder.h"
#include "window/LongRun.h"
#include "window/Numbers.h"
#include "window/TextUtil.h"

#include <QDir>
#include <QSaveFile>
#include <optional>
#include <vector>

namespace kestrel {

namespace {

constexpr int kMaxRow = 999; // the builder takes the group back by dropping three digits

struct FailedCategory {
    QString group;
    QString predicate;
    QString reason;
};

// '#' would end the address and '?' begin its query: neither may come from a predicate.
QString AddressText(QString text) {
    text.replace(QLatin1Char('#'), QLatin1String("%23"));
    text.replace(QLatin1Char('?'), QLatin1String("%3F"));
    return text;
}

QString WriteAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("die Datei konnte nicht geschrieben werden (%1)")
            .arg(file.errorString());
    return {};
}

// One category: fetched, checked and stored; the reason when it got no new data. stopped tells
// that the user stopped the run during the request.
QString FetchCategory(Fetcher& fetcher, const ProgramSettings& settings, const QString& predicate,
                      const QString& boundingBox, const QString& path, LongRun& run,
                      bool& stopped) {
    FetchOptions options;
    options.noCache = true;
    QByteArray body;
    const FetchResult result =
        fetcher.FetchToMemory(PoiRequestUrl(settings, predicate, boundingBox), body, options,
                              [&run] { return !run.StopRequested(); });
    if (result.stopped) {
        stopped = true;
        return result.reason;
    }
    if (!result.ok)
        return result.reason;
    if (settings.PoiProtocol == PoiProtocol::Xapi) {
        if (const QString problem = HistoricReplyProblem(body); !problem.isEmpty())
            return problem;
        return WriteAtomically(path, body);
    }
    const HistoricReply reply = ToHistoricReply(body, HistoricRequestPath(predicate, boundingBox));
    if (!reply.problem.isEmpty())
        return reply.problem;
    return WriteAtomically(path, reply.bytes);
}

QString FailureMessage(const std::vector<FailedCategory>& failed) {
    QString message = QStringLiteral("Für diese Kategorien kamen keine neuen Daten; ihre älteren "
                                     "Daten (falls vorhanden) wurden verwendet:");
    for (const FailedCategory& category : failed)
        message +=
            QStringLiteral("\n%1 %2: %3").arg(category.group, category.predicate, category.reason);
    return message;
}

} // namespace

PoiFolders PoiFoldersIn(const QString& dataFolder) {
    return {QDir(dataFolder).filePath(QStringLiteral("poi")), dataFolder};
}

BoundingBox BoundingBoxPredicate(const QString& lat1, const QString& lon1, const QString& lat2,
                                 const QString& lon2) {
    const auto la1 = ParseFieldNumber(lat1), lo1 = ParseFieldNumber(lon1);
    const auto la2 = ParseFieldNumber(lat2), lo2 = ParseFieldNumber(lon2);
    if (!la1 || !lo1 || !la2 || !lo2)
        return {{},
                QStringLiteral("Die Koordinaten der Mitte und der Ecke müssen Zahlen sein (etwa "
                               "50,1). Es wurden keine POI abgerufen.")};
    const double west = *lo1 - (*lo2 - *lo1);
    const double south = *la1 - (*la2 - *la1);
    // The semicolons stand for the separators while the decimal commas become points.
    QString box = QStringLiteral("[bbox=") + FormatFieldNumber(west) + QLatin1Char(';') +
                  FormatFieldNumber(south) + QLatin1Char(';') + lon2.trimmed() + QLatin1Char(';') +
                  lat2.trimmed() + QLatin1Char(']');
    box = ReplaceText(box, QStringLiteral(","), QStringLiteral("."));
    box = ReplaceText(box, QStringLiteral(";"), QStringLiteral(","));
    return {box, {}};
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

void RunPoiQuery(MainWindow& window, Fetcher& fetcher, const ProgramSettings& settings,
                 const PoiFolders& folders) {
    QDir().mkpath(folders.poiDir); // a folder that cannot be made fails every category below
    const BoundingBox box = BoundingBoxPredicate(window.t_Lat1().Text(), window.t_Lon1().Text(),
                                                 window.t_Lat2().Text(), window.t_Lon2().Text());
    if (!box.error.isEmpty()) {
        window.MsgBox(box.error);
        return;
    }

    std::vector<FailedCategory> failed;
    ListView& list = window.ListView1();
    {
        LongRun run(window, window.cmd_POI());
        const int rows = list.RowCount();
        for (int row = 0; row < rows; ++row) {
            if (!list.Checked(row))
                continue;
            const int number = row + 1;
            const QString group = list.RowText(row);
            const QString predicate = list.SubItem(row, 2);
            window.Label13().SetCaption(predicate);
            window.Label13().Repaint();
            if (run.StopRequested()) {
                window.Label13().SetCaption(QStringLiteral("POI-Abruf abgebrochen"));
                return;
            }
            QString reason = GroupFileNameProblem(group);
            if (reason.isEmpty() && number > kMaxRow)
                reason = QStringLiteral("nur die ersten %1 Zeilen der Liste haben eine Datei")
                             .arg(kMaxRow);
            if (reason.isEmpty()) {
                bool stopped = false;
                reason =
                    FetchCategory(fetcher, settings, predicate, box.predicate,
                                  QDir(folders.poiDir).filePath(PoiResponseFileName(group, number)),
                                  run, stopped);
                if (stopped) {
                    window.Label13().SetCaption(QStringLiteral("POI-Abruf abgebrochen"));
                    return;
                }
            }
            if (!reason.isEmpty())
                failed.push_back({group, predicate, reason});
        }
    }
    if (!failed.empty())
        window.MsgBox(FailureMessage(failed));
    Cmd_Poi2pdb_Click(window, folders.poiDir, folders.databaseFolder);
}

} // namespace kestrel
