/*
 * Covers a POI query from the typed coordinates to the finished database. The first tests check
 * the pure helpers for bounding box, file name, group name and request address. The rest run the
 * whole query against a local server: a test adds categories and canned replies, calls Run, then
 * compares the requests the server saw, the calls the view received, the files left behind and the
 * summary. The server answers outside the test's own code path, so the data it shares with the
 * test is guarded by a mutex.
 */
#include "poi/PoiQuery.h"

#include "LocalServer.h"
#include "NamedRow.h"
#include "PalmDbReader.h"
#include "PoiRunFixture.h"
#include "QStringPrinting.h"
#include "RecordingView.h"
#include "poi/OverpassReply.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <thread>

namespace kestrel {
namespace {

using test::LocalServer;
using test::RecordingView;
using Kind = test::ViewCall::Kind;

// Reports a missing fixture as a failure but still returns, with empty bytes, since ASSERT works
// only in functions returning void.
QByteArray Fixture(const char* name) {
    QFile file(QStringLiteral(KESTREL_POI_TEST_DIR "/responses/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

struct BoxCase : rows::NamedRow {
    const char* lat1;
    const char* lon1;
    const char* lat2;
    const char* lon2;
    const char* predicate;
};

class BoundingBoxCases : public ::testing::TestWithParam<BoxCase> {};

// The first pair is the centre of the area and the second its north-east corner; the opposite
// corner is mirrored through the centre. For Example, west is 2 * 6.98 - 7.1 = 6.86 and south is 2
// * 50.1 - 50.2 = 50. Input uses a decimal comma, while the predicate needs points because its
// commas separate the four values.
TEST_P(BoundingBoxCases, WritesWestSouthEastNorthWithPoints) {
    const BoxCase& c = GetParam();
    const Result<QString> box =
        BoundingBoxPredicate(QString::fromUtf8(c.lat1), QString::fromUtf8(c.lon1),
                             QString::fromUtf8(c.lat2), QString::fromUtf8(c.lon2));
    ASSERT_TRUE(box.has_value()) << box.error().toStdString();
    EXPECT_EQ(*box, QString::fromUtf8(c.predicate));
}

// The negative cases guard the mirroring across signs: for WestOfGreenwich, west is 2 * -0.12 +
// 0.02 = -0.22. Results carry no trailing zeros or rounding noise, so 50 is written as "50".
INSTANTIATE_TEST_SUITE_P(
    Cases, BoundingBoxCases,
    ::testing::Values(BoxCase{"Example", "50,1", "6,98", "50,2", "7,1", "[bbox=6.86,50,7.1,50.2]"},
                      BoxCase{"WestOfGreenwich", "51,5", "-0,12", "51,6", "-0,02",
                              "[bbox=-0.22,51.4,-0.02,51.6]"},
                      BoxCase{"SouthernHemisphere", "-33,9", "18,42", "-33,855", "18,475",
                              "[bbox=18.365,-33.945,18.475,-33.855]"},
                      BoxCase{"WholeNumbers", "50", "7", "51", "8", "[bbox=6,49,8,51]"}),
    [](const auto& info) { return info.param.name; });

TEST(BoundingBox, FieldWithoutANumberIsAnError) {
    // "50.1" is refused because only the comma counts as the decimal sign, and "50,1x" because the
    // whole field must be a number, not just its start.
    for (const char* bad : {"", "abc", "50.1", "50,1x"}) {
        const Result<QString> box =
            BoundingBoxPredicate(QString::fromUtf8(bad), QStringLiteral("6,98"),
                                 QStringLiteral("50,2"), QStringLiteral("7,1"));
        EXPECT_FALSE(box.has_value()) << bad;
        EXPECT_TRUE(box.error().contains(QStringLiteral("Zahlen"))) << bad;
    }
}

// Numbers are padded with zeros to three digits, and 999 is the last that fits; the run refuses
// higher rows, as RowsBeyond999HaveNoFile shows.
TEST(PoiResponseFileName, ThreeDigitRowNumbers) {
    EXPECT_EQ(PoiResponseFileName(QStringLiteral("Food"), 7), QStringLiteral("Food007.xml"));
    EXPECT_EQ(PoiResponseFileName(QStringLiteral("Food"), 9), QStringLiteral("Food009.xml"));
    EXPECT_EQ(PoiResponseFileName(QStringLiteral("Food"), 10), QStringLiteral("Food010.xml"));
    EXPECT_EQ(PoiResponseFileName(QStringLiteral("Food"), 99), QStringLiteral("Food099.xml"));
    EXPECT_EQ(PoiResponseFileName(QStringLiteral("Food"), 100), QStringLiteral("Food100.xml"));
    EXPECT_EQ(PoiResponseFileName(QStringLiteral("Food"), 999), QStringLiteral("Food999.xml"));
}

// An empty result means the group may be used. The group becomes the start of a file name, so path
// separators, a colon, wildcards, control characters, ".." anywhere and a leading dot are refused.
// A single dot inside, umlauts, blanks and even an empty group pass.
TEST(GroupFileNameProblem, RefusesWhatCouldLeaveTheFolder) {
    for (const char* bad : {"../evil", "a/b", "a\\b", "..", "a..b", "C:x", "a*b", "a?b", "a\"b",
                            "a<b", "a>b", "a|b", "a\tb", "a\rb", ".hidden"})
        EXPECT_FALSE(GroupFileNameProblem(QString::fromUtf8(bad)).isEmpty()) << bad;
    for (const char* good : {"Food", "Bäckerei", "Sehenswürdigkeit", "Food & Drink", "a.b", ""})
        EXPECT_EQ(GroupFileNameProblem(QString::fromUtf8(good)), QString()) << good;
}

TEST(PoiRequestUrl, BothProtocols) {
    // The protocol is left at its default here, and the first expectation relies on that default
    // producing the Overpass form of the address.
    ProgramSettings settings;
    settings.PoiServer = QStringLiteral("https://overpass.example/");
    const QString box = QStringLiteral("[bbox=6.86,50,7.1,50.2]");
    EXPECT_EQ(
        PoiRequestUrl(settings, QStringLiteral("[amenity=restaurant]"), box),
        QStringLiteral(
            "https://overpass.example/api/xapi?node[amenity=restaurant][bbox=6.86,50,7.1,50.2]"));
    settings.PoiProtocol = PoiProtocol::Xapi;
    settings.PoiServer = QStringLiteral("http://xapi.example");
    EXPECT_EQ(PoiRequestUrl(settings, QStringLiteral("[amenity=restaurant]"), box),
              QStringLiteral(
                  "http://xapi.example/api/0.5/node[amenity=restaurant][bbox=6.86,50,7.1,50.2]"));
    // Unescaped, "#" would start the fragment and "?" the query, cutting the predicate short, so
    // they become %23 and %3F. The brackets and the equals sign stay as they are.
    EXPECT_EQ(
        PoiRequestUrl(settings, QStringLiteral("[name=a#b?c]"), box),
        QStringLiteral("http://xapi.example/api/0.5/node[name=a%23b%3Fc][bbox=6.86,50,7.1,50.2]"));
}

// A POI run against a server on 127.0.0.1 that answers as the chosen XAPI protocol does, in the
// area centre 50,1 / 6,98, corner 50,2 / 7,1.
class PoiRunTest : public test::PoiRunFixture {
protected:
    void SetUp() override {
        PoiRunFixture::SetUp();
        // A failed ASSERT leaves only the function it stands in, so the base's failure has to be
        // checked here before going on.
        if (HasFatalFailure())
            return;
        settings.PoiServer = server.Base();
        settings.PoiServer.chop(1);
        settings.PoiProtocol = PoiProtocol::Overpass; // one GET per category
        server.SetRespond([this](const httplib::Request& request, httplib::Response& response) {
            // A unique_lock rather than a lock_guard, because the lock is given up during the
            // delay below.
            std::unique_lock lock(mutex);
            // Recorded before the delay, so a test can see through Targets() that a request has
            // arrived while its reply is still pending.
            targets.push_back(request.target);
            if (const int ms = delayMs; ms > 0) {
                // A slow server: the view is asked to stop while the request runs.
                lock.unlock();
                // Sleeping with the mutex held would block Targets(), and with it a stop check
                // that calls it, until the delay is over.
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                lock.lock();
            }
            // The key is the full target including the query. A target without a prepared reply
            // gets 404, which tests use to make a category fail without further setup.
            const auto reply = replies.find(request.target);
            if (reply == replies.end()) {
                response.status = 404;
                return;
            }
            response.status = reply->second.first;
            response.set_content(reply->second.second, "application/osm3s+xml");
        });
    }

    // Replies must be in place before Run. A second call for the same target replaces the first.
    void Reply(const std::string& target, int status, const QByteArray& body) {
        std::lock_guard lock(mutex);
        replies[target] = {status, body.toStdString()};
    }
    // Returns a copy made under the lock, so the caller can compare it while the server goes on
    // working.
    std::vector<std::string> Targets() {
        std::lock_guard lock(mutex);
        return targets;
    }
    // Hides the base's Run to add the cap on the reply size; the base then does the actual work
    // with these settings.
    void Run() {
        FetchSettings fetch{5, 10, QStringLiteral("Kestrel/test")};
        fetch.maxReplyBytes = kMaxReplyBytes;
        PoiRunFixture::Run(fetch);
    }
    bool DatabaseExists() const { return QFile::exists(DatabaseFile()); }
    // The closing information of the build, which comes last.
    void ExpectClosingInformation() const {
        const auto calls = view.Calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().kind, Kind::Information);
        EXPECT_EQ(calls.back().text,
                  QStringLiteral("copy QTMX_table3.pdb to your palm, use hot-sync"));
        EXPECT_EQ(calls.back().detail, QStringLiteral("Information"));
    }

    // 1048576 bytes, small enough for a test to exceed the cap with a body built in memory.
    static constexpr qint64 kMaxReplyBytes = qint64{1} << 20;
    static constexpr const char* kOverpassRestaurant =
        "/api/xapi?node[amenity=restaurant][bbox=6.86,50,7.1,50.2]";
    static constexpr const char* kXapiRestaurant =
        "/api/0.5/node[amenity=restaurant][bbox=6.86,50,7.1,50.2]";

    // Guards replies and targets, which both the test and the server's handler use. delayMs is
    // atomic instead, since tests set it without taking the lock.
    std::mutex mutex;
    std::map<std::string, std::pair<int, std::string>> replies;
    std::vector<std::string> targets;
    std::atomic<int> delayMs = 0;
    // Last, so that it goes first: a reply still being written must find the fixture alive.
    LocalServer server;
};

TEST_F(PoiRunTest, OverpassReplyIsStoredInTheHistoricFormAndBuilt) {
    AddCategory(1, "Food", "[amenity=restaurant]");
    Reply(kOverpassRestaurant, 200, Fixture("overpass-restaurant.xml"));
    Run();

    EXPECT_EQ(Targets(), std::vector<std::string>{kOverpassRestaurant});
    ASSERT_FALSE(server.Requests().empty());
    // The Overpass request must carry no cache header, unlike the one to a historic server, where
    // "no-cache" is expected.
    EXPECT_EQ(server.Requests()[0].cacheControl, "") << "Overpass caches nothing";
    const auto calls = view.Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[1].kind, Kind::Item) << "the category is told before its request";
    EXPECT_EQ(calls[1].text, QStringLiteral("[amenity=restaurant]"));
    EXPECT_EQ(calls[1].detail, QStringLiteral("Food"));
    // The expected bytes come from the same converter, so this shows only that its result is
    // stored unchanged. The check of the first line below tests the echoed query on its own: it is
    // the XAPI form, although the Overpass address was asked.
    EXPECT_EQ(ReadPoiFile("Food001.xml"), ToHistoricReply(Fixture("overpass-restaurant.xml"),
                                                          QString::fromLatin1(kXapiRestaurant))
                                              .value());
    const QByteArray stored = ReadPoiFile("Food001.xml");
    EXPECT_TRUE(stored.left(stored.indexOf("\r\n"))
                    .endsWith(" xapi:uri='" + QByteArray(kXapiRestaurant) + "'>"));

    // One entry means the closing information alone: no failure and no message about a file left
    // out.
    EXPECT_EQ(view.Said().size(), 1);
    ExpectClosingInformation();
    const auto db = Database();
    ASSERT_EQ(db.records.size(), 3u);
    EXPECT_EQ(test::TextField(db, 0, "group"), QStringLiteral("Food"));
    EXPECT_EQ(test::TextField(db, 0, "name"), QStringLiteral("Zum Hirschen;regional"));
    EXPECT_EQ(test::TextField(db, 1, "name"),
              QStringLiteral("Zum Ochsen & Löwen;it's <b>  two lines"));
    EXPECT_EQ(test::TextField(db, 2, "name"), QStringLiteral("Lódz"));
    EXPECT_EQ(summary.end, RunEnd::Finished);
    EXPECT_EQ(summary.total, 1);
    EXPECT_EQ(summary.fetched, 1);
    EXPECT_TRUE(summary.built);
    EXPECT_EQ(summary.build.records, 3);
}

// The reply must be stored byte for byte, with no conversion. Its file name comes from the
// category, so the content of the fixture Food007.xml lands in Food002.xml.
TEST_F(PoiRunTest, HistoricXapiReplyIsStoredAsItCame) {
    settings.PoiProtocol = PoiProtocol::Xapi;
    AddCategory(2, "Food", "[amenity=restaurant]");
    Reply(kXapiRestaurant, 200, Fixture("Food007.xml"));
    Run();
    EXPECT_EQ(Targets(), std::vector<std::string>{kXapiRestaurant});
    ASSERT_FALSE(server.Requests().empty());
    EXPECT_EQ(server.Requests()[0].cacheControl, "no-cache") << "a historic server may cache";
    EXPECT_EQ(ReadPoiFile("Food002.xml"), Fixture("Food007.xml"));
    const auto db = Database();
    ASSERT_EQ(db.records.size(), 1u);
    EXPECT_EQ(test::TextField(db, 0, "name"), QStringLiteral("Zum Hirschen;regional"));
}

TEST_F(PoiRunTest, NoCategoryStillBuildsFromTheFolder) {
    // The record's group is expected to be "Old", taken from the file name without its digits,
    // although the content is the Food fixture.
    WritePoiFile("Old003.xml", Fixture("Food007.xml"));
    Run();
    EXPECT_TRUE(Targets().empty());
    EXPECT_EQ(view.Said().size(), 1);
    ExpectClosingInformation();
    const auto db = Database();
    ASSERT_EQ(db.records.size(), 1u);
    EXPECT_EQ(test::TextField(db, 0, "group"), QStringLiteral("Old"));
    EXPECT_EQ(summary.end, RunEnd::Finished);
}

struct FailureCase : rows::NamedRow {
    PoiProtocol protocol;
    int status;
    const char* fixture; // a file of bad/, "large" for a body over the cap, else the body itself
    // Compared right behind "Food [amenity=restaurant]: ", so it must be the beginning of the
    // reason, not just some part of it.
    const char* reasonPart;
};

// PoiRunTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class PoiRunFailure : public PoiRunTest, public ::testing::WithParamInterface<FailureCase> {};

// Every reply that is not sound, in both protocols: the older file stays, nothing else is left
// in the folders (no reply file, no temporary), and one failure names every category.
TEST_P(PoiRunFailure, KeepsTheOlderFileAndNamesTheCategory) {
    const FailureCase& c = GetParam();
    settings.PoiProtocol = c.protocol;
    QByteArray body = c.fixture;
    if (body.startsWith("bad/")) {
        QFile file(QStringLiteral(KESTREL_POI_TEST_DIR "/") + QString::fromLatin1(c.fixture));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        body = file.readAll();
    } else if (body == "large") {
        // Sound XML, only too large: the cap decides, not the reader.
        body = "<?xml version='1.0'?><osm>" + QByteArray(kMaxReplyBytes + 1, ' ') + "</osm>";
    }
    AddCategory(1, "Food", "[amenity=restaurant]");
    AddCategory(2, "Shop", "[shop=supermarket]");
    // Only the Food request gets a reply. Shop has none and receives 404, which puts a second,
    // known failure into every case.
    Reply(c.protocol == PoiProtocol::Xapi ? kXapiRestaurant : kOverpassRestaurant, c.status, body);
    WritePoiFile("Food001.xml", Fixture("Food007.xml"));
    Run();

    EXPECT_EQ(Targets().size(), 2u);
    EXPECT_EQ(ReadPoiFile("Food001.xml"), Fixture("Food007.xml"));
    // Hidden files are listed too, so a leftover temporary whose name starts with a dot would be
    // noticed.
    EXPECT_EQ(QDir(folders.poiDir).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("Food001.xml")});
    EXPECT_EQ(QDir(folders.databaseFolder).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("QTMX_Table3.pdb")});
    const QStringList failures = view.Texts(Kind::Failure);
    ASSERT_EQ(failures.size(), 1);
    // The single failure and the closing information: two failed categories must not lead to two
    // boxes.
    EXPECT_EQ(view.Said().size(), 2);
    const QString& failure = failures[0];
    EXPECT_TRUE(failure.contains(QStringLiteral("älteren Daten (falls vorhanden)")));
    EXPECT_TRUE(failure.contains(QStringLiteral("Food [amenity=restaurant]: ") +
                                 QString::fromUtf8(c.reasonPart)))
        << failure.toStdString();
    EXPECT_TRUE(failure.contains(QStringLiteral("Shop [shop=supermarket]: HTTP 404")))
        << failure.toStdString();
    ExpectClosingInformation();
    // The one record comes from the older Food001.xml, so the build still runs after a failed
    // fetch.
    EXPECT_EQ(Database().records.size(), 1u);
    ASSERT_EQ(summary.failed.size(), 2u);
    EXPECT_EQ(summary.failed[1].group, QStringLiteral("Shop"));
    EXPECT_EQ(summary.failed[1].reason, QStringLiteral("HTTP 404"));
    EXPECT_EQ(summary.fetched, 0);
    // Failed categories count as done but not as fetched, and the run still ends as Finished even
    // though none succeeded.
    EXPECT_EQ(summary.done, 2);
    EXPECT_EQ(summary.end, RunEnd::Finished);
}

constexpr PoiProtocol kOverpass = PoiProtocol::Overpass;
constexpr PoiProtocol kXapi = PoiProtocol::Xapi;

// The "<osm/>" body is harmless XML, so in the two HTTP 500 cases the status alone must cause the
// failure. The same HTML page gives different reasons: Overpass replies are judged by being OSM
// data, historic ones first by the query named in their first line. The two XAPI cuts, inside a
// tag and after a complete node, must both be noticed by the missing closing tag.
INSTANTIATE_TEST_SUITE_P(
    Cases, PoiRunFailure,
    ::testing::Values(
        FailureCase{"OverpassServerError", kOverpass, 500, "<osm/>", "HTTP 500"},
        FailureCase{"OverpassRemark", kOverpass, 200, "bad/overpass-remark.xml",
                    "der Server meldet: runtime error"},
        FailureCase{"OverpassHtmlPage", kOverpass, 200, "bad/html-error-page.html",
                    "die Antwort ist keine OSM-Antwort"},
        FailureCase{"OverpassCutOff", kOverpass, 200, "bad/cut-off.xml",
                    "die Antwort ist kein gültiges XML"},
        FailureCase{"OverpassWrongRoot", kOverpass, 200, "bad/wrong-root.xml",
                    "die Antwort ist keine OSM-Antwort"},
        FailureCase{"OverpassTooLarge", kOverpass, 200, "large", "Antwort zu groß"},
        FailureCase{"XapiServerError", kXapi, 500, "<osm/>", "HTTP 500"},
        FailureCase{"XapiCutInTag", kXapi, 200, "bad/historic-cut-in-tag.xml",
                    "die Antwort ist kein gültiges XML (Zeile 4, Spalte 28: sie endet vor dem "
                    "schließenden </osm>)"},
        FailureCase{"XapiCutAfterNode", kXapi, 200, "bad/historic-cut-after-node.xml",
                    "die Antwort ist kein gültiges XML (Zeile 7, Spalte 0: sie endet vor dem "
                    "schließenden </osm>)"},
        FailureCase{"XapiRemark", kXapi, 200, "bad/historic-remark.xml",
                    "der Server meldet: runtime error: out of memory"},
        FailureCase{"XapiHtmlPage", kXapi, 200, "bad/html-error-page.html",
                    "die Antwort nennt in ihrer ersten Zeile keine Abfrage"},
        FailureCase{"XapiTooLarge", kXapi, 200, "large", "Antwort zu groß"}),
    [](const auto& info) { return info.param.name; });

TEST_F(PoiRunTest, AbbrechenInTheFailureBoxEndsTheRunWithoutBuilding) {
    AddCategory(1, "Food", "[amenity=restaurant]");
    WritePoiFile("Food001.xml", Fixture("Food007.xml"));
    // Without a prepared reply Food gets 404, which brings up the failure box that this answers.
    // The hook has to be set before Run.
    view.onFailure = [](const QString&) { return FailureAnswer::StopRun; };
    Run();
    EXPECT_EQ(view.Texts(Kind::Failure).size(), 1);
    EXPECT_EQ(view.Said().size(), 1) << "no closing information";
    EXPECT_EQ(summary.end, RunEnd::Stopped);
    EXPECT_FALSE(summary.built);
    EXPECT_FALSE(DatabaseExists());
    EXPECT_EQ(ReadPoiFile("Food001.xml"), Fixture("Food007.xml"));
}

TEST_F(PoiRunTest, ARefusingServerIsNotAskedAgain) {
    // Replaces the fixture's responder and answers 403 to any request, still recording targets so
    // the requests can be counted.
    server.SetRespond([this](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex);
        targets.push_back(request.target);
        response.status = 403;
    });
    AddCategory(1, "Food", "[amenity=restaurant]");
    AddCategory(2, "Shop", "[shop=supermarket]");
    AddCategory(3, "Bank", "[amenity=bank]");
    Run();
    // After a 403 the remaining categories are not sent, yet each is listed as failed with the
    // reason it was skipped. A 404, by contrast, does not keep the next category from being asked.
    EXPECT_EQ(Targets().size(), 1u);
    ASSERT_EQ(summary.failed.size(), 3u);
    EXPECT_EQ(summary.failed[0].reason, QStringLiteral("HTTP 403"));
    EXPECT_EQ(summary.failed[2].reason, QStringLiteral("nicht abgefragt (HTTP 403)"));
    EXPECT_EQ(view.Texts(Kind::Failure).size(), 1);
    EXPECT_TRUE(summary.built) << "the older files still make the database";
}

