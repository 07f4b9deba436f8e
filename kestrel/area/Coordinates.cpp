#include "Coordinates.h"

#include "window/Numbers.h"

namespace kestrel {

namespace {

QString FieldDescription(const QString& name) {
    if (name == QLatin1String("t_Lat1"))
        return QStringLiteral("Breitengrad");
    if (name == QLatin1String("t_Lon1"))
        return QStringLiteral("Längengrad");
    if (name == QLatin1String("t_Lat2"))
        return QStringLiteral("Breitengrad der Ecke");
    if (name == QLatin1String("t_Lon2"))
        return QStringLiteral("Längengrad der Ecke");
    return name;
}

} // namespace

std::variant<double, QString> ReadCoordinate(const TextBox& field) {
    const QString text = field.Text();
    if (const auto value = ParseFieldNumber(text))
        return *value;
    return QStringLiteral("„%1“ ist kein gültiger %2. Bitte eine Zahl mit Dezimalkomma "
                          "eingeben, zum Beispiel 50,1.")
        .arg(text, FieldDescription(field.Name()));
}

std::variant<double, QString> ReadRadius(const ComboBox& box) {
    const QString text = box.Text();
    if (text.size() >= 2)
        if (const auto value = ParseFieldNumber(QStringView(text).chopped(2)))
            return *value;
    return QStringLiteral("„%1“ ist kein gültiger Umkreis. Bitte eine Zahl mit Einheit wählen, "
                          "zum Beispiel 10km.")
        .arg(text);
}

} // namespace kestrel
