#include "convert/ChildProcess.h"

#include <QElapsedTimer>
#include <ctime>
#include <gtest/gtest.h>

namespace kestrel {
namespace {

// Waits in slices, as the conversion run does.
bool WaitUpTo(ChildProcess& child, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!child.WaitForEnd(20))
        if (timer.elapsed() > ms)
            return false;
    return true;
}

const QString kShell = QStringLiteral("/bin/sh");

TEST(ChildProcess, ExitCodeAndBothOutputsAreCaptured) {
    ChildProcess child;
    ASSERT_TRUE(child
                    .Start(kShell, {QStringLiteral("-c"),
                                    QStringLiteral("echo banner; echo first >&2; "
                                                   "printf 'bitmap error.' >&2; exit 3")})
                    .isEmpty());
    ASSERT_TRUE(WaitUpTo(child, 10000));
    EXPECT_TRUE(child.ExitedNormally());
    EXPECT_EQ(child.ExitCode(), 3);
    EXPECT_EQ(child.StandardOutput(), QByteArray("banner\n"));
    EXPECT_EQ(child.StandardError(), QByteArray("first\nbitmap error."));
}

TEST(ChildProcess, ArgumentsReachTheProgramUnchangedWithoutAShell) {
    // Blanks, quotes and shell syntax in an argument are just characters of a file name.
    const QString name = QStringLiteral("a b \"c\" $(touch x); 'd'");
    ChildProcess child;
    ASSERT_TRUE(
        child.Start(kShell, {QStringLiteral("-c"), QStringLiteral("printf '%s' \"$0\""), name})
            .isEmpty());
    ASSERT_TRUE(WaitUpTo(child, 10000));
    EXPECT_EQ(QString::fromUtf8(child.StandardOutput()), name);
}

TEST(ChildProcess, MuchOutputDoesNotBlockTheChild) {
    ChildProcess child;
    ASSERT_TRUE(child
                    .Start(kShell, {QStringLiteral("-c"),
                                    QStringLiteral("head -c 300000 /dev/zero >&2; exit 0")})
                    .isEmpty());
    ASSERT_TRUE(WaitUpTo(child, 10000));
    EXPECT_EQ(child.StandardError().size(), 300000);
}

TEST(ChildProcess, AProgramThatCannotStartIsSaid) {
    ChildProcess child;
    EXPECT_FALSE(child.Start(QStringLiteral("/nonexistent/marlconv"), {}).isEmpty());
}

TEST(ChildProcess, KillEndsAHangingChild) {
    ChildProcess child;
    ASSERT_TRUE(child.Start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")}).isEmpty());
    EXPECT_FALSE(child.WaitForEnd(50));
    child.Kill();
    EXPECT_TRUE(child.Ended());
    EXPECT_FALSE(child.ExitedNormally());
}

struct SleepingChild {
    const char* name;
    const char* script;
};

class ChildProcessWait : public testing::TestWithParam<SleepingChild> {};

TEST_P(ChildProcessWait, Sleeps) {
    ChildProcess child;
    ASSERT_TRUE(child.Start(kShell, {QStringLiteral("-c"), QString::fromLatin1(GetParam().script)})
                    .isEmpty());
    std::clock_t cpu = std::clock();
    ASSERT_TRUE(WaitUpTo(child, 10000));
    cpu = std::clock() - cpu;
    EXPECT_EQ(child.ExitCode(), 0);
    // Waiting 300 ms took far less than that of the CPU.
    EXPECT_LT(static_cast<double>(cpu) / CLOCKS_PER_SEC, 0.1);
}

INSTANTIATE_TEST_SUITE_P(
    Children, ChildProcessWait,
    testing::Values(SleepingChild{"Running", "sleep 0.3"},
                    // Its pipes are closed long before it can be reaped.
                    SleepingChild{"OutputsClosedEarly", "exec >&- 2>&-; sleep 0.3"}),
    [](const testing::TestParamInfo<SleepingChild>& info) { return info.param.name; });

} // namespace
} // namespace kestrel
