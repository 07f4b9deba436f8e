#include "BmpToMarlin.h"
#include "Driver.h"
#include "MarlinToBmp.h"
#include "TestImages.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace marlconv {
namespace {

std::vector<std::string> BadInputs() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(MARLCONV_TEST_DIR "/bad")) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class BadInput : public ::testing::TestWithParam<std::string> {};

// Every file of the folder is refused in memory, whatever direction its name chooses.
TEST_P(BadInput, IsRefusedAsABitmapError) {
    const test::Bytes bytes = test::ReadFileBytes(MARLCONV_TEST_DIR "/bad/" + GetParam());
    CMemFile source;
    CMemFile destination;
    test::Load(source, bytes);
    destination.Reset();
    destination.SetBigEndian(1);
    const std::string error = test::ErrorOf([&] {
        if (IsBmpSourcePath(GetParam().c_str())) {
            BmpToMarlin(source, destination, kNoDensity);
        } else {
            MarlinToBmp(source, destination);
        }
    });
    EXPECT_EQ(error, "bitmap error.");
}

INSTANTIATE_TEST_SUITE_P(Folder, BadInput, ::testing::ValuesIn(BadInputs()), [](const auto& info) {
    std::string name = info.param;
    std::replace_if(
        name.begin(), name.end(),
        [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
});

TEST(BadInputFolder, HoldsBothKinds) {
    const auto names = BadInputs();
    EXPECT_TRUE(std::any_of(names.begin(), names.end(),
                            [](const std::string& n) { return IsBmpSourcePath(n.c_str()); }));
    EXPECT_TRUE(std::any_of(names.begin(), names.end(),
                            [](const std::string& n) { return !IsBmpSourcePath(n.c_str()); }));
}

} // namespace
} // namespace marlconv
