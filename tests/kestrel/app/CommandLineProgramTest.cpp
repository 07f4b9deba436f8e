// The real kestrel binary run as a child process, against servers on 127.0.0.1: what the command
// line prints, its exit codes, and that its runs are the window's. KESTREL_UPDATE_GOLDEN=1
// rewrites the golden help texts instead of comparing them.

#include "FakeMainWindow.h"
#include "LocalServer.h"
#include "OverpassServer.h"
#include "ProgramRun.h"
#include "QStringPrinting.h"
#include "app/Form.h"
#include "area/Area.h"
#include "base/Numbers.h"
#include "poi/PoiQuery.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <signal.h>
#include <thread>
#include <unistd.h>

namespace kestrel {
namespace {

using test::FakeMainWindow;
using test::LocalServer;
using test::ProcessEnd;
using test::ProgramRun;

// NoOutputHoldsTheKey writes this key into kestrel.ini and then searches the program's output for
// it.
const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef");

// A file that cannot be opened gives "<missing>" instead of empty bytes, so a comparison tells an
// absent file from an empty one.
QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Replaces the file's content, as WriteOnly truncates. The folder must exist already; a write that
// takes fewer bytes than given returns false.
bool WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A program's file in the application folder: a hard link where the file system allows one.
bool PlaceProgram(const QString& from, const QString& to) {
    // link fails across file systems, for instance, and then the copy below takes over. Removing
    // the link later, as WithoutTheConverterItCannotStart does, leaves the built program
    // untouched.
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    // The permissions are set explicitly so that the copy can be executed like the program it came
    // from. QFile::copy does not overwrite, so an existing target gives false.
    return QFile::copy(from, to) && QFile::setPermissions(to, QFile::permissions(from));
}

// Every file below folder by its path relative to it, with its content.
// The files below folder and their bytes; the tile store's index, whose bytes hold times, only
// by its name.
std::map<QString, QByteArray> FilesBelow(const QString& folder) {
    // Keys are relative paths in sorted order, so two folders at different places can be compared
    // with == whatever order the iterator delivers.
    std::map<QString, QByteArray> files;
    // Hidden files are included so that a leftover with a leading dot is noticed as well.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The test is for the beginning of the name, so files that SQLite puts beside the index,
        // such as a journal, are also entered without their bytes.
        files[QDir(folder).relativeFilePath(path)] =
            it.fileName().startsWith(QLatin1String(".kestrel-store.sqlite")) ? QByteArray()
                                                                             : ReadBytes(path);
    }
    return files;
}

// Standard output has to be one JSON object and nothing else, since Qt reports text after the
// document as a parse error. After a failure the returned object is empty and later look-ups give
// zeros and empty strings; the two checks are EXPECT because gtest's ASSERT cannot be used in a
// function that returns a value.
QJsonObject JsonOf(const std::string& out) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(out), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << out;
    EXPECT_TRUE(document.isObject()) << out;
    return document.object();
}

// Meant to be streamed into a failing check, so that the report shows the exit code and both
// outputs of the child.
std::string Text(const ProcessEnd& end) {
    return "exit " + std::to_string(end.exitCode) + "\n--- stdout\n" + end.out + "--- stderr\n" +
           end.err;
}

// An application folder of its own for every test: kestrel and marlconv beside the data files and
// a kestrel.ini whose servers are the test's; fresh user folders; a working folder to run in.
class CommandLineProgramTest : public ::testing::Test {
protected:
    // Sets up the folders first, then the program and data files, then the server's answers and
    // last the settings, which need the address of the already running server. If an assertion
    // fails here, also the one inside WriteSettings, gtest skips the test body.
    void SetUp() override {
        // A QTemporaryDir that could not be created reports it only through isValid.
        ASSERT_TRUE(appDir.isValid() && user.isValid() && work.isValid());
        ASSERT_TRUE(PlaceProgram(QStringLiteral(KESTREL_PATH), AppFile("kestrel")));
        ASSERT_TRUE(PlaceProgram(QStringLiteral(MARLCONV_PATH), AppFile("marlconv")));
        // These are copies, so a test may remove or change them without touching the source data.
        for (const char* name : {"staedte.txt", "presets2.txt"})
            ASSERT_TRUE(QFile::copy(QStringLiteral(KESTREL_DATA_DIR "/") + QLatin1String(name),
                                    AppFile(name)));
        // Respond hands out these bytes, so they must be there before a child sends its first
        // request.
        tile = test::TileBytes("PNG");
        // The lambda keeps a pointer to the fixture. That holds because server is the last member
        // and is destroyed before the others.
        server.SetRespond([this](const httplib::Request& request, httplib::Response& response) {
            Respond(request, response);
        });
        WriteSettings();
    }

    void TearDown() override {
        // A reply held back must not keep the server's thread.
        std::lock_guard lock(mutex);
        // The waiting reply tests this value, so it is changed under the mutex before the
        // notification. Without the change the reply would sleep on until its 20 seconds are over.
        holdBack = 0;
        released.notify_all();
    }

    // Only joins the path; the file need not exist, which lets tests use it for files they are
    // about to write.
    QString AppFile(const char* name) const {
        return QDir(appDir.path()).filePath(QLatin1String(name));
    }
    QString WorkFile(const QString& name) const { return QDir(work.path()).filePath(name); }
    // Base() ends in a slash, as the tests rely on when they append "osm/". The entries in
    // kestrel.ini are written without it.
    QString Local() const { return server.Base().chopped(1); }

    // Writes the whole file anew, so a second call drops what an earlier one added. Lines in more
    // land in the [Settings] section and each needs its own "\r\n". The commercial server, the key
    // and the coverage are left out here, and some tests depend on their absence.
    void WriteSettings(const QByteArray& more = {}) {
        const QByteArray local = Local().toLatin1();
        ASSERT_TRUE(WriteBytes(AppFile("kestrel.ini"),
                               "[Settings]\r\nOsmTileServer=" + local +
                                   "\r\nTahTileServer=" + local + "\r\nCycleTileServer=" + local +
                                   "\r\nPoiServer=" + local +
                                   // One request per category, through the XAPI layer.
                                   "\r\nPoiProtocol=overpass"
                                   // One tile after the other, so that the requests come in
                                   // the run's order.
                                   "\r\nMaxParallelTransfers=1\r\n" +
                                   more));
    }

