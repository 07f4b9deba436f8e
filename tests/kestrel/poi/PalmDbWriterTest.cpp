/*
 * Checks the bytes a PalmDbWriter produces by handing them to ReadPalmDb, which works from the
 * layout alone, so a mistake in the writer is not mirrored in the check. The tests follow the
 * writer's cycle: CreateDatabase, then NewRecord, SetField and PostRecord for a record, then
 * Serialize for the bytes or CloseDatabase for the file. Read joins Serialize to the reader, and
 * OpenWriter covers the creation step. Two parameterised suites cover the header dates under
 * different time zones and the arguments CreateDatabase turns down.
 */
#include "poi/PalmDbWriter.h"

#include "NamedRow.h"
#include "PalmDbReader.h"
#include "QStringPrinting.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <ctime>
#include <gtest/gtest.h>

namespace kestrel {
namespace {

using test::PalmDbContent;
using test::ReadPalmDb;

// When Serialize gives no value, the expectation marks the test as failed and the reader gets an
// empty array. That holds no header, so the reader throws and the caller does not go on with
// default content.
PalmDbContent Read(const PalmDbWriter& writer) {
    const auto bytes = writer.Serialize();
    EXPECT_TRUE(bytes.has_value());
    return ReadPalmDb(bytes.value_or(QByteArray()));
}

// 2024-07-01 12:00:00 on the local clock: 43,830 days lie between 1904-01-01 and 2024-01-01
// (120 years, 30 of them leap years), and 182 days between then and July.
const QDateTime kMade(QDate(2024, 7, 1), QTime(12, 0));
// This comes to 44,012 * 86,400 + 43,200 = 3,802,680,000, which is beyond a signed 32-bit int,
// hence the unsigned literals.
constexpr std::uint32_t kMadePalmTime = (43830u + 182u) * 86400u + 12u * 3600u;

// Returns a writer with an open database and no record begun. Success shows as an empty error
// string. The check is an EXPECT because a fatal ASSERT returns without a value and does not
// compile in a function that returns one.
PalmDbWriter OpenWriter(const QString& folder = {}) {
    PalmDbWriter writer(folder);
    EXPECT_EQ(writer
                  .CreateDatabase(QStringLiteral("QTMX_Table3.pdb"), QStringLiteral("QTMX_Table3"),
                                  QStringLiteral("data"), QStringLiteral("QTMX"), kMade)
                  .error(),
              QString());
    return writer;
}

// Sets the process's time zone for the life of the object.
class TimeZone {
public:
    // The old value is read before it is overwritten. Whether there was one is kept apart from its
    // text, since putting an unset TZ back as an empty string would leave it set.
    explicit TimeZone(const char* zone) : m_had(qEnvironmentVariableIsSet("TZ")) {
        if (m_had)
            m_old = qgetenv("TZ");
        // The C library keeps the zone it last worked out, so tzset has to follow each change of
        // the variable, here and in the destructor.
        qputenv("TZ", zone);
        ::tzset();
    }
    ~TimeZone() {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        ::tzset();
    }

private:
    bool m_had;
    QByteArray m_old;
};

// The case name belongs to the NamedRow base, so it stands first in each initializer, ahead of the
// members declared here.
struct TimeCase : rows::NamedRow {
    const char* zone; // POSIX TZ: the offset is west of UTC, so "CET-1" is UTC+1
    QDateTime time;
    std::uint32_t palmTime;
};

class HeaderTime : public ::testing::TestWithParam<TimeCase> {};

// The zone has to be in place before CreateDatabase turns the moment into local time. The guard
// object restores the old zone even when the ASSERT leaves the test early.
TEST_P(HeaderTime, IsTheLocalWallClock) {
    const TimeCase& c = GetParam();
    const TimeZone zone(c.zone);
    PalmDbWriter writer;
    ASSERT_EQ(writer
                  .CreateDatabase(QStringLiteral("x.pdb"), QStringLiteral("x"),
                                  QStringLiteral("data"), QStringLiteral("QTMX"), c.time)
                  .error(),
              QString());
    const PalmDbContent db = Read(writer);
    EXPECT_EQ(db.creationDate, c.palmTime);
    EXPECT_EQ(db.modificationDate, c.palmTime);
}

// The first three cases meet at noon: 10:00 UTC is 12:00 in summer time at UTC+2, and 17:00 UTC is
// 12:00 at UTC-5. The others walk the edges of an unsigned 32-bit count of seconds from 1904.
// 2040-02-06 06:28:15 is 2^32 - 1, the largest value. One second later no longer fits and is
// written as 0, as is a time before 1904.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderTime,
    ::testing::Values(
        // The local time as it stands, in a zone eleven hours east of UTC.
        TimeCase{"LocalTimeFarEast", "XST-11",
                 QDateTime(QDate(2024, 7, 1), QTime(12, 0), Qt::LocalTime), kMadePalmTime},
        // A moment given in UTC is written as the local clock showed it then.
        TimeCase{"UtcMomentInSummerTime", "CET-1CEST,M3.5.0,M10.5.0/3",
                 QDateTime(QDate(2024, 7, 1), QTime(10, 0), Qt::UTC), kMadePalmTime},
        TimeCase{"UtcMomentWestOfGreenwich", "XST5",
                 QDateTime(QDate(2024, 7, 1), QTime(17, 0), Qt::UTC), kMadePalmTime},
        TimeCase{"TheFirstSecond", "UTC0", QDateTime(QDate(1904, 1, 1), QTime(0, 0), Qt::UTC), 0u},
        TimeCase{"BeforeTheHandheldsEpoch", "UTC0",
                 QDateTime(QDate(1903, 12, 31), QTime(23, 59), Qt::UTC), 0u},
        TimeCase{"BeyondThirtyTwoBits", "UTC0",
                 QDateTime(QDate(2040, 2, 6), QTime(6, 28, 16), Qt::UTC), 0u},
        TimeCase{"TheLastSecond", "UTC0", QDateTime(QDate(2040, 2, 6), QTime(6, 28, 15), Qt::UTC),
                 0xFFFFFFFFu}),
    [](const auto& info) { return info.param.name; });

TEST(PalmDbWriter, HeaderHoldsTheStandardFields) {
    PalmDbWriter writer = OpenWriter();
    writer.NewRecord();
    writer.SetField(QStringLiteral("Lat"), 50.5);
    writer.PostRecord();
    writer.NewRecord();
    writer.SetField(QStringLiteral("Lat"), 7.25);
    writer.PostRecord();

    const PalmDbContent db = Read(writer);
    EXPECT_EQ(db.name, QByteArray("QTMX_Table3"));
    // The name takes 11 bytes and its closing zero one more, which leaves 20 of the 32, all of
    // them zero.
    EXPECT_EQ(db.namePadding, QByteArray(20, '\0'));
    EXPECT_EQ(db.attributes, 0x0008);
    EXPECT_EQ(db.version, 1);
    EXPECT_EQ(db.creationDate, PalmDbWriter::PalmTime(kMade));
    EXPECT_EQ(db.modificationDate, db.creationDate);
    EXPECT_EQ(db.backupDate, 0u);
    EXPECT_EQ(db.sortInfoOffset, 0u);
    EXPECT_EQ(db.type, QByteArray("data"));
    EXPECT_EQ(db.creator, QByteArray("QTMX"));
    EXPECT_EQ(db.nextRecordListId, 0u);
    EXPECT_EQ(db.gap, 0);
    ASSERT_EQ(db.entries.size(), 2u);
    EXPECT_EQ(db.entries[0].uniqueId, 1u);
    EXPECT_EQ(db.entries[1].uniqueId, 2u);
    EXPECT_EQ(db.entries[0].attributes, 0);
    // Ids count from 1 and the seed is the next free one, so two records leave it at 3.
    EXPECT_EQ(db.uniqueIdSeed, 3u);
    // The AppInfo block follows the 78 header bytes, two list entries of 8 bytes and the gap of 2,
    // at offset 96.
    EXPECT_EQ(db.appInfoOffset, 78u + 2 * 8 + 2);
}

TEST(PalmDbWriter, FieldsKeepTheOrderTheyWereFirstSetIn) {
    PalmDbWriter writer = OpenWriter();
    writer.NewRecord();
    writer.SetField(QStringLiteral("Lat"), 50.9375);
    writer.SetField(QStringLiteral("name"), QStringLiteral("erst"));
    writer.SetField(QStringLiteral("Lon"), 6.9603);
    // Setting a field again within a record replaces its value but not its place, so name stays
    // between Lat and Lon.
    writer.SetField(QStringLiteral("name"), QStringLiteral("Łódź"));
    ASSERT_EQ(writer.PostRecord(), PostOutcome::Posted);
    writer.NewRecord();
    writer.SetField(QStringLiteral("Lon"), -0.5);
    // This field first appears in the second record, yet it becomes the fourth column of both.
    writer.SetField(QStringLiteral("extra"), QStringLiteral("neu"));
    ASSERT_EQ(writer.PostRecord(), PostOutcome::Posted);

    const PalmDbContent db = Read(writer);
    ASSERT_EQ(db.fields.size(), 4u);
    EXPECT_EQ(db.fields[0].name, QByteArray("Lat"));
    EXPECT_EQ(db.fields[0].type, 1);
    EXPECT_EQ(db.fields[1].name, QByteArray("name"));
    EXPECT_EQ(db.fields[1].type, 2);
    EXPECT_EQ(db.fields[2].name, QByteArray("Lon"));
    EXPECT_EQ(db.fields[3].name, QByteArray("extra"));
    ASSERT_EQ(db.records.size(), 2u);
    EXPECT_EQ(std::get<double>(db.records[0][0]), 50.9375);
    // Windows-1252 has ó as F3 but neither Ł nor ź, which are written as their base letters. The
    // literal is split because d is a hex digit and would be taken into the escape.
    EXPECT_EQ(std::get<QByteArray>(db.records[0][1]), QByteArray("L\xF3"
                                                                 "dz"));
    EXPECT_EQ(std::get<double>(db.records[0][2]), 6.9603);
    EXPECT_EQ(std::get<QByteArray>(db.records[0][3]), QByteArray());
    // Fields a record lacks are written as 0 and as empty text.
    EXPECT_EQ(std::get<double>(db.records[1][0]), 0.0);
    EXPECT_EQ(std::get<QByteArray>(db.records[1][1]), QByteArray());
    EXPECT_EQ(std::get<double>(db.records[1][2]), -0.5);
    EXPECT_EQ(std::get<QByteArray>(db.records[1][3]), QByteArray("neu"));
}

TEST(PalmDbWriter, DoublesAreBigEndianIeee754) {
    PalmDbWriter writer = OpenWriter();
    writer.NewRecord();
    writer.SetField(QStringLiteral("Lat"), 1.0);
    writer.PostRecord();
    const QByteArray bytes = writer.Serialize().value();
    // The single field of the single record ends the file. 1.0 has the biased exponent 1023, or
    // 0x3FF, and a zero fraction, which gives 3F F0 and six zeros. The length is passed because
    // the text would otherwise end at the first zero.
    EXPECT_EQ(bytes.right(8), QByteArray("\x3F\xF0\x00\x00\x00\x00\x00\x00", 8));
}

TEST(PalmDbWriter, RecordBegunAndNotPostedIsDropped) {
    PalmDbWriter writer = OpenWriter();
    writer.NewRecord();
    writer.SetField(QStringLiteral("name"), QStringLiteral("verworfen"));
    // Beginning a record while another is open discards the open one with its fields.
    writer.NewRecord();
    writer.SetField(QStringLiteral("name"), QStringLiteral("gespeichert"));
    writer.PostRecord();
    // Posting closes the record, so a second post without NewRecord finds nothing to store.
    EXPECT_EQ(writer.PostRecord(), PostOutcome::NoRecord);
    // This record is still open when Read serializes, and it must not reach the bytes.
    writer.NewRecord();
    writer.SetField(QStringLiteral("name"), QStringLiteral("offen"));

    const PalmDbContent db = Read(writer);
    ASSERT_EQ(db.records.size(), 1u);
    EXPECT_EQ(std::get<QByteArray>(db.records[0][0]), QByteArray("gespeichert"));
}

TEST(PalmDbWriter, FieldKeepsItsFirstType) {
    PalmDbWriter writer = OpenWriter();
    EXPECT_FALSE(writer.SetField(QStringLiteral("Lat"), 1.0)); // no record begun
    writer.NewRecord();
    EXPECT_TRUE(writer.SetField(QStringLiteral("Lat"), 1.0));
    // Lat is a number since the call before, so the text is refused and the 1.0 already set stays
    // in the record.
    EXPECT_FALSE(writer.SetField(QStringLiteral("Lat"), QStringLiteral("eins")));
    writer.PostRecord();
    const PalmDbContent db = Read(writer);
    EXPECT_EQ(std::get<double>(db.records.at(0).at(0)), 1.0);
}

TEST(PalmDbWriter, EmptyDatabaseIsSound) {
    const PalmDbContent db = Read(OpenWriter());
    EXPECT_TRUE(db.entries.empty());
    EXPECT_TRUE(db.fields.empty());
    // With no list entries only the 78 header bytes and the 2 gap bytes come before the block.
    EXPECT_EQ(db.appInfoOffset, 80u);
    EXPECT_EQ(db.uniqueIdSeed, 1u);
}

TEST(PalmDbWriter, RefusesRecordsBeyondWhatTheHandheldHolds) {
    PalmDbWriter writer = OpenWriter();
    writer.NewRecord();
    writer.SetField(QStringLiteral("name"),
                    QString(PalmDbWriter::kMaxRecordBytes, QLatin1Char('x')));
    // The text alone is as long as the limit for a whole record, and the refusal comes on posting.
    // The refused record takes no slot, since kMaxRecords more can still be posted.
    EXPECT_EQ(writer.PostRecord(), PostOutcome::RecordTooLarge);
    for (int i = 0; i < PalmDbWriter::kMaxRecords; ++i) {
        writer.NewRecord();
        writer.SetField(QStringLiteral("name"), QStringLiteral("p"));
        ASSERT_EQ(writer.PostRecord(), PostOutcome::Posted);
    }
    writer.NewRecord();
    // The limit on the count is reported by PostRecord, even for a record without fields, and the
    // records already stored stay readable.
    EXPECT_EQ(writer.PostRecord(), PostOutcome::DatabaseFull);
    const PalmDbContent db = Read(writer);
    EXPECT_EQ(db.records.size(), std::size_t{PalmDbWriter::kMaxRecords});
    // Ids start at 1, so the last record reaches 0xFFFF.
    EXPECT_EQ(db.entries.back().uniqueId, 0xFFFFu);
}

struct CreateCase : rows::NamedRow {
    const char* fileName;
    const char* dbName;
    const char* type;
    const char* creator;
};

class CreateDatabaseRefuses : public ::testing::TestWithParam<CreateCase> {};

TEST_P(CreateDatabaseRefuses, WithAMessage) {
    const CreateCase& c = GetParam();
    PalmDbWriter writer;
    EXPECT_FALSE(writer
                     .CreateDatabase(QString::fromUtf8(c.fileName), QString::fromUtf8(c.dbName),
                                     QString::fromUtf8(c.type), QString::fromUtf8(c.creator), kMade)
                     .error()
                     .isEmpty());
    // A refused creation leaves no database open, so closing has to report an error as well.
    EXPECT_FALSE(writer.CloseDatabase().error().isEmpty());
}

// Each row breaks one rule. The name has 32 characters, which leaves no room for its closing zero
// in the 32-byte field. Type and creator must have exactly four characters, so three and five are
// refused.
INSTANTIATE_TEST_SUITE_P(Cases, CreateDatabaseRefuses,
                         ::testing::Values(CreateCase{"NameOf32", "a.pdb",
                                                      "abcdefghijklmnopqrstuvwxyz012345", "data",
                                                      "QTMX"},
                                           CreateCase{"EmptyName", "a.pdb", "", "data", "QTMX"},
                                           CreateCase{"ShortType", "a.pdb", "n", "dat", "QTMX"},
                                           CreateCase{"LongCreator", "a.pdb", "n", "data", "QTMXX"},
                                           CreateCase{"NoFileName", "", "n", "data", "QTMX"}),
                         [](const auto& info) { return info.param.name; });

TEST(PalmDbWriter, CloseWritesTheFileInItsFolderAndReplacesAnOlderOne) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = QDir(dir.path()).filePath(QStringLiteral("QTMX_Table3.pdb"));
    {
        // The inner scope closes this file, so its bytes are on disk before the writer replaces
        // them.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("older database");
    }
    PalmDbWriter writer = OpenWriter(dir.path());
    // Records that lack the fields set first later: the file has them filled in between.
    for (int i = 0; i < 3; ++i) {
        writer.NewRecord();
        writer.SetField(QStringLiteral("name"), QStringLiteral("neu"));
        writer.PostRecord();
    }
    writer.NewRecord();
    writer.SetField(QStringLiteral("Lat"), 1.5);
    writer.PostRecord();
    writer.NewRecord();
    writer.SetField(QStringLiteral("name"), QStringLiteral("letzt"));
    writer.PostRecord();
    // Taken before closing, so that the file can be compared byte for byte with the in-memory
    // form.
    const QByteArray expected = writer.Serialize().value();
    EXPECT_EQ(writer.FilePath(), path);
    ASSERT_EQ(writer.CloseDatabase().error(), QString());
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), expected);
    const PalmDbContent db = test::ReadPalmDbFile(path);
    ASSERT_EQ(db.records.size(), 5u);
    // name was set first and is column 0, Lat is column 1. The last record has no Lat and the
    // fourth has no name, so they hold 0 and empty text.
    EXPECT_EQ(std::get<double>(db.records[4][1]), 0.0);
    EXPECT_EQ(std::get<QByteArray>(db.records[3][0]), QByteArray());
    // Hidden files are listed too, so a temporary file left behind by the replacement would show
    // up here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("QTMX_Table3.pdb")});
}

TEST(PalmDbWriter, WriteIntoAMissingFolderFails) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Creating the database succeeds although the folder does not exist; the failure appears only
    // when CloseDatabase writes the file.
    PalmDbWriter writer(QDir(dir.path()).filePath(QStringLiteral("missing/folder")));
    ASSERT_EQ(writer
                  .CreateDatabase(QStringLiteral("x.pdb"), QStringLiteral("x"),
                                  QStringLiteral("data"), QStringLiteral("QTMX"), kMade)
                  .error(),
              QString());
    const QString error = writer.CloseDatabase().error();
    EXPECT_TRUE(error.contains(QStringLiteral("konnte nicht geschrieben werden")))
        << error.toStdString();
}

} // namespace
} // namespace kestrel
