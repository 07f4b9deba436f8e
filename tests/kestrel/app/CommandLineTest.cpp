#include "app/CommandLine.h"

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

Result<CommandLine> Parse(std::initializer_list<const char*> words) {
    QStringList arguments{QStringLiteral("kestrel")};
    for (const char* word : words)
        arguments << QString::fromUtf8(word);
    return ParseCommandLine(arguments);
}

// ---- the options

struct ParseCase {
    const char* name;
    std::vector<const char*> words;
    const char* option; // the option whose last value is checked; null for a usage error
    const char* value;  // the value, or a part of the usage error's text
};

void PrintTo(const ParseCase& row, std::ostream* os) {
    *os << row.name;
}

class ParseCases : public ::testing::TestWithParam<ParseCase> {};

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
    const Result<CommandLine> value = Parse({"poi", "--category", "--help"});
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->Values(QStringLiteral("category")), QStringList{QStringLiteral("--help")});
}

TEST(CommandLine, RepeatedCategoriesAreAllKept) {
    const Result<CommandLine> line =
        Parse({"poi", "--category", "Food", "--cat=[shop=bakery]", "--category", "Fuel"});
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->Values(QStringLiteral("category")).join(QLatin1Char(' ')),
              QStringLiteral("Food [shop=bakery] Fuel"));
}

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
    std::vector<int> levels; // empty: a usage error naming bad
    const char* bad;
};

void PrintTo(const ZoomCase& row, std::ostream* os) {
    *os << '"' << row.text << '"';
}

class ZoomCases : public ::testing::TestWithParam<ZoomCase> {};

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
    void SetUp() override {
        for (const char* name :
             {"Aach (Baden-Württemberg)", "Aach (Rheinland-Pfalz)", "Aachen", "Düsseldorf",
              "Düsseldorf-Pempelfort", "Trier", "Trierweiler", "Straßberg", "Neustadt", "Neustadt"})
            Add(QString::fromUtf8(name));
    }
    void Add(const QString& name) { table->CityName[table->Count++] = name; }
    QString Found(const char* typed) {
        const Result<int> entry = FindCity(*table, QString::fromUtf8(typed));
        return entry ? table->CityName[*entry] : QStringLiteral("error: ") + entry.error();
    }

    std::unique_ptr<CityTable> table = std::make_unique<CityTable>();
};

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

TEST_F(FindCityTest, AnExactMatchWinsElseAUniqueBeginning) {
    EXPECT_EQ(Found("trier"), QStringLiteral("Trier")); // though Trierweiler begins with it
    EXPECT_EQ(Found("Trierw"), QStringLiteral("Trierweiler"));
    EXPECT_EQ(Found("Düsseldorf-P"), QStringLiteral("Düsseldorf-Pempelfort"));
    EXPECT_EQ(Found("aachen"), QStringLiteral("Aachen"));
}

TEST_F(FindCityTest, AnAmbiguousNameListsItsCandidates) {
    EXPECT_EQ(Found("Aach"), QString::fromUtf8("error: „Aach“ ist nicht eindeutig; gemeint ist "
                                               "eine dieser Städte:\n"
                                               "  Aach (Baden-Württemberg)\n"
                                               "  Aach (Rheinland-Pfalz)\n"
                                               "  Aachen"));
    // Two entries of the same name cannot be told apart by it.
    EXPECT_TRUE(Found("Neustadt").contains(QStringLiteral("nicht eindeutig")));
}

TEST_F(FindCityTest, AnUnknownNameListsAtMostTenSimilarOnes) {
    EXPECT_EQ(Found("Tirer"), QString::fromUtf8("error: „Tirer“ steht nicht in der Städteliste. "
                                                "Ähnliche Namen:\n  Trier\n  Trierweiler"));
    EXPECT_EQ(Found("Xyzzy"), QString::fromUtf8("error: „Xyzzy“ steht nicht in der Städteliste."));
    EXPECT_TRUE(Found("").startsWith(QStringLiteral("error: ")));
    // A name of any length is answered at once.
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(Found(std::string(1 << 20, 'x').c_str()).startsWith(QStringLiteral("error: ")));
    EXPECT_LT(clock.elapsed(), 5000);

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
    EXPECT_EQ(numbers({"poi", "--category", "shop=bakery", "--category", "food"}),
              QStringLiteral("1 Food [amenity=restaurant], 2 Food [amenity=cafe], "
                             "4 Shop [shop=bakery]"));
    EXPECT_EQ(numbers({"poi", "--category", "[leisure=park]", "--category", "Park"}),
              QStringLiteral("3 Park [leisure=park]"));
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
    EXPECT_EQ(server({"download", "--server", "HTTPS://tiles.example/t/"}),
              QStringLiteral("HTTPS://tiles.example/t/"));
    EXPECT_EQ(server({"download", "--server", "https://tiles.example:8080"}),
              QStringLiteral("https://tiles.example:8080/"));
    for (const char* bad : {"7", "-1", "+1", "ftp://tiles.example/", "tiles.example", ""})
        EXPECT_TRUE(server({"download", "--server", bad}).startsWith(QStringLiteral("error: ")))
            << bad;
}

