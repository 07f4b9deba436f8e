/*
 * Checks the reading of the city list in two stages: ParseCityList turns bytes into records and a
 * list of problems, and LoadCityList puts the records of a file into the CityTable of an AppState
 * and returns a message, empty when there is nothing to say. A record is four items: name,
 * longitude, latitude and one more number. The first tests work on literals, those of the fixture
 * on files in a temporary folder, and the last one on the list in the source tree.
 */
#include "area/CityList.h"

#include "NamedRow.h"
#include "QStringPrinting.h"
#include "base/Numbers.h"

#include <QFile>
#include <QTemporaryDir>
#include <bit>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>

namespace kestrel {
namespace {

// A line end separates items just as a comma does, so a record is found by counting four items and
// not by lines. The longitude comes before the latitude.
TEST(ParseCityList, RecordOnFourLinesEqualsRecordOnOne) {
    const auto spread = ParseCityList("\"Bonn\"\r\n7.1\r\n50.73\r\n0\r\n");
    const auto joined = ParseCityList("\"Bonn\",7.1,50.73,0\r\n");
    ASSERT_EQ(spread.records.size(), 1u);
    ASSERT_EQ(joined.records.size(), 1u);
    for (const auto* content : {&spread, &joined}) {
        EXPECT_EQ(content->records[0].name, QStringLiteral("Bonn"));
        EXPECT_DOUBLE_EQ(content->records[0].lon, 7.1);
        EXPECT_DOUBLE_EQ(content->records[0].lat, 50.73);
        EXPECT_TRUE(content->problems.isEmpty());
    }
}

// Blanks around items fall away, a comma inside quotes belongs to the name, and CR, LF and CR LF
// each end a line. Of 6.98abc the leading 6.98 counts, x gives 0, and a fourth item without a
// number is no problem.
TEST(ParseCityList, ReadsItemsAsTheFileWritesThem) {
    const auto content =
        ParseCityList("  \"Halle (Saale), Stadt\" , 11.97 , 51.48 , 0\r\"K\xF6ln\",6.98abc,x,7\n"
                      "Aachen,6.08,50.77,abc\r\n\r\n");
    ASSERT_EQ(content.records.size(), 3u);
    EXPECT_EQ(content.records[0].name, QStringLiteral("Halle (Saale), Stadt"));
    EXPECT_DOUBLE_EQ(content.records[0].lon, 11.97);
    EXPECT_EQ(content.records[1].name, QStringLiteral("Köln"));
    EXPECT_DOUBLE_EQ(content.records[1].lon, 6.98);
    EXPECT_DOUBLE_EQ(content.records[1].lat, 0);
    EXPECT_EQ(content.records[2].name, QStringLiteral("Aachen"));
    EXPECT_TRUE(content.problems.isEmpty());
}

// The list's numbers are read by a short way where they are plain decimals: every form must
// give exactly what LeadingNumber gives, bit for bit.
class ParseCityListNumberTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ParseCityListNumberTest, GivesWhatLeadingNumberGives) {
    const std::string number = GetParam();
    // The same text stands once bare, as the longitude, and once in quotes, as the latitude, so
    // both ways of writing an item are compared.
    const auto content =
        ParseCityList(QByteArray::fromStdString("X," + number + ",\"" + number + "\",0\r\n"));
    ASSERT_EQ(content.records.size(), 1u);
    const double expected = LeadingNumber(number);
    for (const double got : {content.records[0].lon, content.records[0].lat}) {
        // The bits are compared because == takes 0 and -0 for equal.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(expected))
            << got << " against " << expected;
    }
}

// Among the plain decimals are some that a short way can easily get wrong: 9007199254740993 is
// 2^53 + 1, the first whole number a double can not hold.
INSTANTIATE_TEST_SUITE_P(
    Numbers, ParseCityListNumberTest,
    ::testing::Values("8.85384", "-8.85384", "+13.4050", "0", "-0", "-0.0", "47", "0.1", "0.3",
                      "52.520008", "123456789012345", "1234567890.12345", "0.000000000000001",
                      "9007199254740993", "1234567890123456.5", "0.1234567890123456789", "5.", ".5",
                      "-.5", "1e3", "1.5E-2", "6.98abc", "1 000.5", " 7.25", "7.25 ", "-", "+", ".",
                      "", "abc", "1.2.3", "--1", "00000000000000012.5"));

TEST(ParseCityList, NamesAreWindows1252AlsoWhereItDiffersFromLatin1) {
    // In Latin-1 the bytes 0x80 and 0x9C are control characters; Windows-1252 makes them € and œ.
    const auto content = ParseCityList("\"\x80uro \x9C"
                                       "uvre \xE9t\xE9\",1,2,0\r\n"
                                       "\"Gen\xE8ve\",3,4,0\r\n");
    ASSERT_EQ(content.records.size(), 2u);
    EXPECT_EQ(content.records[0].name, QStringLiteral("€uro œuvre été"));
    EXPECT_EQ(content.records[1].name, QStringLiteral("Genève"));
}

TEST(ParseCityList, EmptyTextGivesNoRecords) {
    EXPECT_TRUE(ParseCityList("").records.empty());
    EXPECT_TRUE(ParseCityList("\r\n\r\n").records.empty());
    EXPECT_TRUE(ParseCityList("").problems.isEmpty());
}

struct FaultCase : rows::NamedRow {
    const char* text;
    std::size_t records;
    const char* problemPart;
};

class ParseCityListFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ParseCityListFaultTest, KeepsWhatIsSoundAndSaysWhatIsNot) {
    const FaultCase& c = GetParam();
    const auto content = ParseCityList(c.text);
    EXPECT_EQ(content.records.size(), c.records);
    ASSERT_EQ(content.problems.size(), 1);
    EXPECT_TRUE(content.problems[0].contains(QString::fromUtf8(c.problemPart)))
        << content.problems[0].toStdString();
}

