/*
 * Feeds words as a user would type them to the parsing functions and checks what comes out: a
 * parsed request or an error text, zoom levels, a city's entry, POI categories, a tile server's
 * address. The category and server tests first send their words through Parse and hand the
 * CommandLine on, so they rest on the option rules tested before them. A Result holds either a
 * value or a message, and a test settles which before it reads one. The table-driven tests mark a
 * row that expects an error by a null or empty field. Error texts are compared in German, as the
 * user reads them, so a change of wording has to be made here too.
 */
#include "app/CommandLine.h"

#include "NamedRow.h"
#include "QStringPrinting.h"
#include "app/CityByName.h"
#include "app/ConsoleView.h"
#include "app/JobsFromOptions.h"
#include "app/RunReport.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryFile>
#include <QThread>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>

namespace kestrel {
namespace {

// Puts the program's name in front, because ParseCommandLine takes the whole argument list and the
// first word is not an argument of the user's. The words are read as UTF-8, so umlauts in a test
// survive.
Result<CommandLine> Parse(std::initializer_list<const char*> words) {
    QStringList arguments{QStringLiteral("kestrel")};
    for (const char* word : words)
        arguments << QString::fromUtf8(word);
    return ParseCommandLine(arguments);
}

// ---- the options

struct ParseCase : rows::NamedRow {
    std::vector<const char*> words;
    const char* option; // the option whose last value is checked; null for a usage error
    const char* value;  // the value, or a part of the usage error's text
};

class ParseCases : public ::testing::TestWithParam<ParseCase> {};

// One body serves both kinds of row. For an error row it has to return before the value is read,
// since a Result with an error has none. The error text is matched by a part only, which leaves
// the rest of the message free to change. In the other rows Value gives the last value of a
// repeated option and an empty text for one that was not given: "estimate --" leaves lat empty,
// just as "--dir=" leaves dir empty.
TEST_P(ParseCases, FollowTheGnuConventions) {
    const ParseCase& c = GetParam();
    QStringList arguments{QStringLiteral("kestrel")};
    for (const char* word : c.words)
        arguments << QString::fromUtf8(word);
    const Result<CommandLine> line = ParseCommandLine(arguments);
    if (c.option == nullptr) {
        ASSERT_FALSE(line.has_value());
        EXPECT_TRUE(line.error().contains(QString::fromUtf8(c.value)))
            << line.error().toStdString();
        return;
    }
    ASSERT_TRUE(line.has_value()) << line.error().toStdString();
    EXPECT_EQ(line->request, CommandLine::Request::Run);
    EXPECT_EQ(line->Value(QString::fromUtf8(c.option)), QString::fromUtf8(c.value));
}

// A joined value starts after the first equals sign, so "--category=[amenity=cafe]" keeps the
// second one. An option may be shortened while its beginning fits one name: "--rad" is radius, but
// "--l" fits lat and lon and is refused with both named. A minus sign does not turn "-33.9" into
// an option when a value is due. The last argument names each test after its row, so the row names
// must be unique and hold no blanks or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseCases,
    ::testing::Values(
        ParseCase{"SeparateValue", {"estimate", "--lat", "50.1"}, "lat", "50.1"},
        ParseCase{"JoinedValue", {"estimate", "--lat=50.1"}, "lat", "50.1"},
        ParseCase{"ValueWithEqualsSign",
                  {"poi", "--category=[amenity=cafe]"},
                  "category",
                  "[amenity=cafe]"},
        ParseCase{"NegativeValue", {"estimate", "--lat", "-33.9"}, "lat", "-33.9"},
        ParseCase{"UniqueBeginning", {"estimate", "--rad", "5"}, "radius", "5"},
        ParseCase{"LaterValueWins", {"estimate", "--radius", "5", "--radius", "7"}, "radius", "7"},
        ParseCase{"EmptyJoinedValue", {"download", "--dir="}, "dir", ""},
        ParseCase{"DoubleDashEndsOptions", {"estimate", "--"}, "lat", ""},
        ParseCase{
            "UnknownOption", {"estimate", "--zom", "12"}, nullptr, "Unbekannte Option „--zom“"},
        ParseCase{"OptionOfAnotherSubcommand",
                  {"convert", "--zoom", "12"},
                  nullptr,
                  "Die Option „--zoom“ gibt es bei „kestrel convert“ nicht"},
        ParseCase{"AmbiguousBeginning",
                  {"estimate", "--l", "5"},
                  nullptr,
                  "„--l“ ist nicht eindeutig: --lat, --lon"},
        ParseCase{"MissingValue", {"estimate", "--lat"}, nullptr, "Der Option „--lat“ fehlt"},
        ParseCase{
            "ValueForAFlag", {"estimate", "--json=yes"}, nullptr, "„--json“ nimmt keinen Wert"},
        ParseCase{"StrayArgument", {"estimate", "Trier"}, nullptr, "„Trier“ ist kein Argument"},
        ParseCase{"ArgumentAfterDoubleDash",
                  {"estimate", "--", "--lat"},
                  nullptr,
                  "„--lat“ ist kein Argument"},
        ParseCase{"UnknownShortOption", {"estimate", "-q"}, nullptr, "Unbekannte Option „-q“"},
        ParseCase{"UnknownSubcommand", {"downlaod"}, nullptr, "Unbekannter Befehl „downlaod“"}),
    [](const auto& info) { return info.param.name; });

// Asking for help has to succeed even where the rest of the line is wrong: "--bogus" stands before
// "-h" and would be an error by itself. A shortened "--he" counts too. Each row needs at least one
// word, because the failure message reads words.front().
TEST(CommandLine, HelpWinsOverEveryOtherFault) {
    for (const auto& words : std::vector<std::vector<const char*>>{{"--help"},
                                                                   {"-h"},
                                                                   {"download", "--help"},
                                                                   {"download", "--bogus", "-h"},
                                                                   {"poi", "--he"}}) {
        QStringList arguments{QStringLiteral("kestrel")};
        for (const char* word : words)
            arguments << QString::fromUtf8(word);
        const Result<CommandLine> line = ParseCommandLine(arguments);
        ASSERT_TRUE(line.has_value()) << line.error().toStdString();
        EXPECT_EQ(line->request, CommandLine::Request::Help) << words.front();
    }
    // After "--" it is no option, and as a value it is the value.
    EXPECT_FALSE(Parse({"estimate", "--", "--help"}).has_value());
    // An option that needs a value takes the next word whatever it looks like, so "--help" ends up
    // as the category here and is no request for help.
    const Result<CommandLine> value = Parse({"poi", "--category", "--help"});
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->Values(QStringLiteral("category")), QStringList{QStringLiteral("--help")});
}

