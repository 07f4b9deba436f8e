/*
 * Drives the form through a fake window, where clicks, typing, Enter and leaving a field are plain
 * calls, and reads the results from the controls, the collected messages and the paths the test
 * server was asked for. Centre and radius give the corner in t_Lat2 and t_Lon2, the area gives the
 * tile count in the zoom captions, and the checked boxes add up to Label6 and the progress bar's
 * maximum. Load() alone leaves these estimates out, so tests that need them call Start() first.
 * Stored values and settings files have to be written before the form is loaded.
 */
#include "FormFixture.h"
#include "NamedRow.h"

namespace kestrel::test {
namespace {

// Start-up, the zoom boxes, the tabs and the area as the user enters it.

TEST_F(FormTest, StartUpComputesNothingWhileInvisible) {
    // The stored tick has to be in the file before Load(), which restores it into the box.
    // Restoring it must not set off an estimate: the caption stays a bare "zoom 13" without a tile
    // count, and the corner and the total keep their design-time texts.
    ASSERT_TRUE(WritePrivateProfileString(kSection, QStringLiteral("Check1(13)"),
                                          QStringLiteral("1"), IniFile()));
    form->Load();
    FakeMainWindow& w = *window;
    EXPECT_EQ(w.Check1(13).Value(), kChecked);
    EXPECT_EQ(w.Check1(13).Caption(), QStringLiteral("zoom 13"));
    EXPECT_EQ(w.Label6().Caption(), QStringLiteral("Label6"));
    EXPECT_EQ(w.t_Lat2().Text(), QStringLiteral("Text1"));
    EXPECT_EQ(w.ProgressBar1().Max(), 100);
    EXPECT_EQ(form->State().Pi, kPi);
}

TEST_F(FormTest, StartUpAndActivationFillTheWindow) {
    Start();
    FakeMainWindow& w = *window;
    EXPECT_EQ(w.Caption(), QStringLiteral("Kestrel 0.4.1"));
    EXPECT_TRUE(w.messages.empty());

    // The whole list is compared as one string, so a missing, extra or reordered radius fails
    // here. Other tests pick radii by index and depend on this order.
    QStringList radii;
    for (int i = 0; i < w.Combo2().ListCount(); ++i)
        radii << w.Combo2().List(i);
    EXPECT_EQ(radii.join(QLatin1Char(' ')),
              QStringLiteral("1km 2km 5km 10km 15km 20km 25km 50km 100km"));
    EXPECT_EQ(w.Combo2().Text(), QStringLiteral("10km"));
    EXPECT_EQ(w.Combo1().ListCount(), 2);

    // Centre 50,1 / 6,98 with 10 km: the corner lies 0,09 degrees north and 0,145 degrees east.
    // Sizes are reckoned at 128 kByte a tile, so 36 tiles at zoom 13 make 4608 kByte.
    EXPECT_EQ(w.t_Lat2().Text(), QStringLiteral("50,19"));
    EXPECT_EQ(w.t_Lon2().Text(), QStringLiteral("7,125"));
    EXPECT_EQ(w.Check1(9).Caption(), QStringLiteral("zoom 9: 0 Dateien / 0 kByte"));
    EXPECT_EQ(w.Check1(13).Caption(), QStringLiteral("zoom 13: 36 Dateien / 4608 kByte"));
    EXPECT_EQ(w.Check1(17).Caption(), QStringLiteral("zoom 17: 10812 Dateien / 1383936 kByte"));
    EXPECT_EQ(w.Label6().Caption(), QStringLiteral("für Download ausgewählt: 0 Dateien 0MB"));
    EXPECT_EQ(w.Text1().Text(), QString());
    EXPECT_TRUE(w.ListView1().IsVisible());

    const QStringList placeholders = {QStringLiteral("Text1"), QStringLiteral("Text2"),
                                      QStringLiteral("Label6"), QStringLiteral("Zoom13")};
    // A control that is no text box, label or check box leaves the string empty, which is not
    // among the placeholders and so passes.
    for (Control* c : w.Controls()) {
        QString shown;
        if (auto* t = dynamic_cast<TextBox*>(c))
            shown = t->Text();
        else if (auto* l = dynamic_cast<Label*>(c))
            shown = l->Caption();
        else if (auto* b = dynamic_cast<CheckBox*>(c))
            shown = b->Caption();
        EXPECT_FALSE(placeholders.contains(shown)) << c->Spec().Key().toStdString();
    }
}

// The total is the sum over the checked levels: 36 tiles at zoom 13 and 144 at zoom 14 make 180.
// At 128 kByte each that is 23040 kByte, or 22,5 MB, and the label shows the whole megabytes, 22.
TEST_F(FormTest, SelectionTotalFollowsTheZoomBoxes) {
    Start();
    FakeMainWindow& w = *window;
    w.ClickCheckBox(w.Check1(13));
    w.ClickCheckBox(w.Check1(14));
    EXPECT_EQ(w.Label6().Caption(), QStringLiteral("für Download ausgewählt: 180 Dateien 22MB"));
    EXPECT_EQ(w.ProgressBar1().Max(), 180);

    // A second click unchecks the box, so only the 144 tiles of zoom 14 remain.
    w.ClickCheckBox(w.Check1(13));
    EXPECT_EQ(w.ProgressBar1().Max(), 144);
    // With nothing selected the maximum keeps its last positive value.
    w.ClickCheckBox(w.Check1(14));
    EXPECT_EQ(w.Label6().Caption(), QStringLiteral("für Download ausgewählt: 0 Dateien 0MB"));
    EXPECT_EQ(w.ProgressBar1().Max(), 144);
}

// Zoom 9 has no tiles for the start area, so the total stays 0 although a box is checked. The
// progress bar then keeps its initial maximum of 100 instead of taking 0.
TEST_F(FormTest, LevelWithoutTilesStillCountsAsSelected) {
    Start();
    window->ClickCheckBox(window->Check1(9));
    EXPECT_EQ(window->Label6().Caption(), QStringLiteral("für Download ausgewählt: 0 Dateien 0MB"));
    EXPECT_EQ(window->ProgressBar1().Max(), 100);
}

// The tabs count from 1 and map to Frame2, Frame3 and Frame4. The three pages share one top left
// corner, so exactly one may be visible at a time or they would cover each other.
TEST_F(FormTest, TabsShowTheirPageAtTheDownloadPagesPlace) {
    Start();
    FakeMainWindow& w = *window;
    const QRect page = w.Frame2().Geometry();
    EXPECT_FALSE(w.Frame3().IsVisible());
    EXPECT_FALSE(w.Frame4().IsVisible());
    EXPECT_EQ(w.Frame3().Geometry().topLeft(), page.topLeft());
    EXPECT_EQ(w.Frame4().Geometry(), page);

    w.ClickTab(3);
    EXPECT_FALSE(w.Frame2().IsVisible());
    EXPECT_FALSE(w.Frame3().IsVisible());
    EXPECT_TRUE(w.Frame4().IsVisible());
    // The list's place is held in twips and relative to its page, while Geometry() is in pixels.
    // Hence the division before checking that the list's right and bottom edges fit inside the
    // page.
    const TwipsRect list = w.ListView1().Spec().place;
    EXPECT_LE((list.left + list.width) / kTwipsPerPixel, w.Frame4().Geometry().width());
    EXPECT_LE((list.top + list.height) / kTwipsPerPixel, w.Frame4().Geometry().height());

    w.ClickTab(2);
    EXPECT_TRUE(w.Frame3().IsVisible());
    EXPECT_FALSE(w.Frame4().IsVisible());
    w.ClickTab(1);
    EXPECT_TRUE(w.Frame2().IsVisible());
    EXPECT_FALSE(w.Frame3().IsVisible());
}

// Entry 1 of the test's city list is Kapstadt. South of the equator going north makes the latitude
// less negative: -33,9 plus 0,09 is -33,81.
TEST_F(FormTest, ChoosingACitySetsTheCentreAndTheArea) {
    Start();
    FakeMainWindow& w = *window;
    w.PickFromList(w.Combo1(), 1);
    EXPECT_EQ(w.t_Lat1().Text(), QStringLiteral("-33,9"));
    EXPECT_EQ(w.t_Lon1().Text(), QStringLiteral("18,42"));
    EXPECT_EQ(w.t_Lat2().Text(), QStringLiteral("-33,81")); // 10 km north
    EXPECT_TRUE(w.messages.empty());
}

// Entry 0 is 1km, which puts the corner 0,01 degrees north and 0,015 degrees east of 50,1 / 6,98.
TEST_F(FormTest, RadiusPickedFromTheListUpdatesTheArea) {
    Start();
    window->PickFromList(window->Combo2(), 0);
    EXPECT_EQ(window->t_Lat2().Text(), QStringLiteral("50,11"));
    EXPECT_EQ(window->t_Lon2().Text(), QStringLiteral("6,995"));
}

// The corner follows a pasted link at once, and the preview shows the new centre.
TEST_F(FormTest, PastedPermalinkUpdatesTheAreaAtOnce) {
    Start();
    FakeMainWindow& w = *window;
    w.Focus(w.Text1());
    // No Enter or LeaveField() follows: unlike the coordinate fields, this box takes effect while
    // it is being typed in. The link's decimal points turn into commas in the fields.
    w.TypeText(w.Text1(),
               QStringLiteral("http://www.openstreetmap.org/?lat=51.5&lon=7.46&zoom=12"));
    EXPECT_EQ(w.t_Lat1().Text(), QStringLiteral("51,5"));
    EXPECT_EQ(w.t_Lon1().Text(), QStringLiteral("7,46"));
    EXPECT_EQ(w.t_Lat2().Text(), QStringLiteral("51,59"));
    EXPECT_EQ(w.Check1(12).Caption(), QStringLiteral("zoom 12: 8 Dateien / 1024 kByte"));
    // Only the latest request matters here, since start-up has already fetched a preview of its
    // own.
    EXPECT_EQ(server.Paths().back(), "/Tiles/tile/12/2133/1361.png") << "the new preview";

    w.TypeText(w.Text1(), QStringLiteral("geo:-33.9,18.42"));
    EXPECT_EQ(w.t_Lat2().Text(), QStringLiteral("-33,81"));
    EXPECT_TRUE(w.messages.empty());
}

// Coordinates and radius take effect on Enter or on leaving the field, so a half-typed number is
// neither applied nor reported. Each step changes one field and checks the corner it moves: 51,5
// plus 0,09 gives 51,59, and 7,46 plus 0,145 gives 7,605.
TEST_F(FormTest, EnterOrLeavingAFieldAppliesIt) {
    Start();
    FakeMainWindow& w = *window;
    w.TypeText(w.t_Lat1(), QStringLiteral("51,5"));
    EXPECT_EQ(w.t_Lat2().Text(), QStringLiteral("50,19")) << "typing alone changes nothing";
    w.PressEnter(w.t_Lat1());
    EXPECT_EQ(w.t_Lat2().Text(), QStringLiteral("51,59"));

    w.TypeText(w.t_Lon1(), QStringLiteral("7,46"));
    w.PressEnter(w.t_Lon1());
    EXPECT_EQ(w.t_Lon2().Text(), QStringLiteral("7,605"));

    // A typed radius is read as the list's entries are: its last two characters are the unit.
    w.Combo2().SetText(QStringLiteral("1km"));
    w.PressEnter(w.Combo2());
    EXPECT_EQ(w.t_Lat2().Text(), QStringLiteral("51,51"));
    // 3km is not among the list's entries, which shows that the text itself is read and not looked
    // up in the list.
    w.Combo2().SetText(QStringLiteral("3km"));
    w.LeaveField(w.Combo2());
    EXPECT_EQ(w.t_Lat2().Text(), QStringLiteral("51,53"));
    EXPECT_TRUE(w.messages.empty());
}

// Matching ignores case: "KAP" proposes Kapstadt and "bonn" becomes Bonn on Enter. A text that
// matches nothing leaves the centre alone and is answered in Label7, without a message box.
TEST_F(FormTest, TheCityBoxProposesAndEnterPicks) {
    Start();
    FakeMainWindow& w = *window;
    w.TypeText(w.Combo1(), QStringLiteral("KAP"));
    EXPECT_EQ(w.Proposed(w.Combo1()), std::vector<int>{1});
    // The second argument counts within the proposals, not within the city list: proposal 0 is
    // list entry 1.
    w.PickProposal(w.Combo1(), 0);
    EXPECT_EQ(w.Combo1().Text(), QStringLiteral("Kapstadt"));
    EXPECT_EQ(w.t_Lat1().Text(), QStringLiteral("-33,9"));
    EXPECT_EQ(w.t_Lat2().Text(), QStringLiteral("-33,81"));
    // Two requests: the start-up preview and the one for the chosen city.
    EXPECT_EQ(server.Paths().size(), 2u) << "the city choice fetches its preview";

    w.TypeText(w.Combo1(), QStringLiteral("bonn"));
    w.PressEnter(w.Combo1());
    EXPECT_EQ(w.Combo1().Text(), QStringLiteral("Bonn"));
    EXPECT_EQ(w.t_Lat1().Text(), QStringLiteral("50,73"));

    w.TypeText(w.Combo1(), QStringLiteral("Atlantis"));
    w.PressEnter(w.Combo1());
    EXPECT_EQ(w.Label7().Caption(), QStringLiteral("Kein Ort der Liste passt zu „Atlantis“."));
    EXPECT_EQ(w.t_Lat1().Text(), QStringLiteral("50,73"));
    EXPECT_TRUE(w.messages.empty());
}

// The box may name a city only while the centre is that city's. Leaving a field unchanged keeps
// the name; a new latitude or a pasted link brings back the prompt text.
TEST_F(FormTest, TheCityBoxShowsNoCityThatIsNotTheCentre) {
    Start();
    FakeMainWindow& w = *window;
    w.PickFromList(w.Combo1(), 0);
    EXPECT_EQ(w.Combo1().Text(), QStringLiteral("Bonn"));
    w.Focus(w.t_Lat1());
    w.LeaveField(w.t_Lat1());
    EXPECT_EQ(w.Combo1().Text(), QStringLiteral("Bonn")) << "the centre is still Bonn";
    w.TypeText(w.t_Lat1(), QStringLiteral("50,8"));
    w.LeaveField(w.t_Lat1());
    EXPECT_EQ(w.Combo1().Text(), QStringLiteral("Stadt wählen"));

    w.PickFromList(w.Combo1(), 0);
    w.TypeText(w.Text1(), QStringLiteral("https://www.openstreetmap.org/#map=12/51.5/7.46"));
    EXPECT_EQ(w.Combo1().Text(), QStringLiteral("Stadt wählen"));
}

// kestrel.ini's TileCoverage=full: every tile the box touches, in the captions and the run.
TEST_F(FormTest, FullCoverageCountsAndFetchesEveryTileTheAreaTouches) {
    WriteFile(QStringLiteral("kestrel.ini"),
              "[Settings]\r\nTahTileServer=" + server.Base().chopped(1).toLatin1() +
                  "\r\nTileCoverage=full\r\n");
    QDir(appDir.path()).mkdir(QStringLiteral("maps"));
    Recreate();
    Start();
    FakeMainWindow& w = *window;
    // The same area has 0 tiles at zoom 9 and 8 at zoom 12 without this setting.
    EXPECT_EQ(w.Check1(9).Caption(), QStringLiteral("zoom 9: 2 Dateien / 256 kByte"));
    EXPECT_EQ(w.Check1(12).Caption(), QStringLiteral("zoom 12: 20 Dateien / 2560 kByte"));
    w.Dir1().SetPath(QDir(appDir.path()).filePath(QStringLiteral("maps")));
    w.ClickCheckBox(w.Check1(12));
    EXPECT_EQ(w.Label6().Caption(), QStringLiteral("für Download ausgewählt: 20 Dateien 2MB"));
    w.Click(w.cmd_Download());
    EXPECT_EQ(w.Label7().Caption(), QStringLiteral("Download beendet 20"));
    // Row 1385 is the proof of full coverage: without the setting the rows for this area begin at
    // 1386, so this file would not be fetched.
    EXPECT_TRUE(QFileInfo::exists(
        QDir(appDir.path()).filePath(QStringLiteral("maps/tile/12/2125/1385.png"))));
    EXPECT_TRUE(w.messages.empty());
}

TEST_F(FormTest, PermalinkBoxSelectsItsTextOnFocus) {
    Start();
    FakeMainWindow& w = *window;
    w.Text1().SetText(QStringLiteral("abc"));
    w.Focus(w.Text1());
    EXPECT_EQ(w.Selection(w.Text1()), std::make_pair(0, 3));
}

// A fault is reported once and then remembered until an area has been applied successfully. The
// old corner and estimates stay in place while the field is wrong.
TEST_F(FormTest, WrongFieldIsReportedOnceAndChangesNothing) {
    Start();
    FakeMainWindow& w = *window;
    w.TypeText(w.t_Lat1(), QStringLiteral("abc"));
    w.LeaveField(w.t_Lat1());
    ASSERT_EQ(w.messages.size(), 1u);
    EXPECT_EQ(w.messages[0].title, QStringLiteral("Kestrel"));
    EXPECT_TRUE(w.messages[0].text.contains(QStringLiteral("„abc“ ist kein gültiger Breitengrad")));
    EXPECT_EQ(w.t_Lat2().Text(), QStringLiteral("50,19"));
    EXPECT_EQ(w.Check1(13).Caption(), QStringLiteral("zoom 13: 36 Dateien / 4608 kByte"));

    // Clicking in to correct it brings no second box.
    w.Focus(w.t_Lat1());
    w.LeaveField(w.t_Lat1());
    EXPECT_EQ(w.messages.size(), 1u);

    w.TypeText(w.t_Lat1(), QStringLiteral("51"));
    w.LeaveField(w.t_Lat1());
    EXPECT_EQ(w.messages.size(), 1u);
    EXPECT_EQ(w.t_Lat2().Text(), QStringLiteral("51,09"));

    // The same fault again, after a good area, is new news.
    w.TypeText(w.t_Lat1(), QStringLiteral("abc"));
    w.LeaveField(w.t_Lat1());
    EXPECT_EQ(w.messages.size(), 2u);
}

// One row of wrong input. The first initializer fills the base's name, which becomes part of the
// test's name, so GoogleTest needs it unique and without spaces or punctuation. The texts are
// UTF-8 because the expected message parts contain umlauts.
struct BadAreaCase : rows::NamedRow {
    const char* lat;
    const char* lon;
    const char* radius;
    const char* messagePart;
};

class FormBadAreaTest : public FormTest, public ::testing::WithParamInterface<BadAreaCase> {};

TEST_P(FormBadAreaTest, OneMessageNoGarbage) {
    Start();
    FakeMainWindow& w = *window;
    const BadAreaCase& c = GetParam();
    w.t_Lat1().SetText(QString::fromUtf8(c.lat));
    w.t_Lon1().SetText(QString::fromUtf8(c.lon));
    w.Combo2().SetText(QString::fromUtf8(c.radius));
    // SetText() applies nothing by itself, so all three fields are in place before this single
    // trigger. That is why exactly one message is expected.
    w.LeaveField(w.t_Lat1());
    ASSERT_EQ(w.messages.size(), 1u);
    EXPECT_TRUE(w.messages[0].text.contains(QString::fromUtf8(c.messagePart)))
        << w.messages[0].text.toStdString();
    EXPECT_EQ(w.t_Lat2().Text(), QStringLiteral("50,19"));
    EXPECT_EQ(w.t_Lon2().Text(), QStringLiteral("7,125"));
    EXPECT_EQ(w.Check1(17).Caption(), QStringLiteral("zoom 17: 10812 Dateien / 1383936 kByte"));
}

// A coordinate needs a decimal comma, so "50.1" fails. The radius loses its last two characters as
// the unit: "5" leaves no number and "zehnkm" leaves "zehn". 0km, -3km and 30000km are numbers but
// out of range. In the last row each field is valid alone, but 100 km is about 0,9 degrees, and
// 89,9 plus 0,9 passes the pole at 90.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormBadAreaTest,
    ::testing::Values(BadAreaCase{"LatitudeNotANumber", "50.1", "6,98", "10km", "Breitengrad"},
                      BadAreaCase{"LongitudeNotANumber", "50,1", "", "10km", "Längengrad"},
                      BadAreaCase{"RadiusTooShort", "50,1", "6,98", "5", "Umkreis"},
                      BadAreaCase{"RadiusNotANumber", "50,1", "6,98", "zehnkm", "Umkreis"},
                      BadAreaCase{"RadiusZero", "50,1", "6,98", "0km", "größer als 0"},
                      BadAreaCase{"RadiusNegative", "50,1", "6,98", "-3km", "größer als 0"},
                      BadAreaCase{"RadiusBeyondReach", "50,1", "6,98", "30000km", "höchstens"},
                      BadAreaCase{"NearThePole", "89,9", "6,98", "100km", "Pol"}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace kestrel::test
