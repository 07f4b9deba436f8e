/*
 * Drives the whole form against a local tile server and checks how the server list, the preview
 * tile and the download work together. Activating the form, or picking a server or a city, fetches
 * one preview tile, while the start button runs a download from the chosen server. The preview and
 * the download share Label7, Image1 and the message boxes. The server's recorded paths are the
 * main evidence of what was fetched and in which order. Tests that need other settings write their
 * own kestrel.ini before they start the form.
 */
#include "FormFixture.h"

namespace kestrel::test {
namespace {

// The tile servers: the list, the preview, the download it starts, the caps and the key.

TEST_F(FormTest, TheServersAreOfferedAndThePreviewComesAtActivation) {
    // Loading and activating are done as separate steps, to show that filling the list fetches
    // nothing and that the preview waits for the visible window.
    form->Load();
    FakeMainWindow& w = *window;
    const QString local = server.Base();
    QStringList entries;
    for (int i = 0; i < w.Combo3().ListCount(); ++i)
        entries << w.Combo3().List(i);
    EXPECT_EQ(entries, TileServerList(form->KestrelIni(), {}));
    EXPECT_EQ(entries[0], local + QStringLiteral("mapnik/"));
    EXPECT_EQ(w.Combo3().Text(), local + QStringLiteral("Tiles/tile/"));
    EXPECT_TRUE(server.Requests().empty()) << "nothing is fetched while the window is invisible";

    w.Show();
    form->Activate();
    // The whole list of paths is compared, so a second request at activation would fail the test
    // as well.
    EXPECT_EQ(server.Paths(), std::vector<std::string>{"/Tiles/tile/12/2127/1386.png"});
    EXPECT_EQ(w.Label7().Caption(),
              QStringLiteral("lade ") + local + QStringLiteral("Tiles/tile/12/2127/1386.png"));
    EXPECT_TRUE(w.Image1().HasPicture());
    EXPECT_TRUE(w.messages.empty());
}

// Without the historic server the first start selects the OpenStreetMap default layer, so that
// it shows a preview; kestrel.ini's sources follow the seven entries.
TEST_F(FormTest, WithoutTheHistoricServerTheDefaultLayerIsSelected) {
    const QByteArray local = server.Base().chopped(1).toLatin1();
    // Only the OpenStreetMap server is set, so entry 2 keeps the placeholder {TahTileServer} and
    // cannot serve as the first selection. The source's key contains a blank, which brings the
    // message checked at the end.
    WriteFile(QStringLiteral("kestrel.ini"),
              "[Settings]\r\nOsmTileServer=" + local + "\r\n[Sources]\r\nSource1=" + local +
                  "/own/{z}/{x}/{y}.png?k={Own}\r\n"
                  "Attribution1=Eigene Karte\r\n[Keys]\r\nOwn=a b\r\n");
    Recreate();
    Start();
    FakeMainWindow& w = *window;
    // The seven built-in entries and the one source of kestrel.ini. The source is listed with
    // {Own} still in place, so the list does not show the key's value.
    ASSERT_EQ(w.Combo3().ListCount(), 8);
    EXPECT_EQ(w.Combo3().List(2), QStringLiteral("{TahTileServer}/Tiles/tile/"));
    EXPECT_EQ(w.Combo3().List(7), QString::fromLatin1(local + "/own/{z}/{x}/{y}.png?k={Own}"));
    EXPECT_EQ(w.Combo3().Text(), server.Base());
    EXPECT_EQ(server.Paths(), std::vector<std::string>{"/12/2127/1386.png"});
    EXPECT_TRUE(w.Image1().HasPicture());
    // The preview's label ends with the layer's attribution, set off by a middle dot.
    EXPECT_EQ(w.Label7().Caption(),
              QStringLiteral("lade ") + server.Base() +
                  QStringLiteral("12/2127/1386.png · © OpenStreetMap-Mitwirkende"));
    // The key with a blank is named at start-up, never repeated.
    ASSERT_EQ(w.messages.size(), 1u);
    EXPECT_TRUE(w.messages[0].text.contains(QStringLiteral("Own")))
        << w.messages[0].text.toStdString();
    EXPECT_FALSE(w.messages[0].text.contains(QStringLiteral("a b")));
}

TEST_F(FormTest, PickingAServerOrACityFetchesThePreviewTypingDoesNot) {
    Start();
    FakeMainWindow& w = *window;
    // Changes the text as typing does. The number of requests stays at 1, the preview fetched at
    // the start.
    w.Combo3().SetText(server.Base() + QStringLiteral("typed/"));
    EXPECT_EQ(server.Requests().size(), 1u);
    w.PickFromList(w.Combo3(), 3);
    EXPECT_EQ(server.Paths().back(), "/tiles/cycle/12/2127/1386.png");
    w.PickFromList(w.Combo1(), 0); // Bonn, 50,73 / 7,1
    // The three requests are the preview at the start, the picked server and the picked city. The
    // city moves the tile but keeps the server picked before.
    EXPECT_EQ(server.Paths().size(), 3u);
    EXPECT_EQ(server.Paths().back(), "/tiles/cycle/12/2129/1375.png");
    EXPECT_TRUE(w.messages.empty());
}

TEST_F(FormTest, TheStartButtonRunsTheDownload) {
    QDir(appDir.path()).mkdir(QStringLiteral("maps"));
    Start();
    FakeMainWindow& w = *window;
    w.Dir1().SetPath(QDir(appDir.path()).filePath(QStringLiteral("maps")));
    w.ClickCheckBox(w.Check1(12));
    w.Click(w.cmd_Download());
    // One preview at the start, then the eight tiles of level 12.
    EXPECT_EQ(server.Requests().size(), 1u + 8u);
    EXPECT_EQ(w.Label7().Caption(), QStringLiteral("Download beendet 8"));
    EXPECT_TRUE(QFileInfo::exists(
        QDir(appDir.path()).filePath(QStringLiteral("maps/tile/12/2126/1387.png"))));
    EXPECT_EQ(w.cmd_Download().Caption(), QStringLiteral("start"));
}

// The preview's server hangs; the user checks a level and clicks start meanwhile. The click ends
// the preview, and the download it asked for runs once the preview is over.
TEST_F(FormTest, StartClickedDuringThePreviewEndsItAndThenRuns) {
    QDir(appDir.path()).mkdir(QStringLiteral("maps"));
    Start();
    FakeMainWindow& w = *window;
    w.Dir1().SetPath(QDir(appDir.path()).filePath(QStringLiteral("maps")));
    w.ClickCheckBox(w.Check1(12));
    // Shared with the handler, so the flag lives as long as the server may still read it, even
    // when an assertion ends the test early.
    const auto release = std::make_shared<std::atomic<bool>>(false);
    server.SetRespond([release](const httplib::Request& request, httplib::Response& response) {
        // Holds back only the preview's tile, and for no more than 2000 times 5 ms, so a preview
        // that is not cut short delays the test by ten seconds but does not block it for good.
        if (request.path == "/mapnik/12/2127/1386.png")
            for (int i = 0; i < 2000 && !*release; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        response.set_content(test::PngBytes(), "image/png");
    });
    bool clicked = false;
    w.onProcessEvents = [&] {
        // Clicks once only. The download processes events too, and a second click would then meet
        // the stop button and end it.
        if (!std::exchange(clicked, true))
            w.Click(w.cmd_Download());
    };
    const auto start = std::chrono::steady_clock::now();
    // The hanging preview, the click that ends it and the download all happen within this call.
    w.PickFromList(w.Combo3(), 0);
    *release = true;
    // Five seconds is half of what the held-back reply can take, so a preview that waited for its
    // reply would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    const auto paths = server.Paths();
    // The preview at the start, the preview that was cut short and the eight tiles of the
    // download.
    ASSERT_EQ(paths.size(), 1u + 1u + 8u);
    EXPECT_EQ(paths[1], "/mapnik/12/2127/1386.png");
    // The download starts at index 2 and must use the server just picked. rfind with position 0
    // tests whether the path begins with the given text.
    for (std::size_t i = 2; i < paths.size(); ++i)
        EXPECT_EQ(paths[i].rfind("/mapnik/12/", 0), 0u) << paths[i];
    EXPECT_EQ(w.Label7().Caption(), QStringLiteral("Download beendet 8"));
    EXPECT_EQ(w.cmd_Download().Caption(), QStringLiteral("start"));
    EXPECT_TRUE(w.messages.empty());
}

// kestrel.ini's cap on a tile's size holds for the preview and for the tiles of a run.
TEST_F(FormTest, TheTileCapOfTheSettingsHoldsForPreviewAndRun) {
    const QByteArray local = server.Base().chopped(1).toLatin1();
    WriteFile(QStringLiteral("kestrel.ini"), "[Settings]\r\nOsmTileServer=" + local +
                                                 "\r\nTahTileServer=" + local +
                                                 "\r\nMaxTileMegabytes=1\r\n");
    Recreate();
    // More than 1 MiB, far less than the default cap: only the setting can refuse it.
    server.SetRespond([](const httplib::Request&, httplib::Response& response) {
        // 3 << 19 is 1572864 bytes, or 1.5 MiB, appended to a complete picture.
        response.set_content(test::PngBytes() + std::string(3 << 19, '\0'), "image/png");
    });
    QDir(appDir.path()).mkdir(QStringLiteral("maps"));
    Start();
    FakeMainWindow& w = *window;
    w.Dir1().SetPath(QDir(appDir.path()).filePath(QStringLiteral("maps")));
    w.ClickCheckBox(w.Check1(11));
    w.Click(w.cmd_Download());
    // One refusal for the preview at the start and one for each of the four tiles of level 11, all
    // with the same reason.
    ASSERT_EQ(w.messages.size(), 1u + 4u);
    for (const auto& m : w.messages)
        EXPECT_TRUE(m.text.endsWith(QStringLiteral("\r\nAntwort zu groß"))) << m.text.toStdString();
    // A refused tile must not leave a file behind. The list is also empty when the column's folder
    // does not exist.
    EXPECT_TRUE(QDir(QDir(appDir.path()).filePath(QStringLiteral("maps/tile/11/1064")))
                    .entryList(QDir::Files)
                    .isEmpty());
}

// The key belongs in the request to its own server and nowhere else: not in the stored settings,
// the labels, the server box or the messages.
TEST_F(FormTest, TheKeyNeverLeaves) {
    const QByteArray key = "0123456789abcdef0123456789abcdef";
    WriteFile(QStringLiteral("kestrel.ini"),
              "[Settings]\r\nCommercialTileServer=" + server.Base().chopped(1).toLatin1() +
                  "\r\nTileApiKey=" + key + "\r\n");
    // A failing reply brings up the error texts as well, which are a place where the requested
    // address could show up.
    server.SetRespond([](const httplib::Request&, httplib::Response& r) { r.status = 500; });
    Start();
    FakeMainWindow& w = *window;
    w.PickFromList(w.Combo3(), 4);
    ASSERT_FALSE(server.Requests().empty());
    // The placeholder of entry 4 is filled in for the request itself, so the server does receive
    // the key.
    EXPECT_EQ(server.Requests().back().path.find("/" + key.toStdString() + "/1/256/"), 0u);
    ASSERT_EQ(form->Unload(), QString());

    QFile ini(IniFile());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray stored = ini.readAll();
    // The stored selection keeps the placeholder. This also shows that the entry was saved at all,
    // without which the next check would prove little.
    EXPECT_TRUE(stored.contains("{TileApiKey}/1/256/"));
    EXPECT_FALSE(stored.contains(key));
    QStringList shown{w.Label7().Caption(), w.Combo3().Text()};
    for (const auto& m : w.messages)
        shown << m.text;
    // Goes through all controls and keeps those that are labels, so a label added to the window
    // later is covered too.
    for (Control* c : w.Controls())
        if (auto* label = dynamic_cast<Label*>(c))
            shown << label->Caption();
    for (const QString& text : shown)
        EXPECT_FALSE(text.contains(QLatin1String(key))) << text.toStdString();
}

TEST_F(FormTest, AnEntryWithoutItsServerSaysWhichSettingIsMissing) {
    Start();
    FakeMainWindow& w = *window;
    // The fixture's kestrel.ini sets three servers but not the one this entry needs, so the pick
    // brings a message instead of a request. It names both the setting and the file it belongs in.
    w.PickFromList(w.Combo3(), 6);
    EXPECT_EQ(server.Requests().size(), 1u) << "only the preview at activation";
    ASSERT_EQ(w.messages.size(), 1u);
    EXPECT_TRUE(w.messages[0].text.contains(QStringLiteral("CommercialTileServer")));
    EXPECT_TRUE(w.messages[0].text.contains(QStringLiteral("kestrel.ini")));
}

} // namespace
} // namespace kestrel::test
