#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

namespace kestrel {

// How a path is taken apart: Windows paths have drive letters ("D:") and UNC prefixes
// ("\\server") and use backslashes; POSIX paths use slashes and have no drive part.
enum class PathStyle { Windows, Posix, Native };

// True when path names an existing folder. Every failure (empty path, no such entry, no access)
// gives false.
bool FolderExists(const QString& path);

// True when path names an existing entry that is not a folder, hidden and read-only files
// included. Every failure gives false.
bool FileExists(const QString& path);

struct PathParts {
    QString drive;     // "D:" or "\\srv"; empty where the path has none
    QString folder;    // up to and including the last separator
    QString fileName;  // after the last separator
    QString baseName;  // file name before its last dot
    QString extension; // file name after its last dot, without the dot
};

PathParts SplitPath(const QString& path, PathStyle style = PathStyle::Native);

// Depth-first walk of the tree below folder (given without a trailing separator). Every file
// whose upper-cased name contains pattern is appended: count grows by one and the file's path
// is stored at list[count]. The caller prepares list with one empty entry and count 0. Files
// come in the order the file system lists them, a subfolder's finds where the subfolder is met.
void FindFiles(const QString& folder, QStringList& list, std::int32_t& count,
               const QString& pattern);

} // namespace kestrel
