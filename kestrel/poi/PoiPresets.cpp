/*
 * Loads the POI categories: the file is read whole, cut into records of three lines and decoded,
 * and a file that ends inside a record still yields the complete ones before it.
 */
#include "PoiPresets.h"

#include "base/AnsiCodePage.h"
#include "base/FileRead.h"
#include "base/LineReader.h"

#include <QDir>
#include <utility>

namespace kestrel {

PoiPresetsContent ParsePoiPresets(QByteArrayView bytes) {
    PoiPresetsContent content;
    LineReader reader(bytes);
    // The first two views are used after further calls of Next, so earlier lines must stay valid
    // while the reader moves on.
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

QString LoadPoiPresets(const QString& fileName, std::vector<PoiPreset>& presets) {
    const Result<QByteArray> bytes = ReadWholeFile(fileName, kMaxSettingsFileBytes);
    if (!bytes)
        return QStringLiteral("Die POI-Kategorien fehlen oder sind nicht lesbar: %1 Die Liste auf "
                              "der Seite „POI“ bleibt leer.")
            .arg(bytes.error());

    PoiPresetsContent content = ParsePoiPresets(*bytes);
    // Replaces the caller's list even when the file ends early; an unreadable file leaves it
    // untouched.
    presets = std::move(content.presets);
    if (content.incompleteAtLine == 0)
        return {};
    return QStringLiteral("Die POI-Kategorien %1 enden mitten in einem Eintrag (ab Zeile %2); "
                          "jeder Eintrag hat drei Zeilen: Gruppe, Name und Abfrage. %3 "
                          "Kategorien wurden geladen.")
        .arg(QDir::toNativeSeparators(fileName))
        .arg(content.incompleteAtLine)
        .arg(presets.size());
}

} // namespace kestrel
