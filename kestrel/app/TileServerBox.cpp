/*
 * Puts the servers of both the settings and the settings file into the box before selecting the
 * default, because the selection is an index into those entries.
 */
#include "TileServerBox.h"

#include "download/TileServers.h"

namespace kestrel {

QString FillTileServerBox(ComboBox& box, const ProgramSettings& settings,
                          const QString& settingsFileName) {
    const TileSourceSettings sources = ReadTileSourceSettings(settingsFileName);
    for (const QString& entry : TileServerList(settings, sources))
        box.AddItem(entry);
    box.SetListIndex(DefaultTileServer(settings));
    return sources.problems.join(QStringLiteral("\r\n"));
}

} // namespace kestrel
