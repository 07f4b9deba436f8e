/*
 * Checks reading and writing of INI files through two functions that read the file anew on each
 * call, so nothing but the file carries state from one call to the next. ProfileFile gives each
 * test a temporary folder with one INI file name in it, and its Store and Stored handle raw bytes,
 * which lets tests see line ends and encoding exactly. Tables cover lookups, changes and refused
 * entries. The remaining tests cover several writes in a row and failures caused by folders or
 * permissions.
 */
#include "InChild.h"
#include "NamedRow.h"
#include "PrivateProfileFunctions.h"
#include "QStringPrinting.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace kestrel {
namespace {

QString S(const char16_t* text) {
    return QString::fromUtf16(text);
}

const QString kSection = S(u"Controls Form1");

class ProfileFile : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QString FileName() const { return dir_.filePath(S(u"Controls.ini")); }

    // No text mode, so CR and LF reach the file exactly as the test wrote them. The parent folder
    // exists, and former content is replaced.
    void Store(const QByteArray& bytes) const {
        QFile file(FileName());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // A missing or unreadable file gives an empty array, just like an empty file. Tests that cut
    // permissions must restore them before calling this.
    QByteArray Stored() const {
        QFile file(FileName());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The default text can't be mistaken for a value in these tests' files. It is spelled out
    // again in kDefault, and the two must stay equal.
    QString Get(const QString& key, const QString& section = kSection) const {
        return GetPrivateProfileString(section, key, S(u"(default)"), FileName());
    }

    QTemporaryDir dir_;
};

// Reading

struct Lookup : rows::NamedRow {
    QByteArray file; // empty: no file at all
    QString section;
    QString key;
    QString expected;
};

class GetTable : public ProfileFile, public testing::WithParamInterface<Lookup> {};

TEST_P(GetTable, FindsTheValue) {
    const Lookup& row = GetParam();
    // Skipping Store leaves the file missing, which isn't the same case as a file without content.
    if (!row.file.isEmpty())
        Store(row.file);
    EXPECT_EQ(Get(row.key, row.section), row.expected);
}

const QString kDefault = S(u"(default)");
const QByteArray kLat = "[Controls Form1]\r\nt_Lat1=50,1\r\n";

// Blanks around a value go first, then one pair of enclosing quotes, so blanks inside the quotes
// survive; a quote without its partner stays. CR LF, LF and a lone CR each end a line. In
// Windows-1252 the byte F6 is "ö" and 96 is the dash. A lookup doesn't stop at the first section
// of the name: in "RepeatedSection" the key stands only in the second [S]. With two equal keys,
// the first one counts.
INSTANTIATE_TEST_SUITE_P(
    Files, GetTable,
    testing::Values(
        Lookup{"Found", kLat, kSection, S(u"t_Lat1"), S(u"50,1")},
        Lookup{"MissingFile", "", kSection, S(u"t_Lat1"), kDefault},
        Lookup{"MissingSection", kLat, S(u"Other"), S(u"t_Lat1"), kDefault},
        Lookup{"MissingKey", kLat, kSection, S(u"t_Lon1"), kDefault},
        Lookup{"SectionIgnoresCase", kLat, S(u"CONTROLS form1"), S(u"t_Lat1"), S(u"50,1")},
        Lookup{"KeyIgnoresCase", kLat, kSection, S(u"T_LAT1"), S(u"50,1")},
        Lookup{"KeyOfAnotherSection", "[A]\r\nk=1\r\n[B]\r\nj=2\r\n", S(u"B"), S(u"k"), kDefault},
        Lookup{"KeyBeforeAnySection", "k=1\r\n[B]\r\n", S(u"B"), S(u"k"), kDefault},
        Lookup{"BlanksAroundKeyAndValue", "[S]\r\n  k \t=  a b  \r\n", S(u"S"), S(u"k"), S(u"a b")},
        Lookup{"BlanksAroundSectionName", "  [ S ]  \r\nk=1\r\n", S(u"S"), S(u"k"), S(u"1")},
        Lookup{"BlanksAroundArguments", kLat, S(u" Controls Form1 "), S(u" t_Lat1 "), S(u"50,1")},
        Lookup{"EmptyValueIsNoDefault", "[S]\r\nk=\r\n", S(u"S"), S(u"k"), S(u"")},
        Lookup{"ValueHoldsEquals", "[S]\r\nText1=https://x/?lat=50&lon=6\r\n", S(u"S"), S(u"Text1"),
               S(u"https://x/?lat=50&lon=6")},
        Lookup{"QuotesRemoved", "[S]\r\nk=\" a b \"\r\n", S(u"S"), S(u"k"), S(u" a b ")},
        Lookup{"OpeningQuoteOnlyKept", "[S]\r\nk=\"a\r\n", S(u"S"), S(u"k"), S(u"\"a")},
        Lookup{"LoneQuoteKept", "[S]\r\nk=\"\r\n", S(u"S"), S(u"k"), S(u"\"")},
        Lookup{"CommentIsNoEntry", "[S]\r\n;k=1\r\n", S(u"S"), S(u"k"), kDefault},
        Lookup{"LineWithoutEqualsIsNoEntry", "[S]\r\nk\r\n", S(u"S"), S(u"k"), kDefault},
        Lookup{"LfLines", "[A]\na=1\n[S]\nk=2\n", S(u"S"), S(u"k"), S(u"2")},
        Lookup{"LoneCrLines", "[A]\ra=1\r[S]\rk=2\r", S(u"S"), S(u"k"), S(u"2")},
        Lookup{"NoFinalLineBreak", "[S]\r\nk=2", S(u"S"), S(u"k"), S(u"2")},
        Lookup{"Windows1252", "[S]\r\nCombo1=K\xF6ln \x96 Mitte\r\n", S(u"S"), S(u"Combo1"),
               S(u"Köln – Mitte")},
        Lookup{"FirstEntryOfAKeyWins", "[S]\r\nk=1\r\nk=2\r\n", S(u"S"), S(u"k"), S(u"1")},
        Lookup{"RepeatedSection", "[S]\r\na=1\r\n[T]\r\n[S]\r\nk=2\r\n", S(u"S"), S(u"k"),
               S(u"2")}),
    [](const testing::TestParamInfo<Lookup>& info) { return std::string(info.param.name); });

// The limit is tested from both sides: 255 characters come back whole, and of 258 the last three,
// the "zzz", are lost.
TEST_F(ProfileFile, ValuesComeBackCutTo255Characters) {
    const QString exact(255, u'x');
    const QString longer = QString(255, u'y') + S(u"zzz");
    Store("[S]\r\nexact=" + exact.toLatin1() + "\r\nlonger=" + longer.toLatin1() + "\r\n");
    EXPECT_EQ(Get(S(u"exact"), S(u"S")), exact);
    EXPECT_EQ(Get(S(u"longer"), S(u"S")), QString(255, u'y'));
}

TEST_F(ProfileFile, FolderInsteadOfFileGivesTheDefault) {
    // Creates a folder with the INI file's own name, so the path exists but can't be read as a
    // file.
    ASSERT_TRUE(QDir().mkpath(FileName()));
    EXPECT_EQ(Get(S(u"t_Lat1")), kDefault);
}

// Writing

struct Change : rows::NamedRow {
    QByteArray before; // empty: no file yet
    QString section;
    QString key;
    QString value;
    // The complete content expected afterwards, byte for byte, so a change to any other line shows
    // as well.
    QByteArray after;
};

class WriteTable : public ProfileFile, public testing::WithParamInterface<Change> {};

TEST_P(WriteTable, ChangesOnlyTheEntry) {
    const Change& row = GetParam();
    if (!row.before.isEmpty())
        Store(row.before);
    ASSERT_TRUE(WritePrivateProfileString(row.section, row.key, row.value, FileName()));
    EXPECT_EQ(Stored(), row.after);
}

// A new key goes behind the section's last entry, ahead of blank lines and comments that follow
// it. A replaced entry keeps the spelling of its key but not its blanks: "  K = old " becomes
// "K=v". Line ends of the whole file turn into CR LF, while other bytes stay, even 81 and 8D,
// which Windows-1252 leaves undefined. Characters outside the code page are written as "?". The
// 255-character limit applies to reading only, so 300 characters are stored in full.
INSTANTIATE_TEST_SUITE_P(
    Files, WriteTable,
    testing::Values(
        Change{"NewFile", "", kSection, S(u"t_Lat1"), S(u"50,1"),
               "[Controls Form1]\r\nt_Lat1=50,1\r\n"},
        Change{"NewSectionAtTheEnd", "[A]\r\na=1\r\n", S(u"S"), S(u"k"), S(u"v"),
               "[A]\r\na=1\r\n[S]\r\nk=v\r\n"},
        Change{"NewSectionAfterUnfinishedLastLine", "[A]\r\na=1", S(u"S"), S(u"k"), S(u"v"),
               "[A]\r\na=1\r\n[S]\r\nk=v\r\n"},
        Change{"NewKeyBehindTheSectionsLastKey", "[S]\r\na=1\r\n\r\n[T]\r\nb=2\r\n", S(u"S"),
               S(u"k"), S(u"v"), "[S]\r\na=1\r\nk=v\r\n\r\n[T]\r\nb=2\r\n"},
        Change{"NewKeyBeforeTrailingComment", "[S]\r\na=1\r\n; T follows\r\n[T]\r\n", S(u"S"),
               S(u"k"), S(u"v"), "[S]\r\na=1\r\nk=v\r\n; T follows\r\n[T]\r\n"},
        Change{"NewKeyInEmptySection", "[S]\r\n[T]\r\nb=2\r\n", S(u"S"), S(u"k"), S(u"v"),
               "[S]\r\nk=v\r\n[T]\r\nb=2\r\n"},
        Change{"NewKeyInLastSection", "[T]\r\nb=2\r\n[S]\r\na=1\r\n", S(u"S"), S(u"k"), S(u"v"),
               "[T]\r\nb=2\r\n[S]\r\na=1\r\nk=v\r\n"},
        Change{"ExistingKeyReplacedInPlace", "[S]\r\na=1\r\nk=old\r\nb=2\r\n", S(u"S"), S(u"k"),
               S(u"v"), "[S]\r\na=1\r\nk=v\r\nb=2\r\n"},
        Change{"ExistingKeyKeepsItsSpelling", "[s]\r\n  K = old \r\n", S(u"S"), S(u"k"), S(u"v"),
               "[s]\r\nK=v\r\n"},
        Change{"SameKeyInOtherSectionKept", "[A]\r\nk=1\r\n[S]\r\nk=2\r\n", S(u"S"), S(u"k"),
               S(u"v"), "[A]\r\nk=1\r\n[S]\r\nk=v\r\n"},
        Change{"CommentsAndUnknownLinesKept", "; settings\r\nstray\r\n[S]\r\nk=1\r\n\r\n", S(u"S"),
               S(u"k"), S(u"v"), "; settings\r\nstray\r\n[S]\r\nk=v\r\n\r\n"},
        Change{"LfAndCrLinesRewrittenWithCrLf", "[A]\na=1\r[S]\nk=1", S(u"S"), S(u"k"), S(u"v"),
               "[A]\r\na=1\r\n[S]\r\nk=v\r\n"},
        Change{"OtherBytesKept", "[A]\r\na=\x81\x8D\xE4\x80\r\n", S(u"S"), S(u"k"), S(u"v"),
               "[A]\r\na=\x81\x8D\xE4\x80\r\n[S]\r\nk=v\r\n"},
        Change{"ValueInWindows1252", "", S(u"S"), S(u"Combo1"), S(u"Köln – Łódź"),
               "[S]\r\nCombo1=K\xF6ln \x96 ?\xF3"
               "d?\r\n"},
        Change{"EmptyValue", "[S]\r\nk=1\r\n", S(u"S"), S(u"k"), S(u""), "[S]\r\nk=\r\n"},
        Change{"LongValueWrittenInFull", "", S(u"S"), S(u"k"), QString(300, u'x'),
               "[S]\r\nk=" + QByteArray(300, 'x') + "\r\n"},
        Change{"ArgumentsTrimmed", "", S(u" S "), S(u" k "), S(u"v"), "[S]\r\nk=v\r\n"}),
    [](const testing::TestParamInfo<Change>& info) { return std::string(info.param.name); });

TEST_F(ProfileFile, RoundTripOfAWindowsSettings) {
    const QStringList keys{S(u"Text1"),  S(u"t_Lat1"),    S(u"t_Lon1"),    S(u"Combo1"),
                           S(u"Combo2"), S(u"Check1(9)"), S(u"Check1(17)")};
    // Each key gets its own index as the value, so a mix-up between keys such as "Check1(9)" and
    // "Check1(17)" shows in the final loop.
    for (qsizetype i = 0; i < keys.size(); ++i)
        ASSERT_TRUE(WritePrivateProfileString(kSection, keys[i], QString::number(i), FileName()));
    ASSERT_TRUE(WritePrivateProfileString(S(u"Other"), S(u"t_Lat1"), S(u"x"), FileName()));
    // The same key as keys[5] in another case. It must replace the "5" written above with "1", not
    // add an entry.
    ASSERT_TRUE(WritePrivateProfileString(kSection, S(u"CHECK1(9)"), S(u"1"), FileName()));
    for (qsizetype i = 0; i < keys.size(); ++i)
        EXPECT_EQ(Get(keys[i]), i == 5 ? S(u"1") : QString::number(i)) << keys[i].toStdString();
    EXPECT_EQ(Get(S(u"t_Lat1"), S(u"Other")), S(u"x"));
    // Counting is case-sensitive, so this shows that the first spelling stayed in the file. A
    // second entry in capitals would be caught by the loop above, where the first one would still
    // give "5".
    EXPECT_EQ(Stored().count("Check1(9)"), 1);
}

// "Ł" and "ź" have no place in Windows-1252, so the key is stored as "?ód?". The second write and
// the lookup must still recognize it, or the file would gain another entry with each write.
TEST_F(ProfileFile, NameOutsideTheCodePageIsFoundAgain) {
    const QString key = S(u"Łódź");
    ASSERT_TRUE(WritePrivateProfileString(S(u"S"), key, S(u"1"), FileName()));
    ASSERT_TRUE(WritePrivateProfileString(S(u"S"), key, S(u"2"), FileName()));
    // The literal is split after F3 because the "d" that follows is a hex digit and would be read
    // as part of the escape.
    EXPECT_EQ(Stored(), QByteArray("[S]\r\n?\xF3"
                                   "d?=2\r\n"));
    EXPECT_EQ(Get(key, S(u"S")), S(u"2"));
}

// The first write creates the file and the second replaces it, so both ways are covered. Hidden
// entries are listed too, since a temporary file might be one.
TEST_F(ProfileFile, WriteLeavesNoTemporaryFileBehind) {
    ASSERT_TRUE(WritePrivateProfileString(kSection, S(u"t_Lat1"), S(u"50,1"), FileName()));
    ASSERT_TRUE(WritePrivateProfileString(kSection, S(u"t_Lon1"), S(u"6,9"), FileName()));
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{S(u"Controls.ini")});
}

TEST_F(ProfileFile, WriteKeepsTheFilesPermissions) {
    Store("[S]\r\nk=1\r\n");
    // Readable for the group but not for others. That differs from owner-only access, common for
    // temporary files, and from what a new file gets under the usual umask 022, so a replacement
    // that didn't take over the permissions would show.
    const auto permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(FileName(), permissions));
    ASSERT_TRUE(WritePrivateProfileString(S(u"S"), S(u"k"), S(u"2"), FileName()));
    // Owner, group and others; the user bits repeat the owner's for the file's owner.
    EXPECT_EQ(QFile::permissions(FileName()) & 0xF0FF, permissions);
}

