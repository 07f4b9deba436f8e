/*
 * Checks how paths are split into parts, how folders are told from files, and how a folder tree is
 * searched for file names. The splitting tests work on text alone, while the others build a real
 * tree in a temporary folder through TempTree, whose helpers take names relative to that folder.
 * Tables of rows feed the parameterized tests, and each row's name becomes part of the test's
 * name. Searches mostly go through Find, which also checks the shape of the list on each call.
 * Tests that take permissions away must give them back before the fixture ends, so that the
 * temporary folder can be deleted.
 */
#include "base/Paths.h"

#include "InChild.h"
#include "NamedRow.h"
#include "QStringPrinting.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kestrel {
namespace {

// SplitPath

struct Split : rows::NamedRow {
    PathStyle style;
    QString path;
    // A letter with its colon, or the server of a UNC path with both leading backslashes but
    // without the share. Posix rows leave it empty.
    QString drive;
    // Holds its separators at both ends: "D:\x\name." gives "\x\". Dropping the last one would
    // make the folder and the file name run together when joined.
    QString folder;
    QString fileName;
    // The name up to its last dot, so "a.b.c" gives "a.b" and ".mrl" gives an empty text.
    QString baseName;
    // Has no dot in it. "name." and "readme" both give an empty text, so the extension alone can't
    // tell whether the name ended in a dot.
    QString extension;
};

class SplitPathTable : public testing::TestWithParam<Split> {};

TEST_P(SplitPathTable, GivesTheParts) {
    const Split& row = GetParam();
    const PathParts parts = SplitPath(row.path, row.style);
    EXPECT_EQ(parts.drive, row.drive);
    EXPECT_EQ(parts.folder, row.folder);
    EXPECT_EQ(parts.fileName, row.fileName);
    EXPECT_EQ(parts.baseName, row.baseName);
    EXPECT_EQ(parts.extension, row.extension);
    // No character may be lost or added: "D:" + "\x\" + "name." is the path again. The base name
    // and extension are left out of the sum because the dot between them belongs to neither.
    EXPECT_EQ(parts.drive + parts.folder + parts.fileName, row.path);
}

// Reads up to the terminating zero, so a literal can't carry a zero character inside. UTF-16
// literals keep letters such as "ö" independent of the narrow character set.
QString S(const char16_t* text) {
    return QString::fromUtf16(text);
}

constexpr PathStyle W = PathStyle::Windows;
constexpr PathStyle P = PathStyle::Posix;

// The styles disagree on purpose in paired rows. "D:tile.mrl" has the drive "D:" under Windows,
// but under Posix the colon is an ordinary character and the base name becomes "D:tile". Likewise
// "//srv/share/a.b.c" has no server under Posix, and each style treats the other's separator as
// part of the name. Only a dot behind the last separator counts, so "\v1.2\readme" has no
// extension.
INSTANTIATE_TEST_SUITE_P(
    Paths, SplitPathTable,
    testing::Values(
        Split{"WindowsTile", W, S(u"D:\\Karten\\tilemrl\\12\\2127\\1386.mrl"), S(u"D:"),
              S(u"\\Karten\\tilemrl\\12\\2127\\"), S(u"1386.mrl"), S(u"1386"), S(u"mrl")},
        Split{"WindowsDriveRelative", W, S(u"D:tile.mrl"), S(u"D:"), S(u""), S(u"tile.mrl"),
              S(u"tile"), S(u"mrl")},
        Split{"WindowsUnc", W, S(u"\\\\srv\\share\\a.b.c"), S(u"\\\\srv"), S(u"\\share\\"),
              S(u"a.b.c"), S(u"a.b"), S(u"c")},
        Split{"WindowsTrailingSeparator", W, S(u"D:\\Karten\\tile\\"), S(u"D:"),
              S(u"\\Karten\\tile\\"), S(u""), S(u""), S(u"")},
        Split{"WindowsOnlyDotLeads", W, S(u"D:\\x\\.mrl"), S(u"D:"), S(u"\\x\\"), S(u".mrl"),
              S(u""), S(u"mrl")},
        Split{"WindowsDotEnds", W, S(u"D:\\x\\name."), S(u"D:"), S(u"\\x\\"), S(u"name."),
              S(u"name"), S(u"")},
        Split{"WindowsDotInFolder", W, S(u"D:\\v1.2\\readme"), S(u"D:"), S(u"\\v1.2\\"),
              S(u"readme"), S(u"readme"), S(u"")},
        Split{"WindowsDriveOnly", W, S(u"D:"), S(u"D:"), S(u""), S(u""), S(u""), S(u"")},
        Split{"WindowsRoot", W, S(u"D:\\"), S(u"D:"), S(u"\\"), S(u""), S(u""), S(u"")},
        Split{"WindowsNoDrive", W, S(u"\\Karten\\1386.png"), S(u""), S(u"\\Karten\\"),
              S(u"1386.png"), S(u"1386"), S(u"png")},
        Split{"WindowsBareName", W, S(u"tile.mrl"), S(u""), S(u""), S(u"tile.mrl"), S(u"tile"),
              S(u"mrl")},
        Split{"WindowsServerOnly", W, S(u"\\\\srv"), S(u"\\\\srv"), S(u""), S(u""), S(u""), S(u"")},
        Split{"WindowsServerAndSeparator", W, S(u"\\\\srv\\"), S(u"\\\\srv"), S(u"\\"), S(u""),
              S(u""), S(u"")},
        Split{"WindowsEmpty", W, S(u""), S(u""), S(u""), S(u""), S(u""), S(u"")},
        Split{"WindowsSlashIsNoSeparator", W, S(u"D:\\a/b.c"), S(u"D:"), S(u"\\"), S(u"a/b.c"),
              S(u"a/b"), S(u"c")},
        Split{"PosixTile", P, S(u"/home/u/Karten/tilemrl/12/2127/1386.mrl"), S(u""),
              S(u"/home/u/Karten/tilemrl/12/2127/"), S(u"1386.mrl"), S(u"1386"), S(u"mrl")},
        Split{"PosixNoDriveLetter", P, S(u"D:tile.mrl"), S(u""), S(u""), S(u"D:tile.mrl"),
              S(u"D:tile"), S(u"mrl")},
        Split{"PosixNoServer", P, S(u"//srv/share/a.b.c"), S(u""), S(u"//srv/share/"), S(u"a.b.c"),
              S(u"a.b"), S(u"c")},
        Split{"PosixBackslashIsNoSeparator", P, S(u"/x/a\\b.c"), S(u""), S(u"/x/"), S(u"a\\b.c"),
              S(u"a\\b"), S(u"c")},
        Split{"PosixRoot", P, S(u"/"), S(u""), S(u"/"), S(u""), S(u""), S(u"")},
        Split{"PosixTrailingSeparator", P, S(u"/tiles/12/"), S(u""), S(u"/tiles/12/"), S(u""),
              S(u""), S(u"")},
        Split{"PosixHiddenFile", P, S(u"/home/u/.mrl"), S(u""), S(u"/home/u/"), S(u".mrl"), S(u""),
              S(u"mrl")},
        Split{"PosixDotEnds", P, S(u"/x/name."), S(u""), S(u"/x/"), S(u"name."), S(u"name"),
              S(u"")},
        Split{"PosixDotInFolder", P, S(u"/v1.2/readme"), S(u""), S(u"/v1.2/"), S(u"readme"),
              S(u"readme"), S(u"")},
        Split{"PosixRelative", P, S(u"tile.mrl"), S(u""), S(u""), S(u"tile.mrl"), S(u"tile"),
              S(u"mrl")},
        Split{"PosixEmpty", P, S(u""), S(u""), S(u""), S(u""), S(u""), S(u"")}),
    [](const testing::TestParamInfo<Split>& info) { return std::string(info.param.name); });

// Covers the call without a style argument. The two paths are written for different platforms so
// that a wrong default shows: under Posix "D:\Karten\1386.mrl" is one long file name, while under
// Windows it has a drive and a folder.
TEST(SplitPath, NativeStyleIsThePlatformStyle) {
#ifdef Q_OS_WIN
    const PathStyle platform = PathStyle::Windows;
#else
    const PathStyle platform = PathStyle::Posix;
#endif
    for (const QString& path : {S(u"D:\\Karten\\1386.mrl"), S(u"/home/u/Karten/1386.mrl")}) {
        const PathParts native = SplitPath(path);
        const PathParts expected = SplitPath(path, platform);
        EXPECT_EQ(native.drive, expected.drive);
        EXPECT_EQ(native.folder, expected.folder);
        EXPECT_EQ(native.fileName, expected.fileName);
    }
}

// File system fixtures

class TempTree : public testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test works on paths below a
    // folder that was never created.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    // An empty relative name gives the temporary folder with a trailing slash, which
    // FindFilesOrder::Expected uses for its top level.
    QString Path(const QString& relative) const { return dir_.path() + u'/' + relative; }

