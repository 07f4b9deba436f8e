/*
 * Checks the atomic replacement of files in a real temporary folder: new content goes to a
 * temporary file first and appears under the target's name only at the commit. The fixture gives
 * each test a folder of its own, plain QFile helpers set up and inspect the content, and a listing
 * of the folder shows a leftover temporary file as an extra name. The last tests turn to the names
 * themselves: which ones count as temporary, which process id they carry, and which files the
 * clean-up removes once that process has ended.
 */
#include "base/AtomicFile.h"

#include "NamedRow.h"
#include "QStringPrinting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrel {
namespace {

// A file that cannot be opened reads as empty, just like an empty one, so the tests compare with
// content that is not empty.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The function must return void for ASSERT_TRUE to compile. A failed open ends only this helper:
// the failure is recorded, but the calling test goes on.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Hidden brings in the names that begin with a dot, System the fifos; without them QDir would
// leave both out. The order by name lets a test compare the whole list.
QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The pid of a process that has ended and been reaped.
qint64 EndedPid() {
    // The child has to be reaped as well as ended: a zombie still holds its pid, and a check
    // whether the process exists would find it.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

class AtomicFileTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no test works in a folder that
    // could not be created.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString Path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    QTemporaryDir dir;
};

TEST_F(AtomicFileTest, TargetHoldsTheOldContentUntilTheCommit) {
    const QString target = Path("tile.png");
    WriteFile(target, "old");
    // Both durabilities must behave alike here. Each round ends by writing "old" back, so that the
    // second starts from the same state as the first.
    for (const Durability durability : {Durability::Refillable, Durability::Synced}) {
        AtomicFile file(target);
        ASSERT_TRUE(file.Open());
        ASSERT_TRUE(file.Write("new content"));
        // The new bytes have been handed over by now, yet a reader of the target must still see
        // the old ones.
        EXPECT_EQ(ReadAll(target), "old");
        EXPECT_TRUE(
            QFileInfo(file.TemporaryPath()).fileName().startsWith(QStringLiteral(".kestrel-")));
        ASSERT_TRUE(file.Commit(durability));
        EXPECT_EQ(ReadAll(target), "new content");
        // One entry means that the commit left no temporary file behind.
        EXPECT_EQ(Entries(dir.path()), QStringList{QStringLiteral("tile.png")});
        WriteFile(target, "old");
    }
}

TEST_F(AtomicFileTest, UncommittedFileLeavesNothingAndTheTargetAlone) {
    const QString target = Path("Controls.ini");
    WriteFile(target, "old");
    {
        // The block ends the object's life without a commit; the checks after it see what the
        // destructor left.
        AtomicFile file(target);
        ASSERT_TRUE(file.Open());
        ASSERT_TRUE(file.Write("half"));
    }
    EXPECT_EQ(ReadAll(target), "old");
    EXPECT_EQ(Entries(dir.path()), QStringList{QStringLiteral("Controls.ini")});
}

TEST_F(AtomicFileTest, CommitKeepsTheTargetsPermissionsAndSetsTheTime) {
    const QString target = Path("a.png");
    WriteFile(target, "old");
    // A newly created file commonly gets 0644 or 0600, so 0640 shows that the mode was taken from
    // the old target.
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
    AtomicFile file(target);
    ASSERT_TRUE(file.Open());
    // A time long past cannot be mistaken for the moment of the commit. Nothing is written in this
    // test, as only mode and time are checked.
    file.SetModificationTime(1'000'000'000);
    ASSERT_TRUE(file.Commit(Durability::Refillable));
    struct stat entry {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &entry), 0);
    // The mask drops the file type bits of st_mode, which would otherwise make the comparison fail
    // for every regular file.
    EXPECT_EQ(entry.st_mode & 07777, 0640u);
    EXPECT_EQ(entry.st_mtime, 1'000'000'000);
}

TEST_F(AtomicFileTest, ClosedFileStaysUnderItsTemporaryNameUntilTheObjectGoes) {
    QString temporary;
    {
        // The second argument sets the ending of the temporary name, for content whose format
        // differs from that of the target.
        AtomicFile bmp(Path("1386.png"), QStringLiteral(".bmp"));
        ASSERT_TRUE(bmp.Open());
        ASSERT_TRUE(bmp.Write("BM"));
        // Close without Commit leaves a complete file that can be read under its temporary name,
        // while the target does not come into being.
        ASSERT_TRUE(bmp.Close());
        temporary = bmp.TemporaryPath();
        EXPECT_TRUE(temporary.endsWith(QStringLiteral(".bmp")));
        EXPECT_EQ(ReadAll(temporary), "BM");
        EXPECT_FALSE(QFileInfo::exists(Path("1386.png")));
    }
    EXPECT_FALSE(QFileInfo::exists(temporary));
}

TEST_F(AtomicFileTest, SomethingThatIsNoRegularFileIsNotReplaced) {
    const QString fifo = Path("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkdir(Path("folder")));
    // Neither entry may be replaced: Open itself refuses, before there is anything to write, and
    // its message names the target.
    for (const QString& target : {fifo, Path("folder")}) {
        AtomicFile file(target);
        const Result<void> opened = file.Open();
        EXPECT_FALSE(opened) << target.toStdString();
        EXPECT_TRUE(opened.error().contains(QDir::toNativeSeparators(target)));
    }
    // QFileInfo only asks about the entry. Opening the fifo to look at it would wait for a writer.
    QFileInfo info(fifo);
    EXPECT_FALSE(info.isFile());
    EXPECT_EQ(Entries(dir.path()), (QStringList{QStringLiteral("fifo"), QStringLiteral("folder")}));
}

TEST_F(AtomicFileTest, LinkToARegularFileIsReplacedByTheFileAndItsTargetKept) {
    const QString elsewhere = Path("elsewhere");
    WriteFile(elsewhere, "keep");
    const QString link = Path("link.png");
    ASSERT_TRUE(QFile::link(elsewhere, link));
    ASSERT_TRUE(WriteFileAtomically(link, "new", Durability::Refillable));
    // The entry link.png is now a file of its own. Had the write followed the link, "new" would
    // have ended up in elsewhere.
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ReadAll(link), "new");
    EXPECT_EQ(ReadAll(elsewhere), "keep");
}

TEST_F(AtomicFileTest, MissingFolderIsAFailureNamingIt) {
    const Result<void> written =
        WriteFileAtomically(Path("missing/a.png"), "x", Durability::Refillable);
    ASSERT_FALSE(written);
    // A result without success can also be a stop; a missing folder has to be reported as an
    // error.
    EXPECT_FALSE(written.stopped());
    EXPECT_TRUE(written.error().contains(QStringLiteral("missing")));
}

// A name can be temporary and still carry no process id, so the two are expected separately.
struct TemporaryName : rows::NamedRow {
    bool temporary;
    qint64 pid; // -1: none
};

class TemporaryNames : public ::testing::TestWithParam<TemporaryName> {};

TEST_P(TemporaryNames, AreRecognisedWithTheirProcess) {
    // Starts empty, so a name without a process id reaches the comparison as -1, the value the
    // table uses for none.
    std::optional<qint64> pid;
    EXPECT_EQ(IsTemporaryFileName(QString::fromUtf8(GetParam().name), &pid), GetParam().temporary);
    EXPECT_EQ(pid.value_or(-1), GetParam().pid);
}

// In the names with the .kestrel- prefix the process id is the first number, 123 in
// .kestrel-123-4.part; in 1386.mrl.4711.0.tmp it is the number after .mrl. Upper case makes no
// difference for .BMP.PART, and .tmp alone is not enough, as a.tmp shows.
INSTANTIATE_TEST_SUITE_P(Names, TemporaryNames,
                         ::testing::Values(TemporaryName{".kestrel-123-4.part", true, 123},
                                           TemporaryName{".kestrel-77-0.bmp", true, 77},
                                           TemporaryName{".kestrel-5-12", true, 5},
                                           TemporaryName{"1386.mrl.4711.0.tmp", true, 4711},
                                           TemporaryName{"1386.bmp.part", true, -1},
                                           TemporaryName{"1386.BMP.PART", true, -1},
                                           TemporaryName{"1386.png", false, -1},
                                           TemporaryName{"500.png.bmp", false, -1},
                                           TemporaryName{".kestrel-store.sqlite", false, -1},
                                           TemporaryName{"kestrel-1-2.part", false, -1},
                                           TemporaryName{"a.tmp", false, -1}),
                         [](const auto& info) {
                             std::string name;
                             // gtest takes only letters, digits and underscores in a test name:
                             // .kestrel-123-4.part becomes _kestrel_123_4_part. The cast is needed
                             // because isalnum is undefined for negative values.
                             for (const char c : std::string(info.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

TEST_F(AtomicFileTest, StaleTemporaryFilesOfEndedProcessesAreRemoved) {
    const qint64 ended = EndedPid();
    // This process is alive, so a temporary file with its pid counts as still in use and must
    // stay.
    const QString own = QString::number(::getpid());
    const QString gone = QString::number(ended);
    for (const QString& name :
         {QStringLiteral(".kestrel-%1-0.part").arg(gone),
          QStringLiteral(".kestrel-%1-1.bmp").arg(gone),
          QStringLiteral("17.mrl.%1.0.tmp").arg(gone), QStringLiteral("17.bmp.part"),
          QStringLiteral(".kestrel-%1-0.part").arg(own), QStringLiteral("17.png"),
          QStringLiteral("17.mrl")})
        WriteFile(dir.filePath(name), "x");
    // Four of the seven go: the three that carry the ended pid, and 17.bmp.part, which names no
    // process at all.
    EXPECT_EQ(RemoveStaleTemporaryFiles(dir.path()), 4);
    EXPECT_EQ(Entries(dir.path()),
              (QStringList{QStringLiteral(".kestrel-%1-0.part").arg(own), QStringLiteral("17.mrl"),
                           QStringLiteral("17.png")}));
}

} // namespace
} // namespace kestrel
