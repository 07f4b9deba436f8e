/*
 * Fills the fake window's list from three presets and checks the texts, check marks and state that
 * result.
 */
#include "app/PoiControls.h"

#include "FakeMainWindow.h"
#include "QStringPrinting.h"

#include <gtest/gtest.h>
#include <memory>

namespace kestrel {
namespace {

TEST(FillPoiList, RowsSubItemsAndCheckMarks) {
    test::FakeMainWindow window;
    auto state = std::make_unique<AppState>();
    // The first two presets are identical on purpose: they must stay two rows, both checked.
    const std::vector<PoiPreset> presets = {
        {QStringLiteral("Food"), QStringLiteral("Restaurant"),
         QStringLiteral("[amenity=restaurant]")},
        {QStringLiteral("Food"), QStringLiteral("Restaurant"),
         QStringLiteral("[amenity=restaurant]")},
        {QStringLiteral("Park"), QStringLiteral("Park"), QStringLiteral("[leisure=park]")}};
    ListView& list = window.ListView1();
    FillPoiList(list, *state, presets);
    ASSERT_EQ(list.RowCount(), 3);
    // The group is the row's own text; name and predicate follow as sub-items 1 and 2.
    EXPECT_EQ(list.RowText(1), QStringLiteral("Food"));
    EXPECT_EQ(list.SubItem(1, 1), QStringLiteral("Restaurant"));
    EXPECT_EQ(list.SubItem(1, 2), QStringLiteral("[amenity=restaurant]"));
    EXPECT_TRUE(list.Checked(0));
    EXPECT_TRUE(list.Checked(1));
    EXPECT_FALSE(list.Checked(2));
    EXPECT_EQ(state->CurrentListItem, 2);
}

} // namespace
} // namespace kestrel
