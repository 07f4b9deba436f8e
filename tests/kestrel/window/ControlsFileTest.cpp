/*
 * Saves the controls of a fake window to Controls.ini in a temporary folder and loads them back,
 * checking the stored entries on one side and the controls' values and events on the other.
 * Entries are also written and read directly through the private profile functions, so a test can
 * look at one direction without the other. The base fixture holds one folder and one window; a
 * derived one adds a second folder to show which of two copies is read and which is written.
 * GoogleTest builds a new fixture for each test, so no test sees another's files or values.
 */
#include "window/ControlsFile.h"

#include "FakeMainWindow.h"
#include "NamedRow.h"
#include "PrivateProfileFunctions.h"
#include "QStringPrinting.h"
#include "base/FileRead.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>
#include <ostream>

namespace kestrel {
namespace {

using test::FakeMainWindow;

// The tests with two copies spell this section out in raw bytes, so a change here must be made
// there too.
const QString kSection = QStringLiteral("Controls Form1");

class ControlsFileTest : public ::testing::Test {
protected:
    QString Ini() const { return QDir(dir.path()).filePath(QStringLiteral("Controls.ini")); }
    QString Stored(const char* key) const {
        return GetPrivateProfileString(kSection, QString::fromLatin1(key), QStringLiteral("<none>"),
                                       Ini());
    }

    QStringList Folders() const { return {dir.path()}; }

    QTemporaryDir dir;
    FakeMainWindow w;
};

TEST_F(ControlsFileTest, StoresTextsCombosAndCheckBoxesByName) {
    w.t_Lat1().SetText(QStringLiteral("50,7753"));
    w.Combo3().SetText(QStringLiteral("http://tiles.example/"));
    // Check1 is an indexed control: its index becomes part of the key, so there is an entry
    // "Check1(13)" and none called plain "Check1".
    w.Check1(13).SetValue(kChecked);
    w.Text1().SetText(QString());
    w.Label7().SetCaption(QStringLiteral("lade 3"));
    ASSERT_TRUE(SaveControls(w.Controls(), kSection, Folders()));

    EXPECT_EQ(Stored("t_Lat1"), QStringLiteral("50,7753"));
    EXPECT_EQ(Stored("Combo3"), QStringLiteral("http://tiles.example/"));
    EXPECT_EQ(Stored("Check1(13)"), QStringLiteral("1"));
    // An unchecked box is written as 0 instead of being left out, so that loading can clear a box
    // that is checked by then.
    EXPECT_EQ(Stored("Check1(12)"), QStringLiteral("0"));
    EXPECT_EQ(Stored("Check1"), QStringLiteral("<none>"));
    EXPECT_EQ(Stored("Text1"), QStringLiteral("<none>")); // empty: not written
    // The caption was set above, so the absence of an entry shows that labels are passed over, not
    // that there was nothing to write.
    EXPECT_EQ(Stored("Label7"), QStringLiteral("<none>"));
    EXPECT_EQ(Stored("ListView1"), QStringLiteral("<none>"));
    EXPECT_EQ(Stored("Dir1"), QStringLiteral("<none>"));
}

TEST_F(ControlsFileTest, RestoringRaisesTheControlsEvents) {
    ASSERT_TRUE(WritePrivateProfileString(kSection, QStringLiteral("Check1(15)"),
                                          QStringLiteral("1"), Ini()));
    ASSERT_TRUE(WritePrivateProfileString(kSection, QStringLiteral("t_Lat1"),
                                          QStringLiteral("48,1"), Ini()));
    int clicks = 0, changes = 0;
    // The handlers are attached before loading, and both stored values differ from what the window
    // starts with: the fakes raise nothing when a value is set to what it already is.
    w.Check1(15).Click = [&] { ++clicks; };
    w.t_Lat1().Change = [&] { ++changes; };
    ASSERT_TRUE(LoadControls(w.Controls(), kSection, Folders()));
    EXPECT_EQ(w.Check1(15).Value(), kChecked);
    EXPECT_EQ(w.t_Lat1().Text(), QStringLiteral("48,1"));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(changes, 1);
}

struct CheckValueCase : rows::NamedRow {
    const char* stored;
    int restored;
};

class RestoreCheckBoxTest : public ControlsFileTest,
                            public ::testing::WithParamInterface<CheckValueCase> {};

TEST_P(RestoreCheckBoxTest, TakesOnlyValuesTheBoxCanHold) {
    // The box starts checked, so a refused entry shows as kChecked while 0 and 2 have to change
    // it. "7" leaves the 1 in place.
    w.Check1(9).SetValue(kChecked);
    ASSERT_TRUE(WritePrivateProfileString(kSection, QStringLiteral("Check1(9)"),
                                          QString::fromUtf8(GetParam().stored), Ini()));
    ASSERT_TRUE(LoadControls(w.Controls(), kSection, Folders()));
    EXPECT_EQ(w.Check1(9).Value(), GetParam().restored);
}

// "0,5" has a decimal comma and lies halfway between 0 and 1. Rounding to even gives 0; rounding
// up would give 1, which could not be told from an entry that was ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreCheckBoxTest,
    ::testing::Values(CheckValueCase{"Unchecked", "0", kUnchecked},
                      CheckValueCase{"Greyed", "2", kGreyed},
                      CheckValueCase{"FractionRoundsHalfEven", "0,5", kUnchecked},
                      CheckValueCase{"NotANumberIsIgnored", "ja", kChecked},
                      CheckValueCase{"OutOfRangeIsIgnored", "7", kChecked},
                      CheckValueCase{"Beyond16BitsIsIgnored", "70000", kChecked}),
    [](const auto& info) { return info.param.name; });

TEST_F(ControlsFileTest, MissingFileChangesNothing) {
    // The folder "none" is not created. Loading still counts as a success, and the boxes keep
    // their initial texts.
    ASSERT_TRUE(
        LoadControls(w.Controls(), kSection, {QDir(dir.path()).filePath(QStringLiteral("none"))}));
    EXPECT_EQ(w.t_Lat1().Text(), QStringLiteral("50,1"));
    EXPECT_EQ(w.Combo2().Text(), QStringLiteral("10km"));
}

TEST_F(ControlsFileTest, LongValuesComeBackCutTo255Characters) {
    w.Combo3().SetText(QString(300, QLatin1Char('x')));
    ASSERT_TRUE(SaveControls(w.Controls(), kSection, Folders()));
    // Loading goes into a second window because the first still holds all 300 characters.
    FakeMainWindow again;
    ASSERT_TRUE(LoadControls(again.Controls(), kSection, Folders()));
    EXPECT_EQ(again.Combo3().Text(), QString(255, QLatin1Char('x')));
}

// Two copies: the application folder's and the user's configuration folder's.
class ControlsFileCopiesTest : public ControlsFileTest {
protected:
    // The folder has to exist before Write opens a file in it, since QFile creates no folders.
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(Config())); }
    QString Config() const { return QDir(dir.path()).filePath(QStringLiteral("config")); }
    QString InConfig() const { return QDir(Config()).filePath(QStringLiteral("Controls.ini")); }
    QStringList Both() const { return {dir.path(), Config()}; }
    // Must return void, as the ASSERT macros leave the function they stand in. A failure here ends
    // Write but not the test that called it.
    void Write(const QString& path, const QByteArray& bytes, qint64 secondsAgo) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo),
                                     QFileDevice::FileModificationTime));
    }
};

