/*
 * Checks CitySearch, which is built over a list of names and answers a typed text with indexes
 * into that list. Find gives the best matches first, up to a limit, CountMatches their number, and
 * Equal only names that match as a whole. The table of typed texts runs on the short list kNames;
 * the last test takes its names from the city list in the source tree through ParseCityList.
 */
#include "area/CitySearch.h"

#include "NamedRow.h"
#include "QStringPrinting.h"
#include "area/CityList.h"

#include <QFile>
#include <gtest/gtest.h>
#include <ostream>

namespace kestrel {
namespace {

// A list in file order, as staedte.txt keeps it.
const QStringList kNames = {
    QStringLiteral("Augsburg"),
    QStringLiteral("Baden-Baden"),
    QStringLiteral("Bad Kissingen"),
    QStringLiteral("Berlin"),
    QStringLiteral("Berlingerode"),
    QStringLiteral("Bernau bei Berlin"),
    QStringLiteral("Burg"),
    QStringLiteral("Burgdorf"),
    QStringLiteral("Düsseldorf"),
    QStringLiteral("Freiburg"),
    QStringLiteral("Freiburg (Elbe) Flecken"),
    QStringLiteral("Großenhain"),
    QStringLiteral("Köln"),
    QStringLiteral("Kölleda"),
    QStringLiteral("Lübeck"),
    QStringLiteral("Neuburg an der Donau"),
    QStringLiteral("Straßberg"),
};

struct SearchCase : rows::NamedRow {
    const char* typed;
    std::vector<const char*> first; // the first proposals, best first
};

class CitySearchTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(CitySearchTest, ProposesTheBestMatchesFirst) {
    const SearchCase& c = GetParam();
    const CitySearch search(kNames);
    const std::vector<int> found = search.Find(QString::fromUtf8(c.typed), 10);
    QStringList names;
    for (const int i : found)
        names << kNames.at(i);
    QStringList expected;
    for (const char* name : c.first)
        expected << QString::fromUtf8(name);
    // Only the leading names are compared, so further matches may follow them.
    EXPECT_EQ(names.mid(0, expected.size()), expected);
}

// An umlaut is found by its plain letter and by its spelling with e: koln and koeln both lead to
// Köln. The blank after bad closes the word, so Baden-Baden, which stands earlier in the list,
// does not come before Bad Kissingen.
INSTANTIATE_TEST_SUITE_P(
    Typed, CitySearchTest,
    ::testing::Values(
        SearchCase{"WithoutAccents", "koln", {"Köln"}},
        SearchCase{"UmlautWrittenOut", "koeln", {"Köln"}},
        SearchCase{"UmlautTyped", "Kö", {"Köln", "Kölleda"}},
        SearchCase{"SharpS", "strass", {"Straßberg"}},
        SearchCase{"AnyCase", "DÜSSEL", {"Düsseldorf"}},
        SearchCase{"AccentOnTheOtherSide", "Lubeck", {"Lübeck"}},
        // Name start, then word start, then inside; each in list order.
        SearchCase{"InsideWords",
                   "burg",
                   {"Burg", "Burgdorf", "Augsburg", "Freiburg", "Freiburg (Elbe) Flecken",
                    "Neuburg an der Donau"}},
        SearchCase{"ExactNameFirst", "berlin", {"Berlin", "Berlingerode", "Bernau bei Berlin"}},
        SearchCase{"WordStart", "elbe", {"Freiburg (Elbe) Flecken"}},
        SearchCase{"PunctuationAside", "baden b", {"Baden-Baden"}},
        SearchCase{"PunctuationTyped", "freiburg (elbe", {"Freiburg (Elbe) Flecken"}},
        SearchCase{"BlankEndsAWord", "bad ", {"Bad Kissingen"}}, SearchCase{"Nothing", "xyz", {}},
        SearchCase{"EmptyText", "", {}}, SearchCase{"OnlyBlanks", "  ", {}}),
    [](const auto& info) { return info.param.name; });

TEST(CitySearch, AtMostTheLimit) {
    const CitySearch search(kNames);
    // More than ten of the names contain an e, so both limits really cut. The 6 for burg are the
    // names listed under InsideWords.
    EXPECT_EQ(search.Find(QStringLiteral("e"), 10).size(), 10u);
    EXPECT_EQ(search.Find(QStringLiteral("e"), 3).size(), 3u);
    EXPECT_EQ(search.CountMatches(QStringLiteral("burg")), 6);
}

TEST(CitySearch, EqualNamesAsideFromCaseAndAccents) {
    const CitySearch search(kNames);
    // 12 and 3 are positions in kNames; a name inserted before them shifts these numbers. Blanks
    // around the text do not count, and a mere beginning such as Berl is no match.
    EXPECT_EQ(search.Equal(QStringLiteral("KOELN")), std::vector<int>{12});
    EXPECT_EQ(search.Equal(QStringLiteral(" berlin ")), std::vector<int>{3});
    EXPECT_TRUE(search.Equal(QStringLiteral("Berl")).empty());
}

// The program's own list: what the user types finds the place.
TEST(CitySearch, FindsPlacesOfTheCityList) {
    QFile file(QStringLiteral(KESTREL_SOURCE_DIR "/data/staedte.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList names;
    for (const CityRecord& record : ParseCityList(file.readAll()).records)
        names << record.name;
    const CitySearch search(names);
    const auto first = [&](const char* typed) {
        const std::vector<int> found = search.Find(QString::fromUtf8(typed), 10);
        // front() needs at least one match, so a search without any gives an empty name, which
        // then fails the comparison.
        return found.empty() ? QString() : names.at(found.front());
    };
    EXPECT_EQ(first("koln"), QStringLiteral("Köln"));
    EXPECT_EQ(first("Freib"), QStringLiteral("Freiberg"));
    EXPECT_EQ(first("frankfurt a"), QStringLiteral("Frankfurt am Main"));
    EXPECT_EQ(first("bei muenchen"), QStringLiteral("Grafing bei München"));
    QStringList proposals;
    // Freiberg takes the first place for this text, so Freiburg is looked for among all ten
    // proposals.
    for (const int i : search.Find(QStringLiteral("freib"), 10))
        proposals << names.at(i);
    EXPECT_TRUE(proposals.contains(QStringLiteral("Freiburg")))
        << proposals.join(u',').toStdString();
}

} // namespace
} // namespace kestrel
