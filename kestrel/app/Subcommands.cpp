/*
 * Turns a command line into one run and its exit code. RunCommandLine parses the arguments,
 * answers help and version itself and hands the rest to a Session, whose Run first finds the
 * folders, reads the settings and makes the console, because the four subcommand methods draw on
 * these. Each of those methods builds what it needs from the options before anything starts, so a
 * wrong option ends with the usage exit code and no run. Download, Convert and Poi then pass
 * through RunOnConsole, which joins the run to a view, the stop signals and the closing summary,
 * while Estimate only prints.
 */
#include "Subcommands.h"

#include "CommandLine.h"
#include "ConsoleView.h"
#include "JobsFromOptions.h"
#include "RunReport.h"
#include "StopSignals.h"
#include "area/CityList.h"
#include "base/AppFolders.h"
#include "base/Paths.h"
#include "base/ProgramSettings.h"
#include "download/Fetch.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/ioctl.h>
#include <unistd.h>

namespace kestrel {

namespace {

// Asks standard error, the stream ViewSettings tests for a terminal, so redirecting standard
// output does not change the answer. A failed call or a reported width of 0 gives 80.
int TerminalColumns() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

QString CommandName(std::optional<Subcommand> subcommand) {
    return subcommand ? QStringLiteral("kestrel ") + SubcommandName(*subcommand)
                      : QStringLiteral("kestrel");
}

// A wrong command line: its message (which may take several lines) and the hint at the help.
int ShowUsageError(ConsoleLines& console, std::optional<Subcommand> subcommand,
                   const QString& text) {
    const QString name = CommandName(subcommand);
    const QStringList lines = text.split(QLatin1Char('\n'));
    console.Err(name + QStringLiteral(": ") + lines.first());
    // Starts at 1, since the first line is already out behind the command's name.
    for (qsizetype i = 1; i < lines.size(); ++i)
        console.Err(lines[i]);
    console.Err(QStringLiteral("Mehr dazu: %1 --help").arg(name));
    return kExitUsage;
}

// What every subcommand has: the parsed line, where the files are, the settings and the console.
class Session {
public:
    explicit Session(CommandLine line) : m_line(std::move(line)) {}

    // Comes before the other methods: it fills the members they read, and m_console is null until
    // then.
    int Run();

private:
    int Estimate();
    int Download();
    int Convert();
    int Poi();

    int UsageError(const QString& text);
    // The run cannot begin: the reason.
    int NotStarted(const QString& text);
    // The area of the options; without one the exit code, its reason told.
    std::optional<AreaEstimate> Area(int& exitCode);
    ConsoleSettings ViewSettings(const QString& unit, ConsoleSections sections) const;
    template <typename Summary>
    int Report(const Summary& summary);
    // Runs run(view) with the console's view, SIGINT and SIGTERM asking it to stop, and reports
    // the summary it returns.
    template <typename Work>
    int RunOnConsole(const QString& unit, ConsoleSections sections, const Work& run);
    QString Name() const { return CommandName(m_line.subcommand); }

