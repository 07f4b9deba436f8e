/*
 * Sends mouse, wheel, tooltip and close events to the map window's Qt widget and checks what the
 * map reports through its callbacks, its geometry and its painted pixels. The fixture shows the
 * main window first, takes the map from it and keeps the bare widget, so input goes in at the Qt
 * end and results are read at the MapWindow end. Tests that need a callback install it before the
 * input, because the events are delivered during the call or the short wait after it.
 */
#include "window/qt/QtMapWindow.h"

#include "GuiTestSupport.h"

#include <QApplication>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <vector>

namespace kestrel::test {
namespace {

// The map window under real mouse input.
class QtMapWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ShowAndWait(main));
        map.Show();
        // The downcast holds because a QtMainWindow hands out the Qt map; the bare widget is
        // needed as the target of the simulated input.
        widget = static_cast<QtMapWindow&>(map).Widget();
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget));
    }
    QtMainWindow main;
    // Bound to the window declared above it, so main has to stay the earlier member.
    MapWindow& map = main.Map();
    QWidget* widget = nullptr;
};

TEST_F(QtMapWindowTest, IsAResizableWindowOfItsOwnCalledKarte) {
    EXPECT_TRUE(widget->isWindow());
    EXPECT_EQ(widget->windowTitle(), QStringLiteral("Karte"));
    EXPECT_EQ(widget->minimumSize(), MapWindow::kLeastSize);
    EXPECT_GT(widget->maximumWidth(), 2000);
    int resized = 0;
    map.Resized = [&] { ++resized; };
    widget->resize(500, 400);
    // Lets the event loop deliver the resize. The platform may send more than one, hence at least
    // one call below.
    QTest::qWait(10);
    EXPECT_GE(resized, 1);
    EXPECT_EQ(map.ViewSize(), QSize(500, 400));
}

TEST_F(QtMapWindowTest, DragWheelAndDoubleClickAreTold) {
    std::vector<QPoint> drags;
    std::vector<std::pair<int, QPoint>> wheels;
    std::vector<QPoint> doubles;
    map.Dragged = [&](QPoint delta) { drags.push_back(delta); };
    map.Wheeled = [&](int steps, QPoint at) { wheels.emplace_back(steps, at); };
    map.DoubleClicked = [&](QPoint at) { doubles.push_back(at); };

    QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(widget, QPoint(130, 90));
    QTest::mouseMove(widget, QPoint(150, 95));
    QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(150, 95));
    ASSERT_FALSE(drags.empty());
    // Only the sum of the deltas is fixed, not how many calls carry them: (30, -10) and (20, 5)
    // give (50, -5).
    QPoint total;
    for (const QPoint d : drags)
        total += d;
    EXPECT_EQ(total, QPoint(50, -5));

    QWheelEvent up(QPointF(200, 150), widget->mapToGlobal(QPointF(200, 150)), QPoint(),
                   QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &up);
    // Half notches add up.
    QWheelEvent half(QPointF(200, 150), widget->mapToGlobal(QPointF(200, 150)), QPoint(),
                     QPoint(0, -60), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &half);
    QApplication::sendEvent(widget, &half);
    // One call for the full notch of 120 and one for the two halves of -60 together; a half that
    // reported by itself would make it three.
    ASSERT_EQ(wheels.size(), 2u);
    EXPECT_EQ(wheels[0], std::make_pair(1, QPoint(200, 150)));
    EXPECT_EQ(wheels[1].first, -1);

    QTest::mouseDClick(widget, Qt::LeftButton, {}, QPoint(210, 160));
    ASSERT_EQ(doubles.size(), 1u);
    EXPECT_EQ(doubles[0], QPoint(210, 160));
}

TEST_F(QtMapWindowTest, ClosingIsToldAndTheWindowCanOpenAgain) {
    int closed = 0;
    map.Closed = [&] { ++closed; };
    widget->close();
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(map.IsVisible());
    map.Show();
    EXPECT_TRUE(map.IsVisible());
}

TEST_F(QtMapWindowTest, DrawsTilesTheBoxAndFailedTilesInGrey) {
    QImage tile(256, 256, QImage::Format_RGB32);
    tile.fill(QColor(0, 200, 0));
    MapScene scene;
    scene.tiles.push_back({QRect(0, 0, 256, 256), tile, QString()});
    scene.tiles.push_back({QRect(256, 0, 256, 256), QImage(), QStringLiteral("HTTP 404")});
    scene.box = QRectF(50, 50, 100, 100);
    scene.attribution = QStringLiteral("© OpenStreetMap-Mitwirkende");
    map.SetScene(scene);
    // Grabbing paints the widget into an image. (20, 200) lies in the first tile outside the box,
    // (300, 200) in the failed tile and (50, 100) on the box's left edge.
    const QImage shown = widget->grab().toImage();
    EXPECT_EQ(shown.pixelColor(20, 200), QColor(0, 200, 0));
    EXPECT_EQ(shown.pixelColor(300, 200), QColor(0xbd, 0xbd, 0xbd));
    const QColor edge = shown.pixelColor(50, 100);
    EXPECT_GT(edge.red(), 150);
    // The tile below has green 200, so a value under 120 shows the box is painted over the tile.
    EXPECT_LT(edge.green(), 120);

    // The reason of a failed tile on hover.
    QHelpEvent hover(QEvent::ToolTip, QPoint(300, 100), widget->mapToGlobal(QPoint(300, 100)));
    QApplication::sendEvent(widget, &hover);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("HTTP 404"));
}

TEST_F(QtMapWindowTest, GoesWithTheMainWindow) {
    int closed = 0;
    map.Closed = [&] { ++closed; };
    main.Widget().close();
    EXPECT_FALSE(map.IsVisible());
    EXPECT_EQ(closed, 0) << "the user did not close the map";
}

TEST_F(QtMapWindowTest, TakesNoInputWhileTheMainWindowIsLocked) {
    main.SetInputLocked(true, &main.cmd_Download());
    EXPECT_FALSE(widget->isEnabled());
    main.SetInputLocked(false, nullptr);
    EXPECT_TRUE(widget->isEnabled());
}

TEST_F(QtMapWindowTest, APlacementOffEveryScreenIsNotTaken) {
    map.SetPlacement(QRect(30, 40, 400, 300));
    // Read back instead of repeating the literal, so the test asks only that the second call
    // changes nothing.
    const QRect before = map.Placement();
    map.SetPlacement(QRect(50000, 50000, 400, 300));
    EXPECT_EQ(map.Placement(), before);
}

} // namespace
} // namespace kestrel::test
