#pragma once

#include "WindowRunView.h"
#include "poi/PoiQuery.h"

namespace kestrel {

// The POI query in the window: cmd_POI is its stop button while the requests run, Label13 shows
// the predicate of the category being fetched. Once the last request is over the button is
// itself again and File2 shows the POI folder: the database build that follows cannot be
// stopped, and its messages come as they did before there was a stop button.
class PoiWindowView final : public WindowRunView {
public:
    PoiWindowView(MainWindow& window, QString poiDir);

    void Item(const QString& item, const QString& detail) override;
    void Progress(qint64 done, qint64 total) override;

    // A stopped run's "POI-Abruf abgebrochen" in Label13.
    void Finish(const PoiSummary& summary);

private:
    QString m_poiDir;
};

} // namespace kestrel
