#pragma once

#include "window/Controls.h"

#include <QString>
#include <variant>

namespace kestrel {

// The number in one of the four coordinate fields (t_Lat1, t_Lon1, t_Lat2, t_Lon2), or a German
// text saying which field holds no number.
std::variant<double, QString> ReadCoordinate(const TextBox& field);

// The radius of the radius box: its text without the last two characters (the unit, "km"), in
// kilometres; or a German text when that is no number.
std::variant<double, QString> ReadRadius(const ComboBox& box);

} // namespace kestrel
