/*
 * Keeps the value of every control in memory and plays the user's part on them without a toolkit.
 * The constructor has BuildControls call MakeFake, which picks a class by the kind in each spec.
 * The program's setters change a value first and then raise its event, so a handler reads the new
 * state; the user's actions check the input lock and then go through the same setters or raise the
 * event directly. The map window is made on first demand, and tasks posted to it wait until
 * ProcessEvents or a direct RunPosted. Only that queue is guarded by a mutex; the rest belongs to
 * one thread.
 */
#include "FakeMainWindow.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>

namespace kestrel::test {

namespace {

// An event without a handler is passed over, so a test need only attach the handlers it cares
// about.
void Raise(const Event& event) {
    if (event)
        event();
}

// The visibility every control has; the design's hidden ones start hidden.
template <typename Base>
class Fake : public Base {
public:
    explicit Fake(const ControlSpec& spec) : Base(spec), m_visible(!(spec.flags & kHidden)) {}
    bool IsVisible() const override { return m_visible; }
    void SetVisible(bool visible) override { m_visible = visible; }

private:
    bool m_visible;
};

// A caption that starts as designed and is whatever was set last.
template <typename Base>
class Captioned : public Fake<Base> {
public:
    explicit Captioned(const ControlSpec& spec) : Fake<Base>(spec), m_caption(spec.caption) {}
    QString Caption() const override { return m_caption; }
    void SetCaption(const QString& caption) override { m_caption = caption; }

private:
    QString m_caption;
};

class FakeTabStrip : public Fake<TabStrip> {
public:
    using Fake::Fake;
    int SelectedIndex() const override { return selected; }
    // Tabs count from 1. Public because ClickTab sets it directly.
    int selected = 1;
};

class FakeFrame : public Fake<Frame> {
public:
    // The design gives places in twips, while Geometry answers in pixels, so the conversion is
    // done once here.
    explicit FakeFrame(const ControlSpec& spec) : Fake(spec), m_rect(TwipsToPixels(spec.place)) {}
    QRect Geometry() const override { return m_rect; }
    void SetGeometry(const QRect& rect) override { m_rect = rect; }

private:
    QRect m_rect;
};

class FakeLabel : public Captioned<Label> {
public:
    using Captioned::Captioned;
    void Repaint() override {}
};

class FakeTextBox : public Fake<TextBox> {
public:
    explicit FakeTextBox(const ControlSpec& spec) : Fake(spec), m_text(spec.caption) {}
    QString Text() const override { return m_text; }
    void SetText(const QString& text) override {
        // Setting the text it already has raises nothing, so a Change handler that writes the same
        // text back does not start another round.
        if (text == m_text)
            return;
        m_text = text;
        Raise(Change);
    }
    // Kept inside the text, as the real box keeps it.
    void SetSelection(int start, int length) override {
        const int size = static_cast<int>(m_text.size());
        selectionStart = std::clamp(start, 0, size);
        // Bounded by what is left after the start, which is why the start is clamped first. In a
        // text of 4 characters, start 3 and length 10 become 3 and 1.
        selectionLength = std::clamp(length, 0, size - selectionStart);
    }
    int selectionStart = 0;
    int selectionLength = 0;

private:
    QString m_text;
};

class FakeComboBox : public Fake<ComboBox> {
public:
    explicit FakeComboBox(const ControlSpec& spec) : Fake(spec), m_text(spec.caption) {}
    void AddItem(const QString& item) override { m_items << item; }
    int ListCount() const override { return static_cast<int>(m_items.size()); }
    QString List(int index) const override { return m_items.value(index); }
    // Worked out from the text, not stored: typing a text equal to an entry selects that entry,
    // any other text gives -1, and of equal entries the first is reported.
    int ListIndex() const override { return static_cast<int>(m_items.indexOf(m_text)); }
    // -1 empties the box's text and still clicks, as the real box does.
    void SetListIndex(int index) override {
        if (index < -1 || index >= m_items.size())
            return;
        m_text = index >= 0 ? m_items[index] : QString();
        // Clicks even when the index was already chosen, unlike a check box, which stays silent
        // when its value is unchanged. SetText raises nothing at all.
        Raise(Click);
    }
    QString Text() const override { return m_text; }
    void SetText(const QString& text) override { m_text = text; }

private:
    QStringList m_items;
    QString m_text;
};

class FakeCheckBox : public Captioned<CheckBox> {
public:
    using Captioned::Captioned;
    int Value() const override { return m_value; }
    void SetValue(int value) override {
        // A value outside kUnchecked to kGreyed is dropped without an event, so a caller has to
        // read Value to learn whether it was taken. Setting 1 on a checked box raises no second
        // Click.
        if (value < kUnchecked || value > kGreyed || value == m_value)
            return;
        m_value = value;
        Raise(Click);
    }

private:
    int m_value = kUnchecked;
};

using FakeButton = Captioned<CommandButton>;

class FakePicture : public Fake<PictureControl> {
public:
    using Fake::Fake;
    QImage Picture() const override { return m_picture; }
    void SetPicture(const QImage& picture) override { m_picture = picture; }
    void Repaint() override {}

private:
    QImage m_picture;
};

class FakeProgressBar : public Fake<ProgressBar> {
public:
    using Fake::Fake;
    qint64 Max() const override { return m_max; }
    void SetMax(qint64 max) override { m_max = max; }
    qint64 Value() const override { return m_value; }
    // Stored as given, with no check against the maximum.
    void SetValue(qint64 value) override { m_value = value; }
    void Repaint() override {}

private:
    qint64 m_max = 100;
    qint64 m_value = 0;
};

// The drive is the root of the volume that a path is on, as in the window.
class FakeDriveList : public Fake<DriveList> {
public:
    using Fake::Fake;
    QString Drive() const override { return QDir::toNativeSeparators(m_drive); }
    void SetDrive(const QString& drive) override {
        // Any path will do, as it is reduced to its volume. A path without one, or one on the
        // current volume, changes nothing and raises nothing.
        const QString root = DriveList::VolumeOf(drive);
        if (root.isEmpty() || root == m_drive)
            return;
        m_drive = root;
        Raise(Change);
    }

private:
    QString m_drive = DriveList::VolumeOf(QDir::currentPath());
};

class FakeDirList : public Fake<DirList> {
public:
    using Fake::Fake;
    QString Path() const override { return QDir::toNativeSeparators(m_path); }
    void SetPath(const QString& path) override {
        // An empty path or one that is not an existing folder is ignored, and the old path stays.
        if (path.isEmpty() || !QFileInfo(path).isDir())
            return;
        const QString clean = CleanFolder(path);
        const bool changed = clean != m_path;
        m_path = clean;
        // Read again even when the path is the same, so setting the current path picks up folders
        // made since; only the event depends on a change. The list is filled before the event, so
        // a handler sees the new folder's entries.
        m_subfolders = SubfoldersOf(clean);
        if (changed)
            Raise(Change);
    }
    int ListCount() const override { return static_cast<int>(m_subfolders.size()); }
    QString List(int index) const override {
        return QDir::toNativeSeparators(m_subfolders.value(index));
    }

private:
    QString m_path = CleanFolder(QDir::currentPath());
    // Initialised from m_path, so it must stay declared after it: members are initialised in the
    // order of their declaration.
    QStringList m_subfolders = SubfoldersOf(m_path);
};

class FakeFileList : public Fake<FileList> {
public:
    using Fake::Fake;
    QString Path() const override { return QDir::toNativeSeparators(m_path); }
    // Takes the same paths as the folder list but raises no event, and keeps only the path, not
    // the files in it.
    void SetPath(const QString& path) override {
        if (path.isEmpty() || !QFileInfo(path).isDir())
            return;
        m_path = DirList::CleanFolder(path);
    }

private:
    QString m_path = DirList::CleanFolder(QDir::currentPath());
};

class FakeListBox : public Fake<ListBox> {
public:
    using Fake::Fake;
    void AddItem(const QString& item) override { m_items << item; }
    void Clear() override {
        m_items.clear();
        // The index would otherwise point at an entry that is gone.
        m_index = -1;
    }
    int ListCount() const override { return static_cast<int>(m_items.size()); }
    QString List(int index) const override { return m_items.value(index); }
    int ListIndex() const override { return m_index; }
    void SetListIndex(int index) override {
        // -1 is taken and clears the selection; other indexes outside the list leave it as it was.
        // No event follows either way.
        if (index < -1 || index >= m_items.size())
            return;
        m_index = index;
    }

private:
    QStringList m_items;
    int m_index = -1;
};

class FakeListView : public Fake<ListView> {
public:
    using Fake::Fake;
    void SetReportView() override { reportView = true; }
    int AddRow(const QString& text) override {
        // The text goes into column 0, the remaining columns start empty and the row starts
        // unchecked.
        m_rows.push_back({{text}, false});
        return static_cast<int>(m_rows.size()) - 1;
    }
    int RowCount() const override { return static_cast<int>(m_rows.size()); }
    QString RowText(int row) const override {
        return IsRow(row) ? m_rows[row].texts[0] : QString();
    }
    QString SubItem(int row, int column) const override {
        // Columns count from 1 here. Column 0 is the row's own text, which RowText gives, so
        // asking for it as a sub-item yields an empty string.
        return IsRow(row) && IsSubItem(column) ? m_rows[row].texts[column] : QString();
    }
    void SetSubItem(int row, int column, const QString& text) override {
        if (IsRow(row) && IsSubItem(column))
            m_rows[row].texts[column] = text;
    }
    bool Checked(int row) const override { return IsRow(row) && m_rows[row].checked; }
    void SetChecked(int row, bool checked) override {
        if (IsRow(row))
            m_rows[row].checked = checked;
    }
    bool reportView = false;

private:
    // Taken from the design's column table, so the rows grow with it.
    static constexpr int kColumns = static_cast<int>(std::size(kListView1Columns));
    struct Row {
        std::array<QString, kColumns> texts;
        bool checked;
    };
    bool IsRow(int row) const { return row >= 0 && row < static_cast<int>(m_rows.size()); }
    static bool IsSubItem(int column) { return column >= 1 && column < kColumns; }
    std::vector<Row> m_rows;
};

// The switch has no default, so that a compiler can warn when a new kind has no case. A value
// without a case reaches the throw, which names the control's key.
std::unique_ptr<Control> MakeFake(const ControlSpec& spec) {
    switch (spec.kind) {
    case ControlKind::TabStrip:
        return std::make_unique<FakeTabStrip>(spec);
    case ControlKind::Frame:
        return std::make_unique<FakeFrame>(spec);
    case ControlKind::Label:
        return std::make_unique<FakeLabel>(spec);
    case ControlKind::TextBox:
        return std::make_unique<FakeTextBox>(spec);
    case ControlKind::ComboBox:
        return std::make_unique<FakeComboBox>(spec);
    case ControlKind::CheckBox:
        return std::make_unique<FakeCheckBox>(spec);
    case ControlKind::CommandButton:
        return std::make_unique<FakeButton>(spec);
    case ControlKind::Image:
    case ControlKind::PictureBox:
        return std::make_unique<FakePicture>(spec);
    case ControlKind::ProgressBar:
        return std::make_unique<FakeProgressBar>(spec);
    case ControlKind::DriveList:
        return std::make_unique<FakeDriveList>(spec);
    case ControlKind::DirList:
        return std::make_unique<FakeDirList>(spec);
    case ControlKind::FileList:
        return std::make_unique<FakeFileList>(spec);
    case ControlKind::ListBox:
        return std::make_unique<FakeListBox>(spec);
    case ControlKind::ListView:
        return std::make_unique<FakeListView>(spec);
    }
    throw std::logic_error("control of an unknown kind: " + spec.Key().toStdString());
}

} // namespace

FakeMainWindow::FakeMainWindow() {
    // The second argument is not needed, since a fake is built from its spec alone.
    BuildControls([](const ControlSpec& spec, Control*) { return MakeFake(spec); });
}

void FakeMainWindow::MsgBox(const QString& text) {
    // The values follow the order of ShownMessage's fields. The last three are all bool, so a
    // swapped pair would still compile. The lock is recorded as it stands now, because it may be
    // released before a test looks.
    messages.push_back({text, QString::fromLatin1(kProgramTitle), false, m_inputLocked, false});
}

void FakeMainWindow::MsgBoxInfo(const QString& text, const QString& title) {
    messages.push_back({text, title, true, m_inputLocked, false});
}

MessageAnswer FakeMainWindow::MsgBoxOkCancel(const QString& text) {
    messages.push_back({text, QString::fromLatin1(kProgramTitle), false, m_inputLocked, true});
    // With one answer queued, the first box gets it and a second box gets Ok.
    if (answers.empty())
        return MessageAnswer::Ok;
    const MessageAnswer answer = answers.front();
    answers.pop_front();
    return answer;
}

void FakeMapWindow::Show() {
    m_visible = true;
    // Counts every call, also while the window is already visible.
    ++shows;
}

void FakeMapWindow::SetPlacement(const QRect& placement) {
    // A placement too small in either direction is refused whole, leaving position and size alone.
    // ResizeMap differs: it enlarges the size to the least allowed.
    if (placement.width() < kLeastSize.width() || placement.height() < kLeastSize.height())
        return;
    m_placement = placement;
    m_size = placement.size();
}

void FakeMapWindow::Post(std::function<void()> task) {
    const std::lock_guard lock(m_mutex);
    m_posted.push_back(std::move(task));
}

int FakeMapWindow::RunPosted() {
    std::vector<std::function<void()>> tasks;
    {
        const std::lock_guard lock(m_mutex);
        // The queue is emptied under the lock but run outside it. A task that posts another would
        // otherwise lock the same mutex twice, which std::mutex does not allow. The new task waits
        // for the next call: if one of two tasks posts a third, this returns 2.
        tasks.swap(m_posted);
    }
    for (const auto& task : tasks)
        task();
    return static_cast<int>(tasks.size());
}

MapWindow& FakeMainWindow::Map() {
    // Made once and then kept, also after CloseMap, which only hides it. Until the first call
    // MadeMap gives nullptr, so a test can tell whether the program asked for the map.
    if (!m_map)
        m_map = std::make_unique<FakeMapWindow>();
    return *m_map;
}

void FakeMainWindow::ProcessEvents(int maxWaitMs) {
    ++processEventsCalls;
    // Posted tasks run before the test's callback, so the callback already sees their results.
    // Without a map window there is no queue to run.
    if (m_map)
        m_map->RunPosted();
    if (onProcessEvents)
        onProcessEvents();
    // The real window sleeps in its event loop for the slice; so does the double.
    if (maxWaitMs > 0)
        QThread::msleep(static_cast<unsigned long>(maxWaitMs));
}

void FakeMainWindow::SetInputLocked(bool locked, const Control* except) {
    m_inputLocked = locked;
    // Forgotten on unlocking, so no pointer from an earlier run is left behind; except counts only
    // while locking.
    m_unlockedControl = locked ? except : nullptr;
}

bool FakeMainWindow::TakesInput(const Control& control) const {
    // Compared by address. With no exception the pointer is null and matches no control, so the
    // lock then holds for all of them.
    return !m_inputLocked || &control == m_unlockedControl;
}

void FakeMainWindow::Click(CommandButton& button) {
    if (TakesInput(button))
        Raise(button.Click);
}

void FakeMainWindow::PressEscape() {
    Raise(EscapePressed);
}

void FakeMainWindow::ClickTab(int index) {
    if (!TakesInput(TabStrip1()))
        return;
    // The cast holds because MakeFake builds a FakeTabStrip for this kind. The index is set before
    // the event, so the handler reads the new tab, and clicking the current tab raises Click
    // again.
    static_cast<FakeTabStrip&>(TabStrip1()).selected = index;
    Raise(TabStrip1().Click);
}

void FakeMainWindow::PickFromList(ComboBox& box, int index) {
    if (TakesInput(box))
        box.SetListIndex(index);
}

void FakeMainWindow::ClickCheckBox(CheckBox& box) {
    if (TakesInput(box))
        box.SetValue(box.Value() == kUnchecked ? kChecked : kUnchecked);
}

void FakeMainWindow::TypeText(TextBox& box, const QString& text) {
    // Replaces the whole text in one step, so a typed word raises one Change and not one for each
    // character.
    if (TakesInput(box))
        box.SetText(text);
}

void FakeMainWindow::Focus(TextBox& box) {
    if (!TakesInput(box))
        return;
    // The handlers run in this order, focus first and then the click, so a selection set in
    // GotFocus can still be changed in Click.
    Raise(box.GotFocus);
    Raise(box.Click);
}

void FakeMainWindow::LeaveField(TextBox& box) {
    if (TakesInput(box))
        Raise(box.LostFocus);
}

void FakeMainWindow::PressEnter(TextBox& box) {
    if (TakesInput(box))
        Raise(box.EnterPressed);
}

void FakeMainWindow::TypeText(ComboBox& box, const QString& text) {
    if (!TakesInput(box))
        return;
    // Set before the proposals are asked for, so a handler that reads the box finds the typed
    // text.
    box.SetText(text);
    std::vector<int> shown;
    // Indexes outside the list are skipped and do not use up a place; once kMaxProposals are kept,
    // the rest are dropped. Without a handler the list stays empty.
    if (box.Proposals)
        for (const int index : box.Proposals(text))
            if (index >= 0 && index < box.ListCount() &&
                static_cast<int>(shown.size()) < ComboBox::kMaxProposals)
                shown.push_back(index);
    // The box's earlier proposals go first, which leaves at most one entry for each box. Proposed
    // stops at the first match and would otherwise return outdated ones.
    std::erase_if(m_proposed, [&box](const auto& entry) { return entry.first == &box; });
    m_proposed.emplace_back(&box, std::move(shown));
}

void FakeMainWindow::PressEnter(ComboBox& box) {
    if (TakesInput(box))
        Raise(box.EnterPressed);
}

void FakeMainWindow::LeaveField(ComboBox& box) {
    if (TakesInput(box))
        Raise(box.LostFocus);
}

// Returns a copy, empty for a box that nothing was typed into.
std::vector<int> FakeMainWindow::Proposed(const ComboBox& box) const {
    for (const auto& [proposing, indexes] : m_proposed)
        if (proposing == &box)
            return indexes;
    return {};
}

void FakeMainWindow::PickProposal(ComboBox& box, int row) {
    // Works on a copy, as the Click handler may type into a box and so change m_proposed. The row
    // counts within the proposals, not the list: with 4 and 7 proposed, row 1 picks entry 7.
    const std::vector<int> shown = Proposed(box);
    if (TakesInput(box) && row >= 0 && row < static_cast<int>(shown.size()))
        box.SetListIndex(shown[static_cast<std::size_t>(row)]);
}

void FakeMainWindow::DoubleClick(PictureControl& picture) {
    if (TakesInput(picture))
        Raise(picture.DoubleClick);
}

void FakeMainWindow::DragMap(QPoint delta) {
    // MapTakesInput also makes sure that the map window exists, so it has to be asked before m_map
    // is used. Under the lock the map refuses everything, even when one control is left unlocked.
    if (MapTakesInput() && m_map->Dragged)
        m_map->Dragged(delta);
}

void FakeMainWindow::WheelMap(int steps, QPoint at) {
    if (MapTakesInput() && m_map->Wheeled)
        m_map->Wheeled(steps, at);
}

void FakeMainWindow::DoubleClickMap(QPoint at) {
    if (MapTakesInput() && m_map->DoubleClicked)
        m_map->DoubleClicked(at);
}

void FakeMainWindow::ResizeMap(QSize size) {
    if (!MapTakesInput())
        return;
    // Each side is raised to its minimum separately. The placement keeps its upper left corner and
    // takes the same size, and both are set before Resized, so its handler reads the new view
    // size.
    m_map->m_size = size.expandedTo(MapWindow::kLeastSize);
    m_map->m_placement.setSize(m_map->m_size);
    if (m_map->Resized)
        m_map->Resized();
}

void FakeMainWindow::CloseMap() {
    if (!MapTakesInput())
        return;
    // Hidden before the event, so the handler finds the window no longer visible. It can be shown
    // again later.
    m_map->m_visible = false;
    if (m_map->Closed)
        m_map->Closed();
}

std::pair<int, int> FakeMainWindow::Selection(const TextBox& box) const {
    // Casting to a reference throws std::bad_cast for a text box that is not one of these fakes,
    // instead of giving a null pointer.
    const auto& fake = dynamic_cast<const FakeTextBox&>(box);
    return {fake.selectionStart, fake.selectionLength};
}

} // namespace kestrel::test
