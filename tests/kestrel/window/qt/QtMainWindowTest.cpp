/*
 * Drives the real main window through Qt and compares what its control wrappers report with what
 * the Qt widgets underneath hold or draw. Each test builds its own window, so no state passes from
 * one to the next; those that need painting, focus or real geometry call ShowAndWait first.
 * Message boxes are tested in two ways: with a responder that answers in place of the box, and
 * with the real modal box, answered by a timer queued before the blocking call. Painting is
 * measured by an event filter that counts paint events or by reading pixels from a grabbed image.
 * The last two tests hold a LongRun open on the window and stop it by key or by click.
 */
#include "GuiTestSupport.h"
#include "LongRunWait.h"
#include "window/LongRun.h"
#include "window/qt/QtControl.h"
#include "window/qt/WindowIcon.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <deque>
#include <gtest/gtest.h>
#include <ostream>

namespace kestrel::test {
namespace {

TEST(QtMainWindow, HasTheFixedDesignedSizeAnIconAndNoMaximiseButton) {
    QtMainWindow window;
    QWidget& w = window.Widget();
    // At 15 twips to the pixel, 10920 / 15 = 728 and 9375 / 15 = 625.
    EXPECT_EQ(w.size(), QSize(728, 625)); // 10920 x 9375 twips
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(w.windowIcon().isNull());
    // An icon can be non-null and still draw nothing, so the middle pixel of the 32 pixel picture
    // must not be fully transparent.
    EXPECT_FALSE(w.windowIcon().pixmap(32).toImage().pixelColor(16, 16).alpha() == 0);
    EXPECT_FALSE(window.IsVisible());
}

TEST(QtMainWindow, StartsCentredOnTheScreen) {
    QtMainWindow window;
    ASSERT_TRUE(ShowAndWait(window));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint centre = window.Widget().geometry().center();
    // Centres are whole pixels, so an odd difference between screen and window size cannot be
    // split evenly; the one pixel allowed is the sum over both axes.
    EXPECT_LE((centre - screen.center()).manhattanLength(), 1);
    EXPECT_TRUE(window.IsVisible());
    // It fits the screen: the designed size, nothing scrolls.
    EXPECT_EQ(window.Widget().size(), QSize(728, 625));
    // findChild searches all descendants, so a null result means that no scroll area sits anywhere
    // in the window.
    EXPECT_EQ(window.Widget().findChild<QScrollArea*>(), nullptr);
}

TEST(QtMainWindow, CaptionIsTheWindowTitle) {
    QtMainWindow window;
    window.SetCaption(QStringLiteral("Kestrel 9.9.9"));
    EXPECT_EQ(window.Caption(), QStringLiteral("Kestrel 9.9.9"));
    EXPECT_EQ(window.Widget().windowTitle(), QStringLiteral("Kestrel 9.9.9"));
}

TEST(QtMainWindow, ResponderAnswersMessageBoxes) {
    QtMainWindow window;
    std::vector<Message> messages;
    // With the responder in place MsgBox returns without a box to close, and each call leaves its
    // text, title and icon in messages. MsgBox passes no title, so "Kestrel" is the default one.
    CollectMessages(window, messages);
    window.MsgBox(QStringLiteral("Datei fehlt"));
    window.MsgBoxInfo(QStringLiteral("fertig"), QStringLiteral("POI"));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, QStringLiteral("Datei fehlt"));
    EXPECT_EQ(messages[0].title, QStringLiteral("Kestrel"));
    EXPECT_EQ(messages[0].icon, QMessageBox::NoIcon);
    EXPECT_EQ(messages[1].text, QStringLiteral("fertig"));
    EXPECT_EQ(messages[1].title, QStringLiteral("POI"));
    EXPECT_EQ(messages[1].icon, QMessageBox::Information);
}

// Without a responder the real box comes up, modal, and the call returns once it is closed.
TEST(QtMainWindow, MessageBoxIsModalUntilOkIsPressed) {
    QtMainWindow window;
    ASSERT_TRUE(ShowAndWait(window));
    struct Seen {
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        bool modal = false;
    } seen;
    // MsgBoxInfo blocks until the box is closed, so the answer has to be queued first; the timer
    // then fires inside the event loop that the box itself runs. Capturing seen by reference works
    // because this function is still waiting in that call.
    QTimer::singleShot(0, [&seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Without a box, seen keeps its defaults and the title check below fails instead of a null
        // pointer being used.
        if (box == nullptr)
            return;
        // Copied before the click, because the click closes the box and its properties are not
        // read after that.
        seen = {box->windowTitle(), box->text(), box->icon(), box->isModal()};
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    // The CR LF pair has to arrive in the box as a single line feed, while the tags stay in the
    // text as typed.
    window.MsgBoxInfo(QStringLiteral("Zeile 1\r\n<b>Zeile 2</b>"), QStringLiteral("POI"));
    EXPECT_EQ(seen.title, QStringLiteral("POI"));
    EXPECT_EQ(seen.text, QStringLiteral("Zeile 1\n<b>Zeile 2</b>"));
    EXPECT_EQ(seen.icon, QMessageBox::Information);
    EXPECT_TRUE(seen.modal);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The box of a failure in a long run: OK goes on, "Abbrechen" stops, as the user answers it.
struct OkCancelRow {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores, as GoogleTest requires.
    const char* name;
    // A plain function pointer: the lambdas in the table convert to it only as long as they
    // capture nothing.
    void (*answer)(QMessageBox* box);
    MessageAnswer expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OkCancelRow. Without it, a failing row would be printed as raw bytes.
void PrintTo(const OkCancelRow& row, std::ostream* out) {
    *out << row.name;
}

// Finds a button by its exact caption, for buttons that are to be recognised by what the user
// reads. A mnemonic ampersand in the caption would count as a difference. Returns null if no
// button matches.
QAbstractButton* ButtonCaptioned(QMessageBox* box, const QString& caption) {
    for (QAbstractButton* button : box->buttons())
        if (button->text() == caption)
            return button;
    return nullptr;
}

// Each answer is given once by key and once by mouse. The keys go to the box and not to a button,
// so Return depends on the default button and Escape on the box's own choice of the button that
// cancels.
const OkCancelRow kOkCancelRows[] = {
    {"ReturnGoesOn", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); },
     MessageAnswer::Ok},
    {"ClickOnOkGoesOn",
     [](QMessageBox* box) { QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton); },
     MessageAnswer::Ok},
    {"EscapeStops", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); },
     MessageAnswer::Cancel},
    {"ClickOnAbbrechenStops",
     [](QMessageBox* box) {
         QTest::mouseClick(ButtonCaptioned(box, QStringLiteral("Abbrechen")), Qt::LeftButton);
     },
     MessageAnswer::Cancel},
};