// Value would give only the last category, Values gives all of them in the order typed, across the
// full, shortened and joined spellings. "--cat=[shop=bakery]" therefore stays in the middle.
TEST(CommandLine, RepeatedCategoriesAreAllKept) {
    const Result<CommandLine> line =
        Parse({"poi", "--category", "Food", "--cat=[shop=bakery]", "--category", "Fuel"});
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->Values(QStringLiteral("category")).join(QLatin1Char(' ')),
              QStringLiteral("Food [shop=bakery] Fuel"));
}

// IsCommandLine decides between console and window before anything is parsed. Words with one dash,
// such as Qt's own -platform and -style, leave the window in charge, with -h as the exception. The
// bare word "offscreen" behind -platform does not count as a subcommand, while a bare word in
// first place does, known or not.
TEST(CommandLine, WhatGoesToTheWindow) {
    const auto of = [](std::initializer_list<const char*> words) {
        QStringList arguments{QStringLiteral("kestrel")};
        for (const char* word : words)
            arguments << QString::fromUtf8(word);
        return IsCommandLine(arguments);
    };
    EXPECT_FALSE(of({}));
    EXPECT_FALSE(of({"-platform", "offscreen"}));
    EXPECT_FALSE(of({"-style=fusion"}));
    EXPECT_TRUE(of({"download"}));
    EXPECT_TRUE(of({"downlaod"})); // a mistyped subcommand is an error, not the window
    EXPECT_TRUE(of({"--help"}));
    EXPECT_TRUE(of({"-h"}));
    EXPECT_TRUE(of({"--version"}));
}

// ---- the zoom list

struct ZoomCase {
    const char* text;
    // Doubles as the switch between the two outcomes, so a row cannot expect a successful but
    // empty list.
    std::vector<int> levels; // empty: a usage error naming bad
    const char* bad;
};

