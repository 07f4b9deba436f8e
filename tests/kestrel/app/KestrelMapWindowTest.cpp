#include "KestrelWindowFixture.h"

namespace kestrel::test {
namespace {

// The map window of the real program.

// A tile of the test server for the map: the sample tile with its address in a corner.
std::string MapTile(const std::string& path) {
    QImage tile(QStringLiteral(KESTREL_SOURCE_DIR "/data/samples/tile.bmp"));
    tile = tile.convertToFormat(QImage::Format_RGB32);
    QPainter painter(&tile);
    painter.setPen(QColor(120, 120, 120));
    painter.drawText(QRect(4, 2, 248, 16), Qt::AlignLeft,
                     QString::fromStdString(path).section(QLatin1Char('/'), -3));
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    tile.save(&buffer, "PNG");
    return png.toStdString();
}

// The map fetches in the background: with a server that takes 300 ms a tile, the window's
// event loop never stands still for more than 50 ms, and the map fills in.
TEST_F(KestrelWindowTest, TheMapLoadsItsTilesWithoutHoldingTheWindow) {
    server.SetRespond(
        [preview = SampleTile()](const httplib::Request& request, httplib::Response& r) {
            if (request.path.rfind("/12/", 0) == 0) { // the preview
                r.set_content(preview, "image/png");
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            r.set_content(MapTile(request.path), "image/png");
        });
    auto host = Start();
    QtMainWindow& w = host->Window();
    QTest::mouseClick(WidgetAs<QPushButton>(w.cmd_Map()), Qt::LeftButton);
    auto* map = static_cast<QtMapWindow*>(w.MadeMap());
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(map->Widget()));
    EXPECT_EQ(map->Widget()->windowTitle(), QStringLiteral("Karte"));

    const auto loaded = [map] {
        const auto& tiles = map->Scene().tiles;
        return std::count_if(tiles.begin(), tiles.end(),
                             [](const MapTilePicture& t) { return !t.picture.isNull(); });
    };
    EXPECT_EQ(loaded(), 0) << "the first tiles take 300 ms";
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    ticker.start(5);
    const auto all = static_cast<qint64>(map->Scene().tiles.size());
    while (clock.elapsed() < 10000 && loaded() < all)
        QTest::qWait(10);
    ticker.stop();
    EXPECT_EQ(loaded(), all);
    EXPECT_GE(clock.elapsed(), 600) << "the tiles came one after the other, two at a time";
    EXPECT_LT(longest, kLongestPauseMs) << "the event loop stood still for " << longest << " ms";
    RecordProperty("LongestPauseMs", static_cast<int>(longest));
    EXPECT_TRUE(messages.empty());
}

// Pictures of the map for the documentation, one for each way of covering the area: Hamburg,
// 5 km, zoom 12 checked; the grid shows the tiles that zoom 12 fetches, which cover the area's
// box only when the coverage is full. The build tree's
// screenshots folder gets map-centred.png and map-full.png.
TEST_F(KestrelWindowTest, ScreenshotsOfTheMap) {
    server.SetRespond([](const httplib::Request& request, httplib::Response& r) {
        r.set_content(MapTile(request.path), "image/png");
    });
    for (const char* coverage : {"centred", "full"}) {
        QFile settings(appDir.FilePath(QStringLiteral("kestrel.ini")));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[Settings]\r\nTahTileServer=" + server.Base().chopped(1).toLatin1() +
                       "\r\nTileCoverage=" + coverage + "\r\n");
        settings.close();
        auto host = Start();
        QtMainWindow& w = host->Window();
        ASSERT_TRUE(PickFromList(WidgetAs<QComboBox>(w.Combo1()),
                                 EntryIndex(w.Combo1(), QStringLiteral("Hamburg"))));
        ASSERT_TRUE(PickFromList(WidgetAs<QComboBox>(w.Combo2()), 2)); // 5km
        if (w.Check1(12).Value() == kUnchecked) {
            QCheckBox* box = WidgetAs<QCheckBox>(w.Check1(12));
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        }
        QTest::mouseDClick(WidgetOf(w.Image1()), Qt::LeftButton, {}, QPoint(100, 100));
        auto* map = static_cast<QtMapWindow*>(w.MadeMap());
        ASSERT_NE(map, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(map->Widget()));
        ASSERT_TRUE(QTest::qWaitFor([map] {
            const auto& tiles = map->Scene().tiles;
            return std::all_of(tiles.begin(), tiles.end(),
                               [](const MapTilePicture& t) { return !t.picture.isNull(); });
        }));
        const bool full = QLatin1String(coverage) == QLatin1String("full");
        const MapScene& scene = map->Scene();
        EXPECT_EQ(scene.caption, full ? QStringLiteral("Zoom 12: 9 Kacheln zum Download")
                                      : QStringLiteral("Zoom 12: 4 Kacheln zum Download"));
        EXPECT_TRUE(QRectF(QPointF(0, 0), QSizeF(map->ViewSize())).contains(scene.box));
        EXPECT_EQ(scene.gridBounds.contains(scene.box), full);
        ASSERT_TRUE(
            SaveScreenshot(*map->Widget(), QStringLiteral("map-") + QLatin1String(coverage)));
        Close(*host);
    }
    EXPECT_TRUE(messages.empty());
}

} // namespace
} // namespace kestrel::test