    // The tiles server and the POI server in one: a tile for every .png, 304 when asked with
    // If-Modified-Since, 404 for the tiles in missing; the Overpass answer for every POI request.
    void Respond(const httplib::Request& request, httplib::Response& response) {
        // Respond runs on the server's side while the test runs on its own thread, so the lists
        // and counters need the lock. It is a unique_lock because the wait below has to give the
        // mutex up while it sleeps.
        std::unique_lock lock(mutex);
        targets.push_back(request.target);
        // Counts the requests of all runs within one test, for tiles and points of interest alike,
        // starting from 1.
        const int number = ++requests;
        // With holdBack at its initial 0 nothing is held, as the first number is 1. A held request
        // gets its normal answer once holdBack is 0 again or after 20 seconds at the latest, so a
        // failing test cannot hang here for good.
        if (number == holdBack)
            released.wait_for(lock, std::chrono::seconds(20), [this] { return holdBack == 0; });
        if (request.path.find("/api/") != std::string::npos) {
            // The category stands in the query, which path does not hold, so the search goes
            // through target.
            if (request.target.find("cafe") != std::string::npos && failCafe) {
                response.status = 500;
                return;
            }
            // The same stored reply goes out whatever category was asked for, so the record counts
            // in the tests are multiples of what it holds.
            response.set_content(
                ReadBytes(QStringLiteral(KESTREL_POI_TEST_DIR "/responses/overpass-restaurant.xml"))
                    .toStdString(),
                "application/osm3s+xml");
            return;
        }
        // Entries match as parts of the path, so "/13/x/y.png" hits whatever server path stands
        // before it. This comes before the 304 branch, so a tile listed here stays missing in a
        // conditional request too.
        for (const std::string& path : missing)
            if (request.path.find(path) != std::string::npos) {
                response.status = 404;
                return;
            }
        // The date itself is not looked at: a request that carries the header is told that its
        // tile is unchanged.
        if (request.has_header("If-Modified-Since")) {
            response.status = 304;
            return;
        }
        response.set_content(tile, "image/png");
    }

    // Builds the child's environment from nothing rather than from the test's own, with the home
    // and XDG folders inside the temporary user folder, so that no settings of the person running
    // the tests get in. The locale is UTF-8, as arguments and messages hold umlauts.
    QStringList Environment(const QStringList& more = {}) const {
        QStringList environment{
            QStringLiteral("PATH=/usr/local/bin:/usr/bin:/bin"),
            QStringLiteral("HOME=") + user.path(),
            QStringLiteral("XDG_CONFIG_HOME=") + user.filePath(QStringLiteral("config")),
            QStringLiteral("XDG_DATA_HOME=") + user.filePath(QStringLiteral("data")),
            QStringLiteral("XDG_CACHE_HOME=") + user.filePath(QStringLiteral("cache")),
            QStringLiteral("LANG=C.UTF-8")};
        // The sanitizer build's settings reach the child; nothing of a display does.
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (qEnvironmentVariableIsSet(name))
                environment << QLatin1String(name) + QLatin1Char('=') + qEnvironmentVariable(name);
        return environment + more;
    }

    // Starts the program in the working folder, so relative paths such as --out=pois end up there,
    // and blocks until it has ended. A test that must act while the program runs, as StopSignal
    // does, uses ProgramRun directly.
    ProcessEnd Run(const QStringList& arguments, const QStringList& moreEnvironment = {}) {
        ProgramRun child;
        EXPECT_TRUE(
            child.Start(AppFile("kestrel"), arguments, Environment(moreEnvironment), work.path()));
        return child.Wait();
    }

    // The paths of the requests so far, in the server's record. The member targets holds the query
    // as well.
    std::vector<std::string> Paths() const { return server.Paths(); }

    QTemporaryDir appDir;
    QTemporaryDir user;
    QTemporaryDir work;
    // The picture sent for each tile that is found; its size also gives the expected byte count of
    // a download.
    std::string tile;
    std::mutex mutex;
    std::condition_variable released;
    int requests = 0;
    std::vector<std::string> targets; // as sent, the query included
    int holdBack = 0; // the request (counted from 1) whose reply waits until it is 0 again
    // Parts of tile paths that are answered with 404. Tests fill it before the program starts,
    // while no request can be reading it.
    std::vector<std::string> missing;
    // Makes the request for the cafe category fail with 500 and leaves the others alone.
    bool failCafe = false;
    // Last, so that it stops first: a reply still being written finds the fixture alive.
    LocalServer server;
};

// ---- help, version, usage errors

