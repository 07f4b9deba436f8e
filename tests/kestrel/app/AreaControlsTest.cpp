#include "app/AreaControls.h"

#include "FakeMainWindow.h"
#include "QStringPrinting.h"

#include <gtest/gtest.h>
#include <memory>

namespace kestrel {
namespace {

TEST(ParsePermalink, SetsTheCentreButNotTheArea) {
    testing::FakeMainWindow w;
    w.t_Lat2().SetText(QStringLiteral("50,19"));
    w.Text1().Change = [&] { ParsePermalink(w); };
    w.TypeText(w.Text1(),
               QStringLiteral("http://www.openstreetmap.org/?lat=50.73&lon=7.1&zoom=12"));
    EXPECT_EQ(w.t_Lat1().Text(), QStringLiteral("50,73"));
    EXPECT_EQ(w.t_Lon1().Text(), QStringLiteral("7,1"));
    EXPECT_EQ(w.t_Lat2().Text(), QStringLiteral("50,19"));
}

TEST(ParsePermalink, ShortTextLeavesTheFieldsAlone) {
    testing::FakeMainWindow w;
    w.Text1().Change = [&] { ParsePermalink(w); };
    w.TypeText(w.Text1(), QStringLiteral("lat=1&lon=2"));
    EXPECT_EQ(w.t_Lat1().Text(), QStringLiteral("50,1"));
    EXPECT_EQ(w.t_Lon1().Text(), QStringLiteral("6,98"));
}

// Start-up's restore runs the area while the window is still invisible: the corner is written,
// no estimate is shown.
TEST(UpdateArea, WhileInvisibleWritesOnlyTheCorner) {
    testing::FakeMainWindow w;
    auto owned = std::make_unique<AppState>(); // the city table is large for a stack
    AppState& state = *owned;
    state.Pi = kPi;
    const QString caption = w.Check1(13).Caption();
    ASSERT_TRUE(UpdateArea(w, state).has_value());
    EXPECT_EQ(w.t_Lat2().Text(), QStringLiteral("50,19"));
    EXPECT_EQ(w.t_Lon2().Text(), QStringLiteral("7,125"));
    EXPECT_EQ(w.Check1(13).Caption(), caption);
    EXPECT_EQ(state.ZoomStats.TileCount[13], 0);

    w.Show();
    ASSERT_TRUE(UpdateArea(w, state).has_value());
    EXPECT_EQ(w.Check1(13).Caption(), QStringLiteral("zoom 13: 36 Dateien / 4608 kByte"));
    EXPECT_EQ(state.TileRange.XLast, 68130) << "the level estimated last is 17";
}

TEST(FillCityBox, TheTableInItsOrder) {
    testing::FakeMainWindow w;
    auto owned = std::make_unique<CityTable>();
    CityTable& table = *owned;
    table.CityName[0] = QStringLiteral("Zwickau");
    table.CityName[1] = QStringLiteral("Köln");
    table.Count = 2;
    FillCityBox(w.Combo1(), table);
    ASSERT_EQ(w.Combo1().ListCount(), 2);
    EXPECT_EQ(w.Combo1().List(0), QStringLiteral("Zwickau"));
    EXPECT_EQ(w.Combo1().List(1), QStringLiteral("Köln"));
}

} // namespace
} // namespace kestrel
