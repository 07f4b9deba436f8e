/*
 * Answers questions about paths through Qt's file classes, and takes path strings apart or joins
 * them. The existence checks and the tree walk get their facts from one uncached lookup, while
 * splitting and joining work on the text alone and never touch the disk. The walk hands the
 * caller's list and count down through each level, so finds from all depths land in one numbered
 * sequence.
 */
#include "Paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <limits>

namespace kestrel {

namespace {

// A fresh lookup each time: callers poll these while another process creates the entry.
QFileInfo LookUp(const QString& path) {
    QFileInfo info(path);
    info.setCaching(false);
    return info;
}

// Index 0 is never written here: the first find makes count 1 and the list two entries long, and
// fills list[1]. A negative count, or one that could not grow without overflowing, leaves list and
// count untouched.
void AppendFound(const QString& path, QStringList& list, std::int32_t& count) {
    if (count < 0 || count == std::numeric_limits<std::int32_t>::max())
        return;
    ++count;
    list.resize(qsizetype{count} + 1);
    list[count] = path;
}

// The names of folder's entries in the file system's own order. The listing is finished before
// any entry is examined, and no directory handle stays open while subfolders are walked.
QStringList ListEntries(const QString& folder) {
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        names.append(it.fileName());
    }
    return names;
}

void Walk(const QString& folder, QStringList& list, std::int32_t& count, const QString& pattern) {
    for (const QString& name : ListEntries(folder)) {
        const QString path = folder + QDir::separator() + name;
        const QFileInfo entry = LookUp(path);
        if (!entry.exists())
            continue;
        if (entry.isDir()) {
            // Junctions are asked for separately, as isSymLink does not report them; following one
            // that points to a parent folder would recurse without end.
            if (!entry.isSymLink() && !entry.isJunction())
                Walk(path, list, count, pattern);
            continue;
        }
        // Only the name is upper-cased, so pattern has to come in upper case: "TRK" finds "a.trk",
        // "trk" does not.
        if (name.toUpper().contains(pattern))
            AppendFound(path, list, count);
    }
}

} // namespace

bool FolderExists(const QString& path) {
    if (path.isEmpty())
        return false;
    const QFileInfo info = LookUp(path);
    return info.exists() && info.isDir();
}

bool FileExists(const QString& path) {
    if (path.isEmpty())
        return false;
    const QFileInfo info = LookUp(path);
    return info.exists() && !info.isDir();
}

PathParts SplitPath(const QString& path, PathStyle style) {
    if (style == PathStyle::Native) {
#ifdef Q_OS_WIN
        style = PathStyle::Windows;
#else
        style = PathStyle::Posix;
#endif
    }
    PathParts parts;
    QStringView rest(path);
    QChar separator = QLatin1Char('/');
    if (style == PathStyle::Windows) {
        separator = QLatin1Char('\\');
        if (rest.size() >= 2 && rest[1] == QLatin1Char(':')) {
            parts.drive = rest.first(2).toString();
            rest = rest.sliced(2);
        } else if (rest.startsWith(QLatin1String("\\\\"))) {
            // The search starts behind the two leading backslashes: "\\srv\maps\a.txt" gives drive
            // "\\srv" and leaves "\maps\a.txt".
            qsizetype end = rest.indexOf(separator, 2);
            if (end < 0)
                end = rest.size();
            parts.drive = rest.first(end).toString();
            rest = rest.sliced(end);
        }
    }
    // Without a separator lastIndexOf gives -1, so fileStart is 0 and folder stays empty.
    const qsizetype fileStart = rest.lastIndexOf(separator) + 1;
    parts.folder = rest.first(fileStart).toString();
    const QStringView fileName = rest.sliced(fileStart);
    parts.fileName = fileName.toString();
    // "a.tar.gz" splits into "a.tar" and "gz", ".cfg" into an empty base name and "cfg".
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) {
        parts.baseName = parts.fileName;
    } else {
        parts.baseName = fileName.first(dot).toString();
        parts.extension = fileName.sliced(dot + 1).toString();
    }
    return parts;
}

void FindFiles(const QString& folder, QStringList& list, std::int32_t& count,
               const QString& pattern) {
    if (folder.isEmpty() || pattern.isEmpty())
        return;
    Walk(folder, list, count, pattern);
}

QString JoinPath(const QString& folder, const QString& name) {
    if (folder.isEmpty())
        return name;
    const QChar last = folder.back();
    if (last == QLatin1Char('/') || last == QDir::separator())
        return folder + name;
    return folder + QDir::separator() + name;
}

} // namespace kestrel