struct GoldenCase {
    // Ends up in the name gtest gives the test, so it must be unique within the suite and hold
    // only letters, digits and underscores.
    const char* name;
    std::vector<const char*> arguments;
    // A file name in the golden folder, which several rows may share.
    const char* golden;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of GoldenCase.
// Without it a failing row would be printed as the raw bytes of the struct.
void PrintTo(const GoldenCase& row, std::ostream* os) {
    *os << row.name;
}

class HelpTexts : public CommandLineProgramTest,
                  public ::testing::WithParamInterface<GoldenCase> {};

// Help and version go to standard output with exit code 0, and standard error stays empty.
TEST_P(HelpTexts, AreTheGoldenOnes) {
    const GoldenCase& c = GetParam();
    QStringList arguments;
    for (const char* a : c.arguments)
        arguments << QString::fromUtf8(a);
    const ProcessEnd end = Run(arguments);
    // Has to end the test on failure: in update mode the lines below would otherwise store the
    // output of a failed run as the new golden text.
    ASSERT_EQ(end.exitCode, 0) << Text(end);
    EXPECT_EQ(end.err, "");
    const QString golden =
        QStringLiteral(KESTREL_APP_TEST_DIR "/golden/") + QLatin1String(c.golden);
    // The variable is read in the test process; Environment does not pass it on to the child. Rows
    // that share a file each write it, and the last one run stays.
    if (qEnvironmentVariableIsSet("KESTREL_UPDATE_GOLDEN")) {
        ASSERT_TRUE(WriteBytes(golden, QByteArray::fromStdString(end.out)));
        return;
    }
    // An absent golden file reads as "<missing>" and so fails the comparison.
    EXPECT_EQ(end.out, ReadBytes(golden).toStdString());
}

// Program and ProgramShort share help.txt, which makes --help and -h equal. DownloadWithAFault
// puts an unknown option before --help and still expects the plain help, so the request for help
// goes before the complaint.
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

struct UsageCase {
    const char* name;
    std::vector<const char*> arguments;
    // Kept to the part that tells the fault apart; the check accepts it anywhere in standard
    // error.
    const char* said; // a part of the first line on standard error
};

// As for GoldenCase, this makes a failing row show up by its name.
void PrintTo(const UsageCase& row, std::ostream* os) {
    *os << row.name;
}

class UsageErrors : public CommandLineProgramTest,
                    public ::testing::WithParamInterface<UsageCase> {};

// A refused command line must leave no trace: nothing on standard output, no request to the server
// and no file or folder in the working folder.
TEST_P(UsageErrors, ExitWithTwoAndDoNothing) {
    const UsageCase& c = GetParam();
    QStringList arguments;
    for (const char* a : c.arguments)
        arguments << QString::fromUtf8(a);
    const ProcessEnd end = Run(arguments);
    // The tests of this program tell its exit codes apart: 0 for success, 1 when some item of the
    // run failed, 2 for a faulty command line, 3 when the run could not start and 130 when a
    // signal stopped it.
    EXPECT_EQ(end.exitCode, 2) << Text(end);
    EXPECT_EQ(end.out, "");
    EXPECT_NE(end.err.find(c.said), std::string::npos) << Text(end);
    // Besides naming the fault, the message has to point to the help of the program or subcommand.
    EXPECT_NE(end.err.find("Mehr dazu: kestrel"), std::string::npos) << Text(end);
    EXPECT_TRUE(Paths().empty());
    EXPECT_TRUE(QDir(work.path()).isEmpty()) << "nothing made in the working folder";
}

// Faults in the centre, the city and the coverage. "1.000,5" has both separators and is refused,
// whereas AreaForms shows that 50.1 and 50,1 are both accepted. "Trierx" is longer than the known
// name and matches nothing; "Aach" is refused as ambiguous. The ranges are tried just past their
// ends with 90.5 and -180.01.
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

// Faults in the remaining values and in the options themselves. Latitude 90 is within the allowed
// range and fails later, for being too near the pole. Server 7 is the first index after the
// entries 0 to 6. "--dir=" has a value that is empty, while "--city" at the end of the line has
// none, and the two get different messages. --zoom is a known option, but not one of convert.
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

// ---- the area, as the window works it out

struct AreaCase {
    const char* name;
    std::vector<const char*> arguments;
    // Tells the test which controls of the window to use. The name is scoped to AreaCase, so Form
    // in the test body still means the window's form class.
    enum Form { City, Typed, Permalink } form;
    const char* first;  // the city's name as the list holds it, t_Lat1's text, or the link
    // Empty for a city or a permalink, which need one text only.
    const char* second; // t_Lon1's text
    // Rows without --radius have "10km" here, which pins down the command line's default radius.
    const char* radius; // Combo2's text
};

void PrintTo(const AreaCase& row, std::ostream* os) {
    *os << row.name;
}

class AreaForms : public CommandLineProgramTest, public ::testing::WithParamInterface<AreaCase> {};

// The estimate of each form of AREA has the centre, the corner and the tiles of every level
// that the window shows for the same input.
TEST_P(AreaForms, GiveTheWindowsCornerAndTiles) {
    // Fills in the window's form within the test process, on the same application folder that the
    // child will read, and later takes its fields and counts as the expected values.
    const AreaCase& c = GetParam();
    FakeMainWindow window;
    Form form(window, appDir.path());
    form.Load();
    window.Show();
    form.Activate();
    // The radius goes in before the centre, so it is in place when the centre's input is finished.
    window.Combo2().SetText(QString::fromUtf8(c.radius));
    switch (c.form) {
    case AreaCase::City: {
        int index = -1;
        // The loop stops at the first exact match. The comparison is exact because first has the
        // list's own spelling; the looser matching of "TRIER" or "dusseldorf" is left to the
        // command line under test.
        for (int i = 0; i < window.Combo1().ListCount() && index < 0; ++i)
            if (window.Combo1().List(i) == QString::fromUtf8(c.first))
                index = i;
        // A name that is not in the list leaves index at -1, and the row itself would be wrong.
        ASSERT_GE(index, 0) << c.first;
        window.PickFromList(window.Combo1(), index);
        break;
    }
    case AreaCase::Typed:
        window.TypeText(window.t_Lat1(), QString::fromUtf8(c.first));
        window.TypeText(window.t_Lon1(), QString::fromUtf8(c.second));
        window.LeaveField(window.t_Lon1());
        break;
    case AreaCase::Permalink:
        window.TypeText(window.Text1(), QString::fromUtf8(c.first));
        window.LeaveField(window.t_Lat1());
        break;
    }
    // A message box would mean that the window refused the input. front() is evaluated only when
    // the check fails, and then the list has an entry.
    ASSERT_TRUE(window.messages.empty()) << window.messages.front().text.toStdString();

    QStringList arguments{QStringLiteral("estimate"), QStringLiteral("--json")};
    for (const char* a : c.arguments)
        arguments << QString::fromUtf8(a);
    const ProcessEnd end = Run(arguments);
    ASSERT_EQ(end.exitCode, 0) << Text(end);
    const QJsonObject json = JsonOf(end.out);
    // The parsed value is used without a check, so the fields must hold numbers by this point.
    const auto number = [](const TextBox& box) { return *ParseFieldNumber(box.Text()); };
    const QJsonObject centre = json.value(QStringLiteral("centre")).toObject();
    const QJsonObject corner = json.value(QStringLiteral("corner")).toObject();
    // Compared exactly, not within a tolerance: the JSON has to give the numbers as they stand in
    // the window's fields.
    EXPECT_EQ(centre.value(QStringLiteral("lat")).toDouble(), number(window.t_Lat1()));
    EXPECT_EQ(centre.value(QStringLiteral("lon")).toDouble(), number(window.t_Lon1()));
    EXPECT_EQ(corner.value(QStringLiteral("lat")).toDouble(), number(window.t_Lat2()));
    EXPECT_EQ(corner.value(QStringLiteral("lon")).toDouble(), number(window.t_Lon2()));
    const QJsonArray zooms = json.value(QStringLiteral("zooms")).toArray();
    // Without --zoom the estimate covers nine levels. The permalink rows carry a zoom of 12 and
    // still expect nine, so the link's zoom does not narrow the choice.
    ASSERT_EQ(zooms.size(), 9);
    for (const QJsonValue& level : zooms) {
        const int z = level.toObject().value(QStringLiteral("zoom")).toInt();
        // The level's number is also the index into the window's statistics, so the order of the
        // array does not matter.
        EXPECT_EQ(level.toObject().value(QStringLiteral("tiles")).toInteger(),
                  form.State().ZoomStats.TileCount[z])
            << "zoom " << z;
        EXPECT_EQ(level.toObject().value(QStringLiteral("mBytes")).toInteger(),
                  form.State().ZoomStats.TileMBytes[z])
            << "zoom " << z;
    }
}

// The rows pair a loose spelling on the command line with the window's exact one. A city is found
// whatever its case, without its accents, or transliterated and cut short: "Duesseldorf-pemp"
// gives Düsseldorf-Pempelfort. A radius may lack its unit or have a blank before it, so "5" is 5km
// and "7.5 km" is 7,5km. Negative coordinates and both forms of permalink are covered as well.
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

// The sizes follow from 128 kB per tile: 36 * 128 = 4608 kB, which is 4.5 MB and printed as 4, and
// 144 * 128 = 18432 kB, which is 18 MB. The total of 23040 kB is 22.5 MB and printed as 22. The
// whole output is compared, so an extra line fails too.
TEST_F(CommandLineProgramTest, TheEstimatePrintsALinePerLevelAndTheTotal) {
    const ProcessEnd end =
        Run({QStringLiteral("estimate"), QStringLiteral("--lat"), QStringLiteral("50.1"),
             QStringLiteral("--lon"), QStringLiteral("6.98"), QStringLiteral("--zoom"),
             QStringLiteral("13-14")});
    ASSERT_EQ(end.exitCode, 0) << Text(end);
    EXPECT_EQ(end.out, "centre 50.1 6.98, corner 50.19 7.125, radius 10 km\n"
                       "zoom 13: 36 tiles, 4608 kB, 4 MB\n"
                       "zoom 14: 144 tiles, 18432 kB, 18 MB\n"
                       "total: 180 tiles, 23040 kB, 22 MB\n");
    EXPECT_EQ(end.err, "");
}

// The tiles an area touches (full) or those around its rounded centre (centred, the default):
// kestrel.ini's TileCoverage, which --coverage overrides; the counts are the window's.
TEST_F(CommandLineProgramTest, TheCoverageOfKestrelIniOrOfTheOption) {
    // Zoom 9 is where the two ways of counting clearly differ; zoom 12 is checked beside it as a
    // level with more tiles.
    const QStringList estimate{QStringLiteral("estimate"), QStringLiteral("--lat=50.1"),
                               QStringLiteral("--lon=6.98"), QStringLiteral("--zoom=9,12")};
    // Builds the beginning of an estimate line, such as "zoom 9: 0 tiles", and leaves out the
    // sizes that follow.
    const auto line = [](const AreaEstimate& area, int z) {
        return QStringLiteral("zoom %1: %2 tiles").arg(z).arg(area.zooms[z].count).toStdString();
    };
    const Result<AreaEstimate> centred = EstimateArea(50.1, 6.98, 10, kPi, TileCoverage::Centred);
    const Result<AreaEstimate> full = EstimateArea(50.1, 6.98, 10, kPi, TileCoverage::Full);
    ASSERT_TRUE(centred && full);
    // A condition of the test, not its aim: unless centred gives 0 and full more than 0 at zoom 9,
    // the runs below could not show which one was used.
    ASSERT_EQ(centred->zooms[9].count, 0) << "the rounding that misses the area at zoom 9";
    ASSERT_GT(full->zooms[9].count, 0);

    // kestrel.ini has no TileCoverage yet, so here the option alone decides.
    ProcessEnd end =
        Run(estimate + QStringList{QStringLiteral("--coverage"), QStringLiteral("full")});
    ASSERT_EQ(end.exitCode, 0) << Text(end);
    EXPECT_NE(end.out.find(line(*full, 9)), std::string::npos) << Text(end);
    EXPECT_NE(end.out.find(line(*full, 12)), std::string::npos) << Text(end);

    // Now the file says full. The run without the option has to follow it, and the one with
    // --coverage=centred has to go against it.
    WriteSettings("TileCoverage=full\r\n");
    end = Run(estimate);
    EXPECT_NE(end.out.find(line(*full, 9)), std::string::npos) << Text(end);
    end = Run(estimate + QStringList{QStringLiteral("--coverage=centred")});
    EXPECT_NE(end.out.find(line(*centred, 9)), std::string::npos) << Text(end);
    EXPECT_NE(end.out.find(line(*centred, 12)), std::string::npos) << Text(end);
}

// ---- the download

// The window's download of an area and the command line's of the same area: the same requests
// in the same order, the same files; again for a second run, which asks only for the tile that
// failed, the others being current in the store's index.
TEST_F(CommandLineProgramTest, TheDownloadIsTheWindows) {
    // Each side gets a folder of its own with its own index, so the window's run cannot make tiles
    // look current to the command line.
    const QString windowTiles = WorkFile(QStringLiteral("window"));
    const QString lineTiles = WorkFile(QStringLiteral("line"));
    ASSERT_TRUE(QDir().mkpath(windowTiles));
    // The first tile of zoom 13 fails.
    const Result<AreaEstimate> area = EstimateArea(50.1, 6.98, 5, kPi);
    ASSERT_TRUE(area.has_value());
    const TileRange& r13 = area->zooms[13].range;
    // XFirst and YFirst lie one before the first tile, hence the + 1. The list is filled before
    // either side sends a request, so reading it in Respond needs no further care.
    missing = {
        QStringLiteral("/13/%1/%2.png").arg(r13.XFirst + 1).arg(r13.YFirst + 1).toStdString()};

    FakeMainWindow window;
    Form form(window, appDir.path());
    form.Load();
    window.Show();
    form.Activate();
    window.Combo2().SetText(QStringLiteral("5km"));
    window.TypeText(window.t_Lat1(), QStringLiteral("50,1"));
    window.TypeText(window.t_Lon1(), QStringLiteral("6,98"));
    window.LeaveField(window.t_Lon1());
    // The levels are ticked as 12, 14, 13 and given to the command line as "14,12-13". Both sides
    // must work through them in ascending order, whatever the order of choosing.
    window.ClickCheckBox(window.Check1(12));
    window.ClickCheckBox(window.Check1(14));
    window.ClickCheckBox(window.Check1(13));
    window.Dir1().SetPath(windowTiles);

    const QStringList arguments{QStringLiteral("download"), QStringLiteral("--lat"),
                                QStringLiteral("50.1"),     QStringLiteral("--lon=6.98"),
                                QStringLiteral("--radius"), QStringLiteral("5"),
                                QStringLiteral("--zoom"),   QStringLiteral("14,12-13"),
                                QStringLiteral("--dir"),    lineTiles};
    // The first round fills both stores, the second finds them filled. The missing tile stays
    // missing, so both rounds end with one failure.
    for (int round = 1; round <= 2; ++round) {
        // The server's record grows through the whole test. The two sizes taken before each side
        // starts cut out the part that belongs to it.
        const std::size_t before = server.Requests().size();
        // Emptied so that messages[0] further down is the one of this round.
        window.messages.clear();
        // The requests are read straight after this, so the test counts on the download being over
        // when Click returns.
        window.Click(window.cmd_Download());
        const std::vector<test::SeenRequest> seen = server.Requests();
        std::vector<std::string> windowPaths, windowSince;
        for (std::size_t i = before; i < seen.size(); ++i) {
            windowPaths.push_back(seen[i].path);
            // Only whether the header was sent is kept, because the times themselves may differ
            // between the two stores.
            windowSince.push_back(seen[i].ifModifiedSince.empty() ? "" : "since");
        }
        // One message box for the one failed tile.
        ASSERT_EQ(window.messages.size(), 1u);

        const std::size_t between = server.Requests().size();
        const ProcessEnd end = Run(arguments);
        EXPECT_EQ(end.exitCode, 1) << "a tile failed\n" << Text(end);
        const std::vector<test::SeenRequest> lineSeen = server.Requests();
        std::vector<std::string> linePaths, lineSince;
        for (std::size_t i = between; i < lineSeen.size(); ++i) {
            linePaths.push_back(lineSeen[i].path);
            lineSince.push_back(lineSeen[i].ifModifiedSince.empty() ? "" : "since");
        }
        // The lists keep their order, so this compares the sequence of requests as well as their
        // number. MaxParallelTransfers=1 in kestrel.ini makes that sequence fixed.
        EXPECT_EQ(linePaths, windowPaths) << "round " << round;
        EXPECT_EQ(lineSince, windowSince) << "round " << round;
        EXPECT_EQ(FilesBelow(lineTiles), FilesBelow(windowTiles)) << "round " << round;
        // At a radius of 5 km zoom 12 has 0 tiles, zoom 13 has 16 and zoom 14 has 36, which makes
        // 52 requests. In the second round the failed tile is the only one asked for.
        EXPECT_EQ(windowPaths.size(), round == 1 ? 0u + 16u + 36u : 1u);
        // The window's message box is the console's line.
        const std::string failure = window.messages[0]
                                        .text.replace(QStringLiteral("\r\n"), QStringLiteral(": "))
                                        .toStdString();
        EXPECT_NE(end.err.find(failure + "\n"), std::string::npos) << Text(end);
        EXPECT_NE(end.err.find("Zoom 12: 0 Kacheln\nZoom 13: 16 Kacheln\n"), std::string::npos)
            << Text(end);
        EXPECT_NE(end.err.find("Zoom 14: 36 Kacheln\n"), std::string::npos) << Text(end);
        // Of 52 tiles one fails, which leaves 51: new in the first round and current in the
        // second.
        const std::string summary =
            round == 1 ? "download: 52 tiles, 51 new, 0 unchanged, 0 current, 1 failed"
                       : "download: 52 tiles, 0 new, 0 unchanged, 51 current, 1 failed";
        EXPECT_EQ(end.out.rfind(summary, 0), 0u) << Text(end);
    }
}

// Here --server is an address instead of the number of an entry, and --quiet has to keep even the
// progress off standard error.
TEST_F(CommandLineProgramTest, TheDownloadSummaryAsJson) {
    const ProcessEnd end =
        Run({QStringLiteral("download"), QStringLiteral("--city"), QStringLiteral("Trier"),
             QStringLiteral("--zoom"), QStringLiteral("12"), QStringLiteral("--server"),
             server.Base() + QStringLiteral("osm/"), QStringLiteral("--json"),
             QStringLiteral("--quiet")});
    ASSERT_EQ(end.exitCode, 0) << Text(end);
    EXPECT_EQ(end.err, "");
    const QJsonObject json = JsonOf(end.out);
    EXPECT_EQ(json.value(QStringLiteral("command")).toString(), QStringLiteral("download"));
    EXPECT_EQ(json.value(QStringLiteral("end")).toString(), QStringLiteral("finished"));
    EXPECT_EQ(json.value(QStringLiteral("tiles")).toInt(), 4);
    EXPECT_EQ(json.value(QStringLiteral("new")).toInt(), 4);
    EXPECT_EQ(json.value(QStringLiteral("failed")).toInt(), 0);
    // The server sent the same picture four times. The cast makes the product 64 bits wide, like
    // the JSON value it is compared with.
    EXPECT_EQ(json.value(QStringLiteral("bytes")).toInteger(), 4 * qint64(tile.size()));
    // The address given to --server has to stand in front of the zoom level in the request path.
    EXPECT_EQ(Paths().front().rfind("/osm/12/", 0), 0u);
    // The default folder is the working folder.
    EXPECT_EQ(QDir(WorkFile(QStringLiteral("tile/12")))
                  .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                  .size(),
              2);
}

// What the window's job needs is read from kestrel.ini as in the window; an entry that is not
// set there keeps the run from starting.
TEST_F(CommandLineProgramTest, AServerEntryThatIsNotSetCannotStart) {
    // Entry 4 needs CommercialTileServer, which WriteSettings leaves out unless it is passed in.
    const ProcessEnd end =
        Run({QStringLiteral("download"), QStringLiteral("--lat=50.1"), QStringLiteral("--lon=6.98"),
             QStringLiteral("--zoom=12"), QStringLiteral("--server=4")});
    EXPECT_EQ(end.exitCode, 3) << Text(end);
    EXPECT_NE(end.err.find("fehlt die Einstellung CommercialTileServer"), std::string::npos)
        << Text(end);
    // The summary is printed even though nothing began, with all counts at zero and "nicht
    // begonnen" at its end, so a reader of standard output gets its usual line.
    EXPECT_EQ(
        end.out.rfind("download: 0 tiles, 0 new, 0 unchanged, 0 current, 0 failed, 0.0 MB, ", 0),
        0u)
        << Text(end);
    EXPECT_NE(end.out.find(", nicht begonnen\n"), std::string::npos);
    EXPECT_TRUE(Paths().empty());
}

// Without its data file a subcommand that needs it cannot start.
TEST_F(CommandLineProgramTest, WithoutItsDataFileItCannotStart) {
    // Removes the copy in the application folder. Giving a city makes the program look it up in
    // this file.
    ASSERT_TRUE(QFile::remove(AppFile("staedte.txt")));
    ProcessEnd end = Run({QStringLiteral("estimate"), QStringLiteral("--city=Trier")});
    EXPECT_EQ(end.exitCode, 3) << Text(end);
    EXPECT_NE(end.err.find("kestrel estimate: "), std::string::npos) << Text(end);
    EXPECT_NE(end.err.find("staedte.txt"), std::string::npos) << Text(end);
    // Coordinates need no city list.
    end = Run({QStringLiteral("estimate"), QStringLiteral("--lat=50"), QStringLiteral("--lon=7")});
    EXPECT_EQ(end.exitCode, 0) << Text(end);

    // The city list is still gone, but coordinates are given, so presets2.txt is what the poi run
    // lacks.
    ASSERT_TRUE(QFile::remove(AppFile("presets2.txt")));
    end = Run({QStringLiteral("poi"), QStringLiteral("--lat=50"), QStringLiteral("--lon=7"),
               QStringLiteral("--out=pois")});
    EXPECT_EQ(end.exitCode, 3) << Text(end);
    EXPECT_NE(end.err.find("presets2.txt"), std::string::npos) << Text(end);
    EXPECT_TRUE(Paths().empty());
    // The output folder must not be created before the data files have been read.
    EXPECT_FALSE(QFile::exists(WorkFile(QStringLiteral("pois"))));
}

// The key of kestrel.ini or of the environment is sent to the server and shown nowhere: not in
// a failure, not in the summary, not in the JSON, also where it was typed into --server.
TEST_F(CommandLineProgramTest, NoOutputHoldsTheKey) {
    // Adds the commercial server and its key to the settings; the entries 4 and 5 are then used
    // with this key.
    WriteSettings("CommercialTileServer=" + Local().toLatin1() +
                  "\r\nTileApiKey=" + kKey.toLatin1() + "\r\n");
    // One tile of the area is made to fail on purpose: a failure is reported with the tile's
    // address, and the address contains the key.
    missing = {"/12/2127/1387.png"};
    // Puts the configured key into the path of a typed address, where it did not come from the
    // settings and must be hidden all the same.
    const QString typed = server.Base() + kKey + QStringLiteral("/typed/");
    for (const QStringList& arguments :
         {QStringList{QStringLiteral("--server"), QStringLiteral("4")},
          QStringList{QStringLiteral("--server"), typed},
          QStringList{QStringLiteral("--server"), QStringLiteral("5"), QStringLiteral("--json")}}) {
        const ProcessEnd end =
            Run(QStringList{QStringLiteral("download"), QStringLiteral("--lat"),
                            QStringLiteral("50.1"), QStringLiteral("--lon"), QStringLiteral("6.98"),
                            QStringLiteral("--zoom"), QStringLiteral("12")} +
                arguments);
        EXPECT_EQ(end.exitCode, 1) << Text(end);
        EXPECT_EQ(end.out.find(kKey.toStdString()), std::string::npos) << Text(end);
        EXPECT_EQ(end.err.find(kKey.toStdString()), std::string::npos) << Text(end);
        // The key's name in braces stands where the key was, so the address stays readable in the
        // message. This also shows that the failure was really printed, without which the two
        // searches above would prove little.
        EXPECT_NE(end.err.find("/{TileApiKey}/"), std::string::npos) << Text(end);
    }
    // From the environment, which wins over the file.
    const QString other = QStringLiteral("fedcba9876543210fedcba9876543210");
    // The environment holds a different key from the file's, so the paths at the server tell which
    // of the two was used.
    const ProcessEnd end =
        Run({QStringLiteral("download"), QStringLiteral("--lat=50.1"), QStringLiteral("--lon=6.98"),
             QStringLiteral("--zoom=12"), QStringLiteral("--server=6")},
            {QStringLiteral("KESTREL_TILE_API_KEY=") + other});
    // The same missing tile fails again, so this run too prints an address.
    EXPECT_EQ(end.exitCode, 1) << Text(end);
    EXPECT_EQ((end.out + end.err).find(other.toStdString()), std::string::npos) << Text(end);
    // That the key is absent from the output would also be true if it had been dropped, so one
    // request path at least must contain it. The earlier runs used the other key and cannot
    // satisfy this.
    bool sent = false;
    for (const std::string& path : Paths())
        sent = sent || path.find(other.toStdString()) != std::string::npos;
    EXPECT_TRUE(sent);
}

// The command line neither reads the window's saved controls nor writes them, and opens no
// display: it runs with DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM unset, as from cron.
TEST_F(CommandLineProgramTest, NoDisplayAndNoControlsIni) {
    // Each saved control contradicts the run below: another server, latitude 10, zoom 9 and a
    // radius of 100 km. If one were read, the request paths or the number of tiles would change.
    const QByteArray saved = "[Controls Form1]\r\nCombo3=http://127.0.0.1:1/\r\nt_Lat1=10\r\n"
                             "Check1(9)=1\r\nCombo2=100km\r\n";
    ASSERT_TRUE(WriteBytes(AppFile("Controls.ini"), saved));
    // The time is kept along with the bytes, since rewriting the same content would leave the
    // bytes equal.
    const QDateTime changed = QFileInfo(AppFile("Controls.ini")).lastModified();
    // Checks the list that Run passes to the child, so that the test does not quietly lose its
    // point if Environment is extended.
    for (const QString& name : Environment())
        ASSERT_FALSE(name.startsWith(QLatin1String("DISPLAY=")) ||
                     name.startsWith(QLatin1String("WAYLAND_DISPLAY=")) ||
                     name.startsWith(QLatin1String("QT_QPA_PLATFORM=")));
    const ProcessEnd end =
        Run({QStringLiteral("download"), QStringLiteral("--lat"), QStringLiteral("50.1"),
             QStringLiteral("--lon"), QStringLiteral("6.98"), QStringLiteral("--zoom"),
             QStringLiteral("12")});
    ASSERT_EQ(end.exitCode, 0) << Text(end);
    // The server of kestrel.ini's default entry, not the one in Controls.ini; the radius 10 km.
    EXPECT_EQ(Paths().size(), 8u);
    EXPECT_EQ(Paths().front().rfind("/Tiles/tile/12/", 0), 0u);
    EXPECT_EQ(ReadBytes(AppFile("Controls.ini")), saved);
    EXPECT_EQ(QFileInfo(AppFile("Controls.ini")).lastModified(), changed);
    // Nor may a new Controls.ini appear in the user's configuration folder.
    EXPECT_FALSE(QFile::exists(user.filePath(QStringLiteral("config/kestrel/Controls.ini"))));
    // The tiles were decoded (a broken one would be a failure) without a display.
    EXPECT_EQ(end.out.rfind("download: 8 tiles, 8 new, 0 unchanged, 0 current, 0 failed", 0), 0u)
        << Text(end);
}

// SIGINT and SIGTERM stop the run as the window's stop does: the tile under way is abandoned
// and leaves nothing, the tiles before it stay, the summary says "abgebrochen", the exit code
// is 130.
class StopSignal : public CommandLineProgramTest, public ::testing::WithParamInterface<int> {};

// Holds the run at a known point, sends the signal there and then compares the files with the
// requests that had been answered.
TEST_P(StopSignal, StopsTheRunAndLeavesNothingPartial) {
    {
        std::lock_guard lock(mutex);
        // The fifth reply is held, so four tiles are complete and one is under way when the signal
        // comes. The value is set under the lock and before the child starts.
        holdBack = 5;
    }
    ProgramRun child;
    ASSERT_TRUE(child.Start(AppFile("kestrel"),
                            {QStringLiteral("download"), QStringLiteral("--lat=50.1"),
                             QStringLiteral("--lon=6.98"), QStringLiteral("--zoom=13"),
                             QStringLiteral("--dir=tiles")},
                            Environment(), work.path()));
    // Waits for the fifth request by polling, for up to 2000 * 5 ms = 10 seconds. The child sends
    // one request after the other, so no sixth can come while the fifth is held.
    for (int i = 0; i < 2000 && server.Requests().size() < 5; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(server.Requests().size(), 5u);
    const auto signalled = std::chrono::steady_clock::now();
    child.Signal(GetParam());
    const ProcessEnd end = child.Wait(std::chrono::seconds(10));
    // The server would hold the reply for 20 seconds, so ending within 2 shows that the transfer
    // was broken off and not waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(2));
    // The code is the same for both signals, so a caller cannot tell SIGINT from SIGTERM by it.
    EXPECT_EQ(end.exitCode, 130) << Text(end);
    // The abandoned tile counts neither as new nor as failed: 4 of the 36 tiles are new and the
    // rest do not appear in the counts.
    EXPECT_EQ(end.out.rfind("download: 36 tiles, 4 new, 0 unchanged, 0 current, 0 failed, ", 0), 0u)
        << Text(end);
    EXPECT_NE(end.out.find(", abgebrochen\n"), std::string::npos) << Text(end);

    std::map<QString, QByteArray> files = FilesBelow(WorkFile(QStringLiteral("tiles")));
    // erase returns 1 if the index was there. After it exactly four files may remain, so a partial
    // tile or a temporary file would be noticed.
    EXPECT_EQ(files.erase(QStringLiteral("tile/.kestrel-store.sqlite")), 1u);
    ASSERT_EQ(files.size(), 4u);
    const std::vector<std::string> paths = Paths();
    // The first four requests are the answered ones. Cutting "/Tiles/tile" off the request path
    // and putting "tile" in front gives the stored name, so "/Tiles/tile/13/x/y.png" becomes
    // "tile/13/x/y.png".
    for (std::size_t i = 0; i < 4; ++i) {
        const QString stored = QStringLiteral("tile") + QString::fromStdString(paths[i]).mid(
                                                            QStringLiteral("/Tiles/tile").size());
        ASSERT_EQ(files.count(stored), 1u) << stored.toStdString();
        EXPECT_EQ(files.at(stored).toStdString(), tile);
    }
}

// The names are spelled out because the parameter is a plain signal number.
INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) { return info.param == SIGINT ? "Int" : "Term"; });

