#include "PoiPresets.h"

#include "LineReader.h"
#include "window/AnsiCodePage.h"
#include "window/FileRead.h"

#include <QDir>

namespace kestrel {

PoiPresetsContent ParsePoiPresets(QByteArrayView bytes) {
    PoiPresetsContent content;
    LineReader reader(bytes);
    QByteArrayView lines[3];
    while (reader.Next(lines[0])) {
        const int first = reader.LineNumber();
        if (!reader.Next(lines[1]) || !reader.Next(lines[2])) {
            content.incompleteAtLine = first;
            break;
        }
        content.presets.push_back(
            {DecodeAnsi(lines[0]), DecodeAnsi(lines[1]), DecodeAnsi(lines[2])});
    }
    return content;
}

bool CheckedByDefault(const QString& predicate) {
    return predicate.startsWith(QLatin1String("[amen")) ||
           predicate.startsWith(QLatin1String("[shop")) ||
           predicate.startsWith(QLatin1String("[tour"));
}

QString LoadPoiPresets(const QString& fileName, AppState& state, ListView& list) {
    list.SetReportView();
    const Result<QByteArray> bytes = ReadWholeFile(fileName, kMaxSettingsFileBytes);
    if (!bytes)
        return QStringLiteral("Die POI-Kategorien fehlen oder sind nicht lesbar: %1 Die Liste auf "
                              "der Seite „POI“ bleibt leer.")
            .arg(bytes.error());

    const PoiPresetsContent content = ParsePoiPresets(*bytes);
    for (const PoiPreset& preset : content.presets) {
        state.CurrentListItem = list.AddRow(preset.group);
        list.SetSubItem(state.CurrentListItem, 1, preset.name);
        list.SetSubItem(state.CurrentListItem, 2, preset.predicate);
        if (CheckedByDefault(preset.predicate))
            list.SetChecked(state.CurrentListItem, true);
    }
    if (content.incompleteAtLine == 0)
        return {};
    return QStringLiteral("Die POI-Kategorien %1 enden mitten in einem Eintrag (ab Zeile %2); "
                          "jeder Eintrag hat drei Zeilen: Gruppe, Name und Abfrage. %3 "
                          "Kategorien wurden geladen.")
        .arg(QDir::toNativeSeparators(fileName))
        .arg(content.incompleteAtLine)
        .arg(content.presets.size());
}

} // namespace kestrel
