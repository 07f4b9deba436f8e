#include "download/DownloadRun.h"

#include "LocalServer.h"
#include "QStringPrinting.h"
#include "RecordingView.h"
#include "area/ZoomEstimate.h"
#include "base/TileStore.h"
#include "download/DownloadPicture.h"
#include "download/PreviewTile.h"
#include "download/TileServers.h"
#include "download/TileStoreIndex.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <thread>

namespace kestrel {
namespace {

using test::LocalServer;
using test::PngBytes;
using test::RecordingView;
using test::RespondCutShort;
using test::SeenRequest;
using Kind = test::ViewCall::Kind;
using Counts = std::vector<std::pair<qint64, qint64>>;

const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString kIni = QStringLiteral("/etc/kestrel/kestrel.ini");

QStringList Texts(std::initializer_list<const char*> items) {
    QStringList texts;
    for (const char* item : items)
        texts << QString::fromUtf8(item);
    return texts;
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Every file below folder, relative to it, sorted; the store's index aside.
QStringList FilesBelow(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = QDir(folder).relativeFilePath(it.next());
        if (!QFileInfo(file).fileName().startsWith(QStringLiteral(".kestrel-store.sqlite")))
            files << file;
    }
    files.sort();
    return files;
}

// The tiles of a level in the worked example's area: centre 50,1 / 6,98, corner 50,19 / 7,125.
TileRange RangeOf(int zoom) {
    return EstimateZoom(zoom, 50.1, 6.98, 50.19, 7.125, kPi)->range;
}

// Runs against a local tile server into a fresh tiles folder, telling a recording view.
class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tilesDir.isValid());
        ASSERT_TRUE(appDir.isValid());
        prefix = server.Base();
        // One request at a time, so that the server sees the tiles in their order; the tests of
        // parallel transfers ask for more.
        settings.MaxParallelTransfers = 1;
        // What the run has told when each tile is asked for. The run waits for the reply
        // meanwhile.
        server.SetRespond([this](const httplib::Request&, httplib::Response& response) {
            Observe();
            response.set_content(PngBytes(), "image/png");
        });
    }

    void Observe() {
        std::lock_guard lock(observedMutex);
        const Counts counts = view.Counts();
        countsSeen.push_back(counts.empty() ? std::pair<qint64, qint64>{-1, -1} : counts.back());
    }

    DownloadJob Job(std::initializer_list<int> zooms) const {
        DownloadJob job{tilesDir.path(), prefix, {}, settings, kIni};
        for (int z : zooms)
            job.levels.push_back({z, RangeOf(z)});
        return job;
    }
    DownloadSummary Run(const DownloadJob& job) { return RunDownload(job, *fetcher, view); }

    PreviewJob Preview() const {
        return {prefix, PreviewTileOf(RangeOf(kPreviewZoom)), PreviewFile(), settings, kIni};
    }
    QString PreviewFile() const { return QDir(appDir.path()).filePath(QStringLiteral("test.png")); }

    QString Tile(int z, qint64 x, qint64 y) const { return TilePath(tilesDir.path(), z, x, y); }

    QTemporaryDir tilesDir;
    QTemporaryDir appDir;
    LocalServer server;
    QString prefix;
    RecordingView view;
    ProgramSettings settings;
    std::unique_ptr<Fetcher> fetcher = std::make_unique<Fetcher>(FetchSettings{1, 1, {}});
    std::mutex observedMutex;
    Counts countsSeen;
};

TEST_F(DownloadTest, PreviewOfTheWorkedExample) {
    EXPECT_EQ(PreviewTileOf(RangeOf(kPreviewZoom)).x, 2127);
    EXPECT_EQ(PreviewTileOf(RangeOf(kPreviewZoom)).y, 1386);
    const PreviewSummary summary = ShowPreviewTile(Preview(), *fetcher, view);
    EXPECT_EQ(server.Paths(), std::vector<std::string>{"/12/2127/1386.png"});
    const QString address = server.Base() + QStringLiteral("12/2127/1386.png");
    EXPECT_EQ(view.Texts(Kind::Status), QStringList{QStringLiteral("lade ") + address});
    EXPECT_FALSE(view.LastPicture().isNull());
    EXPECT_EQ(view.Said(), QStringList());
    EXPECT_EQ(summary.end, RunEnd::Finished);
    EXPECT_TRUE(summary.shown);
    EXPECT_EQ(summary.shownAddress, address);
    EXPECT_EQ(ReadAll(PreviewFile()).toStdString(), PngBytes());
}

TEST_F(DownloadTest, FailedPreviewRemovesTheOlderTileAndSaysWhy) {
    WriteFile(PreviewFile(), QByteArray::fromStdString(PngBytes()));
    server.SetRespond([](const httplib::Request&, httplib::Response& r) { r.status = 404; });
    const PreviewSummary summary = ShowPreviewTile(Preview(), *fetcher, view);
    EXPECT_FALSE(QFileInfo::exists(PreviewFile())) << "no tile of another server";
    EXPECT_TRUE(view.LastPicture().isNull());
    EXPECT_EQ(view.Texts(Kind::Failure),
              QStringList{server.Base() + QStringLiteral("12/2127/1386.png\r\nHTTP 404")});
    EXPECT_FALSE(summary.shown);
}

