/*
 * Clicks the buttons of the window's long runs and checks what each run leaves behind, such as
 * requests at a local server, files on disk, captions and messages. A test prepares its folders,
 * tiles or settings first and then calls Start, which returns once the activation and its preview
 * are done, so the preview's request is already in the tile server's count. The click on a run's
 * button returns only when the run is over, which is why results are read right after it without
 * waiting. One test also measures how long the event loop pauses during a run.
 */
#include "KestrelWindowFixture.h"

namespace kestrel::test {
namespace {

// The runs that the window's buttons start: the download, the conversion, the points of interest.

TEST_F(KestrelWindowTest, TheStartButtonFetchesTheTilesOfTheCheckedLevels) {
    // The working directory is changed only around Start, because the window takes its folder from
    // it while starting. The tiles are still expected under cwd after the old directory is back.
    QTemporaryDir cwd;
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(cwd.path()));
    auto host = Start();
    QDir::setCurrent(previous);
    QtMainWindow& w = host->Window();
    QCheckBox* box = WidgetAs<QCheckBox>(w.Check1(12));
    // The click aims at the indicator near the left edge. The default, the middle of the widget,
    // can lie beyond the caption, where a check box does not react.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    auto* start = WidgetAs<QPushButton>(w.cmd_Download());
    QTest::mouseClick(start, Qt::LeftButton);
    EXPECT_EQ(w.Label7().Caption(), QStringLiteral("Download beendet 8"));
    // One request for the preview at activation and eight for the tiles of level 12.
    EXPECT_EQ(server.Requests().size(), 1u + 8u);
    EXPECT_EQ(start->text(), QStringLiteral("start"));
    EXPECT_TRUE(w.Image1().HasPicture());
    EXPECT_TRUE(QFile::exists(cwd.filePath(QStringLiteral("tile/12/2129/1388.png"))));
    EXPECT_TRUE(messages.empty());
}

TEST_F(KestrelWindowTest, TheConvertButtonConvertsEveryStoredTile) {
    QTemporaryDir folder;
    test::TileTree tree(folder.filePath(QStringLiteral("Karten")));
    const QString tiles[] = {tree.AddTile(12, 2127, 1386), tree.AddTile(12, 2127, 1387),
                             tree.AddTile(13, 4254, 2772)};
    auto host = Start();
    QtMainWindow& w = host->Window();
    w.Dir1().SetPath(tree.TilesDir());
    // The start button lies on the convert page, so the tab is opened before the button is
    // clicked.
    ClickTab(w, QStringLiteral("convert"));
    auto* start = WidgetAs<QPushButton>(w.cmd_Convert());
    ASSERT_TRUE(start->isVisible());
    QTest::mouseClick(start, Qt::LeftButton);
    EXPECT_EQ(w.Label8().Caption(), QStringLiteral("3 von 3 konvertiert"));
    const QString marlconv = appDir.FilePath(QStringLiteral("marlconv"));
    EXPECT_TRUE(tree.Converted(tiles[0], tree.Mrl(12, 2127, 1386), marlconv));
    EXPECT_TRUE(tree.Converted(tiles[1], tree.Mrl(12, 2127, 1387), marlconv));
    EXPECT_TRUE(tree.Converted(tiles[2], tree.Mrl(13, 4254, 2772), marlconv));
    // No bitmap may remain in the tree once the run is over.
    EXPECT_EQ(tree.FilesEndingIn(".bmp"), QStringList());
    EXPECT_EQ(WidgetAs<QListWidget>(w.List1())->count(), 3);
    EXPECT_TRUE(w.Picture1().HasPicture());
    EXPECT_EQ(start->text(), QStringLiteral("start"));
    EXPECT_EQ(w.Dir1().Path(), tree.TilesDir());
    EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
}

// The event loop of the window never pauses more than 50 ms while the conversion of 2,000
// tiles goes, with as many converters as the machine has cores. (Run alone: tests beside it
// would take the cores it measures.)
TEST_F(KestrelWindowTest, TheWindowStaysResponsiveWhileTwoThousandTilesConvert) {
    QTemporaryDir folder;
    test::TileTree tree(folder.filePath(QStringLiteral("Karten")));
    // Spreads the tiles over 20 columns of 100 rows, so that no address repeats: k = 0 gives
    // 8000/5000 and k = 1999 gives 8019/5099.
    for (int k = 0; k < 2000; ++k)
        tree.AddTile(14, 8000 + k / 100, 5000 + k % 100);
    auto host = Start();
    QtMainWindow& w = host->Window();
    w.Dir1().SetPath(tree.TilesDir());
    ClickTab(w, QStringLiteral("convert"));
    auto* start = WidgetAs<QPushButton>(w.cmd_Convert());

    QElapsedTimer sinceLast;
    qint64 longest = 0;
    int beats = 0;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    beat.setInterval(2);
    // The timer fires only when the event loop gets its turn, so the time between two beats shows
    // how long the loop was held up. A beat is due every 2 ms, far below the bound.
    QObject::connect(&beat, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceLast.elapsed());
        sinceLast.start();
        ++beats;
    });
    beat.start();
    sinceLast.start();
    QTest::mouseClick(start, Qt::LeftButton);
    // Counts the stretch from the last beat to the end of the run as well; a block at the very end
    // would otherwise go unnoticed.
    longest = std::max(longest, sinceLast.elapsed());
    beat.stop();
    EXPECT_EQ(w.Label8().Caption(), QStringLiteral("2000 von 2000 konvertiert"));
    // Shows that the loop really ran inside the click and that the longest pause rests on several
    // beats.
    EXPECT_GT(beats, 10);
    EXPECT_LE(longest, kLongestPauseMs) << "the longest pause of the event loop, in ms";
    EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
}

