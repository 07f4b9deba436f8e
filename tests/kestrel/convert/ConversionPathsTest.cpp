#include "QStringPrinting.h"
#include "convert/ConversionRun.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

QString L(const char* text) {
    return QString::fromLatin1(text);
}

struct ZoomRow {
    const char* name;
    const char* subfolder;
    const char* folder;
};

void PrintTo(const ZoomRow& row, std::ostream* os) {
    *os << row.name;
}

class ConvertedZoomFolderTable : public ::testing::TestWithParam<ZoomRow> {};

TEST_P(ConvertedZoomFolderTable, TakesTheLastTwoCharacters) {
    EXPECT_EQ(ConvertedZoomFolder(L("/k/tilemrl"), L(GetParam().subfolder)), L(GetParam().folder));
}

INSTANTIATE_TEST_SUITE_P(Subfolders, ConvertedZoomFolderTable,
                         ::testing::Values(ZoomRow{"OneDigit", "/k/tile/9", "/k/tilemrl/9"},
                                           ZoomRow{"TwoDigits", "/k/tile/12", "/k/tilemrl/12"},
                                           ZoomRow{"ThreeCharacters", "/k/tile/abc",
                                                   "/k/tilemrl/bc"},
                                           ZoomRow{"LongName", "/k/tile/backup", "/k/tilemrl/up"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DestinationPath, MirrorsThePngIntoTheConvertedTree) {
    EXPECT_EQ(DestinationPath(L("/k/tile"), L("/k/tilemrl"), L("/k/tile/12/2127/1386.png")),
              L("/k/tilemrl/12/2127/1386.mrl"));
    EXPECT_EQ(DestinationPath(L("/k/tile"), L("/k/tilemrl"), L("/k/tile/12/2127/1386.PNG")),
              L("/k/tilemrl/12/2127/1386.mrl"));
    EXPECT_EQ(DestinationPath(L("/tile"), L("/tilemrl"), L("/tile/9/266/173.png")),
              L("/tilemrl/9/266/173.mrl"));
}

TEST(ConverterPath, IsMarlconvInTheApplicationFolder) {
    EXPECT_EQ(ConverterPath(L("/opt/kestrel")), L("/opt/kestrel/marlconv"));
}

} // namespace
} // namespace kestrel
