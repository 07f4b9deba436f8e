/*
 * Checks how a reply is turned into the historic response form, how a historic reply is checked,
 * and how either one gets into a file. Most tests hand bytes to ToHistoricReply and look at the
 * result from several sides: exact bytes, a strict XML reader, CheckHistoricReply, and the records
 * the database builder makes of it. One table of bad replies serves both the conversions in memory
 * and the file tests, so each row is tried on every route. The file tests start with an older file
 * in the folder, which must be replaced whole or not touched.
 */
#include "poi/OverpassReply.h"

#include "NamedRow.h"
#include "PalmDbReader.h"
#include "QStringPrinting.h"
#include "poi/HistoricReply.h"
#include "poi/OsmReplyReader.h"
#include "poi/PoiDatabaseBuilder.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace kestrel {
namespace {

// A file that cannot be opened marks the test as failed but still returns bytes, since an ASSERT
// cannot be used in a function with a result.
QByteArray ReadFixture(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// Replies the readers are meant to work on, apart from the bad ones, which have their own folder
// and table.
QByteArray Fixture(const char* name) {
    return ReadFixture(QStringLiteral(KESTREL_POI_TEST_DIR "/responses/") + QLatin1String(name));
}

// Replies that both readers have to refuse; kBadCases lists the reasons.
QByteArray Bad(const char* name) {
    return ReadFixture(QStringLiteral(KESTREL_POI_TEST_DIR "/bad/") + QLatin1String(name));
}

// The request the stored file has to name. The builder takes the category, amenity and restaurant,
// from it.
const QString kPath = QStringLiteral("/api/0.5/node[amenity=restaurant][bbox=6.86,50,7.1,50.2]");

// The XML reader with namespaces checked: the stored file must be well-formed in every sense.
QString XmlProblem(const QByteArray& bytes) {
    // Qt's stream reader processes namespaces unless told otherwise, so an xapi prefix without its
    // declaration counts as an error here.
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd())
        xml.readNext();
    // atEnd() also becomes true after an error, so the loop ending says nothing yet about the
    // document.
    if (xml.hasError())
        return QStringLiteral("%1:%2: %3")
            .arg(xml.lineNumber())
            .arg(xml.columnNumber())
            .arg(xml.errorString());
    return {};
}

// Takes a fixed date instead of the clock, so that two writers are opened alike and their
// databases can be compared byte for byte.
PalmDbWriter OpenWriter() {
    PalmDbWriter writer;
    EXPECT_EQ(writer
                  .CreateDatabase(QStringLiteral("t.pdb"), QStringLiteral("t"),
                                  QStringLiteral("data"), QStringLiteral("QTMX"),
                                  QDateTime(QDate(2024, 7, 1), QTime(12, 0)))
                  .error(),
              QString());
    return writer;
}

// The exact file expected from overpass-restaurant.xml. Declaration, root and request share the
// first line, and lines end with CR LF. Special characters in values become numeric references: 38
// for the ampersand, 39 for the apostrophe, 60 and 62 for the angle brackets, 10 for a line feed,
// which a parser would otherwise turn into a blank. Node 42 has no tags and closes itself. The
// literal is split before the d of the last name because d is a hex digit and would be read as
// part of the escape before it.
const QByteArray kRestaurantHistoric =
    "<?xml version='1.0' encoding='UTF-8'?><osm version='0.6' generator='Overpass API 0.7.62.1 "
    "084b4234' xmlns:xapi='https://wiki.openstreetmap.org/wiki/Xapi' "
    "xapi:uri='/api/0.5/node[amenity=restaurant][bbox=6.86,50,7.1,50.2]'>\r\n"
    "  <node id='261728686' lat='50.9375' lon='6.9603' version='3' user='mapper'>\r\n"
    "    <tag k='amenity' v='restaurant'/>\r\n"
    "    <tag k='name' v='Zum Hirschen'/>\r\n"
    "    <tag k='cuisine' v='regional'/>\r\n"
    "  </node>\r\n"
    "  <node id='42' lat='50.1' lon='7.0'/>\r\n"
    "  <node id='43' lat='50.2' lon='7.05'>\r\n"
    "    <tag k='amenity' v='restaurant'/>\r\n"
    "    <tag k='name' v='Zum Ochsen &#38; L\xC3\xB6wen'/>\r\n"
    "    <tag k='note' v='it&#39;s &#60;b&#62; &#10;two lines'/>\r\n"
    "  </node>\r\n"
    "  <node id='44' lat='51.76' lon='19.46'>\r\n"
    "    <tag k='amenity' v='restaurant'/>\r\n"
    "    <tag k='name' v='\xC5\x81\xC3\xB3"
    "d\xC5\xBA'/>\r\n"
    "  </node>\r\n"
    "</osm>\r\n";

// The exact bytes pin the format; the two checks after them make sure that the pinned text is
// itself well-formed and passes as a historic reply.
TEST(ToHistoricReply, WritesTheHistoricFormWithTheRequestInTheRoot) {
    const Result<QByteArray> reply = ToHistoricReply(Fixture("overpass-restaurant.xml"), kPath);
    ASSERT_EQ(reply.error(), QString());
    EXPECT_EQ(*reply, kRestaurantHistoric);
    EXPECT_EQ(XmlProblem(*reply), QString());
    EXPECT_EQ(CheckHistoricReply(*reply).error(), QString());
}

// No hits is a valid answer and not an error. It has to pass both checks and the builder, and
// simply yields no record.
TEST(ToHistoricReply, EmptyAnswerIsSound) {
    const Result<QByteArray> reply = ToHistoricReply(Fixture("overpass-empty.xml"), kPath);
    ASSERT_EQ(reply.error(), QString());
    EXPECT_FALSE(reply->contains("<node"));
    EXPECT_EQ(XmlProblem(*reply), QString());
    EXPECT_EQ(CheckHistoricReply(*reply).error(), QString());
    PalmDbWriter writer = OpenWriter();
    PoiDatabaseBuilder builder(writer);
    EXPECT_EQ(builder.AddResponse(QStringLiteral("Food007.xml"), *reply), QString());
    EXPECT_EQ(writer.RecordCount(), 0);
}

// The request path names the category on line 1 however its text must be written there.
struct PathCase : rows::NamedRow {
    // Put into the request path as it stands, unescaped; key and value are what the builder should
    // read back.
    const char* predicate;
    const char* key;
    const char* value;
};

class RequestPathInTheRoot : public ::testing::TestWithParam<PathCase> {};

// A round trip: the path is written into an XML attribute, and the builder has to find the
// original key and value there.
TEST_P(RequestPathInTheRoot, GivesTheBuilderTheCategory) {
    const PathCase& c = GetParam();
    const QString path = QStringLiteral("/api/0.5/node") + QString::fromUtf8(c.predicate) +
                         QStringLiteral("[bbox=1,2,3,4]");
    // The reply's own attributes may hold what looks like a request, xapi attributes and others
    // of undeclared namespaces, which the stored file would have to declare.
    const QByteArray overpass =
        "<osm version=\"0.6\" generator=\"/api/0.5/node[amenity=bench]\" xapi:uri=\"/x\" "
        "xmlns=\"urn:x\" o:x=\"1\">\n<node id=\"1\" lat=\"1\" lon=\"2\" n:x=\"2\"><tag k=\"name\" "
        "v=\"Bank\"/></node></osm>";
    const Result<QByteArray> reply = ToHistoricReply(overpass, path);
    ASSERT_EQ(reply.error(), QString());
    // The prefixes o and n are not declared in the reply. Had their attributes been copied, the
    // namespace check would fail here.
    EXPECT_EQ(XmlProblem(*reply), QString());
    PalmDbWriter writer = OpenWriter();
    PoiDatabaseBuilder builder(writer);
    EXPECT_EQ(builder.AddResponse(QStringLiteral("Food007.xml"), *reply), QString());
    const auto db = test::ReadPalmDb(writer.Serialize().value());
    ASSERT_EQ(db.records.size(), 1u);
    // The generator attribute contains the text [amenity=bench]. If the builder or the conversion
    // took that for the request, value would be bench instead of the row's text.
    EXPECT_EQ(test::TextField(db, 0, "key"), QString::fromUtf8(c.key));
    EXPECT_EQ(test::TextField(db, 0, "value"), QString::fromUtf8(c.value));
    EXPECT_EQ(test::TextField(db, 0, "name"), QStringLiteral("Bank"));
}

// The apostrophe matters because the attribute stands in single quotes and would end there;
// ampersand and angle brackets would break the XML. All of them come back unchanged. A line break
// is the exception: it comes back as a blank, so a\nb is found as "a b".
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestPathInTheRoot,
    ::testing::Values(PathCase{"Plain", "[amenity=restaurant]", "amenity", "restaurant"},
                      PathCase{"Ampersand", "[name=Bed & Breakfast]", "name", "Bed & Breakfast"},
                      PathCase{"Apostrophe", "[name=Trattoria d'Angelo]", "name",
                               "Trattoria d'Angelo"},
                      PathCase{"AngleBrackets", "[name=<x>]", "name", "<x>"},
                      PathCase{"NonAscii", "[name=B\xC3\xB6rse]", "name", "B\xC3\xB6rse"},
                      PathCase{"LineBreakBecomesABlank", "[name=a\nb]", "name", "a b"}),
    [](const auto& info) { return info.param.name; });

