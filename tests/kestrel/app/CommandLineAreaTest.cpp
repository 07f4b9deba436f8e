/*
 * Runs the estimate subcommand of the real program and compares its output with an independent
 * source: the window's fields and state for the same place, literal text, or EstimateArea called
 * directly. The parameterized test enters a place into a fake window, then passes the equivalent
 * arguments to the program and compares centre, corner and the counts of each level. The other
 * tests cover the plain text output and the choice of tile coverage, where the option has to win
 * over the settings file.
 */
#include "CommandLineProgramFixture.h"
#include "NamedRow.h"

namespace kestrel::test {
namespace {

// The area, as the window works it out.

struct AreaCase : rows::NamedRow {
    // What the program gets after "estimate --json"; the members below say how the same area is
    // entered in the window, in the window's own notation with decimal commas.
    std::vector<const char*> arguments;
    // Selects which controls the test operates, and so how `first` is to be read. Only Typed uses
    // `second`; the other forms leave it empty.
    enum Form { City, Typed, Permalink } form;
    const char* first;  // the city's name as the list holds it, t_Lat1's text, or the link
    const char* second; // t_Lon1's text
    const char* radius; // Combo2's text
};

class AreaForms : public CommandLineProgramTest, public ::testing::WithParamInterface<AreaCase> {};

// The estimate of each form of AREA has the centre, the corner and the tiles of every level
// that the window shows for the same input.
TEST_P(AreaForms, GiveTheWindowsCornerAndTiles) {
    const AreaCase& c = GetParam();
    FakeMainWindow window;
    Form form(window, appDir.path());
    form.Load();
    window.Show();
    form.Activate();
    // The radius goes in before the place, so that the area worked out when the place is entered
    // already uses it.
    window.Combo2().SetText(QString::fromUtf8(c.radius));
    switch (c.form) {
    case AreaCase::City: {
        // The index stays -1 if the list lacks the name, and the assertion below then ends the
        // test before PickFromList could get it. Otherwise the loop stops at the first match.
        int index = -1;
        for (int i = 0; i < window.Combo1().ListCount() && index < 0; ++i)
            if (window.Combo1().List(i) == QString::fromUtf8(c.first))
                index = i;
        ASSERT_GE(index, 0) << c.first;
        window.PickFromList(window.Combo1(), index);
        break;
    }
    case AreaCase::Typed:
        window.TypeText(window.t_Lat1(), QString::fromUtf8(c.first));
        window.TypeText(window.t_Lon1(), QString::fromUtf8(c.second));
        // Leaving the field ends the entry, as it does for a user who moves on after typing.
        window.LeaveField(window.t_Lon1());
        break;
    case AreaCase::Permalink:
        window.TypeText(window.Text1(), QString::fromUtf8(c.first));
        window.LeaveField(window.t_Lat1());
        break;
    }
    // A message box would mean that the window did not simply accept the input, and the comparison
    // would have no basis. The streamed text is evaluated only on failure, when front() has an
    // element.
    ASSERT_TRUE(window.messages.empty()) << window.messages.front().text.toStdString();

    QStringList arguments{QStringLiteral("estimate"), QStringLiteral("--json")};
    for (const char* a : c.arguments)
        arguments << QString::fromUtf8(a);
    const ProcessEnd end = Run(arguments);
    ASSERT_EQ(end.exitCode, 0) << Text(end);
    const QJsonObject json = JsonOf(end.out);
    // Reads a field in the window's notation, so "50,19" becomes 50.19. The comparisons below are
    // exact, so the program has to print the value rounded as the field shows it.
    const auto number = [](const TextBox& box) { return *ParseFieldNumber(box.Text()); };
    const QJsonObject centre = json.value(QStringLiteral("centre")).toObject();
    const QJsonObject corner = json.value(QStringLiteral("corner")).toObject();
    EXPECT_EQ(centre.value(QStringLiteral("lat")).toDouble(), number(window.t_Lat1()));
    EXPECT_EQ(centre.value(QStringLiteral("lon")).toDouble(), number(window.t_Lon1()));
    EXPECT_EQ(corner.value(QStringLiteral("lat")).toDouble(), number(window.t_Lat2()));
    EXPECT_EQ(corner.value(QStringLiteral("lon")).toDouble(), number(window.t_Lon2()));
    const QJsonArray zooms = json.value(QStringLiteral("zooms")).toArray();
    // The levels run from 9 to 17. Without this check an empty or short array would pass the loop
    // below, which looks only at the levels it finds.
    ASSERT_EQ(zooms.size(), 9);
    for (const QJsonValue& level : zooms) {
        const int z = level.toObject().value(QStringLiteral("zoom")).toInt();
        EXPECT_EQ(level.toObject().value(QStringLiteral("tiles")).toInteger(),
                  form.State().ZoomStats.TileCount[z])
            << "zoom " << z;
        EXPECT_EQ(level.toObject().value(QStringLiteral("mBytes")).toInteger(),
                  form.State().ZoomStats.TileMBytes[z])
            << "zoom " << z;
    }
}

// The rows vary the spelling on the command line while the window gets its own form. Without
// --radius the area has 10 km, and "5", "5km" and "7.5 km" are all accepted. SouthWest passes
// "-33.9" as an argument of its own, which must be taken as a value and not as an option. The zoom
// in a link does not narrow the estimate: all nine levels are still expected.
INSTANTIATE_TEST_SUITE_P(
    Cases, AreaForms,
    ::testing::Values(AreaCase{"City", {"--city", "Trier"}, AreaCase::City, "Trier", "", "10km"},
                      AreaCase{"CityInCapitals",
                               {"--city", "TRIER", "--radius", "5"},
                               AreaCase::City,
                               "Trier",
                               "",
                               "5km"},
                      AreaCase{"CityWithoutAccents",
                               {"--city", "dusseldorf", "--radius", "5km"},
                               AreaCase::City,
                               "Düsseldorf",
                               "",
                               "5km"},
                      AreaCase{"CityTransliterated",
                               {"--city", "Duesseldorf-pemp"},
                               AreaCase::City,
                               "Düsseldorf-Pempelfort",
                               "",
                               "10km"},
                      AreaCase{"DecimalPoints",
                               {"--lat", "50.1", "--lon", "6.98"},
                               AreaCase::Typed,
                               "50,1",
                               "6,98",
                               "10km"},
                      AreaCase{"DecimalCommas",
                               {"--lat=50,1", "--lon=6,98", "--radius=2,5km"},
                               AreaCase::Typed,
                               "50,1",
                               "6,98",
                               "2,5km"},
                      AreaCase{"SouthWest",
                               {"--lat", "-33.9", "--lon", "-70.65", "--radius", "7.5 km"},
                               AreaCase::Typed,
                               "-33,9",
                               "-70,65",
                               "7,5km"},
                      AreaCase{"PermalinkQuery",
                               {"--permalink",
                                "https://www.openstreetmap.org/?lat=50.73&lon=7.1&zoom=12",
                                "--radius", "100"},
                               AreaCase::Permalink,
                               "https://www.openstreetmap.org/?lat=50.73&lon=7.1&zoom=12",
                               "",
                               "100km"},
                      AreaCase{"PermalinkFragment",
                               {"--permalink", "https://www.openstreetmap.org/#map=12/50.73/7.1"},
                               AreaCase::Permalink,
                               "https://www.openstreetmap.org/#map=12/50.73/7.1",
                               "",
                               "10km"}),
    [](const auto& info) { return info.param.name; });

TEST_F(CommandLineProgramTest, TheEstimatePrintsALinePerLevelAndTheTotal) {
    const ProcessEnd end =
        Run({QStringLiteral("estimate"), QStringLiteral("--lat"), QStringLiteral("50.1"),
             QStringLiteral("--lon"), QStringLiteral("6.98"), QStringLiteral("--zoom"),
             QStringLiteral("13-14")});
    ASSERT_EQ(end.exitCode, 0) << Text(end);
    // A tile counts as 128 kB, so 36 tiles give 4608 kB and 144 give 18432 kB. MB are whole and
    // cut, not rounded: 4608 / 1024 = 4.5 prints as 4, and the total 23040 / 1024 = 22.5 as 22.
    EXPECT_EQ(end.out, "centre 50.1 6.98, corner 50.19 7.125, radius 10 km\n"
                       "zoom 13: 36 tiles, 4608 kB, 4 MB\n"
                       "zoom 14: 144 tiles, 18432 kB, 18 MB\n"
                       "total: 180 tiles, 23040 kB, 22 MB\n");
    // The estimate belongs on standard output alone, so that a script can read it without notes
    // mixed in.
    EXPECT_EQ(end.err, "");
}

// The tiles an area touches (full) or those around its rounded centre (centred, the default):
// kestrel.ini's TileCoverage, which --coverage overrides; the counts are the window's.
TEST_F(CommandLineProgramTest, TheCoverageOfKestrelIniOrOfTheOption) {
    const QStringList estimate{QStringLiteral("estimate"), QStringLiteral("--lat=50.1"),
                               QStringLiteral("--lon=6.98"), QStringLiteral("--zoom=9,12")};
    // Builds the start of the line the program should print for level z. It ends after the tile
    // count, so sizes are not compared here.
    const auto line = [](const AreaEstimate& area, int z) {
        return QStringLiteral("zoom %1: %2 tiles").arg(z).arg(area.zooms[z].count).toStdString();
    };
    const Result<AreaEstimate> centred = EstimateArea(50.1, 6.98, 10, kPi, TileCoverage::Centred);
    const Result<AreaEstimate> full = EstimateArea(50.1, 6.98, 10, kPi, TileCoverage::Full);
    ASSERT_TRUE(centred && full);
    // The two coverages have to differ for the test to mean anything. At zoom 9 one gives no tiles
    // and the other gives some, so that line tells which one the program used.
    ASSERT_EQ(centred->zooms[9].count, 0) << "the rounding that misses the area at zoom 9";
    ASSERT_GT(full->zooms[9].count, 0);

    // Three situations follow in order: the option alone, the setting alone, and the option
    // against the setting.
    ProcessEnd end =
        Run(estimate + QStringList{QStringLiteral("--coverage"), QStringLiteral("full")});
    ASSERT_EQ(end.exitCode, 0) << Text(end);
    EXPECT_NE(end.out.find(line(*full, 9)), std::string::npos) << Text(end);
    EXPECT_NE(end.out.find(line(*full, 12)), std::string::npos) << Text(end);

    // The file stays in place for both runs below. The first must follow it; in the second,
    // --coverage=centred has to override it, so zoom 9 goes back to 0 tiles.
    WriteSettings("TileCoverage=full\r\n");
    end = Run(estimate);
    EXPECT_NE(end.out.find(line(*full, 9)), std::string::npos) << Text(end);
    end = Run(estimate + QStringList{QStringLiteral("--coverage=centred")});
    EXPECT_NE(end.out.find(line(*centred, 9)), std::string::npos) << Text(end);
    EXPECT_NE(end.out.find(line(*centred, 12)), std::string::npos) << Text(end);
}

} // namespace
} // namespace kestrel::test
