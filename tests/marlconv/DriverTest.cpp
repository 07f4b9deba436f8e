/*
 * Calls RunMarlconv inside the test process, with temporary streams in place of standard output
 * and error, and compares exit codes, exact message text and the files left on disk. RunWith
 * builds argv, makes the call and returns what was written as a DriverRun. Tables drive the
 * refused argument lists and the parsing of the density flag. The DriverFiles fixture writes a
 * small BMP before each test, so its tests can convert a real file and read the result back.
 */
#include "Driver.h"

#include "TestImages.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace marlconv {
namespace {

using test::Bytes;

// Compared with the whole error text, so a changed word or line feed makes RefusedArguments fail.
const char* const kUsage =
    "Usage: MARLCONV [-dX] <source> <destination>\n\n"
    "\nThe optional flag -dX forces the density to X when creating Marlin bitmaps\n\n"
    "<source> Bitmap file to convert\n"
    "<destination> Bitmap file to create\n"
    "If the <source> extension is .bmp, the file is converted to a Marlin bitmap\n"
    "Otherwise the file is supposed to be a Marlin bitmap and is converted into a BMP\n";

const char* const kBanner = "Marlin Bitmap to BMP Converter Version 1.05\n";

// Reads back what was written to a temporary FILE.
std::string Drain(std::FILE* file) {
    // C requires a flush or a repositioning between writing and reading one stream; the rewind
    // also makes the read start at the first byte.
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, n);
    }
    return text;
}

struct DriverRun {
    int exitCode;
    std::string out;
    std::string err;
};

// The caller leaves out the program name, which is put in front here. By default the output counts
// as a disk file, which keeps the banner out of it.
DriverRun RunWith(std::vector<std::string> args, bool outIsDiskFile = true,
                  bool (*start)(const char*) = nullptr) {
    args.insert(args.begin(), "marlconv");
    std::vector<const char*> argv;
    // These pointers belong to the strings in args, so args must not change from here until
    // RunMarlconv returns.
    for (const std::string& arg : args) {
        argv.push_back(arg.c_str());
    }
    argv.push_back(nullptr);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    DriverIo io;
    io.out = out;
    io.err = err;
    io.outIsDiskFile = outIsDiskFile;
    io.startFramework = start;
    const int code = RunMarlconv(static_cast<int>(args.size()), argv.data(), io);
    // Both streams are read before they are closed, because a tmpfile is deleted on fclose.
    DriverRun run{code, Drain(out), Drain(err)};
    std::fclose(out);
    std::fclose(err);
    return run;
}

struct ArgumentCase : rows::NamedRow {
    std::vector<std::string> args;
};

class RefusedArguments : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(RefusedArguments, PrintTheUsageAndGive100) {
    test::TempFolder folder;
    std::vector<std::string> args = GetParam().args;
    // The table is built before the scratch folder exists, so "@OUT" holds the place of the
    // destination path until now.
    for (std::string& arg : args) {
        if (arg == "@OUT") {
            arg = folder.File("out");
        }
    }
    const DriverRun run = RunWith(args);
    EXPECT_EQ(run.exitCode, kExitUsage);
    EXPECT_EQ(run.err, kUsage);
    EXPECT_EQ(run.out, "");
    // A refused call must not create the destination, not even in the rows that name one.
    EXPECT_TRUE(folder.Names().empty());
}

