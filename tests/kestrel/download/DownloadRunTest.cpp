#include "download/DownloadRun.h"

#include "FakeMainWindow.h"
#include "LocalServer.h"
#include "QStringPrinting.h"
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

using testing::FakeMainWindow;
using testing::LocalServer;
using testing::PngBytes;
using testing::RespondCutShort;

const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef");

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

// The worked example's area in a visible fake window: centre 50,1 / 6,98, corner 50,19 / 7,125
// (10 km), the server box on the local server, the folder list on a fresh folder.
class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tilesDir.isValid());
        ASSERT_TRUE(appDir.isValid());
        state.Pi = kPi;
        window.Show();
        window.t_Lat1().SetText(QStringLiteral("50,1"));
        window.t_Lon1().SetText(QStringLiteral("6,98"));
        window.t_Lat2().SetText(QStringLiteral("50,19"));
        window.t_Lon2().SetText(QStringLiteral("7,125"));
        window.Combo3().SetText(server.Base());
        window.Dir1().SetPath(tilesDir.path());
        window.cmd_Download().SetCaption(QStringLiteral("start"));
        // What the run shows while each tile is being fetched. The run waits for the reply
        // meanwhile, so reading the window from the server's thread is safe.
        server.SetRespond([this](const httplib::Request&, httplib::Response& response) {
            Observe();
            response.set_content(PngBytes(), "image/png");
        });
    }

    void Observe() {
        std::lock_guard lock(observedMutex);
        labelsSeen << window.Label7().Caption();
        maximaSeen.push_back(window.ProgressBar1().Max());
    }

    DownloadContext Context() {
        return {window,
                state,
                *fetcher,
                settings,
                QStringLiteral("/etc/kestrel/kestrel.ini"),
                QDir(appDir.path()).filePath(QStringLiteral("test.png"))};
    }

    void Check(std::initializer_list<int> zooms) {
        for (int z : zooms)
            window.Check1(z).SetValue(kChecked);
    }

    QStringList MessageTexts() const {
        QStringList texts;
        for (const auto& m : window.messages)
            texts << m.text;
        return texts;
    }

    QString Tile(int z, qint64 x, qint64 y) const { return TilePath(tilesDir.path(), z, x, y); }

    QTemporaryDir tilesDir;
    QTemporaryDir appDir;
    LocalServer server;
    FakeMainWindow window;
    AppState state;
    ProgramSettings settings;
    std::unique_ptr<Fetcher> fetcher = std::make_unique<Fetcher>(FetchSettings{1, 1, {}});
    std::mutex observedMutex;
    QStringList labelsSeen;
    std::vector<qint64> maximaSeen;
};

TEST_F(DownloadTest, PreviewOfTheWorkedExample) {
    ShowPreviewTile(Context());
    EXPECT_EQ(server.Paths(), std::vector<std::string>{"/12/2127/1386.png"});
    EXPECT_EQ(window.Label7().Caption(),
              QStringLiteral("lade ") + server.Base() + QStringLiteral("12/2127/1386.png"));
    EXPECT_TRUE(window.Image1().HasPicture());
    EXPECT_TRUE(window.messages.empty());
    EXPECT_EQ(state.TileRange.XFirst, 2127);
    EXPECT_EQ(state.TileRange.YFirst, 1386);
    EXPECT_EQ(state.TileRange.XLast, 2129);
    EXPECT_EQ(window.Check1(12).Caption(), QStringLiteral("zoom 12: 8 Dateien / 1024 kByte"));
    EXPECT_EQ(ReadAll(Context().previewFile).toStdString(), PngBytes());
}

TEST_F(DownloadTest, PreviewWhileInvisibleFetchesNothing) {
    FakeMainWindow hidden;
    DownloadContext c = Context();
    DownloadContext invisible{hidden,       c.state, c.fetcher, c.settings, c.settingsFileName,
                              c.previewFile};
    ShowPreviewTile(invisible);
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(DownloadTest, FailedPreviewRemovesTheOlderTileAndSaysWhy) {
    WriteFile(Context().previewFile, QByteArray::fromStdString(PngBytes()));
    server.SetRespond([](const httplib::Request&, httplib::Response& r) { r.status = 404; });
    ShowPreviewTile(Context());
    EXPECT_FALSE(QFileInfo::exists(Context().previewFile)) << "no tile of another server";
    EXPECT_FALSE(window.Image1().HasPicture());
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].text,
              server.Base() + QStringLiteral("12/2127/1386.png\r\nHTTP 404"));
    EXPECT_EQ(state.ErrorText, QStringLiteral("HTTP 404"));
}

