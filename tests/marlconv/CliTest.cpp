/*
 * Runs the built converter on argument lists and on stored inputs, and compares exit status, both
 * output streams and the converted bytes with what is expected. Usage cases carry a placeholder
 * for the test folder, which is replaced before the run. Golden cases are built from a folder
 * listing plus a few rows with flags, and each case's name also forms the path of its expected
 * output. The banner is expected when standard output is a pipe, and nothing when it is a file.
 */
#include "MarlconvProcess.h"

namespace marlconv::test {
namespace {

// Usage errors and the golden outputs of the built marlconv. MARLCONV_UPDATE_GOLDEN=1 rewrites the
// golden outputs instead of comparing them.

struct UsageCase : rows::NamedRow {
    std::vector<std::string> args;
};

class UsageErrors : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageErrors, Give100WithTheUsageAndTouchNoFile) {
    test::TempFolder folder;
    std::vector<std::string> args = GetParam().args;
    for (std::string& arg : args) {
        // "@/out.mrl" becomes the path of out.mrl in this test's folder, which is not known when
        // the table is built. Arguments without the mark, such as "-d72" or "a.bm", pass
        // unchanged.
        if (arg.rfind("@/", 0) == 0) {
            arg = folder.File(arg.substr(2));
        }
    }
    // The tile is there when a case names it, so the refusal must come from the arguments and not
    // from a missing source.
    if (std::find(args.begin(), args.end(), folder.File("tile.bmp")) != args.end()) {
        std::filesystem::copy_file(MARLCONV_SAMPLE_TILE, folder.File("tile.bmp"));
    }
    const auto before = folder.Names();
    const ProcessResult run = Marlconv(args);
    EXPECT_EQ(run.exitStatus, 100);
    EXPECT_EQ(run.err, Usage());
    EXPECT_EQ(run.out, "") << "standard output is a file: no banner";
    EXPECT_EQ(folder.Names(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cli, UsageErrors,
    ::testing::Values(UsageCase{"NoArguments", {}}, UsageCase{"OneArgument", {"@/tile.bmp"}},
                      UsageCase{"FourArguments", {"-d144", "@/tile.bmp", "@/out.mrl", "more"}},
                      UsageCase{"FlagD72", {"-d72", "@/tile.bmp", "@/out.mrl"}},
                      UsageCase{"FourCharacterSource", {"a.bm", "@/out.mrl"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Cli, BannerGoesToAPipe) {
    const ProcessResult run = Marlconv({}, {.outToPipe = true});
    EXPECT_EQ(run.out, ReadText(kTestDir + "/golden/banner.txt"));
    EXPECT_EQ(run.exitStatus, 100);
}

TEST(Cli, FailedStartUpIsSeenAs232) {
    const ProcessResult run = RunProcess(MARLCONV_FAILING_START_EXE, {}, {.outToPipe = true});
    // A parent sees the low eight bits of an exit code: 1000 is 3 * 256 + 232.
    EXPECT_EQ(run.exitStatus, 1000 & 0xFF);
    EXPECT_EQ(run.exitStatus, 232);
    EXPECT_EQ(run.err, "Unexpected error\n");
    EXPECT_EQ(run.out, ReadText(kTestDir + "/golden/banner.txt"));
}

struct GoldenCase {
    std::string name;
    std::string flag;   // empty: none
    std::string input;  // below golden/in, or "tile" for the sample tile
    std::string output; // file name, the golden one is golden/out/<name>-<output>
};

// An input ending in ".bmp" is converted to Marlin, any other back to a bitmap, both without a
// flag. Names are sorted because directory order is unspecified.
std::vector<GoldenCase> GoldenCases() {
    std::vector<GoldenCase> cases;
    std::vector<std::string> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(kTestDir + "/golden/in")) {
        inputs.push_back(entry.path().filename().string());
    }
    std::sort(inputs.begin(), inputs.end());
    for (const std::string& input : inputs) {
        const bool bmp = input.size() > 4 && input.substr(input.size() - 4) == ".bmp";
        cases.push_back({input, "", input, bmp ? "out.mrl" : "out.bmp"});
    }
    for (const char* flag : {"-d108", "-d144", "-d216", "-d288", "-d100"}) {
        // The flag becomes part of the name, so each case has its own golden file, such as
        // rgb24-10x7.bmp-d108-out.mrl.
        cases.push_back({std::string("rgb24-10x7.bmp") + flag, flag, "rgb24-10x7.bmp", "out.mrl"});
    }
    cases.push_back({"tile-d144", "-d144", "tile", "tile.mrl"});
    return cases;
}

// GoogleTest finds this by argument lookup and prints the name in place of the object's raw bytes.
void PrintTo(const GoldenCase& c, std::ostream* os) {
    *os << c.name;
}

class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, OutputMatches) {
    const GoldenCase& c = GetParam();
    test::TempFolder folder;
    const std::string input =
        c.input == "tile" ? std::string(MARLCONV_SAMPLE_TILE) : kTestDir + "/golden/in/" + c.input;
    std::vector<std::string> args;
    if (!c.flag.empty()) {
        args.push_back(c.flag);
    }
    args.push_back(input);
    args.push_back(folder.File(c.output));
    const ProcessResult run = Marlconv(args);
    // Stops here on failure, so an update run cannot overwrite a golden file with the result of a
    // failed conversion.
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "");
    const Bytes produced = test::ReadFileBytes(folder.File(c.output));
    const std::string golden = kTestDir + "/golden/out/" + c.name + "-" + c.output;
    // Any value switches updating on, even "0", because only the variable's presence is tested.
    // The comparison below then reads back what was just written.
    if (std::getenv("MARLCONV_UPDATE_GOLDEN") != nullptr) {
        std::filesystem::create_directories(kTestDir + "/golden/out");
        test::WriteFileBytes(golden, produced);
    }
    EXPECT_EQ(produced, test::ReadFileBytes(golden));
}

INSTANTIATE_TEST_SUITE_P(Cli, Golden, ::testing::ValuesIn(GoldenCases()), [](const auto& info) {
    std::string name = info.param.name;
    std::replace_if(
        name.begin(), name.end(),
        [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
    return name;
});

} // namespace
} // namespace marlconv::test
