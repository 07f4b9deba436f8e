/*
 * Tests the object that turns a button into a stop button for as long as a run lasts, on a fake
 * window. Constructing it changes the caption, locks the input and takes over the button's click;
 * its destruction at the end of the scope puts all three back. The waiting tests play the user
 * through onProcessEvents, which acts while WaitOrStop lets the window process events.
 */
#include "window/LongRun.h"

#include "FakeMainWindow.h"
#include "LongRunWait.h"
#include "QStringPrinting.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace kestrel::test {
namespace {

class LongRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.Show();
        window.cmd_Download().Click = [this] { ++starts; };
    }
    FakeMainWindow window;
    int starts = 0;
};

TEST_F(LongRunTest, TheButtonSaysStopAndEverythingComesBackAfterwards) {
    {
        LongRun run(window, window.cmd_Download());
        EXPECT_EQ(window.cmd_Download().Caption(), QStringLiteral("stop"));
        EXPECT_TRUE(window.InputLocked());
        EXPECT_FALSE(run.StopRequested());
    }
    EXPECT_EQ(window.cmd_Download().Caption(), QStringLiteral("start"));
    EXPECT_FALSE(window.InputLocked());
    window.Click(window.cmd_Download());
    EXPECT_EQ(starts, 1); // the run's own handler is back
}

TEST_F(LongRunTest, AClickOnTheButtonStopsAndDoesNotStartAnotherRun) {
    LongRun run(window, window.cmd_Download());
    window.onProcessEvents = [this] { window.Click(window.cmd_Download()); };
    // The 10000 ms are an upper limit: the click comes while events are processed, and the next
    // turn of the loop sees the stop and returns true.
    EXPECT_TRUE(WaitOrStop(run, window, 10000));
    EXPECT_TRUE(run.StopRequested());
    EXPECT_EQ(starts, 0);
}

TEST_F(LongRunTest, EscapeStops) {
    LongRun run(window, window.cmd_Download());
    window.onProcessEvents = [this] { window.PressEscape(); };
    EXPECT_TRUE(WaitOrStop(run, window, 10000));
}

TEST_F(LongRunTest, OtherControlsTakeNoClick) {
    int converts = 0;
    // The handler is set before the run starts, so a count of 0 shows that the lock swallowed the
    // click.
    window.cmd_Convert().Click = [&converts] { ++converts; };
    LongRun run(window, window.cmd_Download());
    window.Click(window.cmd_Convert());
    EXPECT_EQ(converts, 0);
}

TEST_F(LongRunTest, AWaitWithoutStopLastsItsTime) {
    LongRun run(window, window.cmd_Download());
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(WaitOrStop(run, window, 30));
    EXPECT_GE(timer.elapsed(), 30);
    EXPECT_GT(window.processEventsCalls, 0);
}

} // namespace
} // namespace kestrel::test
