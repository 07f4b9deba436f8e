/*
 * Checks that a failed tile's message box can end a download. The server refuses all eight tiles
 * of level 12, and the fake window answers each box from a queue of prepared answers. Start runs
 * the job as the start button would, so the numbers of boxes and requests tell whether the run
 * went on or stopped after an answer.
 */
#include "DownloadControls.h"
#include "FakeMainWindow.h"
#include "LocalServer.h"
#include "QStringPrinting.h"
#include "app/DownloadWindowView.h"
#include "app/JobsFromControls.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kestrel {
namespace {

using test::FakeMainWindow;
using test::LocalServer;

// A download whose every tile fails (the server answers 404): eight boxes, unless the user
// answers one of them with "Abbrechen".
class FailureBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tilesDir.isValid());
        state->Pi = kPi;
        test::FillDownloadControls(window, server.Base(), tilesDir.path());
        window.Check1(12).SetValue(kChecked);
        settings.MaxParallelTransfers = 1; // a box answered before the next tile is asked for
    }

    // A job that cannot be built fails the test here. Shown as a message box instead, it would be
    // mistaken for one of the failure boxes counted below.
    void Start() {
        const Result<DownloadJob> job = DownloadJobFromControls(
            window, *state, settings, QStringLiteral("/etc/kestrel/kestrel.ini"));
        ASSERT_TRUE(job) << job.error().toStdString();
        DownloadWindowView view(window);
        view.Finish(RunDownload(*job, fetcher, view));
    }

    QTemporaryDir tilesDir;
    LocalServer server; // answers 404
    FakeMainWindow window;
    std::unique_ptr<AppState> state = std::make_unique<AppState>();
    ProgramSettings settings;
    Fetcher fetcher{FetchSettings{1, 5, {}}};
};

// No answer is queued, and the run goes on after each box: eight tiles asked for, eight boxes.
TEST_F(FailureBoxTest, EveryFailureBoxOffersAbbrechenAndOkGoesOn) {
    Start();
    ASSERT_EQ(window.messages.size(), 8u);
    for (const auto& message : window.messages) {
        EXPECT_TRUE(message.offersCancel) << message.text.toStdString();
        EXPECT_EQ(message.title, QStringLiteral("Kestrel"));
    }
    EXPECT_EQ(server.Requests().size(), 8u);
}

TEST_F(FailureBoxTest, AbbrechenStopsTheRunAsTheStopButtonDoes) {
    // The answers are used in the order of the boxes: the first failure is accepted, the second
    // one cancels.
    window.answers.push_back(MessageAnswer::Ok);
    window.answers.push_back(MessageAnswer::Cancel);
    Start();
    // Two boxes and two requests show that no third tile was asked for after "Abbrechen".
    EXPECT_EQ(window.messages.size(), 2u);
    EXPECT_EQ(server.Requests().size(), 2u);
    // Only the beginning is compared, since the label may go on with the number of failures. Both
    // failed tiles count, including the one whose box ended the run.
    EXPECT_TRUE(window.Label7().Caption().startsWith(QStringLiteral("Download abgebrochen 2")))
        << window.Label7().Caption().toStdString();
    EXPECT_EQ(window.cmd_Download().Caption(), QStringLiteral("start"));
    EXPECT_FALSE(window.InputLocked());
}

} // namespace
} // namespace kestrel