    CommandLine m_line;
    AppFolders m_folders;
    ProgramSettings m_kestrelIni;
    QString m_kestrelIniFileName;
    // Made only after kestrel.ini is read, because its constructor takes TileApiKey from there.
    std::unique_ptr<ConsoleLines> m_console;
};

int Session::Run() {
    m_folders = FindAppFolders(QCoreApplication::applicationDirPath());
    m_kestrelIniFileName = ProgramSettingsFileName(m_folders);
    ProgramSettingsRead read = ReadProgramSettings(m_kestrelIniFileName);
    m_kestrelIni = std::move(read.settings);
    m_console = std::make_unique<ConsoleLines>(stdout, stderr, m_kestrelIni.TileApiKey);
    // Problems in the settings are told but do not end the run; they wait until here because the
    // console itself needed a setting.
    for (const QString& problem : read.problems)
        m_console->Err(OneLine(problem));

    // The optional is read without a test, so a Session may only be run with a line that names a
    // subcommand.
    switch (*m_line.subcommand) {
    case Subcommand::Estimate:
        return Estimate();
    case Subcommand::Download:
        return Download();
    case Subcommand::Convert:
        return Convert();
    case Subcommand::Poi:
        return Poi();
    }
    return kExitUsage;
}

int Session::UsageError(const QString& text) {
    return ShowUsageError(*m_console, m_line.subcommand, text);
}

int Session::NotStarted(const QString& text) {
    m_console->Err(Name() + QStringLiteral(": ") + OneLine(text));
    return kExitNotStarted;
}

std::optional<AreaEstimate> Session::Area(int& exitCode) {
    // Big: the city table has room for every city.
    auto state = std::make_unique<AppState>();
    // If no cities are needed the table stays empty, and a missing staedte.txt cannot stop the
    // run.
    if (AreaNeedsCities(m_line)) {
        const QString fileName = JoinPath(m_folders.dataFiles, QStringLiteral("staedte.txt"));
        const QString problem = LoadCityList(fileName, *state);
        // A faulty list that still gave some cities is used, with its problem told below. Only an
        // empty table ends the run, and as not started rather than as a usage error, since the
        // options may be right.
        if (!problem.isEmpty() && state->CityTable.Count == 0) {
            exitCode = NotStarted(problem);
            return std::nullopt;
        }
        if (!problem.isEmpty())
            m_console->Err(OneLine(problem));
    }
    Result<AreaEstimate> area =
        AreaFromOptions(m_line, state->CityTable, m_kestrelIni.TileCoverage);
    if (!area) {
        exitCode = UsageError(area.error());
        return std::nullopt;
    }
    return std::move(*area);
}

ConsoleSettings Session::ViewSettings(const QString& unit, ConsoleSections sections) const {
    ConsoleSettings settings;
    settings.terminal = ::isatty(STDERR_FILENO) != 0;
    settings.quiet = m_line.Has(QStringLiteral("quiet"));
    settings.unit = unit;
    settings.sections = sections;
    settings.stopRequested = [] { return StopSignals::Received(); };
    settings.columns = settings.terminal ? TerminalColumns() : 80;
    return settings;
}

template <typename Summary>
int Session::Report(const Summary& summary) {
    if (m_line.Has(QStringLiteral("json")))
        m_console->Out(JsonLine(SummaryJson(summary)));
    else
        m_console->Out(SummaryLine(summary));
    return ExitCode(summary);
}

template <typename Work>
int Session::RunOnConsole(const QString& unit, ConsoleSections sections, const Work& run) {
    // Declared first and so destroyed last: a signal is still caught while the view is set up and
    // while the summary is reported, instead of ending the process there.
    const StopSignals signals;
    ConsoleView view(*m_console, ViewSettings(unit, sections));
    const auto summary = run(view);
    // Comes before Report, which writes to the same console.
    view.Finish();
    return Report(summary);
}

int Session::Estimate() {
    int exitCode = kExitUsage;
    const std::optional<AreaEstimate> area = Area(exitCode);
    if (!area)
        return exitCode;
    const Result<std::vector<int>> levels = ZoomLevelsFromOptions(m_line);
    if (!levels)
        return UsageError(levels.error());
    // A radius that the options do not yield counts as 0 here and is no error, since the area
    // already stands without it.
    const double radius = RadiusFromOptions(m_line).value_or(0.0);
    if (m_line.Has(QStringLiteral("json"))) {
        m_console->Out(JsonLine(EstimateJson(*area, radius, *levels)));
    } else {
        for (const QString& line : EstimateLines(*area, radius, *levels))
            m_console->Out(line);
    }
    return kExitDone;
}

int Session::Download() {
    int exitCode = kExitUsage;
    const std::optional<AreaEstimate> area = Area(exitCode);
    if (!area)
        return exitCode;
    const Result<DownloadJob> job =
        DownloadJobFromOptions(m_line, *area, m_kestrelIni, m_kestrelIniFileName);
    if (!job)
        return UsageError(job.error());
    // Made only once the job is valid. The lambda below may hold job and fetcher by reference
    // because RunOnConsole returns only after the run has ended.
    Fetcher fetcher(FetchSettingsFor(m_kestrelIni));
    return RunOnConsole(QStringLiteral("Kacheln"), ConsoleSections::ByStatus,
                        [&](RunView& view) { return RunDownload(*job, fetcher, view); });
}

// Takes no area from the options, so it works without the city list.
int Session::Convert() {
    const Result<ConversionJob> job =
        ConversionJobFromOptions(m_line, m_folders.converter, m_kestrelIni);
    if (!job)
        return UsageError(job.error());
    return RunOnConsole(QStringLiteral("Kacheln"), ConsoleSections::ByZoomFolder,
                        [&](RunView& view) { return RunConversion(*job, view); });
}

int Session::Poi() {
    int exitCode = kExitUsage;
    const std::optional<AreaEstimate> area = Area(exitCode);
    if (!area)
        return exitCode;
    std::vector<PoiPreset> presets;
    const QString problem =
        LoadPoiPresets(JoinPath(m_folders.dataFiles, QStringLiteral("presets2.txt")), presets);
    // The same rule as for the cities in Area: some presets are enough to go on with the problem
    // told, none at all means not started.
    if (!problem.isEmpty() && presets.empty())
        return NotStarted(problem);
    if (!problem.isEmpty())
        m_console->Err(OneLine(problem));
    const Result<PoiJob> job =
        PoiJobFromOptions(m_line, *area, presets, m_kestrelIni, PoiFoldersIn(m_folders.dataFolder));
    if (!job)
        return UsageError(job.error());
    Fetcher fetcher(FetchSettingsFor(m_kestrelIni));
    return RunOnConsole(QStringLiteral("Kategorien"), ConsoleSections::ByItem,
                        [&](RunView& view) { return RunPoiQuery(*job, fetcher, view); });
}

} // namespace

int RunCommandLine(int argc, char** argv) {
    // No display is needed: pictures are decoded and written without one.
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    // Serves help, version and parsing errors, which come before any settings are read; a Session
    // makes its own console.
    ConsoleLines console(stdout, stderr, QString());
    Result<CommandLine> line = ParseCommandLine(arguments);
    // After a failed parse there is no line to ask for the subcommand, so it is looked up in the
    // raw arguments.
    if (!line)
        return ShowUsageError(console, SubcommandOf(arguments), line.error());
    switch (line->request) {
    case CommandLine::Request::Help: {
        QStringList lines = HelpText(line->subcommand).split(QLatin1Char('\n'));
        // A text ending in a newline splits into an empty last piece, "a\nb\n" giving "a", "b" and
        // "", which would print as a blank line.
        if (!lines.isEmpty() && lines.back().isEmpty())
            lines.removeLast();
        for (const QString& text : lines)
            console.Out(text);
        return kExitDone;
    }
    case CommandLine::Request::Version:
        console.Out(VersionText());
        return kExitDone;
    case CommandLine::Request::Run:
        break;
    }
    return Session(std::move(*line)).Run();
}

} // namespace kestrel
