/*
 * Runs the program once per table row and checks how it answers help and version requests and
 * faulty command lines. Each row carries a name, the arguments and the text to expect; the test
 * turns the arguments into a QStringList, gives them to the fixture's Run and judges the finished
 * process by its exit code, standard output and standard error. Help rows are compared with a
 * golden file, or write it when the update variable is set. Fault rows look for a German message
 * and then check that no request was sent and nothing was created.
 */
#include "CommandLineProgramFixture.h"
#include "NamedRow.h"

namespace kestrel::test {
namespace {

// Help, version and usage errors. KESTREL_UPDATE_GOLDEN=1 rewrites the golden help texts instead
// of comparing them.

struct GoldenCase : rows::NamedRow {
    std::vector<const char*> arguments;
    // A file name inside the golden folder. Two rows may share one file, which is how --help and
    // -h are held to the same text.
    const char* golden;
};

class HelpTexts : public CommandLineProgramTest,
                  public ::testing::WithParamInterface<GoldenCase> {};

// Rows that share a golden file overwrite each other's text in update mode, so a difference
// between them shows only in the next comparing run.
TEST_P(HelpTexts, AreTheGoldenOnes) {
    const GoldenCase& c = GetParam();
    QStringList arguments;
    for (const char* a : c.arguments)
        arguments << QString::fromUtf8(a);
    const ProcessEnd end = Run(arguments);
    // An assertion that ends the test, so that in update mode the output of a failed run cannot
    // replace a golden text.
    ASSERT_EQ(end.exitCode, 0) << Text(end);
    EXPECT_EQ(end.err, "");
    const QString golden =
        QStringLiteral(KESTREL_APP_TEST_DIR "/golden/") + QLatin1String(c.golden);
    if (qEnvironmentVariableIsSet("KESTREL_UPDATE_GOLDEN")) {
        ASSERT_TRUE(WriteBytes(golden, QByteArray::fromStdString(end.out)));
        return;
    }
    // ReadBytes gives "<missing>" for a file it cannot open, so an absent golden file fails here
    // even if the program printed nothing.
    EXPECT_EQ(end.out, ReadBytes(golden).toStdString());
}

// DownloadWithAFault shows that --help wins over an unknown option: exit code 0 and the plain
// download help. The row names become part of the test names, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, HelpTexts,
    ::testing::Values(
        GoldenCase{"Program", {"--help"}, "help.txt"},
        GoldenCase{"ProgramShort", {"-h"}, "help.txt"},
        GoldenCase{"Estimate", {"estimate", "--help"}, "help-estimate.txt"},
        GoldenCase{"Download", {"download", "-h"}, "help-download.txt"},
        GoldenCase{"DownloadWithAFault", {"download", "--bogus", "--help"}, "help-download.txt"},
        GoldenCase{"Convert", {"convert", "--help"}, "help-convert.txt"},
        GoldenCase{"Poi", {"poi", "--help"}, "help-poi.txt"},
        GoldenCase{"Version", {"--version"}, "version.txt"}),
    [](const auto& info) { return info.param.name; });

struct UsageCase : rows::NamedRow {
    std::vector<const char*> arguments;
    // The test searches all of standard error for this text, so it need not be the beginning of a
    // message.
    const char* said; // a part of the first line on standard error
};

class UsageErrors : public CommandLineProgramTest,
                    public ::testing::WithParamInterface<UsageCase> {};

// Exit code 2 stands for a command line that was refused. Standard output stays empty, so a script
// reading it gets no half result, and the pointer to the help must follow the message.
TEST_P(UsageErrors, ExitWithTwoAndDoNothing) {
    const UsageCase& c = GetParam();
    QStringList arguments;
    for (const char* a : c.arguments)
        arguments << QString::fromUtf8(a);
    const ProcessEnd end = Run(arguments);
    EXPECT_EQ(end.exitCode, 2) << Text(end);
    EXPECT_EQ(end.out, "");
    EXPECT_NE(end.err.find(c.said), std::string::npos) << Text(end);
    EXPECT_NE(end.err.find("Mehr dazu: kestrel"), std::string::npos) << Text(end);
    // The faults must be found before the first request goes out; a request sent before the check
    // would be in the server's list.
    EXPECT_TRUE(Paths().empty());
    EXPECT_TRUE(QDir(work.path()).isEmpty()) << "nothing made in the working folder";
}

INSTANTIATE_TEST_SUITE_P(
    Area, UsageErrors,
    ::testing::Values(
        UsageCase{"UnknownSubcommand", {"frobnicate"}, "kestrel: Unbekannter Befehl „frobnicate“"},
        UsageCase{"NoCentre", {"estimate"}, "kestrel estimate: Es fehlt die Mitte"},
        UsageCase{
            "LatWithoutLon", {"download", "--lat", "50.1", "--zoom", "12"}, "Zu --lat fehlt --lon"},
        UsageCase{"TwoCentres",
                  {"estimate", "--city", "Trier", "--lat", "50.1", "--lon", "6.98"},
                  "mehrfach angegeben"},
        UsageCase{"NoNumber",
                  {"estimate", "--lat", "fünfzig", "--lon", "7"},
                  "„fünfzig“ von --lat ist keine Gradzahl"},
        UsageCase{
            "GroupedNumber", {"estimate", "--lat", "1.000,5", "--lon", "7"}, "keine Gradzahl"},
        UsageCase{"LatitudeOutOfRange",
                  {"estimate", "--lat", "90.5", "--lon", "7"},
                  "liegt nicht zwischen -90 und 90"},
        UsageCase{"LongitudeOutOfRange",
                  {"poi", "--lat", "50", "--lon", "-180.01"},
                  "liegt nicht zwischen -180 und 180"},
        UsageCase{"UnknownCoverage",
                  {"estimate", "--lat", "50.1", "--lon", "7", "--coverage", "all"},
                  "„all“ von --coverage ist weder centred noch full"},
        UsageCase{"UnknownCity",
                  {"estimate", "--city", "Trierx"},
                  "„Trierx“ steht nicht in der Städteliste"},
        UsageCase{"AmbiguousCity", {"estimate", "--city", "Aach"}, "„Aach“ ist nicht eindeutig"}),
    [](const auto& info) { return info.param.name; });

// These rows are about the other values. Latitude 90 passes the range check that refuses 90.5 and
// is then refused as too near the pole; in "12,18" just the 18 is named, the 12 being a valid
// level.
INSTANTIATE_TEST_SUITE_P(
    Values, UsageErrors,
    ::testing::Values(
        UsageCase{"NoPermalink",
                  {"estimate", "--permalink", "https://www.openstreetmap.org/"},
                  "nennt keine Mitte"},
        UsageCase{"ZeroRadius",
                  {"estimate", "--lat", "50.1", "--lon", "6.98", "--radius", "0"},
                  "größer als 0 km"},
        UsageCase{"RadiusNoNumber",
                  {"estimate", "--lat", "50.1", "--lon", "6.98", "--radius", "zehn"},
                  "„zehn“ von --radius ist kein Umkreis"},
        UsageCase{"RadiusTooLarge",
                  {"estimate", "--lat", "50.1", "--lon", "6.98", "--radius", "30000km"},
                  "höchstens"},
        UsageCase{"NearThePole", {"estimate", "--lat", "90", "--lon", "0"}, "zu nahe am Pol"},
        UsageCase{"ZoomOutOfRange",
                  {"estimate", "--lat", "50.1", "--lon", "6.98", "--zoom", "12,18"},
                  "„18“ in --zoom"},
        UsageCase{"ZoomBackwards",
                  {"estimate", "--lat", "50.1", "--lon", "6.98", "--zoom", "14-12"},
                  "„14-12“ in --zoom"},
        UsageCase{"NoZoom", {"download", "--lat", "50.1", "--lon", "6.98"}, "Es fehlt --zoom"},
        UsageCase{"ServerIndex",
                  {"download", "--lat", "50.1", "--lon", "6.98", "--zoom", "12", "--server", "7"},
                  "Einträge 0 bis 6"},
        UsageCase{"ServerScheme",
                  {"download", "--lat", "50.1", "--lon", "6.98", "--zoom", "12", "--server",
                   "file:///etc/"},
                  "weder ein Eintrag der Serverliste"},
        UsageCase{"EmptyDir",
                  {"download", "--lat", "50.1", "--lon", "6.98", "--zoom", "12", "--dir="},
                  "ist leer"},
        UsageCase{"UnknownOption",
                  {"download", "--lat", "50.1", "--lon", "6.98", "--zom", "12"},
                  "Unbekannte Option „--zom“"},
        UsageCase{
            "OptionOfAnother", {"convert", "--zoom", "12"}, "gibt es bei „kestrel convert“ nicht"},
        UsageCase{"MissingValue", {"estimate", "--city"}, "Der Option „--city“ fehlt ihr Wert"},
        UsageCase{"StrayArgument", {"convert", "Karten"}, "„Karten“ ist kein Argument"},
        UsageCase{"UnknownCategory",
                  {"poi", "--lat", "50.1", "--lon", "6.98", "--category", "Bier"},
                  "„Bier“ ist weder eine Gruppe noch ein Prädikat"}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace kestrel::test