TEST_F(DownloadTest, TheEightTilesOfZoom12InTheirOrder) {
    Check({12});
    RunDownload(Context());
    EXPECT_EQ(server.Paths(), (std::vector<std::string>{"/12/2126/1387.png", "/12/2126/1388.png",
                                                        "/12/2127/1387.png", "/12/2127/1388.png",
                                                        "/12/2128/1387.png", "/12/2128/1388.png",
                                                        "/12/2129/1387.png", "/12/2129/1388.png"}));
    const QString root = tilesDir.path();
    EXPECT_EQ(Tile(12, 2126, 1387), root + QStringLiteral("/tile/12/2126/1387.png"));
    EXPECT_EQ(FilesBelow(root),
              Texts({"tile/12/2126/1387.png", "tile/12/2126/1388.png", "tile/12/2127/1387.png",
                     "tile/12/2127/1388.png", "tile/12/2128/1387.png", "tile/12/2128/1388.png",
                     "tile/12/2129/1387.png", "tile/12/2129/1388.png"}));
    EXPECT_EQ(ReadAll(Tile(12, 2126, 1387)).toStdString(), PngBytes());
    EXPECT_EQ(labelsSeen.mid(1),
              Texts({"lade 1", "lade 2", "lade 3", "lade 4", "lade 5", "lade 6", "lade 7"}));
    EXPECT_EQ(window.Label7().Caption(), QStringLiteral("Download beendet 8"));
    EXPECT_EQ(window.ProgressBar1().Value(), 8);
    EXPECT_EQ(window.ProgressBar1().Max(), 8);
    EXPECT_TRUE(window.Image1().HasPicture());
    EXPECT_TRUE(window.messages.empty());
    EXPECT_EQ(window.cmd_Download().Caption(), QStringLiteral("start"));
    EXPECT_FALSE(window.InputLocked());
}

TEST_F(DownloadTest, Zoom13Then14WithOneMaximum) {
    // The estimates of all levels are current, as after the area's update.
    Check({13, 14});
    for (int z = MainWindow::kFirstZoom; z <= MainWindow::kLastZoom; ++z)
        ASSERT_EQ(UpdateZoomEstimate(window, state, z), QString());
    ASSERT_EQ(window.ProgressBar1().Max(), 180);
    RunDownload(Context());
    const auto paths = server.Paths();
    ASSERT_EQ(paths.size(), 180u);
    for (std::size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(paths[i].rfind(i < 36 ? "/13/" : "/14/", 0), 0u) << i << paths[i];
    for (qint64 max : maximaSeen)
        EXPECT_EQ(max, 180);
    EXPECT_EQ(window.ProgressBar1().Value(), 180);
    EXPECT_EQ(window.Label7().Caption(), QStringLiteral("Download beendet 180"));
}

TEST_F(DownloadTest, AGreyedBoxCountsInTheMaximum) {
    for (int z = MainWindow::kFirstZoom; z <= MainWindow::kLastZoom; ++z)
        ASSERT_EQ(UpdateZoomEstimate(window, state, z), QString());
    window.Check1(12).SetValue(kGreyed);
    Check({13});
    RunDownload(Context());
    EXPECT_EQ(server.Requests().size(), 44u);
    for (qint64 max : maximaSeen)
        EXPECT_EQ(max, 44);
    EXPECT_EQ(window.ProgressBar1().Value(), 44);
    EXPECT_EQ(window.Label6().Caption(), QStringLiteral("für Download ausgewählt: 36 Dateien 4MB"))
        << "the selection total counts checked boxes only";
}

TEST_F(DownloadTest, NoZoomChecked) {
    window.ProgressBar1().SetValue(5);
    RunDownload(Context());
    EXPECT_TRUE(QFileInfo(tilesDir.path() + QStringLiteral("/tile")).isDir());
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].text, QStringLiteral("kein Zoom ausgewählt!"));
    EXPECT_EQ(window.messages[0].title, QStringLiteral("Info"));
    EXPECT_TRUE(window.messages[0].information);
    EXPECT_EQ(window.ProgressBar1().Value(), 5);
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(DownloadTest, ALevelWithoutTilesGetsAnEmptyFolder) {
    Check({9});
    RunDownload(Context());
    EXPECT_TRUE(QFileInfo(tilesDir.path() + QStringLiteral("/tile/9")).isDir());
    EXPECT_TRUE(FilesBelow(tilesDir.path()).isEmpty());
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(window.Label7().Caption(), QStringLiteral("Download beendet 0"));
}

