/*
 * Runs the converter as a process on files in a temporary folder, then judges it by exit status,
 * error text and what the folder holds afterwards. Each test gets a fresh folder, so one that
 * overwrites its source cannot disturb the next. Failure tests compare the folder's names as well
 * as the destination's bytes, so a leftover temporary file also fails them. The parameterized
 * suites take their rows from a folder listing or from tables of node makers, closed streams and
 * file sizes. Expected bytes come from golden files or from the conversion helpers called
 * directly.
 */
#include "MarlconvProcess.h"

namespace marlconv::test {
namespace {

// The files of the built marlconv: sources and destinations, bad inputs, what is not a regular
// file, streams closed, sources too large.

class CliFiles : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so the folder starts out holding exactly
    // tile.bmp. The name lists expected below rely on that.
    void SetUp() override {
        std::filesystem::copy_file(MARLCONV_SAMPLE_TILE, folder.File("tile.bmp"));
    }
    test::TempFolder folder;
};

// The sources hold the same bytes and differ in name alone, so equal outputs show that both names
// led to the same conversion. The copies need a file system that tells case apart: copy_file fails
// if TILE.BMP already exists as tile.bmp.
TEST_F(CliFiles, UpperCaseAndDotlessBmpNamesAreBmpSources) {
    std::filesystem::copy_file(folder.File("tile.bmp"), folder.File("TILE.BMP"));
    std::filesystem::copy_file(folder.File("tile.bmp"), folder.File("xbmp"));
    ASSERT_EQ(Marlconv({"-d144", folder.File("TILE.BMP"), folder.File("a")}).exitStatus, 0);
    ASSERT_EQ(Marlconv({"-d144", folder.File("xbmp"), folder.File("b")}).exitStatus, 0);
    const Bytes a = test::ReadFileBytes(folder.File("a"));
    EXPECT_EQ(test::Slice(a, 0, 2), (Bytes{'b', 'm'}));
    EXPECT_EQ(a, test::ReadFileBytes(folder.File("b")));
}

// The first run produces the Marlin data under a .dat name, the second gets it without a flag.
// Output that starts with "BM" shows the conversion went back to a bitmap.
TEST_F(CliFiles, DatSourceIsReadAsMarlin) {
    ASSERT_EQ(Marlconv({"-d144", folder.File("tile.bmp"), folder.File("tile.dat")}).exitStatus, 0);
    ASSERT_EQ(Marlconv({folder.File("tile.dat"), folder.File("back")}).exitStatus, 0);
    EXPECT_EQ(test::Slice(test::ReadFileBytes(folder.File("back")), 0, 2), (Bytes{'B', 'M'}));
}

TEST_F(CliFiles, MissingSourceGives1AndCreatesNothing) {
    const ProcessResult run = Marlconv({folder.File("gone.bmp"), folder.File("out.mrl")});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "Cannot access file '" + folder.File("gone.bmp") + "'.");
    // The list must match exactly, so an empty out.mrl or a stray temporary file would fail here
    // too.
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"tile.bmp"});
}

TEST_F(CliFiles, DestinationInAMissingFolderGives1) {
    const std::string destination = folder.File("none/out.mrl");
    const ProcessResult run = Marlconv({folder.File("tile.bmp"), destination});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "Cannot access file '" + destination + "'.");
    EXPECT_EQ(test::ReadFileBytes(folder.File("tile.bmp")),
              test::ReadFileBytes(MARLCONV_SAMPLE_TILE));
}

// The disk refuses the destination's bytes part way: the old file stays as it was.
TEST_F(CliFiles, FailedWriteLeavesTheExistingDestinationWhole) {
    // The three old bytes make any change visible, be it truncation, a partial write or removal.
    // The 4096 byte limit has to stay below the size of the converted tile, or the write would
    // succeed and the test would check nothing.
    test::WriteFileBytes(folder.File("out.mrl"), {'o', 'l', 'd'});
    const ProcessResult run = Marlconv({"-d144", folder.File("tile.bmp"), folder.File("out.mrl")},
                                       {.fileSizeLimit = 4096});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "Cannot access file '" + folder.File("out.mrl") + "'.");
    EXPECT_EQ(test::ReadFileBytes(folder.File("out.mrl")), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"out.mrl", "tile.bmp"}));
}

