#pragma once

#include "FakeMainWindow.h"

#include <QString>

namespace kestrel::test {

// The controls as the download's start button finds them: the window shown, the worked example's
// area (centre 50,1 / 6,98, corner 50,19 / 7,125), the server box on server, the folder list on
// tilesDir and the button's caption "start".
inline void FillDownloadControls(FakeMainWindow& window, const QString& server,
                                 const QString& tilesDir) {
    window.Show();
    window.t_Lat1().SetText(QStringLiteral("50,1"));
    window.t_Lon1().SetText(QStringLiteral("6,98"));
    window.t_Lat2().SetText(QStringLiteral("50,19"));
    window.t_Lon2().SetText(QStringLiteral("7,125"));
    window.Combo3().SetText(server);
    window.Dir1().SetPath(tilesDir);
    window.cmd_Download().SetCaption(QStringLiteral("start"));
}

} // namespace kestrel::test
