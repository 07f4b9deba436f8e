#pragma once

#include "ControlTable.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace kestrel {

// The window's controls as the program logic sees them. The toolkit layer and the test double
// implement these; the program logic uses nothing else of the window.
//
// A value set by the program raises the same event as the user's action: setting a text box's
// text raises Change (when the text differs), setting a combo box's list index raises Click,
// setting a check box's value raises Click (when the value differs), setting a drive or folder
// raises Change. Implementations call the handler after the new value is in place. An event
// handler that is not set is ignored. A value a control cannot take (a list index outside the
// list, a check box value that is no CheckState, a row that does not exist) is ignored and
// raises nothing.
using Event = std::function<void()>;

class Control {
public:
    explicit Control(const ControlSpec& spec) : m_spec(spec) {}
    virtual ~Control() = default;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    const ControlSpec& Spec() const { return m_spec; }
    QString Name() const { return QString::fromLatin1(m_spec.name); }
    ControlKind Kind() const { return m_spec.kind; }

    virtual bool IsVisible() const = 0;
    virtual void SetVisible(bool visible) = 0;

private:
    const ControlSpec& m_spec;
};

class TabStrip : public Control {
public:
    using Control::Control;
    virtual int SelectedIndex() const = 0; // counted from 1
    Event Click;
};

class Frame : public Control {
public:
    using Control::Control;
    // In pixels, the window's scale unit.
    virtual QRect Geometry() const = 0;
    virtual void SetGeometry(const QRect& rect) = 0;
};

class Label : public Control {
public:
    using Control::Control;
    virtual QString Caption() const = 0;
    virtual void SetCaption(const QString& caption) = 0;
    virtual void Repaint() = 0;
};

class TextBox : public Control {
public:
    using Control::Control;
    virtual QString Text() const = 0;
    virtual void SetText(const QString& text) = 0;
    virtual void SetSelection(int start, int length) = 0;
    Event Change;
    Event Click;
    Event GotFocus;
    Event LostFocus;
    Event EnterPressed; // the user pressed Enter (Return) in the box
};

class ComboBox : public Control {
public:
    using Control::Control;
    virtual void AddItem(const QString& item) = 0;
    virtual int ListCount() const = 0;
    virtual QString List(int index) const = 0;
    virtual int ListIndex() const = 0; // -1 when the text is not a list entry
    virtual void SetListIndex(int index) = 0;
    virtual QString Text() const = 0;
    virtual void SetText(const QString& text) = 0;
    Event Click; // an entry picked from the list
    // The user pressed Enter in the box's text, or the focus left the box for another control;
    // the text is as typed (Enter on a typed entry's name is no pick).
    Event EnterPressed;
    Event LostFocus;
    // When set, the box proposes entries as the user types: it asks for the list indexes of the
    // entries to offer for the text typed so far and shows at most kMaxProposals of them, in
    // that order, under the box. Picking one (mouse, or Enter on the highlighted one) sets the
    // list index, which clicks. Not asked when the program sets the text.
    using ProposalsFor = std::function<std::vector<int>(const QString& typed)>;
    ProposalsFor Proposals;
    static constexpr int kMaxProposals = 10;
};

enum CheckState : int { kUnchecked = 0, kChecked = 1, kGreyed = 2 };

class CheckBox : public Control {
public:
    using Control::Control;
    virtual int Value() const = 0; // a CheckState
    virtual void SetValue(int value) = 0;
    virtual QString Caption() const = 0;
    virtual void SetCaption(const QString& caption) = 0;
    Event Click;
};

class CommandButton : public Control {
public:
    using Control::Control;
    virtual QString Caption() const = 0;
    virtual void SetCaption(const QString& caption) = 0;
    Event Click;
};

// The image control and the picture box: both show one picture; a null QImage is no picture.
class PictureControl : public Control {
public:
    using Control::Control;
    virtual QImage Picture() const = 0;
    virtual void SetPicture(const QImage& picture) = 0;
    bool HasPicture() const { return !Picture().isNull(); }
    virtual void Repaint() = 0;
    Event DoubleClick; // the user double-clicked the picture
};

class ProgressBar : public Control {
public:
    using Control::Control;
    // Counts can exceed 32 bits for very large areas; the toolkit scales them for display.
    virtual qint64 Max() const = 0;
    virtual void SetMax(qint64 max) = 0;
    virtual qint64 Value() const = 0;
    virtual void SetValue(qint64 value) = 0;
    virtual void Repaint() = 0;
};

// The list of mounted volumes; a drive is the root path of a volume. Setting a path takes the
// drive of the volume that holds it; a path on no volume is ignored.
class DriveList : public Control {
public:
    using Control::Control;
    virtual QString Drive() const = 0;
    virtual void SetDrive(const QString& drive) = 0;
    Event Change;

    // The root path of the volume that holds path; empty when path is on no mounted volume.
    static QString VolumeOf(const QString& path);
};

// The folder tree: its path is the current folder, its entries are that folder's subfolders.
// A path that is no folder is ignored; the same folder again is read again but is no change.
class DirList : public Control {
public:
    using Control::Control;
    virtual QString Path() const = 0;
    virtual void SetPath(const QString& path) = 0;
    virtual int ListCount() const = 0;
    virtual QString List(int index) const = 0; // full path of the subfolder
    Event Change;

    // path absolute, without "." and ".." steps or doubled separators, as the lists keep it.
    static QString CleanFolder(const QString& path);
    // The subfolders of folder, full paths, in name order regardless of case, hidden ones left
    // out.
    static QStringList SubfoldersOf(const QString& folder);
};

// The files of a folder; a path that is no folder is ignored.
class FileList : public Control {
public:
    using Control::Control;
    virtual QString Path() const = 0;
    virtual void SetPath(const QString& path) = 0;

    // The names of the files in folder, in name order regardless of case, hidden ones left out.
    static QStringList FilesOf(const QString& folder);
};

class ListBox : public Control {
public:
    using Control::Control;
    virtual void AddItem(const QString& item) = 0;
    virtual void Clear() = 0;
    virtual int ListCount() const = 0;
    virtual QString List(int index) const = 0;
    virtual int ListIndex() const = 0;
    virtual void SetListIndex(int index) = 0;
};

class ListView : public Control {
public:
    using Control::Control;
    virtual void SetReportView() = 0;
    virtual int AddRow(const QString& text) = 0; // returns the new row's index, from 0
    virtual int RowCount() const = 0;
    virtual QString RowText(int row) const = 0;
    virtual QString SubItem(int row, int column) const = 0; // column 1 or 2
    virtual void SetSubItem(int row, int column, const QString& text) = 0;
    virtual bool Checked(int row) const = 0;
    virtual void SetChecked(int row, bool checked) = 0;
};

} // namespace kestrel
