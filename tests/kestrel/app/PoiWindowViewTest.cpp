/*
 * Runs the POI query against a local server and checks what the window shows during and after it.
 * Start blocks until the run has ended, so a test that wants to look or click in between hangs a
 * function on onProcessEvents, which is called while the run waits. The server's handler works on
 * another thread and shares the atomic request count and status with the test. Rows and answers
 * therefore have to be set up before Start.
 */
#include "app/PoiWindowView.h"

#include "FakeMainWindow.h"
#include "LocalServer.h"
#include "OverpassServer.h"
#include "QStringPrinting.h"
#include "app/JobsFromControls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace kestrel {
namespace {

using test::FakeMainWindow;
using test::LocalServer;

// Sent for every request whatever its category, and also along with an error status.
constexpr const char* kReply =
    "<?xml version='1.0' encoding='UTF-8'?>\n<osm version='0.6'>\n"
    "  <node id='1' lat='50.9375' lon='6.9603'>\n"
    "    <tag k='amenity' v='restaurant'/>\n    <tag k='name' v='Zum Hirschen'/>\n"
    "  </node>\n</osm>\n";

// The POI query as cmd_POI runs it, in a visible fake window with the area centre 50,1 / 6,98,
// corner 50,2 / 7,1 and a POI server on 127.0.0.1 that answers every request slowly.
class PoiWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dataDir.isValid());
        folders = PoiFoldersIn(dataDir.path());
        settings.PoiServer = server.Base();
        settings.PoiServer.chop(1);
        settings.PoiProtocol = PoiProtocol::Overpass; // one GET per category
        window.t_Lat1().SetText(QStringLiteral("50,1"));
        window.t_Lon1().SetText(QStringLiteral("6,98"));
        window.t_Lat2().SetText(QStringLiteral("50,2"));
        window.t_Lon2().SetText(QStringLiteral("7,1"));
        window.cmd_POI().SetCaption(QStringLiteral("download"));
        window.Show();
        // The request is counted before the pause, so a test can see it while it is still
        // unanswered. The 150 ms give the waiting run time to process events.
        server.SetRespond([this](const httplib::Request&, httplib::Response& response) {
            ++requests;
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            response.status = status;
            response.set_content(kReply, "application/osm3s+xml");
        });
    }

    // Sub-item 2 holds the predicate that goes into the query and the messages; the name in
    // sub-item 1 is the same for each row.
    void AddRow(const char* group, const char* predicate, bool checked) {
        ListView& list = window.ListView1();
        const int row = list.AddRow(QString::fromUtf8(group));
        list.SetSubItem(row, 1, QStringLiteral("Name"));
        list.SetSubItem(row, 2, QString::fromUtf8(predicate));
        list.SetChecked(row, checked);
    }

    // What the click of cmd_POI does.
    void Start() {
        // When the fields give no job, the message is all that happens: no view is made, so the
        // button and the lock stay untouched.
        const Result<PoiJob> job = PoiJobFromControls(window, settings, folders);
        if (!job)
            return window.MsgBox(job.error());
        Fetcher fetcher(FetchSettings{5, 10, QStringLiteral("Kestrel/test")});
        PoiWindowView view(window, folders.poiDir);
        // The query runs to its end as the argument, before Finish is entered with its result.
        view.Finish(RunPoiQuery(*job, fetcher, view));
    }

    bool DatabaseExists() const {
        return QFile::exists(
            QDir(folders.databaseFolder).filePath(QStringLiteral("QTMX_Table3.pdb")));
    }

    // The caption must be back to what SetUp gave the button, and the input unlocked, however the
    // run ended.
    void ExpectRunEnded() {
        EXPECT_EQ(window.cmd_POI().Caption(), QStringLiteral("download"));
        EXPECT_FALSE(window.InputLocked());
    }

    QTemporaryDir dataDir;
    PoiFolders folders;
    ProgramSettings settings;
    FakeMainWindow window;
    // Both are touched by the server's thread and the test's, hence atomic.
    std::atomic<int> requests = 0;
    std::atomic<int> status = 200;
    // Last, so that it goes first: a reply still being written must find the fixture alive.
    LocalServer server;
};

TEST_F(PoiWindowTest, TheCategoryShowsWhileItsRequestRuns) {
    AddRow("Food", "[amenity=restaurant]", true);
    QStringList captions;
    bool sawStop = false;
    window.onProcessEvents = [&] {
        captions << window.Label13().Caption();
        // Assigned anew at each call, so it ends up with the state at the last processed event:
        // the button must still say stop then.
        sawStop = window.cmd_POI().Caption() == QStringLiteral("stop") && window.InputLocked();
    };
    Start();
    EXPECT_TRUE(captions.contains(QStringLiteral("[amenity=restaurant]")));
    EXPECT_TRUE(sawStop) << "captioned stop, the rest locked, while the request runs";
    // The last category's predicate stays in the label after the run.
    EXPECT_EQ(window.Label13().Caption(), QStringLiteral("[amenity=restaurant]"));
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].text,
              QStringLiteral("copy QTMX_table3.pdb to your palm, use hot-sync"));
    EXPECT_EQ(window.messages[0].title, QStringLiteral("Information"));
    EXPECT_TRUE(window.messages[0].information);
    EXPECT_FALSE(window.messages[0].whileLocked) << "the build is no longer stoppable";
    EXPECT_EQ(window.File2().Path(), folders.poiDir);
    EXPECT_TRUE(DatabaseExists());
    ExpectRunEnded();
}