TEST_F(DownloadTest, TheEightTilesOfZoom12InTheirOrder) {
    const DownloadSummary summary = Run(Job({12}));
    EXPECT_EQ(server.Paths(), (std::vector<std::string>{"/12/2126/1387.png", "/12/2126/1388.png",
                                                        "/12/2127/1387.png", "/12/2127/1388.png",
                                                        "/12/2128/1387.png", "/12/2128/1388.png",
                                                        "/12/2129/1387.png", "/12/2129/1388.png"}));
    EXPECT_EQ(FilesBelow(tilesDir.path()),
              Texts({"tile/12/2126/1387.png", "tile/12/2126/1388.png", "tile/12/2127/1387.png",
                     "tile/12/2127/1388.png", "tile/12/2128/1387.png", "tile/12/2128/1388.png",
                     "tile/12/2129/1387.png", "tile/12/2129/1388.png"}));
    EXPECT_EQ(ReadAll(Tile(12, 2126, 1387)).toStdString(), PngBytes());
    EXPECT_EQ(view.Texts(Kind::Status), QStringList{QStringLiteral("Zoom 12: 8 Kacheln")});
    // Each tile is told as it begins: its file and its address.
    const auto calls = view.Calls();
    std::vector<std::pair<QString, QString>> items;
    for (const auto& call : calls)
        if (call.kind == Kind::Item)
            items.emplace_back(call.text, call.detail);
    ASSERT_EQ(items.size(), 8u);
    EXPECT_EQ(items[0].first, Tile(12, 2126, 1387));
    EXPECT_EQ(items[0].second, server.Base() + QStringLiteral("12/2126/1387.png"));
    EXPECT_EQ(items[7].first, Tile(12, 2129, 1388));
    // The count is told after each tile, before the next one is asked for.
    EXPECT_EQ(countsSeen, (Counts{{0, 8}, {1, 8}, {2, 8}, {3, 8}, {4, 8}, {5, 8}, {6, 8}, {7, 8}}));
    EXPECT_EQ(view.Counts().back(), (std::pair<qint64, qint64>{8, 8}));
    EXPECT_FALSE(view.LastPicture().isNull());
    EXPECT_EQ(view.Said(), QStringList());
    EXPECT_EQ(summary.end, RunEnd::Finished);
    EXPECT_EQ(summary.total, 8);
    EXPECT_EQ(summary.done, 8);
    EXPECT_EQ(summary.fresh, 8);
    EXPECT_EQ(summary.unchanged, 0);
    EXPECT_EQ(summary.failed, 0);
    EXPECT_EQ(summary.bytes, 8 * static_cast<qint64>(PngBytes().size()));
}

TEST_F(DownloadTest, Zoom13Then14WithOneTotal) {
    const DownloadSummary summary = Run(Job({13, 14}));
    const auto paths = server.Paths();
    ASSERT_EQ(paths.size(), 180u);
    for (std::size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(paths[i].rfind(i < 36 ? "/13/" : "/14/", 0), 0u) << i << paths[i];
    for (const auto& [done, total] : view.Counts())
        EXPECT_EQ(total, 180);
    EXPECT_EQ(view.Texts(Kind::Status), (QStringList{QStringLiteral("Zoom 13: 36 Kacheln"),
                                                     QStringLiteral("Zoom 14: 144 Kacheln")}));
    EXPECT_EQ(summary.done, 180);
}

TEST_F(DownloadTest, NoLevelIsInformationAndNothingElse) {
    const DownloadSummary summary = Run(Job({}));
    EXPECT_TRUE(QFileInfo(tilesDir.path() + QStringLiteral("/tile")).isDir());
    const auto calls = view.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, Kind::Information);
    EXPECT_EQ(calls[0].text, QStringLiteral("kein Zoom ausgewählt!"));
    EXPECT_EQ(calls[0].detail, QStringLiteral("Info"));
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(summary.end, RunEnd::NotStarted);
    EXPECT_EQ(view.StopQuestions(), 0);
}

TEST_F(DownloadTest, ALevelWithoutTilesGetsAnEmptyFolder) {
    const DownloadSummary summary = Run(Job({9}));
    EXPECT_TRUE(QFileInfo(tilesDir.path() + QStringLiteral("/tile/9")).isDir());
    EXPECT_TRUE(FilesBelow(tilesDir.path()).isEmpty());
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(summary.end, RunEnd::Finished);
    EXPECT_EQ(summary.done, 0);
}

enum class Target { Local, Silent };

struct RunFaultCase {
    const char* name;
    Target target;
    LocalServer::Respond respond;
    const char* reason;
};

void PrintTo(const RunFaultCase& row, std::ostream* os) {
    *os << row.name;
}

class DownloadFaultTest : public DownloadTest,
                          public ::testing::WithParamInterface<RunFaultCase> {};

// Zoom 11 has four tiles: each failed one is told once, the run goes on and counts it.
TEST_P(DownloadFaultTest, EachTileSaysWhyAndTheOlderFileStays) {
    const RunFaultCase& c = GetParam();
    test::SilentServer silent;
    if (c.target == Target::Silent)
        prefix = silent.Base();
    else
        server.SetRespond(c.respond);
    const QString old = Tile(11, 1064, 694);
    WriteFile(old, "an older tile");
    const DownloadSummary summary = Run(Job({11}));

    const QString reason = QString::fromUtf8(c.reason);
    EXPECT_EQ(view.Said(), (QStringList{prefix + QStringLiteral("11/1064/694.png\r\n") + reason,
                                        prefix + QStringLiteral("11/1064/695.png\r\n") + reason,
                                        prefix + QStringLiteral("11/1065/694.png\r\n") + reason,
                                        prefix + QStringLiteral("11/1065/695.png\r\n") + reason}));
    EXPECT_EQ(view.Texts(Kind::Failure).size(), 4);
    EXPECT_EQ(ReadAll(old), QByteArray("an older tile"));
    EXPECT_EQ(FilesBelow(tilesDir.path()), Texts({"tile/11/1064/694.png"}))
        << "nothing of a failure lands in the store, no temporary file is left";
    EXPECT_EQ(summary.end, RunEnd::Finished);
    EXPECT_EQ(summary.done, 4);
    EXPECT_EQ(summary.failed, 4);
    EXPECT_EQ(summary.fresh, 0);
    EXPECT_TRUE(view.LastPicture().isNull());
}

const std::string kHtml = "<html><body>Fehler</body></html>";