// A missing file is created on writing, but a missing folder isn't. The second check makes sure
// that the failed call left no folder behind.
TEST_F(ProfileFile, MissingFolderIsAFailureAndNotCreated) {
    const QString fileName = dir_.filePath(S(u"missing/Controls.ini"));
    EXPECT_FALSE(WritePrivateProfileString(kSection, S(u"t_Lat1"), S(u"50,1"), fileName));
    EXPECT_FALSE(QFileInfo::exists(dir_.filePath(S(u"missing"))));
}

// The folder standing in the file's place must survive the attempt to write.
TEST_F(ProfileFile, FolderInsteadOfFileIsAFailure) {
    ASSERT_TRUE(QDir().mkpath(FileName()));
    EXPECT_FALSE(WritePrivateProfileString(kSection, S(u"t_Lat1"), S(u"50,1"), FileName()));
    EXPECT_TRUE(QFileInfo(FileName()).isDir());
}

struct Refused : rows::NamedRow {
    QString section;
    QString key;
    QString value;
};

class RefusedWrite : public ProfileFile, public testing::WithParamInterface<Refused> {};

// What could not be read back as written, or would break the file's lines, is not written.
TEST_P(RefusedWrite, LeavesTheFileAsItWas) {
    const Refused& row = GetParam();
    const QByteArray before = "[Controls Form1]\r\nt_Lat1=50,1\r\n";
    Store(before);
    // Refusal is reported by the return value, and the comparison below shows that nothing was
    // written before it.
    EXPECT_FALSE(WritePrivateProfileString(row.section, row.key, row.value, FileName()));
    EXPECT_EQ(Stored(), before);
}

