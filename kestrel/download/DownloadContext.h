#pragma once

#include "download/Fetch.h"
#include "window/AppState.h"
#include "window/MainWindow.h"
#include "window/ProgramSettings.h"

#include <QString>

namespace kestrel {

// What the preview and the download run work with; the window logic owns all of it.
struct DownloadContext {
    MainWindow& window;
    AppState& state;
    Fetcher& fetcher;
    const ProgramSettings& settings;
    QString settingsFileName; // kestrel.ini, named in the messages about missing settings
    QString previewFile;      // test.png, overwritten by every preview
};

// The message of a tile that could not be fetched: its address as shown (the key masked) and
// the reason.
inline QString FailedTileMessage(const QString& shownAddress, const QString& reason) {
    return QStringLiteral("%1\r\n%2").arg(shownAddress, reason);
}

} // namespace kestrel