// GoogleTest finds this overload through the namespace of ZoomCase and prints the typed text when
// a row fails, instead of the raw bytes of the struct. It has to stay in the same namespace as the
// type.
void PrintTo(const ZoomCase& row, std::ostream* os) {
    *os << '"' << row.text << '"';
}

class ZoomCases : public ::testing::TestWithParam<ZoomCase> {};

// An error must begin with the offending part in German quotation marks. An empty bad therefore
// still checks something: the message has to start with an empty pair of quotes.
TEST_P(ZoomCases, LevelsOrTheBadPart) {
    const ZoomCase& c = GetParam();
    const Result<std::vector<int>> levels = ZoomLevelsFromText(QString::fromUtf8(c.text));
    if (c.levels.empty()) {
        ASSERT_FALSE(levels.has_value());
        EXPECT_TRUE(levels.error().startsWith(QStringLiteral("„%1“").arg(QString::fromUtf8(c.bad))))
            << levels.error().toStdString();
        return;
    }
    ASSERT_TRUE(levels.has_value()) << levels.error().toStdString();
    EXPECT_EQ(*levels, c.levels);
}

// Levels run from 9 to 17, and the result is sorted with duplicates dropped: "14,12,13-14" gives
// 12, 13, 14. Blanks around a part are ignored. An error names the smallest part that is wrong,
// "x" in "12,x" but the whole "14-12" for a range that runs backwards. Signs and decimals are
// refused, so "+12" and "12.0" fail although both have the value 12.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZoomCases,
    ::testing::Values(
        ZoomCase{"12", {12}, ""}, ZoomCase{"12,13", {12, 13}, ""},
        ZoomCase{"12-14", {12, 13, 14}, ""}, ZoomCase{"9,12-14,17", {9, 12, 13, 14, 17}, ""},
        ZoomCase{"14,12,13-14", {12, 13, 14}, ""}, ZoomCase{" 12 , 13 ", {12, 13}, ""},
        ZoomCase{"9-17", {9, 10, 11, 12, 13, 14, 15, 16, 17}, ""}, ZoomCase{"8", {}, "8"},
        ZoomCase{"18", {}, "18"}, ZoomCase{"12,x", {}, "x"}, ZoomCase{"12,,13", {}, ""},
        ZoomCase{"12-", {}, "12-"}, ZoomCase{"14-12", {}, "14-12"},
        ZoomCase{"12-13-14", {}, "12-13-14"}, ZoomCase{"+12", {}, "+12"},
        ZoomCase{"12.0", {}, "12.0"}, ZoomCase{"", {}, ""}));

// ---- the city list

class FindCityTest : public ::testing::Test {
protected:
    // The names are chosen to collide: two Aach entries that differ only in brackets, names that
    // begin with another name, and Neustadt twice. The expected lists further down depend on them,
    // so a new name may change those texts.
    void SetUp() override {
        for (const char* name :
             {"Aach (Baden-Württemberg)", "Aach (Rheinland-Pfalz)", "Aachen", "Düsseldorf",
              "Düsseldorf-Pempelfort", "Trier", "Trierweiler", "Straßberg", "Neustadt", "Neustadt"})
            Add(QString::fromUtf8(name));
    }
    // Count is both the number of entries and the index of the next free one, so the name goes in
    // at the old value and is counted in the same step.
    void Add(const QString& name) { table->CityName[table->Count++] = name; }
    // Folds both outcomes into one text, so that a test can compare either with a single
    // expectation. FindCity gives an index into the table, not a name, hence the lookup.
    QString Found(const char* typed) {
        const Result<int> entry = FindCity(*table, QString::fromUtf8(typed));
        return entry ? table->CityName[*entry] : QStringLiteral("error: ") + entry.error();
    }

    // GoogleTest builds a new fixture for each test, so names added in one test do not reach the
    // next.
    std::unique_ptr<CityTable> table = std::make_unique<CityTable>();
};

