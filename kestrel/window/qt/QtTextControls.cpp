#include "QtControl.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QStringListModel>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace kestrel {

namespace {

// Focus that comes and goes with the whole window (another program activated, a message box
// shown) or with a popup menu is no change of focus between the window's controls.
bool IsFocusChange(Qt::FocusReason reason) {
    return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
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
        // While a popup is open (a combo box's list) the focus has not gone to another control.
        if (IsFocusChange(event->reason()) && QApplication::activePopupWidget() == nullptr &&
            FocusLost)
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
        QObject::connect(m_widget, &QLineEdit::returnPressed, m_widget,
                         [this] { Raise(EnterPressed); });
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
        // The line edit has had its Enter and passes it up; QComboBox would hand it back to the
        // line edit, which would then say Enter twice.
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (enter && lineEdit() != nullptr && lineEdit()->hasFocus()) {
            event->ignore();
            return;
        }
        if (!enter)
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
        auto* edit = new TextBoxEdit(combo);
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
        QObject::connect(edit, &QLineEdit::returnPressed, combo, [this] {
            // The Enter that picked a proposal is no Enter on the text.
            if (!std::exchange(m_proposalPicked, false))
                Raise(EnterPressed);
        });
        edit->FocusLost = [this] { Raise(LostFocus); };
        QObject::connect(edit, &QLineEdit::textEdited, combo,
                         [this](const QString& text) { Propose(text); });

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
    // The proposals for the text typed so far, in a popup under the box. The completer is made
    // when first needed: most starts never type into the box.
    void Propose(const QString& text) {
        if (!Proposals)
            return;
        const std::vector<int> indexes = Proposals(text);
        m_proposed.clear();
        QStringList names;
        for (const int index : indexes) {
            const QString name = List(index);
            if (name.isEmpty() || names.size() >= kMaxProposals)
                continue;
            m_proposed.push_back(index);
            names << name;
        }
        if (names.isEmpty()) {
            if (m_completer != nullptr)
                m_completer->popup()->hide();
            return;
        }
        Completer()->model()->setStringList(names);
        m_completer->complete();
    }
    struct ProposalCompleter : QCompleter {
        using QCompleter::QCompleter;
        QStringListModel* model() const {
            return static_cast<QStringListModel*>(QCompleter::model());
        }
    };
    ProposalCompleter* Completer() {
        if (m_completer != nullptr)
            return m_completer;
        m_completer = new ProposalCompleter(new QStringListModel(m_widget), m_widget);
        m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
        m_completer->setMaxVisibleItems(kMaxProposals);
        m_completer->setWidget(m_widget->lineEdit());
        QObject::connect(m_completer, qOverload<const QModelIndex&>(&QCompleter::activated),
                         m_widget, [this](const QModelIndex& index) { PickProposal(index.row()); });
        // Enter on the highlighted proposal picks it and goes no further: it is no Enter on the
        // typed text. Filters run last installed first, so this one before the completer's.
        m_completer->popup()->installEventFilter(&m_enterFilter);
        m_enterFilter.Enter = [this] {
            const QModelIndex current = m_completer->popup()->currentIndex();
            if (!m_completer->popup()->isVisible() || !current.isValid())
                return false;
            m_completer->popup()->hide();
            PickProposal(current.row());
            return true;
        };
        return m_completer;
    }
    void PickProposal(int row) {
        if (row < 0 || row >= static_cast<int>(m_proposed.size()) || m_proposalPicked)
            return;
        m_proposalPicked = true;
        // After the popup's own handling of the key or the click is over.
        const int index = m_proposed[static_cast<std::size_t>(row)];
        QTimer::singleShot(0, m_widget, [this, index] {
            m_proposalPicked = false;
            SetListIndex(index);
        });
    }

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
    struct EnterFilter : QObject {
        std::function<bool()> Enter;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::KeyPress && Enter) {
                const int key = static_cast<QKeyEvent*>(event)->key();
                if ((key == Qt::Key_Return || key == Qt::Key_Enter) && Enter())
                    return true;
            }
            return QObject::eventFilter(watched, event);
        }
    };
    ProposalCompleter* m_completer = nullptr;
    EnterFilter m_enterFilter;
    std::vector<int> m_proposed; // the list indexes of the popup's rows
    bool m_proposalPicked = false;
};

constexpr QtAdapterRow kAdapters[] = {
    {ControlKind::Label, MakeQtAdapter<QtLabel>},
    {ControlKind::TextBox, MakeQtAdapter<QtTextBox>},
    {ControlKind::ComboBox, MakeQtAdapter<QtComboBox>},
};

} // namespace

const std::span<const QtAdapterRow> kQtTextAdapters = kAdapters;

} // namespace kestrel