TEST_F(DownloadTest, ASecondRunAsksForEveryTileAgain) {
    Check({12});
    RunDownload(Context());
    // Tiles of column 2126 are unchanged on the server, the others are new.
    const std::string newTile = testing::ImageBytes("PNG") + std::string(16, '\0');
    server.SetRespond([&newTile](const httplib::Request& request, httplib::Response& response) {
        if (request.path.rfind("/12/2126/", 0) == 0)
            response.status = 304;
        else
            response.set_content(newTile, "image/png");
    });
    const QDateTime kept = QFileInfo(Tile(12, 2126, 1387)).lastModified();
    RunDownload(Context());
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 16u);
    for (std::size_t i = 8; i < 16; ++i)
        EXPECT_FALSE(requests[i].ifModifiedSince.empty()) << requests[i].path;
    EXPECT_EQ(ReadAll(Tile(12, 2126, 1387)).toStdString(), PngBytes());
    EXPECT_EQ(QFileInfo(Tile(12, 2126, 1387)).lastModified(), kept);
    EXPECT_EQ(ReadAll(Tile(12, 2127, 1387)).toStdString(), newTile);
    EXPECT_TRUE(window.messages.empty());
    EXPECT_EQ(window.Label7().Caption(), QStringLiteral("Download beendet 8"));
}

enum class Target { Local, Silent, Refusing };

struct RunFaultCase {
    const char* name;
    Target target;
    LocalServer::Respond respond;
    const char* reason;
};

class DownloadFaultTest : public DownloadTest,
                          public ::testing::WithParamInterface<RunFaultCase> {};

// Zoom 11 has four tiles: each failed one brings one message, the run goes on and counts it.
TEST_P(DownloadFaultTest, EachTileSaysWhyAndTheOlderFileStays) {
    const RunFaultCase& c = GetParam();
    testing::SilentServer silent;
    if (c.target == Target::Silent)
        window.Combo3().SetText(silent.Base());
    else if (c.target == Target::Refusing)
        window.Combo3().SetText(testing::RefusingBase());
    else
        server.SetRespond(c.respond);
    const QString old = Tile(11, 1064, 694);
    WriteFile(old, "an older tile");
    Check({11});
    RunDownload(Context());

    const QString prefix = window.Combo3().Text();
    const QString reason = QString::fromUtf8(c.reason);
    EXPECT_EQ(MessageTexts(),
              (QStringList{prefix + QStringLiteral("11/1064/694.png\r\n") + reason,
                           prefix + QStringLiteral("11/1064/695.png\r\n") + reason,
                           prefix + QStringLiteral("11/1065/694.png\r\n") + reason,
                           prefix + QStringLiteral("11/1065/695.png\r\n") + reason}));
    EXPECT_EQ(ReadAll(old), QByteArray("an older tile"));
    EXPECT_EQ(FilesBelow(tilesDir.path()), Texts({"tile/11/1064/694.png"}))
        << "nothing of a failure lands in the store, no temporary file is left";
    EXPECT_EQ(window.Label7().Caption(), QStringLiteral("Download beendet 4"));
    EXPECT_FALSE(window.Image1().HasPicture());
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
        RunFaultCase{"Blocked", Target::Local,
                     [](const httplib::Request&, httplib::Response& r) {
                         r.set_header("X-Blocked", "yes");
                         r.set_content(PngBytes(), "image/png");
                     },
                     "vom Server gesperrt (X-Blocked)"},
        RunFaultCase{"HtmlInsteadOfATile", Target::Local,
                     [](const httplib::Request&, httplib::Response& r) {
                         r.set_content(kHtml, "text/html");
                     },
                     "Antwort ist kein Bild"},
        RunFaultCase{"CutShort", Target::Local, RespondCutShort, "Antwort unvollständig"},
        RunFaultCase{"NeverAnswers", Target::Silent, {}, "Zeitüberschreitung"},
        RunFaultCase{"Refused", Target::Refusing, {}, "Server nicht erreichbar"}),
    [](const auto& info) { return std::string(info.param.name); });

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
    Check({11});
    RunDownload(Context());
    EXPECT_EQ(server.Requests().size(), 5u);
    EXPECT_TRUE(window.messages.empty());
    EXPECT_EQ(FilesBelow(tilesDir.path()).size(), 4);
    EXPECT_EQ(window.Label7().Caption(), QStringLiteral("Download beendet 4"));
}

