#pragma once

#include "window/AppState.h"
#include "window/MainWindow.h"

#include <QString>

namespace kestrel {

// What the conversion run needs besides the window.
struct ConversionSetup {
    QString converter;       // full path of marlconv
    int timeoutSeconds = 30; // a conversion still running after this is ended
};

// marlconv in the application folder.
QString ConverterPath(const QString& appDir);

// The conversion run of the "convert" tab: every PNG below TilesDir/tile (TilesDir is Dir1's
// path) is loaded into Picture1, saved as a BMP beside it and converted by marlconv into
// TilesDir/tilemrl/<zoom>/<column>/<row>.mrl; the BMP is deleted once marlconv has ended.
// List1, ProgressBar2, Label8 and Label9 show the progress. cmd_Convert is the stop button
// meanwhile (Escape too); a stop ends the run after the current tile. Every tile that is not
// converted is named in a message box with the reason; the run then goes on. Dir1 shows
// TilesDir again at the end.
void RunConversion(MainWindow& window, AppState& state, const ConversionSetup& setup);

} // namespace kestrel