// On a terminal the progress is one line that redraws itself; the summary stands on its own.
TEST_F(CommandLineProgramTest, OnATerminalTheProgressRedrawsItself) {
    // The last argument of Start, true, runs the child on a terminal. The progress is then looked
    // for in err and the summary in out, as in the other tests.
    ProgramRun child;
    ASSERT_TRUE(child.Start(AppFile("kestrel"),
                            {QStringLiteral("download"), QStringLiteral("--lat=50.1"),
                             QStringLiteral("--lon=6.98"), QStringLiteral("--zoom=12-13")},
                            Environment(), work.path(), true));
    const ProcessEnd end = child.Wait();
    ASSERT_EQ(end.exitCode, 0) << Text(end);
    // The bar is 20 characters wide, empty at 0 and full at 44, the 8 tiles of zoom 12 plus the 36
    // of zoom 13. The leading carriage return is what draws each state over the one before.
    EXPECT_NE(end.err.find("\r[--------------------] 0/44 Kacheln"), std::string::npos)
        << Text(end);
    EXPECT_NE(end.err.find("\r[####################] 44/44 Kacheln"), std::string::npos)
        << Text(end);
    EXPECT_EQ(end.err.find("Zoom 12: 8 Kacheln\n"), std::string::npos) << "no plain lines";
    // At the end the cursor goes back to the start of the line and the line is erased, so the
    // summary does not begin behind a leftover bar.
    EXPECT_EQ(end.err.substr(end.err.size() - 4), "\r\x1b[K");
    EXPECT_EQ(end.out.rfind("download: 44 tiles, 44 new", 0), 0u) << Text(end);
}

