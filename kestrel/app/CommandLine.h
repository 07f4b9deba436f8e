#pragma once

#include "base/Result.h"

#include <QString>
#include <QStringList>
#include <map>
#include <optional>

namespace kestrel {

// The subcommands: the window's three runs and the estimate, without a window.
enum class Subcommand { Estimate, Download, Convert, Poi };

QString SubcommandName(Subcommand subcommand);

// What a command line asks for. Options follow the conventions of GNU tools: "--opt value" and
// "--opt=value" are the same, a long option may be shortened to a unique beginning, "-h" is
// "--help", and "--" ends the options. The subcommands take no other arguments.
struct CommandLine {
    enum class Request { Run, Help, Version };
    Request request = Request::Run;
    // None for the program's own --help and --version.
    std::optional<kestrel::Subcommand> subcommand;
    // The options given, by their long name without dashes; the values in the order given
    // (an option without a value holds one empty value per time it was given).
    std::map<QString, QStringList> options;

    bool Has(const QString& name) const { return options.count(name) > 0; }
    // The last value given: an option given twice takes the later one, as GNU tools do.
    QString Value(const QString& name) const;
    QStringList Values(const QString& name) const;
};

// Whether the arguments (the program's name first) are meant for the command line rather than
// for the window: the first argument is a word (a subcommand, or a mistyped one), "--help",
// "-h" or "--version". Anything else, such as Qt's own options ("-platform offscreen"), opens
// the window.
bool IsCommandLine(const QStringList& arguments);

// The subcommand that the first argument names, if it names one.
std::optional<Subcommand> SubcommandOf(const QStringList& arguments);

// Reads the arguments (the program's name first). A usage error is a German text naming the
// argument at fault; a --help anywhere before "--" asks for the help whatever else is wrong.
Result<CommandLine> ParseCommandLine(const QStringList& arguments);

// The German help: the program's when there is no subcommand, else the subcommand's, each with
// an example line.
QString HelpText(std::optional<Subcommand> subcommand);

// "kestrel 0.4.1": the name and the version the window's caption shows.
QString VersionText();

} // namespace kestrel