// A historic XAPI server: each request gets one point of its category, echoed on line 1.
void RespondAsXapi(const httplib::Request& request, httplib::Response& response) {
    const std::string prefix = "/api/0.5/node[";
    const std::string& target = request.target;
    if (target.rfind(prefix, 0) != 0) {
        response.status = 404;
        return;
    }
    // Takes the text up to the first closing bracket, so the bbox that follows is left out:
    // "/api/0.5/node[amenity=pub][bbox=...]" gives "amenity=pub", which becomes the key "amenity",
    // the value "pub" and the name "Punkt pub".
    const std::string predicate =
        target.substr(prefix.size(), target.find(']', prefix.size()) - prefix.size());
    const std::size_t equals = predicate.find('=');
    response.set_content("<?xml version='1.0' encoding='UTF-8'?><osm version='0.5' "
                         "generator='test' xapi:uri='" +
                             target +
                             "'>\r\n"
                             "  <node id='1' lat='50.1' lon='6.98'>\r\n"
                             "    <tag k='" +
                             predicate.substr(0, equals) + "' v='" + predicate.substr(equals + 1) +
                             "'/>\r\n"
                             "    <tag k='name' v='Punkt " +
                             predicate.substr(equals + 1) +
                             "'/>\r\n"
                             "  </node>\r\n"
                             "</osm>\r\n",
                         "text/xml");
}

