#pragma once

#include "Controls.h"
#include "base/Result.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace kestrel {

// The file of the control values between runs.
inline constexpr const char* kControlsFileName = "Controls.ini";

// Restores the controls from Controls.ini: the newest copy in folders (NewestCopy of
// AppFolders.h). No copy leaves the controls as they are; a copy that cannot be read (no
// regular file, too large, no permission) too, and the failure says so in German.
Result<void> LoadControls(const std::vector<Control*>& controls, const QString& section,
                          const QStringList& folders);

// Saves the controls into Controls.ini where saving can succeed: in place over the newest copy,
// else in the first of folders that takes it (the folder is made when missing). A copy that
// could not be read is never replaced, nor is one without write permission or one that is no
// regular file: the values go to the next folder, whose copy is then the newest. Returns the
// file written, or the German failure naming the first file tried.
Result<QString> SaveControls(const std::vector<Control*>& controls, const QString& section,
                             const QStringList& folders);

} // namespace kestrel