// The same fixture as above, followed one step further into the database. Its four nodes give
// three records.
TEST(ToHistoricReply, ConvertedReplyBuildsTheRecords) {
    const Result<QByteArray> reply = ToHistoricReply(Fixture("overpass-restaurant.xml"), kPath);
    ASSERT_TRUE(reply) << reply.error().toStdString();
    PalmDbWriter writer = OpenWriter();
    PoiDatabaseBuilder builder(writer);
    EXPECT_EQ(builder.AddResponse(QStringLiteral("Food007.xml"), *reply), QString());
    const auto db = test::ReadPalmDb(writer.Serialize().value());
    // Node 42 has no tags: self-closing, so begun and never posted, as the historic endpoint
    // wrote it.
    ASSERT_EQ(db.records.size(), 3u);
    EXPECT_EQ(test::TextField(db, 0, "key"), QStringLiteral("amenity"));
    EXPECT_EQ(test::TextField(db, 0, "value"), QStringLiteral("restaurant"));
    // The values of name and cuisine, joined with a semicolon; amenity=restaurant is left out
    // because it is the category itself.
    EXPECT_EQ(test::TextField(db, 0, "name"), QStringLiteral("Zum Hirschen;regional"));
    // The line break of the note is a blank on the handheld.
    EXPECT_EQ(test::TextField(db, 1, "name"),
              QStringLiteral("Zum Ochsen & Löwen;it's <b>  two lines"));
    // The stored text has lost the stroke of the first letter and the accent of the last, while
    // the ó is kept.
    EXPECT_EQ(test::TextField(db, 2, "name"), QStringLiteral("Lódz"));
    EXPECT_EQ(test::NumberField(db, 2, "Lat"), 51.76);
}

