#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

namespace kestrel {

// How a path is taken apart: Windows paths have drive letters ("D:") and UNC prefixes
// ("\\server") and use backslashes; POSIX paths use slashes and have no drive part. Native is
// Windows on Windows and Posix elsewhere.
enum class PathStyle { Windows, Posix, Native };

// True when path names an existing folder. Every failure (empty path, no such entry, no access)
// gives false. A symbolic link counts as what it points to.
bool FolderExists(const QString& path);

// True when path names an existing entry that is not a folder, hidden and read-only files
// included. Every failure gives false; so does a symbolic link whose target is missing.
bool FileExists(const QString& path);

struct PathParts {
    QString drive;     // "D:" or "\\srv"; empty where the path has none
    QString folder;    // up to and including the last separator
    QString fileName;  // after the last separator
    QString baseName;  // file name before its last dot
    QString extension; // file name after its last dot, without the dot
};

// Drive, folder and file name joined give path again. Under Windows a second character ':'
// makes the first two the drive; otherwise two leading backslashes make the drive run up to the
// next backslash, or over the whole path when there is none ("\\srv": everything else empty);
// any other path has an empty drive. Only backslashes separate under Windows, only slashes
// under Posix.
PathParts SplitPath(const QString& path, PathStyle style = PathStyle::Native);

// Depth-first walk of the tree below folder (given without a trailing separator). Every file
// whose upper-cased name contains pattern is appended: count grows by one, list is resized to
// count + 1 entries and the file's path (folder, the native separator, name) is stored at
// list[count]. The caller prepares list with one empty entry and count 0. Files come in the
// order the file system lists them, a subfolder's finds where the subfolder is met; hidden and
// system entries are included. An empty pattern or folder finds nothing.
// Symbolic links to files count as files; links to folders are not followed, so a link cycle
// cannot make the walk endless. Folders that cannot be read, entries gone by the time they are
// examined and links whose target is missing add nothing.
void FindFiles(const QString& folder, QStringList& list, std::int32_t& count,
               const QString& pattern);

// folder and name with the platform's separator between them, none added after a folder that
// ends in one (a root folder). An empty folder gives name.
QString JoinPath(const QString& folder, const QString& name);

} // namespace kestrel
