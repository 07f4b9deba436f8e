#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kestrel {

// INI files with the semantics of the Windows private-profile functions: "[section]" headers
// and "key=value" lines, sections and keys compared without regard to case, the file in the
// ANSI code page (Windows-1252). Lines may end in CR LF, LF or CR; the file is written with
// CR LF. Names and values lose surrounding blanks, and a value enclosed in double quotes loses
// them too. Lines starting with ';' are comments. A section that occurs more than once is read as
// one, new keys going to its first occurrence; of a key that occurs more than once, the first
// entry counts.

// An INI file read once into memory: any number of reads and changes, then one write. An
// unreadable file reads as empty and is never replaced.
class PrivateProfile {
public:
    explicit PrivateProfile(QString fileName);

    // The value of key in section, cut to 255 characters; defaultValue when it is missing.
    QString Get(const QString& section, const QString& key, const QString& defaultValue) const;

    // Sets key in section to value, adding the section and the entry as needed. Returns false,
    // changing nothing, for a value with a line break, a name that could not be read back, or
    // an unreadable file.
    bool Set(const QString& section, const QString& key, const QString& value);

    // Writes the changes, creating the file as needed; true also when there was nothing to
    // write. Returns false when the file could not be written; it is then unchanged.
    bool Save();

private:
    QString m_fileName;
    QStringList m_lines;
    QByteArray m_bytes; // the file as read or last written
    bool m_unreadable = false;
};

// The value of key in section, cut to 255 characters; defaultValue when the file, the section
// or the key is missing.
QString GetPrivateProfileString(const QString& section, const QString& key,
                                const QString& defaultValue, const QString& fileName);

// Sets key in section to value, creating the file, the section and the entry as needed and
// keeping every other line of the file: an existing entry is rewritten where it is, a new key
// follows the last entry of its section, a new section goes to the end of the file. The file is
// replaced in one step. Returns false, leaving the file unchanged, when it could not be read or
// written (a missing folder is not created), and for a value with a line break or a section or
// key name that could not be read back as written (empty, with a line break, a section with
// ']', a key with '=' or starting with '[' or ';').
bool WritePrivateProfileString(const QString& section, const QString& key, const QString& value,
                               const QString& fileName);

} // namespace kestrel
