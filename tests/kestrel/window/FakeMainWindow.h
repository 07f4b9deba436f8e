#pragma once

#include "window/MainWindow.h"

#include <QDir>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace kestrel::test {

// The map window without a toolkit: it keeps the scene it was given, and what the user does in
// it is done through FakeMainWindow (which refuses it while the input is locked). Tasks posted
// from other threads wait until RunPosted.
class FakeMapWindow : public MapWindow {
public:
    void Show() override;
    bool IsVisible() const override { return m_visible; }
    QSize ViewSize() const override { return m_size; }
    QRect Placement() const override { return m_placement; }
    // Taken when it is at least kLeastSize, as the real window takes it.
    void SetPlacement(const QRect& placement) override;
    void SetScene(MapScene scene) override { m_scene = std::move(scene); }
    const MapScene& Scene() const override { return m_scene; }
    void Post(std::function<void()> task) override;

    // Runs the tasks posted so far, on the caller's thread; returns how many ran.
    int RunPosted();
    int shows = 0;

private:
    friend class FakeMainWindow;
    bool m_visible = false;
    QSize m_size = kDefaultSize;
    QRect m_placement{QPoint(100, 100), kDefaultSize};
    MapScene m_scene;
    std::mutex m_mutex;
    std::vector<std::function<void()>> m_posted;
};

// A message box the program showed.
struct ShownMessage {
    QString text;
    QString title; // "Kestrel" for MsgBox and MsgBoxOkCancel
    bool information = false;
    bool whileLocked = false;  // a long run held the window when it showed
    bool offersCancel = false; // the box had "Abbrechen" beside OK
};

// The window without a toolkit: every control keeps its value in memory and takes, refuses and
// raises exactly as the Qt layer does (see Controls.h; a contract test holds the two to the
// same rows), so the program logic runs as it does for real.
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
    MapWindow& Map() override;
    // The map window when it has been made, else nullptr.
    FakeMapWindow* MadeMap() const { return m_map.get(); }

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
    void PressEnter(TextBox& box);
    // Typing into a combo box sets its text and, when it proposes entries, shows them.
    void TypeText(ComboBox& box, const QString& text);
    void PressEnter(ComboBox& box);
    void LeaveField(ComboBox& box);
    // The list indexes a combo box proposes for the text typed last (at most ten), and a
    // click on the proposal in row (from 0).
    std::vector<int> Proposed(const ComboBox& box) const;
    void PickProposal(ComboBox& box, int row);
    void DoubleClick(PictureControl& picture);

    // In the map window: pulling it, the wheel, a double click, resizing the window (its view
    // takes the size), closing it.
    void DragMap(QPoint delta);
    void WheelMap(int steps, QPoint at);
    void DoubleClickMap(QPoint at);
    void ResizeMap(QSize size);
    void CloseMap();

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

    // The map window is made when first asked for, as the real one is.
    bool MapTakesInput() const { return m_map != nullptr && m_map->m_visible && !m_inputLocked; }

    QString m_caption = QString::fromLatin1(kProgramTitle);
    bool m_visible = false;
    std::unique_ptr<FakeMapWindow> m_map;
    std::vector<std::pair<const ComboBox*, std::vector<int>>> m_proposed;
    bool m_inputLocked = false;
    const Control* m_unlockedControl = nullptr;
};

} // namespace kestrel::test
