#pragma once

#include "base/Result.h"

#include <QString>

namespace kestrel {

// The four coordinate fields of an area: the centre and the north-east corner. A message names
// the field by its meaning.
enum class CoordinateField { CentreLatitude, CentreLongitude, CornerLatitude, CornerLongitude };

// The number in a coordinate field's text (a German number, decimal comma), or a German text
// saying which field holds no number.
Result<double> ReadCoordinate(const QString& text, CoordinateField field);

// The radius in a radius box's text: the text without its last two characters (the unit, "km"),
// in kilometres; or a German text when that is no number.
Result<double> ReadRadius(const QString& text);

} // namespace kestrel