INSTANTIATE_TEST_SUITE_P(
    Faults, DownloadFaultTest,
    ::testing::Values(
        RunFaultCase{"NotFound", Target::Local,
                     [](const httplib::Request&, httplib::Response& r) { r.status = 404; },
                     "HTTP 404"},
        RunFaultCase{"ServerErrorWithHtml", Target::Local,
                     [](const httplib::Request&, httplib::Response& r) {
                         r.status = 500;
                         r.set_content(kHtml, "text/html");
                     },
                     "HTTP 500"},
        RunFaultCase{"HtmlInsteadOfATile", Target::Local,
                     [](const httplib::Request&, httplib::Response& r) {
                         r.set_content(kHtml, "text/html");
                     },
                     "Antwort ist kein Bild"},
        RunFaultCase{"CutShort", Target::Local, RespondCutShort, "Antwort unvollständig"},
        RunFaultCase{"NeverAnswers", Target::Silent, {}, "Zeitüberschreitung"}),
    [](const auto& info) { return std::string(info.param.name); });

// A server that turns the client away would do so for every further tile: the run ends at once
// with one message, naming the tiles it leaves without a file.
struct RefusalCase {
    const char* name;
    LocalServer::Respond respond;
    const char* reason;
    std::size_t requests; // what the server sees of the first tile, a wait included
};

void PrintTo(const RefusalCase& row, std::ostream* os) {
    *os << row.name;
}

class DownloadRefusalTest : public DownloadTest,
                            public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(DownloadRefusalTest, EndsTheRunWithOneMessage) {
    const RefusalCase& c = GetParam();
    // Three tiles come, then the server refuses.
    std::atomic<int> seen = 0;
    server.SetRespond([&c, &seen](const httplib::Request& request, httplib::Response& response) {
        if (++seen <= 3)
            return response.set_content(PngBytes(), "image/png");
        c.respond(request, response);
    });
    const DownloadSummary summary = Run(Job({12}));
    EXPECT_EQ(server.Requests().size(), 3 + c.requests) << "no further tile";
    const QString message =
        prefix + QStringLiteral("12/2127/1388.png\r\nDer Server weist kestrel ab (") +
        QString::fromUtf8(c.reason) +
        QStringLiteral(").\r\nDer Download wurde beendet: 5 von 8 Kacheln wurden nicht geladen.");
    EXPECT_EQ(view.Said(), QStringList{message});
    EXPECT_EQ(view.Texts(Kind::Message), QStringList{message});
    EXPECT_EQ(summary.end, RunEnd::Broken);
    EXPECT_EQ(summary.reason, message);
    EXPECT_EQ(summary.done, 4);
    EXPECT_EQ(summary.failed, 1);
    EXPECT_EQ(summary.fresh, 3);
    EXPECT_EQ(view.Counts().back(), (std::pair<qint64, qint64>{4, 8}));
    EXPECT_EQ(FilesBelow(tilesDir.path()).size(), 3);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, DownloadRefusalTest,
    ::testing::Values(
        RefusalCase{"Forbidden",
                    [](const httplib::Request&, httplib::Response& r) { r.status = 403; },
                    "HTTP 403", 1},
        RefusalCase{"Blocked",
                    [](const httplib::Request&, httplib::Response& r) {
                        r.set_header("X-Blocked", "yes");
                        r.set_content(PngBytes(), "image/png");
                    },
                    "vom Server gesperrt (X-Blocked)", 1},
        RefusalCase{"TooManyWithoutRetryAfter",
                    [](const httplib::Request&, httplib::Response& r) { r.status = 429; },
                    "HTTP 429", 1},
        RefusalCase{"TooManyWithAWaitTooLong",
                    [](const httplib::Request&, httplib::Response& r) {
                        r.status = 429;
                        r.set_header("Retry-After", "3600");
                    },
                    "HTTP 429", 1},
        RefusalCase{"TooManyWithAnUnreadableWait",
                    [](const httplib::Request&, httplib::Response& r) {
                        r.status = 429;
                        r.set_header("Retry-After", "bald");
                    },
                    "HTTP 429", 1},
        // Waited out once; asked to wait again, the client is refused for good.
        RefusalCase{"TooManyAgainAfterTheWait",
                    [](const httplib::Request&, httplib::Response& r) {
                        r.status = 429;
                        r.set_header("Retry-After", "1");
                    },
                    "HTTP 429", 2}),
    [](const auto& info) { return std::string(info.param.name); });

// A closed port: no tile gets a connection. Ten in a row end the run with one message, instead
// of one message per tile.
TEST_F(DownloadTest, TenTilesWithoutAConnectionEndTheRun) {
    prefix = test::RefusingBase();
    const DownloadSummary summary = Run(Job({13}));
    const QString message =
        QStringLiteral("Zu 10 Kacheln nacheinander kam keine Verbindung zum Server zustande "
                       "(Server nicht erreichbar).\r\nDer Download wurde beendet: 36 von 36 "
                       "Kacheln wurden nicht geladen.");
    EXPECT_EQ(view.Said(), QStringList{message});
    EXPECT_EQ(view.Texts(Kind::Message), QStringList{message});
    EXPECT_EQ(summary.end, RunEnd::Broken);
    EXPECT_EQ(summary.done, 10);
    EXPECT_EQ(summary.failed, 10);
    EXPECT_EQ(view.Counts().back(), (std::pair<qint64, qint64>{10, 36}));
    EXPECT_EQ(FilesBelow(tilesDir.path()), QStringList());
}

// Fewer than ten: the run ends as usual, the tiles without a connection told as one failure.
TEST_F(DownloadTest, TilesWithoutAConnectionAreOneFailure) {
    prefix = test::RefusingBase();
    const DownloadSummary summary = Run(Job({11}));
    QStringList lines{QStringLiteral("Keine Verbindung zum Server bei 4 Kacheln nacheinander:")};
    for (const char* tile : {"1064/694", "1064/695", "1065/694", "1065/695"})
        lines << prefix + QStringLiteral("11/") + QLatin1String(tile) +
                     QStringLiteral(".png \u2013 Server nicht erreichbar");
    EXPECT_EQ(view.Said(), QStringList{lines.join(QStringLiteral("\r\n"))});
    EXPECT_EQ(view.Texts(Kind::Failure).size(), 1);
    EXPECT_EQ(summary.end, RunEnd::Finished);
    EXPECT_EQ(summary.done, 4);
    EXPECT_EQ(summary.failed, 4);

    // Answered StopRun, that failure ends the run as a stop does.
    view.onFailure = [](const QString&) { return FailureAnswer::StopRun; };
    EXPECT_EQ(Run(Job({11})).end, RunEnd::Stopped);
}

