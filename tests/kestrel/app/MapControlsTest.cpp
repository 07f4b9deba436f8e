/*
 * Drives the map through a fake main window and checks the scene to be drawn, the requests the
 * local server saw and the files left in the application folder. Each test calls Start and then
 * opens the map, because the map window is made on first opening. Loading threads post their
 * finished tiles, and Await runs that posted work in the test's own loop, so a test awaits before
 * it looks at pictures. The expected pixel positions rest on a view whose middle is 384/288 and on
 * tiles 256 pixels wide.
 */
#include "FakeMainWindow.h"
#include "LocalServer.h"
#include "PrivateProfileFunctions.h"
#include "ProgramFixture.h"
#include "QStringPrinting.h"
#include "app/Form.h"
#include "area/MapView.h"
#include "base/Numbers.h"
#include "base/ProgramState.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <set>

namespace kestrel {
namespace {

using test::FakeMainWindow;
using test::FakeMapWindow;
using test::LocalServer;

// The program with its map, in the test window, against a local tile server whose paths say
// which tiles were asked for.
class MapTest : public test::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so without this check the
        // set-up would go on without its folders.
        if (HasFatalFailure())
            return;
        WriteFile(QStringLiteral("presets2.txt"), "");
        // The server's address must be in the settings before the form is loaded. chopped(1) drops
        // the last character of Base(), so the setting ends without it.
        WriteFile(QStringLiteral("kestrel.ini"),
                  "[Settings]\r\nTahTileServer=" + server.Base().chopped(1).toLatin1() + "\r\n");
        server.SetRespond([](const httplib::Request&, httplib::Response& r) {
            r.set_content(test::TileBytes("PNG"), "image/png");
        });
        ASSERT_TRUE(QDir(appDir.path()).mkdir(QStringLiteral("maps")));
        Recreate();
    }

    // Hides the base Start and adds the tile store's folder. It has to run before the map is
    // opened, so that the first tiles are already looked up under maps.
    void Start() {
        ProgramTest::Start();
        window->Dir1().SetPath(QDir(appDir.path()).filePath(QStringLiteral("maps")));
    }

    // MadeMap is null until the map is first opened, so this may only be called after that; Await
    // tests for null itself.
    FakeMapWindow& Map() { return *window->MadeMap(); }

    // Serves what the loading threads posted until done says so, within a few seconds.
    bool Await(const std::function<bool()>& done) {
        // Posted work is run before done is asked, so a tile that has just arrived counts in the
        // same round. After five seconds the answer is false rather than a hang.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 5000) {
            if (window->MadeMap() != nullptr)
                Map().RunPosted();
            if (done())
                return true;
            QThread::msleep(2);
        }
        return false;
    }

    bool AllTilesShown() {
        const MapScene& scene = Map().Scene();
        // all_of is true for an empty range, so a scene that has no tiles yet must be ruled out
        // first.
        return !scene.tiles.empty() &&
               std::all_of(scene.tiles.begin(), scene.tiles.end(),
                           [](const MapTilePicture& t) { return !t.picture.isNull(); });
    }

    // The map's requests: every path of a zoom level's tiles.
    std::set<std::string> PathsOfZoom(int zoom) const {
        std::set<std::string> paths;
        // The closing slash keeps zoom 1 from matching the paths of zoom 11. The set folds
        // repeated requests into one, so a test for repeats has to compare the size of
        // server.Paths() as well.
        const std::string prefix = "/Tiles/tile/" + std::to_string(zoom) + "/";
        for (const std::string& path : server.Paths())
            if (path.rfind(prefix, 0) == 0)
                paths.insert(path);
        return paths;
    }
};

