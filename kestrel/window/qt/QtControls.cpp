#include "QtControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStorageInfo>
#include <QTabBar>
#include <QTreeWidget>
#include <QWheelEvent>
#include <algorithm>
#include <stdexcept>
#include <utility>

namespace kestrel {

namespace {

int TwipsToPixel(int twips) {
    const int half = kTwipsPerPixel / 2;
    return twips >= 0 ? (twips + half) / kTwipsPerPixel : -((-twips + half) / kTwipsPerPixel);
}

// Focus that comes and goes with the whole window (another program activated, a message box
// shown) or with a popup menu is no change of focus between the window's controls.
bool IsFocusChange(Qt::FocusReason reason) {
    return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
}

// Labels and message boxes show line breaks as the program writes them, CR LF included.
QString DisplayText(const QString& text) {
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

void UseInactiveBorderBackground(QWidget* widget) {
    // Qt has no colour of inactive window borders; the inactive window background is the
    // colour that the classic border had.
    QPalette palette = widget->palette();
    const QColor colour = palette.color(QPalette::Inactive, QPalette::Window);
    for (const QPalette::ColorGroup group :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Base, colour);
    widget->setPalette(palette);
}

// The parts every Qt control shares: the widget, placed and named as its control table entry says,
// and its own visibility flag, which is what the program sets (the widget is only really visible
// once the window and every enclosing frame are).
template <typename Interface, typename WidgetType>
class QtControlOf : public Interface, public QtControl {
public:
    QtControlOf(const ControlSpec& spec, WidgetType* widget, EventDispatch& dispatch)
        : Interface(spec), m_widget(widget), m_dispatch(dispatch),
          m_visible((spec.flags & kHidden) == 0) {
        m_widget->setObjectName(spec.Key());
        m_widget->setGeometry(TwipsToPixels(spec.place));
        if ((spec.flags & kBold) != 0) {
            QFont font = m_widget->font();
            font.setBold(true);
            m_widget->setFont(font);
        }
        m_widget->setVisible(m_visible);
    }

    QWidget* Widget() const override { return m_widget; }
    bool IsVisible() const override { return m_visible; }
    void SetVisible(bool visible) override {
        m_visible = visible;
        m_widget->setVisible(visible);
    }

protected:
    void Raise(const Event& event) { m_dispatch.Raise(event); }

    WidgetType* const m_widget;

private:
    EventDispatch& m_dispatch;
    bool m_visible;
};

// The tabs along the top and the panel below them; the pages lie over the panel.
class TabStripWidget : public QWidget {
public:
    explicit TabStripWidget(QWidget* parent) : QWidget(parent), m_bar(new QTabBar(this)) {
        for (const char* caption : kTabCaptions)
            m_bar->addTab(QString::fromLatin1(caption));
        m_bar->setDrawBase(false);
        m_bar->setExpanding(false);
        m_bar->move(2, 0);
        m_bar->resize(m_bar->sizeHint());
    }
    QTabBar* Bar() const { return m_bar; }

protected:
    // The panel's raised border, drawn here: the style's tab panel would start a pool of
    // painter threads at the first paint.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect panel = rect().adjusted(0, m_bar->height() - 1, -1, -1);
        painter.setPen(palette().color(QPalette::Light));
        painter.drawLine(panel.topLeft(), panel.topRight());
        painter.drawLine(panel.topLeft(), panel.bottomLeft());
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawLine(panel.bottomLeft(), panel.bottomRight());
        painter.drawLine(panel.topRight(), panel.bottomRight());
    }

private:
    QTabBar* m_bar;
};

class QtTabStrip : public QtControlOf<TabStrip, TabStripWidget> {
public:
    QtTabStrip(const ControlSpec& spec, QWidget* parent, EventDispatch& dispatch)
        : QtControlOf(spec, new TabStripWidget(parent), dispatch) {
        // A change of the selected tab, by mouse or keyboard, is the strip's click.
        QObject::connect(m_widget->Bar(), &QTabBar::currentChanged, m_widget,
                         [this](int) { Raise(Click); });
    }
    int SelectedIndex() const override { return m_widget->Bar()->currentIndex() + 1; }
};

// A frame: an etched border with the caption, if any, set into its top edge. Drawn here rather
// than by QGroupBox, whose border the Fusion style loads as a picture, and loading the first
// picture costs a start-up the time to load every image format plugin.
class FrameWidget : public QWidget {
public:
    FrameWidget(const QString& caption, QWidget* parent) : QWidget(parent), m_caption(caption) {
        setAccessibleName(caption);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QFontMetrics metrics = fontMetrics();
        const int top = m_caption.isEmpty() ? 0 : metrics.height() / 2;
        const QRect border = rect().adjusted(0, top, -1, -1);
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawRect(border.adjusted(0, 0, -1, -1));
        painter.setPen(palette().color(QPalette::Light));
        painter.drawRect(border.adjusted(1, 1, 0, 0));
        if (m_caption.isEmpty())
            return;
        const int indent = 6;
        const QRect text(indent, 0, metrics.horizontalAdvance(m_caption) + 4, metrics.height());
        painter.fillRect(text, palette().color(QPalette::Window));
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(text, Qt::AlignCenter | Qt::TextSingleLine, m_caption);
    }

private:
    QString m_caption;
};

class QtFrame : public QtControlOf<Frame, FrameWidget> {
public:
    QtFrame(const ControlSpec& spec, QWidget* parent, EventDispatch& dispatch)
        : QtControlOf(spec, new FrameWidget(spec.caption, parent), dispatch) {}
    QRect Geometry() const override { return m_widget->geometry(); }
    void SetGeometry(const QRect& rect) override { m_widget->setGeometry(rect); }
};

class QtLabel : public QtControlOf<Label, QLabel> {
public:
    QtLabel(const ControlSpec& spec, QWidget* parent, EventDispatch& dispatch)
        : QtControlOf(spec, new QLabel(parent), dispatch) {
        m_widget->setTextFormat(Qt::PlainText);
        m_widget->setWordWrap(true);
        m_widget->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        SetCaption(spec.caption);
    }
    QString Caption() const override { return m_caption; }
    void SetCaption(const QString& caption) override {
        m_caption = caption;
        m_widget->setText(DisplayText(caption));
    }
    void Repaint() override { m_widget->repaint(); }

private:
    QString m_caption;
};

class TextBoxEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    std::function<void()> FocusGained;
    std::function<void()> FocusLost;
    std::function<void()> Pressed;

protected:
    void focusInEvent(QFocusEvent* event) override {
        QLineEdit::focusInEvent(event);
        if (IsFocusChange(event->reason()) && FocusGained)
            FocusGained();
        m_keepSelection = event->reason() == Qt::MouseFocusReason && hasSelectedText();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QLineEdit::focusOutEvent(event);
        if (IsFocusChange(event->reason()) && FocusLost)
            FocusLost();
    }
    // A selection that the got-focus handler made (the permalink box selects its whole text, so
    // that a paste replaces it) survives the click that brought the focus; the press would
    // otherwise put the cursor where it hit.
    void mousePressEvent(QMouseEvent* event) override {
        const bool keep = std::exchange(m_keepSelection, false);
        if (!keep || event->button() != Qt::LeftButton)
            QLineEdit::mousePressEvent(event);
        if (event->button() == Qt::LeftButton && Pressed)
            Pressed();
    }

private:
    bool m_keepSelection = false;
};

class QtTextBox : public QtControlOf<TextBox, TextBoxEdit> {
public:
    QtTextBox(const ControlSpec& spec, QWidget* parent, EventDispatch& dispatch)
        : QtControlOf(spec, new TextBoxEdit(spec.caption, parent), dispatch) {
        m_widget->setCursorPosition(0);
        if ((spec.flags & kReadOnly) != 0)
            m_widget->setReadOnly(true);
        if ((spec.flags & kInactiveBorder) != 0)
            UseInactiveBorderBackground(m_widget);
        // textChanged covers the user's typing and SetText alike, and only a real change.
        QObject::connect(m_widget, &QLineEdit::textChanged, m_widget,
                         [this](const QString&) { Raise(Change); });
        m_widget->FocusGained = [this] { Raise(GotFocus); };
        m_widget->FocusLost = [this] { Raise(LostFocus); };
        m_widget->Pressed = [this] { Raise(Click); };
    }
    QString Text() const override { return m_widget->text(); }
    void SetText(const QString& text) override {
        m_widget->setText(text);
        // Show the beginning of a long text, unless the change handler selected a part.
        if (!m_widget->hasSelectedText())
            m_widget->setCursorPosition(0);
    }
    void SetSelection(int start, int length) override {
        const int size = static_cast<int>(m_widget->text().size());
        start = std::clamp(start, 0, size);
        length = std::clamp(length, 0, size - start);
        if (length > 0)
            m_widget->setSelection(start, length);
        else
            m_widget->setCursorPosition(start);
    }
};

// An editable combo box whose appended entries are kept back and inserted in one go when the
// user first reaches for the list (opens it, or steps through it by key or wheel): the box shows
// its text alone, so the city box's thousands of entries cost the start-up nothing.
class ComboWidget : public QComboBox {
public:
    using QComboBox::QComboBox;
    std::function<void()> BeforeUse;

protected:
    void showPopup() override {
        Use();
        QComboBox::showPopup();
    }
    void keyPressEvent(QKeyEvent* event) override {
        Use();
        QComboBox::keyPressEvent(event);
    }
    void wheelEvent(QWheelEvent* event) override {
        Use();
        QComboBox::wheelEvent(event);
    }

private:
    void Use() {
        if (BeforeUse)
            BeforeUse();
    }
};

class QtComboBox : public QtControlOf<ComboBox, ComboWidget> {
public:
    QtComboBox(const ControlSpec& spec, QWidget* parent, EventDispatch& dispatch)
        : QtControlOf(spec, new ComboWidget(parent), dispatch) {
        QComboBox* combo = m_widget;
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        if (auto* list = qobject_cast<QListView*>(combo->view()))
            list->setUniformItemSizes(true);

        // Qt takes a typed text that matches an entry as a pick when the user presses Enter or
        // leaves the box, and puts the entry's spelling in the box. Here only a pick from the
        // list, by mouse, arrow keys or wheel, is a click, and the typed text stays as typed.
        // Slots run in connection order: these run before and after the combo box's own.
        auto* edit = new QLineEdit(combo);
        const auto typingBegins = [this] {
            m_typing = true;
            m_typedText = m_widget->lineEdit()->text();
        };
        const auto typingEnds = [this] {
            m_typing = false;
            if (m_widget->currentText() != m_typedText)
                m_widget->setEditText(m_typedText);
        };
        QObject::connect(edit, &QLineEdit::returnPressed, combo, typingBegins);
        QObject::connect(edit, &QLineEdit::editingFinished, combo, typingBegins);
        combo->setLineEdit(edit);
        QObject::connect(edit, &QLineEdit::returnPressed, combo, typingEnds);
        QObject::connect(edit, &QLineEdit::editingFinished, combo, typingEnds);
        combo->setCompleter(nullptr);

        combo->setEditText(spec.caption);
        edit->setCursorPosition(0);
        QObject::connect(combo, &QComboBox::activated, combo, [this](int) {
            if (!m_typing)
                Raise(Click);
        });
        m_widget->BeforeUse = [this] { InsertPending(); };
    }

