#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QtGlobal>

namespace kestrel {

// How a run ended.
enum class RunEnd {
    Finished,   // every item was tried; some may have failed
    Stopped,    // the user stopped it (the stop button, Escape, a failure answered StopRun)
    NotStarted, // it could not begin (no folder, no converter, a setting missing); nothing done
    Broken,     // it began, then met a fault that every further item would meet too
};

// What the summary of every run holds besides its counts: how the run ended, why (German, the
// text the view was told, for NotStarted and Broken), and how long it took. A view makes its
// closing text from the summary ("Download beendet 8"), a script its summary line.
struct RunSummary {
    RunEnd end = RunEnd::Finished;
    QString reason;
    qint64 elapsedMs = 0;
};

// Closes the summary of a run that ends now: how, why, and the time since its clock started.
inline void EndRun(RunSummary& summary, RunEnd end, const QString& reason,
                   const QElapsedTimer& clock) {
    summary.end = end;
    summary.reason = reason;
    summary.elapsedMs = clock.elapsed();
}

} // namespace kestrel