// ---- the console

// Standard error of a console view, read back.
class ConsoleCapture {
public:
    ConsoleCapture()
        : m_file(std::tmpfile()),
          m_lines(m_file, m_file, QStringLiteral("0123456789abcdef0123456789abcdef")) {}
    ~ConsoleCapture() { std::fclose(m_file); }
    ConsoleLines& Lines() { return m_lines; }
    std::string Text() {
        std::fflush(m_file);
        std::rewind(m_file);
        std::string text;
        char buffer[4096];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, m_file)) > 0)
            text.append(buffer, got);
        return text;
    }

private:
    std::FILE* m_file;
    ConsoleLines m_lines;
};

TEST(OneLine, TheLinesOfAMessageBoxJoined) {
    EXPECT_EQ(OneLine(QStringLiteral("http://t.example/12/1/2.png\r\nHTTP 404")),
              QStringLiteral("http://t.example/12/1/2.png: HTTP 404"));
    EXPECT_EQ(OneLine(QStringLiteral("Die Kachel /t/1.png wurde nicht konvertiert.\r\nDer "
                                     "Konverter meldet den Fehlercode 1.\r\nmarlconv: kaputt")),
              QStringLiteral("Die Kachel /t/1.png wurde nicht konvertiert. Der Konverter meldet "
                             "den Fehlercode 1. marlconv: kaputt"));
    EXPECT_EQ(OneLine(QStringLiteral("Für diese Kategorien kamen keine neuen Daten:\nFood "
                                     "[amenity=cafe]: HTTP 500\nShop [shop=bakery]: HTTP 500")),
              QStringLiteral("Für diese Kategorien kamen keine neuen Daten: Food [amenity=cafe]: "
                             "HTTP 500; Shop [shop=bakery]: HTTP 500"));
    EXPECT_EQ(OneLine(QStringLiteral("eins\n\n  \nzwei\r")), QStringLiteral("eins: zwei"));
}

TEST(ConsoleView, PlainLinesPerSectionAndFailureTheKeyMasked) {
    ConsoleCapture capture;
    ConsoleSettings settings;
    settings.unit = QStringLiteral("Kacheln");
    ConsoleView view(capture.Lines(), settings);
    view.Progress(0, 12);
    view.Status(QStringLiteral("Zoom 12: 4 Kacheln"));
    view.Item(QStringLiteral("/t/tile/12/1/2.png"), QStringLiteral("http://x/"));
    view.Progress(1, 12);
    EXPECT_EQ(view.Failure(QStringLiteral("http://x/0123456789abcdef0123456789abcdef/12/1/"
                                          "2.png\r\nHTTP 404")),
              FailureAnswer::GoOn);
    view.Status(QStringLiteral("Zoom 13: 8 Kacheln"));
    view.Message(QStringLiteral("a\x1b]0;owned\x07 b"));
    view.Information(QStringLiteral("fertig"), QStringLiteral("Info"));
    view.Finish();
    EXPECT_EQ(capture.Text(), "Zoom 12: 4 Kacheln\n"
                              "http://x/{TileApiKey}/12/1/2.png: HTTP 404\n"
                              "Zoom 13: 8 Kacheln\n"
                              "a?]0;owned? b\n"
                              "fertig\n");
}

TEST(ConsoleView, QuietKeepsFailuresAndMessagesOnly) {
    ConsoleCapture capture;
    ConsoleSettings settings;
    settings.quiet = true;
    settings.terminal = true;
    ConsoleView view(capture.Lines(), settings);
    view.Progress(0, 2);
    view.Status(QStringLiteral("Zoom 12: 2 Kacheln"));
    view.Progress(1, 2);
    view.Failure(QStringLiteral("kaputt"));
    view.Message(QStringLiteral("Hinweis"));
    view.Information(QStringLiteral("fertig"), QStringLiteral("Info"));
    view.Progress(2, 2);
    view.Finish();
    EXPECT_EQ(capture.Text(), "kaputt\nHinweis\n");
}