    void AddItem(const QString& item) override { m_pending.append(item); }
    int ListCount() const override {
        return m_widget->count() + static_cast<int>(m_pending.size());
    }
    QString List(int index) const override {
        if (index >= 0 && index < m_widget->count())
            return m_widget->itemText(index);
        const qsizetype pending = index - m_widget->count();
        return pending >= 0 && pending < m_pending.size() ? m_pending.at(pending) : QString();
    }
    int ListIndex() const override {
        const QString text = m_widget->currentText();
        const int current = m_widget->currentIndex();
        if (current >= 0 && m_widget->itemText(current) == text)
            return current;
        const int found = m_widget->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (found >= 0)
            return found;
        const qsizetype pending = m_pending.indexOf(text);
        return pending >= 0 ? m_widget->count() + static_cast<int>(pending) : -1;
    }
    void SetListIndex(int index) override {
        InsertPending();
        if (index < -1 || index >= m_widget->count())
            return;
        m_widget->setCurrentIndex(index);
        // The same index again still puts the entry's text back into the box.
        m_widget->setEditText(index >= 0 ? m_widget->itemText(index) : QString());
        m_widget->lineEdit()->setCursorPosition(0);
        Raise(Click);
    }
    QString Text() const override { return m_widget->currentText(); }
    void SetText(const QString& text) override {
        m_widget->setEditText(text);
        m_widget->lineEdit()->setCursorPosition(0);
    }

private:
    // Appending entries leaves the box's text as it was; the list stands at the entry that the
    // text names, so that the arrow keys step on from there.
    void InsertPending() {
        if (m_pending.isEmpty())
            return;
        const QString text = m_widget->currentText();
        const int index = ListIndex();
        m_widget->addItems(m_pending);
        m_pending.clear();
        m_widget->setCurrentIndex(index);
        if (m_widget->currentText() != text) {
            m_widget->setEditText(text);
            m_widget->lineEdit()->setCursorPosition(0);
        }
    }

