/*
 * Answers the drive, folder and file lists' questions about the file system through Qt, in static
 * functions that keep no state between calls.
 */
#include "Controls.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

namespace kestrel {

QString DriveList::VolumeOf(const QString& path) {
    if (path.isEmpty() || !QFileInfo::exists(path))
        return {};
    const QStorageInfo volume(path);
    return volume.isValid() ? volume.rootPath() : QString();
}

QString DirList::CleanFolder(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// entryList gives bare names, so each is joined to folder; a folder that does not exist gives an
// empty list.
QStringList DirList::SubfoldersOf(const QString& folder) {
    const QDir dir(folder);
    QStringList paths;
    for (const QString& name :
         dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase))
        paths.append(dir.filePath(name));
    return paths;
}

QStringList FileList::FilesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
}

} // namespace kestrel