class OkCancelBoxTest : public ::testing::TestWithParam<OkCancelRow> {};

TEST_P(OkCancelBoxTest, AnswersAsTheUserChose) {
    QtMainWindow window;
    ASSERT_TRUE(ShowAndWait(window));
    struct Seen {
        QString title, text, okCaption;
        bool modal = false, okIsDefault = false, hasAbbrechen = false;
        int buttons = 0;
    } seen;
    const OkCancelRow& row = GetParam();
    // Runs inside the box's event loop while MsgBoxOkCancel below is blocked, so both references
    // stay valid.
    QTimer::singleShot(0, [&seen, &row] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        // The values are matched to the fields of Seen by position, so the order here must follow
        // the declaration there. The count is cast because a wider integer may not be narrowed
        // inside braces.
        seen = {box->windowTitle(),
                box->text(),
                ok != nullptr ? ok->text() : QString(),
                box->isModal(),
                ok != nullptr && static_cast<QAbstractButton*>(box->defaultButton()) == ok,
                ButtonCaptioned(box, QStringLiteral("Abbrechen")) != nullptr,
                static_cast<int>(box->buttons().size())};
        // Comes last, since the answer closes the box whose properties were just read.
        row.answer(box);
    });
    const MessageAnswer answer =
        window.MsgBoxOkCancel(QStringLiteral("Die Kachel 12/1/2.png fehlt.\r\nHTTP 404"));
    EXPECT_EQ(answer, row.expected);
    EXPECT_EQ(seen.title, QStringLiteral("Kestrel"));
    EXPECT_EQ(seen.text, QStringLiteral("Die Kachel 12/1/2.png fehlt.\nHTTP 404"));
    EXPECT_TRUE(seen.modal);
    EXPECT_EQ(seen.buttons, 2);
    EXPECT_EQ(seen.okCaption, QStringLiteral("OK"));
    EXPECT_TRUE(seen.okIsDefault);
    EXPECT_TRUE(seen.hasAbbrechen);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The lambda makes the row's name the suffix, so a single row can be picked by filter, for example
