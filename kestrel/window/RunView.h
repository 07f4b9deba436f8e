#pragma once

#include <QImage>
#include <QString>
#include <QtGlobal>

namespace kestrel {

// How the user answers a failure that a run reports: go on with the next item, or end the run
// (the window's "Abbrechen"; the console never waits and goes on).
enum class FailureAnswer { GoOn, StopRun };

// What a long run (the download, the preview, the conversion, the POI query, the database build)
// tells its user and asks of them. The runs know nothing of the window: a view of app/ decides
// which control shows what and how often it is painted; the console view decides what it prints.
// A run that cannot start says why (Message, Information) before it asks or counts anything; its
// first StopRequested, Progress or Item tells that its work has begun. How it ended, with its
// counts, is the summary it returns (window/RunSummary.h).
class RunView {
public:
    virtual ~RunView() = default;

    // Asked between items and at least every 100 ms from inside transfers, waits and
    // decompression; true ends the run. The window's views serve the window here (paints, the
    // stop click, Escape).
    virtual bool StopRequested() = 0;
    // done of total items: (0, total) as the items begin, then after every item, or as an item
    // begins where the run counts the item under way (the conversion's "3 von 120" names the
    // tile it converts); the view decides how often it shows it.
    virtual void Progress(qint64 done, qint64 total) = 0;
    // The item whose work begins (a tile's file, a category's predicate) and a detail of it (the
    // category's group); either may be empty.
    virtual void Item(const QString& item, const QString& detail) = 0;
    // The work of an item that Item told has ended, for a run that works on several items at
    // once (the conversion): index counts the items in the order Item told them, from 0. A view
    // may ignore it.
    virtual void ItemEnded(qint64 index, const QString& item) {
        Q_UNUSED(index);
        Q_UNUSED(item);
    }
    // One line on what goes on ("lade …", "warte auf den POI-Server 12 s").
    virtual void Status(const QString& text) = 0;
    // The picture of the item at hand; a null image clears the picture.
    virtual void Picture(const QImage& picture) = 0;
    // One item failed (German text); the run goes on unless the answer is StopRun.
    virtual FailureAnswer Failure(const QString& text) = 0;
    // A message of the run itself: why it cannot start, why it ended early, what it left out.
    virtual void Message(const QString& text) = 0;
    // Information with a title of its own ("kein Zoom ausgewählt!", title "Info").
    virtual void Information(const QString& text, const QString& title) = 0;
};

} // namespace kestrel
