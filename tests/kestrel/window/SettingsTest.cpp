/*
 * Checks the way of control values into an INI file and back, and the choice of the folder that
 * holds the file. SaveControls writes the values under the controls' names in one section;
 * LoadControls sets them again and raises the controls' events while doing so. The tests read or
 * write the file directly with the private profile functions, so saving and loading can fail apart
 * from each other. The files lie in the fixture's temporary folder, which goes away with the
 * fixture.
 */
#include "window/Settings.h"

#include "FakeMainWindow.h"
#include "QStringPrinting.h"
#include "window/PrivateProfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

namespace kestrel {
namespace {

using testing::FakeMainWindow;

const QString kSection = QStringLiteral("Controls Form1");

class SettingsTest : public ::testing::Test {
protected:
    QString Ini() const { return QDir(dir.path()).filePath(QStringLiteral("Controls.ini")); }
    QString Stored(const char* key) const {
        return GetPrivateProfileString(kSection, QString::fromLatin1(key), QStringLiteral("<none>"),
                                       Ini());
    }

    QTemporaryDir dir;
    FakeMainWindow w;
};

TEST_F(SettingsTest, StoresTextsCombosAndCheckBoxesByName) {
    w.t_Lat1().SetText(QStringLiteral("50,7753"));
    w.Combo3().SetText(QStringLiteral("http://tiles.example/"));
    w.Check1(13).SetValue(kChecked);
    w.Text1().SetText(QString());
    w.Label7().SetCaption(QStringLiteral("lade 3"));
    ASSERT_TRUE(SaveControls(w.Controls(), kSection, Ini()));

    EXPECT_EQ(Stored("t_Lat1"), QStringLiteral("50,7753"));
    EXPECT_EQ(Stored("Combo3"), QStringLiteral("http://tiles.example/"));
    EXPECT_EQ(Stored("Check1(13)"), QStringLiteral("1"));
    // Box 12 was not touched by the test: an unchecked box is stored as 0, not left out. The plain
    // name Check1 has no key, as the boxes are stored with their index.
    EXPECT_EQ(Stored("Check1(12)"), QStringLiteral("0"));
    EXPECT_EQ(Stored("Check1"), QStringLiteral("<none>"));
    EXPECT_EQ(Stored("Text1"), QStringLiteral("<none>")); // empty: not written
    EXPECT_EQ(Stored("Label7"), QStringLiteral("<none>"));
    EXPECT_EQ(Stored("ListView1"), QStringLiteral("<none>"));
    EXPECT_EQ(Stored("Dir1"), QStringLiteral("<none>"));
}

TEST_F(SettingsTest, RestoringRaisesTheControlsEvents) {
    // The file is written by hand and the handlers are set before loading, so the counts come from
    // LoadControls alone.
    ASSERT_TRUE(WritePrivateProfileString(kSection, QStringLiteral("Check1(15)"),
                                          QStringLiteral("1"), Ini()));
    ASSERT_TRUE(WritePrivateProfileString(kSection, QStringLiteral("t_Lat1"),
                                          QStringLiteral("48,1"), Ini()));
    int clicks = 0, changes = 0;
    w.Check1(15).Click = [&] { ++clicks; };
    w.t_Lat1().Change = [&] { ++changes; };
    LoadControls(w.Controls(), kSection, Ini());
    EXPECT_EQ(w.Check1(15).Value(), kChecked);
    EXPECT_EQ(w.t_Lat1().Text(), QStringLiteral("48,1"));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(changes, 1);
}

// One stored text and the value the box must have after loading; name becomes the last part of the
// test's name.
struct CheckValueCase {
    const char* name;
    const char* stored;
    int restored;
};

class RestoreCheckBoxTest : public SettingsTest,
                            public ::testing::WithParamInterface<CheckValueCase> {};

TEST_P(RestoreCheckBoxTest, TakesOnlyValuesTheBoxCanHold) {
    // The box starts checked, so a refused text shows as kChecked. Accepted texts in the cases
    // restore a different value, which keeps the two outcomes apart.
    w.Check1(9).SetValue(kChecked);
    ASSERT_TRUE(WritePrivateProfileString(kSection, QStringLiteral("Check1(9)"),
                                          QString::fromUtf8(GetParam().stored), Ini()));
    LoadControls(w.Controls(), kSection, Ini());
    EXPECT_EQ(w.Check1(9).Value(), GetParam().restored);
}

// The comma is the decimal sign: "0,5" lies halfway between 0 and 1 and goes to the even 0. "7" is
// a number but no check state, and "70000" exceeds 65535, the most that 16 bits hold.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreCheckBoxTest,
    ::testing::Values(CheckValueCase{"Unchecked", "0", kUnchecked},
                      CheckValueCase{"Greyed", "2", kGreyed},
                      CheckValueCase{"FractionRoundsHalfEven", "0,5", kUnchecked},
                      CheckValueCase{"NotANumberIsIgnored", "ja", kChecked},
                      CheckValueCase{"OutOfRangeIsIgnored", "7", kChecked},
                      CheckValueCase{"Beyond16BitsIsIgnored", "70000", kChecked}),
    [](const auto& info) { return info.param.name; });

TEST_F(SettingsTest, MissingFileChangesNothing) {
    LoadControls(w.Controls(), kSection, QDir(dir.path()).filePath(QStringLiteral("none.ini")));
    EXPECT_EQ(w.t_Lat1().Text(), QStringLiteral("50,1"));
    EXPECT_EQ(w.Combo2().Text(), QStringLiteral("10km"));
}

TEST_F(SettingsTest, LongValuesComeBackCutTo255Characters) {
    w.Combo3().SetText(QString(300, QLatin1Char('x')));
    ASSERT_TRUE(SaveControls(w.Controls(), kSection, Ini()));
    // A second window with its own start values shows that the text came from the file: of the 300
    // characters saved, 255 return.
    FakeMainWindow again;
    LoadControls(again.Controls(), kSection, Ini());
    EXPECT_EQ(again.Combo3().Text(), QString(255, QLatin1Char('x')));
}

TEST_F(SettingsTest, FileLivesInTheApplicationFolderWhenItIsWritable) {
    EXPECT_EQ(SettingsFileName(dir.path()), Ini());
}

TEST_F(SettingsTest, ReadOnlyInstallationUsesTheConfigurationFolder) {
    // A null array means the variable was not set, an empty one that it was set to nothing. The
    // variable belongs to the whole process, so the old state is put back for the tests that
    // follow.
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    // A folder that does not exist cannot be written either; root may write everywhere else.
    const QString file = SettingsFileName(QDir(dir.path()).filePath(QStringLiteral("absent")));
    if (old.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", old);
    EXPECT_EQ(file, QDir(dir.path()).filePath(QStringLiteral("kestrel/Controls.ini")));
}

} // namespace
} // namespace kestrel