TEST_F(KestrelWindowTest, ThePoiButtonFetchesTheCheckedCategoriesIntoTheDatabase) {
    QFile ini(appDir.FilePath(QStringLiteral("kestrel.ini")));
    // The fixture ends kestrel.ini inside its Settings section with a line break, so appended
    // lines belong to that section. The file is closed before Start so that the text is on disk
    // when the program reads it.
    ASSERT_TRUE(ini.open(QIODevice::Append));
    ini.write("PoiServer=" + server.Base().chopped(1).toLatin1() + "\r\nPoiProtocol=xapi\r\n");
    ini.close();
    auto host = Start();
    QtMainWindow& w = host->Window();
    // Switched only after Start: this responder answers a tile request with 404, and the failed
    // preview would add a message to the one expected below.
    server.SetRespond(RespondAsXapi);
    QStringList checked;
    for (int row = 0; row < w.ListView1().RowCount(); ++row)
        if (w.ListView1().Checked(row))
            checked << w.ListView1().SubItem(row, 2);
    ASSERT_FALSE(checked.isEmpty());

    ClickTab(w, QStringLiteral("POI"));
    auto* button = WidgetAs<QPushButton>(w.cmd_POI());
    QTest::mouseClick(button, Qt::LeftButton);

    EXPECT_EQ(server.Requests().size(), 1u + std::size_t(checked.size())) << "the preview first";
    // The box runs west, south, east, north around the centre 50.1 / 6.98, with 0.09 degrees to
    // each side in latitude and 0.145 in longitude. The last request belongs to the last checked
    // row, so this must be read before the list is sorted.
    EXPECT_EQ(server.Paths().back(),
              "/api/0.5/node" + checked.back().toStdString() + "[bbox=6.835,50.01,7.125,50.19]");
    EXPECT_EQ(button->text(), QStringLiteral("download"));
    EXPECT_EQ(w.Label13().Caption(), checked.back());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("copy QTMX_table3.pdb to your palm, use hot-sync"));
    EXPECT_EQ(messages[0].title, QStringLiteral("Information"));

    const AppFolders folders = FindAppFolders(appDir.Path());
    const test::PalmDbContent db =
        test::ReadPalmDbFile(QDir(folders.dataFolder).filePath(QStringLiteral("QTMX_Table3.pdb")));
    // The builder reads the files in name order, not in the list's.
    QStringList stored;
    for (std::size_t i = 0; i < db.records.size(); ++i) {
        const QString value = test::TextField(db, i, "value");
        // Rebuilds the bracketed form of the list's third column from the key and value of the
        // record, so both lists can be compared as text.
        stored << QLatin1Char('[') + test::TextField(db, i, "key") + QLatin1Char('=') + value +
                      QLatin1Char(']');
        EXPECT_EQ(test::TextField(db, i, "name"), QStringLiteral("Punkt ") + value);
    }
    stored.sort();
    checked.sort();
    EXPECT_EQ(stored, checked);
}

TEST_F(KestrelWindowTest, ThePoiButtonAsksOverpassOnceByDefault) {
    test::OverpassServer overpass;
    QFile ini(appDir.FilePath(QStringLiteral("kestrel.ini")));
    ASSERT_TRUE(ini.open(QIODevice::Append));
    // Only the server is set here; without a PoiProtocol line the program is expected to speak
    // Overpass.
    ini.write("PoiServer=" + overpass.Base().toLatin1() + "\r\n");
    ini.close();
    auto host = Start();
    QtMainWindow& w = host->Window();
    int checked = 0;
    for (int row = 0; row < w.ListView1().RowCount(); ++row) {
        if (!w.ListView1().Checked(row))
            continue;
        ++checked;
        const QString predicate = w.ListView1().SubItem(row, 2);
        const qsizetype equals = predicate.indexOf(QLatin1Char('='));
        // Gives each checked category one matching feature, a way on even rows and a node on odd
        // ones. In "[amenity=pub]" the equals sign is at 8, so mid(1, 7) is "amenity", and mid(9)
        // without its last character is "pub".
        overpass.AddFeature({row % 2 == 0 ? "way" : "node",
                             row + 1,
                             50.1,
                             6.98,
                             {{predicate.mid(1, equals - 1).toStdString(),
                               predicate.mid(equals + 1).chopped(1).toStdString()}}});
    }
    // With a single category, one request would not show that the categories are asked for
    // together.
    ASSERT_GT(checked, 1);

    ClickTab(w, QStringLiteral("POI"));
    QTest::mouseClick(WidgetAs<QPushButton>(w.cmd_POI()), Qt::LeftButton);

    const auto requests = overpass.Requests();
    // The preview goes to the fixture's tile server, so it does not count here.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].query.predicates.size(), std::size_t(checked));
    EXPECT_DOUBLE_EQ(requests[0].query.south, 50.01);
    EXPECT_DOUBLE_EQ(requests[0].query.east, 7.125);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, QStringLiteral("Information"));
    const test::PalmDbContent db = test::ReadPalmDbFile(
        QDir(FindAppFolders(appDir.Path()).dataFolder).filePath(QStringLiteral("QTMX_Table3.pdb")));
    EXPECT_EQ(db.records.size(), std::size_t(checked));
}

} // namespace
} // namespace kestrel::test
