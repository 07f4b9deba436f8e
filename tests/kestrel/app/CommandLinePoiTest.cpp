/*
 * Runs the program's poi subcommand against local servers and checks the requests it sends, the
 * files it stores and the summary it prints. The first test goes through the fixture's server with
 * one request per category and lets one of them fail. The second writes a kestrel.ini that points
 * to an OverpassServer and checks the single combined query there. The third reads the JSON
 * summary of one category. Server behaviour and settings must be in place before Run, because Run
 * returns only after the process has ended.
 */
#include "CommandLineProgramFixture.h"

namespace kestrel::test {
namespace {

// The points of interest.

// The query of the window's area and categories, its answers and its database, into --out.
TEST_F(CommandLineProgramTest, ThePoiQueryEndToEnd) {
    // Makes Respond answer 500 to the request whose target contains "cafe"; the other categories
    // must still be fetched.
    failCafe = true;
    const ProcessEnd end =
        Run({QStringLiteral("poi"), QStringLiteral("--lat"), QStringLiteral("50,1"),
             QStringLiteral("--lon"), QStringLiteral("6,98"), QStringLiteral("--category"),
             QStringLiteral("Food"), QStringLiteral("--category=shop=bakery"),
             QStringLiteral("--out"), QStringLiteral("pois")});
    EXPECT_EQ(end.exitCode, 1) << Text(end);
    // The window's numbers: the bounding box of its fields, the rows of presets2.txt.
    const Result<QString> box =
        BoundingBoxPredicate(QStringLiteral("50,1"), QStringLiteral("6,98"),
                             QStringLiteral("50,19"), QStringLiteral("7,125"));
    ASSERT_TRUE(box.has_value());
    std::vector<std::string> expected;
    // Food stands for five predicates and shop=bakery, given without brackets, is the sixth. The
    // comparison includes the order, and the failed cafe request counts as sent.
    for (const char* predicate : {"[amenity=restaurant]", "[amenity=cafe]", "[amenity=fast_food]",
                                  "[amenity=pub]", "[amenity=biergarten]", "[shop=bakery]"})
        expected.push_back("/api/xapi?node" + std::string(predicate) + box->toStdString());
    std::lock_guard lock(mutex);
    EXPECT_EQ(targets, expected);
    const QStringList stored =
        QDir(WorkFile(QStringLiteral("pois/poi"))).entryList(QDir::Files, QDir::Name);
    // Food002.xml is absent because cafe, the second of the group, failed. The numbers after it do
    // not move up.
    EXPECT_EQ(stored.join(QLatin1Char(' ')),
              QStringLiteral("Food001.xml Food003.xml Food004.xml Food005.xml Shop013.xml"));
    EXPECT_TRUE(ReadBytes(WorkFile(QStringLiteral("pois/poi/Shop013.xml")))
                    .contains("[shop=bakery]" + box->toLatin1()));
    EXPECT_GT(QFileInfo(WorkFile(QStringLiteral("pois/QTMX_Table3.pdb"))).size(), 78);
    // The failed category is named on one line; the summary counts it.
    EXPECT_NE(end.err.find("Food [amenity=cafe]: HTTP 500"), std::string::npos) << Text(end);
    EXPECT_NE(end.err.find("1 von 6: Food [amenity=restaurant]\n"), std::string::npos) << Text(end);
    // The server gives the same reply of 3 records to each category it answers, so 5 fetched
    // categories make 5 * 3 = 15 records. Finding the text with rfind at position 0 means that the
    // output begins with it.
    EXPECT_EQ(end.out.rfind("poi: 6 categories, 5 fetched, 1 failed, 15 records, ", 0), 0u)
        << Text(end);
}

// kestrel.ini's default way of asking: one Overpass QL request for the categories, the area
// the window's, the reply split into the categories' files.
TEST_F(CommandLineProgramTest, ThePoiQueryInOneRequest) {
    // A second server with features of its own. The settings written below replace the fixture's
    // whole kestrel.ini, so its PoiProtocol line is gone and the default applies.
    test::OverpassServer overpass;
    overpass.AddFeature({"node", 1, 50.73, 7.1, {{"amenity", "restaurant"}, {"name", "Eins"}}});
    overpass.AddFeature({"way", 2, 50.74, 7.1, {{"amenity", "cafe"}, {"name", "Zwei"}}});
    overpass.AddFeature({"node", 3, 50.73, 7.1, {{"shop", "bakery"}, {"name", "Drei"}}});
    ASSERT_TRUE(WriteBytes(AppFile("kestrel.ini"),
                           "[Settings]\r\nPoiServer=" + overpass.Base().toLatin1() + "\r\n"));
    const ProcessEnd end = Run({QStringLiteral("poi"), QStringLiteral("--city=Bonn"),
                                QStringLiteral("--category=Food"), QStringLiteral("--out=pois"),
                                QStringLiteral("--json")});
    ASSERT_EQ(end.exitCode, 0) << Text(end);
    const QJsonObject json = JsonOf(end.out);
    // All five Food categories count as fetched although two have a feature; the bakery was not
    // asked for, so 2 records come out of 3 features.
    EXPECT_EQ(json.value(QStringLiteral("categories")).toInt(), 5);
    EXPECT_EQ(json.value(QStringLiteral("fetched")).toInt(), 5);
    EXPECT_EQ(json.value(QStringLiteral("records")).toInt(), 2);
    EXPECT_NE(end.err.find("5 Kategorien in einer Abfrage\n"), std::string::npos) << Text(end);

    const std::vector<test::InterpreterRequest> requests = overpass.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const test::ParsedQuery& query = requests[0].query;
    ASSERT_TRUE(query.ok) << query.error;
    const std::vector<std::pair<std::string, std::string>> food{{"amenity", "restaurant"},
                                                                {"amenity", "cafe"},
                                                                {"amenity", "fast_food"},
                                                                {"amenity", "pub"},
                                                                {"amenity", "biergarten"}};
    EXPECT_EQ(query.predicates, food);
    // The box of the window's fields for Bonn and 10 km.
    const double lat = *ParseFieldNumber(FormatFieldNumber(50.73438));
    const double lon = *ParseFieldNumber(FormatFieldNumber(7.09549));
    const Result<AreaEstimate> area = EstimateArea(lat, lon, 10, kPi);
    ASSERT_TRUE(area.has_value());
    EXPECT_DOUBLE_EQ(query.north, area->corner.lat);
    EXPECT_DOUBLE_EQ(query.east, area->corner.lon);
    // South and west are the corner mirrored at the centre: with centre 50.1 and corner 50.19 it
    // would be 2 * 50.1 - 50.19 = 50.01. The tolerance allows for the rounding of that sum.
    EXPECT_NEAR(query.south, 2 * lat - area->corner.lat, 1e-9);
    EXPECT_NEAR(query.west, 2 * lon - area->corner.lon, 1e-9);
    EXPECT_EQ(QDir(WorkFile(QStringLiteral("pois/poi"))).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("Food001.xml"), QStringLiteral("Food002.xml"),
                           QStringLiteral("Food003.xml"), QStringLiteral("Food004.xml"),
                           QStringLiteral("Food005.xml")}));
}

TEST_F(CommandLineProgramTest, ThePoiSummaryAsJson) {
    const ProcessEnd end =
        Run({QStringLiteral("poi"), QStringLiteral("--city"), QStringLiteral("Bonn"),
             QStringLiteral("--category"), QStringLiteral("[amenity=restaurant]"),
             QStringLiteral("--out"), QStringLiteral("pois"), QStringLiteral("--json")});
    ASSERT_EQ(end.exitCode, 0) << Text(end);
    const QJsonObject json = JsonOf(end.out);
    EXPECT_EQ(json.value(QStringLiteral("end")).toString(), QStringLiteral("finished"));
    EXPECT_EQ(json.value(QStringLiteral("categories")).toInt(), 1);
    EXPECT_EQ(json.value(QStringLiteral("fetched")).toInt(), 1);
    EXPECT_EQ(json.value(QStringLiteral("records")).toInt(), 3);
    EXPECT_EQ(json.value(QStringLiteral("failedCategories")).toArray().size(), 0);
    // The summary gives the full path although --out was relative to the working folder.
    EXPECT_EQ(json.value(QStringLiteral("database")).toString(),
              WorkFile(QStringLiteral("pois/QTMX_Table3.pdb")));
}

} // namespace
} // namespace kestrel::test
