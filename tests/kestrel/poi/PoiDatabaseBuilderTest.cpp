/*
 * Feeds saved map replies to BuildPoiDatabase and checks the database that comes out. BuilderTest
 * gives each test its own data folder: Write puts replies into the poi folder below it, Build runs
 * the builder, keeps its report in the fixture and reads the database back through the independent
 * reader. Tests then compare records, skipped files and counters, so they look at the report only
 * after Build. Two parameterised suites cover files that are refused as a whole and the way
 * attributes are found in a line. One test also drives PoiDatabaseBuilder directly and compares
 * its bytes with those of the folder build.
 */
#include "poi/PoiDatabaseBuilder.h"

#include "PalmDbReader.h"
#include "QStringPrinting.h"
#include "base/LineReader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>

namespace kestrel {
namespace {

using test::NumberField;
using test::PalmDbContent;
using test::TextField;

// The directory macro has to expand to a string literal, since it is joined to the next one at
// compile time. A file that can't be opened fails the test and gives empty bytes.
QByteArray Fixture(const char* name) {
    QFile file(QStringLiteral(KESTREL_POI_TEST_DIR "/responses/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// A fixed time keeps the header dates equal between two builds, which the byte comparison of the
// large file depends on.
const QDateTime kMade(QDate(2024, 7, 1), QTime(12, 0));

// A data folder with its poi folder, the builder run over it, and the database read back.
class BuilderTest : public ::testing::Test {
protected:
    // QFile creates no folders, so the poi folder has to exist before Write is used. A fatal
    // failure here keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(dataDir.isValid());
        ASSERT_TRUE(QDir(dataDir.path()).mkdir(QStringLiteral("poi")));
    }
    QString PoiDir() const { return QDir(dataDir.path()).filePath(QStringLiteral("poi")); }
    // The database lies beside the poi folder and not in it, so it is no input for the builder.
    QString DatabasePath() const {
        return QDir(dataDir.path()).filePath(QStringLiteral("QTMX_Table3.pdb"));
    }
    // A failed ASSERT leaves only this helper, and the test body goes on. The file is closed when
    // the function ends, so the builder finds the bytes complete.
    void Write(const QString& name, const QByteArray& bytes) {
        QFile file(QDir(PoiDir()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Replaces the report of an earlier call. The reader throws when the file doesn't fit the
    // layout, which fails the test before it looks at a record.
    PalmDbContent Build() {
        report = BuildPoiDatabase(PoiDir(), dataDir.path(), kMade);
        EXPECT_EQ(report.written.error(), QString());
        EXPECT_EQ(report.databasePath, DatabasePath());
        return test::ReadPalmDbFile(DatabasePath());
    }
    QStringList Names(const PalmDbContent& db) const {
        QStringList names;
        for (std::size_t i = 0; i < db.records.size(); ++i)
            names << TextField(db, i, "name");
        return names;
    }

    QTemporaryDir dataDir;
    PoiBuildReport report;
};

TEST_F(BuilderTest, ExampleRecordOfFood007) {
    Write(QStringLiteral("Food007.xml"), Fixture("Food007.xml"));
    const PalmDbContent db = Build();
    EXPECT_EQ(db.name, QByteArray("QTMX_Table3"));
    EXPECT_EQ(db.type, QByteArray("data"));
    EXPECT_EQ(db.creator, QByteArray("QTMX"));
    ASSERT_EQ(db.fields.size(), 6u);
    // The two numbers come first and the texts after them, which is why the type below changes
    // from 1 to 2 at index 2.
    const char* const order[] = {"Lat", "Lon", "key", "value", "group", "name"};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(db.fields[i].name, QByteArray(order[i]));
        EXPECT_EQ(db.fields[i].type, i < 2 ? 1 : 2);
    }
    ASSERT_EQ(db.records.size(), 1u);
    EXPECT_EQ(NumberField(db, 0, "Lat"), 50.9375);
    EXPECT_EQ(NumberField(db, 0, "Lon"), 6.9603);
    EXPECT_EQ(TextField(db, 0, "key"), QStringLiteral("amenity"));
    EXPECT_EQ(TextField(db, 0, "value"), QStringLiteral("restaurant"));
    // The group is the file name without its last seven characters, here 007.xml.
    EXPECT_EQ(TextField(db, 0, "group"), QStringLiteral("Food"));
    EXPECT_EQ(TextField(db, 0, "name"), QStringLiteral("Zum Hirschen;regional"));
    EXPECT_TRUE(report.skipped.empty());
}

TEST_F(BuilderTest, QuirksOfTheHistoricReader) {
    Write(QStringLiteral("Quirks001.xml"), Fixture("Quirks001.xml"));
    const PalmDbContent db = Build();
    // The one-character first value is replaced, the category value is left out whatever its
    // key, the self-closing node 3 is never posted, nodes 5 and 6 have no usable position.
    EXPECT_EQ(Names(db),
              (QStringList{QStringLiteral("Brauhaus"), QString(),
                           QStringLiteral("Zum Ochsen & Löwen;<'s' & \"q\"> &bogus; &#0;"),
                           QStringLiteral("Löwenbräu;Lódz;Ærø")}));
    // Indexes count posted records and not nodes of the reply, so records 2 and 3 here are not the
    // nodes with those ids.
    ASSERT_EQ(db.records.size(), 4u);
    EXPECT_EQ(NumberField(db, 0, "Lat"), 50.1);
    EXPECT_EQ(NumberField(db, 0, "Lon"), 7.0);
    EXPECT_EQ(NumberField(db, 2, "Lat"), -33.9);
    EXPECT_EQ(NumberField(db, 2, "Lon"), -18.42);
    EXPECT_EQ(NumberField(db, 3, "Lat"), 50.5);
    EXPECT_EQ(NumberField(db, 3, "Lon"), 7.5);
    for (std::size_t i = 0; i < db.records.size(); ++i) {
        EXPECT_EQ(TextField(db, i, "key"), QStringLiteral("amenity"));
        EXPECT_EQ(TextField(db, i, "value"), QStringLiteral("pub"));
        EXPECT_EQ(TextField(db, i, "group"), QStringLiteral("Quirks"));
    }
    // Nodes without a position are counted one by one and named in the message, while the rest of
    // their file is still used.
    EXPECT_EQ(report.nodesWithoutPosition, 2);
    EXPECT_TRUE(SkippedMessage(report, PoiDir()).contains(QStringLiteral("2 Punkte ohne lesbare")));
}

TEST_F(BuilderTest, ReadsEveryFileInNameOrderUnderItsOwnGroup) {
    // The literal is split after the umlaut because the c that follows is a hex digit and would
    // join the escape.
    const QByteArray reply =
        "/api/0.5/node[shop=bakery][bbox=1,2,3,4]\n<node id='1' lat='1' lon='2'>\n"
        "<tag k='name' v='B\xC3\xA4"
        "cker'/>\n</node>\n";
    // Written out of order on purpose: the records must come back as Bäckerei, Food, Sight. The
    // hidden file holds a usable node too, so reading it would give a fourth record.
    Write(QStringLiteral("Sight015.xml"), reply);
    Write(QStringLiteral("B\u00e4ckerei002.xml"), reply);
    Write(QStringLiteral("Food007.xml"), Fixture("Food007.xml"));
    Write(QStringLiteral(".hidden001.xml"), reply);
    const PalmDbContent db = Build();
    ASSERT_EQ(db.records.size(), 3u);
    EXPECT_EQ(TextField(db, 0, "group"), QStringLiteral("Bäckerei"));
    EXPECT_EQ(TextField(db, 0, "name"), QStringLiteral("Bäcker"));
    EXPECT_EQ(TextField(db, 1, "group"), QStringLiteral("Food"));
    EXPECT_EQ(TextField(db, 2, "group"), QStringLiteral("Sight"));
    EXPECT_EQ(TextField(db, 2, "value"), QStringLiteral("bakery"));
}

TEST_F(BuilderTest, FirstLineIsDecodedFromUtf8AndTrimmed) {
    // The blanks inside the brackets are cut from both key and value: " name" becomes name and
    // "Börse " becomes Börse.
    Write(QStringLiteral("Shop001.xml"),
          "<osm xapi:uri='/api/0.5/node[ name=B\xC3\xB6rse ][bbox=1,2,3,4]'>\r\n"
          "<node id='1' lat='1' lon='2'>\r\n<tag k='name' v='B\xC3\xB6rse'/>\r\n"
          "<tag k='x' v='Markt'/>\r\n</node>\r\n");
    const PalmDbContent db = Build();
    ASSERT_EQ(db.records.size(), 1u);
    EXPECT_EQ(TextField(db, 0, "key"), QStringLiteral("name"));
    EXPECT_EQ(TextField(db, 0, "value"), QStringLiteral("Börse"));
    // The tag value is compared as the file holds it, so the UTF-8 "Börse" does not match.
    EXPECT_EQ(TextField(db, 0, "name"), QStringLiteral("Börse;Markt"));
}

TEST_F(BuilderTest, TabIndentedFileGivesNothing) {
    // Lines indented with blanks are read, as the large file below shows, but a tab before the
    // node keeps it from being recognised. The file still counts as read, so it is not among the
    // skipped ones.
    Write(QStringLiteral("Food001.xml"),
          "/api/0.5/node[amenity=cafe][bbox=1,2,3,4]\r\n\t<node id='1' lat='1' lon='2'>\r\n"
          "\t\t<tag k='name' v='Cafe'/>\r\n\t</node>\r\n");
    const PalmDbContent db = Build();
    EXPECT_TRUE(db.records.empty());
    EXPECT_TRUE(report.skipped.empty());
}

// A file that is refused as a whole, with a part of the reason the report must give for it.
struct SkipCase {
    const char* name;
    const char* fileName;
    QByteArray bytes;
    const char* reason;
};

// Without this, a failing case would be printed as the raw bytes of the struct. GoogleTest finds
// the function through the namespace of the type, so it has to stay beside it.
void PrintTo(const SkipCase& row, std::ostream* os) {
    *os << row.name;
}

// BuilderTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class BuilderSkips : public BuilderTest, public ::testing::WithParamInterface<SkipCase> {};

TEST_P(BuilderSkips, NamesTheFileAndKeepsTheSoundRecords) {
    const SkipCase& c = GetParam();
    // The sound file gives one record in each case, which shows that a refused neighbour neither
    // stops the build nor leaves records of its own.
    Write(QStringLiteral("Food007.xml"), Fixture("Food007.xml"));
    Write(QString::fromUtf8(c.fileName), c.bytes);
    const PalmDbContent db = Build();
    ASSERT_EQ(db.records.size(), 1u);
    EXPECT_EQ(TextField(db, 0, "group"), QStringLiteral("Food"));
    ASSERT_EQ(report.skipped.size(), 1u);
    EXPECT_EQ(report.skipped[0].fileName, QString::fromUtf8(c.fileName));
    EXPECT_TRUE(report.skipped[0].reason.contains(QString::fromUtf8(c.reason)))
        << report.skipped[0].reason.toStdString();
    const QString message = SkippedMessage(report, PoiDir());
    EXPECT_TRUE(message.contains(QString::fromUtf8(c.fileName)));
    EXPECT_TRUE(message.contains(QStringLiteral("übrigen 1 Punkte")));
}

// A node that gives a record under a proper first line, so the refusals below come from the file
// name or the first line and not from the node.
const QByteArray kNode = "<node id='1' lat='1' lon='2'>\n<tag k='name' v='x'/>\n</node>\n";

// The name a.xml has five characters and can't hold the seven of number and extension. The other
// names are long enough, so their cases get as far as the content: no bytes, a first line with
// nothing after it, or a first line without a complete [key=value] behind the path. A path on the
// second line doesn't count.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuilderSkips,
    ::testing::Values(
        SkipCase{"NameTooShort", "a.xml", "/api/0.5/node[a=b]\n" + kNode, "kürzer als sieben"},
        SkipCase{"Empty", "Empty001.xml", "", "leer"},
        SkipCase{"OneLine", "One001.xml", "/api/0.5/node[a=b][bbox=1,2,3,4]\r\n", "nur eine Zeile"},
        SkipCase{"OverpassWithoutEcho", "Raw001.xml",
                 "<?xml version=\"1.0\"?>\n<osm>\n" + kNode + "</osm>\n", "erste Zeile"},
        SkipCase{"NoClosingBracket", "Open001.xml", "/api/0.5/node[a=b\n" + kNode, "erste Zeile"},
        SkipCase{"NoEquals", "Eq001.xml", "/api/0.5/node[amenity][bbox=1,2,3,4]\n" + kNode,
                 "erste Zeile"},
        SkipCase{"PathOnSecondLine", "Second001.xml", "<?xml?>\n/api/0.5/node[a=b]\n" + kNode,
                 "erste Zeile"}),
    [](const auto& info) { return info.param.name; });

// Attributes are found by their whole name, wherever XML allows them to stand.
struct AttributeCase {
    const char* name;
    QByteArray node;
    QByteArray tag;
    double lat; // NaN: the node has no position
    // Empty when the tag gives no value; not looked at when there is no position.
    const char* recordName;
};

void PrintTo(const AttributeCase& row, std::ostream* os) {
    *os << row.name;
}

class BuilderAttributes : public BuilderTest,
                          public ::testing::WithParamInterface<AttributeCase> {};

TEST_P(BuilderAttributes, ByTheirWholeName) {
    const AttributeCase& c = GetParam();
    Write(QStringLiteral("Food001.xml"), "/api/0.5/node[amenity=cafe][bbox=1,2,3,4]\r\n" + c.node +
                                             "\r\n" + c.tag + "\r\n</node>\r\n");
    const PalmDbContent db = Build();
    // NaN is unequal to itself, so the case without a position is told apart by isnan and not by
    // comparison.
    if (std::isnan(c.lat)) {
        EXPECT_TRUE(db.records.empty());
        EXPECT_EQ(report.nodesWithoutPosition, 1);
        return;
    }
    ASSERT_EQ(db.records.size(), 1u);
    EXPECT_EQ(NumberField(db, 0, "Lat"), c.lat);
    EXPECT_EQ(NumberField(db, 0, "Lon"), 7.0);
    EXPECT_EQ(TextField(db, 0, "name"), QString::fromUtf8(c.recordName));
}

const double kNoPosition = std::numeric_limits<double>::quiet_NaN();
// An ordinary tag for the cases that are about the node line.
const QByteArray kTag = "<tag k='name' v='Cafe'/>";

// Several rows hold text that a plain search would take for an attribute: flat= ends in lat=, a
// quoted user value contains lat='89.9', the key rev= contains v=, and nav= ends in v=. The
// unquoted id=1 ends the reading of its line, so the latitude behind it is lost. A tag without a v
// attribute still leaves the record, with an empty name. In the last row each control character
// becomes one blank, so &#13; and the tab after it give two.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuilderAttributes,
    ::testing::Values(
        AttributeCase{"Plain", "<node id='1' lat='50' lon='7'>", kTag, 50, "Cafe"},
        AttributeCase{"FlatIsNoLatitude", "<node id='1' flat='89.9' lon='7'>", kTag, kNoPosition,
                      ""},
        AttributeCase{"LatitudeAfterFlat", "<node id='1' flat='89.9' lat='50' lon='7'>", kTag, 50,
                      "Cafe"},
        AttributeCase{"LatitudeInsideAnotherValue",
                      "<node id='1' user=\"x lat='89.9'\" lat='50' lon='7'>", kTag, 50, "Cafe"},
        AttributeCase{"DoubleQuotes", "<node id=\"1\" lat=\"50.5\" lon=\"7\">", kTag, 50.5, "Cafe"},
        AttributeCase{"BlanksAroundTheEquals", "<node id='1' lat = '50' lon\t=\t'7'>", kTag, 50,
                      "Cafe"},
        AttributeCase{"AttributesAfterAMalformedOneAreNotRead", "<node id=1 lat='50' lon='7'>",
                      kTag, kNoPosition, ""},
        AttributeCase{"ValueInsideTheKey", "<node id='1' lat='50' lon='7'>",
                      "<tag k='rev=' v='Cafe'/>", 50, "Cafe"},
        AttributeCase{"OnlyAnAttributeEndingInV", "<node id='1' lat='50' lon='7'>",
                      "<tag k='name' nav='Cafe'/>", 50, ""},
        AttributeCase{"TabCrAndLfBecomeBlanks", "<node id='1' lat='50' lon='7'>",
                      "<tag k='name' v='Caf\xC3\xA9&#9;am&#10;Markt&#13;\tPlatz'/>", 50,
                      "Café am Markt  Platz"}),
    [](const auto& info) { return info.param.name; });

TEST_F(BuilderTest, LineBreaksInTheCategoryAndGroupBecomeBlanks) {
    // The tab in the file name ends up in the group, where it becomes a blank as well.
    Write(QStringLiteral("Ca\tfe001.xml"),
          "<osm xapi:uri='/api/0.5/node[name=Zum&#10;Hirschen][bbox=1,2,3,4]'>\r\n"
          "<node id='1' lat='50' lon='7'>\r\n<tag k='name' v='Zum&#10;Hirschen'/>\r\n"
          "<tag k='x' v='y&#13;z'/>\r\n</node>\r\n");
    const PalmDbContent db = Build();
    ASSERT_EQ(db.records.size(), 1u);
    EXPECT_EQ(TextField(db, 0, "key"), QStringLiteral("name"));
    EXPECT_EQ(TextField(db, 0, "value"), QStringLiteral("Zum Hirschen"));
    // The first tag equals the category value while both still hold the line break, so it is left
    // out of the name and only the second remains.
    EXPECT_EQ(TextField(db, 0, "group"), QStringLiteral("Ca fe"));
    // The category value is matched before its line break becomes a blank.
    EXPECT_EQ(TextField(db, 0, "name"), QStringLiteral("y z"));
}

TEST_F(BuilderTest, LargeFileIsReadLineByLineToTheSameRecords) {
    QByteArray bytes = "/api/0.5/node[amenity=cafe][bbox=1,2,3,4]\r\n";
    for (int i = 0; i < 20000; ++i)
        bytes += "  <node id='" + QByteArray::number(i) + "' lat='50." + QByteArray::number(i) +
                 "' lon='7'>\r\n    <tag k='name' v='Caf\xC3\xA9 " + QByteArray::number(i) +
                 "'/>\r\n  </node>\r\n";
    // Makes sure the file spans more than three read chunks, so lines are cut at chunk borders and
    // have to be joined again.
    ASSERT_GT(bytes.size(), 3 * LineReader::kChunkBytes);
    Write(QStringLiteral("Food001.xml"), bytes);
    Build();
    QFile database(DatabasePath());
    ASSERT_TRUE(database.open(QIODevice::ReadOnly));
    const QByteArray fromFile = database.readAll();

    PalmDbWriter writer(dataDir.path());
    // The database name and the date must match those of the folder build because both are in the
    // header. The file name may differ, since it doesn't enter the bytes.
    ASSERT_EQ(writer
                  .CreateDatabase(QStringLiteral("inmemory.pdb"), QLatin1String(kPoiDatabaseName),
                                  QStringLiteral("data"), QStringLiteral("QTMX"), kMade)
                  .error(),
              QString());
    PoiDatabaseBuilder builder(writer);
    // Takes the whole reply in one piece, where the folder build reads it in chunks. The same file
    // name gives the same group.
    EXPECT_EQ(builder.AddResponse(QStringLiteral("Food001.xml"), bytes), QString());
    EXPECT_EQ(writer.Serialize().value(), fromFile);
    EXPECT_EQ(writer.RecordCount(), 20000);
}

TEST_F(BuilderTest, TagLineTooLongToReadRefusesItsNode) {
    Write(QStringLiteral("Food001.xml"),
          "/api/0.5/node[amenity=cafe][bbox=1,2,3,4]\r\n<node id='1' lat='50' lon='7'>\r\n"
          "<tag k='name' v='" +
              QByteArray(LineReader::kMaxLineBytes, 'x') +
              "'/>\r\n</node>\r\n<node id='2' lat='51' lon='7'>\r\n<tag k='name' v='Cafe'/>\r\n"
              "</node>\r\n");
    const PalmDbContent db = Build();
    ASSERT_EQ(db.records.size(), 1u);
    EXPECT_EQ(TextField(db, 0, "name"), QStringLiteral("Cafe"));
    EXPECT_EQ(report.refusedRecords, 1);
}

TEST_F(BuilderTest, FilesThatAreNoRegularFilesArePassedOver) {
    Write(QStringLiteral("Food007.xml"), Fixture("Food007.xml"));
    // A FIFO would block the build until a writer comes, a device would never end.
    ASSERT_EQ(
        ::mkfifo(
            QFile::encodeName(QDir(PoiDir()).filePath(QStringLiteral("Fifo001.xml"))).constData(),
            0600),
        0);
    // A symbolic link whose name would pass as a reply, so only the kind of its target can rule it
    // out.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"),
                            QDir(PoiDir()).filePath(QStringLiteral("Zero001.xml"))));
    const PalmDbContent db = Build();
    ASSERT_EQ(db.records.size(), 1u);
    // The folder listing leaves the FIFO out; the link to the device is named.
    ASSERT_EQ(report.skipped.size(), 1u);
    EXPECT_EQ(report.skipped[0].fileName, QStringLiteral("Zero001.xml"));
    EXPECT_EQ(report.skipped[0].reason, QStringLiteral("die Datei ist keine gewöhnliche Datei"));
}

TEST_F(BuilderTest, EmptyFolderGivesAnEmptyDatabase) {
    // With no input the database file is still written, and Build can read it. With nothing
    // skipped, the message is empty.
    const PalmDbContent db = Build();
    EXPECT_TRUE(db.records.empty());
    EXPECT_EQ(SkippedMessage(report, PoiDir()), QString());
}

} // namespace
} // namespace kestrel
