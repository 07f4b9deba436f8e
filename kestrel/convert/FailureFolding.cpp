/*
 * Folds failures into one group per folder and kind, then turns each group into one message when
 * its folder is told.
 */
#include "FailureFolding.h"

#include <QDir>

namespace kestrel {

void FailureFolding::Add(const QString& folder, const TileFailure& failure) {
    if (failure.told.isEmpty())
        return;
    std::vector<Group>& groups = m_groups[folder];
    for (Group& group : groups)
        if (group.kind == failure.kind) {
            ++group.count;
            return;
        }
    groups.push_back({failure.kind, failure.told, failure.reason, 1});
}

bool FailureFolding::Tell(const QString& folder, RunView& view) {
    // Taken out of the map, so a second call finds nothing; a folder without failures gives true.
    const std::vector<Group> groups = m_groups.take(folder);
    for (const Group& group : groups) {
        // Folder and reason go in with one arg call, so a "%3" within a folder name is not
        // replaced.
        const QString text =
            group.count == 1
                ? group.told
                : QStringLiteral("%1 Kacheln im Ordner %2 wurden nicht konvertiert.\r\n%3")
                      .arg(group.count)
                      .arg(QDir::toNativeSeparators(folder), group.reason);
        if (view.Failure(text) == FailureAnswer::StopRun)
            return false;
    }
    return true;
}

} // namespace kestrel