// ---- the conversion

class ConversionProgramTest : public CommandLineProgramTest {
protected:
    // Stores the bytes as they are, which lets a test plant a broken tile, and makes the folders
    // for level and column first because WriteBytes does not. A failed assertion leaves only this
    // helper; the test goes on and is still marked as failed.
    void AddTile(const QString& relative, const QByteArray& bytes) {
        const QString path = WorkFile(QStringLiteral("Karten/tile/") + relative);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        ASSERT_TRUE(WriteBytes(path, bytes));
    }
};

TEST_F(ConversionProgramTest, ConvertsTheTileStoreEndToEnd) {
    for (const char* name : {"12/2126/1387.png", "12/2126/1388.png", "13/4253/2774.png"})
        AddTile(QString::fromLatin1(name), QByteArray::fromStdString(tile));
    // This tile has the name of a picture but not its content, so its conversion has to fail while
    // the other three go through.
    AddTile(QStringLiteral("13/4253/2775.png"), "no picture");
    const ProcessEnd end = Run({QStringLiteral("convert"), QStringLiteral("--dir"),
                                QStringLiteral("Karten"), QStringLiteral("--json")});
    // One failed tile is enough for exit code 1, although three were converted.
    EXPECT_EQ(end.exitCode, 1) << Text(end);
    const QJsonObject json = JsonOf(end.out);
    EXPECT_EQ(json.value(QStringLiteral("tiles")).toInt(), 4);
    EXPECT_EQ(json.value(QStringLiteral("converted")).toInt(), 3);
    EXPECT_EQ(json.value(QStringLiteral("failed")).toInt(), 1);
    // The results lie under tilemrl beside tile, with the same level, column and row in their
    // paths.
    for (const char* name : {"12/2126/1387.mrl", "12/2126/1388.mrl", "13/4253/2774.mrl"})
        EXPECT_GT(
            QFileInfo(WorkFile(QStringLiteral("Karten/tilemrl/") + QLatin1String(name))).size(), 16)
            << name;
    // No .bmp may be left anywhere below the folder, neither from the tiles that were converted
    // nor from the one that failed.
    for (const auto& [path, bytes] : FilesBelow(WorkFile(QStringLiteral("Karten"))))
        EXPECT_FALSE(path.endsWith(QLatin1String(".bmp"))) << path.toStdString();
    // One line per zoom folder, and the failed tile on one line with its path.
    EXPECT_NE(end.err.find("Zoom 12: ab Kachel "), std::string::npos) << Text(end);
    EXPECT_NE(end.err.find("Zoom 13: ab Kachel "), std::string::npos) << Text(end);
    EXPECT_NE(end.err.find(WorkFile(QStringLiteral("Karten/tile/13/4253/2775.png")).toStdString()),
              std::string::npos)
        << Text(end);
}

