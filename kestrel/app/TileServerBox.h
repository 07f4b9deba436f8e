#pragma once

#include "base/ProgramSettings.h"
#include "window/Controls.h"

#include <QString>

namespace kestrel {

// Start-up's filling of the server box Combo3: the entries of TileServerList (the program's
// seven, then kestrel.ini's [Sources]) and the selection of DefaultTileServer, which raises the
// box's click. Returns what could not be used of [Keys], one German line each; empty: nothing.
QString FillTileServerBox(ComboBox& box, const ProgramSettings& settings,
                          const QString& settingsFileName);

} // namespace kestrel
