/*
 * Checks how a text of the server box becomes the address of a tile, and that a key appears only
 * where it is meant to. TileServerList offers the entries, Make resolves a text against the
 * settings and the sources or returns a message, and the TileSource it gives builds one address
 * for fetching and one for showing, plus a masked form that still has its tile placeholders. The
 * tables cover good texts, refused ones, missing settings and the recognition of OpenStreetMap's
 * tile hosts. The last test writes an ini file and reads the sources and keys back.
 */
#include "download/TileServers.h"

#include "QStringPrinting.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kestrel {
namespace {

const QString kKey = QStringLiteral("0123456789abcdef0123456789ABCDEF");
const QString kIni = QStringLiteral("/opt/kestrel/kestrel.ini");
// The ! is a character that gets percent-encoded: KeyInTheQuery expects it in the fetched address
// as %21.
const QString kMapKey = QStringLiteral("Xy7_q-9!k");

// kestrel.ini's sources: a keyed service with its attribution, one whose key is not set, and a
// person's own server.
TileSourceSettings Sources() {
    // The order counts: after the program's seven entries these three are list[7] to list[9]. The
    // second names a key that has no value in keys, which the row KeyNotSet relies on.
    TileSourceSettings s;
    s.sources = {
        {QStringLiteral("https://api.maps.example.com/styles/{z}/{x}/{y}.jpg?key={MapKey}"),
         QStringLiteral("© Example Maps © OpenStreetMap-Mitwirkende")},
        {QStringLiteral("https://{s}.tiles.example.net/{z}/{x}/{y}{r}.png?apikey={Other}"), {}},
        {QStringLiteral("http://127.0.0.1:8080/hot/{z}/{x}/{y}.png"), {}},
    };
    s.keys = {{QStringLiteral("MapKey"), kMapKey}};
    return s;
}

// The settings and Sources() may be temporaries that are gone once the caller's statement ends, so
// the TileSource has to hold whatever it needs itself.
Result<TileSource> Make(const QString& text, const ProgramSettings& settings = {}) {
    return TileSource::Make(text, settings, Sources(), kIni);
}

TEST(TileServerList, TheProgramsSevenThenTheSources) {
    // With nothing set, the OpenStreetMap entries show their default server, while the others keep
    // the name of the missing setting in braces. Other tests use these positions as indexes.
    EXPECT_EQ(TileServerList(ProgramSettings{}, Sources()),
              (QStringList{
                  QStringLiteral("https://tile.openstreetmap.org/mapnik/"),
                  QStringLiteral("https://tile.openstreetmap.org/"),
                  QStringLiteral("{TahTileServer}/Tiles/tile/"),
                  QStringLiteral("{CycleTileServer}/tiles/cycle/"),
                  QStringLiteral("{CommercialTileServer}/{TileApiKey}/1/256/"),
                  QStringLiteral("{CommercialTileServer}/{TileApiKey}/2/256/"),
                  QStringLiteral("{CommercialTileServer}/{TileApiKey}/3/256/"),
                  Sources().sources[0].text,
                  Sources().sources[1].text,
                  Sources().sources[2].text,
              }));
}

TEST(TileServerList, SetServersAndNeverTheKey) {
    ProgramSettings s;
    s.OsmTileServer = QStringLiteral("https://tiles.example.org");
    s.CycleTileServer = QStringLiteral("http://cycle.example.com");
    s.CommercialTileServer = QStringLiteral("https://maps.example.com");
    s.TileApiKey = kKey;
    const QStringList list = TileServerList(s, Sources());
    EXPECT_EQ(list[0], QStringLiteral("https://tiles.example.org/mapnik/"));
    EXPECT_EQ(list[1], QStringLiteral("https://tiles.example.org/"));
    EXPECT_EQ(list[3], QStringLiteral("http://cycle.example.com/tiles/cycle/"));
    // The server is filled in but the key stays a placeholder, though it is set; Make puts it in
    // later.
    EXPECT_EQ(list[6], QStringLiteral("https://maps.example.com/{TileApiKey}/3/256/"));
    for (const QString& entry : list) {
        // Ignoring case also catches a key that was changed to lower or upper case on its way.
        EXPECT_FALSE(entry.contains(kKey, Qt::CaseInsensitive)) << entry.toStdString();
        EXPECT_FALSE(entry.contains(kMapKey)) << entry.toStdString();
    }
}

TEST(DefaultTileServer, TheHistoricServerOnlyWhileItIsSet) {
    ProgramSettings s;
    // The number is an index into TileServerList: 1 is the plain OpenStreetMap entry and 2 the one
    // with {TahTileServer}, which has no server until the setting is filled.
    EXPECT_EQ(DefaultTileServer(s), 1) << "the OpenStreetMap default layer";
    s.TahTileServer = QStringLiteral("http://tah.example.org");
    EXPECT_EQ(DefaultTileServer(s), 2);
}

// How a text of the server box becomes the addresses of tile 12/2127/1386 and of its neighbour
// to the east, and what the index records as its source.
struct AddressCase {
    const char* name;
    const char* text;
    const char* url;
    const char* neighbour;
    // Like url, with the tile's numbers and the subdomain put in, but with a key's name in braces
    // in place of its value.
    const char* shown;
    // The text as a template for further tiles: {z}, {x}, {y} and {s} stay, a prefix gets its
    // ending, and {r} is dropped.
    const char* masked;
};

// Without this GoogleTest would dump the struct's bytes for a failed row, that is, pointers that
// say nothing about the case.
void PrintTo(const AddressCase& row, std::ostream* os) {
    *os << row.name;
}

class TileAddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(TileAddressTest, ThePlaceholdersArePutIn) {
    const AddressCase& c = GetParam();
    const Result<TileSource> source = Make(QString::fromUtf8(c.text));
    ASSERT_TRUE(source.has_value()) << source.error().toStdString();
    const TileAddress address = source->Address(12, 2127, 1386);
    EXPECT_EQ(address.url, QString::fromUtf8(c.url));
    EXPECT_EQ(source->Address(12, 2128, 1386).url, QString::fromUtf8(c.neighbour));
    EXPECT_EQ(address.shown, QString::fromUtf8(c.shown));
    EXPECT_EQ(source->Masked(), QString::fromUtf8(c.masked));
}

// A text without tile placeholders is a prefix and gets {z}/{x}/{y}.png after it. The %1 in
// PrefixWithAPercent must come out untouched, which it might not if the numbers were put in with
// QString::arg. The key's ! becomes %21 in url, while shown keeps {MapKey}.
INSTANTIATE_TEST_SUITE_P(
    Texts, TileAddressTest,
    ::testing::Values(
        AddressCase{"Prefix", "http://127.0.0.1:8080/hot/",
                    "http://127.0.0.1:8080/hot/12/2127/1386.png",
                    "http://127.0.0.1:8080/hot/12/2128/1386.png",
                    "http://127.0.0.1:8080/hot/12/2127/1386.png",
                    "http://127.0.0.1:8080/hot/{z}/{x}/{y}.png"},
        AddressCase{"PrefixWithAPercent", "http://a/%1/", "http://a/%1/12/2127/1386.png",
                    "http://a/%1/12/2128/1386.png", "http://a/%1/12/2127/1386.png",
                    "http://a/%1/{z}/{x}/{y}.png"},
        AddressCase{"Template", "http://127.0.0.1:8080/hot/{z}/{x}/{y}.png",
                    "http://127.0.0.1:8080/hot/12/2127/1386.png",
                    "http://127.0.0.1:8080/hot/12/2128/1386.png",
                    "http://127.0.0.1:8080/hot/12/2127/1386.png",
                    "http://127.0.0.1:8080/hot/{z}/{x}/{y}.png"},
        AddressCase{
            "OtherOrderAndJpeg", "http://own.example/t/{y}-{x}@{z}.jpeg",
            "http://own.example/t/1386-2127@12.jpeg", "http://own.example/t/1386-2128@12.jpeg",
            "http://own.example/t/1386-2127@12.jpeg", "http://own.example/t/{y}-{x}@{z}.jpeg"},
        AddressCase{"KeyInTheQuery",
                    "https://api.maps.example.com/styles/{z}/{x}/{y}.jpg?key={MapKey}",
                    "https://api.maps.example.com/styles/12/2127/1386.jpg?key=Xy7_q-9%21k",
                    "https://api.maps.example.com/styles/12/2128/1386.jpg?key=Xy7_q-9%21k",
                    "https://api.maps.example.com/styles/12/2127/1386.jpg?key={MapKey}",
                    "https://api.maps.example.com/styles/{z}/{x}/{y}.jpg?key={MapKey}"},
        // (2127 + 1386) % 3 = 0: a, the neighbour b.
        AddressCase{
            "SubdomainsInTurnAndNoResolutionMark", "http://{s}.own.example/{z}/{x}/{y}{r}.png",
            "http://a.own.example/12/2127/1386.png", "http://b.own.example/12/2128/1386.png",
            "http://a.own.example/12/2127/1386.png", "http://{s}.own.example/{z}/{x}/{y}.png"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TileSource, TheServiceKeyOnlyForTheFetch) {
    ProgramSettings s;
    s.CommercialTileServer = QStringLiteral("https://maps.example.com");
    s.TileApiKey = kKey;
    const auto source = Make(QStringLiteral("{CommercialTileServer}/{TileApiKey}/1/256/"), s);
    ASSERT_TRUE(source.has_value()) << source.error().toStdString();
    const TileAddress a = source->Address(12, 1, 2);
    EXPECT_EQ(a.url, QStringLiteral("https://maps.example.com/") + kKey +
                         QStringLiteral("/1/256/12/1/2.png"));
    EXPECT_EQ(a.shown, QStringLiteral("https://maps.example.com/{TileApiKey}/1/256/12/1/2.png"));
    EXPECT_EQ(source->Masked(),
              QStringLiteral("https://maps.example.com/{TileApiKey}/1/256/{z}/{x}/{y}.png"));

    // Typed into the box by hand, a key is masked where the address is shown or recorded.
    for (const QString& typed :
         {QStringLiteral("https://maps.example.com/") + kKey + QStringLiteral("/1/256/"),
          QStringLiteral("https://api.maps.example.com/{z}/{x}/{y}.png?key=") + kMapKey}) {
        // No placeholder marks the key in these texts, so it has to be found by its value. Make
        // accepts them all the same.
        const auto bare = Make(typed, s);
        ASSERT_TRUE(bare.has_value());
        const QString shown = bare->Address(12, 1, 2).shown;
        EXPECT_FALSE(shown.contains(kKey) || shown.contains(kMapKey)) << shown.toStdString();
        EXPECT_FALSE(bare->Masked().contains(kKey) || bare->Masked().contains(kMapKey));
    }
}

// A key goes only to the server of a template of kestrel.ini that names it.
struct BindingCase {
    const char* name;
    const char* text;
    const char* says; // a part of the message
};

void PrintTo(const BindingCase& row, std::ostream* os) {
    *os << row.name;
}

class KeyBindingTest : public ::testing::TestWithParam<BindingCase> {};

TEST_P(KeyBindingTest, ARefusedTextFetchesNothing) {
    ProgramSettings s;
    // {TileApiKey} is bound to the server of this setting, as {MapKey} is to its template.
    // ServiceKeyElsewhere needs both values set, so that it is refused for its host and not for a
    // missing setting.
    s.CommercialTileServer = QStringLiteral("https://maps.example.com");
    s.TileApiKey = kKey;
    const auto source = Make(QString::fromUtf8(GetParam().text), s);
    ASSERT_FALSE(source.has_value());
    EXPECT_TRUE(source.error().contains(QString::fromUtf8(GetParam().says)))
        << source.error().toStdString();
    EXPECT_TRUE(source.error().endsWith(QStringLiteral("Es wurde nichts geladen.")));
    EXPECT_FALSE(source.error().contains(kKey) || source.error().contains(kMapKey));
}

// Scheme, host and port must all agree with the template, and a user name before another host does
// not help. The two backslash rows are refused whichever side of the @ holds the bound host. In
// BackslashBeforeAnotherHost the text begins with the bound server, yet the message names
// evil.example, so comparing beginnings would not do. KeyOfNoTemplate and KeyNotSet both lack a
// value, but only the second name stands in a source; its message gives the environment variable.
INSTANTIATE_TEST_SUITE_P(
    Texts, KeyBindingTest,
    ::testing::Values(
        BindingCase{"AnotherHost", "https://evil.example/{z}/{x}/{y}.png?key={MapKey}",
                    "{MapKey} wird nur an https://api.maps.example.com gesandt"},
        BindingCase{"PlainHttp", "http://api.maps.example.com/{z}/{x}/{y}.png?key={MapKey}",
                    "diese Adresse geht an http://api.maps.example.com"},
        BindingCase{"UserInfoBeforeAnotherHost",
                    "https://api.maps.example.com@evil.example/{z}/{x}/{y}.png?key={MapKey}",
                    "geht an https://api.maps.example.com@evil.example"},
        BindingCase{"AnotherPort", "https://api.maps.example.com:8443/{z}/{x}/{y}?key={MapKey}",
                    "geht an https://api.maps.example.com:8443"},
        BindingCase{"BackslashTrick",
                    "https://evil.example\\@api.maps.example.com/{z}/{x}/{y}?key={MapKey}",
                    "geht an https://evil.example"},
        // Found by the fuzzer: the text begins as the bound one, but is read as another host.
        BindingCase{"BackslashBeforeAnotherHost",
                    "https://api.maps.example.com\\@evil.example/{z}/{x}/{y}?key={MapKey}",
                    "geht an https://evil.example"},
        BindingCase{"KeyInTheHost", "https://{MapKey}.api.maps.example.com/{z}/{x}/{y}.png",
                    "nur im Pfad oder in der Abfrage"},
        BindingCase{"ServiceKeyElsewhere", "https://evil.example/{TileApiKey}/",
                    "{TileApiKey} wird nur an https://maps.example.com gesandt"},
        BindingCase{"KeyOfNoTemplate", "https://api.maps.example.com/{z}/{x}/{y}?k={Unbound}",
                    "fehlt der Schlüssel Unbound in /opt/kestrel/kestrel.ini"},
        BindingCase{"KeyNotSet", "https://{s}.tiles.example.net/{z}/{x}/{y}{r}.png?apikey={Other}",
                    "KESTREL_KEY_OTHER"}),
    [](const auto& info) { return std::string(info.param.name); });

struct MissingCase {
    const char* name;
    const char* text;
    const char* setting;
};

void PrintTo(const MissingCase& row, std::ostream* os) {
    *os << row.name;
}

class MissingSettingTest : public ::testing::TestWithParam<MissingCase> {};

TEST_P(MissingSettingTest, OneMessageNamingTheSettingAndTheFile) {
    ProgramSettings s;
    // Only this server is set: the Cycle row lacks its server, the Key row its key.
    s.CommercialTileServer = QStringLiteral("https://maps.example.com");
    const auto source = Make(QString::fromLatin1(GetParam().text), s);
    ASSERT_FALSE(source.has_value());
    const QString& message = source.error();
    EXPECT_TRUE(message.contains(QLatin1String(GetParam().setting))) << message.toStdString();
    EXPECT_TRUE(message.contains(kIni)) << message.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Entries, MissingSettingTest,
    ::testing::Values(MissingCase{"Cycle", "{CycleTileServer}/tiles/cycle/", "CycleTileServer"},
                      MissingCase{"Key", "https://maps.example.com/{TileApiKey}/1/256/",
                                  "TileApiKey"}),
    [](const auto& info) { return std::string(info.param.name); });

struct HostCase {
    const char* name;
    const char* text;
    bool openStreetMap;
};

void PrintTo(const HostCase& row, std::ostream* os) {
    *os << row.name;
}

class OpenStreetMapHostTest : public ::testing::TestWithParam<HostCase> {};

TEST_P(OpenStreetMapHostTest, IsKnownByItsHost) {
    const auto source = Make(QString::fromUtf8(GetParam().text));
    ASSERT_TRUE(source.has_value()) << source.error().toStdString();
    EXPECT_EQ(source->IsOpenStreetMapTileServer(), GetParam().openStreetMap);
}

// What counts is the host, not the text as a whole: case, a trailing dot, user and port make no
// difference, and a subdomain or {s} before tile.openstreetmap.org is accepted. The name must
// stand at the host's end, so tile.openstreetmap.org.example.com does not count, nor does the name
// in a path.
INSTANTIATE_TEST_SUITE_P(
    Texts, OpenStreetMapHostTest,
    ::testing::Values(
        HostCase{"Standard", "https://tile.openstreetmap.org/", true},
        HostCase{"Subdomain", "http://b.tile.openstreetmap.org/{z}/{x}/{y}.png", true},
        HostCase{"SubdomainsInTurn", "https://{s}.tile.openstreetmap.org/{z}/{x}/{y}.png", true},
        HostCase{"CaseAndTrailingDot", "https://TILE.OpenStreetMap.org./", true},
        HostCase{"WithUserAndPort", "https://me@tile.openstreetmap.org:443/", true},
        HostCase{"LookAlikeHost", "https://tile.openstreetmap.org.example.com/", false},
        HostCase{"InThePath", "https://own.example/tile.openstreetmap.org/", false},
        HostCase{"OtherOpenStreetMapHost", "https://tile-cyclosm.openstreetmap.fr/", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TileSource, AttributionOfTheEntries) {
    ProgramSettings s;
    s.OsmTileServer = QStringLiteral("http://127.0.0.1:9");
    const QStringList list = TileServerList(s, Sources());
    const QString osm = QStringLiteral("© OpenStreetMap-Mitwirkende");
    // The two entries keep their attribution even when the setting sends them to another server,
    // so it cannot be taken from the host alone.
    EXPECT_EQ(Make(list[0], s)->Attribution(), osm);
    EXPECT_EQ(Make(list[1], s)->Attribution(), osm);
    // With the setting changed this text is no longer in the list, so its attribution cannot be
    // found by looking there.
    EXPECT_EQ(Make(QStringLiteral("https://tile.openstreetmap.org/"), s)->Attribution(), osm);
    // Seven program entries come first, so 7 is the first source. list[8] is left out: its key is
    // not set, and Make returns an error for it.
    EXPECT_EQ(Make(list[7], s)->Attribution(), Sources().sources[0].attribution);
    EXPECT_EQ(Make(list[9], s)->Attribution(), QString()) << "none given";
}

TEST(ReadTileSourceSettings, SourcesInOrderAndTheKeysTheyName) {
    QTemporaryDir dir;
    const QString ini = QDir(dir.path()).filePath(QStringLiteral("kestrel.ini"));
    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Settings]\r\nTransferTimeoutSeconds=5\r\n"
               "[Sources]\r\n"
               "Source1=https://a.example/{z}/{x}/{y}.png?key={KeyA}\r\n"
               "Attribution1=\xa9 A\r\n" // the file is Windows-1252
               "Source2=https://b.example/{KeyB}/{z}/{x}/{y}.png\r\n"
               "Source3=https://c.example/{z}/{x}/{y}.png?k={KeyC}\r\n"
               "Source5=https://after.a.gap/\r\n"
               "[Keys]\r\n"
               "KeyA=tokenA\r\n"
               "KeyB=with blank\r\n"
               "KeyC=fromFile\r\n"
               "Unused=never\r\n");
    // Closing flushes the buffer, without which the reader could find an empty file.
    file.close();
    // The variable's name is KESTREL_KEY_ and the key's name in capitals.
    qputenv("KESTREL_KEY_KEYC", "fromEnvironment");
    const TileSourceSettings read = ReadTileSourceSettings(ini);
    // Removed before the first ASSERT below, which on failure would leave the test at once and
    // pass the variable on to later tests.
    qunsetenv("KESTREL_KEY_KEYC");
    ASSERT_EQ(read.sources.size(), 3u) << "read up to the first missing number";
    EXPECT_EQ(read.sources[0].text, QStringLiteral("https://a.example/{z}/{x}/{y}.png?key={KeyA}"));
    EXPECT_EQ(read.sources[0].attribution, QStringLiteral("© A"));
    // Of the four keys in the file KeyB is refused for its blank, and Unused is left out because
    // no source names it; only the first counts as a problem.
    ASSERT_EQ(read.keys.size(), 2u);
    EXPECT_EQ(read.keys[0].name, QStringLiteral("KeyA"));
    EXPECT_EQ(read.keys[0].value, QStringLiteral("tokenA"));
    EXPECT_EQ(read.keys[1].name, QStringLiteral("KeyC"));
    EXPECT_EQ(read.keys[1].value, QStringLiteral("fromEnvironment")) << "the environment wins";
    ASSERT_EQ(read.problems.size(), 1);
    EXPECT_TRUE(read.problems[0].contains(QStringLiteral("KeyB")))
        << read.problems[0].toStdString();
    EXPECT_FALSE(read.problems[0].contains(QStringLiteral("with blank"))) << "a secret";

    // A missing file is no failure: it simply gives no sources.
    EXPECT_TRUE(ReadTileSourceSettings(QDir(dir.path()).filePath(QStringLiteral("missing.ini")))
                    .sources.empty());
}

} // namespace
} // namespace kestrel