// Folders may still hold files in the older layout, with the request on a line of its own in front
// of the XML. Both layouts must lead to the same database.
TEST(ToHistoricReply, OlderFilesWithTheBareRequestLineGiveTheSameRecords) {
    const QByteArray stored = ToHistoricReply(Fixture("overpass-restaurant.xml"), kPath).value();
    // As the release before wrote it: the path alone, then the declaration and the root.
    QByteArray older = stored;
    // Rewrites the head alone and leaves the nodes as they are, so any difference in the databases
    // would come from the way the request is read.
    older.replace("<?xml version='1.0' encoding='UTF-8'?><osm version='0.6' generator='Overpass "
                  "API 0.7.62.1 084b4234' xmlns:xapi='https://wiki.openstreetmap.org/wiki/Xapi' "
                  "xapi:uri='/api/0.5/node[amenity=restaurant][bbox=6.86,50,7.1,50.2]'>",
                  kPath.toUtf8() +
                      "\r\n<?xml version='1.0' encoding='UTF-8'?>\r\n<osm version='0.6' "
                      "generator='Overpass API 0.7.62.1 084b4234'>");
    // If the text to be replaced were not found, older would equal stored and the comparison below
    // would prove nothing.
    ASSERT_NE(older, stored);
    QByteArray databases[2];
    for (int i = 0; i < 2; ++i) {
        PalmDbWriter writer = OpenWriter();
        PoiDatabaseBuilder builder(writer);
        EXPECT_EQ(builder.AddResponse(QStringLiteral("Food007.xml"), i == 0 ? stored : older),
                  QString());
        databases[i] = writer.Serialize().value();
    }
    EXPECT_EQ(databases[0], databases[1]);
    // Two databases without records would be equal too, so the count is checked as well.
    EXPECT_EQ(test::ReadPalmDb(databases[0]).records.size(), 3u);
    // The historic check takes both forms.
    EXPECT_EQ(CheckHistoricReply(older).error(), QString());
}

