#pragma once

#include "base/Result.h"
#include "window/AppState.h"

#include <QString>

namespace kestrel {

// The entry of the city table that a name typed by the user stands for. Case and accents do not
// count ("dusseldorf", "Duesseldorf" and "DÜSSELDORF" are Düsseldorf), nor do blanks at the
// ends; an exact match wins, else the one name that begins with the text. An unknown name fails
// with up to ten similar names of the list, an ambiguous one with up to ten of its candidates,
// one per line (German).
Result<int> FindCity(const CityTable& table, const QString& name);

} // namespace kestrel
