/*
 * Turns the text of the area's input fields into numbers, or into a German message that quotes the
 * text and says what was expected. Both readers leave the parsing to ParseFieldNumber and compare
 * no value with a range.
 */
#include "Coordinates.h"

#include "base/Numbers.h"

namespace kestrel {

namespace {

QString FieldDescription(CoordinateField field) {
    switch (field) {
    case CoordinateField::CentreLatitude:
        return QStringLiteral("Breitengrad");
    case CoordinateField::CentreLongitude:
        return QStringLiteral("Längengrad");
    case CoordinateField::CornerLatitude:
        return QStringLiteral("Breitengrad der Ecke");
    case CoordinateField::CornerLongitude:
        return QStringLiteral("Längengrad der Ecke");
    }
    return {};
}

} // namespace

Result<double> ReadCoordinate(const QString& text, CoordinateField field) {
    if (const auto value = ParseFieldNumber(text))
        return *value;
    // One arg call fills both places, so a "%2" within the typed text stays as it is.
    return Fail(QStringLiteral("„%1“ ist kein gültiger %2. Bitte eine Zahl mit Dezimalkomma "
                               "eingeben, zum Beispiel 50,1.")
                    .arg(text, FieldDescription(field)));
}

Result<double> ReadRadius(const QString& text) {
    // chopped needs at least the two characters it drops: "10km" leaves "10".
    if (text.size() >= 2)
        if (const auto value = ParseFieldNumber(QStringView(text).chopped(2)))
            return *value;
    return Fail(QStringLiteral("„%1“ ist kein gültiger Umkreis. Bitte eine Zahl mit Einheit "
                               "wählen, zum Beispiel 10km.")
                    .arg(text));
}

} // namespace kestrel
