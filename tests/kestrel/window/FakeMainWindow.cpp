#include "FakeMainWindow.h"

#include <QFileInfo>
#include <QThread>
#include <memory>
#include <stdexcept>

namespace kestrel::testing {

namespace {

void Raise(const Event& event) {
    if (event)
        event();
}

QRect Pixels(const TwipsRect& r) {
    return QRect(r.left / kTwipsPerPixel, r.top / kTwipsPerPixel, r.width / kTwipsPerPixel,
                 r.height / kTwipsPerPixel);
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

class FakeTabStrip : public Fake<TabStrip> {
public:
    using Fake::Fake;
    int SelectedIndex() const override { return selected; }
    int selected = 1;
};

class FakeFrame : public Fake<Frame> {
public:
    explicit FakeFrame(const ControlSpec& spec) : Fake(spec), m_rect(Pixels(spec.place)) {}
    QRect Geometry() const override { return m_rect; }
    void SetGeometry(const QRect& rect) override { m_rect = rect; }

private:
    QRect m_rect;
};

class FakeLabel : public Fake<Label> {
public:
    explicit FakeLabel(const ControlSpec& spec) : Fake(spec), m_caption(spec.caption) {}
    QString Caption() const override { return m_caption; }
    void SetCaption(const QString& caption) override { m_caption = caption; }
    void Repaint() override {}

private:
    QString m_caption;
};

class FakeTextBox : public Fake<TextBox> {
public:
    explicit FakeTextBox(const ControlSpec& spec) : Fake(spec), m_text(spec.caption) {}
    QString Text() const override { return m_text; }
    void SetText(const QString& text) override {
        if (text == m_text)
            return;
        m_text = text;
        Raise(Change);
    }
    void SetSelection(int start, int length) override {
        selectionStart = start;
        selectionLength = length;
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
    int ListIndex() const override { return static_cast<int>(m_items.indexOf(m_text)); }
    void SetListIndex(int index) override {
        if (index < 0 || index >= m_items.size())
            throw std::out_of_range("list index outside the list");
        m_text = m_items[index];
        Raise(Click);
    }
    QString Text() const override { return m_text; }
    void SetText(const QString& text) override { m_text = text; }

private:
    QStringList m_items;
    QString m_text;
};

class FakeCheckBox : public Fake<CheckBox> {
public:
    explicit FakeCheckBox(const ControlSpec& spec) : Fake(spec), m_caption(spec.caption) {}
    int Value() const override { return m_value; }
    void SetValue(int value) override {
        if (value < kUnchecked || value > kGreyed)
            throw std::out_of_range("check box value outside 0 to 2");
        if (value == m_value)
            return;
        m_value = value;
        Raise(Click);
    }
    QString Caption() const override { return m_caption; }
    void SetCaption(const QString& caption) override { m_caption = caption; }

private:
    int m_value = kUnchecked;
    QString m_caption;
};

class FakeButton : public Fake<CommandButton> {
public:
    explicit FakeButton(const ControlSpec& spec) : Fake(spec), m_caption(spec.caption) {}
    QString Caption() const override { return m_caption; }
    void SetCaption(const QString& caption) override { m_caption = caption; }

private:
    QString m_caption;
};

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
    void SetValue(qint64 value) override { m_value = value; }
    void Repaint() override {}

private:
    qint64 m_max = 100;
    qint64 m_value = 0;
};

class FakeDriveList : public Fake<DriveList> {
public:
    using Fake::Fake;
    QString Drive() const override { return m_drive; }
    void SetDrive(const QString& drive) override {
        if (drive == m_drive)
            return;
        m_drive = drive;
        Raise(Change);
    }

private:
    QString m_drive = QDir::rootPath();
};

class FakeDirList : public Fake<DirList> {
public:
    using Fake::Fake;
    QString Path() const override { return m_path; }
    void SetPath(const QString& path) override {
        const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        if (clean == m_path)
            return;
        m_path = clean;
        Raise(Change);
    }
    int ListCount() const override { return static_cast<int>(Subfolders().size()); }
    QString List(int index) const override { return Subfolders().value(index); }

private:
    QStringList Subfolders() const {
        QStringList paths;
        const QDir dir(m_path);
        for (const QString& name :
             dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name))
            paths << dir.filePath(name);
        return paths;
    }
    QString m_path = QDir::currentPath();
};

class FakeFileList : public Fake<FileList> {
public:
    using Fake::Fake;
    QString Path() const override { return m_path; }
    void SetPath(const QString& path) override { m_path = path; }

private:
    QString m_path = QDir::currentPath();
};

class FakeListBox : public Fake<ListBox> {
public:
    using Fake::Fake;
    void AddItem(const QString& item) override { m_items << item; }
    void Clear() override {
        m_items.clear();
        m_index = -1;
    }
    int ListCount() const override { return static_cast<int>(m_items.size()); }
    QString List(int index) const override { return m_items.value(index); }
    int ListIndex() const override { return m_index; }
    void SetListIndex(int index) override { m_index = index; }

private:
    QStringList m_items;
    int m_index = -1;
};

class FakeListView : public Fake<ListView> {
public:
    using Fake::Fake;
    void SetReportView() override { reportView = true; }
    int AddRow(const QString& text) override {
        m_rows.push_back({text, {}, {}, false});
        return static_cast<int>(m_rows.size()) - 1;
    }
    int RowCount() const override { return static_cast<int>(m_rows.size()); }
    QString RowText(int row) const override { return m_rows.at(row).text; }
    QString SubItem(int row, int column) const override {
        return column == 1 ? m_rows.at(row).sub1 : m_rows.at(row).sub2;
    }
    void SetSubItem(int row, int column, const QString& text) override {
        (column == 1 ? m_rows.at(row).sub1 : m_rows.at(row).sub2) = text;
    }
    bool Checked(int row) const override { return m_rows.at(row).checked; }
    void SetChecked(int row, bool checked) override { m_rows.at(row).checked = checked; }
    bool reportView = false;

private:
    struct Row {
        QString text, sub1, sub2;
        bool checked;
    };
    std::vector<Row> m_rows;
};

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
    BuildControls([](const ControlSpec& spec, Control*) { return MakeFake(spec); });
}

void FakeMainWindow::MsgBox(const QString& text) {
    messages.push_back({text, QString::fromLatin1(kProgramTitle), false, false});
}

void FakeMainWindow::MsgBoxInfo(const QString& text, const QString& title) {
    messages.push_back({text, title, true, false});
}

MessageAnswer FakeMainWindow::MsgBoxOkCancel(const QString& text) {
    messages.push_back({text, QString::fromLatin1(kProgramTitle), false, true});
    if (answers.empty())
        return MessageAnswer::Ok;
    const MessageAnswer answer = answers.front();
    answers.pop_front();
    return answer;
}

void FakeMainWindow::ProcessEvents(int maxWaitMs) {
    ++processEventsCalls;
    if (onProcessEvents)
        onProcessEvents();
    // The real window sleeps in its event loop for the slice; so does the double.
    if (maxWaitMs > 0)
        QThread::msleep(static_cast<unsigned long>(maxWaitMs));
}

void FakeMainWindow::SetInputLocked(bool locked, const Control* except) {
    m_inputLocked = locked;
    m_unlockedControl = locked ? except : nullptr;
}

void FakeMainWindow::Click(CommandButton& button) {
    if (m_inputLocked && &button != m_unlockedControl)
        return; // a locked control takes no click
    Raise(button.Click);
}

void FakeMainWindow::PressEscape() {
    Raise(EscapePressed);
}

void FakeMainWindow::ClickTab(int index) {
    static_cast<FakeTabStrip&>(TabStrip1()).selected = index;
    Raise(TabStrip1().Click);
}

void FakeMainWindow::PickFromList(ComboBox& box, int index) {
    box.SetListIndex(index);
}

void FakeMainWindow::ClickCheckBox(CheckBox& box) {
    box.SetValue(box.Value() == kChecked ? kUnchecked : kChecked);
}

void FakeMainWindow::TypeText(TextBox& box, const QString& text) {
    box.SetText(text);
}

void FakeMainWindow::Focus(TextBox& box) {
    Raise(box.GotFocus);
    Raise(box.Click);
}

void FakeMainWindow::LeaveField(TextBox& box) {
    Raise(box.LostFocus);
}

std::pair<int, int> FakeMainWindow::Selection(const TextBox& box) const {
    const auto& fake = dynamic_cast<const FakeTextBox&>(box);
    return {fake.selectionStart, fake.selectionLength};
}

} // namespace kestrel::testing
