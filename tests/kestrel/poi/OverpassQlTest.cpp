/*
 * Checks the way from a category's tag predicate to one Overpass QL request, and from the single
 * reply back to a response file per category. The first tests call the text functions and the
 * splitter directly; the later ones run whole fetches against a test server that records its
 * requests and can be told to refuse, to add a remark or to name a free slot. Server, settings and
 * categories have to be in place before Run(), because the checks read the summary, the view's
 * calls and the folders afterwards. Failing replies share one rule: older response files keep
 * their bytes and no stray file remains.
 */
#include "NamedRow.h"
#include "OverpassServer.h"
#include "PalmDbReader.h"
#include "PoiRunFixture.h"
#include "QStringPrinting.h"
#include "RecordingView.h"
#include "poi/HistoricReply.h"
#include "poi/OverpassQlSplit.h"
#include "poi/OverpassQuery.h"
#include "poi/PoiDatabaseBuilder.h"
#include "poi/PoiQuery.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kestrel {
namespace {

using test::Feature;
using test::OverpassServer;
using test::RecordingView;
using Kind = test::ViewCall::Kind;

// An aggregate with a base: the first initialiser in each row fills the base's name, which the
// suites below use as the test name. It must therefore be unique within a suite and hold only
// letters, digits and underscores.
struct WordCase : rows::NamedRow {
    const char* text;
    // The expected QL text, with its quotes where the word needs them.
    const char* ql;
};

class QlStringCases : public ::testing::TestWithParam<WordCase> {};

// Both sides are decoded from UTF-8, so a row such as "Café am Markt" compares characters and not
// bytes.
TEST_P(QlStringCases, PlainWordsStayOthersAreQuotedAndEscaped) {
    EXPECT_EQ(QlString(QString::fromUtf8(GetParam().text)), QString::fromUtf8(GetParam().ql));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QlStringCases,
    ::testing::Values(WordCase{"Word", "amenity", "amenity"},
                      WordCase{"Underscore", "fast_food", "fast_food"},
                      WordCase{"LeadingDigit", "24_7", "\"24_7\""},
                      WordCase{"Colon", "addr:city", "\"addr:city\""},
                      WordCase{"Blank", "Café am Markt", "\"Café am Markt\""},
                      WordCase{"Quote", "say \"hi\"", "\"say \\\"hi\\\"\""},
                      WordCase{"Backslash", "a\\b", "\"a\\\\b\""},
                      WordCase{"Controls", "a\tb\nc\x01", "\"a\\tb\\nc\\u0001\""},
                      WordCase{"BreakOut", "x\"];out;(node", "\"x\\\"];out;(node\""},
                      WordCase{"Empty", "", "\"\""}),
    [](const auto& info) { return info.param.name; });

// The first equals sign separates key and value, and later ones belong to the value: [note=a=b]
// gives the key note and the value a=b.
TEST(ParseTagPredicate, TakesKeyAndValueOfTheXapiForm) {
    const Result<TagPredicate> tag = ParseTagPredicate(QStringLiteral("[amenity=fast_food]"));
    ASSERT_TRUE(tag.has_value());
    EXPECT_EQ(tag->key, QStringLiteral("amenity"));
    EXPECT_EQ(tag->value, QStringLiteral("fast_food"));
    const Result<TagPredicate> equals = ParseTagPredicate(QStringLiteral("[note=a=b]"));
    ASSERT_TRUE(equals.has_value());
    EXPECT_EQ(equals->value, QStringLiteral("a=b"));
    // One fault per entry: no brackets, no equals sign, an empty key, two predicates in one text,
    // no closing bracket, nothing at all.
    for (const char* bad : {"amenity=pub", "[amenity]", "[=pub]", "[a=b][c=d]", "[a=b", ""})
        EXPECT_FALSE(ParseTagPredicate(QString::fromUtf8(bad)).has_value()) << bad;
}

// The historic box runs west, south, east, north, while Overpass wants south, west, north, east.
// So 6.86,50,7.1,50.2 turns into 50,6.86,50.2,7.1, with the digits as they were written. A mix-up
// would still be four valid numbers and ask for another part of the world, hence the exact text.
TEST(OverpassBoundingBox, SouthWestNorthEast) {
    // With value_or a refused box shows up as an empty string in the comparison, instead of the
    // test reading a value that is not there.
    EXPECT_EQ(OverpassBoundingBox(QStringLiteral("[bbox=6.86,50,7.1,50.2]")).value_or(QString()),
              QStringLiteral("50,6.86,50.2,7.1"));
    // Besides a missing number, missing brackets and a letter, two entries are less plain: text
    // after the closing bracket must not slip into the query, and inf is refused although Qt's
    // number parsing accepts it.
    for (const char* bad : {"[bbox=6.86,50,7.1]", "bbox=1,2,3,4", "[bbox=a,2,3,4]",
                            "[bbox=1,2,3,4];out;", "[bbox=inf,2,3,4]"})
        EXPECT_FALSE(OverpassBoundingBox(QString::fromUtf8(bad)).has_value()) << bad;
}

// Limits and box stand in the settings part at the front, so they hold for the whole union. Each
// predicate becomes one nwr statement (node, way, relation) in the order given. 512 shifted left
// by 20 is 536870912, the maxsize in bytes.
TEST(OverpassQlQuery, TheWholeRequest) {
    const QString query =
        OverpassQlQuery(QStringLiteral("50,6.86,50.2,7.1"),
                        {{QStringLiteral("amenity"), QStringLiteral("restaurant")},
                         {QStringLiteral("name"), QStringLiteral("Zum \"Ochsen\"")}},
                        180, qint64{512} << 20);
    EXPECT_EQ(query, QStringLiteral("[out:xml][timeout:180][maxsize:536870912][bbox:50,6.86,50.2,"
                                    "7.1];(nwr[amenity=restaurant];nwr[name=\"Zum "
                                    "\\\"Ochsen\\\"\"];);out center tags;"));
    // Encoding for the form post and decoding again must give back the same query, including its
    // quotes, semicolons and brackets, which have to survive the form encoding.
    EXPECT_EQ(test::FormData(OverpassQlPostFields(query).toStdString()), query.toStdString());
}

struct StatusCase : rows::NamedRow {
    const char* page;
    // Zero means that a slot is free now; nullopt means that the page says nothing about slots.
    // The run treats the two differently: it asks again at once or gives up.
    std::optional<qint64> seconds;
};

class SlotWaitCases : public ::testing::TestWithParam<StatusCase> {};

TEST_P(SlotWaitCases, TheNextFreeSlot) {
    EXPECT_EQ(SlotWaitSeconds(GetParam().page), GetParam().seconds);
}

// A line with free slots wins over a later line with a waiting time, so OneSlotFree gives 0 and
// not 40. Of several waiting times the smallest counts, 7 out of 40 and 7, whatever their order. A
// time already past, -3, is raised to 0, so that no caller gets a negative wait.
INSTANTIATE_TEST_SUITE_P(
    Cases, SlotWaitCases,
    ::testing::Values(
        StatusCase{"SlotsFree",
                   "Connected as: 1\nCurrent time: 2024-05-01T12:00:00Z\nRate limit: 2\n"
                   "2 slots available now.\nCurrently running queries (pid, space limit, time "
                   "limit, start time):\n",
                   0},
        StatusCase{"OneSlotFree",
                   "Rate limit: 2\n1 slots available now.\nSlot available "
                   "after: 2024-05-01T12:00:40Z, in 40 seconds.\n",
                   0},
        StatusCase{"TheSoonerOfTwo",
                   "Rate limit: 2\nSlot available after: 2024-05-01T12:00:40Z, in 40 seconds.\n"
                   "Slot available after: 2024-05-01T12:00:07Z, in 7 seconds.\n",
                   7},
        StatusCase{"AlreadyPast", "Slot available after: 2024-05-01T12:00:00Z, in -3 seconds.\n",
                   0},
        StatusCase{"NoSlotNamed", "Rate limit: 2\nCurrently running queries:\n", std::nullopt},
        StatusCase{"HtmlPage", "<html><body>Service unavailable</body></html>", std::nullopt},
        StatusCase{"Empty", "", std::nullopt}),
    [](const auto& info) { return info.param.name; });

// Not just the tags go: the title text "OSM3S Response" is missing from the result too, as is the
// XML declaration. What remains is short enough for a message to the user.
TEST(ServerWords, MarkupDroppedAndBounded) {
    EXPECT_EQ(ServerWords("<?xml version=\"1.0\"?><html><head><title>OSM3S Response</title>"
                          "</head><body>\n<p><strong style=\"color:#FF0000\">Error</strong>: "
                          "runtime error: open64: 0 Success /osm3s_osm_base "
                          "Dispatcher_Client::request_read_and_idx::rate_limited. </p>\n"
                          "</body></html>"),
              QStringLiteral("Error: runtime error: open64: 0 Success /osm3s_osm_base "
                             "Dispatcher_Client::request_read_and_idx::rate_limited."));
    EXPECT_EQ(ServerWords(""), QString());
    // 5000 characters without any markup are cut to 300, so an odd page cannot flood the message.
    EXPECT_EQ(ServerWords(QByteArray(5000, 'x')).size(), 300);
}

// The splitter alone, on the fixture of a real server's answer and on broken ones.
class SplitReply : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on the
    // folder.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // Splits one reply into two categories, restaurant first and museum second. Each entry holds
    // key, value, the historic request path that goes into the file's root, and the target file.
    // The tests rely on these two file names.
    Result<void> Split(const QByteArray& reply) {
        // QBuffer needs a byte array it may change, and the parameter is const.
        QByteArray copy = reply;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        return WriteHistoricReplies(
            buffer, {{QStringLiteral("amenity"), QStringLiteral("restaurant"),
                      QStringLiteral("/api/0.5/node[amenity=restaurant][bbox=6.86,50,7.1,50.2]"),
                      dir.filePath(QStringLiteral("Food001.xml"))},
                     {QStringLiteral("tourism"), QStringLiteral("museum"),
                      QStringLiteral("/api/0.5/node[tourism=museum][bbox=6.86,50,7.1,50.2]"),
                      dir.filePath(QStringLiteral("Museum002.xml"))}});
    }
    // The placeholder tells a file that does not exist from one that is empty; neither would match
    // the expected bytes, but the failure message then says which it was.
    QByteArray Read(const char* name) const {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // EXPECT and not ASSERT, because an ASSERT can only return from a function without a result.
    // If the file cannot be opened, the test is marked as failed and goes on with empty bytes.
    static QByteArray Fixture(const char* path) {
        QFile file(QStringLiteral(KESTREL_POI_TEST_DIR "/") + QLatin1String(path));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
        return file.readAll();
    }
    // Removed with its contents when the fixture is destroyed, so each test starts with an empty
    // folder.
    QTemporaryDir dir;
};

// Follows a name with a character reference through the splitter, the check of the historic form
// and the database builder, where it has to arrive as plain text.
TEST_F(SplitReply, NamesWithReferencesReachTheDatabaseWhole) {
    ASSERT_TRUE(Split(Fixture("responses/overpass-ql.xml")).has_value());
    // Comparing the error text with an empty string, rather than asking for success, prints the
    // reason when the check fails.
    EXPECT_EQ(CheckHistoricReply(Read("Food001.xml")).error(), QString());
    EXPECT_EQ(CheckHistoricReply(Read("Museum002.xml")).error(), QString());
    // The same folder serves as source of the response files and as target of the database.
    const PoiBuildReport report = BuildPoiDatabase(dir.path(), dir.path());
    ASSERT_EQ(report.written.error(), QString());
    const test::PalmDbContent db =
        test::ReadPalmDbFile(dir.filePath(QStringLiteral("QTMX_Table3.pdb")));
    ASSERT_EQ(db.records.size(), 4u);
    // The name field joins the values of the element's tags with semicolons and leaves out the tag
    // the category asked for. Here amenity=restaurant is missing, while museum remains as an
    // ordinary value.
    EXPECT_EQ(test::TextField(db, 1, "name"), QStringLiteral("yes;museum;Altes Zollhaus & Café"));
    EXPECT_DOUBLE_EQ(test::NumberField(db, 1, "Lat"), 50.9412);
    EXPECT_EQ(test::TextField(db, 3, "name"), QStringLiteral("Domschatzkammer"));
    EXPECT_DOUBLE_EQ(test::NumberField(db, 3, "Lon"), 6.9583);
}

// The reply is shared by both categories, so a fault anywhere in it must leave both files alone,
// even if one category's part had already been read without trouble.
TEST_F(SplitReply, ABrokenReplyReplacesNoFile) {
    for (const char* bad : {"bad/cut-off.xml", "bad/overpass-remark.xml", "bad/wrong-root.xml",
                            "bad/garbage-after-root.xml", "bad/empty.xml"}) {
        for (const char* name : {"Food001.xml", "Museum002.xml"}) {
            // Declared inside the loop so that its destructor closes and flushes the file before
            // Split runs. Writing the files anew for each bad reply keeps one failure from
            // spoiling the next round.
            QFile older(dir.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(older.open(QIODevice::WriteOnly));
            older.write("older");
        }
        EXPECT_FALSE(Split(Fixture(bad)).has_value()) << bad;
        EXPECT_EQ(Read("Food001.xml"), "older") << bad;
        EXPECT_EQ(Read("Museum002.xml"), "older") << bad;
        // Hidden files are counted as well, because a temporary file left behind could be one. Two
        // files means just the two older ones.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << bad;
    }
}

// The Overpass QL run against the test server, area centre 50,1 / 6,98, corner 50,2 / 7,1.
class OverpassQlRun : public test::PoiRunFixture {
protected:
    void SetUp() override {
        PoiRunFixture::SetUp();
        // A failed ASSERT in the base's SetUp returns from that function alone; without this
        // question the code below would go on with a half-prepared fixture.
        if (HasFatalFailure())
            return;
        settings.PoiServer = server.Base();
        // No test here sets the protocol. If the default changed, the tests would exercise another
        // one, so SetUp stops them with a clear reason.
        ASSERT_EQ(settings.PoiProtocol, PoiProtocol::OverpassQl) << "the default";
    }
    // A failed run: one message naming what, the older file as it was, no database, no
    // temporary file left.
    void ExpectFailedRun(const QString& part) {
        // The caller must have written Food001.xml with kOlder before the run; the checks below
        // compare with it. An ASSERT that fails here leaves this helper but not the calling test.
        const QStringList said = view.Said();
        ASSERT_EQ(said.size(), 1) << said.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(said[0].contains(part)) << said[0].toStdString();
        EXPECT_TRUE(said[0].contains(QStringLiteral("älteren Dateien"))) << said[0].toStdString();
        // The one thing said must be a message, not a status line or a failure of a single
        // category.
        EXPECT_EQ(view.Texts(Kind::Message), said);
        EXPECT_EQ(summary.end, RunEnd::Broken);
        EXPECT_FALSE(summary.built);
        EXPECT_EQ(ReadPoiFile("Food001.xml"), kOlder);
        // The whole listing is compared, so a file for a second category of the run would be
        // noticed as well as a temporary one.
        EXPECT_EQ(QDir(folders.poiDir).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("Food001.xml")});
        EXPECT_EQ(QDir(folders.databaseFolder).entryList(QDir::Files | QDir::Hidden),
                  QStringList());
    }

    // Its box 1,2,3,4 differs from the box of the run, so a file written by the run could not be
    // taken for the older one.
    static constexpr const char* kOlder = "/api/0.5/node[amenity=restaurant][bbox=1,2,3,4]\r\n";
    // An error page as the interpreter sends it. The user should see its words without the markup,
    // which the refusal cases check.
    static constexpr const char* kBusy =
        "<html><body><p><strong>Error</strong>: runtime error: open64: 0 Success "
        "/osm3s_osm_base Dispatcher_Client::request_read_and_idx::rate_limited.</p></body></html>";

    // Constructed with the fixture and thus before SetUp, which needs its address. Each test gets
    // its own fixture, so recorded requests and queued answers do not carry over.
    OverpassServer server;
};

struct RequestCase : rows::NamedRow {
    int timeoutSeconds;
    int maxMegabytes;
    std::vector<const char*> predicates;
    // Key and value as the test server reads them out of the query, with quotes and escapes
    // undone. The comparison thus tests what the query means and not how it is spelled.
    std::vector<std::pair<std::string, std::string>> parsed;
};

class OverpassQlRequest : public OverpassQlRun,
                          public ::testing::WithParamInterface<RequestCase> {};

// However many categories there are, a single request carries them. The test looks at it through
// the server's own parser, after the run has gone through the usual settings and category list.
TEST_P(OverpassQlRequest, OnePostWithTheSettingsTheBoxAndEveryPredicate) {
    const RequestCase& c = GetParam();
    settings.PoiTimeoutSeconds = c.timeoutSeconds;
    settings.MaxPoiReplyMegabytes = c.maxMegabytes;
    int row = 0;
    for (const char* predicate : c.predicates)
        AddCategory(++row, "Cat", predicate);
    Run();
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const test::InterpreterRequest& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.contentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(request.cacheControl, "") << "Overpass caches nothing";
    // The fields of the parsed query mean something only if parsing worked, so the test ends here
    // otherwise and shows the raw body.
    ASSERT_TRUE(request.query.ok) << request.query.error << "\n" << request.body;
    EXPECT_EQ(request.query.out, "xml");
    EXPECT_EQ(request.query.timeout, c.timeoutSeconds);
    // Widened before the shift, because from 2048 megabytes on the product no longer fits into an
    // int. 64 gives 67108864.
    EXPECT_EQ(request.query.maxsize, qint64(c.maxMegabytes) << 20);
    EXPECT_TRUE(request.query.hasBox);
    // The box is the corner mirrored at the centre: 2 * 50.1 - 50.2 = 50 in the south and 2 * 6.98
    // - 7.1 = 6.86 in the west. DOUBLE_EQ allows for the rounding in such sums.
    EXPECT_DOUBLE_EQ(request.query.south, 50);
    EXPECT_DOUBLE_EQ(request.query.west, 6.86);
    EXPECT_DOUBLE_EQ(request.query.north, 50.2);
    EXPECT_DOUBLE_EQ(request.query.east, 7.1);
    EXPECT_EQ(request.query.predicates, c.parsed);
    EXPECT_EQ(request.query.output, "out center tags");
    EXPECT_EQ(summary.end, RunEnd::Finished);
    // Counts categories and not requests, so Defaults expects 2 from one post.
    EXPECT_EQ(summary.fetched, int(c.predicates.size()));
}

// Beyond the plain cases, the rows hold what QL has to quote: quotes, a backslash, letters beyond
// ASCII, a colon, a blank, a leading digit. In the last row the value contains complete QL
// statements; the server must still find a single predicate with that text as its value.
INSTANTIATE_TEST_SUITE_P(
    Cases, OverpassQlRequest,
    ::testing::Values(RequestCase{"Defaults",
                                  180,
                                  512,
                                  {"[amenity=restaurant]", "[shop=bakery]"},
                                  {{"amenity", "restaurant"}, {"shop", "bakery"}}},
                      RequestCase{
                          "OwnLimits", 25, 64, {"[tourism=museum]"}, {{"tourism", "museum"}}},
                      RequestCase{"QuoteAndBackslash",
                                  180,
                                  512,
                                  {"[name=Zum \"Ochsen\" \\ L\xC3\xB6wen]"},
                                  {{"name", "Zum \"Ochsen\" \\ L\xC3\xB6wen"}}},
                      RequestCase{"ColonBlankAndDigit",
                                  180,
                                  512,
                                  {"[addr:city=Bad Honnef]", "[opening_hours=24/7]"},
                                  {{"addr:city", "Bad Honnef"}, {"opening_hours", "24/7"}}},
                      RequestCase{"BreakOutStaysAValue",
                                  180,
                                  512,
                                  {"[amenity=x\";node(1);out;(nwr=\"]"},
                                  {{"amenity", "x\";node(1);out;(nwr=\""}}}),
    [](const auto& info) { return info.param.name; });

// The five elements cover the choices of the splitter. Node 1 fits one category, way 2 fits two
// and goes into both files, relation 3 fits the museum. Node 4 fits no category, and node 5 lies
// at 48,11, outside the box, so neither may appear. No element fits the bank.
TEST_F(OverpassQlRun, TheReplyIsSplitByCategoryIntoHistoricFilesAndBuilt) {
    server.AddFeature(
        {"node", 1, 50.1, 6.98, {{"amenity", "restaurant"}, {"name", "Zum Hirschen"}}});
    server.AddFeature({"way",
                       2,
                       50.11,
                       6.99,
                       {{"building", "yes"},
                        {"amenity", "restaurant"},
                        {"tourism", "museum"},
                        {"name", "Altes Zollhaus"}}});
    server.AddFeature({"relation", 3, 50.12, 7.01, {{"tourism", "museum"}, {"name", "Domschatz"}}});
    server.AddFeature({"node", 4, 50.1, 6.98, {{"amenity", "cafe"}}});
    server.AddFeature({"node", 5, 48.0, 11.0, {{"amenity", "restaurant"}, {"name", "fern"}}});
    AddCategory(1, "Food", "[amenity=restaurant]");
    AddCategory(2, "Museum", "[tourism=museum]");
    AddCategory(3, "Bank", "[amenity=bank]");
    Run();

    // The historic form knows nodes alone, so a way is written as a node with the letter w before
    // its number and a relation with r. That keeps way 2 apart from a node 2. Tags keep the order
    // of the reply, and lines end with CR LF.
    EXPECT_EQ(ReadPoiFile("Food001.xml"),
              "<?xml version='1.0' encoding='UTF-8'?><osm version='0.6' generator='Overpass API "
              "0.7.62.1 test' xmlns:xapi='https://wiki.openstreetmap.org/wiki/Xapi' "
              "xapi:uri='/api/0.5/node[amenity=restaurant][bbox=6.86,50,7.1,50.2]'>\r\n"
              "  <node id='1' lat='50.1000000' lon='6.9800000'>\r\n"
              "    <tag k='amenity' v='restaurant'/>\r\n"
              "    <tag k='name' v='Zum Hirschen'/>\r\n"
              "  </node>\r\n"
              "  <node id='w2' lat='50.1100000' lon='6.9900000'>\r\n"
              "    <tag k='building' v='yes'/>\r\n"
              "    <tag k='amenity' v='restaurant'/>\r\n"
              "    <tag k='tourism' v='museum'/>\r\n"
              "    <tag k='name' v='Altes Zollhaus'/>\r\n"
              "  </node>\r\n"
              "</osm>\r\n");
    const QByteArray museum = ReadPoiFile("Museum002.xml");
    EXPECT_TRUE(museum.startsWith("<?xml version='1.0' encoding='UTF-8'?><osm "));
    EXPECT_TRUE(museum.contains("xapi:uri='/api/0.5/node[tourism=museum][bbox=6.86,50,7.1,50.2]'"
                                ">\r\n  <node id='w2' "));
    EXPECT_TRUE(museum.contains("  <node id='r3' lat='50.1200000' lon='7.0100000'>\r\n"));
    // A category without a hit still gets its file, with the root and no node. That is a result
    // and not a failure, so it counts among the three fetched.
    const QByteArray bank = ReadPoiFile("Bank003.xml");
    EXPECT_TRUE(bank.endsWith("xapi:uri='/api/0.5/node[amenity=bank][bbox=6.86,50,7.1,50.2]'>"
                              "\r\n</osm>\r\n"))
        << bank.toStdString();

    EXPECT_EQ(summary.end, RunEnd::Finished);
    EXPECT_EQ(summary.fetched, 3);
    EXPECT_EQ(view.Said(), QStringList{QStringLiteral("copy QTMX_table3.pdb to your palm, use "
                                                      "hot-sync")});
    // The builder reads the files in name order: Bank, Food, Museum.
    const test::PalmDbContent db = Database();
    ASSERT_EQ(db.records.size(), 4u);
    struct Expected {
        const char* group;
        double lat, lon;
        const char* name;
    };
    // Bank gives no record, Food and Museum two each. The name of way 2 depends on the category:
    // under Food amenity=restaurant is left out and museum stays, under Museum it is the other way
    // round.
    const Expected expected[] = {{"Food", 50.1, 6.98, "Zum Hirschen"},
                                 {"Food", 50.11, 6.99, "yes;museum;Altes Zollhaus"},
                                 {"Museum", 50.11, 6.99, "yes;restaurant;Altes Zollhaus"},
                                 {"Museum", 50.12, 7.01, "Domschatz"}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(test::TextField(db, i, "group"), QString::fromUtf8(expected[i].group)) << i;
        EXPECT_DOUBLE_EQ(test::NumberField(db, i, "Lat"), expected[i].lat) << i;
        EXPECT_DOUBLE_EQ(test::NumberField(db, i, "Lon"), expected[i].lon) << i;
        EXPECT_EQ(test::TextField(db, i, "name"), QString::fromUtf8(expected[i].name)) << i;
    }
}

// The remark comes in a reply that already holds a matching node. Such a reply may be incomplete,
// so nothing of it is used, and no file for the bank appears either.
TEST_F(OverpassQlRun, ARemarkFailsTheRunAndKeepsTheOlderFiles) {
    server.AddFeature({"node", 1, 50.1, 6.98, {{"amenity", "restaurant"}}});
    server.SetRemark("runtime error: Query timed out in \"query\" at line 1 after 181 seconds.");
    WritePoiFile("Food001.xml", kOlder);
    AddCategory(1, "Food", "[amenity=restaurant]");
    AddCategory(2, "Bank", "[amenity=bank]");
    Run();
    ExpectFailedRun(QStringLiteral("der Server meldet: runtime error: Query timed out"));
}

// The queued 429 answers the first post, and the second gets the normal reply. The test really
// waits the second that the status page names.
TEST_F(OverpassQlRun, A429WaitsForTheSlotTheStatusNamesThenAsksOnceMore) {
    server.AddFeature({"node", 1, 50.1, 6.98, {{"amenity", "restaurant"}}});
    server.QueueAnswer(429, kBusy);
    server.SetStatusPage("Connected as: 1\nRate limit: 2\nSlot available after: "
                         "2024-05-01T12:00:01Z, in 1 seconds.\n");
    AddCategory(1, "Food", "[amenity=restaurant]");
    Run();
    // The refused post and its repetition; the look at the status page is counted separately.
    EXPECT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(server.StatusRequests(), 1);
    EXPECT_EQ(view.Texts(Kind::Status),
              QStringList{QStringLiteral("warte auf den POI-Server 1 s")});
    EXPECT_EQ(summary.end, RunEnd::Finished);
    EXPECT_EQ(summary.fetched, 1);
    EXPECT_TRUE(ReadPoiFile("Food001.xml").contains("<node id='1' "));
}

struct RefusalCase : rows::NamedRow {
    std::vector<int> statuses; // of the interpreter's answers, in turn
    const char* statusPage;
    // How many posts reach the interpreter: 2 if a free slot allowed another try, 1 if the run
    // gave up after the first answer.
    std::size_t requests;
    const char* part;
};

class OverpassQlRefusal : public OverpassQlRun,
                          public ::testing::WithParamInterface<RefusalCase> {};

// Uses the same busy page for every status, so the cases differ in the status code and in what the
// status page says.
TEST_P(OverpassQlRefusal, FailsWithOneMessageNamingTheServersWords) {
    const RefusalCase& c = GetParam();
    for (const int status : c.statuses)
        server.QueueAnswer(status, kBusy);
    server.SetStatusPage(c.statusPage);
    // Low enough that the 600 s of SlotTooLate exceed it, and the run has to give up without
    // waiting.
    settings.PoiMaxWaitSeconds = 5;
    WritePoiFile("Food001.xml", kOlder);
    AddCategory(1, "Food", "[amenity=restaurant]");
    Run();
    EXPECT_EQ(server.Requests().size(), c.requests);
    ExpectFailedRun(QString::fromUtf8(c.part));
}

// TwiceBusy finds slots free, repeats the post at once and takes the second refusal as final.
// SlotTooLate compares 600 with 5 and does not ask again. StatusNamesNoSlot has no time to wait
// for, so the first refusal's own words are reported. ServerError is given up after one post.
INSTANTIATE_TEST_SUITE_P(
    Cases, OverpassQlRefusal,
    ::testing::Values(
        RefusalCase{"TwiceBusy",
                    {504, 504},
                    "2 slots available now.\n",
                    2,
                    "HTTP 504: Error: runtime error: open64: 0 Success /osm3s_osm_base "
                    "Dispatcher_Client::request_read_and_idx::rate_limited."},
        RefusalCase{"SlotTooLate",
                    {429},
                    "Slot available after: 2024-05-01T12:10:00Z, in 600 "
                    "seconds.\n",
                    1,
                    "ein freier Platz erst in 600 s, länger als die 5 s"},
        RefusalCase{
            "StatusNamesNoSlot", {429}, "<html>down</html>", 1, "HTTP 429: Error: runtime error"},
        RefusalCase{"ServerError", {500}, "", 1, "HTTP 500"}),
    [](const auto& info) { return info.param.name; });

TEST_F(OverpassQlRun, StopEndsTheSlotWaitAtOnce) {
    server.QueueAnswer(429, kBusy);
    server.SetStatusPage("Slot available after: 2024-05-01T12:00:30Z, in 30 seconds.\n");
    WritePoiFile("Food001.xml", kOlder);
    AddCategory(1, "Food", "[amenity=restaurant]");
    // Asks for the stop as soon as a status line has appeared. The one expected line is the
    // waiting message, so the stop falls into the wait and not before the first post.
    view.onStopRequested = [this] { return !view.Texts(Kind::Status).isEmpty(); };
    Run();
    EXPECT_EQ(view.Texts(Kind::Status),
              QStringList{QStringLiteral("warte auf den POI-Server 30 s")});
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(summary.end, RunEnd::Stopped);
    // Far below the 30 s of the slot: had the wait run to its end before looking at the stop, this
    // would fail.
    EXPECT_LT(summary.elapsedMs, 10000);
    EXPECT_FALSE(summary.built);
    // A stop is the user's own wish, so it ends without a message, unlike a broken run.
    EXPECT_EQ(view.Said(), QStringList());
    EXPECT_EQ(ReadPoiFile("Food001.xml"), kOlder);
}

// A predicate without an equals sign cannot be turned into QL. It is left out of the request and
// reported with its group and text, while the valid category is fetched and the database still
// built.
TEST_F(OverpassQlRun, ACategoryThatCannotBeAskedIsNamedAndTheOthersFetched) {
    server.AddFeature({"node", 1, 50.1, 6.98, {{"amenity", "restaurant"}}});
    AddCategory(1, "Food", "[amenity=restaurant]");
    AddCategory(2, "Odd", "[amenity]");
    Run();
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].query.predicates,
              (std::vector<std::pair<std::string, std::string>>{{"amenity", "restaurant"}}));
    ASSERT_EQ(summary.failed.size(), 1u);
    EXPECT_EQ(summary.failed[0].group, QStringLiteral("Odd"));
    const QStringList failures = view.Texts(Kind::Failure);
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].contains(QStringLiteral("Odd [amenity]: ")))
        << failures[0].toStdString();
    EXPECT_TRUE(summary.built);
    EXPECT_EQ(Database().records.size(), 1u);
}

} // namespace
} // namespace kestrel