// There is no old file to fall back on here, so a partly written new.mrl or a temporary file must
// be gone by the time the process ends.
TEST_F(CliFiles, FailedWriteOfANewDestinationLeavesNoFile) {
    const ProcessResult run = Marlconv({"-d144", folder.File("tile.bmp"), folder.File("new.mrl")},
                                       {.fileSizeLimit = 4096});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"tile.bmp"});
}

// The result must equal the golden output of the same conversion to another file. Truncating the
// source before it has been read in full would break this.
TEST_F(CliFiles, SourceAndDestinationMayBeOneFile) {
    ASSERT_EQ(Marlconv({"-d144", folder.File("tile.bmp"), folder.File("tile.bmp")}).exitStatus, 0);
    EXPECT_EQ(test::ReadFileBytes(folder.File("tile.bmp")),
              test::ReadFileBytes(kTestDir + "/golden/out/tile-d144-tile.mrl"));
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"tile.bmp"});
}

// Sources from a megabyte on are mapped instead of read: the same bytes must come out, also
// when the mapped source is replaced by the result.
TEST_F(CliFiles, LargeSourcesConvertAsSmallOnesEvenInPlace) {
    test::BmpPicture picture;
    picture.width = 1000;
    picture.height = 600;
    for (std::int32_t y = 0; y < picture.height; ++y) {
        // A row holds 3 * 1000 = 3000 bytes, already a multiple of four, so 600 rows give
        // 1,800,000 bytes of pixels.
        Bytes row(3 * static_cast<std::size_t>(picture.width));
        for (std::size_t i = 0; i < row.size(); ++i) {
            // The sum is cut to its low byte: i = 40 in row 2 gives 280 + 6 = 286, stored as 30.
            // Neighbouring rows differ by 3 in each byte, so a row that is skipped or shifted by
            // one changes the output.
            row[i] = static_cast<std::uint8_t>(i * 7 + static_cast<std::size_t>(y) * 3);
        }
        picture.rows.push_back(row);
    }
    const Bytes bmp = test::MakeBmp(picture);
    // These guards keep the test honest: if the threshold rises above either size, the test stops
    // here instead of quietly taking the small file path. The Marlin bytes need their own check
    // because they are the source of the second run.
    ASSERT_GT(bmp.size(), CMemFile::kMapThreshold);
    const Bytes marlin = test::ConvertToMarlin(bmp, 72);
    ASSERT_GT(marlin.size(), CMemFile::kMapThreshold);

    test::WriteFileBytes(folder.File("big.bmp"), bmp);
    ASSERT_EQ(Marlconv({"-d072", folder.File("big.bmp"), folder.File("big.mrl")}).exitStatus, 0);
    EXPECT_EQ(test::ReadFileBytes(folder.File("big.mrl")), marlin);
    ASSERT_EQ(Marlconv({folder.File("big.mrl"), folder.File("back.bmp")}).exitStatus, 0);
    EXPECT_EQ(test::ReadFileBytes(folder.File("back.bmp")), test::ConvertToBmp(marlin));

    // This has to come last, as it replaces the bitmap that the first conversion reads.
    ASSERT_EQ(Marlconv({"-d072", folder.File("big.bmp"), folder.File("big.bmp")}).exitStatus, 0);
    EXPECT_EQ(test::ReadFileBytes(folder.File("big.bmp")), marlin);
}

// Lists the folder when the suite is set up, so a file added there becomes a test case without a
// change here. Directory order is unspecified; sorting keeps the order of the cases stable between
// runs.
std::vector<std::string> BadInputs() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(kTestDir + "/bad")) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class BadInput : public ::testing::TestWithParam<std::string> {};

// Runs each input twice: over an existing file, whose bytes must survive, and to a new name, which
// must not appear. The final list covers both runs.
TEST_P(BadInput, Gives1AndLeavesTheDestinationAlone) {
    test::TempFolder folder;
    test::WriteFileBytes(folder.File("kept"), {'o', 'l', 'd'});
    const std::string source = kTestDir + "/bad/" + GetParam();
    const ProcessResult kept = Marlconv({source, folder.File("kept")});
    EXPECT_EQ(kept.exitStatus, 1);
    EXPECT_EQ(kept.err, "bitmap error.");
    EXPECT_EQ(test::ReadFileBytes(folder.File("kept")), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(Marlconv({source, folder.File("new")}).exitStatus, 1);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"kept"});
}

