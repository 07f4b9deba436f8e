/*
 * Wraps Qt widgets as the plain controls of the program: tabs, frames, check boxes, buttons,
 * pictures, progress bars and lists. An adapter makes its widget as a child of the given parent,
 * turns the widget's signals into control events where it has some to raise, and answers the
 * program's reads from the widget or from values it keeps itself. Calls with an index or row that
 * does not exist change nothing and read as empty or unchecked. The table at the end ties each
 * control kind to its adapter.
 */
#include "PaintedWidgets.h"
#include "QtControl.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTreeWidget>

namespace kestrel {

namespace {

// Has no setter for the selection; the program reads it and hears of changes through Click.
class QtTabStrip : public QtControlOf<TabStrip, TabStripWidget> {
public:
    QtTabStrip(const ControlSpec& spec, QWidget* parent, EventDispatch& dispatch)
        : QtControlOf(spec, new TabStripWidget(Captions(), parent), dispatch) {
        // A change of the selected tab, by mouse or keyboard, is the strip's click.
        QObject::connect(m_widget->Bar(), &QTabBar::currentChanged, m_widget,
                         [this](int) { Raise(Click); });
    }
    // Counts from 1, while Qt counts from 0: the first tab is 1, and Qt's -1 for no tab becomes 0.
    int SelectedIndex() const override { return m_widget->Bar()->currentIndex() + 1; }

private:
    // Static because it runs while the base class is still being built, before there is an adapter
    // to call it on.
    static QStringList Captions() {
        QStringList captions;
        for (const char* caption : kTabCaptions)
            captions.append(QString::fromLatin1(caption));
        return captions;
    }
};

// A frame's widget is also the parent of the controls inside it, so moving the frame moves them
// along. Its geometry is in pixels, relative to its own parent.
class QtFrame : public QtControlOf<Frame, FrameWidget> {
public:
    QtFrame(const ControlSpec& spec, QWidget* parent, EventDispatch& dispatch)
        : QtControlOf(spec, new FrameWidget(spec.caption, parent), dispatch) {}
    QRect Geometry() const override { return m_widget->geometry(); }
    void SetGeometry(const QRect& rect) override { m_widget->setGeometry(rect); }
};

class CheckBoxWidget : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    // The user checks and unchecks; only the program greys a box, and a click on a greyed box
    // clears it.
    void nextCheckState() override {
        // Qt's own step will not do: setting the partly checked state turns on its three-state
        // mode, and clicks would then reach grey as well.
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
    // Translates Qt's three states into the values SetValue takes, so that what was set reads back
    // the same.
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
    // A change by the program raises Click just as the user's does. An unchanged value raises
    // nothing, so a handler that sets the same value again does not start another round.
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

// Shows either a symbol or its caption as text, fixed by the kMapSymbol flag when it is made.
class QtCommandButton : public QtControlOf<CommandButton, QPushButton> {
public:
    QtCommandButton(const ControlSpec& spec, QWidget* parent, EventDispatch& dispatch)
        : QtControlOf(spec, new QPushButton(parent), dispatch),
          m_symbol((spec.flags & kMapSymbol) != 0) {
        if (m_symbol) {
            m_widget->setIcon(MapIcon());
            m_widget->setIconSize(QSize(16, 16));
        }
        // Comes after m_symbol is set, because SetCaption chooses by it where the caption goes.
        SetCaption(spec.caption);
        QObject::connect(m_widget, &QPushButton::clicked, m_widget, [this] { Raise(Click); });
    }
    QString Caption() const override { return m_caption; }
    void SetCaption(const QString& caption) override {
        m_caption = caption;
        // A button with a symbol names what it does on hover and to screen readers.
        if (m_symbol) {
            m_widget->setToolTip(caption);
            m_widget->setAccessibleName(caption);
        } else {
            m_widget->setText(caption);
        }
    }

private:
    bool m_symbol;
    // Kept here because the widget of a button with a symbol has no text to read the caption back
    // from.
    QString m_caption;
};

// Serves both picture kinds of the table. They differ in the sunken border and filled background
// that a PictureBox gets and an Image does not.
class QtPicture : public QtControlOf<PictureControl, PictureWidget> {
public:
    QtPicture(const ControlSpec& spec, QWidget* parent, EventDispatch& dispatch)
        : QtControlOf(spec, new PictureWidget(parent), dispatch) {
        if (spec.kind == ControlKind::PictureBox) {
            m_widget->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
            m_widget->setAutoFillBackground(true);
        }
        m_widget->DoubleClicked = [this] { Raise(DoubleClick); };
    }
    QImage Picture() const override { return m_widget->Picture(); }
    void SetPicture(const QImage& picture) override { m_widget->SetPicture(picture); }
    void Repaint() override { m_widget->repaint(); }
};

// Keeps the 64-bit maximum and value as the program sets them and shows the value's share of
// the maximum; a value beyond the maximum shows a full bar.
class QtProgressBar : public QtControlOf<ProgressBar, ProgressWidget> {
public:
    // The bar works in int steps, too small for 64-bit byte counts or the like, so it gets a fixed
    // range; one step is a hundredth of a percent.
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
    // Turns the value into steps of the bar. A value of 750 with a maximum of 3000 is a share of
    // 0.25, shown as 2500. A maximum or value of zero or less shows an empty bar, which also keeps
    // the division away from zero.
    void Show() {
        int shown = 0;
        if (m_max > 0 && m_value > 0) {
            const double share =
                m_value >= m_max ? 1.0 : static_cast<double>(m_value) / static_cast<double>(m_max);
            // The fraction is cut off, not rounded: 99999 of 100000 gives 9999, so the bar is not
            // full just before the end.
            shown = static_cast<int>(share * kDisplayRange);
        }
        m_widget->SetShown(shown);
    }

    qint64 m_max = 100;
    qint64 m_value = 0;
};

// A plain list of texts, with rows counted from 0. It raises no event; the program asks for the
// selected row.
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
        // Qt returns no item for an index outside the list, which reads as an empty text.
        return item != nullptr ? item->text() : QString();
    }
    int ListIndex() const override { return m_widget->currentRow(); }
    // Accepts -1 for no selection; other indexes outside the list leave the selection as it is.
    void SetListIndex(int index) override {
        if (index < -1 || index >= m_widget->count())
            return;
        m_widget->setCurrentRow(index);
        // The current row and the selection are separate in Qt, so the highlight is cleared as
        // well. A chosen row is scrolled into view.
        if (index < 0)
            m_widget->clearSelection();
        else
            m_widget->scrollToItem(m_widget->item(index));
    }
};

// Column widths of the POI list in twips, in the order of its headers.
constexpr int kListView1ColumnTwips[] = {2000, 2000, 2540, 1440};

// A table of rows with a check box in the first column. Column 0 is the row's own text, and the
// columns from 1 on are its sub-items.
class QtListView : public QtControlOf<ListView, QTreeWidget> {
public:
    QtListView(const ControlSpec& spec, QWidget* parent, EventDispatch& dispatch)
        : QtControlOf(spec, new QTreeWidget(parent), dispatch) {
        QTreeWidget* tree = m_widget;
        QStringList headers;
        for (const char* header : kListView1Columns)
            headers.append(QString::fromLatin1(header));
        // The columns have to exist before the loop below can give them their widths.
        tree->setColumnCount(static_cast<int>(headers.size()));
        tree->setHeaderLabels(headers);
        int column = 0;
        for (const int twips : kListView1ColumnTwips)
            tree->setColumnWidth(column++, TwipsToPixel(twips));
        // The last column would otherwise grow to fill the list instead of keeping its designed
        // width.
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
        // Qt draws a check box only for an item that has a check state, so setting it to unchecked
        // is what makes the box appear.
        item->setCheckState(0, Qt::Unchecked);
        // The item was appended at the end, so its row is the new count less one.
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
    // With four columns, 1 to 3 pass. Column 0 is refused so that a sub-item cannot overwrite the
    // row's text.
    bool IsSubItem(int column) const { return column >= 1 && column < m_widget->columnCount(); }
};

// One row per control kind, pairing it with the function that makes its adapter; a new adapter in
// this group needs a row here.
constexpr QtAdapterRow kAdapters[] = {
    {ControlKind::TabStrip, MakeQtAdapter<QtTabStrip>},
    {ControlKind::Frame, MakeQtAdapter<QtFrame>},
    {ControlKind::CheckBox, MakeQtAdapter<QtCheckBox>},
    {ControlKind::CommandButton, MakeQtAdapter<QtCommandButton>},
    {ControlKind::Image, MakeQtAdapter<QtPicture>},
    {ControlKind::PictureBox, MakeQtAdapter<QtPicture>},
    {ControlKind::ProgressBar, MakeQtAdapter<QtProgressBar>},
    {ControlKind::ListBox, MakeQtAdapter<QtListBox>},
    {ControlKind::ListView, MakeQtAdapter<QtListView>},
};

} // namespace

// A view of kAdapters, which has static storage, so it stays valid while the program runs.
const std::span<const QtAdapterRow> kQtSimpleAdapters = kAdapters;

} // namespace kestrel
