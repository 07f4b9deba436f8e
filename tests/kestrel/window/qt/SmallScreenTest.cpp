// The window on a screen smaller than itself: 1280 x 1024 pixels at QT_SCALE_FACTOR=2, as the
// offscreen platform is set up for this program (CMakeLists.txt).
#include "GuiTestSupport.h"
#include "window/qt/QtControl.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace kestrel::test {
namespace {

TEST(SmallScreen, TheScreenIsHalfOf1280x1024) {
    EXPECT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 640, 512));
}

TEST(SmallScreen, TheWindowFitsTheScreenAndItsContentScrolls) {
    QtMainWindow window;
    ASSERT_TRUE(ShowAndWait(window));
    QWidget& w = window.Widget();
    const QRect screen = w.screen()->availableGeometry();
    // Placed again once the platform has put its frame around the window.
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen.contains(w.frameGeometry()); }))
        << "frame off screen";
    EXPECT_EQ(w.frameGeometry().size(), screen.size());

    auto* scroll = w.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->widget()->size(), QSize(728, 625));
    // Every control is on the scrolled page, at its designed place, shown as designed.
    for (const Control* control : window.Controls()) {
        QWidget* widget = WidgetOf(*control);
        ASSERT_NE(widget, nullptr);
        EXPECT_TRUE(scroll->widget()->isAncestorOf(widget)) << control->Name().toStdString();
    }
    EXPECT_EQ(window.Frame2().Geometry(), QRect(8, 24, 713, 593));
    EXPECT_TRUE(window.Frame2().IsVisible());
    EXPECT_FALSE(window.List1().IsVisible()); // hidden in the design
}

// The controls below and right of the screen are reachable by scrolling.
TEST(SmallScreen, TheFarCornerScrollsIntoView) {
    QtMainWindow window;
    ASSERT_TRUE(ShowAndWait(window));
    auto* scroll = window.Widget().findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    QWidget* viewport = scroll->viewport();
    for (QWidget* far : {WidgetOf(window.ProgressBar1()), WidgetOf(window.Image1())}) {
        const auto place = [&] { return QRect(far->mapTo(viewport, QPoint()), far->size()); };
        EXPECT_FALSE(viewport->rect().contains(place())) << far->objectName().toStdString();
        scroll->ensureWidgetVisible(far, 0, 0);
        EXPECT_TRUE(viewport->rect().contains(place())) << far->objectName().toStdString();
    }
    EXPECT_GT(scroll->verticalScrollBar()->value(), 0);
    EXPECT_GT(scroll->horizontalScrollBar()->value(), 0);
}

} // namespace
} // namespace kestrel::test