struct StopCase {
    const char* name;
    bool escape;
};

class DownloadStopTest : public DownloadTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(DownloadStopTest, StopsBetweenTiles) {
    server.SetRespond([](const httplib::Request&, httplib::Response& response) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        response.set_content(PngBytes(), "image/png");
    });
    bool sawStop = false;
    window.onProcessEvents = [this, &sawStop] {
        if (window.ProgressBar1().Value() < 3)
            return;
        sawStop = window.cmd_Download().Caption() == QStringLiteral("stop") && window.InputLocked();
        if (GetParam().escape)
            window.PressEscape();
        else
            window.Click(window.cmd_Download());
    };
    Check({14});
    RunDownload(Context());
    EXPECT_TRUE(sawStop) << "captioned stop, the rest locked, while it runs";
    const qint64 done = window.ProgressBar1().Value();
    EXPECT_GE(done, 3);
    EXPECT_LT(done, 144);
    EXPECT_EQ(static_cast<qint64>(server.Requests().size()), done) << "no further tile";
    EXPECT_EQ(FilesBelow(tilesDir.path()).size(), done);
    EXPECT_EQ(window.Label7().Caption(),
              QStringLiteral("Download abgebrochen ") + QString::number(done));
    EXPECT_TRUE(window.messages.empty());
    EXPECT_EQ(window.cmd_Download().Caption(), QStringLiteral("start"));
    EXPECT_FALSE(window.InputLocked());
}