TEST_F(DownloadTest, AFailureAnsweredStopRunEndsTheRunAsAStopDoes) {
    server.SetRespond([](const httplib::Request&, httplib::Response& r) { r.status = 404; });
    view.onFailure = [](const QString&) { return FailureAnswer::StopRun; };
    const DownloadSummary summary = Run(Job({12}));
    EXPECT_EQ(server.Requests().size(), 1u) << "no further tile";
    EXPECT_EQ(view.Texts(Kind::Failure).size(), 1);
    EXPECT_EQ(summary.end, RunEnd::Stopped);
    EXPECT_EQ(summary.done, 1);
    EXPECT_EQ(summary.failed, 1);
    EXPECT_TRUE(FilesBelow(tilesDir.path()).isEmpty());
}

TEST_F(DownloadTest, TooManyRequestsIsWaitedOut) {
    std::atomic<int> calls = 0;
    server.SetRespond([&calls](const httplib::Request&, httplib::Response& response) {
        if (++calls == 2) {
            response.status = 429;
            response.set_header("Retry-After", "1");
            return;
        }
        response.set_content(PngBytes(), "image/png");
    });
    const DownloadSummary summary = Run(Job({11}));
    EXPECT_EQ(server.Requests().size(), 5u);
    EXPECT_EQ(view.Said(), QStringList());
    EXPECT_EQ(FilesBelow(tilesDir.path()).size(), 4);
    EXPECT_EQ(summary.end, RunEnd::Finished);
    EXPECT_EQ(summary.fresh, 4);
}

TEST_F(DownloadTest, StopsBetweenTiles) {
    server.SetRespond([](const httplib::Request&, httplib::Response& response) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        response.set_content(PngBytes(), "image/png");
    });
    view.onStopRequested = [this] {
        const Counts counts = view.Counts();
        return !counts.empty() && counts.back().first >= 3;
    };
    const DownloadSummary summary = Run(Job({14}));
    EXPECT_EQ(summary.end, RunEnd::Stopped);
    EXPECT_EQ(summary.done, 3);
    EXPECT_EQ(server.Requests().size(), 3u) << "no further tile";
    EXPECT_EQ(FilesBelow(tilesDir.path()).size(), 3);
    EXPECT_EQ(view.Said(), QStringList());
}