    QStringList m_pending;
    bool m_typing = false;
    QString m_typedText;
};

class CheckBoxWidget : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    // The user checks and unchecks; only the program greys a box, and a click on a greyed box
    // clears it.
    void nextCheckState() override {
        setCheckState(checkState() == Qt::Unchecked ? Qt::Checked : Qt::Unchecked);
    }
};

class QtCheckBox : public QtControlOf<CheckBox, CheckBoxWidget> {
public:
    QtCheckBox(const ControlSpec& spec, QWidget* parent, EventDispatch& dispatch)
        : QtControlOf(spec, new CheckBoxWidget(spec.caption, parent), dispatch) {
        // clicked comes from the user's mouse or keyboard only, never from setCheckState.
        QObject::connect(m_widget, &QCheckBox::clicked, m_widget, [this] { Raise(Click); });
    }
    int Value() const override {
        switch (m_widget->checkState()) {
        case Qt::Checked:
            return kChecked;
        case Qt::PartiallyChecked:
            return kGreyed;
        case Qt::Unchecked:
            break;
        }
        return kUnchecked;
    }
    void SetValue(int value) override {
        if (value < kUnchecked || value > kGreyed || value == Value())
            return;
        m_widget->setCheckState(value == kChecked  ? Qt::Checked
                                : value == kGreyed ? Qt::PartiallyChecked
                                                   : Qt::Unchecked);
        Raise(Click);
    }
    QString Caption() const override { return m_widget->text(); }
    void SetCaption(const QString& caption) override { m_widget->setText(caption); }
};

