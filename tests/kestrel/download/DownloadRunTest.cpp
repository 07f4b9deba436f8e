#include "download/DownloadRun.h"

#include "LocalServer.h"
#include "QStringPrinting.h"
#include "RecordingView.h"
#include "area/ZoomEstimate.h"
#include "download/DownloadPicture.h"
#include "download/PreviewTile.h"
#include "download/TileServers.h"
#include "window/TileStore.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <thread>

namespace kestrel {
namespace {

using testing::LocalServer;
using testing::PngBytes;
using testing::RecordingView;
using testing::RespondCutShort;
using Kind = testing::ViewCall::Kind;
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

// Every file below folder, relative to it, sorted.
QStringList FilesBelow(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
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

TEST_F(DownloadTest, ASecondRunAsksForEveryTileAgain) {
    Run(Job({12}));
    // Tiles of column 2126 are unchanged on the server, the others are new.
    const std::string newTile = testing::ImageBytes("PNG") + std::string(16, '\0');
    server.SetRespond([&newTile](const httplib::Request& request, httplib::Response& response) {
        if (request.path.rfind("/12/2126/", 0) == 0)
            response.status = 304;
        else
            response.set_content(newTile, "image/png");
    });
    const QDateTime kept = QFileInfo(Tile(12, 2126, 1387)).lastModified();
    const DownloadSummary summary = Run(Job({12}));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 16u);
    for (std::size_t i = 8; i < 16; ++i)
        EXPECT_FALSE(requests[i].ifModifiedSince.empty()) << requests[i].path;
    EXPECT_EQ(ReadAll(Tile(12, 2126, 1387)).toStdString(), PngBytes());
    EXPECT_EQ(QFileInfo(Tile(12, 2126, 1387)).lastModified(), kept);
    EXPECT_EQ(ReadAll(Tile(12, 2127, 1387)).toStdString(), newTile);
    EXPECT_EQ(view.Said(), QStringList());
    EXPECT_EQ(summary.done, 8);
    EXPECT_EQ(summary.unchanged, 2);
    EXPECT_EQ(summary.fresh, 6);
    EXPECT_EQ(summary.bytes, 6 * static_cast<qint64>(newTile.size()));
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
    testing::SilentServer silent;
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
    prefix = testing::RefusingBase();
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
    prefix = testing::RefusingBase();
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
    testing::SilentServer silent;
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
    prefix = TileServerList(settings)[4];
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
    prefix = TileServerList(settings)[5];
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
                         ::testing::Values(PlainCase{"Bmp", testing::ImageBytes("BMP"), true},
                                           PlainCase{"Gif", testing::GifBytes(), true},
                                           PlainCase{"Jpeg", testing::ImageBytes("JPEG"), true},
                                           PlainCase{"Png", testing::ImageBytes("PNG"), false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadTest, DownloadPictureIntoATemporaryFile) {
    QTemporaryDir temp;
    const QByteArray previous = qgetenv("TMPDIR");
    qputenv("TMPDIR", temp.path().toLocal8Bit());
    server.SetRespond([](const httplib::Request&, httplib::Response& r) {
        r.set_content(testing::GifBytes(), "image/gif");
    });
    const QString url = server.Base() + QStringLiteral("p.gif");
    EXPECT_TRUE(DownloadPicture(*fetcher, view, url, QString(), false).ok);
    const QStringList kept = QDir(temp.path()).entryList(QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(kept[0].startsWith(QStringLiteral("pic")));
    EXPECT_EQ(ReadAll(QDir(temp.path()).filePath(kept[0])).toStdString(), testing::GifBytes());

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

} // namespace
} // namespace kestrel
