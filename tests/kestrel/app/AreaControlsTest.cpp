/*
 * Drives the area and city controls through a fake main window and checks what they leave in its
 * text boxes, captions and status label. The link and city tests hook a control's Change or Click,
 * type as a user would and compare the fields afterwards. The area tests call UpdateArea directly,
 * with one AppState kept across the calls. The city tests fill a CityTable first, then hand it to
 * the combo box and to CityProposals.
 */
#include "app/AreaControls.h"

#include "FakeMainWindow.h"
#include "NamedRow.h"
#include "QStringPrinting.h"

#include <gtest/gtest.h>
#include <memory>
#include <ostream>

namespace kestrel {
namespace {

// A pasted link moves the whole area at once: the corner does not stay behind.
TEST(ParsePermalink, SetsTheCentreAndTheArea) {
    test::FakeMainWindow w;
    auto state = std::make_unique<AppState>(); // the city table is large for a stack
    state->Pi = kPi;
    w.Show();
    // This is the corner that belongs to the old centre 50,1. The link's centre 50,73 lies as far
    // from its own corner 50,82 (0,09 degrees), so the check of t_Lat2 below fails if the old text
    // stays.
    w.t_Lat2().SetText(QStringLiteral("50,19"));
    LinkApplied applied;
    // The result is kept outside the handler because ParsePermalink runs during TypeText, and the
    // checks come after it.
    w.Text1().Change = [&] { applied = ParsePermalink(w, *state); };
    w.TypeText(w.Text1(),
               QStringLiteral("http://www.openstreetmap.org/?lat=50.73&lon=7.1&zoom=12"));
    EXPECT_TRUE(applied.centreSet);
    EXPECT_TRUE(applied.area.has_value());
    EXPECT_EQ(applied.zoom, 12);
    EXPECT_EQ(w.t_Lat1().Text(), QStringLiteral("50,73"));
    EXPECT_EQ(w.t_Lon1().Text(), QStringLiteral("7,1"));
    EXPECT_EQ(w.t_Lat2().Text(), QStringLiteral("50,82"));
    EXPECT_EQ(w.Check1(13).Caption().left(8), QStringLiteral("zoom 13:"));
}

// A text from which no centre can be read. The status line explains itself for each such text
// except an emptied box, which is no mistake.
struct UnreadLink : rows::NamedRow {
    const char* text;
    bool says; // the status line names the forms that are read
};

class UnreadableLinkTest : public ::testing::TestWithParam<UnreadLink> {};

TEST_P(UnreadableLinkTest, LeavesTheFieldsAlone) {
    test::FakeMainWindow w;
    auto state = std::make_unique<AppState>();
    state->Pi = kPi;
    w.Show();
    w.Text1().Change = [&] { EXPECT_FALSE(ParsePermalink(w, *state).centreSet); };
    w.TypeText(w.Text1(), QString::fromUtf8(GetParam().text));
    // These are the coordinates the fake window starts with, so finding them again shows that the
    // text wrote nothing into the fields.
    EXPECT_EQ(w.t_Lat1().Text(), QStringLiteral("50,1"));
    EXPECT_EQ(w.t_Lon1().Text(), QStringLiteral("6,98"));
    // Four dots are the label's idle caption; any other text counts as a message.
    EXPECT_EQ(w.Label7().Caption() != QStringLiteral("...."), GetParam().says);
    if (GetParam().says) {
        EXPECT_TRUE(w.Label7().Caption().contains(QStringLiteral("geo:")));
        EXPECT_TRUE(w.Label7().Caption().contains(QStringLiteral("#map=")));
    }
    EXPECT_TRUE(w.messages.empty()) << "no box";
}

// Each row comes close to a readable link but lacks something: the short link and the search page
// carry no plain coordinates, and the geo text has a latitude only.
INSTANTIATE_TEST_SUITE_P(
    Texts, UnreadableLinkTest,
    ::testing::Values(UnreadLink{"ShortLink", "https://osm.org/go/0GEjK3--", true},
                      UnreadLink{"ShortText", "lat=1&lon=2", true},
                      UnreadLink{"SearchPage", "https://www.openstreetmap.org/search?query=Bonn",
                                 true},
                      UnreadLink{"GeoWithoutLongitude", "geo:50.73", true},
                      UnreadLink{"Emptied", "", false}),
    [](const auto& info) { return info.param.name; });

// Start-up's restore runs the area while the window is still invisible: the corner is written,
// no estimate is shown.
TEST(UpdateArea, WhileInvisibleWritesOnlyTheCorner) {
    test::FakeMainWindow w;
    auto owned = std::make_unique<AppState>(); // the city table is large for a stack
    AppState& state = *owned;
    state.Pi = kPi;
    // Taken before the first update, so that the comparison below needs no knowledge of the idle
    // caption.
    const QString caption = w.Check1(13).Caption();
    ASSERT_TRUE(UpdateArea(w, state).has_value());
    EXPECT_EQ(w.t_Lat2().Text(), QStringLiteral("50,19"));
    EXPECT_EQ(w.t_Lon2().Text(), QStringLiteral("7,125"));
    EXPECT_EQ(w.Check1(13).Caption(), caption);
    EXPECT_EQ(state.ZoomStats.TileCount[13], 0);

    // The same window and state are updated again, so visibility is the only difference between
    // the two halves.
    w.Show();
    ASSERT_TRUE(UpdateArea(w, state).has_value());
    // The size follows from the count at 128 kByte a tile: 36 * 128 = 4608.
    EXPECT_EQ(w.Check1(13).Caption(), QStringLiteral("zoom 13: 36 Dateien / 4608 kByte"));
    // In the usual web map tiling, the corner's longitude 7,125 falls into column (7.125 + 180) /
    // 360 * 2^17 = 68130.1 at level 17, hence 68130.
    EXPECT_EQ(state.TileRange.XLast, 68130) << "the level estimated last is 17";
}

TEST(FillCityBox, TheTableInItsOrder) {
    test::FakeMainWindow w;
    auto owned = std::make_unique<CityTable>();
    CityTable& table = *owned;
    // Zwickau stands before Köln on purpose: a box that sorted its entries would swap them.
    table.CityName[0] = QStringLiteral("Zwickau");
    table.CityName[1] = QStringLiteral("Köln");
    table.Count = 2;
    FillCityBox(w.Combo1(), table);
    ASSERT_EQ(w.Combo1().ListCount(), 2);
    EXPECT_EQ(w.Combo1().List(0), QStringLiteral("Zwickau"));
    EXPECT_EQ(w.Combo1().List(1), QStringLiteral("Köln"));
}

struct EnterCase : rows::NamedRow {
    const char* typed;
    const char* city;   // the city picked, nullptr for none
    const char* status; // Label7 afterwards
};

class CityEnterTest : public ::testing::TestWithParam<EnterCase> {};

// Enter in the city box picks a city only when the text names one.
TEST_P(CityEnterTest, PicksOnlyAUniqueName) {
    const EnterCase& c = GetParam();
    test::FakeMainWindow w;
    auto table = std::make_unique<CityTable>();
    const char* names[] = {"Bonn", "Bonndorf", "Köln", "Kapstadt"};
    // Count serves as the next free index, so it ends at 4 with the names in 0 to 3. The box and
    // the proposals are set up from the filled table.
    for (const char* name : names)
        table->CityName[table->Count++] = QString::fromUtf8(name);
    FillCityBox(w.Combo1(), *table);
    CityProposals proposals(*table);
    QString picked;
    // The pick is observed through Click; if none happens, picked stays empty, which is what a row
    // without a city expects.
    w.Combo1().Click = [&] { picked = w.Combo1().Text(); };
    w.TypeText(w.Combo1(), QString::fromUtf8(c.typed));
    proposals.ChooseTyped(w);
    EXPECT_EQ(picked, c.city != nullptr ? QString::fromUtf8(c.city) : QString());
    EXPECT_EQ(w.Label7().Caption(), QString::fromUtf8(c.status));
}

// "bonn" picks Bonn although Bonndorf contains it too, so a full match beats a partial one. "on"
// is in both of these names and in no other, hence the 2 in the message. Blanks alone count as no
// input: no pick and no message.
INSTANTIATE_TEST_SUITE_P(
    Texts, CityEnterTest,
    ::testing::Values(EnterCase{"ExactName", "bonn", "Bonn", "...."},
                      EnterCase{"AccentsAside", "KOLN", "Köln", "...."},
                      EnterCase{"FoundInOneNameOnly", "stadt", "Kapstadt", "...."},
                      EnterCase{"Several", "on", nullptr,
                                "„on“ passt zu 2 Orten; bitte einen aus der Liste wählen."},
                      EnterCase{"None", "Atlantis", nullptr,
                                "Kein Ort der Liste passt zu „Atlantis“."},
                      EnterCase{"Empty", "  ", nullptr, "...."}),
    [](const auto& info) { return info.param.name; });

TEST(CityProposals, AtMostTenInTheOrderOfTheSearch) {
    auto table = std::make_unique<CityTable>();
    // All 30 names match "dorf", so only the limit can cut the result to ten, and the table
    // indices 0 to 9 show that the first matches are kept.
    for (int i = 0; i < 30; ++i)
        table->CityName[table->Count++] = QStringLiteral("Dorf %1").arg(i);
    CityProposals proposals(*table);
    const std::vector<int> first = proposals.For(QStringLiteral("dorf"));
    ASSERT_EQ(first.size(), 10u);
    EXPECT_EQ(first.front(), 0);
    EXPECT_EQ(first.back(), 9);
}

} // namespace
} // namespace kestrel