// One entry must be found under ü, u and ue, and ß under ss. In the decomposed spelling the two
// escaped bytes are the UTF-8 form of U+0308, the combining diaeresis, which follows a plain u.
TEST_F(FindCityTest, CaseAndAccentsAside) {
    EXPECT_EQ(Found("Trier"), QStringLiteral("Trier"));
    EXPECT_EQ(Found("TRIER"), QStringLiteral("Trier"));
    EXPECT_EQ(Found("  trier "), QStringLiteral("Trier"));
    EXPECT_EQ(Found("Düsseldorf"), QStringLiteral("Düsseldorf"));
    EXPECT_EQ(Found("dusseldorf"), QStringLiteral("Düsseldorf"));
    EXPECT_EQ(Found("Duesseldorf"), QStringLiteral("Düsseldorf"));
    EXPECT_EQ(Found("DÜSSELDORF"), QStringLiteral("Düsseldorf"));
    // Decomposed, as some keyboards and file names give it.
    EXPECT_EQ(Found("Du\xCC\x88sseldorf"), QStringLiteral("Düsseldorf"));
    EXPECT_EQ(Found("Strassberg"), QStringLiteral("Straßberg"));
}

// Without the rule for exact matches "trier" would be ambiguous, as two names begin with it.
// "Trierw" equals no name but begins just one, which is enough.
TEST_F(FindCityTest, AnExactMatchWinsElseAUniqueBeginning) {
    EXPECT_EQ(Found("trier"), QStringLiteral("Trier")); // though Trierweiler begins with it
    EXPECT_EQ(Found("Trierw"), QStringLiteral("Trierweiler"));
    EXPECT_EQ(Found("Düsseldorf-P"), QStringLiteral("Düsseldorf-Pempelfort"));
    EXPECT_EQ(Found("aachen"), QStringLiteral("Aachen"));
}

// No entry is called just "Aach", and three begin with it, so none may be picked silently.
TEST_F(FindCityTest, AnAmbiguousNameListsItsCandidates) {
    EXPECT_EQ(Found("Aach"), QString::fromUtf8("error: „Aach“ ist nicht eindeutig; gemeint ist "
                                               "eine dieser Städte:\n"
                                               "  Aach (Baden-Württemberg)\n"
                                               "  Aach (Rheinland-Pfalz)\n"
                                               "  Aachen"));
    // Two entries of the same name cannot be told apart by it.
    EXPECT_TRUE(Found("Neustadt").contains(QStringLiteral("nicht eindeutig")));
}

// Nothing typed is an error as well, although every name begins with an empty text.
TEST_F(FindCityTest, AnUnknownNameListsAtMostTenSimilarOnes) {
    EXPECT_EQ(Found("Tirer"), QString::fromUtf8("error: „Tirer“ steht nicht in der Städteliste. "
                                                "Ähnliche Namen:\n  Trier\n  Trierweiler"));
    EXPECT_EQ(Found("Xyzzy"), QString::fromUtf8("error: „Xyzzy“ steht nicht in der Städteliste."));
    EXPECT_TRUE(Found("").startsWith(QStringLiteral("error: ")));
    // A name of any length is answered at once.
    QElapsedTimer clock;
    // The text below has 1,048,576 characters. The limit of five seconds is generous for a slow
    // machine, yet catches a comparison whose cost explodes with the length of the input.
    clock.start();
    EXPECT_TRUE(Found(std::string(1 << 20, 'x').c_str()).startsWith(QStringLiteral("error: ")));
    EXPECT_LT(clock.elapsed(), 5000);

    // "ortx" stands inside these names, not at their beginning, so they are similar names and not
    // matches. Of the 25, ten are listed and the last line counts the other 15. The line break in
    // the counted pattern ties it to the lines of the list.
    for (int i = 0; i < 25; ++i)
        Add(QStringLiteral("Bad Ortx %1").arg(i));
    const QString many = Found("ortx");
    EXPECT_EQ(many.count(QStringLiteral("\n  Bad Ortx")), 10) << many.toStdString();
    EXPECT_TRUE(many.endsWith(QStringLiteral("\n  … und 15 weitere"))) << many.toStdString();
}

// ---- the area, the jobs

