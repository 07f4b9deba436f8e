/*
 * Checks that a file is read only if it is a regular file within a size limit, and that a refusal
 * names the path and the reason. Each row of the table creates one kind of directory entry and
 * reads it in a child process, which answers with text beginning "read:" or "refused:"; the parent
 * compares that text with the row. A separate test calls the opening step directly, where the
 * reason comes back as an error number or a file type.
 */
#include "base/FileRead.h"

#include "InChild.h"
#include "NamedRow.h"
#include "QStringPrinting.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kestrel {
namespace {

using test::RunInChild;

// Small enough that files of exactly this size and of one byte more cost nothing to write.
constexpr qint64 kMax = 1000;

// The system calls take a path as bytes in the encoding of the file system, not as a QString.
QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

bool WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Only the length is set and no data written, so on a file system with sparse files even 1 TiB
// takes hardly any space.
bool SparseFile(const QString& path, qint64 size) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(size);
}

// bind creates the entry in the file system, and closing the descriptor does not remove it, so the
// path still names a socket afterwards.
bool Socket(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = Native(path);
    // sun_path is an array of fixed size. A name as long as the array is refused too, which leaves
    // room for the ending zero that the initialised address already holds.
    if (fd < 0 || name.size() >= static_cast<qsizetype>(sizeof address.sun_path))
        return false;
    std::copy(name.begin(), name.end(), address.sun_path);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

struct Entry : rows::NamedRow {
    // Creates the entry at path and returns whether that worked.
    std::function<bool(const QString& path)> make;
    bool read;          // whether the content comes back
    QByteArray content; // when read
    const char* saying; // part of the failure when not read
};

class ReadWholeFileTable : public ::testing::TestWithParam<Entry> {};

// The reads run in a child that a watchdog ends: a read that blocks fails the row instead of
// hanging the tests.
TEST_P(ReadWholeFileTable, ReadsOnlyARegularFileOfBoundedSize) {
    const Entry& row = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Must come before the child starts: QTemporaryDir opens its folder to the owner only, and
    // under root the child runs as another user.
    ASSERT_TRUE(test::OpenFolder(dir.path()));
    const QString path = dir.filePath(QStringLiteral("kestrel.ini"));

    // The entry is made in the child as well, so it belongs to the user who then reads it.
    const test::ChildRun run = RunInChild([&] {
        if (!row.make(path))
            return QByteArray("set-up failed");
        const Result<QByteArray> bytes = ReadWholeFile(path, kMax);
        // The prefix keeps the result of an empty file, "read:", apart from a child that sent
        // nothing. The text of a failed set-up has neither prefix and so fails either kind of row.
        return bytes ? "read:" + *bytes : "refused:" + bytes.error().toUtf8();
    });
    // Runs ahead of the assertions, which may leave the test, so that the temporary folder can be
    // removed in any case.
    test::ReopenTree(dir.path());
    ASSERT_TRUE(run.finished) << "the read did not end";
    ASSERT_EQ(run.exitCode, 0);
    if (row.read) {
        EXPECT_EQ(run.output, "read:" + row.content);
        return;
    }
    const QString said = QString::fromUtf8(run.output);
    EXPECT_TRUE(said.startsWith(QLatin1String("refused:"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QDir::toNativeSeparators(path))) << said.toStdString();
    EXPECT_TRUE(said.contains(QString::fromUtf8(row.saying))) << said.toStdString();
}

// 1000 bytes are read and 1001 refused, so the limit itself is allowed. The byte E4 is not valid
// UTF-8 where it stands and must come back unchanged. A fifo without a writer can block a reader,
// and /dev/zero has no end; such rows are what the deadline of the child is for.
INSTANTIATE_TEST_SUITE_P(
    Entries, ReadWholeFileTable,
    ::testing::Values(
        Entry{"RegularFile", [](const QString& p) { return WriteBytes(p, "[S]\r\nk=\xE4\r\n"); },
              true, "[S]\r\nk=\xE4\r\n", ""},
        Entry{"EmptyFile", [](const QString& p) { return WriteBytes(p, ""); }, true, "", ""},
        Entry{"ExactlyTheLargestSize",
              [](const QString& p) { return WriteBytes(p, QByteArray(kMax, 'x')); }, true,
              QByteArray(kMax, 'x'), ""},
        Entry{"OneByteOverTheSize",
              [](const QString& p) { return WriteBytes(p, QByteArray(kMax + 1, 'x')); }, false, "",
              "größer als 1000 Bytes"},
        Entry{"HugeSparseFile", [](const QString& p) { return SparseFile(p, qint64(1) << 40); },
              false, "", "größer als"},
        Entry{"LinkToARegularFile",
              [](const QString& p) {
                  return WriteBytes(p + QStringLiteral(".real"), "a=1") &&
                         QFile::link(p + QStringLiteral(".real"), p);
              },
              true, "a=1", ""},
        Entry{"Missing", [](const QString&) { return true; }, false, "", "fehlt"},
        Entry{"DanglingLink",
              [](const QString& p) { return QFile::link(p + QStringLiteral(".gone"), p); }, false,
              "", "fehlt"},
        Entry{"Folder", [](const QString& p) { return QDir().mkdir(p); }, false, "", "Ordner"},
        Entry{"Fifo", [](const QString& p) { return ::mkfifo(Native(p).constData(), 0600) == 0; },
              false, "", "benannte Pipe"},
        Entry{"LinkToDevZero",
              [](const QString& p) { return QFile::link(QStringLiteral("/dev/zero"), p); }, false,
              "", "Gerät"},
        Entry{"Socket", Socket, false, "", "Socket"},
        Entry{"NoReadPermission",
              [](const QString& p) {
                  // 0200 leaves the owner nothing but the right to write. Root would read the file
                  // all the same, which is why the child gives up that user.
                  return WriteBytes(p, "a=1") && ::chmod(Native(p).constData(), 0200) == 0;
              },
              false, "", "keine Berechtigung"}),
    [](const ::testing::TestParamInfo<Entry>& info) { return std::string(info.param.name); });

// The callers that word a failure their own way get the reason itself.
TEST(OpenRegularFile, OpensARegularFileAndTellsWhyNotOtherwise) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString regular = dir.filePath(QStringLiteral("a.xml"));
    ASSERT_TRUE(WriteBytes(regular, "abc"));
    QFile file;
    // An empty optional is the success; the QFile passed in is then open for reading.
    ASSERT_FALSE(OpenRegularFile(regular, file).has_value());
    EXPECT_EQ(file.readAll(), "abc");

    QFile missing;
    const std::optional<OpenFailure> gone =
        OpenRegularFile(dir.filePath(QStringLiteral("b.xml")), missing);
    ASSERT_TRUE(gone.has_value());
    EXPECT_EQ(gone->errorNumber, ENOENT);
    EXPECT_FALSE(missing.isOpen());

    QFile folder;
    const std::optional<OpenFailure> notRegular = OpenRegularFile(dir.path(), folder);
    ASSERT_TRUE(notRegular.has_value());
    // With error number 0 the refusal rests on the kind of entry, and type holds the mode bits
    // that S_ISDIR tests.
    EXPECT_EQ(notRegular->errorNumber, 0);
    EXPECT_TRUE(S_ISDIR(notRegular->type));
    EXPECT_EQ(OpenFailureText(dir.path(), *notRegular),
              QStringLiteral("Die Datei %1 wird nicht gelesen: sie ist ein Ordner.")
                  .arg(QDir::toNativeSeparators(dir.path())));
    // After a refusal the caller's QFile is not left open.
    EXPECT_FALSE(folder.isOpen());
}

} // namespace
} // namespace kestrel
