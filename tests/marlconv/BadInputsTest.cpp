/*
 * Feeds damaged or unsupported files from the test folder to the converter that their name selects
 * and checks that each is refused for the expected reason. A table pairs file names with faults
 * and drives one test per row. Two further tests hold the table against the folder, so that a file
 * without a row, or a row without a file, is noticed.
 */
#include "BmpToMarlin.h"
#include "Driver.h"
#include "MarlinToBmp.h"
#include "TestImages.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <ostream>

namespace marlconv {
namespace {

// Every file of the folder and the check that must refuse it.
struct BadInputCase {
    // Also chooses the direction of the conversion, through IsBmpSourcePath.
    const char* file;
    // The text of the error is the same in each case, so only this tells one check from another.
    Fault fault;
};

void PrintTo(const BadInputCase& c, std::ostream* os) {
    *os << c.file;
}

// clang-format off
const BadInputCase kBadInputs[] = {
    {"bitfields32.bmp",      Fault::BmpCompression},
    {"bits0.bmp",            Fault::BmpBitCount},
    {"bits16.bmp",           Fault::BmpBitCount},
    {"bits2.bmp",            Fault::BmpBitCount},
    {"colour-table-cut.bmp", Fault::BmpColourTableCut},
    {"empty.bmp",            Fault::BmpHeadersCut},
    {"empty.mrl",            Fault::MarlinHeaderCut},
    {"header-cut.mrl",       Fault::MarlinHeaderCut},
    {"headers-cut.bmp",      Fault::BmpHeadersCut},
    {"huge-60-bytes.bmp",    Fault::BmpRowsCut},
    {"huge-header.mrl",      Fault::MarlinRowsCut},
    {"no-m.mrl",             Fault::MarlinSignature},
    {"no-signature.bmp",     Fault::BmpSignature},
    {"offset-32768.bmp",     Fault::BmpPixelOffset},
    {"offset-past-end.bmp",  Fault::BmpRowsCut},
    {"pixelsize3.mrl",       Fault::MarlinPixelSize},
    {"pixelsize32.mrl",      Fault::MarlinPixelSize},
    {"planes2.bmp",          Fault::BmpPlanes},
    {"rle4.bmp",             Fault::BmpCompression},
    {"rle8.bmp",             Fault::BmpCompression},
    {"row-too-long.bmp",     Fault::BmpRowTooLong},
    {"rows-cut-d144.mrl",    Fault::MarlinRowsCut},
    {"rows-cut.bmp",         Fault::BmpRowsCut},
    {"rows-cut.mrl",         Fault::MarlinRowsCut},
    {"topdown-rows-cut.bmp", Fault::BmpRowsCut},
    {"version3.mrl",         Fault::MarlinVersion},
};
// clang-format on

std::vector<std::string> BadInputFiles() {
    // Sorted because a directory is listed in no particular order. A missing folder throws.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(MARLCONV_TEST_DIR "/bad")) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class BadInput : public ::testing::TestWithParam<BadInputCase> {};

// Every file is refused in memory, whatever direction its name chooses, by its own check.
TEST_P(BadInput, IsRefusedAsABitmapErrorByItsCheck) {
    const std::string file = GetParam().file;
    const test::Bytes bytes = test::ReadFileBytes(MARLCONV_TEST_DIR "/bad/" + file);
    CMemFile source;
    CMemFile destination;
    test::Load(source, bytes);
    destination.Reset();
    // The destination is set up the same way for both directions, before either converter is
    // called.
    destination.SetBigEndian(1);
    const test::Thrown thrown = test::ThrownBy([&] {
        // Asks the program's own rule for the direction, so the test cannot choose differently.
        if (IsBmpSourcePath(file.c_str())) {
            BmpToMarlin(source, destination, kNoDensity);
        } else {
            MarlinToBmp(source, destination);
        }
    });
    EXPECT_EQ(thrown.text, "bitmap error.");
    EXPECT_EQ(thrown.fault, GetParam().fault);
}

INSTANTIATE_TEST_SUITE_P(Folder, BadInput, ::testing::ValuesIn(kBadInputs), [](const auto& info) {
    // gtest allows only letters, digits and underscores, so "rows-cut.bmp" becomes rows_cut_bmp.
    // Two files that differ only in punctuation would get the same name, which gtest refuses.
    std::string name = info.param.file;
    std::replace_if(
        name.begin(), name.end(),
        [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
});

// A file added to the folder needs its row, and a row its file.
TEST(BadInputFolder, HoldsExactlyTheFilesOfTheTable) {
    std::vector<std::string> rows;
    for (const BadInputCase& c : kBadInputs) {
        rows.emplace_back(c.file);
    }
    // Both sides are sorted, so rows may stand in the table in any order; a duplicate row still
    // fails, as the folder holds each name once.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(BadInputFiles(), rows);
}

// Without a file of each kind one of the two converters would go untested here.
TEST(BadInputFolder, HoldsBothKinds) {
    const auto names = BadInputFiles();
    EXPECT_TRUE(std::any_of(names.begin(), names.end(),
                            [](const std::string& n) { return IsBmpSourcePath(n.c_str()); }));
    EXPECT_TRUE(std::any_of(names.begin(), names.end(),
                            [](const std::string& n) { return !IsBmpSourcePath(n.c_str()); }));
}

} // namespace
} // namespace marlconv