// GoogleTest accepts only letters, digits and underscores in these names, so "a-b.bmp" becomes
// "a_b_bmp". Two files that differ in punctuation alone would get the same name, which GoogleTest
// rejects. The cast matters because isalnum is undefined for negative char values.
INSTANTIATE_TEST_SUITE_P(Cli, BadInput, ::testing::ValuesIn(BadInputs()), [](const auto& info) {
    std::string name = info.param;
    std::replace_if(
        name.begin(), name.end(),
        [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
    return name;
});

// The names that appear in `folder` (created or moved in) while `run` runs.
std::vector<std::string> CreatedDuring(const std::string& folder,
                                       const std::function<void()>& run) {
    // The watch must exist before the run starts, since earlier events are not reported. Events
    // queue in the kernel and are read afterwards; without IN_NONBLOCK the read that finds the
    // queue empty would wait forever. IN_CLOEXEC keeps the descriptor out of programs that are
    // started meanwhile.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0 || ::inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
        ADD_FAILURE() << "inotify";
        // The caller's lambda fills in its process result, so it runs even when nothing can be
        // watched. The failure recorded above already marks the test.
        run();
        return {};
    }
    run();
    std::vector<std::string> names;
    // The buffer is read through inotify_event pointers, hence the alignment. The kernel hands
    // over whole events, so none is split between two reads.
    alignas(inotify_event) char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(watch, buffer, sizeof buffer)) > 0) {
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0) {
                names.emplace_back(event->name);
            }
            // The name follows the fixed part, and len counts its padding as well. "out.mrl" takes
            // 8 bytes with its null, padded to 16, so the step is 16 + 16 = 32.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    ::close(watch);
    return names;
}

bool MakeFifo(const std::string& path) {
    return ::mkfifo(path.c_str(), 0666) == 0;
}

// Binding creates the node at the path. A path that does not fit sun_path with its terminating
// null gives false, which skips the case rather than binding a shortened name.
bool MakeSocket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound =
        fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) {
        ::close(fd); // the socket's node stays
    }
    return bound;
}

bool MakeFolder(const std::string& path) {
    return ::mkdir(path.c_str(), 0777) == 0;
}

// A null device of our own (major 1, minor 3), where the system lets us make one: the system's
// /dev/null is never put at risk.
bool MakeNullDevice(const std::string& path) {
    // Making a device node needs a privilege that ordinary users lack; mknod then fails and the
    // case is skipped.
    return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
}

// Leaves two nodes, the link at the path and its target beside it with ".fifo" added.
bool MakeLinkToAFifo(const std::string& path) {
    return MakeFifo(path + ".fifo") && ::symlink((path + ".fifo").c_str(), path.c_str()) == 0;
}

// Uses lstat, so a link is reported as a link and not as its target. That exposes a link replaced
// by a regular file. A missing path gives 0, which matches no file type.
mode_t KindOf(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & S_IFMT : 0;
}

struct NodeCase : rows::NamedRow {
    bool (*make)(const std::string& path); // false: this system does not let the test make it
};

// Holds one folder with a good tile and one node of the kind under test. The same node serves as
// destination in one test and as source in the other.
class NotARegularFile : public ::testing::TestWithParam<NodeCase> {
protected:
    void SetUp() override {
        std::filesystem::copy_file(MARLCONV_SAMPLE_TILE, folder.File("tile.bmp"));
        // Skipping in SetUp also keeps the test body from running, so the tests can count on the
        // node being there.
        if (!GetParam().make(Node())) {
            GTEST_SKIP() << "cannot make a " << GetParam().name << " here";
        }
        kind = KindOf(Node());
        // Taken after the node is made, so it includes the extra ".fifo" target where there is
        // one.
        before = folder.Names();
    }
    // Ends in "bmp", so that as a source it would be read as a BMP.
    std::string Node() const { return folder.File("node.bmp"); }

    test::TempFolder folder;
    mode_t kind = 0;
    std::vector<std::string> before;
};

TEST_P(NotARegularFile, IsRefusedAsADestinationBeforeAnyFileIsMade) {
    ProcessResult run;
    // Watching catches a temporary file that is created and removed again, which comparing the
    // names before and after would miss.
    const auto created = CreatedDuring(folder.Path(), [&] {
        run = Marlconv({"-d144", folder.File("tile.bmp"), Node()});
    });
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "Cannot access file '" + Node() + "'.");
    EXPECT_EQ(KindOf(Node()), kind) << "the node must stay what it was";
    EXPECT_EQ(created, std::vector<std::string>{});
    EXPECT_EQ(folder.Names(), before);
}

