/*
 * Checks how preset text becomes group, name and predicate records, first on bytes in memory, then
 * through a file, and finally on the list shipped with the program. Complete records survive even
 * when the text ends inside a later one, and the parser gives the line where that record began.
 * The loader turns the same finding into a message for the user, an empty message meaning success.
 * A separate table covers which predicates start out checked.
 */
#include "poi/PoiPresets.h"

#include "NamedRow.h"
#include "QStringPrinting.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kestrel {
namespace {

TEST(ParsePoiPresets, ThreeLinesPerRecordTakenWhole) {
    // The three records mix CR LF, lone CR and lone LF, and each must end a line. The byte E9 has
    // to arrive as é, so the text is not read as UTF-8. When editing, keep in mind that a hex
    // escape swallows hex digits that follow it: a letter from a to f right after E9 would change
    // the byte.
    const auto content = ParsePoiPresets("Food\r\n Caf\xE9, \"Zur Post\"\r\n[amenity=cafe]\r\n"
                                         "Food\rCaf\xE9\r[amenity=restaurant]\n"
                                         "Park\nPark\n[leisure=park]");
    ASSERT_EQ(content.presets.size(), 3u);
    EXPECT_EQ(content.presets[0].group, QStringLiteral("Food"));
    // The leading blank, the comma and the quotes stay, because a line is taken whole, neither
    // trimmed nor split.
    EXPECT_EQ(content.presets[0].name, QStringLiteral(" Café, \"Zur Post\""));
    EXPECT_EQ(content.presets[0].predicate, QStringLiteral("[amenity=cafe]"));
    EXPECT_EQ(content.presets[1].name, QStringLiteral("Café"));
    EXPECT_EQ(content.presets[1].predicate, QStringLiteral("[amenity=restaurant]"));
    EXPECT_EQ(content.presets[2].predicate, QStringLiteral("[leisure=park]"));
    EXPECT_EQ(content.incompleteAtLine, 0);
}

struct IncompleteCase : rows::NamedRow {
    QByteArray bytes;
    std::size_t records;
    // Counted from 1, this is the first line of the unfinished record, not the line where the text
    // stops; 0 means nothing is unfinished.
    int line;
};

class ParsePoiPresetsIncomplete : public ::testing::TestWithParam<IncompleteCase> {};

TEST_P(ParsePoiPresetsIncomplete, KeepsTheCompleteRecords) {
    const auto content = ParsePoiPresets(GetParam().bytes);
    EXPECT_EQ(content.presets.size(), GetParam().records);
    EXPECT_EQ(content.incompleteAtLine, GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParsePoiPresetsIncomplete,
    ::testing::Values(IncompleteCase{"TrailingEmptyLine", "A\r\nB\r\n[shop=x]\r\n\r\n", 1, 4},
                      IncompleteCase{"TwoLinesOfASecondRecord", "A\r\nB\r\n[shop=x]\r\nC\r\nD", 1,
                                     4},
                      IncompleteCase{"OneLineOnly", "A", 0, 1}, IncompleteCase{"Empty", "", 0, 0}),
    [](const auto& info) { return info.param.name; });

struct CheckCase : rows::NamedRow {
    const char* predicate;
    bool checked;
};

class DefaultCheck : public ::testing::TestWithParam<CheckCase> {};

// The comparison is case sensitive and starts at the very first character. "[amen" is just long
// enough to match, "[ame" is one short, and a leading blank shifts everything by one and fails.
TEST_P(DefaultCheck, ByTheFirstFiveCharacters) {
    EXPECT_EQ(CheckedByDefault(QString::fromUtf8(GetParam().predicate)), GetParam().checked);
}

INSTANTIATE_TEST_SUITE_P(Cases, DefaultCheck,
                         ::testing::Values(CheckCase{"Amenity", "[amenity=restaurant]", true},
                                           CheckCase{"Shop", "[shop=supermarket]", true},
                                           CheckCase{"Tourism", "[tourism=hotel]", true},
                                           CheckCase{"FiveCharacters", "[amen", true},
                                           CheckCase{"Leisure", "[leisure=park]", false},
                                           CheckCase{"UpperCase", "[Amenity=pub]", false},
                                           CheckCase{"Railway", "[railway=station]", false},
                                           CheckCase{"LeadingBlank", " [amenity=pub]", false},
                                           CheckCase{"FourCharacters", "[ame", false},
                                           CheckCase{"Empty", "", false}),
                         [](const auto& info) { return info.param.name; });

class LoadPoiPresetsTest : public ::testing::Test {
protected:
    QString Write(const QByteArray& bytes) {
        const QString path = QDir(dir.path()).filePath(QStringLiteral("presets2.txt"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    QTemporaryDir dir;
    // Filled by LoadPoiPresets through its second argument, while the return value carries only
    // the message.
    std::vector<PoiPreset> presets;
};

// The first two records are identical on purpose: duplicates must be kept, so the list has 3
// entries and [1] repeats [0].
TEST_F(LoadPoiPresetsTest, ReadsEveryRecordInFileOrder) {
    const QString path = Write("Food\r\nRestaurant\r\n[amenity=restaurant]\r\n"
                               "Food\r\nRestaurant\r\n[amenity=restaurant]\r\n"
                               "Park\r\nPark\r\n[leisure=park]\r\n");
    EXPECT_EQ(LoadPoiPresets(path, presets), QString());
    ASSERT_EQ(presets.size(), 3u);
    EXPECT_EQ(presets[1].group, QStringLiteral("Food"));
    EXPECT_EQ(presets[1].name, QStringLiteral("Restaurant"));
    EXPECT_EQ(presets[1].predicate, QStringLiteral("[amenity=restaurant]"));
    EXPECT_EQ(presets[2].predicate, QStringLiteral("[leisure=park]"));
}

TEST_F(LoadPoiPresetsTest, FileEndingInsideARecordIsToldOnce) {
    const QString path = Write("Food\r\nRestaurant\r\n[amenity=restaurant]\r\nShop\r\n");
    const QString message = LoadPoiPresets(path, presets);
    EXPECT_EQ(presets.size(), 1u);
    EXPECT_TRUE(message.contains(QStringLiteral("mitten in einem Eintrag (ab Zeile 4)")))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("1 Kategorien wurden geladen")));
}

TEST_F(LoadPoiPresetsTest, MissingFileLeavesTheListEmpty) {
    const QString message =
        LoadPoiPresets(QDir(dir.path()).filePath(QStringLiteral("none.txt")), presets);
    EXPECT_TRUE(message.contains(QStringLiteral("fehlen oder sind nicht lesbar")));
    EXPECT_TRUE(presets.empty());
}

TEST(ShippedPresets, AreCompleteAndCoverTheCategories) {
    QFile file(QStringLiteral(KESTREL_POI_TEST_DIR "/../../../data/presets2.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const auto content = ParsePoiPresets(bytes);
    EXPECT_EQ(content.incompleteAtLine, 0);
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    // Equal counts mean that each LF has a CR before it, so the shipped file has no bare LF line
    // ends.
    EXPECT_EQ(bytes.count("\r\n"), bytes.count('\n'));
    QStringList groups, predicates;
    for (const PoiPreset& preset : content.presets) {
        groups << preset.group;
        predicates << preset.predicate;
        EXPECT_TRUE(preset.predicate.startsWith(u'[') && preset.predicate.endsWith(u']') &&
                    preset.predicate.contains(u'='))
            << preset.predicate.toStdString();
    }
    // Both lists are a minimum: further presets may be added freely, but removing or renaming one
    // of these fails the test. Matching is exact, including case.
    for (const char* group :
         {"Food", "Fuel", "Hotel", "Shop", "Sight", "Health", "Transport", "Money", "Toilet"})
        EXPECT_TRUE(groups.contains(QLatin1String(group))) << group;
    for (const char* predicate :
         {"[amenity=restaurant]", "[amenity=fuel]", "[tourism=hotel]", "[shop=supermarket]",
          "[tourism=attraction]", "[amenity=pharmacy]", "[railway=station]", "[amenity=atm]",
          "[amenity=toilets]", "[leisure=park]"})
        EXPECT_TRUE(predicates.contains(QLatin1String(predicate))) << predicate;
}

} // namespace
} // namespace kestrel