INSTANTIATE_TEST_SUITE_P(Ways, DownloadStopTest,
                         ::testing::Values(StopCase{"Click", false}, StopCase{"Escape", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadTest, StopAbandonsTheFetchUnderWay) {
    testing::SilentServer silent;
    window.Combo3().SetText(silent.Base());
    fetcher = std::make_unique<Fetcher>(FetchSettings{1, 30, {}});
    const auto start = std::chrono::steady_clock::now();
    window.onProcessEvents = [this, start] {
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(200))
            window.Click(window.cmd_Download());
    };
    Check({12});
    RunDownload(Context());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(window.Label7().Caption(), QStringLiteral("Download abgebrochen 0"));
    EXPECT_TRUE(window.messages.empty());
    EXPECT_TRUE(FilesBelow(tilesDir.path()).isEmpty());
}

struct FolderCase {
    const char* name;
    const char* blocker; // a file where the run needs a folder
    const char* folder;  // the folder named in the message
};

class FolderFaultTest : public DownloadTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(FolderFaultTest, OneMessageAndTheEndOfTheRun) {
    WriteFile(QDir(tilesDir.path()).filePath(QLatin1String(GetParam().blocker)), "a file");
    Check({12});
    RunDownload(Context());
    ASSERT_EQ(window.messages.size(), 1u);
    const QString folder =
        QDir::toNativeSeparators(QDir(tilesDir.path()).filePath(QLatin1String(GetParam().folder)));
    EXPECT_EQ(window.messages[0].text,
              QStringLiteral("Der Ordner %1 kann nicht angelegt werden: ein Teil des Pfades ist "
                             "eine Datei.")
                  .arg(folder));
    EXPECT_TRUE(server.Requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Folders, FolderFaultTest,
                         ::testing::Values(FolderCase{"Store", "tile", "tile"},
                                           FolderCase{"Column", "tile/12/2126", "tile/12/2126"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadTest, TheKeyIsPutInOnlyWhenFetchedAndNeverShown) {
    settings.CommercialTileServer = server.Base().chopped(1);
    settings.TileApiKey = kKey;
    window.Combo3().SetText(TileServerList(settings)[4]);
    server.SetRespond([](const httplib::Request&, httplib::Response& r) { r.status = 403; });
    ShowPreviewTile(Context());
    Check({11});
    RunDownload(Context());

    ASSERT_EQ(server.Requests().size(), 5u);
    for (const auto& request : server.Requests())
        EXPECT_EQ(request.path.find("/" + kKey.toStdString() + "/1/256/"), 0u) << request.path;
    ASSERT_EQ(window.messages.size(), 5u);
    EXPECT_EQ(window.messages[0].text,
              server.Base() + QStringLiteral("{TileApiKey}/1/256/12/2127/1386.png\r\nHTTP 403"));
    QStringList shown = MessageTexts();
    shown << window.Label7().Caption() << window.Combo3().Text() << state.ErrorText;
    for (const QString& text : shown)
        EXPECT_FALSE(text.contains(kKey)) << text.toStdString();
}

TEST_F(DownloadTest, AnEntryWithoutItsSettingFetchesNothing) {
    window.Combo3().SetText(TileServerList(settings)[5]);
    const QString status = window.Label7().Caption();
    ShowPreviewTile(Context());
    Check({12});
    RunDownload(Context());
    EXPECT_TRUE(server.Requests().empty());
    ASSERT_EQ(window.messages.size(), 2u);
    for (const auto& m : window.messages) {
        EXPECT_TRUE(m.text.contains(QStringLiteral("CommercialTileServer")))
            << m.text.toStdString();
        EXPECT_TRUE(m.text.contains(QStringLiteral("/etc/kestrel/kestrel.ini")));
    }
    EXPECT_EQ(window.Label7().Caption(), status);
}

struct PlainCase {
    const char* name;
    std::string bytes;
    bool shown;
};

class DownloadPictureTest : public DownloadTest, public ::testing::WithParamInterface<PlainCase> {};

TEST_P(DownloadPictureTest, ThePlainLoaderShowsAllButPng) {
    const std::string bytes = GetParam().bytes;
    server.SetRespond([bytes](const httplib::Request&, httplib::Response& r) {
        r.set_content(bytes, "application/octet-stream");
    });
    const QString path = QDir(appDir.path()).filePath(QStringLiteral("picture"));
    const FetchResult result = DownloadPicture(*fetcher, window.Image1(),
                                               server.Base() + QStringLiteral("p"), path, false);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(window.Image1().HasPicture(), GetParam().shown);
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
    EXPECT_TRUE(DownloadPicture(*fetcher, window.Image1(), url, QString(), false).ok);
    const QStringList kept = QDir(temp.path()).entryList(QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(kept[0].startsWith(QStringLiteral("pic")));
    EXPECT_EQ(ReadAll(QDir(temp.path()).filePath(kept[0])).toStdString(), testing::GifBytes());

    window.Image1().SetPicture(QImage());
    EXPECT_TRUE(DownloadPicture(*fetcher, window.Image1(), url, QString(), true).ok);
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files), kept) << "deleted after";
    EXPECT_TRUE(window.Image1().HasPicture()) << "the picture stays shown";

    server.SetRespond([](const httplib::Request&, httplib::Response& r) { r.status = 404; });
    EXPECT_FALSE(DownloadPicture(*fetcher, window.Image1(), url, QString(), false).ok);
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files), kept) << "an empty file is not left";
    EXPECT_FALSE(window.Image1().HasPicture());
    qputenv("TMPDIR", previous);
}

} // namespace
} // namespace kestrel