TEST(JobsFromOptions, TheCategoriesOfGroupsAndPredicatesInListOrder) {
    const std::vector<PoiPreset> presets{
        {QStringLiteral("Food"), QStringLiteral("Restaurant"),
         QStringLiteral("[amenity=restaurant]")},
        {QStringLiteral("Food"), QStringLiteral("Café"), QStringLiteral("[amenity=cafe]")},
        {QStringLiteral("Park"), QStringLiteral("Park"), QStringLiteral("[leisure=park]")},
        {QStringLiteral("Shop"), QStringLiteral("Bäckerei"), QStringLiteral("[shop=bakery]")}};
    // Turns the chosen categories or the error into one text. The checks inside are EXPECT and not
    // ASSERT, because ASSERT returns without a value and this lambda returns a QString.
    const auto numbers = [&](std::initializer_list<const char*> words) {
        const Result<CommandLine> line = Parse(words);
        EXPECT_TRUE(line.has_value());
        const auto categories = PoiCategoriesFromOptions(*line, presets);
        if (!categories)
            return categories.error();
        QStringList list;
        for (const PoiJobCategory& c : *categories)
            list << QStringLiteral("%1 %2 %3").arg(c.number).arg(c.group, c.predicate);
        return list.join(QStringLiteral(", "));
    };
    // The window checks amenity, shop and tourism at start.
    EXPECT_EQ(numbers({"poi"}),
              QStringLiteral("1 Food [amenity=restaurant], 2 Food [amenity=cafe], "
                             "4 Shop [shop=bakery]"));
    // The number is the position in the preset list, counted from 1, and it also sets the order:
    // the bakery is asked for first but stays behind the two Food entries. A predicate may lack
    // its brackets, and a group is found whatever its case.
    EXPECT_EQ(numbers({"poi", "--category", "shop=bakery", "--category", "food"}),
              QStringLiteral("1 Food [amenity=restaurant], 2 Food [amenity=cafe], "
                             "4 Shop [shop=bakery]"));
    // The predicate and the group mean the same preset, which must be queried only once.
    EXPECT_EQ(numbers({"poi", "--category", "[leisure=park]", "--category", "Park"}),
              QStringLiteral("3 Park [leisure=park]"));
    // The error names each group once, though Food has two presets.
    EXPECT_EQ(numbers({"poi", "--category", "Bar"}),
              QStringLiteral("Die Kategorie „Bar“ ist weder eine Gruppe noch ein Prädikat der "
                             "POI-Liste. Die Gruppen: Food, Park, Shop."));
}

TEST(JobsFromOptions, TheServerByIndexOrPrefix) {
    ProgramSettings settings;
    settings.OsmTileServer = QStringLiteral("http://osm.example");
    settings.TahTileServer = QStringLiteral("http://tah.example");
    const auto server = [&](std::initializer_list<const char*> words) {
        const Result<CommandLine> line = Parse(words);
        EXPECT_TRUE(line.has_value());
        const Result<QString> s = ServerFromOptions(*line, settings, TileSourceSettings{});
        return s ? *s : QStringLiteral("error: ") + s.error();
    };
    EXPECT_EQ(server({"download"}), QStringLiteral("http://tah.example/Tiles/tile/"));
    EXPECT_EQ(server({"download", "--server", "0"}), QStringLiteral("http://osm.example/mapnik/"));
    EXPECT_EQ(server({"download", "--server", "3"}),
              QStringLiteral("{CycleTileServer}/tiles/cycle/"));
    EXPECT_EQ(server({"download", "--server", "6"}),
              QStringLiteral("{CommercialTileServer}/{TileApiKey}/3/256/"));
    // An address of the user's own is kept as typed, even the capitals of its scheme. Only a
    // missing slash at the end is added, as in the next case, because the tile path is appended to
    // it.
    EXPECT_EQ(server({"download", "--server", "HTTPS://tiles.example/t/"}),
              QStringLiteral("HTTPS://tiles.example/t/"));
    EXPECT_EQ(server({"download", "--server", "https://tiles.example:8080"}),
              QStringLiteral("https://tiles.example:8080/"));
    // An index is plain digits within the list, so "+1" fails although it could be read as 1.
    // Anything else needs http or https in front.
    for (const char* bad : {"7", "-1", "+1", "ftp://tiles.example/", "tiles.example", ""})
        EXPECT_TRUE(server({"download", "--server", bad}).startsWith(QStringLiteral("error: ")))
            << bad;
}

} // namespace
} // namespace kestrel