TEST_F(MapTest, OpensOverTheAreaAndLoadsTheTilesOfTheView) {
    Start();
    EXPECT_EQ(window->MadeMap(), nullptr) << "made when first opened";
    window->Click(window->cmd_Map());
    ASSERT_NE(window->MadeMap(), nullptr);
    EXPECT_TRUE(Map().IsVisible());
    // The default area, 10 km around 50,1 / 6,98, fits the view at zoom 11.
    EXPECT_EQ(form->Map().View().zoom, 11);
    // The box's middle is the view's: (172.83 + 595.17) / 2 = 384 and (83.66 + 492.34) / 2 = 288.
    // One zoom level more would double its width from 422 to about 845 pixels, wider than the
    // view.
    const QRectF box = Map().Scene().box;
    EXPECT_NEAR(box.left(), 172.83, 0.01);
    EXPECT_NEAR(box.top(), 83.66, 0.01);
    EXPECT_NEAR(box.right(), 595.17, 0.01);
    EXPECT_NEAR(box.bottom(), 492.34, 0.01);
    EXPECT_EQ(Map().Scene().attribution, QStringLiteral("© OpenStreetMap-Mitwirkende"));
    EXPECT_EQ(Map().Scene().caption, QStringLiteral("Zoom 11 (nicht zum Download gewählt)"));

    ASSERT_TRUE(Await([this] { return AllTilesShown(); }));
    std::set<std::string> expected;
    // Longitude 6.98 lies at (6.98 + 180) / 360 * 2048 = 1063.71 tiles at zoom 11. The view
    // reaches 384 / 256 = 1.5 tiles to either side, from 1062.21 to 1065.21, hence columns 1062 to
    // 1065. Three rows make it 12 tiles.
    for (int x = 1062; x <= 1065; ++x)
        for (int y = 692; y <= 694; ++y)
            expected.insert("/Tiles/tile/11/" + std::to_string(x) + "/" + std::to_string(y) +
                            ".png");
    EXPECT_EQ(PathsOfZoom(11), expected);
    // Paths() keeps repeats, so 13 entries against 12 distinct tile paths leave room for just the
    // preview.
    EXPECT_EQ(server.Paths().size(), 1u + expected.size()) << "each tile once, and the preview";
    for (const test::SeenRequest& request : server.Requests())
        EXPECT_EQ(request.userAgent, "Kestrel/0.4.1");

    // The view cache is below the cache folder, not in the tile store.
    int cached = 0;
    for (QDirIterator it(QDir(appDir.path()).filePath(QStringLiteral("cache/map")), QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext(); it.next())
        ++cached;
    EXPECT_EQ(cached, 12);
    EXPECT_FALSE(QDir(QDir(appDir.path()).filePath(QStringLiteral("maps/tile"))).exists());

    // Opened again, nothing is fetched again.
    window->CloseMap();
    // The double click on Image1 is a second way to open the map; the request count below must
    // stay at 13 here too.
    window->DoubleClick(window->Image1());
    EXPECT_TRUE(Map().IsVisible());
    ASSERT_TRUE(Await([this] { return AllTilesShown(); }));
    EXPECT_EQ(server.Paths().size(), 1u + expected.size());
    EXPECT_TRUE(window->messages.empty());
}

TEST_F(MapTest, TheTileStoresTilesAreDrawnFromIt) {
    Start();
    // The same 12 tiles that the view over the default area needs, stored before the map opens. If
    // one were missing, it would be requested and PathsOfZoom(11) would not be empty.
    for (int x = 1062; x <= 1065; ++x)
        for (int y = 692; y <= 694; ++y) {
            const QString path =
                QDir(appDir.path())
                    .filePath(QStringLiteral("maps/tile/11/%1/%2.png").arg(x).arg(y));
            // QFile creates the file but not its folders. The file is closed at the end of each
            // round, so its bytes are written before the map reads them.
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray::fromStdString(test::TileBytes("PNG")));
        }
    window->Click(window->cmd_Map());
    ASSERT_TRUE(Await([this] { return AllTilesShown(); }));
    EXPECT_TRUE(PathsOfZoom(11).empty());
}

TEST_F(MapTest, AFailedTileIsGreyWithItsReasonAndNoBox) {
    Start();
    // Replaces the PNG answer from SetUp before the map opens, so that no tile gets a picture
    // first.
    server.SetRespond([](const httplib::Request&, httplib::Response& r) { r.status = 404; });
    window->Click(window->cmd_Map());
    ASSERT_TRUE(Await([this] {
        const auto& tiles = Map().Scene().tiles;
        return std::all_of(tiles.begin(), tiles.end(),
                           [](const MapTilePicture& t) { return !t.failure.isEmpty(); });
    }));
    EXPECT_EQ(Map().Scene().tiles.front().failure, QStringLiteral("HTTP 404"));
    EXPECT_TRUE(Map().Scene().tiles.front().picture.isNull());
    EXPECT_TRUE(window->messages.empty());
}

TEST_F(MapTest, TheMapFollowsTheAreaAndTheZoomSelection) {
    Start();
    FakeMainWindow& w = *window;
    w.Click(w.cmd_Map());
    const QPointF before = form->Map().View().centre;
    // Index 1 is the second line of the staedte.txt that the fixture writes.
    w.PickFromList(w.Combo1(), 1); // Kapstadt
    EXPECT_NE(form->Map().View().centre, before);
    EXPECT_EQ(form->Map().View().zoom, 11);
    w.PickFromList(w.Combo2(), 0); // 1km
    EXPECT_EQ(form->Map().View().zoom, 14);
    const QRectF box = Map().Scene().box;
    // The box must stay in the middle of the view after both the place and the size have changed.
    EXPECT_NEAR(box.center().x(), 384, 0.5);
    EXPECT_NEAR(box.center().y(), 288, 0.5);

    // The grid of the view's level shows once its box is checked.
    EXPECT_TRUE(Map().Scene().gridBounds.isEmpty());
    // The index is the zoom level, here the 14 the view now has. Checking it yields both the grid
    // and the tile count in the caption; unchecking it takes the grid away again.
    w.ClickCheckBox(w.Check1(14));
    EXPECT_FALSE(Map().Scene().gridBounds.isEmpty());
    EXPECT_EQ(Map().Scene().caption, QStringLiteral("Zoom 14: 4 Kacheln zum Download"));
    w.ClickCheckBox(w.Check1(14));
    EXPECT_TRUE(Map().Scene().gridBounds.isEmpty());

    // The zoom of a pasted link is the map's.
    w.TypeText(w.Text1(), QStringLiteral("https://www.openstreetmap.org/#map=16/50.73/7.1"));
    EXPECT_EQ(form->Map().View().zoom, 16);
    EXPECT_TRUE(w.messages.empty());
}