// The body is a sound Overpass reply, but it does not name the query in its first line. Under the
// historic protocol that alone must keep it from being stored.
TEST_F(PoiRunTest, HistoricReplyWithoutEchoIsRefused) {
    settings.PoiProtocol = PoiProtocol::Xapi;
    AddCategory(1, "Food", "[amenity=restaurant]");
    Reply(kXapiRestaurant, 200, Fixture("overpass-restaurant.xml"));
    Run();
    EXPECT_FALSE(QFile::exists(PoiFile("Food001.xml")));
    ASSERT_EQ(view.Said().size(), 2);
    EXPECT_TRUE(view.Said()[0].contains(QStringLiteral("keine Abfrage")));
}

TEST_F(PoiRunTest, TransferErrorIsNamed) {
    settings.PoiServer = test::RefusingBase();
    settings.PoiServer.chop(1);
    AddCategory(1, "Food", "[amenity=restaurant]");
    Run();
    ASSERT_EQ(view.Said().size(), 2);
    EXPECT_TRUE(view.Said()[0].contains(QStringLiteral("Food [amenity=restaurant]: ")));
    // The reason shown to the user must not contain the server's address.
    EXPECT_FALSE(view.Said()[0].contains(QStringLiteral("127.0.0.1")));
}

// Both categories share one predicate, so a single request proves that the first was dropped
// before sending. The second keeps its own number and is stored as Food002.xml, not renumbered.
TEST_F(PoiRunTest, UnsafeGroupGetsNoFileAndNoRequest) {
    AddCategory(1, "../../evil", "[amenity=restaurant]");
    AddCategory(2, "Food", "[amenity=restaurant]");
    Reply(kOverpassRestaurant, 200, Fixture("overpass-restaurant.xml"));
    Run();
    EXPECT_EQ(Targets().size(), 1u);
    EXPECT_EQ(QDir(folders.poiDir).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("Food002.xml")});
    EXPECT_EQ(QDir(dataDir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("QTMX_Table3.pdb")});
    ASSERT_EQ(view.Said().size(), 2);
    EXPECT_TRUE(view.Said()[0].contains(QStringLiteral("../../evil [amenity=restaurant]: ")));
}