TEST_F(DownloadTest, StopAbandonsTheFetchUnderWay) {
    test::SilentServer silent;
    prefix = silent.Base();
    fetcher = std::make_unique<Fetcher>(FetchSettings{1, 30, {}});
    const auto start = std::chrono::steady_clock::now();
    view.onStopRequested = [start] {
        return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(200);
    };
    const DownloadSummary summary = Run(Job({12}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(summary.end, RunEnd::Stopped);
    EXPECT_EQ(summary.done, 0);
    EXPECT_EQ(view.Said(), QStringList());
    EXPECT_TRUE(FilesBelow(tilesDir.path()).isEmpty());
}

struct FolderCase {
    const char* name;
    const char* blocker; // a file where the run needs a folder
    const char* folder;  // the folder named in the message
    RunEnd end;
};

void PrintTo(const FolderCase& row, std::ostream* os) {
    *os << row.name;
}

class FolderFaultTest : public DownloadTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(FolderFaultTest, OneMessageAndTheEndOfTheRun) {
    WriteFile(QDir(tilesDir.path()).filePath(QLatin1String(GetParam().blocker)), "a file");
    const DownloadSummary summary = Run(Job({12}));
    const QString folder =
        QDir::toNativeSeparators(QDir(tilesDir.path()).filePath(QLatin1String(GetParam().folder)));
    const QString message = QStringLiteral("Der Ordner %1 kann nicht angelegt werden: ein Teil "
                                           "des Pfades ist eine Datei.")
                                .arg(folder);
    EXPECT_EQ(view.Texts(Kind::Message), QStringList{message});
    EXPECT_EQ(view.Said().size(), 1);
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(summary.end, GetParam().end);
    EXPECT_EQ(summary.reason, message);
}

INSTANTIATE_TEST_SUITE_P(Folders, FolderFaultTest,
                         ::testing::Values(FolderCase{"Store", "tile", "tile", RunEnd::NotStarted},
                                           FolderCase{"Column", "tile/12/2126", "tile/12/2126",
                                                      RunEnd::Broken}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadTest, TheKeyIsPutInOnlyWhenFetchedAndNeverShown) {
    settings.CommercialTileServer = server.Base().chopped(1);
    settings.TileApiKey = kKey;
    prefix = TileServerList(settings, {})[4];
    server.SetRespond([](const httplib::Request&, httplib::Response& r) { r.status = 403; });
    const PreviewSummary preview = ShowPreviewTile(Preview(), *fetcher, view);
    const DownloadSummary summary = Run(Job({11}));

    ASSERT_EQ(server.Requests().size(), 2u) << "the preview, then the first tile refused";
    for (const auto& request : server.Requests())
        EXPECT_EQ(request.path.find("/" + kKey.toStdString() + "/1/256/"), 0u) << request.path;
    const QStringList said = view.Said();
    ASSERT_EQ(said.size(), 2);
    EXPECT_EQ(said[0],
              server.Base() + QStringLiteral("{TileApiKey}/1/256/12/2127/1386.png\r\nHTTP 403"));
    EXPECT_TRUE(said[1].startsWith(server.Base() +
                                   QStringLiteral("{TileApiKey}/1/256/11/1064/694.png\r\n")))
        << said[1].toStdString();
    QStringList shown = said;
    shown << view.Texts(Kind::Status) << preview.shownAddress << summary.reason;
    for (const auto& call : view.Calls())
        shown << call.text << call.detail;
    for (const QString& text : shown)
        EXPECT_FALSE(text.contains(kKey)) << text.toStdString();
}

TEST_F(DownloadTest, AnEntryWithoutItsSettingFetchesNothing) {
    prefix = TileServerList(settings, {})[5];
    const PreviewSummary preview = ShowPreviewTile(Preview(), *fetcher, view);
    const DownloadSummary summary = Run(Job({12}));
    EXPECT_TRUE(server.Requests().empty());
    const QStringList messages = view.Texts(Kind::Message);
    ASSERT_EQ(messages.size(), 2);
    for (const QString& m : messages) {
        EXPECT_TRUE(m.contains(QStringLiteral("CommercialTileServer"))) << m.toStdString();
        EXPECT_TRUE(m.contains(kIni));
    }
    EXPECT_EQ(view.Texts(Kind::Status), QStringList()) << "no address to name";
    EXPECT_EQ(view.Counts(), Counts());
    EXPECT_EQ(preview.end, RunEnd::NotStarted);
    EXPECT_EQ(summary.end, RunEnd::NotStarted);
}

struct PlainCase {
    const char* name;
    std::string bytes;
    bool shown;
};

void PrintTo(const PlainCase& row, std::ostream* os) {
    *os << row.name;
}

class DownloadPictureTest : public DownloadTest, public ::testing::WithParamInterface<PlainCase> {};

TEST_P(DownloadPictureTest, ThePlainLoaderShowsAllButPng) {
    const std::string bytes = GetParam().bytes;
    server.SetRespond([bytes](const httplib::Request&, httplib::Response& r) {
        r.set_content(bytes, "application/octet-stream");
    });
    const QString path = QDir(appDir.path()).filePath(QStringLiteral("picture"));
    const FetchResult result =
        DownloadPicture(*fetcher, view, server.Base() + QStringLiteral("p"), path, false);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(!view.LastPicture().isNull(), GetParam().shown);
    EXPECT_EQ(ReadAll(path).toStdString(), bytes);
}

INSTANTIATE_TEST_SUITE_P(Formats, DownloadPictureTest,
                         ::testing::Values(PlainCase{"Bmp", test::ImageBytes("BMP"), true},
                                           PlainCase{"Gif", test::GifBytes(), true},
                                           PlainCase{"Jpeg", test::ImageBytes("JPEG"), true},
                                           PlainCase{"Png", test::ImageBytes("PNG"), false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadTest, DownloadPictureIntoATemporaryFile) {
    QTemporaryDir temp;
    const QByteArray previous = qgetenv("TMPDIR");
    qputenv("TMPDIR", temp.path().toLocal8Bit());
    server.SetRespond([](const httplib::Request&, httplib::Response& r) {
        r.set_content(test::GifBytes(), "image/gif");
    });
    const QString url = server.Base() + QStringLiteral("p.gif");
    EXPECT_TRUE(DownloadPicture(*fetcher, view, url, QString(), false).ok);
    const QStringList kept = QDir(temp.path()).entryList(QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(kept[0].startsWith(QStringLiteral("pic")));
    EXPECT_EQ(ReadAll(QDir(temp.path()).filePath(kept[0])).toStdString(), test::GifBytes());

    view.Picture(QImage());
    EXPECT_TRUE(DownloadPicture(*fetcher, view, url, QString(), true).ok);
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files), kept) << "deleted after";
    EXPECT_FALSE(view.LastPicture().isNull()) << "the picture stays shown";

    server.SetRespond([](const httplib::Request&, httplib::Response& r) { r.status = 404; });
    EXPECT_FALSE(DownloadPicture(*fetcher, view, url, QString(), false).ok);
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files), kept) << "an empty file is not left";
    EXPECT_TRUE(view.LastPicture().isNull());
    qputenv("TMPDIR", previous);
}

// The store remembers: the index knows each tile's source, validators and expiry.

TEST_F(DownloadTest, ASecondRunAsksForNothingThatIsCurrent) {
    Run(Job({12}));
    ASSERT_EQ(server.Requests().size(), 8u);
    EXPECT_TRUE(QFileInfo::exists(TileStoreIndexPath(tilesDir.path())));
    RecordingView second;
    const DownloadSummary summary = RunDownload(Job({12}), *fetcher, second);
    EXPECT_EQ(server.Requests().size(), 8u) << "not one request";
    EXPECT_EQ(summary.end, RunEnd::Finished);
    EXPECT_EQ(summary.done, 8);
    EXPECT_EQ(summary.current, 8);
    EXPECT_EQ(summary.fresh, 0);
    EXPECT_EQ(second.Counts().back(), (std::pair<qint64, qint64>{8, 8}));
    EXPECT_EQ(second.Said(), QStringList());
}

// What the index records as a tile's expiry, from the headers of its reply.
struct ExpiryCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> headers;
    int maxTileAgeDays;
    qint64 lifetime; // seconds
};

void PrintTo(const ExpiryCase& row, std::ostream* os) {
    *os << row.name;
}

class DownloadExpiryTest : public DownloadTest, public ::testing::WithParamInterface<ExpiryCase> {};

std::string HttpDate(qint64 secondsFromNow) {
    return QLocale::c()
        .toString(QDateTime::currentDateTimeUtc().addSecs(secondsFromNow),
                  QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
        .toStdString();
}

TEST_P(DownloadExpiryTest, FromTheReplyWithinTheBounds) {
    const ExpiryCase& c = GetParam();
    server.SetRespond([&c](const httplib::Request&, httplib::Response& r) {
        for (const auto& [name, value] : c.headers)
            r.set_header(name, value);
        r.set_content(PngBytes(), "image/png");
    });
    settings.MaxTileAgeDays = c.maxTileAgeDays;
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    Run(Job({11}));
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    auto index = TileStoreIndex::Open(tilesDir.path());
    ASSERT_TRUE(index.has_value()) << index.error().toStdString();
    const std::optional<TileRecord> record = (*index)->Find(11, 1064, 694);
    ASSERT_TRUE(record.has_value());
    EXPECT_GE(record->expires, before + c.lifetime - 2);
    EXPECT_LE(record->expires, after + c.lifetime + 2);
    EXPECT_EQ(record->source, prefix + QStringLiteral("{z}/{x}/{y}.png"));
    EXPECT_EQ(record->size, qint64(PngBytes().size()));
}

constexpr qint64 kDay = 24 * 60 * 60;

INSTANTIATE_TEST_SUITE_P(
    Headers, DownloadExpiryTest,
    ::testing::Values(
        ExpiryCase{"NoneGivenIsAWeek", {}, 30, 7 * kDay},
        ExpiryCase{"MaxAge", {{"Cache-Control", "public, max-age=3600"}}, 30, 3600},
        ExpiryCase{
            "MaxAgeBeyondTheLongest", {{"Cache-Control", "max-age=315360000"}}, 30, 30 * kDay},
        ExpiryCase{"TheLongestIsASetting", {{"Cache-Control", "max-age=315360000"}}, 2, 2 * kDay},
        ExpiryCase{"NoCache", {{"Cache-Control", "no-cache"}}, 30, 0},
        // Expires less the reply's Date: the server's clock need not be ours.
        ExpiryCase{"Expires", {{"Date", HttpDate(0)}, {"Expires", HttpDate(7200)}}, 30, 7200},
        ExpiryCase{"ExpiresPast", {{"Date", HttpDate(0)}, {"Expires", HttpDate(-7200)}}, 30, 0},
        ExpiryCase{"ExpiresNoDate", {{"Expires", "0"}}, 30, 0},
        ExpiryCase{"MaxAgeWinsOverExpires",
                   {{"Expires", HttpDate(7200)}, {"Cache-Control", "max-age=60"}},
                   30,
                   60}),
    [](const auto& info) { return std::string(info.param.name); });

// An expired tile is asked for with its ETag; a 304 renews it, and the next run asks for
// nothing.
TEST_F(DownloadTest, AnExpiredTileIsRenewedByA304) {
    std::atomic<bool> renew = false;
    server.SetRespond([&renew](const httplib::Request& request, httplib::Response& r) {
        if (renew && request.get_header_value("If-None-Match") == "\"v1\"") {
            r.status = 304;
            r.set_header("Cache-Control", "max-age=3600");
            return;
        }
        r.set_header("ETag", "\"v1\"");
        r.set_header("Last-Modified", "Wed, 01 Mar 2023 10:00:00 GMT");
        r.set_header("Cache-Control", "max-age=0");
        r.set_content(PngBytes(), "image/png");
    });
    Run(Job({11}));
    const QDateTime stored = QFileInfo(Tile(11, 1064, 694)).lastModified();
    renew = true;
    const DownloadSummary second = Run(Job({11}));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 8u);
    for (std::size_t i = 4; i < 8; ++i) {
        EXPECT_EQ(requests[i].ifNoneMatch, "\"v1\"");
        EXPECT_EQ(requests[i].ifModifiedSince, "Wed, 01 Mar 2023 10:00:00 GMT");
    }
    EXPECT_EQ(second.unchanged, 4);
    EXPECT_EQ(second.current, 0);
    EXPECT_EQ(QFileInfo(Tile(11, 1064, 694)).lastModified(), stored) << "the file stays";
    const DownloadSummary third = Run(Job({11}));
    EXPECT_EQ(server.Requests().size(), 8u);
    EXPECT_EQ(third.current, 4);
}

// A file the index's row does not describe, or from another source, is fetched plainly.
struct RefetchCase {
    const char* name;
    std::function<void(DownloadTest& test)> change; // after the first run
    bool otherSource;
};

void PrintTo(const RefetchCase& row, std::ostream* os) {
    *os << row.name;
}

class DownloadRefetchTest : public DownloadTest, public ::testing::WithParamInterface<RefetchCase> {
public:
    using DownloadTest::Tile;
    using DownloadTest::tilesDir;
};

TEST_P(DownloadRefetchTest, IsAskedForWithoutCondition) {
    // Expired at once: only the state of the file keeps the second run from asking with it.
    server.SetRespond([](const httplib::Request&, httplib::Response& r) {
        r.set_header("ETag", "\"v1\"");
        r.set_header("Cache-Control", "max-age=0");
        r.set_content(PngBytes(), "image/png");
    });
    Run(Job({11}));
    GetParam().change(*this);
    if (GetParam().otherSource)
        prefix = server.Base() + QStringLiteral("other/");
    const DownloadSummary summary = Run(Job({11}));
    const auto requests = server.Requests();
    ASSERT_GE(requests.size(), 5u);
    const SeenRequest& again = requests[4];
    EXPECT_EQ(again.ifNoneMatch, "");
    EXPECT_EQ(again.ifModifiedSince, "");
    EXPECT_EQ(ReadAll(Tile(11, 1064, 694)).toStdString(), PngBytes()) << "fetched anew";
    EXPECT_EQ(summary.failed, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, DownloadRefetchTest,
    ::testing::Values(
        RefetchCase{"Missing",
                    [](DownloadTest& t) {
                        QFile::remove(static_cast<DownloadRefetchTest&>(t).Tile(11, 1064, 694));
                    },
                    false},
        RefetchCase{"CutShort",
                    [](DownloadTest& t) {
                        QFile::resize(static_cast<DownloadRefetchTest&>(t).Tile(11, 1064, 694), 30);
                    },
                    false},
        // The same size and inode: until it expires the file counts as the recorded one; then
        // it is told by being no whole picture.
        RefetchCase{"ExpiredAndOverwrittenInPlace",
                    [](DownloadTest& t) {
                        QFile file(static_cast<DownloadRefetchTest&>(t).Tile(11, 1064, 694));
                        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                        file.seek(20);
                        file.write("broken");
                    },
                    false},
        RefetchCase{"ReplacedByAnotherFile",
                    [](DownloadTest& t) {
                        const QString path =
                            static_cast<DownloadRefetchTest&>(t).Tile(11, 1064, 694);
                        QFile::remove(path);
                        WriteFile(path, QByteArray::fromStdString(test::ImageBytes("BMP")));
                    },
                    false},
        RefetchCase{"AnotherSource", [](DownloadTest&) {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A tile of a store made before the index (or by another tool), whole, is asked for with
// If-Modified-Since from its time, once; then it is in the index.
TEST_F(DownloadTest, AStoredTileUnknownToTheIndexIsAskedForOnce) {
    for (const char* tile : {"1064/694", "1064/695", "1065/694", "1065/695"})
        WriteFile(tilesDir.path() + QStringLiteral("/tile/11/") + QLatin1String(tile) +
                      QStringLiteral(".png"),
                  QByteArray::fromStdString(PngBytes()));
    QFile file(Tile(11, 1064, 694));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC),
                                 QFileDevice::FileModificationTime));
    file.close();
    server.SetRespond([](const httplib::Request& request, httplib::Response& r) {
        if (!request.get_header_value("If-Modified-Since").empty())
            r.status = 304;
        else
            r.set_content(PngBytes(), "image/png");
    });
    const DownloadSummary first = Run(Job({11}));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].ifModifiedSince, "Wed, 01 Jan 2020 00:00:00 GMT");
    EXPECT_EQ(requests[0].ifNoneMatch, "");
    EXPECT_EQ(first.unchanged, 4);
    const DownloadSummary second = Run(Job({11}));
    EXPECT_EQ(server.Requests().size(), 4u);
    EXPECT_EQ(second.current, 4);
}

// A 200 to a conditional request brings a picture: it is stored, whatever its Last-Modified says.
TEST_F(DownloadTest, APictureAnsweringAConditionalRequestIsStored) {
    WriteFile(Tile(11, 1064, 694), QByteArray::fromStdString(PngBytes()));
    const std::string newer = test::TileBytes("PNG");
    server.SetRespond([&newer](const httplib::Request&, httplib::Response& r) {
        r.set_header("Last-Modified", "Mon, 01 Jan 2001 00:00:00 GMT");
        r.set_content(newer, "image/png");
    });
    const DownloadSummary summary = Run(Job({11}));
    ASSERT_FALSE(server.Requests()[0].ifModifiedSince.empty());
    EXPECT_EQ(ReadAll(Tile(11, 1064, 694)).toStdString(), newer);
    EXPECT_EQ(summary.fresh, 4);
}

TEST_F(DownloadTest, RefreshAllAsksForEveryTileConditionally) {
    server.SetRespond([](const httplib::Request& request, httplib::Response& r) {
        if (request.get_header_value("If-None-Match") == "\"v1\"")
            return void(r.status = 304);
        r.set_header("ETag", "\"v1\"");
        r.set_content(PngBytes(), "image/png");
    });
    Run(Job({11}));
    settings.RefreshTiles = QStringLiteral("all");
    const DownloadSummary summary = Run(Job({11}));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 8u);
    EXPECT_EQ(requests[7].ifNoneMatch, "\"v1\"");
    EXPECT_EQ(summary.unchanged, 4);
    EXPECT_EQ(summary.current, 0);
}

