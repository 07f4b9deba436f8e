/*
 * Decides where the program reads its data files and where it keeps settings, data and cache.
 * FindAppFolders gathers the facts from the environment and the file system and hands them to
 * ResolveAppFolders, which picks the layout; that one still looks for the data files on disk
 * itself. NewestCopy later chooses between copies of a settings file that lie in several of these
 * folders.
 */
#include "AppFolders.h"

#include "Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel {

namespace {

const QString kKestrel = QStringLiteral("kestrel");

// The XDG rules: a relative path in one of the variables is invalid and ignored.
QString BaseFolder(const QString& variable, const QString& home, const QString& belowHome) {
    // An empty variable counts as unset, so both cases end in the folder below home.
    if (!variable.isEmpty() && QDir::isAbsolutePath(variable))
        return QDir::cleanPath(variable);
    return QDir::cleanPath(JoinPath(home, belowHome));
}

// An empty HOME counts as missing; then the password database is asked by user number, and Qt only
// when that has no entry either.
QString HomeOfThisUser() {
    QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty())
        return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return QFile::decodeName(entry->pw_dir);
    return QDir::homePath();
}

// One of the two files is enough to make the program folder an application folder.
bool HasDataFiles(const QString& folder) {
    return QFileInfo::exists(JoinPath(folder, QStringLiteral("staedte.txt"))) ||
           QFileInfo::exists(JoinPath(folder, QStringLiteral("presets2.txt")));
}

struct ChangeTime {
    bool found = false;
    timespec time{};
};

// Any failure of stat, not just a missing file, counts as not found. Links are followed, so the
// time is that of the file behind them.
ChangeTime ModificationTime(const QString& path) {
    struct stat entry {};
    if (::stat(QFile::encodeName(path).constData(), &entry) != 0)
        return {};
    return {true, entry.st_mtim};
}

bool NotEarlier(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec >= b.tv_nsec;
}

} // namespace

UserFolders UserFolders::From(const QString& home, const QString& xdgConfigHome,
                              const QString& xdgDataHome, const QString& xdgCacheHome) {
    return {BaseFolder(xdgConfigHome, home, QStringLiteral(".config")),
            BaseFolder(xdgDataHome, home, QStringLiteral(".local/share")),
            BaseFolder(xdgCacheHome, home, QStringLiteral(".cache"))};
}

UserFolders UserFolders::OfThisProcess() {
    return From(HomeOfThisUser(), qEnvironmentVariable("XDG_CONFIG_HOME"),
                qEnvironmentVariable("XDG_DATA_HOME"), qEnvironmentVariable("XDG_CACHE_HOME"));
}

AppFolders ResolveAppFolders(const QString& programFolder, const UserFolders& user,
                             bool programFolderWritable) {
    AppFolders f;
    f.programFolder = QDir::cleanPath(programFolder);
    f.converter = JoinPath(f.programFolder, QStringLiteral("marlconv"));
    // For /usr/bin this gives /usr/share/kestrel. The ".." is resolved in the text alone, without
    // looking at links.
    const QString shared =
        QDir::cleanPath(JoinPath(f.programFolder, QStringLiteral("../share/kestrel")));
    // Data files beside the program win: with them it is not installed, even if the shared folder
    // exists too.
    f.installed = !HasDataFiles(f.programFolder) && QFileInfo(shared).isDir();
    f.dataFiles = f.installed ? shared : f.programFolder;
    f.inUserFolders = f.installed || !programFolderWritable;

    const QString config = JoinPath(user.configHome, kKestrel);
    // An unpacked copy in a read-only folder lists both folders: settings lying beside the program
    // are still found, while new ones go to the user's folder.
    if (!f.installed)
        f.settingsFolders << f.programFolder;
    f.settingsFolders << config;
    if (f.inUserFolders) {
        const QString data = JoinPath(user.dataHome, kKestrel);
        f.settingsFolder = config;
        f.dataFolder = data;
        f.cacheFolder = JoinPath(user.cacheHome, kKestrel);
        f.tilesStartFolder = JoinPath(data, QStringLiteral("tiles"));
    } else {
        f.settingsFolder = f.programFolder;
        f.dataFolder = f.programFolder;
        f.cacheFolder = JoinPath(f.programFolder, QStringLiteral("cache"));
    }
    return f;
}

AppFolders FindAppFolders(const QString& programFolder) {
    // Making a file in a folder takes write and search permission on it, hence both flags.
    const bool writable = ::access(QFile::encodeName(programFolder).constData(), W_OK | X_OK) == 0;
    return ResolveAppFolders(programFolder, UserFolders::OfThisProcess(), writable);
}

QString NewestCopy(const QStringList& folders, const QString& name) {
    QString newest;
    timespec newestTime{};
    for (const QString& folder : folders) {
        const QString path = JoinPath(folder, name);
        const ChangeTime changed = ModificationTime(path);
        // The test for an empty name lets the first copy found win whatever its time, even one
        // before 1970, which would lose against the initial zero.
        if (changed.found && (newest.isEmpty() || NotEarlier(changed.time, newestTime))) {
            newest = path;
            newestTime = changed.time;
        }
    }
    return newest;
}

} // namespace kestrel
