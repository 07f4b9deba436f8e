/*
 * Exercises CFile on real files: buffered reads and writes, seeking, truncating, and a destination
 * that takes the place of the old file only at Close. OpenSource and OpenDestination hold the
 * flags that the tests share, apart from the one on /dev/full, and Pattern supplies the bytes for
 * larger transfers. Failures are caught as text, which must name the path that was opened. A test
 * that wants to see its new content on disk has to call Close first.
 */
#include "File.h"

#include "TestImages.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace marlconv {
namespace {

using test::Bytes;

void OpenSource(CFile& file, const std::string& path) {
    file.Open(path.c_str(), CFile::Access::Read, CFile::Share::Read, CFile::Creation::OpenExisting,
              CFile::kSequential);
}

void OpenDestination(CFile& file, const std::string& path) {
    file.Open(path.c_str(), CFile::Access::Write, CFile::Share::Write,
              CFile::Creation::CreateAlways, CFile::kSequential);
}

Bytes Pattern(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        // The product alone repeats every 256 bytes; the added i / 251 breaks that up, so a block
        // put 256 bytes off is noticed. Index 0 gives 0, while index 256 gives 1.
        bytes[i] = static_cast<std::uint8_t>(i * 31 + i / 251);
    }
    return bytes;
}

TEST(File, OpeningAMissingSourceNamesItsPath) {
    test::TempFolder folder;
    const std::string path = folder.File("missing.bmp");
    CFile file;
    EXPECT_EQ(test::ErrorOf([&] { OpenSource(file, path); }), "Cannot access file '" + path + "'.");
    // A failed open must leave the object closed.
    EXPECT_FALSE(file.IsOpen());
}

TEST(File, ReadPastTheEndNamesTheFile) {
    test::TempFolder folder;
    const std::string path = folder.File("short.bmp");
    test::WriteFileBytes(path, Bytes(10, 1));
    CFile file;
    OpenSource(file, path);
    Bytes block(54);
    // Ten bytes are there and 54 are asked for: a short read is an error, not a smaller count.
    EXPECT_EQ(test::ErrorOf([&] { file.Read(block.data(), 54); }),
              "Cannot access file '" + path + "'.");
}

TEST(File, ChunkedCopiesOfALargeFileArriveWhole) {
    test::TempFolder folder;
    // Three full buffers and a part of a fourth, so the copy crosses buffer borders and leaves a
    // remainder for Close to write.
    const Bytes content = Pattern(3 * CFile::kBufferSize + 777);
    const std::string path = folder.File("large.bin");
    {
        CFile file;
        OpenDestination(file, path);
        for (std::size_t done = 0; done < content.size(); done += 1000) {
            const auto n =
                static_cast<std::uint32_t>(std::min<std::size_t>(1000, content.size() - done));
            file.Write(content.data() + done, n);
        }
        // Length and position must include the bytes that are still in the buffer.
        EXPECT_EQ(file.GetLength(), static_cast<std::int32_t>(content.size()));
        EXPECT_EQ(file.GetPosition(), static_cast<std::int32_t>(content.size()));
        file.Close();
    }
    EXPECT_EQ(test::ReadFileBytes(path), content);

    CFile file;
    OpenSource(file, path);
    EXPECT_EQ(file.GetLength(), static_cast<std::int32_t>(content.size()));
    Bytes back(content.size());
    for (std::size_t done = 0; done < back.size(); done += 1024) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(1024, back.size() - done));
        file.Read(back.data() + done, n);
        // The position counts the bytes handed to the caller, not those already read ahead into
        // the buffer.
        EXPECT_EQ(file.GetPosition(), static_cast<std::int32_t>(done + n));
    }
    EXPECT_EQ(back, content);
}

TEST(File, SeekAndTruncateSeeBufferedWrites) {
    test::TempFolder folder;
    const std::string path = folder.File("seek.bin");
    CFile file;
    OpenDestination(file, path);
    const Bytes content = Pattern(100);
    file.Write(content.data(), 100);
    file.Seek(10);
    // The cut falls at the current position, 10, although the 100 bytes may still be in the
    // buffer. The next write continues there, which gives 12 bytes in the end.
    file.Truncate();
    file.Write("xy", 2);
    file.Close();
    Bytes expected(content.begin(), content.begin() + 10);
    expected.push_back('x');
    expected.push_back('y');
    EXPECT_EQ(test::ReadFileBytes(path), expected);
}

TEST(File, AFailedFlushIsAFailedWrite) {
    // Linux offers this device, on which each write fails as if the disk were full.
    if (::access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no /dev/full";
    }
    CFile file;
    // OpenExisting, because the device has to be opened as it is and not created anew.
    file.Open("/dev/full", CFile::Access::Write, CFile::Share::Write, CFile::Creation::OpenExisting,
              CFile::kSequential);
    file.Write("abc", 3); // held in the buffer
    // The three bytes reach the device only when Close flushes them, so the failure has to come
    // from Close, which must release the file all the same.
    EXPECT_EQ(test::ErrorOf([&] { file.Close(); }), "Cannot access file '/dev/full'.");
    EXPECT_FALSE(file.IsOpen());
}