// A damaged index only costs requests.
TEST_F(DownloadTest, AnIndexThatIsNoDatabaseIsMadeAnew) {
    Run(Job({11}));
    for (const char* suffix : {"-wal", "-shm"})
        QFile::remove(TileStoreIndexPath(tilesDir.path()) + QLatin1String(suffix));
    WriteFile(TileStoreIndexPath(tilesDir.path()), QByteArray(4096, 'x'));
    const DownloadSummary summary = Run(Job({11}));
    EXPECT_EQ(view.Texts(Kind::Message), QStringList());
    EXPECT_EQ(summary.end, RunEnd::Finished);
    EXPECT_EQ(server.Requests().size(), 8u);
    EXPECT_EQ(Run(Job({11})).current, 4);
}

// A template of kestrel.ini with its key: the key goes to its server only, and is shown and
// recorded masked.
TEST_F(DownloadTest, ATemplateWithAKeyOfTheSettingsFile) {
    const QString ini = QDir(appDir.path()).filePath(QStringLiteral("kestrel.ini"));
    const QString source = server.Base() + QStringLiteral("maps/{z}/{x}/{y}.png?key={Own}");
    WriteFile(ini,
              "[Sources]\r\nSource1=" + source.toLatin1() + "\r\n[Keys]\r\nOwn=s3cr3t-k3y\r\n");
    DownloadJob job = Job({11});
    job.serverPrefix = source;
    job.settingsFileName = ini;
    const DownloadSummary summary = RunDownload(job, *fetcher, view);
    EXPECT_EQ(summary.fresh, 4);
    ASSERT_EQ(server.Requests().size(), 4u);
    EXPECT_EQ(server.Requests()[0].path, "/maps/11/1064/694.png");
    for (const auto& call : view.Calls())
        EXPECT_FALSE(call.text.contains(QStringLiteral("s3cr3t")) ||
                     call.detail.contains(QStringLiteral("s3cr3t")));
    EXPECT_EQ(view.Calls()[2].detail,
              server.Base() + QStringLiteral("maps/11/1064/694.png?key={Own}"));
    auto index = TileStoreIndex::Open(tilesDir.path());
    ASSERT_TRUE(index.has_value());
    EXPECT_EQ((*index)->Find(11, 1064, 694)->source, source);
    index->reset();
    const QByteArray stored = ReadAll(TileStoreIndexPath(tilesDir.path())) +
                              ReadAll(TileStoreIndexPath(tilesDir.path()) + QStringLiteral("-wal"));
    EXPECT_FALSE(stored.contains("s3cr3t")) << "nor in the index";

    // Typed with another server, the key is not sent there.
    test::LocalServer other;
    job.serverPrefix = other.Base() + QStringLiteral("maps/{z}/{x}/{y}.png?key={Own}");
    const DownloadSummary refused = RunDownload(job, *fetcher, view);
    EXPECT_EQ(refused.end, RunEnd::NotStarted);
    EXPECT_TRUE(other.Requests().empty());
}

