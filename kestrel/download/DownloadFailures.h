#pragma once

#include "DownloadRun.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

namespace kestrel {

// The failed tiles of a download run, held until the transfers under way have ended, and the
// rule by which a server that cannot be reached ends the run. Tiles that find no connection one
// after another are gathered and become one failure once a tile comes again or the run ends.
class DownloadFailures {
public:
    // A server that cannot be reached at all would bring one failure per tile; this many tiles
    // in a row without a connection end the run instead.
    static constexpr qsizetype kNoConnectionsToGiveUp = 10;

    // A tile that found no connection. Gives why the run gives up when it is the last one that
    // the rule allows.
    std::optional<QString> NoConnection(const QString& shownAddress, const QString& reason);
    // A tile came or failed otherwise: the tiles without connection before it become one
    // failure.
    void EndNoConnections();
    void Add(QString text) { m_waiting << std::move(text); }
    // Whether failures wait to be told; the tiles without connection count once they are one.
    bool Waiting() const { return !m_waiting.isEmpty(); }
    QStringList Take() { return std::exchange(m_waiting, {}); }

private:
    struct FailedTile {
        QString shownAddress;
        QString reason;
    };

    std::vector<FailedTile> m_noConnection;
    QStringList m_waiting;
};

// Why a run gives up on a server that turns kestrel away.
QString RefusedByServerText(const QString& shownAddress, const QString& reason);

// Why a run gave up early, and how many tiles it leaves without a file of this run.
QString GaveUpMessage(const QString& why, const DownloadSummary& summary);

} // namespace kestrel