// "1\n[X]" would come back as a new section, and "1\rk=2" as a second entry, since a lone CR ends
// a line too. The key "a=b" would be read as "a" with the value "b=1". A blank key is empty once
// trimmed.
INSTANTIATE_TEST_SUITE_P(
    Arguments, RefusedWrite,
    testing::Values(Refused{"ValueWithLineFeed", kSection, S(u"t_Lat1"), S(u"1\n[X]")},
                    Refused{"ValueWithCarriageReturn", kSection, S(u"t_Lat1"), S(u"1\rk=2")},
                    Refused{"EmptyKey", kSection, S(u""), S(u"1")},
                    Refused{"BlankKey", kSection, S(u"  "), S(u"1")},
                    Refused{"KeyWithEquals", kSection, S(u"a=b"), S(u"1")},
                    Refused{"KeyLikeASection", kSection, S(u"[a]"), S(u"1")},
                    Refused{"KeyLikeAComment", kSection, S(u";a"), S(u"1")},
                    Refused{"KeyWithLineBreak", kSection, S(u"a\nb"), S(u"1")},
                    Refused{"EmptySection", S(u""), S(u"k"), S(u"1")},
                    Refused{"SectionWithBracket", S(u"a]b"), S(u"k"), S(u"1")},
                    Refused{"SectionWithLineBreak", S(u"a\r\nb"), S(u"k"), S(u"1")}),
    [](const testing::TestParamInfo<Refused>& info) { return std::string(info.param.name); });

