#include "app/Form.h"

#include "FakeMainWindow.h"
#include "LocalServer.h"
#include "PrivateProfileFunctions.h"
#include "QStringPrinting.h"
#include "base/ProgramState.h"
#include "download/TileServers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <thread>

namespace kestrel {
namespace {

using test::FakeMainWindow;
using test::LocalServer;

const QString kSection = QStringLiteral("Controls Form1");

// A fresh application folder with a small city list, a fake window and the program logic. The
// tile servers of kestrel.ini are a local server that answers with a tile; the commercial
// service is not set. The user's folders are fresh ones too.
class FormTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(appDir.isValid());
        ASSERT_TRUE(user.isValid());
        qputenv("XDG_CONFIG_HOME", user.filePath(QStringLiteral("config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", user.filePath(QStringLiteral("data")).toLocal8Bit());
        qputenv("XDG_CACHE_HOME", user.filePath(QStringLiteral("cache")).toLocal8Bit());
        WriteFile(QStringLiteral("staedte.txt"),
                  "\"Bonn\",7.1,50.73,0\r\n\"Kapstadt\",18.42,-33.9,0\r\n");
        qunsetenv("KESTREL_TILE_API_KEY");
        const QByteArray local = server.Base().chopped(1).toLatin1();
        WriteFile(QStringLiteral("kestrel.ini"), "[Settings]\r\nOsmTileServer=" + local +
                                                     "\r\nTahTileServer=" + local +
                                                     "\r\nCycleTileServer=" + local + "\r\n");
        server.SetRespond([](const httplib::Request&, httplib::Response& response) {
            response.set_content(test::PngBytes(), "image/png");
        });
        WriteFile(
            QStringLiteral("presets2.txt"),
            "Food\r\nRestaurant\r\n[amenity=restaurant]\r\nPark\r\nPark\r\n[leisure=park]\r\n");
        Recreate();
    }

    void WriteFile(const QString& name, const QByteArray& bytes) {
        QFile file(QDir(appDir.path()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QString IniFile() const { return QDir(appDir.path()).filePath(QStringLiteral("Controls.ini")); }

    // A new start of the program over the same application folder.
    void Recreate() {
        form.reset();
        window = std::make_unique<FakeMainWindow>();
        form = std::make_unique<Form>(*window, appDir.path());
    }

    void Start() {
        form->Load();
        window->Show();
        form->Activate();
    }

    QTemporaryDir appDir;
    QTemporaryDir user;
    LocalServer server;
    std::unique_ptr<FakeMainWindow> window;
    std::unique_ptr<Form> form;
};

TEST_F(FormTest, StartUpComputesNothingWhileInvisible) {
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

    QStringList radii;
    for (int i = 0; i < w.Combo2().ListCount(); ++i)
        radii << w.Combo2().List(i);
    EXPECT_EQ(radii.join(QLatin1Char(' ')),
              QStringLiteral("1km 2km 5km 10km 15km 20km 25km 50km 100km"));
    EXPECT_EQ(w.Combo2().Text(), QStringLiteral("10km"));
    EXPECT_EQ(w.Combo1().ListCount(), 2);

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

TEST_F(FormTest, SelectionTotalFollowsTheZoomBoxes) {
    Start();
    FakeMainWindow& w = *window;
    w.ClickCheckBox(w.Check1(13));
    w.ClickCheckBox(w.Check1(14));
    EXPECT_EQ(w.Label6().Caption(), QStringLiteral("für Download ausgewählt: 180 Dateien 22MB"));
    EXPECT_EQ(w.ProgressBar1().Max(), 180);

    w.ClickCheckBox(w.Check1(13));
    EXPECT_EQ(w.ProgressBar1().Max(), 144);
    // With nothing selected the maximum keeps its last positive value.
    w.ClickCheckBox(w.Check1(14));
    EXPECT_EQ(w.Label6().Caption(), QStringLiteral("für Download ausgewählt: 0 Dateien 0MB"));
    EXPECT_EQ(w.ProgressBar1().Max(), 144);
}

TEST_F(FormTest, LevelWithoutTilesStillCountsAsSelected) {
    Start();
    window->ClickCheckBox(window->Check1(9));
    EXPECT_EQ(window->Label6().Caption(), QStringLiteral("für Download ausgewählt: 0 Dateien 0MB"));
    EXPECT_EQ(window->ProgressBar1().Max(), 100);
}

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

TEST_F(FormTest, ChoosingACitySetsTheCentreAndTheArea) {
    Start();
    FakeMainWindow& w = *window;
    w.PickFromList(w.Combo1(), 1);
    EXPECT_EQ(w.t_Lat1().Text(), QStringLiteral("-33,9"));
    EXPECT_EQ(w.t_Lon1().Text(), QStringLiteral("18,42"));
    EXPECT_EQ(w.t_Lat2().Text(), QStringLiteral("-33,81")); // 10 km north
    EXPECT_TRUE(w.messages.empty());
}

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
    w.TypeText(w.Text1(),
               QStringLiteral("http://www.openstreetmap.org/?lat=51.5&lon=7.46&zoom=12"));
    EXPECT_EQ(w.t_Lat1().Text(), QStringLiteral("51,5"));
    EXPECT_EQ(w.t_Lon1().Text(), QStringLiteral("7,46"));
    EXPECT_EQ(w.t_Lat2().Text(), QStringLiteral("51,59"));
    EXPECT_EQ(w.Check1(12).Caption(), QStringLiteral("zoom 12: 8 Dateien / 1024 kByte"));
    EXPECT_EQ(server.Paths().back(), "/Tiles/tile/12/2133/1361.png") << "the new preview";

    w.TypeText(w.Text1(), QStringLiteral("geo:-33.9,18.42"));
    EXPECT_EQ(w.t_Lat2().Text(), QStringLiteral("-33,81"));
    EXPECT_TRUE(w.messages.empty());
}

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
    w.Combo2().SetText(QStringLiteral("3km"));
    w.LeaveField(w.Combo2());
    EXPECT_EQ(w.t_Lat2().Text(), QStringLiteral("51,53"));
    EXPECT_TRUE(w.messages.empty());
}

TEST_F(FormTest, TheCityBoxProposesAndEnterPicks) {
    Start();
    FakeMainWindow& w = *window;
    w.TypeText(w.Combo1(), QStringLiteral("KAP"));
    EXPECT_EQ(w.Proposed(w.Combo1()), std::vector<int>{1});
    w.PickProposal(w.Combo1(), 0);
    EXPECT_EQ(w.Combo1().Text(), QStringLiteral("Kapstadt"));
    EXPECT_EQ(w.t_Lat1().Text(), QStringLiteral("-33,9"));
    EXPECT_EQ(w.t_Lat2().Text(), QStringLiteral("-33,81"));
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
    EXPECT_EQ(w.Check1(9).Caption(), QStringLiteral("zoom 9: 2 Dateien / 256 kByte"));
    EXPECT_EQ(w.Check1(12).Caption(), QStringLiteral("zoom 12: 20 Dateien / 2560 kByte"));
    w.Dir1().SetPath(QDir(appDir.path()).filePath(QStringLiteral("maps")));
    w.ClickCheckBox(w.Check1(12));
    EXPECT_EQ(w.Label6().Caption(), QStringLiteral("für Download ausgewählt: 20 Dateien 2MB"));
    w.Click(w.cmd_Download());
    EXPECT_EQ(w.Label7().Caption(), QStringLiteral("Download beendet 20"));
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

struct BadAreaCase {
    const char* name;
    const char* lat;
    const char* lon;
    const char* radius;
    const char* messagePart;
};

void PrintTo(const BadAreaCase& row, std::ostream* os) {
    *os << row.name;
}

class FormBadAreaTest : public FormTest, public ::testing::WithParamInterface<BadAreaCase> {};

TEST_P(FormBadAreaTest, OneMessageNoGarbage) {
    Start();
    FakeMainWindow& w = *window;
    const BadAreaCase& c = GetParam();
    w.t_Lat1().SetText(QString::fromUtf8(c.lat));
    w.t_Lon1().SetText(QString::fromUtf8(c.lon));
    w.Combo2().SetText(QString::fromUtf8(c.radius));
    w.LeaveField(w.t_Lat1());
    ASSERT_EQ(w.messages.size(), 1u);
    EXPECT_TRUE(w.messages[0].text.contains(QString::fromUtf8(c.messagePart)))
        << w.messages[0].text.toStdString();
    EXPECT_EQ(w.t_Lat2().Text(), QStringLiteral("50,19"));
    EXPECT_EQ(w.t_Lon2().Text(), QStringLiteral("7,125"));
    EXPECT_EQ(w.Check1(17).Caption(), QStringLiteral("zoom 17: 10812 Dateien / 1383936 kByte"));
}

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

// Started in a folder removed since, the window is on no drive, so the root volume is another
// drive to go to.
TEST_F(FormTest, FolderBrowserFollowsTheDrive) {
    const QString previous = QDir::currentPath();
    {
        QTemporaryDir gone;
        ASSERT_TRUE(QDir::setCurrent(gone.path()));
        ASSERT_TRUE(gone.remove());
        Recreate();
    }
    ASSERT_TRUE(QDir::setCurrent(previous));
    Start();
    FakeMainWindow& w = *window;
    ASSERT_EQ(w.Drive1().Drive(), QString());
    const QString root = QStringLiteral("/");
    w.Drive1().SetDrive(root);
    EXPECT_EQ(w.Dir1().Path(), root);
    EXPECT_EQ(w.File1().Path(), root);

    QDir(appDir.path()).mkdir(QStringLiteral("maps"));
    const QString maps = QDir(appDir.path()).filePath(QStringLiteral("maps"));
    w.Dir1().SetPath(maps);
    EXPECT_EQ(w.File1().Path(), maps);
    EXPECT_EQ(w.Drive1().Drive(), root);
}

TEST_F(FormTest, MissingCityListIsReportedOnceAndStartUpGoesOn) {
    QFile::remove(QDir(appDir.path()).filePath(QStringLiteral("staedte.txt")));
    Recreate();
    Start();
    ASSERT_EQ(window->messages.size(), 1u);
    EXPECT_TRUE(window->messages[0].text.contains(QStringLiteral("staedte.txt")));
    EXPECT_EQ(window->Combo1().ListCount(), 0);
    EXPECT_EQ(window->Combo2().ListCount(), 9);
    EXPECT_EQ(window->t_Lat2().Text(), QStringLiteral("50,19"));
}

TEST_F(FormTest, StartUpFillsThePoiListLast) {
    form->Load();
    const ListView& list = window->ListView1();
    ASSERT_EQ(list.RowCount(), 2);
    EXPECT_EQ(list.RowText(0), QStringLiteral("Food"));
    EXPECT_EQ(list.SubItem(0, 2), QStringLiteral("[amenity=restaurant]"));
    EXPECT_TRUE(list.Checked(0));
    EXPECT_FALSE(list.Checked(1));
    EXPECT_TRUE(window->messages.empty());
}

TEST_F(FormTest, MissingPresetsAreReportedOnce) {
    QFile::remove(QDir(appDir.path()).filePath(QStringLiteral("presets2.txt")));
    Recreate();
    Start();
    ASSERT_EQ(window->messages.size(), 1u);
    EXPECT_TRUE(window->messages[0].text.contains(QStringLiteral("presets2.txt")));
    EXPECT_EQ(window->ListView1().RowCount(), 0);
}

TEST_F(FormTest, SettingsSurviveARestart) {
    Start();
    FakeMainWindow& w = *window;
    w.TypeText(w.t_Lat1(), QStringLiteral("51,5"));
    w.TypeText(w.t_Lon1(), QStringLiteral("7,46"));
    w.Combo2().SetText(QStringLiteral("25km"));
    w.Combo3().SetText(server.Base() + QStringLiteral("typed/"));
    w.LeaveField(w.t_Lat1());
    w.ClickCheckBox(w.Check1(12));
    EXPECT_EQ(form->Unload(), QString());

    Recreate();
    form->Load();
    FakeMainWindow& again = *window;
    EXPECT_EQ(again.t_Lat1().Text(), QStringLiteral("51,5"));
    EXPECT_EQ(again.t_Lon1().Text(), QStringLiteral("7,46"));
    EXPECT_EQ(again.Combo2().Text(), QStringLiteral("25km"));
    EXPECT_EQ(again.Combo3().Text(), server.Base() + QStringLiteral("typed/"));
    EXPECT_EQ(again.Check1(12).Value(), kChecked);
    EXPECT_EQ(again.Check1(13).Value(), kUnchecked);
    EXPECT_EQ(again.Check1(12).Caption(), QStringLiteral("zoom 12"));
    again.Show();
    form->Activate();
    EXPECT_EQ(again.t_Lat2().Text(), QStringLiteral("51,725"));
    EXPECT_TRUE(again.Label6().Caption().startsWith(QStringLiteral("für Download ausgewählt: ")));
}

// The folder chosen last is where the folder list starts again; kestrel.ini's [State] keeps
// it, Controls.ini keeps only the controls' values.
TEST_F(FormTest, TheLastTilesFolderIsWhereTheFolderListStarts) {
    QTemporaryDir tiles;
    ASSERT_TRUE(tiles.isValid());
    Start();
    window->Dir1().SetPath(tiles.path());
    EXPECT_EQ(form->Unload(), QString());
    QFile controls(IniFile());
    ASSERT_TRUE(controls.open(QIODevice::ReadOnly));
    EXPECT_FALSE(controls.readAll().contains(QFile::encodeName(tiles.path())));
    EXPECT_EQ(
        ReadProgramState(QDir(appDir.path()).filePath(QStringLiteral("kestrel.ini"))).tilesFolder,
        tiles.path());

    Recreate();
    form->Load();
    EXPECT_EQ(window->Dir1().Path(), tiles.path());

    // A folder that is gone leaves the folder list where it would start anyway.
    const QString gone = tiles.path();
    tiles.remove();
    Recreate();
    form->Load();
    EXPECT_NE(window->Dir1().Path(), gone);
}

TEST_F(FormTest, StoredCoordinatesWinOverTheStoredPermalink) {
    const QString ini = IniFile();
    WritePrivateProfileString(kSection, QStringLiteral("Text1"),
                              QStringLiteral("http://www.openstreetmap.org/?lat=1.5&lon=2.5&z=1"),
                              ini);
    WritePrivateProfileString(kSection, QStringLiteral("t_Lat1"), QStringLiteral("52"), ini);
    form->Load();
    EXPECT_EQ(window->t_Lat1().Text(), QStringLiteral("52"));
    EXPECT_EQ(window->t_Lon1().Text(), QStringLiteral("2,5")); // from the permalink
    EXPECT_EQ(window->Text1().Text(), QString());

    // The empty permalink box is not written: the stored link stays for the next start.
    EXPECT_EQ(form->Unload(), QString());
    EXPECT_EQ(GetPrivateProfileString(kSection, QStringLiteral("Text1"), QString(), ini),
              QStringLiteral("http://www.openstreetmap.org/?lat=1.5&lon=2.5&z=1"));
}

TEST_F(FormTest, AFailedSaveIsReported) {
    // Neither the application folder nor the user's configuration folder can take the file.
    ASSERT_TRUE(QDir(appDir.path()).mkdir(QStringLiteral("Controls.ini")));
    ASSERT_TRUE(QDir().mkpath(user.filePath(QStringLiteral("config/kestrel/Controls.ini"))));
    Recreate();
    Start();
    const QString error = form->Unload();
    EXPECT_TRUE(error.contains(QStringLiteral("nicht"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("Controls.ini")));
}

TEST_F(FormTest, TheServersAreOfferedAndThePreviewComesAtActivation) {
    form->Load();
    FakeMainWindow& w = *window;
    const QString local = server.Base();
    QStringList entries;
    for (int i = 0; i < w.Combo3().ListCount(); ++i)
        entries << w.Combo3().List(i);
    EXPECT_EQ(entries, TileServerList(form->KestrelIni(), {}));
    EXPECT_EQ(entries[0], local + QStringLiteral("mapnik/"));
    EXPECT_EQ(w.Combo3().Text(), local + QStringLiteral("Tiles/tile/"));
    EXPECT_TRUE(server.Requests().empty()) << "nothing is fetched while the window is invisible";

    w.Show();
    form->Activate();
    EXPECT_EQ(server.Paths(), std::vector<std::string>{"/Tiles/tile/12/2127/1386.png"});
    EXPECT_EQ(w.Label7().Caption(),
              QStringLiteral("lade ") + local + QStringLiteral("Tiles/tile/12/2127/1386.png"));
    EXPECT_TRUE(w.Image1().HasPicture());
    EXPECT_TRUE(w.messages.empty());
}

// Without the historic server the first start selects the OpenStreetMap default layer, so that
// it shows a preview; kestrel.ini's sources follow the seven entries.
TEST_F(FormTest, WithoutTheHistoricServerTheDefaultLayerIsSelected) {
    const QByteArray local = server.Base().chopped(1).toLatin1();
    WriteFile(QStringLiteral("kestrel.ini"),
              "[Settings]\r\nOsmTileServer=" + local + "\r\n[Sources]\r\nSource1=" + local +
                  "/own/{z}/{x}/{y}.png?k={Own}\r\n"
                  "Attribution1=Eigene Karte\r\n[Keys]\r\nOwn=a b\r\n");
    Recreate();
    Start();
    FakeMainWindow& w = *window;
    ASSERT_EQ(w.Combo3().ListCount(), 8);
    EXPECT_EQ(w.Combo3().List(2), QStringLiteral("{TahTileServer}/Tiles/tile/"));
    EXPECT_EQ(w.Combo3().List(7), QString::fromLatin1(local + "/own/{z}/{x}/{y}.png?k={Own}"));
    EXPECT_EQ(w.Combo3().Text(), server.Base());
    EXPECT_EQ(server.Paths(), std::vector<std::string>{"/12/2127/1386.png"});
    EXPECT_TRUE(w.Image1().HasPicture());
    EXPECT_EQ(w.Label7().Caption(),
              QStringLiteral("lade ") + server.Base() +
                  QStringLiteral("12/2127/1386.png · © OpenStreetMap-Mitwirkende"));
    // The key with a blank is named at start-up, never repeated.
    ASSERT_EQ(w.messages.size(), 1u);
    EXPECT_TRUE(w.messages[0].text.contains(QStringLiteral("Own")))
        << w.messages[0].text.toStdString();
    EXPECT_FALSE(w.messages[0].text.contains(QStringLiteral("a b")));
}

TEST_F(FormTest, PickingAServerOrACityFetchesThePreviewTypingDoesNot) {
    Start();
    FakeMainWindow& w = *window;
    w.Combo3().SetText(server.Base() + QStringLiteral("typed/"));
    EXPECT_EQ(server.Requests().size(), 1u);
    w.PickFromList(w.Combo3(), 3);
    EXPECT_EQ(server.Paths().back(), "/tiles/cycle/12/2127/1386.png");
    w.PickFromList(w.Combo1(), 0); // Bonn, 50,73 / 7,1
    EXPECT_EQ(server.Paths().size(), 3u);
    EXPECT_EQ(server.Paths().back(), "/tiles/cycle/12/2129/1375.png");
    EXPECT_TRUE(w.messages.empty());
}

TEST_F(FormTest, TheStartButtonRunsTheDownload) {
    QDir(appDir.path()).mkdir(QStringLiteral("maps"));
    Start();
    FakeMainWindow& w = *window;
    w.Dir1().SetPath(QDir(appDir.path()).filePath(QStringLiteral("maps")));
    w.ClickCheckBox(w.Check1(12));
    w.Click(w.cmd_Download());
    EXPECT_EQ(server.Requests().size(), 1u + 8u);
    EXPECT_EQ(w.Label7().Caption(), QStringLiteral("Download beendet 8"));
    EXPECT_TRUE(QFileInfo::exists(
        QDir(appDir.path()).filePath(QStringLiteral("maps/tile/12/2126/1387.png"))));
    EXPECT_EQ(w.cmd_Download().Caption(), QStringLiteral("start"));
}

// The preview's server hangs; the user checks a level and clicks start meanwhile. The click ends
// the preview, and the download it asked for runs once the preview is over.
TEST_F(FormTest, StartClickedDuringThePreviewEndsItAndThenRuns) {
    QDir(appDir.path()).mkdir(QStringLiteral("maps"));
    Start();
    FakeMainWindow& w = *window;
    w.Dir1().SetPath(QDir(appDir.path()).filePath(QStringLiteral("maps")));
    w.ClickCheckBox(w.Check1(12));
    const auto release = std::make_shared<std::atomic<bool>>(false);
    server.SetRespond([release](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/mapnik/12/2127/1386.png")
            for (int i = 0; i < 2000 && !*release; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        response.set_content(test::PngBytes(), "image/png");
    });
    bool clicked = false;
    w.onProcessEvents = [&] {
        if (!std::exchange(clicked, true))
            w.Click(w.cmd_Download());
    };
    const auto start = std::chrono::steady_clock::now();
    w.PickFromList(w.Combo3(), 0);
    *release = true;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    const auto paths = server.Paths();
    ASSERT_EQ(paths.size(), 1u + 1u + 8u);
    EXPECT_EQ(paths[1], "/mapnik/12/2127/1386.png");
    for (std::size_t i = 2; i < paths.size(); ++i)
        EXPECT_EQ(paths[i].rfind("/mapnik/12/", 0), 0u) << paths[i];
    EXPECT_EQ(w.Label7().Caption(), QStringLiteral("Download beendet 8"));
    EXPECT_EQ(w.cmd_Download().Caption(), QStringLiteral("start"));
    EXPECT_TRUE(w.messages.empty());
}

// kestrel.ini's cap on a tile's size holds for the preview and for the tiles of a run.
TEST_F(FormTest, TheTileCapOfTheSettingsHoldsForPreviewAndRun) {
    const QByteArray local = server.Base().chopped(1).toLatin1();
    WriteFile(QStringLiteral("kestrel.ini"), "[Settings]\r\nOsmTileServer=" + local +
                                                 "\r\nTahTileServer=" + local +
                                                 "\r\nMaxTileMegabytes=1\r\n");
    Recreate();
    // More than 1 MiB, far less than the default cap: only the setting can refuse it.
    server.SetRespond([](const httplib::Request&, httplib::Response& response) {
        response.set_content(test::PngBytes() + std::string(3 << 19, '\0'), "image/png");
    });
    QDir(appDir.path()).mkdir(QStringLiteral("maps"));
    Start();
    FakeMainWindow& w = *window;
    w.Dir1().SetPath(QDir(appDir.path()).filePath(QStringLiteral("maps")));
    w.ClickCheckBox(w.Check1(11));
    w.Click(w.cmd_Download());
    ASSERT_EQ(w.messages.size(), 1u + 4u);
    for (const auto& m : w.messages)
        EXPECT_TRUE(m.text.endsWith(QStringLiteral("\r\nAntwort zu groß"))) << m.text.toStdString();
    EXPECT_TRUE(QDir(QDir(appDir.path()).filePath(QStringLiteral("maps/tile/11/1064")))
                    .entryList(QDir::Files)
                    .isEmpty());
}

TEST_F(FormTest, TheKeyNeverLeaves) {
    const QByteArray key = "0123456789abcdef0123456789abcdef";
    WriteFile(QStringLiteral("kestrel.ini"),
              "[Settings]\r\nCommercialTileServer=" + server.Base().chopped(1).toLatin1() +
                  "\r\nTileApiKey=" + key + "\r\n");
    server.SetRespond([](const httplib::Request&, httplib::Response& r) { r.status = 500; });
    Start();
    FakeMainWindow& w = *window;
    w.PickFromList(w.Combo3(), 4);
    ASSERT_FALSE(server.Requests().empty());
    EXPECT_EQ(server.Requests().back().path.find("/" + key.toStdString() + "/1/256/"), 0u);
    ASSERT_EQ(form->Unload(), QString());

    QFile ini(IniFile());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray stored = ini.readAll();
    EXPECT_TRUE(stored.contains("{TileApiKey}/1/256/"));
    EXPECT_FALSE(stored.contains(key));
    QStringList shown{w.Label7().Caption(), w.Combo3().Text()};
    for (const auto& m : w.messages)
        shown << m.text;
    for (Control* c : w.Controls())
        if (auto* label = dynamic_cast<Label*>(c))
            shown << label->Caption();
    for (const QString& text : shown)
        EXPECT_FALSE(text.contains(QLatin1String(key))) << text.toStdString();
}

TEST_F(FormTest, AnEntryWithoutItsServerSaysWhichSettingIsMissing) {
    Start();
    FakeMainWindow& w = *window;
    w.PickFromList(w.Combo3(), 6);
    EXPECT_EQ(server.Requests().size(), 1u) << "only the preview at activation";
    ASSERT_EQ(w.messages.size(), 1u);
    EXPECT_TRUE(w.messages[0].text.contains(QStringLiteral("CommercialTileServer")));
    EXPECT_TRUE(w.messages[0].text.contains(QStringLiteral("kestrel.ini")));
}

} // namespace
} // namespace kestrel