TEST(ConsoleView, TheConversionTellsEachZoomFolderAndThePoiQueryEachCategory) {
    ConsoleCapture capture;
    ConsoleSettings settings;
    settings.sections = ConsoleSections::ByZoomFolder;
    ConsoleView conversion(capture.Lines(), settings);
    conversion.Progress(0, 3);
    int done = 0;
    for (const char* tile : {"/t/tile/12/1/1.png", "/t/tile/12/1/2.png", "/t/tile/13/2/2.png"}) {
        conversion.Progress(++done, 3);
        conversion.Item(QString::fromUtf8(tile), {});
        conversion.Status(QStringLiteral("/t/tilemrl/…"));
    }
    settings.sections = ConsoleSections::ByItem;
    ConsoleView poi(capture.Lines(), settings);
    poi.Progress(0, 2);
    poi.Item(QStringLiteral("[amenity=cafe]"), QStringLiteral("Food"));
    poi.Progress(1, 2);
    poi.Item(QStringLiteral("[shop=bakery]"), QStringLiteral("Shop"));
    // One request for all, and the wait for the server's slot counted down.
    poi.Item(QStringLiteral("2 Kategorien in einer Abfrage"), {});
    for (const char* status : {"warte auf den POI-Server 3 s", "warte auf den POI-Server 2 s",
                               "warte auf den POI-Server 1 s"})
        poi.Status(QString::fromUtf8(status));
    poi.Item(QStringLiteral("2 Kategorien in einer Abfrage"), {});
    EXPECT_EQ(capture.Text(), "Zoom 12: ab Kachel 1 von 3\n"
                              "Zoom 13: ab Kachel 3 von 3\n"
                              "1 von 2: Food [amenity=cafe]\n"
                              "2 von 2: Shop [shop=bakery]\n"
                              "2 Kategorien in einer Abfrage\n"
                              "warte auf den POI-Server 3 s\n"
                              "2 Kategorien in einer Abfrage\n");
}

TEST(ConsoleView, OnATerminalOneLineRedrawnAtMostTenTimesASecond) {
    ConsoleCapture capture;
    ConsoleSettings settings;
    settings.terminal = true;
    settings.unit = QStringLiteral("Kacheln");
    settings.columns = 200;
    ConsoleView view(capture.Lines(), settings);
    view.Progress(0, 100000);
    view.Status(QStringLiteral("Zoom 16: 100000 Kacheln"));
    QElapsedTimer clock;
    clock.start();
    qint64 done = 0;
    while (clock.elapsed() < 350)
        view.Progress(++done % 99999, 100000);
    view.Failure(QStringLiteral("http://x/1.png\r\nHTTP 404"));
    view.Progress(100000, 100000);
    view.Finish();
    const std::string text = capture.Text();
    const auto redraws = std::count(text.begin(), text.end(), '\r');
    // The first draw, one per 100 ms, the clearing before the failure, the last count, the end.
    EXPECT_GE(redraws, 4);
    EXPECT_LE(redraws, 10) << done << " counts";
    EXPECT_NE(text.find("\r\x1b[Khttp://x/1.png: HTTP 404\n"), std::string::npos);
    EXPECT_NE(text.find("\r[####################] 100000/100000 Kacheln"), std::string::npos);
    EXPECT_NE(text.find(" · Zoom 16: 100000 Kacheln\x1b[K"), std::string::npos);
    // The line is cleared at the end, so that the summary stands on a line of its own.
    EXPECT_EQ(text.substr(text.size() - 4), "\r\x1b[K");
}

TEST(ConsoleView, TheBarShowsTheRateAndTheTimeLeftAndFitsTheTerminal) {
    ConsoleCapture capture;
    ConsoleSettings settings;
    settings.terminal = true;
    settings.unit = QStringLiteral("Kacheln");
    settings.columns = 60;
    ConsoleView view(capture.Lines(), settings);
    view.Progress(0, 40);
    view.Status(QStringLiteral("Zoom 12: 40 Kacheln und ein sehr langer Text dahinter"));
    QThread::msleep(1100);
    view.Progress(10, 40);
    const std::string text = capture.Text();
    const std::string last = text.substr(text.rfind('\r') + 1);
    EXPECT_EQ(last.rfind("[#####---------------] 10/40 Kacheln · 9,", 0), 0u) << last;
    EXPECT_NE(last.find("/s · noch 0:0"), std::string::npos) << last;
    EXPECT_EQ(QString::fromStdString(last).size(), 59 + 3); // the erase sequence follows
}