// 1000 would need a fourth digit in the file name, so the category fails before any request; the
// closing information still follows.
TEST_F(PoiRunTest, RowsBeyond999HaveNoFile) {
    AddCategory(1000, "Food", "[amenity=restaurant]");
    Run();
    EXPECT_TRUE(Targets().empty());
    ASSERT_EQ(view.Said().size(), 2);
    EXPECT_TRUE(view.Said()[0].contains(QStringLiteral("nur die ersten 999 Zeilen")));
}

TEST_F(PoiRunTest, StopEndsTheRunWithoutBuilding) {
    AddCategory(1, "Food", "[amenity=restaurant]");
    AddCategory(2, "Shop", "[shop=supermarket]");
    Reply(kOverpassRestaurant, 200, Fixture("overpass-restaurant.xml"));
    // Keeps the first reply open long enough for the stop to arrive while the request is running.
    delayMs = 300;
    // Turns true once the server has recorded the first target, so the stop can't come before the
    // request. It takes the mutex, which the handler releases while it sleeps.
    view.onStopRequested = [this] { return !Targets().empty(); };
    Run();
    EXPECT_EQ(Targets().size(), 1u);
    // A stop is no failure: there is neither a failure box nor closing information, and Shop is
    // never requested.
    EXPECT_EQ(view.Said(), QStringList());
    EXPECT_EQ(summary.end, RunEnd::Stopped);
    EXPECT_FALSE(summary.built);
    EXPECT_FALSE(DatabaseExists());
}

} // namespace
} // namespace kestrel
