#pragma once

#include "Result.h"

#include <QByteArray>
#include <QByteArrayView>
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

// An INI file's content in memory: any number of reads and changes, then its bytes to write.
class PrivateProfile {
public:
    // An empty file.
    PrivateProfile() = default;
    // The file of these bytes.
    explicit PrivateProfile(QByteArrayView bytes);

    // The file at fileName, read through ReadWholeFile (a regular file of at most
    // kMaxSettingsFileBytes); a missing file reads as an empty one. The failure is one German
    // sentence naming the file.
    static Result<PrivateProfile> Read(const QString& fileName);

    // The value of key in section, cut to 255 characters; defaultValue when it is missing.
    QString Get(const QString& section, const QString& key, const QString& defaultValue) const;

    // Sets key in section to value, keeping every other line: an existing entry is rewritten
    // where it is, a new key follows the last entry of its section, a new section goes to the
    // end. Returns false, changing nothing, for a value with a line break or a section or key
    // name that could not be read back as written (empty, with a line break, a section with
    // ']', a key with '=' or starting with '[' or ';').
    bool Set(const QString& section, const QString& key, const QString& value);

    // The content as the file holds it: Windows-1252, every line ended by CR LF.
    QByteArray Bytes() const;
    // Whether Bytes() differs from the bytes the profile was made of.
    bool Changed() const { return Bytes() != m_bytes; }

    // Writes Bytes() to fileName in one step, synced (WriteFileAtomically): a failed write
    // leaves the file as it was. A missing folder is not created.
    Result<void> SaveTo(const QString& fileName) const;

private:
    QStringList m_lines;
    QByteArray m_bytes; // the bytes the profile was made of
};

} // namespace kestrel