TEST_F(ProfileFile, UnwritableFolderIsAFailureAndTheFileStays) {
    if (test::RunningAsRoot())
        GTEST_SKIP() << "root passes every permission check";
    const QByteArray before = "[Controls Form1]\r\nt_Lat1=50,1\r\n";
    Store(before);
    // The INI file itself stays writable; only its folder refuses new entries. The write must fail
    // all the same, because the file is replaced as a whole and not changed in place.
    ASSERT_TRUE(QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::ExeOwner));
    // The result is kept and checked later, so the folder's permissions are restored first and the
    // fixture can delete its content.
    const bool written = WritePrivateProfileString(kSection, S(u"t_Lat1"), S(u"7"), FileName());
    QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_FALSE(written);
    EXPECT_EQ(Stored(), before);
}

TEST_F(ProfileFile, UnreadableFileIsNotReplaced) {
    if (test::RunningAsRoot())
        GTEST_SKIP() << "root passes every permission check";
    const QByteArray before = "[A]\r\na=1\r\n";
    Store(before);
    // The file exists and could be written but not read. Taking it for a missing file would
    // replace it with [S] alone and lose section [A].
    ASSERT_TRUE(QFile::setPermissions(FileName(), QFile::WriteOwner));
    EXPECT_FALSE(WritePrivateProfileString(S(u"S"), S(u"k"), S(u"v"), FileName()));
    // The key is in the file, but reading reports no error: an unreadable file looks like one
    // without the entry.
    EXPECT_EQ(Get(S(u"a"), S(u"A")), kDefault);
    // Needed before Stored, which would otherwise return an empty array and fail the comparison.
    QFile::setPermissions(FileName(), QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(Stored(), before);
}

} // namespace
} // namespace kestrel
