#pragma once

#include "poi/PoiPresets.h"
#include "window/AppState.h"
#include "window/Controls.h"

#include <vector>

namespace kestrel {

// The POI list ListView1 in report view, one row per preset in their order: the group as the
// row's text, the name and the predicate as its sub-items 1 and 2, the default check mark. The
// state's CurrentListItem holds the row being filled.
void FillPoiList(ListView& list, AppState& state, const std::vector<PoiPreset>& presets);

} // namespace kestrel