// The OpenStreetMap tile servers forbid what a run does: it is refused before any request.
TEST_F(DownloadTest, TheOpenStreetMapServersAreRefusedBeforeAnyRequest) {
    // Should a request go out all the same, it would meet a closed port here, not the internet.
    const QString nowhere = test::RefusingBase();
    qputenv("https_proxy", nowhere.toLatin1());
    qputenv("http_proxy", nowhere.toLatin1());
    for (const char* text : {"https://tile.openstreetmap.org/",
                             "https://{s}.tile.openstreetmap.org/{z}/{x}/{y}.png"}) {
        prefix = QString::fromLatin1(text);
        RecordingView refused;
        const DownloadSummary summary = RunDownload(Job({12}), *fetcher, refused);
        EXPECT_EQ(summary.end, RunEnd::NotStarted) << text;
        EXPECT_EQ(refused.Said(), QStringList{OpenStreetMapRefusal()});
        EXPECT_EQ(refused.Counts(), Counts()) << "nothing begun";
        EXPECT_TRUE(
            OpenStreetMapRefusal().contains(QStringLiteral("Tile sources and their terms")));
    }
    qunsetenv("https_proxy");
    qunsetenv("http_proxy");
}

// Parallel transfers: up to the setting in flight, started in the tiles' order, over at most
// that many connections.
class DownloadParallelTest : public DownloadTest, public ::testing::WithParamInterface<int> {};