TEST_F(PoiWindowTest, CategoriesWithoutNewDataAreOneMessageBeforeTheClosingOne) {
    status = 500;
    AddRow("Food", "[amenity=restaurant]", true);
    AddRow("Park", "[leisure=park]", false);
    AddRow("Shop", "[shop=supermarket]", true);
    Start();
    // Three rows but two requests: the unchecked one is left out.
    EXPECT_EQ(requests, 2);
    // No answer is queued here, and the run goes on to the closing information after the failure
    // box.
    ASSERT_EQ(window.messages.size(), 2u);
    EXPECT_FALSE(window.messages[0].information);
    EXPECT_TRUE(window.messages[0].text.contains(QStringLiteral("Food [amenity=restaurant]: ")));
    EXPECT_TRUE(window.messages[0].text.contains(QStringLiteral("Shop [shop=supermarket]: ")));
    EXPECT_FALSE(window.messages[0].whileLocked);
    EXPECT_TRUE(window.messages[0].offersCancel);
    EXPECT_TRUE(window.messages[0].text.endsWith(
        QStringLiteral("\n\nMit „Abbrechen“ wird keine Datenbank erstellt.")));
    EXPECT_TRUE(window.messages[1].information);
    ExpectRunEnded();
}

TEST_F(PoiWindowTest, AbbrechenInTheFailureBoxBuildsNoDatabase) {
    status = 500;
    AddRow("Food", "[amenity=restaurant]", true);
    // Queued before Start because the box is answered while Start runs.
    window.answers.push_back(MessageAnswer::Cancel);
    Start();
    ASSERT_EQ(window.messages.size(), 1u) << "no closing information";
    EXPECT_FALSE(
        QFileInfo::exists(QDir(dataDir.path()).filePath(QStringLiteral("QTMX_Table3.pdb"))));
    ExpectRunEnded();
}

TEST_F(PoiWindowTest, ACoordinateWithoutANumberStopsBeforeAnyRequest) {
    AddRow("Food", "[amenity=restaurant]", true);
    // A word instead of a number makes PoiJobFromControls fail, so neither the fetcher nor the
    // view comes into being.
    window.t_Lon2().SetText(QStringLiteral("sieben"));
    Start();
    EXPECT_EQ(requests, 0);
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_FALSE(window.messages[0].information);
    EXPECT_TRUE(window.messages[0].text.contains(QStringLiteral("Zahlen")));
    EXPECT_FALSE(DatabaseExists());
    ExpectRunEnded();
}

TEST_F(PoiWindowTest, TheWaitForTheServerShowsInLabel13) {
    test::OverpassServer overpass;
    // The first query is refused with 429, and the status page names a wait of one second, which
    // is the 1 s in the expected caption.
    overpass.QueueAnswer(429, "<p>rate_limited</p>");
    overpass.SetStatusPage("Slot available after: 2024-05-01T12:00:01Z, in 1 seconds.\n");
    // Points the settings at this test's own server; the fixture's server gets no requests here.
    settings.PoiServer = overpass.Base();
    settings.PoiProtocol = PoiProtocol::OverpassQl;
    AddRow("Food", "[amenity=restaurant]", true);
    AddRow("Shop", "[shop=supermarket]", true);
    QStringList captions;
    window.onProcessEvents = [&] {
        // Events come many times during the wait, so only a changed caption is added.
        if (captions.isEmpty() || captions.back() != window.Label13().Caption())
            captions << window.Label13().Caption();
    };
    Start();
    // The refused query and its repetition. Both categories travel in one query, so the two rows
    // do not add requests.
    EXPECT_EQ(overpass.Requests().size(), 2u);
    EXPECT_TRUE(captions.contains(QStringLiteral("warte auf den POI-Server 1 s")))
        << captions.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(window.Label13().Caption(), QStringLiteral("2 Kategorien in einer Abfrage"));
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_TRUE(window.messages[0].information);
    ExpectRunEnded();
}

TEST_F(PoiWindowTest, TheButtonStopsTheRunWithoutBuilding) {
    AddRow("Food", "[amenity=restaurant]", true);
    AddRow("Shop", "[shop=supermarket]", true);
    window.onProcessEvents = [&] {
        // Clicks only once the first request has reached the server, which then holds it for 150
        // ms. The stop thus falls into a running request, and the second category is never asked
        // for.
        if (requests > 0)
            window.Click(window.cmd_POI());
    };
    Start();
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(window.messages.empty());
    EXPECT_EQ(window.Label13().Caption(), QStringLiteral("POI-Abruf abgebrochen"));
    EXPECT_FALSE(DatabaseExists());
    ExpectRunEnded();
}

} // namespace
} // namespace kestrel