class QtCommandButton : public QtControlOf<CommandButton, QPushButton> {
public:
    QtCommandButton(const ControlSpec& spec, QWidget* parent, EventDispatch& dispatch)
        : QtControlOf(spec, new QPushButton(spec.caption, parent), dispatch) {
        QObject::connect(m_widget, &QPushButton::clicked, m_widget, [this] { Raise(Click); });
    }
    QString Caption() const override { return m_widget->text(); }
    void SetCaption(const QString& caption) override { m_widget->setText(caption); }
};

// Shows a picture at its own size from the top left corner, cut off at the edges.
class PictureWidget : public QFrame {
public:
    using QFrame::QFrame;
    // The picture is kept as it is, shared, and drawn from there: a pixmap made of each one
    // would copy every tile of a run, though only a few a second are ever painted.
    void SetPicture(const QImage& picture) {
        m_picture = picture;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QFrame::paintEvent(event);
        if (m_picture.isNull())
            return;
        QPainter painter(this);
        painter.setClipRect(contentsRect());
        painter.drawImage(contentsRect().topLeft(), m_picture);
    }

private:
    QImage m_picture;
};

class QtPicture : public QtControlOf<PictureControl, PictureWidget> {
public:
    QtPicture(const ControlSpec& spec, QWidget* parent, EventDispatch& dispatch)
        : QtControlOf(spec, new PictureWidget(parent), dispatch) {
        if (spec.kind == ControlKind::PictureBox) {
            m_widget->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
            m_widget->setAutoFillBackground(true);
        }
    }
    QImage Picture() const override { return m_picture; }
    void SetPicture(const QImage& picture) override {
        m_picture = picture;
        m_widget->SetPicture(picture);
    }
    void Repaint() override { m_widget->repaint(); }

private:
    QImage m_picture;
};

