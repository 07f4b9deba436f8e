#include "CommandLineProgramFixture.h"

namespace kestrel::test {
namespace {

// The download.

// The window's download of an area and the command line's of the same area: the same requests
// in the same order, the same files; again for a second run, which asks only for the tile that
// failed, the others being current in the store's index.
TEST_F(CommandLineProgramTest, TheDownloadIsTheWindows) {
    const QString windowTiles = WorkFile(QStringLiteral("window"));
    const QString lineTiles = WorkFile(QStringLiteral("line"));
    ASSERT_TRUE(QDir().mkpath(windowTiles));
    // The first tile of zoom 13 fails.
    const Result<AreaEstimate> area = EstimateArea(50.1, 6.98, 5, kPi);
    ASSERT_TRUE(area.has_value());
    const TileRange& r13 = area->zooms[13].range;
    missing = {
        QStringLiteral("/13/%1/%2.png").arg(r13.XFirst + 1).arg(r13.YFirst + 1).toStdString()};

    FakeMainWindow window;
    Form form(window, appDir.path());
    form.Load();
    window.Show();
    form.Activate();
    window.Combo2().SetText(QStringLiteral("5km"));
    window.TypeText(window.t_Lat1(), QStringLiteral("50,1"));
    window.TypeText(window.t_Lon1(), QStringLiteral("6,98"));
    window.LeaveField(window.t_Lon1());
    window.ClickCheckBox(window.Check1(12));
    window.ClickCheckBox(window.Check1(14));
    window.ClickCheckBox(window.Check1(13));
    window.Dir1().SetPath(windowTiles);

    const QStringList arguments{QStringLiteral("download"), QStringLiteral("--lat"),
                                QStringLiteral("50.1"),     QStringLiteral("--lon=6.98"),
                                QStringLiteral("--radius"), QStringLiteral("5"),
                                QStringLiteral("--zoom"),   QStringLiteral("14,12-13"),
                                QStringLiteral("--dir"),    lineTiles};
    for (int round = 1; round <= 2; ++round) {
        const std::size_t before = server.Requests().size();
        window.messages.clear();
        window.Click(window.cmd_Download());
        const std::vector<test::SeenRequest> seen = server.Requests();
        std::vector<std::string> windowPaths, windowSince;
        for (std::size_t i = before; i < seen.size(); ++i) {
            windowPaths.push_back(seen[i].path);
            windowSince.push_back(seen[i].ifModifiedSince.empty() ? "" : "since");
        }
        ASSERT_EQ(window.messages.size(), 1u);

        const std::size_t between = server.Requests().size();
        const ProcessEnd end = Run(arguments);
        EXPECT_EQ(end.exitCode, 1) << "a tile failed\n" << Text(end);
        const std::vector<test::SeenRequest> lineSeen = server.Requests();
        std::vector<std::string> linePaths, lineSince;
        for (std::size_t i = between; i < lineSeen.size(); ++i) {
            linePaths.push_back(lineSeen[i].path);
            lineSince.push_back(lineSeen[i].ifModifiedSince.empty() ? "" : "since");
        }
        EXPECT_EQ(linePaths, windowPaths) << "round " << round;
        EXPECT_EQ(lineSince, windowSince) << "round " << round;
        EXPECT_EQ(FilesBelow(lineTiles), FilesBelow(windowTiles)) << "round " << round;
        EXPECT_EQ(windowPaths.size(), round == 1 ? 0u + 16u + 36u : 1u);
        // The window's message box is the console's line.
        const std::string failure = window.messages[0]
                                        .text.replace(QStringLiteral("\r\n"), QStringLiteral(": "))
                                        .toStdString();
        EXPECT_NE(end.err.find(failure + "\n"), std::string::npos) << Text(end);
        EXPECT_NE(end.err.find("Zoom 12: 0 Kacheln\nZoom 13: 16 Kacheln\n"), std::string::npos)
            << Text(end);
        EXPECT_NE(end.err.find("Zoom 14: 36 Kacheln\n"), std::string::npos) << Text(end);
        const std::string summary =
            round == 1 ? "download: 52 tiles, 51 new, 0 unchanged, 0 current, 1 failed"
                       : "download: 52 tiles, 0 new, 0 unchanged, 51 current, 1 failed";
        EXPECT_EQ(end.out.rfind(summary, 0), 0u) << Text(end);
    }
}

TEST_F(CommandLineProgramTest, TheDownloadSummaryAsJson) {
    const ProcessEnd end =
        Run({QStringLiteral("download"), QStringLiteral("--city"), QStringLiteral("Trier"),
             QStringLiteral("--zoom"), QStringLiteral("12"), QStringLiteral("--server"),
             server.Base() + QStringLiteral("osm/"), QStringLiteral("--json"),
             QStringLiteral("--quiet")});
    ASSERT_EQ(end.exitCode, 0) << Text(end);
    EXPECT_EQ(end.err, "");
    const QJsonObject json = JsonOf(end.out);
    EXPECT_EQ(json.value(QStringLiteral("command")).toString(), QStringLiteral("download"));
    EXPECT_EQ(json.value(QStringLiteral("end")).toString(), QStringLiteral("finished"));
    EXPECT_EQ(json.value(QStringLiteral("tiles")).toInt(), 4);
    EXPECT_EQ(json.value(QStringLiteral("new")).toInt(), 4);
    EXPECT_EQ(json.value(QStringLiteral("failed")).toInt(), 0);
    EXPECT_EQ(json.value(QStringLiteral("bytes")).toInteger(), 4 * qint64(tile.size()));
    EXPECT_EQ(Paths().front().rfind("/osm/12/", 0), 0u);
    // The default folder is the working folder.
    EXPECT_EQ(QDir(WorkFile(QStringLiteral("tile/12")))
                  .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                  .size(),
              2);
}

// What the window's job needs is read from kestrel.ini as in the window; an entry that is not
// set there keeps the run from starting.
TEST_F(CommandLineProgramTest, AServerEntryThatIsNotSetCannotStart) {
    const ProcessEnd end =
        Run({QStringLiteral("download"), QStringLiteral("--lat=50.1"), QStringLiteral("--lon=6.98"),
             QStringLiteral("--zoom=12"), QStringLiteral("--server=4")});
    EXPECT_EQ(end.exitCode, 3) << Text(end);
    EXPECT_NE(end.err.find("fehlt die Einstellung CommercialTileServer"), std::string::npos)
        << Text(end);
    EXPECT_EQ(
        end.out.rfind("download: 0 tiles, 0 new, 0 unchanged, 0 current, 0 failed, 0.0 MB, ", 0),
        0u)
        << Text(end);
    EXPECT_NE(end.out.find(", nicht begonnen\n"), std::string::npos);
    EXPECT_TRUE(Paths().empty());
}

// Without its data file a subcommand that needs it cannot start.
TEST_F(CommandLineProgramTest, WithoutItsDataFileItCannotStart) {
    ASSERT_TRUE(QFile::remove(AppFile("staedte.txt")));
    ProcessEnd end = Run({QStringLiteral("estimate"), QStringLiteral("--city=Trier")});
    EXPECT_EQ(end.exitCode, 3) << Text(end);
    EXPECT_NE(end.err.find("kestrel estimate: "), std::string::npos) << Text(end);
    EXPECT_NE(end.err.find("staedte.txt"), std::string::npos) << Text(end);
    // Coordinates need no city list.
    end = Run({QStringLiteral("estimate"), QStringLiteral("--lat=50"), QStringLiteral("--lon=7")});
    EXPECT_EQ(end.exitCode, 0) << Text(end);

    ASSERT_TRUE(QFile::remove(AppFile("presets2.txt")));
    end = Run({QStringLiteral("poi"), QStringLiteral("--lat=50"), QStringLiteral("--lon=7"),
               QStringLiteral("--out=pois")});
    EXPECT_EQ(end.exitCode, 3) << Text(end);
    EXPECT_NE(end.err.find("presets2.txt"), std::string::npos) << Text(end);
    EXPECT_TRUE(Paths().empty());
    EXPECT_FALSE(QFile::exists(WorkFile(QStringLiteral("pois"))));
}

// The key of kestrel.ini or of the environment is sent to the server and shown nowhere: not in
// a failure, not in the summary, not in the JSON, also where it was typed into --server.
TEST_F(CommandLineProgramTest, NoOutputHoldsTheKey) {
    WriteSettings("CommercialTileServer=" + Local().toLatin1() +
                  "\r\nTileApiKey=" + kKey.toLatin1() + "\r\n");
    missing = {"/12/2127/1387.png"};
    const QString typed = server.Base() + kKey + QStringLiteral("/typed/");
    for (const QStringList& arguments :
         {QStringList{QStringLiteral("--server"), QStringLiteral("4")},
          QStringList{QStringLiteral("--server"), typed},
          QStringList{QStringLiteral("--server"), QStringLiteral("5"), QStringLiteral("--json")}}) {
        const ProcessEnd end =
            Run(QStringList{QStringLiteral("download"), QStringLiteral("--lat"),
                            QStringLiteral("50.1"), QStringLiteral("--lon"), QStringLiteral("6.98"),
                            QStringLiteral("--zoom"), QStringLiteral("12")} +
                arguments);
        EXPECT_EQ(end.exitCode, 1) << Text(end);
        EXPECT_EQ(end.out.find(kKey.toStdString()), std::string::npos) << Text(end);
        EXPECT_EQ(end.err.find(kKey.toStdString()), std::string::npos) << Text(end);
        EXPECT_NE(end.err.find("/{TileApiKey}/"), std::string::npos) << Text(end);
    }
    // From the environment, which wins over the file.
    const QString other = QStringLiteral("fedcba9876543210fedcba9876543210");
    const ProcessEnd end =
        Run({QStringLiteral("download"), QStringLiteral("--lat=50.1"), QStringLiteral("--lon=6.98"),
             QStringLiteral("--zoom=12"), QStringLiteral("--server=6")},
            {QStringLiteral("KESTREL_TILE_API_KEY=") + other});
    EXPECT_EQ(end.exitCode, 1) << Text(end);
    EXPECT_EQ((end.out + end.err).find(other.toStdString()), std::string::npos) << Text(end);
    bool sent = false;
    for (const std::string& path : Paths())
        sent = sent || path.find(other.toStdString()) != std::string::npos;
    EXPECT_TRUE(sent);
}

// The command line neither reads the window's saved controls nor writes them, and opens no
// display: it runs with DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM unset, as from cron.
TEST_F(CommandLineProgramTest, NoDisplayAndNoControlsIni) {
    const QByteArray saved = "[Controls Form1]\r\nCombo3=http://127.0.0.1:1/\r\nt_Lat1=10\r\n"
                             "Check1(9)=1\r\nCombo2=100km\r\n";
    ASSERT_TRUE(WriteBytes(AppFile("Controls.ini"), saved));
    const QDateTime changed = QFileInfo(AppFile("Controls.ini")).lastModified();
    for (const QString& name : Environment())
        ASSERT_FALSE(name.startsWith(QLatin1String("DISPLAY=")) ||
                     name.startsWith(QLatin1String("WAYLAND_DISPLAY=")) ||
                     name.startsWith(QLatin1String("QT_QPA_PLATFORM=")));
    const ProcessEnd end =
        Run({QStringLiteral("download"), QStringLiteral("--lat"), QStringLiteral("50.1"),
             QStringLiteral("--lon"), QStringLiteral("6.98"), QStringLiteral("--zoom"),
             QStringLiteral("12")});
    ASSERT_EQ(end.exitCode, 0) << Text(end);
    // The server of kestrel.ini's default entry, not the one in Controls.ini; the radius 10 km.
    EXPECT_EQ(Paths().size(), 8u);
    EXPECT_EQ(Paths().front().rfind("/Tiles/tile/12/", 0), 0u);
    EXPECT_EQ(ReadBytes(AppFile("Controls.ini")), saved);
    EXPECT_EQ(QFileInfo(AppFile("Controls.ini")).lastModified(), changed);
    EXPECT_FALSE(QFile::exists(user.filePath(QStringLiteral("config/kestrel/Controls.ini"))));
    // The tiles were decoded (a broken one would be a failure) without a display.
    EXPECT_EQ(end.out.rfind("download: 8 tiles, 8 new, 0 unchanged, 0 current, 0 failed", 0), 0u)
        << Text(end);
}

// SIGINT and SIGTERM stop the run as the window's stop does: the tile under way is abandoned
// and leaves nothing, the tiles before it stay, the summary says "abgebrochen", the exit code
// is 130.
class StopSignal : public CommandLineProgramTest, public ::testing::WithParamInterface<int> {};

TEST_P(StopSignal, StopsTheRunAndLeavesNothingPartial) {
    {
        std::lock_guard lock(mutex);
        holdBack = 5;
    }
    ProgramRun child;
    ASSERT_TRUE(child.Start(AppFile("kestrel"),
                            {QStringLiteral("download"), QStringLiteral("--lat=50.1"),
                             QStringLiteral("--lon=6.98"), QStringLiteral("--zoom=13"),
                             QStringLiteral("--dir=tiles")},
                            Environment(), work.path()));
    for (int i = 0; i < 2000 && server.Requests().size() < 5; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(server.Requests().size(), 5u);
    const auto signalled = std::chrono::steady_clock::now();
    child.Signal(GetParam());
    const ProcessEnd end = child.Wait(std::chrono::seconds(10));
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(2));
    EXPECT_EQ(end.exitCode, 130) << Text(end);
    EXPECT_EQ(end.out.rfind("download: 36 tiles, 4 new, 0 unchanged, 0 current, 0 failed, ", 0), 0u)
        << Text(end);
    EXPECT_NE(end.out.find(", abgebrochen\n"), std::string::npos) << Text(end);

    std::map<QString, QByteArray> files = FilesBelow(WorkFile(QStringLiteral("tiles")));
    EXPECT_EQ(files.erase(QStringLiteral("tile/.kestrel-store.sqlite")), 1u);
    ASSERT_EQ(files.size(), 4u);
    const std::vector<std::string> paths = Paths();
    for (std::size_t i = 0; i < 4; ++i) {
        const QString stored = QStringLiteral("tile") + QString::fromStdString(paths[i]).mid(
                                                            QStringLiteral("/Tiles/tile").size());
        ASSERT_EQ(files.count(stored), 1u) << stored.toStdString();
        EXPECT_EQ(files.at(stored).toStdString(), tile);
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) { return info.param == SIGINT ? "Int" : "Term"; });

// On a terminal the progress is one line that redraws itself; the summary stands on its own.
TEST_F(CommandLineProgramTest, OnATerminalTheProgressRedrawsItself) {
    ProgramRun child;
    ASSERT_TRUE(child.Start(AppFile("kestrel"),
                            {QStringLiteral("download"), QStringLiteral("--lat=50.1"),
                             QStringLiteral("--lon=6.98"), QStringLiteral("--zoom=12-13")},
                            Environment(), work.path(), true));
    const ProcessEnd end = child.Wait();
    ASSERT_EQ(end.exitCode, 0) << Text(end);
    EXPECT_NE(end.err.find("\r[--------------------] 0/44 Kacheln"), std::string::npos)
        << Text(end);
    EXPECT_NE(end.err.find("\r[####################] 44/44 Kacheln"), std::string::npos)
        << Text(end);
    EXPECT_EQ(end.err.find("Zoom 12: 8 Kacheln\n"), std::string::npos) << "no plain lines";
    EXPECT_EQ(end.err.substr(end.err.size() - 4), "\r\x1b[K");
    EXPECT_EQ(end.out.rfind("download: 44 tiles, 44 new", 0), 0u) << Text(end);
}

} // namespace
} // namespace kestrel::test
