#pragma once

#include <QString>

namespace kestrel {

// INI files with the semantics of the Windows private-profile functions: "[section]" headers
// and "key=value" lines, sections and keys compared without regard to case, the file in the
// ANSI code page (Windows-1252).

// The value of key in section, cut to 255 characters; defaultValue when the file, the section
// or the key is missing.
QString GetPrivateProfileString(const QString& section, const QString& key,
                                const QString& defaultValue, const QString& fileName);

// Sets key in section to value, creating the file, the section and the entry as needed and
// keeping every other section and key of the file. Returns false when the file could not be
// written; the file is then unchanged.
bool WritePrivateProfileString(const QString& section, const QString& key, const QString& value,
                               const QString& fileName);

} // namespace kestrel