// The first three rows have a wrong number of arguments: 0, 1 and 4. The others have an accepted
// number but a first argument that is too short: "-d72" and "a.bm" have four characters, one fewer
// than "-d144".
INSTANTIATE_TEST_SUITE_P(Driver, RefusedArguments,
                         ::testing::Values(ArgumentCase{"None", {}},
                                           ArgumentCase{"One", {"tile.bmp"}},
                                           ArgumentCase{"Four", {"-d144", "a.bmp", "@OUT", "x"}},
                                           ArgumentCase{"FlagD72", {"-d72", "tile.bmp", "@OUT"}},
                                           ArgumentCase{"FourCharacterSource", {"a.bm", "@OUT"}},
                                           ArgumentCase{"EmptyFirst", {"", "@OUT"}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct FlagCase : rows::NamedRow {
    const char* flag;
    std::uint16_t density;
};

class Flag : public ::testing::TestWithParam<FlagCase> {};

TEST_P(Flag, GivesTheDensity) {
    EXPECT_EQ(ParseDensityFlag(GetParam().flag), GetParam().density);
}

// Results keep the low 16 bits: -72 becomes 65536 - 72 = 65464, and 65680 becomes 65680 - 65536 =
// 144. The huge values fit a clamp to the signed 32-bit range before that cut: 2147483647 leaves
// 65535, while 99999999999 unclamped would leave 59391, and -2147483648 leaves 0.
INSTANTIATE_TEST_SUITE_P(
    Driver, Flag,
    ::testing::Values(
        FlagCase{"D144", "-d144", 144}, FlagCase{"D072", "-d072", 72},
        FlagCase{"Letters", "-dabc", 0}, FlagCase{"FirstTwoIgnored", "xy216", 216},
        FlagCase{"LeadingSpaceAndSign", "-d +144", 144}, FlagCase{"StopsAtNonDigit", "-d14x4", 14},
        FlagCase{"Negative", "-d-72", 65464}, FlagCase{"Missing", "-d65535", 65535},
        FlagCase{"Low16Bits", "-d65680", 144}, FlagCase{"HugeIsClamped", "-d99999999999", 65535},
        FlagCase{"HugeNegativeIsClamped", "-d-99999999999", 0}, FlagCase{"ShorterThanTwo", "-", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// No dot is needed and the case of the letters does not matter. Names shorter than three
// characters must give false instead of being read before their start.
TEST(Driver, SourceKindComesFromTheLastThreeCharacters) {
    EXPECT_TRUE(IsBmpSourcePath("TILE.BMP"));
    EXPECT_TRUE(IsBmpSourcePath("xbmp"));
    EXPECT_TRUE(IsBmpSourcePath("a.bMp"));
    EXPECT_FALSE(IsBmpSourcePath("tile.dat"));
    EXPECT_FALSE(IsBmpSourcePath("tile.bmp.mrl"));
    EXPECT_FALSE(IsBmpSourcePath("mp"));
    EXPECT_FALSE(IsBmpSourcePath(""));
}

TEST(Driver, FailedStartUpGives1000BeforeTheArgumentsAreLookedAt) {
    // The empty argument list would give the usage text and another exit code, so this result
    // shows that the start hook is asked first.
    const DriverRun run = RunWith({}, false, [](const char*) { return false; });
    EXPECT_EQ(run.exitCode, 1000);
    EXPECT_EQ(run.err, "Unexpected error\n");
    // Searching backwards from position 0 can match only at index 0, which makes this a test for
    // the beginning of the text.
    EXPECT_EQ(run.out.rfind(kBanner, 0), 0U) << run.out;
}

TEST(Driver, BannerOnlyWhenStandardOutputIsNoDiskFile) {
    const DriverRun toConsole = RunWith({}, false);
    EXPECT_EQ(toConsole.out.rfind(kBanner, 0), 0U) << toConsole.out;
    EXPECT_EQ(toConsole.out.substr(toConsole.out.size() - 2), "\n\n");
    // Three line feeds in all, the banner's own included.
    EXPECT_EQ(std::count(toConsole.out.begin(), toConsole.out.end(), '\n'), 3);
    EXPECT_EQ(RunWith({}, true).out, "");
}

class DriverFiles : public ::testing::Test {
protected:
    std::string Tile() const { return folder.File("tile.bmp"); }
    // A row of 16 pixels at three bytes each takes 48 bytes, already a multiple of four, so it
    // needs no padding. The resolution of 1440 is ten times the density 144. Since tile.bmp is
    // written here, it appears in every folder listing below.
    void SetUp() override {
        test::BmpPicture p;
        p.width = 16;
        p.height = 16;
        p.xPelsPerMeter = 1440;
        p.rows.assign(16, Bytes(48, 0x77));
        test::WriteFileBytes(Tile(), test::MakeBmp(p));
    }
    test::TempFolder folder;
};

TEST_F(DriverFiles, ConvertsBothWays) {
    const DriverRun toMarlin = RunWith({"-d144", Tile(), folder.File("tile.mrl")});
    EXPECT_EQ(toMarlin.exitCode, 0);
    EXPECT_EQ(toMarlin.err, "");
    const Bytes marlin = test::ReadFileBytes(folder.File("tile.mrl"));
    // A header of 16 bytes, then 16 rows of 16 pixels at two bytes each.
    EXPECT_EQ(marlin.size(), 16U + 16 * 32);
    // The density is stored high byte first at offsets 10 and 11, so 144 fits in the second byte.
    EXPECT_EQ(marlin[11], 144);

    // The direction follows from the source name alone; the ending .dat of the destination plays
    // no part.
    const DriverRun toBmp = RunWith({folder.File("tile.mrl"), folder.File("back.dat")});
    EXPECT_EQ(toBmp.exitCode, 0);
    const Bytes bmp = test::ReadFileBytes(folder.File("back.dat"));
    EXPECT_EQ(test::Le32(bmp, 18), 16U);
    EXPECT_EQ(test::Le32(bmp, 38), 1440U);
}

TEST_F(DriverFiles, FlagIsReadButIgnoredForMarlinSources) {
    ASSERT_EQ(RunWith({"-d144", Tile(), folder.File("tile.mrl")}).exitCode, 0);
    // Had the flag been used, the resolution in a.out would be 2880 and the two files would
    // differ.
    ASSERT_EQ(RunWith({"-d288", folder.File("tile.mrl"), folder.File("a.out")}).exitCode, 0);
    ASSERT_EQ(RunWith({folder.File("tile.mrl"), folder.File("b.out")}).exitCode, 0);
    EXPECT_EQ(test::ReadFileBytes(folder.File("a.out")), test::ReadFileBytes(folder.File("b.out")));
}

TEST_F(DriverFiles, Flag65535IsLikeNoFlagAndLettersGive72) {
    // 65535 is also the value that stands for a missing flag, so it cannot be forced as a density.
    ASSERT_EQ(RunWith({"-d65535", Tile(), folder.File("a.mrl")}).exitCode, 0);
    ASSERT_EQ(RunWith({Tile(), folder.File("b.mrl")}).exitCode, 0);
    const Bytes a = test::ReadFileBytes(folder.File("a.mrl"));
    EXPECT_EQ(a, test::ReadFileBytes(folder.File("b.mrl")));
    EXPECT_EQ(a[11], 144); // from the resolution 1440

    // The letters parse as 0, and the density written for that is 72.
    ASSERT_EQ(RunWith({"-dabc", Tile(), folder.File("c.mrl")}).exitCode, 0);
    EXPECT_EQ(test::ReadFileBytes(folder.File("c.mrl"))[11], 72);
}

TEST_F(DriverFiles, MissingSourceNamesItWithoutALineFeed) {
    const std::string missing = folder.File("missing.bmp");
    const DriverRun run = RunWith({missing, folder.File("out.mrl")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "Cannot access file '" + missing + "'.");
    // Neither an empty destination nor a temporary file may be left behind.
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"tile.bmp"});
}

TEST_F(DriverFiles, DestinationInAMissingFolderNamesTheDestination) {
    const Bytes before = test::ReadFileBytes(Tile());
    const std::string destination = folder.File("no/such/folder/tile.mrl");
    const DriverRun run = RunWith({Tile(), destination});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "Cannot access file '" + destination + "'.");
    EXPECT_EQ(test::ReadFileBytes(Tile()), before);
}

TEST_F(DriverFiles, RefusedSourceLeavesAnExistingDestinationUntouched) {
    // Long enough for the 54 header bytes of a BMP, but it begins with BB instead of BM.
    test::WriteFileBytes(folder.File("bad.bmp"), Bytes(60, 'B'));
    test::WriteFileBytes(folder.File("out.mrl"), {'o', 'l', 'd'});
    const DriverRun run = RunWith({folder.File("bad.bmp"), folder.File("out.mrl")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "bitmap error.");
    EXPECT_EQ(test::ReadFileBytes(folder.File("out.mrl")), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"bad.bmp", "out.mrl", "tile.bmp"}));
}

TEST_F(DriverFiles, SourceAndDestinationMayBeTheSameFile) {
    // The expected bytes are made first, because the next run overwrites the tile.
    ASSERT_EQ(RunWith({"-d144", Tile(), folder.File("expected.mrl")}).exitCode, 0);
    const DriverRun run = RunWith({"-d144", Tile(), Tile()});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(test::ReadFileBytes(Tile()), test::ReadFileBytes(folder.File("expected.mrl")));
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"expected.mrl", "tile.bmp"}));
}

} // namespace
} // namespace marlconv
