#include "download/TileServers.h"

#include "QStringPrinting.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

const QString kKey = QStringLiteral("0123456789abcdef0123456789ABCDEF");
const QString kIni = QStringLiteral("/opt/kestrel/kestrel.ini");

TEST(TileServerList, DefaultsLeaveTheUnsetServersAsPlaceholders) {
    EXPECT_EQ(TileServerList(ProgramSettings{}),
              (QStringList{
                  QStringLiteral("https://tile.openstreetmap.org/mapnik/"),
                  QStringLiteral("https://tile.openstreetmap.org/"),
                  QStringLiteral("http://tah.openstreetmap.org/Tiles/tile/"),
                  QStringLiteral("{CycleTileServer}/tiles/cycle/"),
                  QStringLiteral("{CommercialTileServer}/{TileApiKey}/1/256/"),
                  QStringLiteral("{CommercialTileServer}/{TileApiKey}/2/256/"),
                  QStringLiteral("{CommercialTileServer}/{TileApiKey}/3/256/"),
              }));
}

TEST(TileServerList, SetServersAndNeverTheKey) {
    ProgramSettings s;
    s.OsmTileServer = QStringLiteral("https://tiles.example.org");
    s.CycleTileServer = QStringLiteral("http://cycle.example.com");
    s.CommercialTileServer = QStringLiteral("https://maps.example.com");
    s.TileApiKey = kKey;
    const QStringList list = TileServerList(s);
    EXPECT_EQ(list[0], QStringLiteral("https://tiles.example.org/mapnik/"));
    EXPECT_EQ(list[1], QStringLiteral("https://tiles.example.org/"));
    EXPECT_EQ(list[3], QStringLiteral("http://cycle.example.com/tiles/cycle/"));
    EXPECT_EQ(list[6], QStringLiteral("https://maps.example.com/{TileApiKey}/3/256/"));
    for (const QString& entry : list)
        EXPECT_FALSE(entry.contains(kKey, Qt::CaseInsensitive)) << entry.toStdString();
}

TEST(TileAddressText, TheScheme) {
    EXPECT_EQ(TileAddressText(QStringLiteral("http://a/%1/"), 12, 2127, 1386),
              QStringLiteral("http://a/%1/12/2127/1386.png"));
}

TEST(ResolveTileAddress, PutsInTheKeyOnlyForTheFetch) {
    ProgramSettings s;
    s.CommercialTileServer = QStringLiteral("https://maps.example.com");
    s.TileApiKey = kKey;
    const auto resolved = ResolveTileAddress(
        QStringLiteral("{CommercialTileServer}/{TileApiKey}/1/256/12/1/2.png"), s, kIni);
    ASSERT_TRUE(resolved.has_value()) << resolved.error().toStdString();
    const TileAddress& a = *resolved;
    EXPECT_EQ(a.url, QStringLiteral("https://maps.example.com/") + kKey +
                         QStringLiteral("/1/256/12/1/2.png"));
    EXPECT_EQ(a.shown, QStringLiteral("{CommercialTileServer}/{TileApiKey}/1/256/12/1/2.png"));

    // Typed into the box by hand, the key is masked where the address is shown.
    const auto typed = ResolveTileAddress(QStringLiteral("https://maps.example.com/") + kKey +
                                              QStringLiteral("/1/256/12/1/2.png"),
                                          s, kIni);
    ASSERT_TRUE(typed.has_value());
    EXPECT_EQ(typed->shown,
              QStringLiteral("https://maps.example.com/{TileApiKey}/1/256/12/1/2.png"));
}

struct MissingCase {
    const char* name;
    const char* address;
    const char* setting;
};

class MissingSettingTest : public ::testing::TestWithParam<MissingCase> {};

TEST_P(MissingSettingTest, OneMessageNamingTheSettingAndTheFile) {
    ProgramSettings s;
    s.CommercialTileServer = QStringLiteral("https://maps.example.com");
    const auto resolved = ResolveTileAddress(QString::fromLatin1(GetParam().address), s, kIni);
    ASSERT_FALSE(resolved.has_value());
    const QString& message = resolved.error();
    EXPECT_TRUE(message.contains(QLatin1String(GetParam().setting))) << message.toStdString();
    EXPECT_TRUE(message.contains(kIni)) << message.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Entries, MissingSettingTest,
    ::testing::Values(
        MissingCase{"Cycle", "{CycleTileServer}/tiles/cycle/12/1/2.png", "CycleTileServer"},
        MissingCase{"Key", "https://maps.example.com/{TileApiKey}/1/256/12/1/2.png", "TileApiKey"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kestrel