// Every known-bad reply, and why each reader refuses it: the conversion of an Overpass reply
// and the check of a historic one.
struct BadCase {
    // The file name in the bad folder, from which the test name is made as well.
    const char* file;
    // Part of the message and not the whole, so a row can leave out wording that comes from the
    // XML library.
    const char* overpassReason;
    const char* historicReason;
};

// GoogleTest finds this by the argument's type and prints the file name in a failure, where it
// would otherwise show the bytes of the struct.
void PrintTo(const BadCase& row, std::ostream* os) {
    *os << row.file;
}

const BadCase kBadCases[] = {
    {"cut-off.xml", "kein gültiges XML (Zeile 5, Spalte 0: sie endet vor dem schließenden </osm>)",
     "keine Abfrage"},
    {"empty.xml", "die Antwort ist leer", "keine Abfrage"},
    {"garbage-after-root.xml",
     "kein gültiges XML (Zeile 3, Spalte 6: nach dem schließenden </osm> folgt weiterer Inhalt)",
     "keine Abfrage"},
    {"html-error-page.html", "die Antwort ist keine OSM-Antwort", "keine Abfrage"},
    {"not-xml.txt", "die Antwort ist kein gültiges XML (Zeile 1, Spalte 1: ", "keine Abfrage"},
    {"overpass-remark.xml", "der Server meldet: runtime error: Query timed out", "keine Abfrage"},
    {"wrong-root.xml", "die Antwort ist keine OSM-Antwort", "keine Abfrage"},
    {"historic-cut-in-tag.xml", "sie endet vor dem schließenden </osm>",
     "kein gültiges XML (Zeile 4, Spalte 28: sie endet vor dem schließenden </osm>)"},
    {"historic-cut-after-node.xml", "sie endet vor dem schließenden </osm>",
     "kein gültiges XML (Zeile 7, Spalte 0: sie endet vor dem schließenden </osm>)"},
    {"historic-control-character.xml", "Steuerzeichen U+0001",
     "kein gültiges XML (Zeile 4, Spalte 26: Steuerzeichen U+0001)"},
    {"historic-garbage-after-root.xml", "nach dem schließenden </osm> folgt weiterer Inhalt",
     "kein gültiges XML (Zeile 8, Spalte 6: nach dem schließenden </osm> folgt weiterer Inhalt)"},
    {"historic-remark.xml", "der Server meldet: runtime error: out of memory",
     "der Server meldet: runtime error: out of memory"},
    // The path alone on line 1 as older servers wrote it: the XML's lines count from line 2.
    {"historic-echo-line-cut.xml", "kein gültiges XML (Zeile 1, Spalte 1: ",
     "kein gültiges XML (Zeile 6, Spalte 14: sie endet vor dem schließenden </osm>)"},
};

class KnownBadReply : public ::testing::TestWithParam<BadCase> {};

