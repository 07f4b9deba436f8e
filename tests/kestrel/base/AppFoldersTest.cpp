/*
 * Checks where the program looks for its data files and where it keeps settings, data and cache.
 * Each Layout row is built up in a fresh temporary folder, ResolveAppFolders is run on it, and the
 * folders it returns are compared with the row. A second fixture checks NewestCopy, which picks
 * one of several copies of a settings file by its time of change. Between them a small test covers
 * the reading of the environment.
 */
#include "base/AppFolders.h"

#include "NamedRow.h"
#include "QStringPrinting.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kestrel {
namespace {

// Paths in the rows are below a fresh folder, written "@"; "~" is the home folder @/home.
struct Layout : rows::NamedRow {
    // The fields down to xdgCacheHome describe what is there, the rest what must be found. The
    // rows below are filled by position, so a new field has to keep this order.
    const char* programFolder;
    std::vector<const char*> dataFiles; // files made before the folders are found
    bool writable;
    const char* xdgConfigHome; // "" when unset
    const char* xdgDataHome;
    const char* xdgCacheHome;
    // Expected:
    bool installed;
    const char* dataFilesFolder;
    std::vector<const char*> settingsFolders;
    const char* settingsFolder;
    const char* dataFolder;
    const char* cacheFolder;
    const char* tilesStartFolder; // "" for the current folder
};

class AppFoldersLayout : public ::testing::TestWithParam<Layout> {
protected:
    // The "~" is replaced first, because it brings in an "@" that the last step then turns into
    // the root: "~/.cache" becomes "@/home/.cache" and then home/.cache below the root. A "~"
    // further on is left alone, and a pattern with neither sign, such as "cfg", stays a relative
    // path.
    QString Path(const char* pattern) const {
        QString path = QString::fromUtf8(pattern);
        if (path.startsWith(u'~'))
            path.replace(0, 1, QStringLiteral("@/home"));
        return path.replace(u'@', root.path());
    }