// QtMainWindow/OkCancelBoxTest.AnswersAsTheUserChose/EscapeStops.
INSTANTIATE_TEST_SUITE_P(QtMainWindow, OkCancelBoxTest, ::testing::ValuesIn(kOkCancelRows),
                         [](const ::testing::TestParamInfo<OkCancelRow>& info) {
                             return std::string(info.param.name);
                         });

TEST(QtMainWindow, ResponderAnswersBoxesWithAbbrechenInTurn) {
    QtMainWindow window;
    std::vector<Message> messages;
    // One answer for three boxes: "eins" has only an OK button and does not use it up, "zwei"
    // takes the Cancel, and "drei" finds the list empty and gets OK.
    std::deque<MessageAnswer> answers = {MessageAnswer::Cancel};
    CollectMessages(window, messages, answers);
    window.MsgBox(QStringLiteral("eins"));
    EXPECT_EQ(window.MsgBoxOkCancel(QStringLiteral("zwei")), MessageAnswer::Cancel);
    EXPECT_EQ(window.MsgBoxOkCancel(QStringLiteral("drei")), MessageAnswer::Ok);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].buttons, QMessageBox::Ok);
    EXPECT_EQ(messages[1].buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(messages[1].title, QStringLiteral("Kestrel"));
    EXPECT_EQ(messages[2].text, QStringLiteral("drei"));

    // A responder that only looks answers OK.
    int looked = 0;
    // This responder returns nothing, unlike one that chooses an answer, so the box call has to
    // supply the OK itself.
    window.SetMessageResponder(
        [&looked](const QString&, const QString&, QMessageBox::Icon) { ++looked; });
    EXPECT_EQ(window.MsgBoxOkCancel(QStringLiteral("vier")), MessageAnswer::Ok);
    EXPECT_EQ(looked, 1);
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    // The filter sits on the widget from construction on. Qt drops it when the counter is
    // destroyed, so a counter may be shorter-lived than its widget.
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    // Counts the event before the widget handles it. Returning false lets it pass on, so the
    // widget still paints as usual.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// A long run repaints without going back to the event loop: the paint must happen in the call.
TEST(QtMainWindow, RepaintPaintsBeforeItReturns) {
    QtMainWindow window;
    ASSERT_TRUE(ShowAndWait(window));
    // Works off the paints still pending from showing the window, so that the counters below see
    // only those caused by the calls under test.
    QCoreApplication::processEvents();
    struct Case {
        const char* name;
        QWidget* widget;
        std::function<void()> repaint;
    };
    // The label and the bar are changed first, as a run would do, and then repainted. Each widget
    // pointer names the widget whose paint events are counted for that row.
    const Case cases[] = {
        {"window", &window.Widget(), [&] { window.Repaint(); }},
        {"Label7", WidgetOf(window.Label7()),
         [&] {
             window.Label7().SetCaption(QStringLiteral("lade 1"));
             window.Label7().Repaint();
         }},
        {"ProgressBar1", WidgetOf(window.ProgressBar1()),
         [&] {
             window.ProgressBar1().SetValue(50);
             window.ProgressBar1().Repaint();
         }},
        {"Image1", WidgetOf(window.Image1()), [&] { window.Image1().Repaint(); }},
    };
    for (const Case& c : cases) {
        // A new counter for each row starts at zero and ends with the loop pass. Nothing between
        // the repaint and the check turns the event loop, so a paint that was merely scheduled
        // would leave the count at 0.
        PaintCounter counter(c.widget);
        c.repaint();
        EXPECT_GE(counter.paints, 1) << c.name;
    }
}

TEST(QtMainWindow, LabelShowsLineBreaksAndKeepsItsCaption) {
    QtMainWindow window;
    window.Label7().SetCaption(QStringLiteral("Fehler\r\n404 & <b>mehr</b>"));
    // The caption reads back exactly as set, CR LF included; only the text handed to the QLabel
    // has its line breaks changed. Plain text format makes the label show the tags as characters.
    EXPECT_EQ(window.Label7().Caption(), QStringLiteral("Fehler\r\n404 & <b>mehr</b>"));
    EXPECT_EQ(WidgetAs<QLabel>(window.Label7())->text(),
              QStringLiteral("Fehler\n404 & <b>mehr</b>"));
    EXPECT_EQ(WidgetAs<QLabel>(window.Label7())->textFormat(), Qt::PlainText);
}

TEST(QtMainWindow, ProgressBarKeepsSixtyFourBitValuesAndScalesThemForDisplay) {
    QtMainWindow window;
    ProgressBar& bar = window.ProgressBar1();
    QProgressBar* shown = WidgetAs<QProgressBar>(bar);
    // The filled share of the Qt bar, measured against whatever range it uses, so the test does
    // not depend on the scale chosen. An empty range would give 0/0, a NaN that fails the
    // comparison.
    const auto fraction = [shown] {
        return static_cast<double>(shown->value() - shown->minimum()) /
               (shown->maximum() - shown->minimum());
    };
    EXPECT_EQ(bar.Max(), 100);
    EXPECT_EQ(bar.Value(), 0);
    EXPECT_FALSE(shown->isTextVisible());

    struct Row {
        qint64 max, value;
        double shown;
    };
    // QProgressBar counts in int, so a Max of 2^40 can only be shown scaled: 2^39 of 2^40 has to
    // appear as 0.5. Values outside the range are limited on screen only: 181 of 180 shows as full
    // and -5 of 100 as empty.
    const Row rows[] = {
        {100, 25, 0.25}, {qint64{1} << 40, qint64{1} << 39, 0.5}, // beyond 32 bits
        {180, 181, 1.0}, // the logic may overshoot the maximum
        {0, 0, 0.0},     // no tile selected
        {100, -5, 0.0},
    };
    for (const Row& row : rows) {
        bar.SetMax(row.max);
        bar.SetValue(row.value);
        // The wrapper gives back the unlimited numbers, so 181 stays 181 although the bar shows no
        // more than full.
        EXPECT_EQ(bar.Max(), row.max);
        EXPECT_EQ(bar.Value(), row.value);
        EXPECT_NEAR(fraction(), row.shown, 1e-3) << row.max << " " << row.value;
    }

    // Drawn filled from the left up to the value's share.
    bar.SetMax(qint64{1} << 40);
    bar.SetValue(qint64{1} << 39);
    // At half filled, the point at a quarter of the width lies in the filled part and the one at
    // three quarters in the empty part. Sampling at middle height keeps clear of the top and
    // bottom edges.
    const QImage shot = shown->grab().toImage();
    const int middle = shot.height() / 2;
    EXPECT_EQ(shot.pixelColor(shot.width() / 4, middle),
              shown->palette().color(QPalette::Highlight));
    EXPECT_EQ(shot.pixelColor(shot.width() * 3 / 4, middle),
              shown->palette().color(QPalette::Base));
}

// A run sets the bar after every tile and repaints it a few times a second: setting it must not
// paint the window each time (Qt's own bar would, once it has moved far enough), only mark it.
TEST(QtMainWindow, SettingTheProgressBarPaintsOnlyAtTheNextServing) {
    QtMainWindow window;
    ASSERT_TRUE(ShowAndWait(window));
    QCoreApplication::processEvents();
    ProgressBar& bar = window.ProgressBar1();
    QProgressBar* shown = WidgetAs<QProgressBar>(bar);
    PaintCounter counter(shown);
    bar.SetMax(2000);
    for (int tile = 1; tile <= 2000; ++tile)
        bar.SetValue(tile);
    // The loop above never turned the event loop, so a paint counted here would have been made
    // directly by SetMax or SetValue.
    EXPECT_EQ(counter.paints, 0);
    // If updates were left switched off on the bar, the paint expected below would never come.
    EXPECT_TRUE(shown->updatesEnabled());
    QCoreApplication::processEvents();
    EXPECT_GE(counter.paints, 1);
    // Paints may be merged but not values: after tile 2000 of 2000 the bar must stand at its end.
    EXPECT_EQ(shown->value(), shown->maximum());
}

TEST(QtMainWindow, PicturesAreShownFromTheTopLeftCorner) {
    QtMainWindow window;
    ASSERT_TRUE(ShowAndWait(window));
    for (PictureControl* control : {&window.Image1(), &window.Picture1()}) {
        EXPECT_FALSE(control->HasPicture());
        QImage tile(256, 256, QImage::Format_RGB32);
        tile.fill(QColor(10, 200, 30));
        control->SetPicture(tile);
        EXPECT_TRUE(control->HasPicture());
        EXPECT_EQ(control->Picture(), tile);
        QWidget* widget = WidgetOf(*control);
        const QImage shot = widget->grab().toImage();
        // contentsRect leaves out the frame, so the point lies three pixels inside the picture
        // area, near the corner where the picture must begin.
        const QPoint inside = static_cast<QFrame*>(widget)->contentsRect().topLeft() + QPoint(3, 3);
        EXPECT_EQ(shot.pixelColor(inside), QColor(10, 200, 30)) << control->Name().toStdString();
        // A null image takes the picture away, and the same point must then no longer show the
        // tile's colour.
        control->SetPicture(QImage());
        EXPECT_FALSE(control->HasPicture());
        EXPECT_NE(widget->grab().toImage().pixelColor(inside), QColor(10, 200, 30));
    }
}

// The window's icon is read only when first asked for: it must answer as an icon built from
// its pictures at once, also for sizes between them.
TEST(QtMainWindow, WindowIconAnswersAsItsPicturesReadAtOnce) {
    QtMainWindow window;
    const QIcon icon = window.Widget().windowIcon();
    QIcon read;
    for (const int size : kWindowIconSizes) {
        const QImage picture(WindowIconFile(size));
        // A file that cannot be read gives a null image of size 0 x 0, so this also stops the test
        // when a picture is missing.
        ASSERT_EQ(picture.size(), QSize(size, size)) << size;
        read.addPixmap(QPixmap::fromImage(picture));
    }
    EXPECT_FALSE(icon.isNull());
    EXPECT_EQ(icon.availableSizes(), read.availableSizes());
    // Both the size the icon settles on and the resulting pixels are compared, since two icons
    // could agree on the size and still pick or scale a different picture.
    for (const int size : {16, 20, 24, 32, 48, 64, 100}) {
        const QSize wanted(size, size);
        EXPECT_EQ(icon.actualSize(wanted), read.actualSize(wanted)) << size;
        EXPECT_EQ(icon.pixmap(wanted).toImage(), read.pixmap(wanted).toImage()) << size;
    }
}

TEST(QtMainWindow, ListViewHasReportViewCheckBoxesAndTheFourColumns) {
    QtMainWindow window;
    ListView& list = window.ListView1();
    auto* tree = WidgetAs<QTreeWidget>(list);
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(tree->isHeaderHidden());
    list.SetReportView();
    EXPECT_FALSE(tree->isHeaderHidden());
    ASSERT_EQ(tree->columnCount(), 4);
    const char* headers[] = {"Group", "Name", "key", "value"};
    // Twips divided by 15 and cut to whole pixels: 2000 / 15 = 133.3 gives 133, 2540 / 15 = 169.3
    // gives 169, and 1440 / 15 is exactly 96.
    const int widths[] = {133, 133, 169, 96}; // 2000, 2000, 2540, 1440 twips
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(tree->headerItem()->text(c), QString::fromLatin1(headers[c]));
        EXPECT_EQ(tree->columnWidth(c), widths[c]);
    }

    // AddRow returns the index of the new row, counted from 0, which the calls below use to
    // address it.
    EXPECT_EQ(list.AddRow(QStringLiteral("food")), 0);
    EXPECT_EQ(list.AddRow(QStringLiteral("shop")), 1);
    list.SetSubItem(1, 1, QStringLiteral("Bäcker"));
    list.SetSubItem(1, 2, QStringLiteral("[shop=bakery]"));
    list.SetChecked(1, true);
    EXPECT_EQ(list.RowCount(), 2);
    EXPECT_EQ(list.RowText(1), QStringLiteral("shop"));
    EXPECT_EQ(list.SubItem(1, 1), QStringLiteral("Bäcker"));
    EXPECT_EQ(list.SubItem(1, 2), QStringLiteral("[shop=bakery]"));
    // A cell that was never set reads as empty. Rows that do not exist, 7 and -1 below, answer
    // unchecked and empty instead of failing.
    EXPECT_EQ(list.SubItem(1, 3), QString());
    EXPECT_TRUE(list.Checked(1));
    EXPECT_FALSE(list.Checked(0));
    EXPECT_FALSE(list.Checked(7));
    EXPECT_EQ(list.RowText(-1), QString());

    // The user's check mark.
    window.Frame4().SetVisible(true);
    ASSERT_TRUE(ShowAndWait(window));
    const QRect row = tree->visualItemRect(tree->topLevelItem(0));
    const int indicator = tree->style()->pixelMetric(QStyle::PM_IndicatorWidth);
    // The click goes to the viewport because visualItemRect gives viewport coordinates. Half the
    // indicator's width plus 3 pixels of margin lands on the check box: for a 13 pixel indicator,
    // 13 / 2 + 3 = 9 pixels from the row's left edge.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                      QPoint(row.left() + indicator / 2 + 3, row.center().y()));
    EXPECT_TRUE(list.Checked(0));
}

