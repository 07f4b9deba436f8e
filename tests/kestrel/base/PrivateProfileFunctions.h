#pragma once

#include "base/PrivateProfile.h"

#include <QString>

namespace kestrel {

// The two private-profile functions of Windows over PrivateProfile, one file access per call,
// for tests that set up or look into an INI file.

// The value of key in section, cut to 255 characters; defaultValue when the file, the section
// or the key is missing, or the file cannot be read.
inline QString GetPrivateProfileString(const QString& section, const QString& key,
                                       const QString& defaultValue, const QString& fileName) {
    const Result<PrivateProfile> profile = PrivateProfile::Read(fileName);
    return profile ? profile->Get(section, key, defaultValue) : defaultValue;
}

// Sets key in section to value, creating the file, the section and the entry as needed and
// replacing the file in one step. False, leaving the file unchanged, when it could not be read
// or written (a missing folder is not created) or PrivateProfile::Set refuses the entry.
inline bool WritePrivateProfileString(const QString& section, const QString& key,
                                      const QString& value, const QString& fileName) {
    Result<PrivateProfile> profile = PrivateProfile::Read(fileName);
    return profile && profile->Set(section, key, value) && profile->SaveTo(fileName);
}

} // namespace kestrel