    QTemporaryDir root;
};

TEST_P(AppFoldersLayout, FindsEveryFolder) {
    const Layout& row = GetParam();
    ASSERT_TRUE(root.isValid());
    // The files stay empty, so the rows test that they are found, not what is in them.
    for (const char* file : row.dataFiles) {
        const QString path = Path(file);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile made(path);
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    }
    // Needed for rows whose data files lie elsewhere or that have none, where the loop above has
    // not made this folder.
    ASSERT_TRUE(QDir().mkpath(Path(row.programFolder)));
    // Taken after the row's own files are made and before the call under test, so that a
    // difference at the end can only come from the call. Hidden entries count too.
    const QStringList before =
        QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

    // An empty entry in the row stands for an unset variable and becomes a null QString; Path
    // would pass an empty text on as a path. The expected tilesStartFolder goes through the same
    // lambda.
    const auto variable = [this](const char* value) {
        return *value != '\0' ? Path(value) : QString();
    };
    // Whether the program folder can be written to is handed in as a flag, so a row needs no
    // change of permissions and gives the same result for root.
    const AppFolders f =
        ResolveAppFolders(Path(row.programFolder),
                          UserFolders::From(Path("~"), variable(row.xdgConfigHome),
                                            variable(row.xdgDataHome), variable(row.xdgCacheHome)),
                          row.writable);

    EXPECT_EQ(f.programFolder, Path(row.programFolder));
    EXPECT_EQ(f.converter, Path(row.programFolder) + QStringLiteral("/marlconv"));
    EXPECT_EQ(f.installed, row.installed);
    // An installed program uses the user's folders even if its own is writable. One that is not
    // installed does so only when its folder cannot be written to.
    EXPECT_EQ(f.inUserFolders, row.installed || !row.writable);
    EXPECT_EQ(f.dataFiles, Path(row.dataFilesFolder));
    QStringList settings;
    for (const char* folder : row.settingsFolders)
        settings << Path(folder);
    // The order is compared as well: for a program that is not installed its own folder comes
    // before the user's.
    EXPECT_EQ(f.settingsFolders, settings);
    EXPECT_EQ(f.settingsFolder, Path(row.settingsFolder));
    EXPECT_EQ(f.dataFolder, Path(row.dataFolder));
    EXPECT_EQ(f.cacheFolder, Path(row.cacheFolder));
    EXPECT_EQ(f.tilesStartFolder, variable(row.tilesStartFolder));
    EXPECT_EQ(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              before)
        << "finding the folders makes none";
}

// Each row: what is there (program folder, data files, writable, XDG_CONFIG_HOME, XDG_DATA_HOME,
// XDG_CACHE_HOME), then what is found (installed, data files folder, settings folders, settings,
// data and cache folder, tiles start folder).
// clang-format off
const Layout kLayouts[] = {
    {"AppDirWritable",
     "@/AppDir", {"@/AppDir/staedte.txt", "@/AppDir/presets2.txt"}, true, "@/cfg", "@/data", "@/cache",
     false, "@/AppDir", {"@/AppDir", "@/cfg/kestrel"}, "@/AppDir", "@/AppDir", "@/AppDir/cache", ""},
    {"AppDirNotWritable",
     "@/AppDir", {"@/AppDir/staedte.txt"}, false, "@/cfg", "@/data", "@/cache",
     false, "@/AppDir", {"@/AppDir", "@/cfg/kestrel"}, "@/cfg/kestrel", "@/data/kestrel", "@/cache/kestrel", "@/data/kestrel/tiles"},
    {"AppDirWithoutDataFiles",
     "@/AppDir", {}, true, "@/cfg", "@/data", "@/cache",
     false, "@/AppDir", {"@/AppDir", "@/cfg/kestrel"}, "@/AppDir", "@/AppDir", "@/AppDir/cache", ""},
    // Root may write to /usr/bin, but an installed program still keeps out of it.
    {"InstalledPrefixWritable",
     "@/usr/bin", {"@/usr/share/kestrel/staedte.txt", "@/usr/share/kestrel/presets2.txt"}, true, "@/cfg", "@/data", "@/cache",
     true, "@/usr/share/kestrel", {"@/cfg/kestrel"}, "@/cfg/kestrel", "@/data/kestrel", "@/cache/kestrel", "@/data/kestrel/tiles"},
    {"InstalledPrefixNotWritable",
     "@/usr/bin", {"@/usr/share/kestrel/staedte.txt"}, false, "@/cfg", "@/data", "@/cache",
     true, "@/usr/share/kestrel", {"@/cfg/kestrel"}, "@/cfg/kestrel", "@/data/kestrel", "@/cache/kestrel", "@/data/kestrel/tiles"},
    {"DataBesideTheBinaryWinsOverTheShareFolder",
     "@/opt/bin", {"@/opt/bin/staedte.txt", "@/opt/share/kestrel/staedte.txt"}, true, "@/cfg", "@/data", "@/cache",
     false, "@/opt/bin", {"@/opt/bin", "@/cfg/kestrel"}, "@/opt/bin", "@/opt/bin", "@/opt/bin/cache", ""},
    {"XdgVariablesUnset",
     "@/usr/bin", {"@/usr/share/kestrel/presets2.txt"}, false, "", "", "",
     true, "@/usr/share/kestrel", {"~/.config/kestrel"}, "~/.config/kestrel", "~/.local/share/kestrel", "~/.cache/kestrel", "~/.local/share/kestrel/tiles"},
    {"RelativeXdgVariablesAreIgnored",
     "@/AppDir", {"@/AppDir/staedte.txt"}, false, "cfg", "data", "cache",
     false, "@/AppDir", {"@/AppDir", "~/.config/kestrel"}, "~/.config/kestrel", "~/.local/share/kestrel", "~/.cache/kestrel", "~/.local/share/kestrel/tiles"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Layouts, AppFoldersLayout, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<Layout>& info) {
                             // The test library builds the test's name from this, so a row's name
                             // must be unique and made of letters, digits or underscores.
                             return std::string(info.param.name);
                         });

TEST(UserFoldersOfThisProcess, FollowTheEnvironment) {
    // The old value is kept and put back before the check, so that a failure cannot leave the
    // changed variable to later tests in the same process. An unset variable reads as a null
    // QByteArray and is unset again, rather than set to an empty value.
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/somewhere/config");
    const UserFolders user = UserFolders::OfThisProcess();
    if (old.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", old);
    EXPECT_EQ(user.configHome, QStringLiteral("/somewhere/config"));
}

class NewestCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both folders must exist beforehand, because Make opens its files directly and makes no
        // folders.
        ASSERT_TRUE(QDir().mkpath(First()));
        ASSERT_TRUE(QDir().mkpath(Second()));
    }
    QString First() const { return root.filePath(QStringLiteral("app")); }
    QString Second() const { return root.filePath(QStringLiteral("config")); }
    QString Copy(const QString& folder) const {
        return QDir(folder).filePath(QStringLiteral("Controls.ini"));
    }
    // Opening for writing makes the file or empties the one that is there, so a test can call this
    // again to give a copy a new time. Nothing is written after the time is set, which might
    // change it again.
    void Make(const QString& folder, qint64 secondsAgo) {
        QFile file(Copy(folder));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo),
                                     QFileDevice::FileModificationTime));
    }
    // The order of the list matters when the times are equal: Second is the later folder.
    QString Newest() const {
        return NewestCopy({First(), Second()}, QStringLiteral("Controls.ini"));
    }

    QTemporaryDir root;
};

TEST_F(NewestCopyTest, NoneGivesNothing) {
    EXPECT_EQ(Newest(), QString());
}

TEST_F(NewestCopyTest, TheOnlyCopyWherever) {
    Make(Second(), 10);
    EXPECT_EQ(Newest(), Copy(Second()));
}

TEST_F(NewestCopyTest, TheOneChangedLast) {
    Make(First(), 10);
    Make(Second(), 3600);
    EXPECT_EQ(Newest(), Copy(First()));
    // The same file again, now newer than the first folder's copy, must turn the choice round.
    Make(Second(), 5);
    EXPECT_EQ(Newest(), Copy(Second()));
}

TEST_F(NewestCopyTest, ATieGoesToTheLaterFolder) {
    // One moment is worked out for both files. Two calls of Make would each read the clock, and
    // the times could differ by milliseconds.
    const QDateTime when = QDateTime::currentDateTime().addSecs(-60);
    for (const QString& folder : {First(), Second()}) {
        QFile file(Copy(folder));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    }
    EXPECT_EQ(Newest(), Copy(Second()));
}

TEST_F(NewestCopyTest, AnEntryThatIsNoFileCountsSoThatItIsReported) {
    Make(First(), 3600);
    // A folder with the file's name. It has just been made, so it is newer than the hour-old copy
    // in the first folder and wins by its time like a file would.
    ASSERT_TRUE(QDir().mkdir(Copy(Second())));
    EXPECT_EQ(Newest(), Copy(Second()));
}

} // namespace
} // namespace kestrel