// A progress bar drawn plainly, a sunken groove filled from the left in the highlight colour:
// the style's bar would start a pool of painter threads at the first paint.
class ProgressWidget : public QProgressBar {
public:
    using QProgressBar::QProgressBar;
    // QProgressBar::setValue paints the whole window at once whenever it thinks the bar moved
    // far enough since its own paint, which this paintEvent never records: with updates off
    // for the change it only marks the bar for the next paint, as every other control does.
    void SetShown(int value) {
        if (value == this->value())
            return;
        if (!updatesEnabled()) {
            setValue(value); // paints nothing now anyway
            return;
        }
        setUpdatesEnabled(false);
        setValue(value);
        setUpdatesEnabled(true); // marks the bar for the next paint
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect groove = rect().adjusted(0, 0, -1, -1);
        painter.fillRect(groove, palette().color(QPalette::Base));
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawRect(groove);
        const int span = maximum() - minimum();
        if (span <= 0 || value() <= minimum())
            return;
        const QRect inside = groove.adjusted(2, 2, -1, -1);
        const int filled =
            static_cast<int>(static_cast<qint64>(inside.width()) * (value() - minimum()) / span);
        painter.fillRect(QRect(inside.topLeft(), QSize(filled, inside.height())),
                         palette().color(QPalette::Highlight));
    }
};

// Keeps the 64-bit maximum and value as the program sets them and shows the value's share of
// the maximum; a value beyond the maximum shows a full bar.
class QtProgressBar : public QtControlOf<ProgressBar, ProgressWidget> {
public:
    static constexpr int kDisplayRange = 10000;

    QtProgressBar(const ControlSpec& spec, QWidget* parent, EventDispatch& dispatch)
        : QtControlOf(spec, new ProgressWidget(parent), dispatch) {
        m_widget->setRange(0, kDisplayRange);
        m_widget->setTextVisible(false);
        Show();
    }
    qint64 Max() const override { return m_max; }
    void SetMax(qint64 max) override {
        m_max = max;
        Show();
    }
    qint64 Value() const override { return m_value; }
    void SetValue(qint64 value) override {
        m_value = value;
        Show();
    }
    void Repaint() override { m_widget->repaint(); }

private:
    void Show() {
        int shown = 0;
        if (m_max > 0 && m_value > 0) {
            const double share =
                m_value >= m_max ? 1.0 : static_cast<double>(m_value) / static_cast<double>(m_max);
            shown = static_cast<int>(share * kDisplayRange);
        }
        m_widget->SetShown(shown);
    }

    qint64 m_max = 100;
    qint64 m_value = 0;
};

// The volume that holds path, as its root path; empty when path is on no mounted volume.
QString VolumeOf(const QString& path) {
    if (path.isEmpty() || !QFileInfo::exists(path))
        return {};
    const QStorageInfo volume(path);
    return volume.isValid() ? volume.rootPath() : QString();
}

class DriveCombo : public QComboBox {
public:
    using QComboBox::QComboBox;
    std::function<void()> BeforePopup;

protected:
    void showPopup() override {
        if (BeforePopup)
            BeforePopup();
        QComboBox::showPopup();
    }
};

// The mounted volumes; the drive is a volume's root path. Until the user opens the list it holds
// the current drive alone: asking every volume for its state may take long (a network volume
// that does not answer), and the list is read again at every opening anyway, so that a volume
// mounted meanwhile shows up.
class QtDriveList : public QtControlOf<DriveList, DriveCombo> {
public:
    QtDriveList(const ControlSpec& spec, QWidget* parent, EventDispatch& dispatch)
        : QtControlOf(spec, new DriveCombo(parent), dispatch),
          m_drive(VolumeOf(QDir::currentPath())) {
        ShowDrive();
        m_widget->BeforePopup = [this] { ListVolumes(); };
        QObject::connect(m_widget, &QComboBox::activated, m_widget, [this](int index) {
            const QString drive = m_widget->itemData(index).toString();
            if (drive == m_drive)
                return;
            if (VolumeOf(drive) != drive) { // gone since the list was read
                ListVolumes();
                return;
            }
            m_drive = drive;
            Raise(Change);
        });
    }
    QString Drive() const override { return QDir::toNativeSeparators(m_drive); }
    void SetDrive(const QString& drive) override {
        const QString root = VolumeOf(drive);
        if (root.isEmpty() || root == m_drive)
            return;
        m_drive = root;
        ShowDrive();
        Raise(Change);
    }

private:
    static QString Shown(const QString& root, const QString& name) {
        const QString path = QDir::toNativeSeparators(root);
        return name.isEmpty() ? path : path + QStringLiteral("  [") + name + QLatin1Char(']');
    }