TEST(QtMainWindow, ListBoxSelectsAndClears) {
    QtMainWindow window;
    ListBox& list = window.List1();
    for (const char* path : {"a.png", "b.png", "c.png"})
        list.AddItem(QString::fromLatin1(path));
    EXPECT_EQ(list.ListCount(), 3);
    EXPECT_EQ(list.List(2), QStringLiteral("c.png"));
    // Adding items selects none of them; -1 stands for no selection.
    EXPECT_EQ(list.ListIndex(), -1);
    list.SetListIndex(1);
    EXPECT_EQ(list.ListIndex(), 1);
    // With three items index 5 does not exist; the call is ignored and the selection stays at 1.
    list.SetListIndex(5);
    EXPECT_EQ(list.ListIndex(), 1);
    list.Clear();
    EXPECT_EQ(list.ListCount(), 0);
    EXPECT_EQ(list.List(0), QString());
}

} // namespace
} // namespace kestrel::test

namespace kestrel::test {
namespace {

// A long run in the real window: only the stop button takes input, Escape and the button reach
// the run through the event loop that the run turns.
TEST(QtMainWindowLongRun, OnlyTheStopButtonTakesInputAndEscapeStops) {
    QtMainWindow window;
    ASSERT_TRUE(ShowAndWait(window));
    int starts = 0;
    // Counts ordinary clicks on the button, to show at the end that stopping by Escape did not
    // also fire its Click handler.
    window.cmd_Download().Click = [&starts] { ++starts; };
    {
        // The inner block sets the run's lifetime: its end gives the fields their input back and
        // returns the caption from "stop" to "start", which is checked after the block.
        LongRun run(window, window.cmd_Download());
        QWidget* button = WidgetOf(window.cmd_Download());
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->isEnabled());
        EXPECT_EQ(window.cmd_Download().Caption(), QStringLiteral("stop"));
        EXPECT_FALSE(WidgetOf(window.t_Lat1())->isEnabled());
        EXPECT_FALSE(WidgetOf(window.Combo3())->isEnabled());
        EXPECT_FALSE(WidgetOf(window.TabStrip1())->isEnabled());

        // The key is sent before the wait begins, so the request to stop must still be noticed by
        // WaitOrStop, which returns true for a stopped run.
        QTest::keyClick(&window.Widget(), Qt::Key_Escape);
        EXPECT_TRUE(WaitOrStop(run, window, 5000));
    }
    EXPECT_TRUE(WidgetOf(window.t_Lat1())->isEnabled());
    EXPECT_EQ(window.cmd_Download().Caption(), QStringLiteral("start"));
    EXPECT_EQ(starts, 0);
}

TEST(QtMainWindowLongRun, AClickOnStopIsSeenWhileTheRunWaits) {
    QtMainWindow window;
    ASSERT_TRUE(ShowAndWait(window));
    // Declared after the window, so the run ends before the window it works on is destroyed.
    LongRun run(window, window.cmd_Download());
    auto* button = qobject_cast<QAbstractButton*>(WidgetOf(window.cmd_Download()));
    ASSERT_NE(button, nullptr);
    // The delay puts the click inside the wait below, which has to turn the event loop for the
    // timer to fire at all. Passing the button as context cancels the timer if the button is
    // destroyed first.
    QTimer::singleShot(20, button, [button] { button->click(); });
    EXPECT_TRUE(WaitOrStop(run, window, 5000));
}

} // namespace
} // namespace kestrel::test