// A tile that was converted before and has not changed since is counted as current and left out,
// unless --all is given.
TEST_F(ConversionProgramTest, ASecondRunSkipsCurrentTilesUnlessAllIsAsked) {
    for (const char* name : {"12/2126/1387.png", "12/2126/1388.png"})
        AddTile(QString::fromLatin1(name), QByteArray::fromStdString(tile));
    const QStringList convert{QStringLiteral("convert"), QStringLiteral("--dir=Karten")};
    // The first run, which converts both tiles; the counts below depend on it.
    ASSERT_EQ(Run(convert).exitCode, 0);
    const ProcessEnd again = Run(convert);
    EXPECT_EQ(again.exitCode, 0) << Text(again);
    EXPECT_EQ(again.out.rfind("convert: 2 tiles, 0 converted, 2 current, 0 failed", 0), 0u)
        << Text(again);
    // The same store a third time: --all converts both tiles again, and current drops from 2 to 0.
    const ProcessEnd all =
        Run(convert + QStringList{QStringLiteral("--all"), QStringLiteral("--json")});
    EXPECT_EQ(all.exitCode, 0) << Text(all);
    const QJsonObject json = JsonOf(all.out);
    EXPECT_EQ(json.value(QStringLiteral("converted")).toInt(), 2);
    EXPECT_EQ(json.value(QStringLiteral("current")).toInt(), 0);
}

