/*
 * Checks FitOnScreen, which turns a designed size, the window frame's margins, the screen's
 * available area and a scroll bar thickness into a client size, a frame corner and a scrolled
 * flag. Each row supplies a frame, an area and the expected result, while the designed size and
 * bar thickness are the same throughout.
 */
#include "window/qt/ScreenFit.h"

#include "NamedRow.h"

#include <gtest/gtest.h>
#include <ostream>

namespace kestrel {

// Has to stay in ScreenFit's own namespace, outside the unnamed one, for gtest to find it by
// argument-dependent lookup.
void PrintTo(const ScreenFit& fit, std::ostream* out) {
    *out << fit.client.width() << "x" << fit.client.height() << " at " << fit.frameTop.x() << ","
         << fit.frameTop.y() << (fit.scrolled ? ", scrolled" : "");
}

namespace {

constexpr QSize kDesigned(728, 625);
constexpr int kBar = 16;

struct FitRow : rows::NamedRow {
    QMargins frame;
    QRect available;
    ScreenFit fit;
};

class FitOnScreenTest : public ::testing::TestWithParam<FitRow> {};

TEST_P(FitOnScreenTest, SizesAndPlacesTheWindow) {
    const FitRow& row = GetParam();
    const ScreenFit fit = FitOnScreen(kDesigned, row.frame, row.available, kBar);
    EXPECT_EQ(fit, row.fit);
    // Whatever the screen, the frame's corner and so the title bar lie within the area.
    EXPECT_TRUE(row.available.contains(fit.frameTop));
}

const QMargins kNoFrame;
const QMargins kFrame(4, 30, 4, 4);

// Spare room is halved and rounded down: (1280 - 728) / 2 = 276 and (1024 - 625) / 2 = 199. The
// frame counts as part of the window: (1280 - 736) / 2 = 272. A bar in one direction widens the
// other: 728 + 16 = 744. When both directions scroll, the client is the area less the frame: 592 -
// 8 = 584 and 448 - 34 = 414, but at least one pixel.
INSTANTIATE_TEST_SUITE_P(
    Screens, FitOnScreenTest,
    ::testing::Values(
        FitRow{"RoomyScreenCentresTheDesignedSize",
               kNoFrame,
               {0, 0, 1280, 1024},
               {kDesigned, {276, 199}, false}},
        FitRow{
            "TheFrameIsCentredWithIt", kFrame, {0, 0, 1280, 1024}, {kDesigned, {272, 182}, false}},
        FitRow{"ExactFitScrollsNothing", kNoFrame, {0, 0, 728, 625}, {kDesigned, {0, 0}, false}},
        // 1280 x 1024 at QT_SCALE_FACTOR=2.
        FitRow{"HalfTheDesignedSizeScrollsBothWays",
               kNoFrame,
               {0, 0, 640, 512},
               {{640, 512}, {0, 0}, true}},
        FitRow{"TooLowGetsTheVerticalBarBesideTheWidth",
               kNoFrame,
               {0, 0, 1024, 600},
               {{744, 600}, {140, 0}, true}},
        FitRow{"TooNarrowGetsTheHorizontalBarBelowTheHeight",
               kNoFrame,
               {0, 0, 700, 1000},
               {{700, 641}, {0, 179}, true}},
        // The vertical bar leaves no room for the width: both directions scroll.
        FitRow{
            "TheTitleBarTipsItOver", {0, 30, 0, 0}, {0, 0, 728, 640}, {{728, 610}, {0, 0}, true}},
        FitRow{"APanelAndASecondScreenMoveTheCorner",
               kFrame,
               {1328, 32, 592, 448},
               {{584, 414}, {1328, 32}, true}},
        FitRow{"AnAreaSmallerThanTheFrameKeepsThePixelAndTheCorner",
               kFrame,
               {10, 20, 5, 5},
               {{1, 1}, {10, 20}, true}}),
    [](const ::testing::TestParamInfo<FitRow>& info) { return std::string(info.param.name); });

} // namespace
} // namespace kestrel