    void ShowDrive() {
        int index = m_widget->findData(m_drive);
        if (index < 0 && !m_drive.isEmpty()) {
            m_widget->addItem(Shown(m_drive, QStorageInfo(m_drive).name()), m_drive);
            index = m_widget->count() - 1;
        }
        m_widget->setCurrentIndex(index);
    }

    void ListVolumes() {
        m_widget->clear();
        for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
            if (!volume.isValid() || !volume.isReady() ||
                m_widget->findData(volume.rootPath()) >= 0)
                continue;
            m_widget->addItem(Shown(volume.rootPath(), volume.name()), volume.rootPath());
        }
        ShowDrive();
    }

    QString m_drive;
};

QString CleanFolder(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QStringList Folders(const QString& folder) {
    return QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
}

// A small folder, drawn rather than loaded: loading the style's icons would pull in every image
// format plugin at start-up.
QIcon FolderIcon(bool open) {
    QIcon icon;
    for (const int size : {16, 32}) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 16.0, size / 16.0);
        p.setPen(QPen(QColor(0x8a, 0x6d, 0x1e), 0.8));
        p.setBrush(QColor(0xe8, 0xc0, 0x4a));
        p.drawRect(QRectF(1.5, 4.5, 13, 9));
        p.drawRect(QRectF(1.5, 3, 5, 1.5));
        if (open) {
            p.setBrush(QColor(0xf6, 0xda, 0x7a));
            p.drawPolygon(QPolygonF(
                {QPointF(3.5, 7.5), QPointF(15.5, 7.5), QPointF(13.5, 13.5), QPointF(1.5, 13.5)}));
        }
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

// A tree of folders that are all open: no branch marks to open or close them.
class FolderTree : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;

protected:
    void drawBranches(QPainter*, const QRect&, const QModelIndex&) const override {}
};

// The folder tree: the current folder's ancestors from the root down, opened, then the current
// folder's subfolders. A double click or Enter on a folder makes it the current one.
class QtDirList : public QtControlOf<DirList, FolderTree> {
public:
    QtDirList(const ControlSpec& spec, QWidget* parent, EventDispatch& dispatch)
        : QtControlOf(spec, new FolderTree(parent), dispatch) {
        QTreeWidget* tree = m_widget;
        tree->setHeaderHidden(true);
        tree->setColumnCount(1);
        tree->setRootIsDecorated(false);
        tree->setItemsExpandable(false);
        tree->setUniformRowHeights(true);
        tree->setIndentation(10);
        Load(CleanFolder(QDir::currentPath()));
        QObject::connect(tree, &QTreeWidget::itemActivated, tree,
                         [this](QTreeWidgetItem* item, int) {
                             const QString path = item->data(0, Qt::UserRole).toString();
                             if (path == m_path || !QFileInfo(path).isDir())
                                 return;
                             Load(path);
                             Raise(Change);
                         });
    }
    QString Path() const override { return QDir::toNativeSeparators(m_path); }
    // The same path again reads the folder again, but is no change.
    void SetPath(const QString& path) override {
        if (path.isEmpty() || !QFileInfo(path).isDir())
            return;
        const QString clean = CleanFolder(path);
        const bool changed = clean != m_path;
        Load(clean);
        if (changed)
            Raise(Change);
    }
    int ListCount() const override { return static_cast<int>(m_subfolders.size()); }
    QString List(int index) const override {
        return index >= 0 && index < m_subfolders.size()
                   ? QDir::toNativeSeparators(m_subfolders.at(index))
                   : QString();
    }

private:
    void Load(const QString& path) {
        m_path = path;
        m_subfolders.clear();
        const QDir dir(path);
        for (const QString& name : Folders(path))
            m_subfolders.append(dir.filePath(name));

        QStringList chain;
        for (QDir up(path);;) {
            chain.prepend(up.absolutePath());
            if (!up.cdUp())
                break;
        }
        QTreeWidget* tree = m_widget;
        tree->clear();
        static const QIcon open = FolderIcon(true);
        static const QIcon closed = FolderIcon(false);
        QTreeWidgetItem* parent = nullptr;
        for (const QString& folder : chain) {
            auto* item =
                parent == nullptr ? new QTreeWidgetItem(tree) : new QTreeWidgetItem(parent);
            const QString name = QFileInfo(folder).fileName();
            item->setText(0, name.isEmpty() ? QDir::toNativeSeparators(folder) : name);
            item->setIcon(0, open);
            item->setData(0, Qt::UserRole, folder);
            parent = item;
        }
        for (const QString& folder : m_subfolders) {
            auto* item = new QTreeWidgetItem(parent);
            item->setText(0, QFileInfo(folder).fileName());
            item->setIcon(0, closed);
            item->setData(0, Qt::UserRole, folder);
        }
        tree->expandAll();
        tree->setCurrentItem(parent);
        tree->scrollToItem(parent);
    }

