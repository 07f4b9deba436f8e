#pragma once

#include "window/LongRun.h"
#include "window/MainWindow.h"
#include "window/RunView.h"

#include <optional>

namespace kestrel {

// What the window's view of every run does alike. Failures and messages of the run become
// message boxes titled with the program's name, information one with its icon and title; the
// box of a failure offers "Abbrechen" beside OK when the run can be stopped, and "Abbrechen"
// answers StopRun. From the moment the run begins its work (its first question whether
// to stop, its first count or item) until Finish, a LongRun holds the run's button: captioned
// "stop", the rest of the window locked, a click on it or Escape the stop. A run that could not
// start leaves the button alone. The views of the single runs add which control shows what.
class WindowRunView : public RunView {
public:
    // button: the run's own button, which becomes the stop button; null for a run that cannot
    // be stopped.
    WindowRunView(MainWindow& window, CommandButton* button);

    bool StopRequested() override;
    void Progress(qint64 done, qint64 total) override;
    void Item(const QString& item, const QString& detail) override;
    void Status(const QString& text) override;
    void Picture(const QImage& picture) override;
    FailureAnswer Failure(const QString& text) override;
    void Message(const QString& text) override;
    void Information(const QString& text, const QString& title) override;

protected:
    // The run has begun its work: the LongRun is in place. Called once.
    virtual void Begin() {}
    void BeginOnce();
    bool Begun() const { return m_begun; }
    // The button and the window's input back as they were before the run.
    void EndLongRun() { m_longRun.reset(); }

    MainWindow& m_window;

private:
    CommandButton* m_button;
    std::optional<LongRun> m_longRun;
    bool m_begun = false;
};

} // namespace kestrel
