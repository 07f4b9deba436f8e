#pragma once

#include "WindowRunView.h"
#include "poi/PoiQuery.h"

namespace kestrel {

// The POI query in the window: cmd_POI is its stop button while the requests run, Label13 shows
// the predicate of the category being fetched (or how many categories the one Overpass QL request
// asks for) and the wait for a slot of the server. Once the last request is over the button is
// itself again and File2 shows the POI folder: the database build that follows cannot be
// stopped, and its messages come as they did before there was a stop button.
class PoiWindowView final : public WindowRunView {
public:
    PoiWindowView(MainWindow& window, QString poiDir);

    void Item(const QString& item, const QString& detail) override;
    void Progress(qint64 done, qint64 total) override;
    // The wait for the server ("warte auf den POI-Server 12 s") in Label13, painted at once.
    void Status(const QString& text) override;
    // The categories that got no new data, in a box whose "Abbrechen" builds no database.
    FailureAnswer Failure(const QString& text) override;

    // A stopped run's "POI-Abruf abgebrochen" in Label13.
    void Finish(const PoiSummary& summary);

private:
    QString m_poiDir;
};

} // namespace kestrel
