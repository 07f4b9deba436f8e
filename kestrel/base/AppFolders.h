#pragma once

#include <QString>
#include <QStringList>

namespace kestrel {

// The user's base folders of the XDG base directory rules: $XDG_CONFIG_HOME, $XDG_DATA_HOME
// and $XDG_CACHE_HOME when they hold an absolute path, else ~/.config, ~/.local/share and
// ~/.cache.
struct UserFolders {
    QString configHome;
    QString dataHome;
    QString cacheHome;

    // From the variables given; home stands for ~.
    static UserFolders From(const QString& home, const QString& xdgConfigHome,
                            const QString& xdgDataHome, const QString& xdgCacheHome);
    // From the process's environment.
    static UserFolders OfThisProcess();
};

// Where kestrel's files live, found once at start-up. Two layouts: an application folder that
// holds both programs and the data files (a build's AppDir, an unpacked copy), or an
// installation below a prefix with the programs in <prefix>/bin and the data files in
// <prefix>/share/kestrel. An installed program, and one whose folder is not writable, keeps
// what it writes in the user's folders; otherwise everything stays in the application folder.
// Nothing is created here: folders are made by the write that needs them.
struct AppFolders {
    QString programFolder; // the folder of the kestrel binary
    QString dataFiles;     // where staedte.txt and presets2.txt are read
    QString converter;     // marlconv, beside kestrel
    bool installed = false;
    // Installed, or the program folder is not writable: the user's folders are used.
    bool inUserFolders = false;
    // The folders that may hold Controls.ini and kestrel.ini, in the order a save tries them:
    // the program folder (not for an installed program), then <config>/kestrel.
    QStringList settingsFolders;
    // Where a settings file goes that is not there yet: the program folder, or <config>/kestrel.
    QString settingsFolder;
    // What the program makes and keeps (the preview, the POI answers, the database): the
    // program folder, or <data>/kestrel.
    QString dataFolder;
    // What may be thrown away: <program folder>/cache, or <cache>/kestrel.
    QString cacheFolder;
    // Where the folder list starts: empty for the current folder, or <data>/kestrel/tiles.
    QString tilesStartFolder;
};

// The folders of the program whose binary lies in programFolder. It counts as installed when
// no data file lies beside it and <programFolder>/../share/kestrel is a folder.
// programFolderWritable tells whether the program folder can take new files.
AppFolders ResolveAppFolders(const QString& programFolder, const UserFolders& user,
                             bool programFolderWritable);

// The same with the process's environment and the file system's answer on the program folder.
AppFolders FindAppFolders(const QString& programFolder);

// Of the copies of a settings file called name in folders, the one to read: the one changed
// last, the later folder's on a tie (a copy there is only ever written by a save). Empty when
// none exists. Entries that are no regular files count too, so that they are reported, not
// silently passed over.
QString NewestCopy(const QStringList& folders, const QString& name);

} // namespace kestrel