TEST(File, ClosedFileCanBeOpenedAgainWithAnotherName) {
    test::TempFolder folder;
    test::WriteFileBytes(folder.File("a"), {1, 2, 3});
    CFile file;
    OpenSource(file, folder.File("a"));
    file.Close();
    file.Close(); // closing a closed file does nothing
    OpenDestination(file, folder.File("b"));
    file.Write("z", 1);
    file.Close();
    EXPECT_EQ(test::ReadFileBytes(folder.File("b")), Bytes{'z'});
    // The name of the last open remains readable after Close.
    EXPECT_STREQ(file.Name(), folder.File("b").c_str());
}

TEST(File, PathsLongerThan259CharactersAreRefusedWithTheirPath) {
    // 5 + 255 = 260 characters, one more than the longest path accepted.
    const std::string path = "/tmp/" + std::string(255, 'p');
    CFile file;
    EXPECT_EQ(test::ErrorOf([&] { OpenSource(file, path); }), "Cannot access file '" + path + "'.");
}

TEST(File, DestinationInAMissingFolderNamesTheDestination) {
    test::TempFolder folder;
    const std::string path = folder.File("nowhere/tile.mrl");
    CFile file;
    EXPECT_EQ(test::ErrorOf([&] { OpenDestination(file, path); }),
              "Cannot access file '" + path + "'.");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{});
}

TEST(File, NewContentReplacesTheDestinationOnlyWhenClosed) {
    test::TempFolder folder;
    const std::string path = folder.File("tile.mrl");
    test::WriteFileBytes(path, {'o', 'l', 'd'});
    CFile file;
    OpenDestination(file, path);
    // Twice the buffer size, so data has to leave the buffer before Close while the old content is
    // still in place.
    const Bytes content = Pattern(CFile::kBufferSize * 2);
    file.Write(content.data(), static_cast<std::uint32_t>(content.size()));
    EXPECT_EQ(test::ReadFileBytes(path), (Bytes{'o', 'l', 'd'}));
    file.Close();
    EXPECT_EQ(test::ReadFileBytes(path), content);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"tile.mrl"});
}

TEST(File, DestinationAbandonedBeforeCloseLeavesTheOldFileAndNoTemporary) {
    test::TempFolder folder;
    const std::string path = folder.File("tile.mrl");
    test::WriteFileBytes(path, {'o', 'l', 'd'});
    {
        CFile file;
        OpenDestination(file, path);
        // The scope ends without Close, so the destructor has to drop the new content and remove
        // any temporary file.
        file.Write("new", 3);
    }
    EXPECT_EQ(test::ReadFileBytes(path), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"tile.mrl"});
}

TEST(File, ReplacedDestinationKeepsItsPermissions) {
    test::TempFolder folder;
    const std::string path = folder.File("tile.mrl");
    test::WriteFileBytes(path, {'o'});
    // With the common umask of 022 a new file gets 0644, so 0640 shows that the mode was carried
    // over.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    CFile file;
    OpenDestination(file, path);
    file.Write("n", 1);
    file.Close();
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(info.st_mode & 07777, 0640U);
}

// Putting a new file at the path as given would replace the link itself; the link has to be
// resolved first.
TEST(File, DestinationThroughASymbolicLinkReplacesTheLinkedFile) {
    test::TempFolder folder;
    std::filesystem::create_directory(folder.File("real"));
    const std::string target = folder.File("real/tile.mrl");
    test::WriteFileBytes(target, {'o'});
    std::filesystem::create_symlink(target, folder.File("link.mrl"));
    CFile file;
    OpenDestination(file, folder.File("link.mrl"));
    file.Write("n", 1);
    file.Close();
    EXPECT_TRUE(std::filesystem::is_symlink(folder.File("link.mrl")));
    EXPECT_EQ(test::ReadFileBytes(target), Bytes{'n'});
}

// Replacing a file by renaming needs write permission on its folder only, so the mode of the old
// file has to be tested separately for this refusal to happen.
TEST(File, ReadOnlyDestinationIsRefusedAsEmptyingItWouldBe) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root may write every file";
    }
    test::TempFolder folder;
    const std::string path = folder.File("locked.mrl");
    test::WriteFileBytes(path, {'o'});
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    CFile file;
    EXPECT_EQ(test::ErrorOf([&] { OpenDestination(file, path); }),
              "Cannot access file '" + path + "'.");
    EXPECT_EQ(test::ReadFileBytes(path), Bytes{'o'});
}

TEST(File, DestinationThatIsAFolderIsRefused) {
    test::TempFolder folder;
    // The name exists, but a folder cannot be opened for writing or replaced by a file.
    std::filesystem::create_directory(folder.File("dir.mrl"));
    CFile file;
    EXPECT_EQ(test::ErrorOf([&] { OpenDestination(file, folder.File("dir.mrl")); }),
              "Cannot access file '" + folder.File("dir.mrl") + "'.");
}

} // namespace
} // namespace marlconv