    QString m_path;
    QStringList m_subfolders;
};

class QtFileList : public QtControlOf<FileList, QListWidget> {
public:
    QtFileList(const ControlSpec& spec, QWidget* parent, EventDispatch& dispatch)
        : QtControlOf(spec, new QListWidget(parent), dispatch) {
        m_widget->setUniformItemSizes(true);
        Load(CleanFolder(QDir::currentPath()));
    }
    QString Path() const override { return QDir::toNativeSeparators(m_path); }
    void SetPath(const QString& path) override {
        if (path.isEmpty() || !QFileInfo(path).isDir())
            return;
        Load(CleanFolder(path));
    }

private:
    void Load(const QString& path) {
        m_path = path;
        m_widget->clear();
        m_widget->addItems(QDir(path).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase));
    }

    QString m_path;
};

class QtListBox : public QtControlOf<ListBox, QListWidget> {
public:
    QtListBox(const ControlSpec& spec, QWidget* parent, EventDispatch& dispatch)
        : QtControlOf(spec, new QListWidget(parent), dispatch) {
        m_widget->setUniformItemSizes(true);
    }
    void AddItem(const QString& item) override { m_widget->addItem(item); }
    void Clear() override { m_widget->clear(); }
    int ListCount() const override { return m_widget->count(); }
    QString List(int index) const override {
        const QListWidgetItem* item = m_widget->item(index);
        return item != nullptr ? item->text() : QString();
    }
    int ListIndex() const override { return m_widget->currentRow(); }
    void SetListIndex(int index) override {
        if (index < -1 || index >= m_widget->count())
            return;
        m_widget->setCurrentRow(index);
        if (index < 0)
            m_widget->clearSelection();
        else
            m_widget->scrollToItem(m_widget->item(index));
    }
};

class QtListView : public QtControlOf<ListView, QTreeWidget> {
public:
    QtListView(const ControlSpec& spec, QWidget* parent, EventDispatch& dispatch)
        : QtControlOf(spec, new QTreeWidget(parent), dispatch) {
        QTreeWidget* tree = m_widget;
        QStringList headers;
        for (const char* header : kListView1Columns)
            headers.append(QString::fromLatin1(header));
        tree->setColumnCount(static_cast<int>(headers.size()));
        tree->setHeaderLabels(headers);
        int column = 0;
        for (const int twips : kListView1ColumnTwips)
            tree->setColumnWidth(column++, TwipsToPixel(twips));
        tree->header()->setStretchLastSection(false);
        tree->setRootIsDecorated(false);
        tree->setUniformRowHeights(true);
        tree->setAllColumnsShowFocus(true);
        // Until the program switches to the report view there are no column headers.
        tree->setHeaderHidden(true);
    }
    void SetReportView() override { m_widget->setHeaderHidden(false); }
    int AddRow(const QString& text) override {
        auto* item = new QTreeWidgetItem(m_widget);
        item->setText(0, text);
        item->setCheckState(0, Qt::Unchecked);
        return m_widget->topLevelItemCount() - 1;
    }
    int RowCount() const override { return m_widget->topLevelItemCount(); }
    QString RowText(int row) const override {
        const QTreeWidgetItem* item = m_widget->topLevelItem(row);
        return item != nullptr ? item->text(0) : QString();
    }
    QString SubItem(int row, int column) const override {
        const QTreeWidgetItem* item = m_widget->topLevelItem(row);
        return item != nullptr && IsSubItem(column) ? item->text(column) : QString();
    }
    void SetSubItem(int row, int column, const QString& text) override {
        if (QTreeWidgetItem* item = m_widget->topLevelItem(row);
            item != nullptr && IsSubItem(column))
            item->setText(column, text);
    }
    bool Checked(int row) const override {
        const QTreeWidgetItem* item = m_widget->topLevelItem(row);
        return item != nullptr && item->checkState(0) == Qt::Checked;
    }
    void SetChecked(int row, bool checked) override {
        if (QTreeWidgetItem* item = m_widget->topLevelItem(row))
            item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    }

private:
    bool IsSubItem(int column) const { return column >= 1 && column < m_widget->columnCount(); }
};

