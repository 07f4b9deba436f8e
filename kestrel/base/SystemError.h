#pragma once

#include <QString>

namespace kestrel {

// The German reason for a system error number (errno), without a path: "keine Berechtigung",
// "der Datenträger ist voll", …; the system's own text for the rarer ones.
QString SystemErrorReason(int errorNumber);

} // namespace kestrel