TEST_F(ControlsFileCopiesTest, TheNewerCopyIsReadAndSavedInPlace) {
    // The newer copy lies in the second folder of the list, so taking simply the first copy found
    // would give 1 instead of 2.
    Write(Ini(), "[Controls Form1]\r\nt_Lat1=1\r\n", 3600);
    Write(InConfig(), "[Controls Form1]\r\nt_Lat1=2\r\n", 60);
    ASSERT_TRUE(LoadControls(w.Controls(), kSection, Both()));
    EXPECT_EQ(w.t_Lat1().Text(), QStringLiteral("2"));

    w.t_Lat1().SetText(QStringLiteral("3"));
    const Result<QString> saved = SaveControls(w.Controls(), kSection, Both());
    ASSERT_TRUE(saved) << saved.error().toStdString();
    EXPECT_EQ(*saved, InConfig());
    // The older copy must still hold 1: saving goes to the copy that was read, not to both.
    EXPECT_EQ(GetPrivateProfileString(kSection, QStringLiteral("t_Lat1"), QString(), Ini()),
              QStringLiteral("1"));
    EXPECT_EQ(GetPrivateProfileString(kSection, QStringLiteral("t_Lat1"), QString(), InConfig()),
              QStringLiteral("3"));
}

TEST_F(ControlsFileCopiesTest, ACopyThatCannotBeReadIsReportedAndNeverReplaced) {
    // The two lines ahead of the filler take 28 bytes, so the file is 28 bytes over the limit.
    // They hold a real setting, which would turn the text box to 1 if the start of the file were
    // used after all.
    const QByteArray tooLarge =
        "[Controls Form1]\r\nt_Lat1=1\r\n" + QByteArray(kMaxSettingsFileBytes, ';');
    Write(Ini(), tooLarge, 0);
    const Result<void> loaded = LoadControls(w.Controls(), kSection, Both());
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().contains(QDir::toNativeSeparators(Ini())))
        << loaded.error().toStdString();
    EXPECT_EQ(w.t_Lat1().Text(), QStringLiteral("50,1"));

    // With the application folder's copy unreadable, saving succeeds by making a new file in the
    // other folder, and the large file must keep its bytes.
    const Result<QString> saved = SaveControls(w.Controls(), kSection, Both());
    ASSERT_TRUE(saved) << saved.error().toStdString();
    EXPECT_EQ(*saved, InConfig());
    QFile kept(Ini());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), tooLarge);
}

} // namespace
} // namespace kestrel