// The working folder is empty and --dir is not given, so the program looks for tile right there
// and names the full path in its message. The summary with its zeros is printed all the same.
TEST_F(ConversionProgramTest, WithoutATileStoreItCannotStart) {
    const ProcessEnd end = Run({QStringLiteral("convert")});
    EXPECT_EQ(end.exitCode, 3) << Text(end);
    EXPECT_NE(end.err.find("Es gibt keinen Kachelordner " +
                           WorkFile(QStringLiteral("tile")).toStdString()),
              std::string::npos)
        << Text(end);
    EXPECT_EQ(end.out.rfind("convert: 0 tiles, 0 converted, 0 current, 0 failed", 0), 0u)
        << Text(end);
}

TEST_F(ConversionProgramTest, WithoutTheConverterItCannotStart) {
    // A tile is there, so the missing converter is the one thing that keeps the run from starting.
    AddTile(QStringLiteral("12/2126/1387.png"), QByteArray::fromStdString(tile));
    ASSERT_TRUE(QFile::remove(AppFile("marlconv")));
    const ProcessEnd end = Run({QStringLiteral("convert"), QStringLiteral("--dir=Karten")});
    EXPECT_EQ(end.exitCode, 3) << Text(end);
    EXPECT_NE(end.err.find("fehlt oder ist nicht ausführbar"), std::string::npos) << Text(end);
}

// ---- the points of interest