TEST_F(MapTest, ALinksZoomIsKeptUntilTheMapOpens) {
    Start();
    // No map window exists yet at this point. The 15 must outlast the opening, which would
    // otherwise choose a zoom that fits the area, as in the first test.
    window->TypeText(window->Text1(), QStringLiteral("geo:50.73,7.1?z=15"));
    window->Click(window->cmd_Map());
    EXPECT_EQ(form->Map().View().zoom, 15);
}

TEST_F(MapTest, WheelAndDragMoveTheView) {
    Start();
    FakeMainWindow& w = *window;
    w.Click(w.cmd_Map());
    w.WheelMap(1, QPoint(384, 288));
    EXPECT_EQ(form->Map().View().zoom, 12);
    // Read after the wheel, because the centre is compared in pixels, and their scale changes with
    // the zoom.
    const QPointF centre = form->Map().View().centre;
    w.DragMap(QPoint(100, -40));
    // The picture follows the pointer, so the centre moves the opposite way: 100 to the right
    // takes 100 from x, 40 up adds 40 to y.
    EXPECT_EQ(form->Map().View().centre, centre - QPointF(100, -40));
    ASSERT_TRUE(Await([this] { return AllTilesShown(); }));
    EXPECT_FALSE(PathsOfZoom(12).empty());
    for (const MapTilePicture& tile : Map().Scene().tiles)
        EXPECT_EQ(tile.place.size(), QSize(256, 256));
}

TEST_F(MapTest, ADoubleClickSetsTheCentreAsTypedCoordinatesDo) {
    Start();
    FakeMainWindow& w = *window;
    w.Click(w.cmd_Map());
    w.WheelMap(2, QPoint(384, 288)); // zoom 13
    // A tile east and a tile south of the view's middle.
    const LatLon expected = LatLonInView(form->Map().View(), QPoint(384 + 256, 288 + 256), kPi);
    w.DoubleClickMap(QPoint(384 + 256, 288 + 256));
    // The fields hold five decimals: 50.123456 would become 50.12346. The test rounds in the same
    // way before it formats.
    EXPECT_EQ(w.t_Lat1().Text(), FormatFieldNumber(std::round(expected.lat * 1e5) / 1e5));
    EXPECT_EQ(w.t_Lon1().Text(), FormatFieldNumber(std::round(expected.lon * 1e5) / 1e5));
    EXPECT_NE(w.t_Lat2().Text(), QStringLiteral("50,19")) << "the area follows";
    EXPECT_EQ(form->Map().View().zoom, 13) << "the map keeps its zoom";
    const QRectF box = Map().Scene().box;
    // Rounding to five decimals shifts the longitude by less than a tenth of a pixel at zoom 13,
    // well within the tolerance of 1.
    EXPECT_NEAR(box.center().x(), 384, 1);
    EXPECT_NEAR(box.center().y(), 288, 1);
    EXPECT_TRUE(w.messages.empty());
}

TEST_F(MapTest, ThePlaceAndSizeAreKeptInKestrelIni) {
    Start();
    window->Click(window->cmd_Map());
    Map().SetPlacement(QRect(40, 50, 900, 700));
    window->ResizeMap(QSize(900, 700));
    EXPECT_EQ(form->Map().View().size, QSize(900, 700));
    // Unload returns an empty text on success; the placement is then read back from the file.
    ASSERT_EQ(form->Unload(), QString());
    const QString ini = QDir(appDir.path()).filePath(QStringLiteral("kestrel.ini"));
    EXPECT_EQ(ReadProgramState(ini).mapPlacement, QRect(40, 50, 900, 700));
    EXPECT_EQ(GetPrivateProfileString(QStringLiteral("Settings"), QStringLiteral("TahTileServer"),
                                      QString(), ini),
              server.Base().chopped(1))
        << "the settings stay";

    // A new window and form over the same folder: the placement can only come from what Unload
    // wrote.
    Recreate();
    Start();
    window->Click(window->cmd_Map());
    EXPECT_EQ(Map().Placement(), QRect(40, 50, 900, 700));
    EXPECT_EQ(form->Map().View().size, QSize(900, 700));
}

TEST_F(MapTest, NoInputWhileARunHoldsTheWindow) {
    Start();
    FakeMainWindow& w = *window;
    w.Click(w.cmd_Map());
    const QString lat = w.t_Lat1().Text();
    w.ClickCheckBox(w.Check1(12));
    // The double click comes from within the download run, while it processes events. The point
    // 10/10 is far from the middle, so an accepted click would change t_Lat1.
    w.onProcessEvents = [&] { w.DoubleClickMap(QPoint(10, 10)); };
    w.Click(w.cmd_Download());
    EXPECT_EQ(w.t_Lat1().Text(), lat);
}

} // namespace
} // namespace kestrel