    // Creates missing parents too, so "locked/inner" needs one call. A failed assertion leaves
    // only this helper, and the calling test goes on.
    void MakeFolder(const QString& relative) const {
        ASSERT_TRUE(QDir().mkpath(Path(relative))) << relative.toStdString();
    }

    // The parent folder must exist already, as opening a file doesn't create it. The single byte
    // keeps the file from being empty.
    void MakeFile(const QString& relative) const {
        QFile file(Path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << relative.toStdString();
        file.write("x");
    }

    // The target is stored as given and needn't exist, which is how dangling links are made. A
    // relative target is resolved from the link's own folder, not from the temporary folder.
    void MakeLink(const QString& target, const QString& relative) const {
        ASSERT_TRUE(QFile::link(target, Path(relative))) << relative.toStdString();
    }

    // Deletes the folder and its content when the fixture is destroyed, which needs write and
    // search permission on the folders inside.
    QTemporaryDir dir_;
};

// FolderExists and FileExists

struct Existence : rows::NamedRow {
    QString relative; // below the fixture's folder
    bool folder;
    bool file;
};

class ExistenceTable : public TempTree, public testing::WithParamInterface<Existence> {
protected:
    // The files and folders come before the links to them only for readability, but "readonly.png"
    // must be written before its permissions are cut, since MakeFile opens it for writing. Nothing
    // ever creates "missing", so "dangling" points nowhere.
    void SetUp() override {
        TempTree::SetUp();
        MakeFile(S(u"file.png"));
        MakeFile(S(u".hidden"));
        MakeFile(S(u"readonly.png"));
        ASSERT_TRUE(QFile::setPermissions(Path(S(u"readonly.png")), QFile::ReadOwner));
        MakeFolder(S(u"folder"));
        MakeFolder(S(u".hiddenfolder"));
        MakeLink(Path(S(u"file.png")), S(u"filelink"));
        MakeLink(Path(S(u"folder")), S(u"folderlink"));
        MakeLink(Path(S(u"missing")), S(u"dangling"));
    }
};

// Both questions are put to each entry, so a row also proves that the other function says no. A
// link answers for what it points to, and a dangling one is neither folder nor file.
TEST_P(ExistenceTable, TellsFoldersFromFiles) {
    const Existence& row = GetParam();
    const QString path = Path(row.relative);
    EXPECT_EQ(FolderExists(path), row.folder);
    EXPECT_EQ(FileExists(path), row.file);
}

// A trailing separator asks for a folder: "folder/" is still one, while "file.png/" is nothing at
// all, not even a file.
INSTANTIATE_TEST_SUITE_P(
    Entries, ExistenceTable,
    testing::Values(Existence{"File", S(u"file.png"), false, true},
                    Existence{"HiddenFile", S(u".hidden"), false, true},
                    Existence{"ReadOnlyFile", S(u"readonly.png"), false, true},
                    Existence{"Folder", S(u"folder"), true, false},
                    Existence{"FolderWithSeparator", S(u"folder/"), true, false},
                    Existence{"HiddenFolder", S(u".hiddenfolder"), true, false},
                    Existence{"LinkToFile", S(u"filelink"), false, true},
                    Existence{"LinkToFolder", S(u"folderlink"), true, false},
                    Existence{"DanglingLink", S(u"dangling"), false, false},
                    Existence{"Missing", S(u"missing"), false, false},
                    Existence{"BelowAFile", S(u"file.png/x"), false, false},
                    Existence{"FileWithSeparator", S(u"file.png/"), false, false}),
    [](const testing::TestParamInfo<Existence>& info) { return std::string(info.param.name); });

#ifdef Q_OS_UNIX
// A FIFO is neither a regular file nor a folder, so testing for regular files only would fail
// here. Opening the entry to probe it would be no way out either, as opening a FIFO for reading
// normally waits for a writer.
TEST_F(TempTree, AnyEntryThatIsNoFolderIsAFile) {
    ASSERT_EQ(mkfifo(QFile::encodeName(Path(S(u"fifo"))).constData(), 0600), 0);
    EXPECT_TRUE(FileExists(Path(S(u"fifo"))));
    EXPECT_FALSE(FolderExists(Path(S(u"fifo"))));
}
#endif

// An empty path must not be taken for the current folder, which would make FolderExists true.
TEST(FolderExists, EmptyPathIsNothing) {
    EXPECT_FALSE(FolderExists(QString()));
    EXPECT_FALSE(FileExists(QString()));
    EXPECT_FALSE(FolderExists(S(u"")));
    EXPECT_FALSE(FileExists(S(u"")));
}

// The root path ends in a separator that can't be cut off: without it "/" would become the empty
// path, which counts as nothing.
TEST(FolderExists, RootIsAFolder) {
    EXPECT_TRUE(FolderExists(QDir::rootPath()));
    EXPECT_FALSE(FileExists(QDir::rootPath()));
}

// The first answer for each name is no, and the entry is created right after it. A remembered
// answer would make the second question fail.
TEST_F(TempTree, ExistenceIsSeenWithoutDelay) {
    const QString path = Path(S(u"later.mrl"));
    EXPECT_FALSE(FileExists(path));
    MakeFile(S(u"later.mrl"));
    EXPECT_TRUE(FileExists(path));
    EXPECT_FALSE(FolderExists(Path(S(u"later"))));
    MakeFolder(S(u"later"));
    EXPECT_TRUE(FolderExists(Path(S(u"later"))));
}

TEST_F(TempTree, EntryBehindAnUnsearchableFolderIsNothing) {
    // The skip leaves the test body at once. For root the lookups below would succeed and the
    // expectations would be wrong.
    if (test::RunningAsRoot())
        GTEST_SKIP() << "root passes every permission check";
    MakeFolder(S(u"locked/inner"));
    MakeFile(S(u"locked/file.png"));
    // Read permission without search permission lets the owner list names but not reach the
    // entries behind them, so both entries exist and still can't be examined.
    ASSERT_TRUE(QFile::setPermissions(Path(S(u"locked")), QFile::ReadOwner));
    EXPECT_FALSE(FolderExists(Path(S(u"locked/inner"))));
    EXPECT_FALSE(FileExists(Path(S(u"locked/file.png"))));
    // Reached even when an expectation above fails, since EXPECT doesn't leave the test. Without
    // it the temporary folder couldn't be cleared.
    QFile::setPermissions(Path(S(u"locked")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// FindFiles

// Runs FindFiles on a list prepared as callers prepare it and checks the list's shape.
QStringList Find(const QString& folder, const QString& pattern) {
    // Finds start at index 1. The empty text at index 0 is a placeholder, so count is also the
    // index of the last find.
    QStringList list{QString()};
    std::int32_t count = 0;
    FindFiles(folder, list, count, pattern);
    // Three finds mean a list of four. A walk that appended without counting, or counted without
    // appending, fails here whichever test called.
    EXPECT_EQ(list.size(), qsizetype{count} + 1);
    EXPECT_EQ(list.value(0), QString());
    // Drops the placeholder, so callers compare with the bare paths.
    return list.mid(1);
}

struct Match : rows::NamedRow {
    QString fileName;
    QString pattern;
    bool found;
};

class FindFilesMatch : public TempTree, public testing::WithParamInterface<Match> {};

// Only the file name is upper-cased, never the pattern. "1386.png" becomes "1386.PNG", which
// contains ".PNG" but not ".png", so a lower-case pattern finds nothing. The match may lie
// anywhere in the name, as in "1386.png.old". An empty pattern finds nothing, although an ordinary
// substring test would accept it for every name.
TEST_P(FindFilesMatch, UpperCasedNameContainsThePattern) {
    const Match& row = GetParam();
    MakeFile(row.fileName);
    const QStringList found = Find(dir_.path(), row.pattern);
    if (row.found)
        EXPECT_EQ(found, QStringList{Path(row.fileName)});
    else
        EXPECT_TRUE(found.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Names, FindFilesMatch,
    testing::Values(Match{"LowerCaseExtension", S(u"1386.png"), S(u".PNG"), true},
                    Match{"UpperCaseExtension", S(u"1386.PNG"), S(u".PNG"), true},
                    Match{"MixedCaseExtension", S(u"1386.Png"), S(u".PNG"), true},
                    Match{"PatternInsideTheName", S(u"1386.png.old"), S(u".PNG"), true},
                    Match{"OnlyName", S(u".png"), S(u".PNG"), true},
                    Match{"OtherExtension", S(u"1386.bmp"), S(u".PNG"), false},
                    Match{"WithoutTheDot", S(u"1386png"), S(u".PNG"), false},
                    Match{"LowerCasePatternNeverMatches", S(u"1386.png"), S(u".png"), false},
                    Match{"NonAsciiUpperCased", S(u"köln.txt"), S(u"KÖLN"), true},
                    Match{"EmptyPattern", S(u"1386.png"), S(u""), false}),
    [](const testing::TestParamInfo<Match>& info) { return std::string(info.param.name); });

#ifdef Q_OS_UNIX
// The names of folder's entries in the order readdir gives them.
QStringList ReaddirOrder(const QString& folder) {
    QStringList names;
    DIR* dir = opendir(QFile::encodeName(folder).constData());
    if (dir == nullptr)
        return names;
    // The order is up to the file system and isn't sorted, so it has to be asked for rather than
    // written down. The entry may be overwritten by the next readdir call, which is why its name
    // is converted within the loop.
    while (const dirent* entry = readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != u"." && name != u"..")
            names.append(name);
    }
    closedir(dir);
    return names;
}

class FindFilesOrder : public TempTree {
protected:
    void SetUp() override {
        TempTree::SetUp();
        // Folders first, since MakeFile can't create a file in a missing one. The list names "sub"
        // before "sub/deeper".
        for (const QString& folder : folders_)
            MakeFolder(folder);
        for (const QString& file : matching_)
            MakeFile(file);
        for (const QString& file : {S(u"c.bmp"), S(u"sub/f.bmp"), S(u"sub/deeper/h.txt")})
            MakeFile(file);
    }

    // What the walk must give: each folder's entries in readdir's order, a subfolder's finds
    // in its place.
    QStringList Expected(const QString& relative) const {
        QStringList paths;
        for (const QString& name : ReaddirOrder(Path(relative))) {
            // At the top level the bare name is used. A leading slash would keep it from equalling
            // the entries of folders_ and matching_.
            const QString entry = relative.isEmpty() ? name : relative + u'/' + name;
            // Asked before the file list, so "dir.png" is walked into and never listed itself,
            // though its name fits the pattern. Only "dir.png/x.png" comes out of it.
            if (folders_.contains(entry))
                paths += Expected(entry);
            else if (matching_.contains(entry))
                paths.append(Path(entry));
        }
        return paths;
    }

    const QStringList folders_{S(u"sub"), S(u"sub/deeper"), S(u".hid"), S(u"dir.png")};
    const QStringList matching_{
        S(u"a.png"),      S(u"b.PNG"),        S(u".h.png"),        S(u"j.png"),
        S(u"k.png"),      S(u"sub/d.png"),    S(u"sub/e.png.old"), S(u"sub/deeper/g.png"),
        S(u".hid/i.png"), S(u"dir.png/x.png")};
};

TEST_F(FindFilesOrder, FollowsTheFileSystemsListing) {
    const QStringList found = Find(dir_.path(), S(u".PNG"));
    EXPECT_EQ(found, Expected(QString()));
    // Guards the comparison above: if the folder couldn't be listed, Expected would be empty and
    // could agree with an equally empty result. All ten matching files must be there.
    EXPECT_EQ(found.size(), matching_.size());
}

// "sub" holds three matches, including the one in "sub/deeper", so the list has four elements with
// the placeholder. The second walk must continue from count 3, put its single find at index 4 and
// leave the earlier elements alone.
TEST_F(FindFilesOrder, SecondWalkAppendsBehindTheFirst) {
    QStringList list{QString()};
    std::int32_t count = 0;
    FindFiles(Path(S(u"sub")), list, count, S(u".PNG"));
    ASSERT_EQ(count, 3);
    const QStringList first = list;
    FindFiles(Path(S(u".hid")), list, count, S(u".PNG"));
    EXPECT_EQ(count, 4);
    EXPECT_EQ(list.mid(0, 4), first);
    EXPECT_EQ(list.value(4), Path(S(u".hid/i.png")));
    EXPECT_EQ(list.size(), 5);
}

TEST_F(FindFilesOrder, EmptyPatternFindsNothing) {
    EXPECT_TRUE(Find(dir_.path(), QString()).isEmpty());
}
#endif

// The last case passes a file as the folder. Its name fits the pattern, yet it must not be
// reported as its own content.
TEST_F(TempTree, FindsNothingInAnEmptyOrMissingFolder) {
    MakeFolder(S(u"empty"));
    EXPECT_TRUE(Find(Path(S(u"empty")), S(u".PNG")).isEmpty());
    EXPECT_TRUE(Find(Path(S(u"missing")), S(u".PNG")).isEmpty());
    MakeFile(S(u"a.png"));
    EXPECT_TRUE(Find(Path(S(u"a.png")), S(u".PNG")).isEmpty());
}

TEST_F(TempTree, EmptyFolderTextFindsNothing) {
    // Not the current folder: an empty text names no folder at all.
    const QString saved = QDir::currentPath();
    // The current folder now holds a matching file, so falling back to it would produce a find.
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    MakeFile(S(u"a.png"));
    const QStringList found = Find(QString(), S(u".PNG"));
    // Put back before the check and before the fixture deletes the folder, as the current folder
    // is shared by the whole process.
    QDir::setCurrent(saved);
    EXPECT_TRUE(found.isEmpty());
}

TEST_F(TempTree, LinksToFilesCountButLinksToFoldersAreNotFollowed) {
    MakeFolder(S(u"top/sub"));
    MakeFile(S(u"top/sub/a.png"));
    MakeFolder(S(u"outside"));
    MakeFile(S(u"outside/b.png"));
    // Fits the pattern by name but leads back to "top". Following it would walk in circles, and
    // listing it would report a folder as a file.
    MakeLink(Path(S(u"top")), S(u"top/sub/loop.png"));
    // Resolved from "top/sub", so this is a second way back to "top", here through a relative
    // target.
    MakeLink(S(u".."), S(u"top/sub/up"));
    MakeLink(Path(S(u"outside")), S(u"top/outside"));
    MakeLink(Path(S(u"top/sub/a.png")), S(u"top/link.png"));
    MakeLink(Path(S(u"missing.png")), S(u"top/dangling.png"));

    QStringList found = Find(Path(S(u"top")), S(u".PNG"));
    // The listing order isn't fixed, and this test is only about which paths appear.
    found.sort();
    EXPECT_EQ(found, (QStringList{Path(S(u"top/link.png")), Path(S(u"top/sub/a.png"))}));
}

TEST_F(TempTree, UnreadableFolderIsSkipped) {
    if (test::RunningAsRoot())
        GTEST_SKIP() << "root passes every permission check";
    MakeFolder(S(u"locked"));
    MakeFile(S(u"locked/a.png"));
    MakeFile(S(u"b.png"));
    // Without read permission the folder can't be listed. The walk must pass over it and still
    // deliver "b.png", whichever of the two comes first.
    ASSERT_TRUE(QFile::setPermissions(Path(S(u"locked")), QFile::WriteOwner));
    const QStringList found = Find(dir_.path(), S(u".PNG"));
    QFile::setPermissions(Path(S(u"locked")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(found, QStringList{Path(S(u"b.png"))});
}

} // namespace
} // namespace kestrel