// The query of the window's area and categories, its answers and its database, into --out.
TEST_F(CommandLineProgramTest, ThePoiQueryEndToEnd) {
    // Set before the run, so that the second of the six requests gets a 500 and the test can see
    // whether the others go on.
    failCafe = true;
    // Decimal commas are used as in the window. Food names a group of five rows and shop=bakery a
    // single predicate without its brackets, which makes six categories.
    const ProcessEnd end =
        Run({QStringLiteral("poi"), QStringLiteral("--lat"), QStringLiteral("50,1"),
             QStringLiteral("--lon"), QStringLiteral("6,98"), QStringLiteral("--category"),
             QStringLiteral("Food"), QStringLiteral("--category=shop=bakery"),
             QStringLiteral("--out"), QStringLiteral("pois")});
    EXPECT_EQ(end.exitCode, 1) << Text(end);
    // The window's numbers: the bounding box of its fields, the rows of presets2.txt.
    const Result<QString> box =
        BoundingBoxPredicate(QStringLiteral("50,1"), QStringLiteral("6,98"),
                             QStringLiteral("50,19"), QStringLiteral("7,125"));
    ASSERT_TRUE(box.has_value());
    std::vector<std::string> expected;
    // The requests come in this order, the group first and then the single predicate. The failed
    // one is among them, and a repeated request would break the equality.
    for (const char* predicate : {"[amenity=restaurant]", "[amenity=cafe]", "[amenity=fast_food]",
                                  "[amenity=pub]", "[amenity=biergarten]", "[shop=bakery]"})
        expected.push_back("/api/xapi?node" + std::string(predicate) + box->toStdString());
    // The server's side writes targets under this mutex, so the test takes it for reading too.
    std::lock_guard lock(mutex);
    EXPECT_EQ(targets, expected);
    const QStringList stored =
        QDir(WorkFile(QStringLiteral("pois/poi"))).entryList(QDir::Files, QDir::Name);
    // A category that fails leaves no file, and the others keep their numbers: Food002.xml is
    // absent between 001 and 003.
    EXPECT_EQ(stored.join(QLatin1Char(' ')),
              QStringLiteral("Food001.xml Food003.xml Food004.xml Food005.xml Shop013.xml"));
    // The stored file names the query it came from, predicate and box together.
    EXPECT_TRUE(ReadBytes(WorkFile(QStringLiteral("pois/poi/Shop013.xml")))
                    .contains("[shop=bakery]" + box->toLatin1()));
    EXPECT_GT(QFileInfo(WorkFile(QStringLiteral("pois/QTMX_Table3.pdb"))).size(), 78);
    // The failed category is named on one line; the summary counts it.
    EXPECT_NE(end.err.find("Food [amenity=cafe]: HTTP 500"), std::string::npos) << Text(end);
    EXPECT_NE(end.err.find("1 von 6: Food [amenity=restaurant]\n"), std::string::npos) << Text(end);
    // The one stored reply holds 3 records and goes out for each category that succeeds, so the
    // count is 5 * 3 = 15.
    EXPECT_EQ(end.out.rfind("poi: 6 categories, 5 fetched, 1 failed, 15 records, ", 0), 0u)
        << Text(end);
}

// kestrel.ini's default way of asking: one Overpass QL request for the categories, the area
// the window's, the reply split into the categories' files.
TEST_F(CommandLineProgramTest, ThePoiQueryInOneRequest) {
    // Takes the place of the fixture's server for this test and keeps the queries in parsed form,
    // so they can be checked by content instead of by text.
    test::OverpassServer overpass;
    overpass.AddFeature({"node", 1, 50.73, 7.1, {{"amenity", "restaurant"}, {"name", "Eins"}}});
    overpass.AddFeature({"way", 2, 50.74, 7.1, {{"amenity", "cafe"}, {"name", "Zwei"}}});
    // A feature outside the group that was asked for; it must not turn up among the records.
    overpass.AddFeature({"node", 3, 50.73, 7.1, {{"shop", "bakery"}, {"name", "Drei"}}});
    // Replaces the fixture's kestrel.ini, and with it the PoiProtocol line that asks for one
    // request per category.
    ASSERT_TRUE(WriteBytes(AppFile("kestrel.ini"),
                           "[Settings]\r\nPoiServer=" + overpass.Base().toLatin1() + "\r\n"));
    const ProcessEnd end = Run({QStringLiteral("poi"), QStringLiteral("--city=Bonn"),
                                QStringLiteral("--category=Food"), QStringLiteral("--out=pois"),
                                QStringLiteral("--json")});
    ASSERT_EQ(end.exitCode, 0) << Text(end);
    const QJsonObject json = JsonOf(end.out);
    // The reply has features for restaurant and cafe only, yet all five categories count as
    // fetched: an empty result is not a failure.
    EXPECT_EQ(json.value(QStringLiteral("categories")).toInt(), 5);
    EXPECT_EQ(json.value(QStringLiteral("fetched")).toInt(), 5);
    EXPECT_EQ(json.value(QStringLiteral("records")).toInt(), 2);
    EXPECT_NE(end.err.find("5 Kategorien in einer Abfrage\n"), std::string::npos) << Text(end);

    const std::vector<test::InterpreterRequest> requests = overpass.Requests();
    // Stops the test if there is no request, because the next line reads the first one.
    ASSERT_EQ(requests.size(), 1u);
    const test::ParsedQuery& query = requests[0].query;
    ASSERT_TRUE(query.ok) << query.error;
    const std::vector<std::pair<std::string, std::string>> food{{"amenity", "restaurant"},
                                                                {"amenity", "cafe"},
                                                                {"amenity", "fast_food"},
                                                                {"amenity", "pub"},
                                                                {"amenity", "biergarten"}};
    EXPECT_EQ(query.predicates, food);
    // The box of the window's fields for Bonn and 10 km.
    const double lat = *ParseFieldNumber(FormatFieldNumber(50.73438));
    const double lon = *ParseFieldNumber(FormatFieldNumber(7.09549));
    const Result<AreaEstimate> area = EstimateArea(lat, lon, 10, kPi);
    ASSERT_TRUE(area.has_value());
    EXPECT_DOUBLE_EQ(query.north, area->corner.lat);
    EXPECT_DOUBLE_EQ(query.east, area->corner.lon);
    // The corner is the north-eastern one, and the box reaches as far to the other side of the
    // centre. South is therefore 2 * lat - corner.lat; the small tolerance covers the rounding.
    EXPECT_NEAR(query.south, 2 * lat - area->corner.lat, 1e-9);
    EXPECT_NEAR(query.west, 2 * lon - area->corner.lon, 1e-9);
    // The categories without a feature get a file as well, so the combined query leaves the same
    // set of names as separate requests would.
    EXPECT_EQ(QDir(WorkFile(QStringLiteral("pois/poi"))).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("Food001.xml"), QStringLiteral("Food002.xml"),
                           QStringLiteral("Food003.xml"), QStringLiteral("Food004.xml"),
                           QStringLiteral("Food005.xml")}));
}

// The category is given here as a predicate in its brackets, and the fixture's server answers it
// with its 3 records.
TEST_F(CommandLineProgramTest, ThePoiSummaryAsJson) {
    const ProcessEnd end =
        Run({QStringLiteral("poi"), QStringLiteral("--city"), QStringLiteral("Bonn"),
             QStringLiteral("--category"), QStringLiteral("[amenity=restaurant]"),
             QStringLiteral("--out"), QStringLiteral("pois"), QStringLiteral("--json")});
    ASSERT_EQ(end.exitCode, 0) << Text(end);
    const QJsonObject json = JsonOf(end.out);
    EXPECT_EQ(json.value(QStringLiteral("end")).toString(), QStringLiteral("finished"));
    EXPECT_EQ(json.value(QStringLiteral("categories")).toInt(), 1);
    EXPECT_EQ(json.value(QStringLiteral("fetched")).toInt(), 1);
    EXPECT_EQ(json.value(QStringLiteral("records")).toInt(), 3);
    // The JSON check also covers the list of failures, which has to be empty after a complete run.
    EXPECT_EQ(json.value(QStringLiteral("failedCategories")).toArray().size(), 0);
    // --out was relative, but the summary gives the full path, so a script can open the database
    // from any folder.
    EXPECT_EQ(json.value(QStringLiteral("database")).toString(),
              WorkFile(QStringLiteral("pois/QTMX_Table3.pdb")));
}

} // namespace
} // namespace kestrel