TEST_P(DownloadParallelTest, NeverMoreThanTheLimitInFlight) {
    const int limit = GetParam();
    settings.MaxParallelTransfers = limit;
    // The test server's queue of connections to accept holds six: of eight made at once, the
    // kernel makes some try again a second later.
    fetcher = std::make_unique<Fetcher>(FetchSettings{5, 10, {}});
    server.SetRespond([](const httplib::Request&, httplib::Response& r) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        r.set_content(PngBytes(), "image/png");
    });
    const DownloadSummary summary = Run(Job({13}));
    EXPECT_EQ(view.Said(), QStringList());
    EXPECT_EQ(summary.fresh, 36);
    EXPECT_EQ(server.Requests().size(), 36u);
    EXPECT_LE(server.MostAtOnce(), limit) << "no more than allowed";
    // As many as allowed, as far as the test server takes so many connections at once.
    EXPECT_GE(server.MostAtOnce(), std::min(limit, 4));
    EXPECT_LE(server.Connections(), limit);
    EXPECT_EQ(summary.connections, server.Connections());
    // Begun in the tiles' order.
    QStringList items;
    for (const auto& call : view.Calls())
        if (call.kind == Kind::Item)
            items << call.text;
    QStringList order;
    const TileRange r = RangeOf(13);
    for (qint64 x = r.XFirst + 1; x <= r.XLast; ++x)
        for (qint64 y = r.YFirst + 1; y <= r.YLast; ++y)
            order << Tile(13, x, y);
    EXPECT_EQ(items, order);
    EXPECT_EQ(FilesBelow(tilesDir.path()).size(), 36);
    EXPECT_EQ(view.Counts().back(), (std::pair<qint64, qint64>{36, 36}));
}

INSTANTIATE_TEST_SUITE_P(Limits, DownloadParallelTest, ::testing::Values(1, 2, 4, 8));

TEST_F(DownloadTest, StopAbandonsEveryTransferInFlight) {
    settings.MaxParallelTransfers = 4;
    const auto release = std::make_shared<std::atomic<bool>>(false);
    server.SetRespond([release](const httplib::Request&, httplib::Response& r) {
        for (int i = 0; i < 1000 && !*release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        r.set_content(PngBytes(), "image/png");
    });
    fetcher = std::make_unique<Fetcher>(FetchSettings{1, 30, {}});
    std::chrono::steady_clock::time_point asked;
    view.onStopRequested = [this, &asked] {
        if (server.Requests().size() < 4)
            return false;
        if (asked == std::chrono::steady_clock::time_point())
            asked = std::chrono::steady_clock::now();
        return true;
    };
    const DownloadSummary summary = Run(Job({13}));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(500));
    *release = true;
    EXPECT_EQ(summary.end, RunEnd::Stopped);
    EXPECT_EQ(summary.done, 0);
    EXPECT_EQ(server.Requests().size(), 4u);
    EXPECT_TRUE(FilesBelow(tilesDir.path()).isEmpty()) << "nothing partial is left";
}

TEST_F(DownloadTest, ARefusalAmongParallelTransfersStartsNoMore) {
    settings.MaxParallelTransfers = 4;
    std::atomic<int> seen = 0;
    server.SetRespond([&seen](const httplib::Request&, httplib::Response& r) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (++seen > 6)
            return void(r.status = 403);
        r.set_content(PngBytes(), "image/png");
    });
    const DownloadSummary summary = Run(Job({13}));
    EXPECT_EQ(summary.end, RunEnd::Broken);
    EXPECT_LE(server.Requests().size(), 6u + 4u);
    EXPECT_EQ(view.Texts(Kind::Message).size(), 1);
    EXPECT_EQ(view.Texts(Kind::Failure).size(), 0);
}

TEST_F(DownloadTest, RequestsAreSpacedByTheDelay) {
    settings.MaxParallelTransfers = 4;
    settings.RequestDelayMilliseconds = 100;
    const auto start = std::chrono::steady_clock::now();
    Run(Job({11}));
    EXPECT_EQ(server.Requests().size(), 4u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

} // namespace
} // namespace kestrel