TEST(ConsoleView, TheStopIsTheSignals) {
    ConsoleCapture capture;
    bool signalled = false;
    ConsoleSettings settings;
    settings.stopRequested = [&signalled] { return signalled; };
    ConsoleView view(capture.Lines(), settings);
    EXPECT_FALSE(view.StopRequested());
    signalled = true;
    EXPECT_TRUE(view.StopRequested());
}

// ---- the summaries

struct EndCase {
    const char* name;
    RunEnd end;
    qint64 failed;
    int exitCode;
    const char* words; // at the end of the summary line
    const char* json;  // the "end" of --json
};

void PrintTo(const EndCase& row, std::ostream* os) {
    *os << row.name;
}

class EndCases : public ::testing::TestWithParam<EndCase> {};

TEST_P(EndCases, GiveTheExitCodeAndTheLastWords) {
    const EndCase& c = GetParam();
    DownloadSummary download;
    download.end = c.end;
    download.failed = c.failed;
    download.total = 180;
    download.fresh = 176;
    download.unchanged = 3;
    download.current = 5;
    download.bytes = 2202010;
    download.elapsedMs = 12449;
    EXPECT_EQ(ExitCode(download), c.exitCode);
    EXPECT_EQ(SummaryLine(download),
              QStringLiteral("download: 180 tiles, 176 new, 3 unchanged, 5 current, %1 failed, "
                             "2.1 MB, 12.4 s%2")
                  .arg(c.failed)
                  .arg(QString::fromUtf8(c.words)));
    EXPECT_EQ(SummaryJson(download).value(QStringLiteral("end")).toString(),
              QString::fromUtf8(c.json));

    ConversionSummary conversion;
    conversion.end = c.end;
    conversion.failed = c.failed;
    EXPECT_EQ(ExitCode(conversion), c.exitCode);
    EXPECT_TRUE(SummaryLine(conversion).endsWith(QString::fromUtf8(c.words)));

    PoiSummary poi;
    poi.end = c.end;
    for (qint64 i = 0; i < c.failed; ++i)
        poi.failed.push_back(
            {QStringLiteral("Food"), QStringLiteral("[amenity=cafe]"), QStringLiteral("HTTP 500")});
    EXPECT_EQ(ExitCode(poi), c.exitCode);
    EXPECT_EQ(SummaryJson(poi).value(QStringLiteral("failed")).toInt(), c.failed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EndCases,
    ::testing::Values(EndCase{"Done", RunEnd::Finished, 0, 0, "", "finished"},
                      EndCase{"SomeFailed", RunEnd::Finished, 1, 1, "", "finished"},
                      EndCase{"Stopped", RunEnd::Stopped, 0, 130, ", abgebrochen", "stopped"},
                      EndCase{"NotStarted", RunEnd::NotStarted, 0, 3, ", nicht begonnen",
                              "not started"},
                      EndCase{"Broken", RunEnd::Broken, 0, 1, ", abgebrochen", "broken"}),
    [](const auto& info) { return info.param.name; });

TEST(RunReport, TheEstimateInTheWindowsNumbers) {
    const Result<AreaEstimate> area = EstimateArea(50.1, 6.98, 10, kPi);
    ASSERT_TRUE(area.has_value());
    EXPECT_EQ(EstimateLines(*area, 10, {11, 13, 14, 17}),
              (QStringList{QStringLiteral("centre 50.1 6.98, corner 50.19 7.125, radius 10 km"),
                           QStringLiteral("zoom 11: 4 tiles, 512 kB, 0 MB"),
                           QStringLiteral("zoom 13: 36 tiles, 4608 kB, 4 MB"),
                           QStringLiteral("zoom 14: 144 tiles, 18432 kB, 18 MB"),
                           QStringLiteral("zoom 17: 10812 tiles, 1383936 kB, 1352 MB"),
                           QStringLiteral("total: 10996 tiles, 1407488 kB, 1374 MB")}));
    const QJsonObject json =
        QJsonDocument::fromJson(JsonLine(EstimateJson(*area, 10, {13, 14})).toUtf8()).object();
    EXPECT_EQ(
        json.value(QStringLiteral("corner")).toObject().value(QStringLiteral("lat")).toDouble(),
        50.19);
    EXPECT_EQ(
        json.value(QStringLiteral("total")).toObject().value(QStringLiteral("mBytes")).toInt(), 22);
    EXPECT_EQ(json.value(QStringLiteral("zooms")).toArray().size(), 2);
}

} // namespace
} // namespace kestrel