// Gives the same bytes to both readers, as each has to refuse them with its own reason.
TEST_P(KnownBadReply, IsRefusedWithItsReason) {
    const BadCase& c = GetParam();
    const QByteArray bytes = Bad(c.file);
    const Result<QByteArray> reply = ToHistoricReply(bytes, kPath);
    EXPECT_TRUE(reply.error().contains(QString::fromUtf8(c.overpassReason)))
        << reply.error().toStdString();
    EXPECT_FALSE(reply.has_value());
    const QString historic = CheckHistoricReply(bytes).error();
    EXPECT_TRUE(historic.contains(QString::fromUtf8(c.historicReason))) << historic.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, KnownBadReply, ::testing::ValuesIn(kBadCases),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // cut-off.xml becomes cut_off_xml.
                             std::string name = info.param.file;
                             // The cast is needed because isalnum is undefined for negative
                             // values, which a plain char can have.
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

// Keeps table and folder in step: a file without a row fails, and so does a row without a file.
TEST(KnownBadReply, EveryFileOfTheFolderHasItsRow) {
    QStringList rows;
    for (const BadCase& c : kBadCases)
        rows << QString::fromUtf8(c.file);
    // The table is ordered by kind of fault, the folder listing by name.
    rows.sort();
    EXPECT_EQ(QDir(QStringLiteral(KESTREL_POI_TEST_DIR "/bad")).entryList(QDir::Files, QDir::Name),
              rows);
}

// The raw Overpass reply is sound XML, yet refused because it names no request. So being
// well-formed is not enough to pass as historic.
TEST(CheckHistoricReply, AcceptsTheHistoricForm) {
    EXPECT_EQ(CheckHistoricReply(Fixture("Food007.xml")).error(), QString());
    EXPECT_TRUE(CheckHistoricReply(Fixture("overpass-restaurant.xml"))
                    .error()
                    .contains(QStringLiteral("keine Abfrage")));
    // The builder's quirks file is no XML: an entity it does not know.
    EXPECT_TRUE(CheckHistoricReply(Fixture("Quirks001.xml"))
                    .error()
                    .startsWith(QStringLiteral("die Antwort ist kein gültiges XML (Zeile 14,")));
}

// A reply whose parts run longer than the reader keeps in memory is refused, not read whole.
struct LimitCase : rows::NamedRow {
    // Built in the row and not read from a file, because it has to be several megabytes long.
    QByteArray reply;
    const char* reason;
};

class ReplyLimits : public ::testing::TestWithParam<LimitCase> {};

// The reason is checked too, so that a reply refused for another fault, such as a missing end,
// does not count as a pass.
TEST_P(ReplyLimits, RefuseWhatRunsTooLong) {
    const LimitCase& c = GetParam();
    const Result<QByteArray> reply = ToHistoricReply(c.reply, kPath);
    EXPECT_TRUE(reply.error().contains(QString::fromUtf8(c.reason))) << reply.error().toStdString();
    EXPECT_FALSE(reply.has_value());
}

// One mebibyte, 1048576 bytes. Two in a row exceed the limit for a single piece, whichever byte
// the reader stops at.
const QByteArray kMiB(1 << 20, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyLimits,
    ::testing::Values(LimitCase{"LongAttribute",
                                "<osm>\n<node id='1' lat='1' lon='2' v='" + kMiB + kMiB + "'/>",
                                "ab Zeile 2 mehr als 1 MiB in einem Stück"},
                      LimitCase{"LongText", "<osm>\n" + kMiB + kMiB + "</osm>",
                                "ab Zeile 2 mehr als 1 MiB in einem Stück"},
                      LimitCase{"ElementWithTooManyTags",
                                [] {
                                    QByteArray reply = "<osm>\n<node id='1' lat='1' lon='2'>\n";
                                    const QByteArray tag =
                                        "<tag k='k' v='" + QByteArray(1000, 'v') + "'/>\n";
                                    // Each tag is 1018 bytes long and far below the limit for one
                                    // piece. Together they make 5090000 bytes, more than the
                                    // 4194304 allowed for an element.
                                    for (int i = 0; i < 5000; ++i)
                                        reply += tag;
                                    return reply + "</node></osm>";
                                }(),
                                "in Zeile 2 ein Element mit mehr als 4 MiB"}),
    [](const auto& info) { return info.param.name; });

// The counterpart to the limits: they apply to the parts and not to the whole. A node here takes
// at least 162 bytes, so 20000 of them make more than 3.2 million.
TEST(ReplyLimits, LongRepliesOfShortPartsAreRead) {
    QByteArray overpass = "<osm version='0.6'>\n";
    for (int i = 0; i < 20000; ++i)
        overpass += "<node id='" + QByteArray::number(i) +
                    "' lat='50.1' lon='7.0'><tag k='name' v='" + QByteArray(100, 'n') +
                    "'/></node>\n";
    overpass += "</osm>\n";
    // Keeps the test meaningful if the limit is raised: the reply must stay well above what one
    // piece may hold.
    ASSERT_GT(overpass.size(), 2 * OsmReplyReader::kMaxTokenBytes);
    const Result<QByteArray> reply = ToHistoricReply(overpass, kPath);
    ASSERT_EQ(reply.error(), QString());
    // Closing tags begin with "</node" and are not counted, so the number is that of the nodes.
    EXPECT_EQ(reply->count("<node"), 20000);
}

// A folder with an older response file, and what the readers of a reply as a file leave there.
class ReplyFileTest : public ::testing::Test {
protected:
    // The older file is closed when the local QFile goes out of scope, so its bytes are on disk
    // before the test begins.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QFile file(Target());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kOlder);
    }
    QString Target() const { return QDir(dir.path()).filePath(QStringLiteral("Food001.xml")); }
    QByteArray TargetBytes() const { return ReadFixture(Target()); }
    // Includes hidden files, so that a temporary file left by a writer is seen whatever its name.
    QStringList Files() const {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    // Not XML and naming no request, so it cannot be mistaken for anything the writers produce.
    static inline const QByteArray kOlder = "older response";
    QTemporaryDir dir;
};

// The file route must give the same bytes as the conversion in memory, which is compared with the
// same constant.
TEST_F(ReplyFileTest, ConvertedReplyReplacesTheFile) {
    QFile reply(QStringLiteral(KESTREL_POI_TEST_DIR "/responses/overpass-restaurant.xml"));
    ASSERT_TRUE(reply.open(QIODevice::ReadOnly));
    const Result<void> written = WriteHistoricReply(reply, kPath, Target());
    ASSERT_TRUE(written) << written.error().toStdString();
    EXPECT_EQ(TargetBytes(), kRestaurantHistoric);
    EXPECT_EQ(Files(), QStringList{QStringLiteral("Food001.xml")});
}

// A historic reply is checked but not rewritten; the stored file equals the reply byte for byte.
TEST_F(ReplyFileTest, HistoricReplyIsStoredAsItCame) {
    QFile reply(QStringLiteral(KESTREL_POI_TEST_DIR "/responses/Food007.xml"));
    ASSERT_TRUE(reply.open(QIODevice::ReadOnly));
    const Result<void> stored = StoreHistoricReply(reply, Target());
    ASSERT_TRUE(stored) << stored.error().toStdString();
    EXPECT_EQ(TargetBytes(), Fixture("Food007.xml"));
    EXPECT_EQ(Files(), QStringList{QStringLiteral("Food001.xml")});
}

// Checks that copying works beyond one read: a node takes 275 bytes, so 10000 of them add 2750000
// bytes to the fixture.
TEST_F(ReplyFileTest, LongHistoricReplyIsCopiedWhole) {
    QByteArray historic = Fixture("Food007.xml");
    const QByteArray node = "  <node id='1' lat='50.1' lon='7.0'>\r\n    <tag k='name' v='" +
                            QByteArray(200, 'n') + "'/>\r\n  </node>\r\n";
    QByteArray nodes;
    for (int i = 0; i < 10000; ++i)
        nodes += node;
    // Inserted in front of the closing root tag, so the reply remains well-formed and still passes
    // the check.
    historic.insert(historic.indexOf("</osm>"), nodes);
    QBuffer reply(&historic);
    ASSERT_TRUE(reply.open(QIODevice::ReadOnly));
    const Result<void> stored = StoreHistoricReply(reply, Target());
    ASSERT_TRUE(stored) << stored.error().toStdString();
    EXPECT_EQ(TargetBytes(), historic);
}

// Every bad reply goes through both writers. The folder is not reset in between, so the older file
// has to survive all rounds.
TEST_F(ReplyFileTest, EveryKnownBadReplyKeepsTheOlderFile) {
    for (const BadCase& c : kBadCases) {
        QByteArray bytes = Bad(c.file);
        for (const bool historic : {false, true}) {
            // A new buffer for each round, since the writer before it has moved the reading
            // position.
            QBuffer reply(&bytes);
            ASSERT_TRUE(reply.open(QIODevice::ReadOnly));
            const Result<void> result = historic ? StoreHistoricReply(reply, Target())
                                                 : WriteHistoricReply(reply, kPath, Target());
            EXPECT_FALSE(result) << c.file;
            EXPECT_FALSE(result.error().isEmpty()) << c.file;
            EXPECT_EQ(TargetBytes(), kOlder) << c.file;
            EXPECT_EQ(Files(), QStringList{QStringLiteral("Food001.xml")}) << c.file;
        }
    }
}

TEST_F(ReplyFileTest, StopEndsTheReadingAndKeepsTheOlderFile) {
    QByteArray overpass = "<osm version='0.6'>\n";
    // More than 3 MiB, so that the writer has to come back for more and asks about the stop at
    // least twice.
    while (overpass.size() < 3 * (1 << 20))
        overpass += "<node id='1' lat='50.1' lon='7.0'><tag k='name' v='Bank'/></node>\n";
    overpass += "</osm>\n";
    for (const bool historic : {false, true}) {
        // For the historic writer the bare path goes on the first line, the older layout the check
        // also takes.
        QByteArray bytes = historic ? kPath.toUtf8() + "\r\n" + overpass : overpass;
        QBuffer reply(&bytes);
        ASSERT_TRUE(reply.open(QIODevice::ReadOnly));
        int asked = 0;
        // True on the second question and on no other. Work has thus begun when the stop comes,
        // and a writer that ignored the answer and asked again would get false and go on.
        const auto stop = [&asked] { return ++asked == 2; };
        const Result<void> result = historic ? StoreHistoricReply(reply, Target(), stop)
                                             : WriteHistoricReply(reply, kPath, Target(), stop);
        // A stop is told apart from an error, so the caller can end quietly.
        EXPECT_TRUE(result.stopped());
        // After the yes there is no further question, and the position checked next shows that the
        // rest of the reply was left unread.
        EXPECT_EQ(asked, 2);
        EXPECT_LT(reply.pos(), bytes.size());
        EXPECT_EQ(TargetBytes(), kOlder);
        EXPECT_EQ(Files(), QStringList{QStringLiteral("Food001.xml")});
    }
}

TEST_F(ReplyFileTest, ReplyThatCannotBeReadIsNamed) {
    QFile reply(Target());
    // Append matters, as WriteOnly alone would empty the older file when opening it and the last
    // check would fail.
    ASSERT_TRUE(reply.open(QIODevice::WriteOnly | QIODevice::Append)); // not readable
    const Result<void> result = WriteHistoricReply(reply, kPath, Target());
    EXPECT_TRUE(result.error().contains(QStringLiteral("nicht gelesen werden")))
        << result.error().toStdString();
    // Closed before the comparison, so that the bytes are read from a file no longer held open for
    // writing.
    reply.close();
    EXPECT_EQ(TargetBytes(), kOlder);
}

// The reply itself is good and the subfolder "gone" does not exist, so the failure comes from the
// target. The message has to name the place in the platform's own spelling of paths.
TEST_F(ReplyFileTest, FolderThatCannotTakeTheFileIsNamed) {
    QFile reply(QStringLiteral(KESTREL_POI_TEST_DIR "/responses/overpass-restaurant.xml"));
    ASSERT_TRUE(reply.open(QIODevice::ReadOnly));
    const QString missing = QDir(dir.path()).filePath(QStringLiteral("gone/Food001.xml"));
    const Result<void> result = WriteHistoricReply(reply, kPath, missing);
    EXPECT_FALSE(result);
    EXPECT_TRUE(result.error().contains(QDir::toNativeSeparators(dir.path())))
        << result.error().toStdString();
}

} // namespace
} // namespace kestrel
