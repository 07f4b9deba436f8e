#include "FormFixture.h"

namespace kestrel::test {
namespace {

// The folder browser, the data files read at start-up and what is kept over a restart.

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

} // namespace
} // namespace kestrel::test
