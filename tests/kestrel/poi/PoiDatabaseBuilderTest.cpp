#include "poi/PoiDatabaseBuilder.h"

#include "PalmDbReader.h"
#include "QStringPrinting.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kestrel {
namespace {

using testing::NumberField;
using testing::PalmDbContent;
using testing::TextField;

QByteArray Fixture(const char* name) {
    QFile file(QStringLiteral(KESTREL_POI_TEST_DIR "/responses/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// A data folder with its poi folder, the builder run over it, and the database read back.
class BuilderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dataDir.isValid());
        ASSERT_TRUE(QDir(dataDir.path()).mkdir(QStringLiteral("poi")));
    }
    QString PoiDir() const { return QDir(dataDir.path()).filePath(QStringLiteral("poi")); }
    QString DatabasePath() const {
        return QDir(dataDir.path()).filePath(QStringLiteral("QTMX_Table3.pdb"));
    }
    void Write(const QString& name, const QByteArray& bytes) {
        QFile file(QDir(PoiDir()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    PalmDbContent Build() {
        report = BuildPoiDatabase(PoiDir(), dataDir.path());
        EXPECT_EQ(report.error, QString());
        EXPECT_EQ(report.databasePath, DatabasePath());
        return testing::ReadPalmDbFile(DatabasePath());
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
    EXPECT_EQ(report.nodesWithoutPosition, 2);
    EXPECT_TRUE(SkippedMessage(report, PoiDir()).contains(QStringLiteral("2 Punkte ohne lesbare")));
}

TEST_F(BuilderTest, ReadsEveryFileInNameOrderUnderItsOwnGroup) {
    const QByteArray reply =
        "/api/0.5/node[shop=bakery][bbox=1,2,3,4]\n<node id='1' lat='1' lon='2'>\n"
        "<tag k='name' v='B\xC3\xA4"
        "cker'/>\n</node>\n";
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
    Write(QStringLiteral("Food001.xml"),
          "/api/0.5/node[amenity=cafe][bbox=1,2,3,4]\r\n\t<node id='1' lat='1' lon='2'>\r\n"
          "\t\t<tag k='name' v='Cafe'/>\r\n\t</node>\r\n");
    const PalmDbContent db = Build();
    EXPECT_TRUE(db.records.empty());
    EXPECT_TRUE(report.skipped.empty());
}

struct SkipCase {
    const char* name;
    const char* fileName;
    QByteArray bytes;
    const char* reason;
};

void PrintTo(const SkipCase& row, std::ostream* os) {
    *os << row.name;
}

class BuilderSkips : public BuilderTest, public ::testing::WithParamInterface<SkipCase> {};

TEST_P(BuilderSkips, NamesTheFileAndKeepsTheSoundRecords) {
    const SkipCase& c = GetParam();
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

const QByteArray kNode = "<node id='1' lat='1' lon='2'>\n<tag k='name' v='x'/>\n</node>\n";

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

TEST_F(BuilderTest, EmptyFolderGivesAnEmptyDatabase) {
    const PalmDbContent db = Build();
    EXPECT_TRUE(db.records.empty());
    EXPECT_EQ(SkippedMessage(report, PoiDir()), QString());
}

} // namespace
} // namespace kestrel
