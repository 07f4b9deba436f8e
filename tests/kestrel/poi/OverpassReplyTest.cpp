#include "poi/OverpassReply.h"

#include "PalmDbReader.h"
#include "QStringPrinting.h"
#include "poi/PoiDatabaseBuilder.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace kestrel {
namespace {

QByteArray ReadFixture(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

QByteArray Fixture(const char* name) {
    return ReadFixture(QStringLiteral(KESTREL_POI_TEST_DIR "/responses/") + QLatin1String(name));
}

const QString kPath = QStringLiteral("/api/0.5/node[amenity=restaurant][bbox=6.86,50,7.1,50.2]");

TEST(ToHistoricReply, WritesTheHistoricForm) {
    const HistoricReply reply = ToHistoricReply(Fixture("overpass-restaurant.xml"), kPath);
    ASSERT_EQ(reply.problem, QString());
    const QByteArray expected =
        "/api/0.5/node[amenity=restaurant][bbox=6.86,50,7.1,50.2]\r\n"
        "<?xml version='1.0' encoding='UTF-8'?>\r\n"
        "<osm version='0.6' generator='Overpass API 0.7.62.1 084b4234'>\r\n"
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
    EXPECT_EQ(reply.bytes, expected);
}

TEST(ToHistoricReply, EmptyAnswerIsSound) {
    const HistoricReply reply = ToHistoricReply(Fixture("overpass-empty.xml"), kPath);
    ASSERT_EQ(reply.problem, QString());
    EXPECT_TRUE(reply.bytes.startsWith(kPath.toUtf8() + "\r\n"));
    EXPECT_FALSE(reply.bytes.contains("<node"));
    EXPECT_EQ(HistoricReplyProblem(reply.bytes), QString());
}

TEST(ToHistoricReply, ConvertedReplyBuildsTheRecords) {
    const HistoricReply reply = ToHistoricReply(Fixture("overpass-restaurant.xml"), kPath);
    PalmDbWriter writer;
    ASSERT_EQ(writer.CreateDatabase(QStringLiteral("t.pdb"), QStringLiteral("t"),
                                    QStringLiteral("data"), QStringLiteral("QTMX"),
                                    QDateTime(QDate(2024, 7, 1), QTime(12, 0))),
              QString());
    PoiDatabaseBuilder builder(writer);
    EXPECT_EQ(builder.AddResponse(QStringLiteral("Food007.xml"), reply.bytes), QString());
    const auto db = testing::ReadPalmDb(writer.Serialize().value());
    // Node 42 has no tags: self-closing, so begun and never posted, as the historic endpoint
    // wrote it.
    ASSERT_EQ(db.records.size(), 3u);
    EXPECT_EQ(testing::TextField(db, 0, "name"), QStringLiteral("Zum Hirschen;regional"));
    EXPECT_EQ(testing::TextField(db, 1, "name"),
              QStringLiteral("Zum Ochsen & Löwen;it's <b>  two lines"));
    EXPECT_EQ(testing::TextField(db, 2, "name"), QStringLiteral("Lódz"));
    EXPECT_EQ(testing::NumberField(db, 2, "Lat"), 51.76);
}

TEST(ToHistoricReply, RefusesEveryKnownBadReply) {
    const QDir bad(QStringLiteral(KESTREL_POI_TEST_DIR "/bad"));
    const QStringList names = bad.entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        const HistoricReply reply = ToHistoricReply(ReadFixture(bad.filePath(name)), kPath);
        EXPECT_FALSE(reply.problem.isEmpty()) << name.toStdString();
        EXPECT_TRUE(reply.bytes.isEmpty()) << name.toStdString();
        EXPECT_FALSE(HistoricReplyProblem(ReadFixture(bad.filePath(name))).isEmpty())
            << name.toStdString();
    }
}

TEST(ToHistoricReply, NamesTheServersRemark) {
    const QByteArray remark =
        ReadFixture(QStringLiteral(KESTREL_POI_TEST_DIR "/bad/overpass-remark.xml"));
    const HistoricReply reply = ToHistoricReply(remark, kPath);
    EXPECT_TRUE(reply.problem.startsWith(
        QStringLiteral("der Server meldet: runtime error: Query timed out")))
        << reply.problem.toStdString();
}

TEST(HistoricReplyProblem, AcceptsTheHistoricForm) {
    EXPECT_EQ(HistoricReplyProblem(Fixture("Food007.xml")), QString());
    EXPECT_EQ(HistoricReplyProblem(Fixture("Quirks001.xml")), QString());
    EXPECT_FALSE(HistoricReplyProblem(Fixture("overpass-restaurant.xml")).isEmpty());
}

} // namespace
} // namespace kestrel