TEST_P(NotARegularFile, IsRefusedAsASourceWithoutWaiting) {
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here. The
    // time limit turns such a wait into a failed status check instead of a hung test.
    const ProcessResult run =
        Marlconv({"-d144", Node(), folder.File("out.mrl")}, {.timeLimitSeconds = 10});
    EXPECT_EQ(run.exitStatus, 1) << "1014: still waiting after 10 s";
    EXPECT_EQ(run.err, "Cannot access file '" + Node() + "'.");
    EXPECT_EQ(KindOf(Node()), kind);
    EXPECT_EQ(folder.Names(), before);
}

INSTANTIATE_TEST_SUITE_P(Cli, NotARegularFile,
                         ::testing::Values(NodeCase{"Fifo", MakeFifo},
                                           NodeCase{"UnixSocket", MakeSocket},
                                           NodeCase{"Folder", MakeFolder},
                                           NodeCase{"CharacterDevice", MakeNullDevice},
                                           NodeCase{"LinkToAFifo", MakeLinkToAFifo}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ClosedStreamsCase : rows::NamedRow {
    const char* source; // below the test folder
    // Standard output goes to a closed pipe in every row; this adds standard error.
    bool closedErr;
    int exitStatus;
};

class ReaderGone : public ::testing::TestWithParam<ClosedStreamsCase> {};

// kestrel was killed: the banner and the error text go nowhere, the conversion runs its course.
TEST_P(ReaderGone, TheRunEndsAsItWouldHaveWithItsExitCode) {
    const ClosedStreamsCase& c = GetParam();
    test::TempFolder folder;
    std::filesystem::copy_file(MARLCONV_SAMPLE_TILE, folder.File("tile.bmp"));
    // Sixty bytes of 'B' start with "BB" instead of "BM", so the content is refused although the
    // name fits.
    test::WriteFileBytes(folder.File("bad.bmp"), Bytes(60, 'B'));
    const ProcessResult run = Marlconv({"-d144", folder.File(c.source), folder.File("out.mrl")},
                                       {.outToClosedPipe = true, .errToClosedPipe = c.closedErr});
    // A run ended by a signal shows as 1000 plus the signal's number, and SIGPIPE is 13.
    EXPECT_EQ(run.exitStatus, c.exitStatus) << "1013: ended by SIGPIPE";
    if (c.exitStatus == 0) {
        EXPECT_EQ(test::ReadFileBytes(folder.File("out.mrl")),
                  test::ReadFileBytes(kTestDir + "/golden/out/tile-d144-tile.mrl"));
    } else {
        EXPECT_FALSE(std::filesystem::exists(folder.File("out.mrl")));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cli, ReaderGone,
    ::testing::Values(ClosedStreamsCase{"OfStandardOutput", "tile.bmp", false, 0},
                      ClosedStreamsCase{"OfBothStreams", "tile.bmp", true, 0},
                      ClosedStreamsCase{"OfBothStreamsWhenTheSourceIsRefused", "bad.bmp", true, 1}),
    [](const auto& info) { return std::string(info.param.name); });

struct SizeCase : rows::NamedRow {
    const char* source;
    std::int64_t size;
};

class TooLargeSource : public ::testing::TestWithParam<SizeCase> {};

// Sparse files: the size is refused before a byte is read.
TEST_P(TooLargeSource, IsNamedAsTooLargeNotAsOutOfMemory) {
    test::TempFolder folder;
    const std::string source = folder.File(GetParam().source);
    // The file must exist first, as truncate does not create it. Growing it then leaves a hole, so
    // gigabytes of size take almost no disk space.
    test::WriteFileBytes(source, {});
    ASSERT_EQ(::truncate(source.c_str(), GetParam().size), 0);
    const ProcessResult run = Marlconv({"-d144", source, folder.File("out")});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "File '" + source + "' is too large.");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{GetParam().source});
}

// The first row is one byte past the limit. The last is 4294967312 bytes, which cut to 32 bits
// would look like 16, so it fails if the size is ever narrowed before the check. The shifts start
// from a 64-bit value because 1 << 31 does not fit an int.
INSTANTIATE_TEST_SUITE_P(Cli, TooLargeSource,
                         ::testing::Values(SizeCase{"OneByteMoreThanAStreamHolds", "big.bmp",
                                                    CMemFile::kMaxEnd + 1},
                                           SizeCase{"TwoGiB", "big.bmp", std::int64_t{1} << 31},
                                           SizeCase{"OverFourGiBAsAMarlinSource", "big.mrl",
                                                    (std::int64_t{4} << 30) + 16}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace marlconv::test
