#pragma once

#include "Controls.h"

#include <QString>
#include <vector>

namespace kestrel {

// Where the control values live: Controls.ini in the application folder, or, when that folder
// is not writable (an installed copy), in the user's configuration folder
// ($XDG_CONFIG_HOME/kestrel).
QString SettingsFileName(const QString& appDir);

// Writes the value of every text box, scroll bar, option button, check box and combo box into
// section of iniFileName, one entry per control keyed by its name ("Check1(13)" for an array
// member). Controls with an empty value write nothing and keep an entry the file already has.
// Returns false when an entry could not be written.
bool SaveControls(const std::vector<Control*>& controls, const QString& section,
                  const QString& iniFileName);

// Gives every control that has a non-empty entry in section its stored value, in the order of
// controls, through the controls' ordinary setters, so that their events run as for the user's
// change. A value that its control cannot take leaves that control unchanged.
void LoadControls(const std::vector<Control*>& controls, const QString& section,
                  const QString& iniFileName);

} // namespace kestrel
