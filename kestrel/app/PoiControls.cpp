/*
 * Appends one row per preset, parking each new row's index in the shared CurrentListItem, which
 * afterwards names the last row, or is untouched without presets.
 */
#include "PoiControls.h"

namespace kestrel {

void FillPoiList(ListView& list, AppState& state, const std::vector<PoiPreset>& presets) {
    list.SetReportView();
    for (const PoiPreset& preset : presets) {
        state.CurrentListItem = list.AddRow(preset.group);
        list.SetSubItem(state.CurrentListItem, 1, preset.name);
        list.SetSubItem(state.CurrentListItem, 2, preset.predicate);
        if (CheckedByDefault(preset.predicate))
            list.SetChecked(state.CurrentListItem, true);
    }
}

} // namespace kestrel
