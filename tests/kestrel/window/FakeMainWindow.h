#pragma once

#include "window/MainWindow.h"

#include <QDir>
#include <QStringList>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

namespace kestrel::testing {

// A message box the program showed.
struct ShownMessage {
    QString text;
    QString title; // "Kestrel" for MsgBox and MsgBoxOkCancel
    bool information = false;
    bool whileLocked = false; // a long run held the window when it showed
    bool offersCancel = false; // the box had "Abbrechen" beside OK
};

// The window without a toolkit: every control keeps its value in memory and takes, refuses and
// raises exactly as the Qt layer does (see Controls.h; a contract test holds the two to the
// same rows), so the program logic runs as it does for real. One difference is deliberate: the
// drive list takes every existing folder as a drive of its own, so that a test can give it a
// drive other than the one it starts on.
class FakeMainWindow : public MainWindow {
public:
    FakeMainWindow();

    QString Caption() const override { return m_caption; }
    void SetCaption(const QString& caption) override { m_caption = caption; }
    bool IsVisible() const override { return m_visible; }
    void Repaint() override { ++repaints; }
    void MsgBox(const QString& text) override;
    void MsgBoxInfo(const QString& text, const QString& title) override;
    // Answered with the first of answers, which is taken; Ok when none is left.
    MessageAnswer MsgBoxOkCancel(const QString& text) override;
    // Calls onProcessEvents: that is where a test does what a user does during a long run.
    void ProcessEvents(int maxWaitMs) override;
    void SetInputLocked(bool locked, const Control* except) override;

    // The window appears on the screen (its activation is the caller's next step).
    void Show() { m_visible = true; }

    // What the user does: these raise the events the real window raises. While the input is
    // locked only the control left unlocked takes them; Escape always reaches the window.
    void ClickTab(int index); // from 1
    void PickFromList(ComboBox& box, int index);
    void ClickCheckBox(CheckBox& box); // checks an unchecked box, clears a checked or greyed one
    void TypeText(TextBox& box, const QString& text);
    void Focus(TextBox& box);
    void LeaveField(TextBox& box);
    void Click(CommandButton& button);
    void PressEscape();

    bool InputLocked() const { return m_inputLocked; }
    // Called from every ProcessEvents of a long run, e.g. to click stop after the n-th tile.
    std::function<void()> onProcessEvents;
    int processEventsCalls = 0;

    // Start and length of the selection the program last set in a text box.
    std::pair<int, int> Selection(const TextBox& box) const;

    std::vector<ShownMessage> messages;
    // How the boxes with "Abbrechen" are answered, in order.
    std::deque<MessageAnswer> answers;
    int repaints = 0;

private:
    bool TakesInput(const Control& control) const;

    QString m_caption = QString::fromLatin1(kProgramTitle);
    bool m_visible = false;
    bool m_inputLocked = false;
    const Control* m_unlockedControl = nullptr;
};

} // namespace kestrel::testing