class QtScrollBar : public QtControlOf<ScrollBar, QScrollBar> {
public:
    QtScrollBar(const ControlSpec& spec, QWidget* parent, EventDispatch& dispatch)
        : QtControlOf(spec, new QScrollBar(Qt::Horizontal, parent), dispatch) {
        m_widget->setRange(0, 32767);
    }
    int Value() const override { return m_widget->value(); }
    void SetValue(int value) override { m_widget->setValue(value); }
};

class QtOptionButton : public QtControlOf<OptionButton, QRadioButton> {
public:
    QtOptionButton(const ControlSpec& spec, QWidget* parent, EventDispatch& dispatch)
        : QtControlOf(spec, new QRadioButton(spec.caption, parent), dispatch) {}
    bool Value() const override { return m_widget->isChecked(); }
    void SetValue(bool value) override { m_widget->setChecked(value); }
};

} // namespace

QRect TwipsToPixels(const TwipsRect& place) {
    return {TwipsToPixel(place.left), TwipsToPixel(place.top), TwipsToPixel(place.width),
            TwipsToPixel(place.height)};
}

QWidget* WidgetOf(const Control& control) {
    const auto* qt = dynamic_cast<const QtControl*>(&control);
    return qt != nullptr ? qt->Widget() : nullptr;
}

std::unique_ptr<Control> MakeQtControl(const ControlSpec& spec, QWidget* parent,
                                       EventDispatch& dispatch) {
    switch (spec.kind) {
    case ControlKind::TabStrip:
        return std::make_unique<QtTabStrip>(spec, parent, dispatch);
    case ControlKind::Frame:
        return std::make_unique<QtFrame>(spec, parent, dispatch);
    case ControlKind::Label:
        return std::make_unique<QtLabel>(spec, parent, dispatch);
    case ControlKind::TextBox:
        return std::make_unique<QtTextBox>(spec, parent, dispatch);
    case ControlKind::ComboBox:
        return std::make_unique<QtComboBox>(spec, parent, dispatch);
    case ControlKind::CheckBox:
        return std::make_unique<QtCheckBox>(spec, parent, dispatch);
    case ControlKind::CommandButton:
        return std::make_unique<QtCommandButton>(spec, parent, dispatch);
    case ControlKind::Image:
    case ControlKind::PictureBox:
        return std::make_unique<QtPicture>(spec, parent, dispatch);
    case ControlKind::ProgressBar:
        return std::make_unique<QtProgressBar>(spec, parent, dispatch);
    case ControlKind::DriveList:
        return std::make_unique<QtDriveList>(spec, parent, dispatch);
    case ControlKind::DirList:
        return std::make_unique<QtDirList>(spec, parent, dispatch);
    case ControlKind::FileList:
        return std::make_unique<QtFileList>(spec, parent, dispatch);
    case ControlKind::ListBox:
        return std::make_unique<QtListBox>(spec, parent, dispatch);
    case ControlKind::ListView:
        return std::make_unique<QtListView>(spec, parent, dispatch);
    case ControlKind::ScrollBar:
        return std::make_unique<QtScrollBar>(spec, parent, dispatch);
    case ControlKind::OptionButton:
        return std::make_unique<QtOptionButton>(spec, parent, dispatch);
    }
    throw std::logic_error("control of an unknown kind: " + spec.Key().toStdString());
}

} // namespace kestrel
