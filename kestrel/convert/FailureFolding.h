#pragma once

#include "TileConversion.h"
#include "window/RunView.h"

#include <QHash>
#include <QString>
#include <vector>

namespace kestrel {

// The failures of a conversion run, gathered per folder and kind and told once their folder is
// done: a read-only folder of 256 tiles is one message, not 256. A kind that failed once keeps
// the tile's own text; several become "256 Kacheln im Ordner … wurden nicht konvertiert." with
// the reason of the first.
class FailureFolding {
public:
    // A failure of a tile in folder; one without a text is not told.
    void Add(const QString& folder, const TileFailure& failure);
    // Tells the failures of folder, in the order their kinds first came, and forgets them.
    // Gives false when one was answered StopRun; the rest are then not told.
    bool Tell(const QString& folder, RunView& view);

private:
    struct Group {
        QString kind;
        QString told;
        QString reason;
        qint64 count;
    };
    QHash<QString, std::vector<Group>> m_groups;
};

} // namespace kestrel
