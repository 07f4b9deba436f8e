/*
 * Turns the failures of a run into texts for the user. Tiles without a connection gather in
 * m_noConnection until EndNoConnections folds them into one text in m_waiting, which Take empties.
 * EndNoConnections therefore has to come before the last Take, or the gathered tiles go untold.
 */
#include "DownloadFailures.h"

#include "TileServers.h"

namespace kestrel {

std::optional<QString> DownloadFailures::NoConnection(const QString& shownAddress,
                                                      const QString& reason) {
    m_noConnection.push_back({shownAddress, reason});
    // The tile is stored before the count is tested: with a limit of 10, nine calls give nothing
    // and the tenth gives the text. The count starts again only when EndNoConnections clears the
    // list.
    if (qsizetype(m_noConnection.size()) < kNoConnectionsToGiveUp)
        return std::nullopt;
    return QStringLiteral("Zu %1 Kacheln nacheinander kam keine Verbindung zum Server zustande "
                          "(%2).")
        .arg(m_noConnection.size())
        .arg(reason);
}

// A single tile is told as any failed tile, several with one line each.
void DownloadFailures::EndNoConnections() {
    if (m_noConnection.empty())
        return;
    if (m_noConnection.size() == 1) {
        m_waiting << FailedTileMessage(m_noConnection[0].shownAddress, m_noConnection[0].reason);
    } else {
        QStringList lines{QStringLiteral("Keine Verbindung zum Server bei %1 Kacheln nacheinander:")
                              .arg(m_noConnection.size())};
        for (const FailedTile& tile : m_noConnection)
            lines << QStringLiteral("%1 \u2013 %2").arg(tile.shownAddress, tile.reason);
        m_waiting << lines.join(QStringLiteral("\r\n"));
    }
    m_noConnection.clear();
}

QString RefusedByServerText(const QString& shownAddress, const QString& reason) {
    return QStringLiteral("%1\r\nDer Server weist kestrel ab (%2).").arg(shownAddress, reason);
}

// With a total of 100, 60 fresh, 20 unchanged and 5 current, the text says 15 of 100.
QString GaveUpMessage(const QString& why, const DownloadSummary& summary) {
    return QStringLiteral("%1\r\nDer Download wurde beendet: %2 von %3 Kacheln wurden nicht "
                          "geladen.")
        .arg(why)
        .arg(summary.total - summary.fresh - summary.unchanged - summary.current)
        .arg(summary.total);
}

} // namespace kestrel