// An unfinished record is dropped, which leaves 1. A fourth item of 40000, above the 32767 of a
// signed 16-bit number, is reported, but its record stays, which leaves 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseCityListFaultTest,
    ::testing::Values(FaultCase{"EndsInsideARecord", "\"A\",1,2,0\r\n\"B\",3,4\r\n", 1,
                                "Zeile 2: der Eintrag „B“ ist unvollständig"},
                      FaultCase{"UnclosedQuote", "\"A\",1,2,0\r\n\"B,3,4,0\r\n", 1, "Zeile 2"},
                      FaultCase{"FourthItemBeyond16Bits", "\"A\",1,2,40000\r\n\"B\",3,4,0\r\n", 2,
                                "Zeile 1: die Zahl „40000“ ist zu groß"}),
    [](const auto& info) { return info.param.name; });

class LoadCityListTest : public ::testing::Test {
protected:
    QString Write(const QByteArray& bytes) {
        const QString path = dir.filePath(QStringLiteral("staedte.txt"));
        QFile file(path);
        // EXPECT and not ASSERT, which can not be used in a function that returns a value. The
        // file is closed, and so written out, when this function returns.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QTemporaryDir dir;
    std::unique_ptr<AppState> state = std::make_unique<AppState>();
};

TEST_F(LoadCityListTest, FillsTheTableInFileOrder) {
    // Windows-1252: 0xF6 is ö.
    const QString path = Write("\"Zwickau\",12.49,50.72,0\r\n\"K\xF6ln\",6.95,50.93,0\r\n");
    EXPECT_EQ(LoadCityList(path, *state), QString());
    EXPECT_EQ(state->CityTable.Count, 2);
    EXPECT_EQ(state->WorkIndex, 2);
    EXPECT_EQ(state->CityTable.CityName[1], QStringLiteral("Köln"));
    EXPECT_DOUBLE_EQ(state->CityTable.CityLat[1], 50.93);
    EXPECT_DOUBLE_EQ(state->CityTable.CityLon[1], 6.95);
    EXPECT_EQ(state->CityTable.CityName[0], QStringLiteral("Zwickau"));
}

TEST_F(LoadCityListTest, MissingFileLeavesTheListEmpty) {
    const QString message = LoadCityList(dir.filePath(QStringLiteral("missing.txt")), *state);
    EXPECT_TRUE(message.contains(QStringLiteral("fehlt")));
    EXPECT_EQ(state->CityTable.Count, 0);
}

TEST_F(LoadCityListTest, MoreRecordsThanTheTableHoldsAreCut) {
    QByteArray bytes;
    // The messages expected below give the capacity as 8001, so 8006 records are written, C0 to
    // C8005. The first 8001 are kept, with C8000 in the last place.
    for (int i = 0; i < CityTable::kCapacity + 5; ++i)
        bytes += "\"C" + QByteArray::number(i) + "\",7,50,0\r\n";
    const QString message = LoadCityList(Write(bytes), *state);
    EXPECT_EQ(state->CityTable.Count, CityTable::kCapacity);
    EXPECT_EQ(state->CityTable.CityName[8000], QStringLiteral("C8000"));
    EXPECT_TRUE(message.contains(QStringLiteral("8006 Einträge"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("8001 Städte wurden geladen")));
}

TEST_F(LoadCityListTest, SeveralFaultsMakeOneMessage) {
    const QString message =
        LoadCityList(Write("\"A\",1,2,99999\r\n\"B\",1,2,99999\r\n\"C\",1\r\n"), *state);
    // Two numbers that are too large and one unfinished record make three faults: the message
    // counts two of them as further ones. A and B are kept, C is dropped.
    EXPECT_EQ(state->CityTable.Count, 2);
    EXPECT_TRUE(message.contains(QStringLiteral("und 2 weitere Fehler"))) << message.toStdString();
}

TEST_F(LoadCityListTest, TheShippedListLoadsCleanly) {
    const QString message =
        LoadCityList(QStringLiteral(KESTREL_SOURCE_DIR "/data/staedte.txt"), *state);
    EXPECT_EQ(message, QString());
    EXPECT_GT(state->CityTable.Count, 7000);
    EXPECT_LE(state->CityTable.Count, CityTable::kCapacity);
    for (int i = 0; i < state->CityTable.Count; ++i) {
        ASSERT_FALSE(state->CityTable.CityName[i].isEmpty()) << i;
        // The bounds enclose Germany. A record with its coordinates swapped would put a longitude
        // of at most about 15 where more than 47 is expected.
        ASSERT_GT(state->CityTable.CityLat[i], 47) << state->CityTable.CityName[i].toStdString();
        ASSERT_LT(state->CityTable.CityLat[i], 55.1) << state->CityTable.CityName[i].toStdString();
        ASSERT_GT(state->CityTable.CityLon[i], 5.8) << state->CityTable.CityName[i].toStdString();
        ASSERT_LT(state->CityTable.CityLon[i], 15.1) << state->CityTable.CityName[i].toStdString();
    }
}

} // namespace
} // namespace kestrel
