#include "convert/ChildProcess.h"

#include "NamedRow.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <ctime>
#include <gtest/gtest.h>
#include <ostream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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

struct SleepingChild : rows::NamedRow {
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

// A starter killed outright (kill -9 of kestrel) does not take the child down with it: what
// the child writes on its standard streams afterwards costs it nothing.
TEST(ChildProcess, OutlivesAStarterThatIsKilled) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString marker = dir.filePath(QStringLiteral("finished"));
    const pid_t starter = ::fork();
    ASSERT_GE(starter, 0);
    if (starter == 0) {
        ChildProcess child;
        const QString started =
            child.Start(kShell, {QStringLiteral("-c"),
                                 QStringLiteral("sleep 0.3; echo banner; echo said >&2; "
                                                "echo banner; touch \"$0\""),
                                 marker});
        ::_exit(started.isEmpty() ? 0 : 1); // no destructor: as if killed
    }
    int status = 0;
    ASSERT_EQ(::waitpid(starter, &status, 0), starter);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo::exists(marker) && waited.elapsed() < 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(QFileInfo::exists(marker));
}

// Ctrl-C on a terminal signals the whole foreground process group; the child is in a group of
// its own, so a converter under way finishes its tile while the starter stops. The starter here
// is a forked process that leads a group of its own, so that the test's runner is not signalled.
TEST(ChildProcess, AnInterruptOfTheStartersGroupDoesNotReachTheChild) {
    const pid_t starter = ::fork();
    ASSERT_GE(starter, 0);
    if (starter == 0) {
        ::setpgid(0, 0);
        // Caught, not ignored: an ignored signal would stay ignored in the child.
        struct sigaction caught = {};
        caught.sa_handler = [](int) {};
        ::sigaction(SIGINT, &caught, nullptr);
        ChildProcess child;
        if (!child.Start(kShell, {QStringLiteral("-c"), QStringLiteral("sleep 0.3; exit 7")})
                 .isEmpty())
            ::_exit(1);
        ::kill(0, SIGINT); // the starter's own group, as a terminal's Ctrl-C
        while (!child.WaitForEnd(100)) {
        }
        ::_exit(child.ExitedNormally() ? child.ExitCode() : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(starter, &status, 0), starter);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7) << "the child ran to its end";
}

// Output beyond the bound is read and not kept: the child goes on, the memory stays bounded.
TEST(ChildProcess, OutputBeyondTheBoundIsNotKept) {
    ChildProcess child;
    ASSERT_TRUE(child
                    .Start(kShell, {QStringLiteral("-c"),
                                    QStringLiteral("head -c 3000000 /dev/zero >&2; echo done")})
                    .isEmpty());
    ASSERT_TRUE(WaitUpTo(child, 10000));
    EXPECT_TRUE(child.ExitedNormally());
    EXPECT_EQ(child.StandardError().size(), ChildProcess::kMaxOutputBytes);
    EXPECT_EQ(child.StandardOutput(), QByteArray("done\n"));
}

} // namespace
} // namespace kestrel
