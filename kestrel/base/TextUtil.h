#pragma once

#include <QString>

namespace kestrel {

// Every occurrence of pattern in text replaced by replacement, left to right, never overlapping;
// the replacement is not scanned again. An empty pattern leaves text as it is.
QString ReplaceText(const QString& text, const QString& pattern, const QString& replacement);

} // namespace kestrel
