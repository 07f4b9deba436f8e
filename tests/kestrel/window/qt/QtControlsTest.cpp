/*
 * Tests the real Qt window's controls in three ways: their place and look against the control
 * table, the conversion of sizes and texts for display, and the events they raise on user input.
 * The table tests run once for each table entry. The event tests show the window, put counting or
 * recording handlers on the controls' events and then act with simulated mouse and keys. The
 * window must be active before input is sent, which the fixtures see to in SetUp. Message boxes
 * are collected in a list, so none waits for a user.
 */
#include "GuiTestSupport.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <deque>
#include <gtest/gtest.h>
#include <stdexcept>
#include <utility>

namespace kestrel::test {
namespace {

// Every control of the table as the window builds it.
class ControlPlaceTest : public ::testing::TestWithParam<int> {
protected:
    // The test's parameter is an index into the table. The reference leads to the entry itself,
    // which lets the test find its control by address.
    const ControlSpec& Spec() const { return FrmDownloadControls()[GetParam()]; }
    QtMainWindow window;
};

// Finds the text a user would see, wherever the kind of widget keeps it. A button with an icon
// shows no text, so its caption is expected in the tool tip. Other widgets give an empty text,
// which then has to match the table's caption.
QString ShownCaption(QWidget* widget, ControlKind kind) {
    if (kind == ControlKind::Frame) // drawn; named after its caption for screen readers
        return widget->accessibleName();
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        return combo->currentText();
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->icon().isNull() ? button->text() : button->toolTip();
    return {};
}

TEST_P(ControlPlaceTest, StandsAtItsPlaceWithItsCaptionAndFlags) {
    const ControlSpec& spec = Spec();
    const Control* control = nullptr;
    // Compared by address, not by name, since members of a control array such as Check1(9) and
    // Check1(13) share a name. This relies on the controls referring to the table's own entries.
    for (const Control* c : window.Controls())
        if (&c->Spec() == &spec)
            control = c;
    ASSERT_NE(control, nullptr);
    QWidget* widget = WidgetOf(*control);
    ASSERT_NE(widget, nullptr);

    EXPECT_EQ(widget->objectName(), spec.Key());
    QWidget* container = &window.Widget();
    // A control without a container sits directly on the window's widget; otherwise the container
    // is looked up by name among the controls.
    for (const Control* c : window.Controls())
        if (spec.container != nullptr && c->Name() == QLatin1String(spec.container))
            container = WidgetOf(*c);
    EXPECT_EQ(widget->parentWidget(), container);
    // Both rectangles are relative to the container, so the check on the parent above is part of
    // what makes this one meaningful.
    EXPECT_EQ(widget->geometry(), TwipsToPixels(spec.place));
    if (spec.kind != ControlKind::DriveList) { // it shows the current drive
        EXPECT_EQ(ShownCaption(widget, spec.kind), spec.caption);
    }

    EXPECT_EQ(widget->font().bold(), (spec.flags & kBold) != 0);
    EXPECT_DOUBLE_EQ(widget->font().pointSizeF(), 8.25);
    EXPECT_EQ(widget->font().styleHint(), QFont::SansSerif);

    EXPECT_EQ(control->IsVisible(), (spec.flags & kHidden) == 0);
    ASSERT_TRUE(ShowAndWait(window));
    // isVisibleTo asks about the control within its container. A plain isVisible would be false
    // for controls on a page whose tab is not chosen, whatever their own flag says.
    EXPECT_EQ(widget->isVisibleTo(container), (spec.flags & kHidden) == 0);

    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        EXPECT_EQ(edit->isReadOnly(), (spec.flags & kReadOnly) != 0);
        const QColor inactiveBorder = edit->palette().color(QPalette::Inactive, QPalette::Window);
        // The field's background equals the inactive window colour exactly when the flag is set,
        // so fields without the flag must differ from it.
        EXPECT_EQ(edit->palette().color(QPalette::Base) == inactiveBorder,
                  (spec.flags & kInactiveBorder) != 0);
    }
}

INSTANTIATE_TEST_SUITE_P(FrmDownload, ControlPlaceTest,
                         ::testing::Range(0, static_cast<int>(FrmDownloadControls().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names: Check1(13) becomes Check1_13.
                             QString key = FrmDownloadControls()[info.param].Key();
                             key.replace(QLatin1Char('('), QLatin1Char('_'));
                             key.remove(QLatin1Char(')'));
                             return key.toStdString();
                         });

TEST(TwipsToPixels, RoundsEachValueToTheNearestPixel) {
    struct Row {
        TwipsRect twips;
        QRect pixels;
    };
    // A pixel is 15 twips: 10935 / 15 = 729. Position and size are rounded separately. In the last
    // row x = 7 gives 0 and width 22 gives 1 (1.47), though the right edge at 29 twips would round
    // to 2.
    const Row rows[] = {
        {{0, 0, 10935, 9375}, {0, 0, 729, 625}},      // TabStrip1
        {{120, 360, 10695, 8895}, {8, 24, 713, 593}}, // Frame2
        {{4695, 1320, 855, 285}, {313, 88, 57, 19}},  // t_Lon2
        {{120, 8400, 6200, 375}, {8, 560, 413, 25}},  // ProgressBar1: 413.33 px wide
        {{7, 8, 22, 23}, {0, 1, 1, 2}},               // just below and above half a pixel
    };
    for (const Row& row : rows)
        EXPECT_EQ(TwipsToPixels(row.twips), row.pixels);
}

// Labels and message boxes show the program's line ends, CR LF and a lone CR, as Qt's LF.
TEST(DisplayText, EndsALineAtCrLfAndAtALoneCr) {
    // CR LF counts as one line end, in that order only. In "\r\r\n" the first CR stands alone and
    // the rest is a pair, which makes two line ends; "\n\r" is two as well.
    const std::pair<const char*, const char*> rows[] = {
        {"a\r\nb", "a\nb"},   {"a\rb", "a\nb"}, {"a\nb", "a\nb"}, {"a\r\r\nb", "a\n\nb"},
        {"a\n\rb", "a\n\nb"}, {"\r", "\n"},     {"", ""},
    };
    for (const auto& [text, shown] : rows)
        EXPECT_EQ(DisplayText(QString::fromLatin1(text)), QString::fromLatin1(shown)) << text;
}

TEST(ControlTree, TabStripShowsTheThreeTabsUnderThePages) {
    QtMainWindow window;
    const QTabBar* bar = TabBar(window);
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->count(), 3);
    EXPECT_EQ(bar->tabText(0), QStringLiteral("download"));
    EXPECT_EQ(bar->tabText(1), QStringLiteral("convert"));
    EXPECT_EQ(bar->tabText(2), QStringLiteral("POI"));
    // The control counts its tabs from 1 and Qt from 0, so 1 is the tab "download".
    EXPECT_EQ(window.TabStrip1().SelectedIndex(), 1);
    // The tabs fit above the pages, and the pages lie over the strip.
    EXPECT_LE(bar->geometry().bottom(), window.Frame2().Geometry().top());
    // Qt draws later children over earlier ones, so the strip's lower index puts it beneath the
    // page.
    const QObjectList& stack = window.Widget().children();
    EXPECT_LT(stack.indexOf(WidgetOf(window.TabStrip1())),
              stack.indexOf(WidgetOf(window.Frame2())));
}

// The user's actions, through real mouse and keyboard input.
class UserEventTest : public ::testing::Test {
protected:
    // The responder is set before the window is shown, so that a message raised from then on lands
    // in messages.
    void SetUp() override {
        CollectMessages(window, messages);
        ASSERT_TRUE(ShowAndWait(window));
    }
    // Puts a counting handler on the event, replacing the one it had, and returns the counter's
    // index in counters. The handler keeps a pointer to its counter; that is why counters is a
    // deque, whose elements stay in place when more are appended. A vector could move them and
    // leave the pointer dangling.
    int Count(Event& event) {
        int* counter = &counters.emplace_back(0);
        event = [counter] { ++*counter; };
        return static_cast<int>(counters.size()) - 1;
    }
    QtMainWindow window;
    std::vector<Message> messages;
    std::deque<int> counters;
};

TEST_F(UserEventTest, TypingChangesTheTextOncePerKey) {
    const int change = Count(window.t_Lon1().Change);
    QLineEdit* edit = WidgetAs<QLineEdit>(window.t_Lon1());
    ClickInto(edit);
    // Puts the cursor behind the text, so that the typed "12" is appended: "6,98" becomes
    // "6,9812". The two keys raise one Change each.
    edit->end(false);
    QTest::keyClicks(edit, QStringLiteral("12"));
    EXPECT_EQ(counters[change], 2);
    EXPECT_EQ(window.t_Lon1().Text(), QStringLiteral("6,9812"));
}

TEST_F(UserEventTest, ClickingIntoATextBoxFocusesAndClicksIt) {
    const int gotLat = Count(window.t_Lat1().GotFocus);
    const int lostLat = Count(window.t_Lat1().LostFocus);
    const int clickLat = Count(window.t_Lat1().Click);
    const int gotLon = Count(window.t_Lon1().GotFocus);
    const int clickLon = Count(window.t_Lon1().Click);

    // The first click brings the focus and counts as a click too, so both counters go up together.
    ClickInto(WidgetOf(window.t_Lat1()));
    EXPECT_EQ(counters[gotLat], 1);
    EXPECT_EQ(counters[clickLat], 1);
    ClickInto(WidgetOf(window.t_Lat1()));
    EXPECT_EQ(counters[gotLat], 1) << "a second click keeps the focus";
    EXPECT_EQ(counters[clickLat], 2);
    EXPECT_EQ(counters[lostLat], 0);

    ClickInto(WidgetOf(window.t_Lon1()));
    EXPECT_EQ(counters[lostLat], 1);
    EXPECT_EQ(counters[gotLon], 1);
    EXPECT_EQ(counters[clickLon], 1);
}

// The press gives the edit the focus, which runs the handler, and Qt then handles the same click
// by placing the cursor. That would wipe out the handler's selection unless the control kept it.
// SetSelection(0, 4) marks the first four characters, "50,1".
TEST_F(UserEventTest, SelectionMadeOnFocusSurvivesTheClickThatFocused) {
    window.t_Lat1().GotFocus = [&] { window.t_Lat1().SetSelection(0, 4); };
    auto* edit = WidgetAs<QLineEdit>(window.t_Lat1());
    ClickInto(edit);
    EXPECT_EQ(edit->selectedText(), QStringLiteral("50,1"));
    ClickInto(edit); // a second click puts the cursor as usual
    EXPECT_FALSE(edit->hasSelectedText());
    // Without a selection from the handler the first click puts the cursor, too.
    ClickInto(WidgetOf(window.t_Lon1()));
    EXPECT_FALSE(WidgetAs<QLineEdit>(window.t_Lon1())->hasSelectedText());
}

TEST_F(UserEventTest, FocusOfTheWholeWindowIsNoFocusChange) {
    ClickInto(WidgetOf(window.t_Lat1()));
    // Counting starts after the first click, so the focus gained there is not included.
    const int got = Count(window.t_Lat1().GotFocus);
    const int lost = Count(window.t_Lat1().LostFocus);
    // Another top-level window takes the activation away and gives it back. Qt sends focus events
    // to the text box for both, and these must not reach the program's handlers.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    window.Widget().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window.Widget()));
    EXPECT_EQ(counters[got], 0);
    EXPECT_EQ(counters[lost], 0);
    EXPECT_TRUE(WidgetOf(window.t_Lat1())->hasFocus());
}

TEST_F(UserEventTest, TabKeyMovesTheFocus) {
    // Both counters are set before the click: the click gives t_Lat1 the focus, and the Tab key
    // then makes it lose the focus to t_Lon1, the next in tab order.
    const int lost = Count(window.t_Lat1().LostFocus);
    const int got = Count(window.t_Lon1().GotFocus);
    ClickInto(WidgetOf(window.t_Lat1()));
    QTest::keyClick(WidgetOf(window.t_Lat1()), Qt::Key_Tab);
    EXPECT_EQ(counters[lost], 1);
    EXPECT_EQ(counters[got], 1);
    EXPECT_TRUE(WidgetOf(window.t_Lon1())->hasFocus());
}

TEST_F(UserEventTest, ClickingACheckBoxTogglesAndClicksOnce) {
    int clicks = 0;
    int seen = -1;
    window.Check1(13).Click = [&] {
        ++clicks;
        seen = window.Check1(13).Value();
    };
    QCheckBox* box = WidgetAs<QCheckBox>(window.Check1(13));
    // Six pixels from the left edge, at half the height, lies on the box's square rather than
    // beyond the end of a short caption.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(seen, kChecked);
    QTest::keyClick(box, Qt::Key_Space);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(seen, kUnchecked);
    // Only the program greys a box; the user's click clears it.
    window.Check1(13).SetValue(kGreyed);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    EXPECT_EQ(seen, kUnchecked);
    // The four clicks are the mouse, the space bar, the program's SetValue(kGreyed) and the last
    // mouse click: a value set by the program raises Click as well.
    EXPECT_EQ(clicks, 4);
}

TEST_F(UserEventTest, ButtonsClickOnce) {
    for (CommandButton* button : {&window.cmd_Download(), &window.cmd_Map(), &window.cmd_Convert(),
                                  &window.cmd_POI(), &window.Cmd_Poi2pdb()}) {
        int clicks = 0;
        button->Click = [&] { ++clicks; };
        // Some buttons are hidden or stand on a page whose tab is not chosen. Button and page are
        // both shown, as a hidden widget would get no mouse click.
        button->SetVisible(true);
        WidgetOf(*button)->parentWidget()->show();
        QTest::mouseClick(WidgetAs<QPushButton>(*button), Qt::LeftButton);
        EXPECT_EQ(clicks, 1) << button->Name().toStdString();
    }
}

TEST_F(UserEventTest, PickingFromTheListClicksOnceWithTheEntryInPlace) {
    FillRadii(window);
    int clicks = 0;
    QString seen;
    window.Combo2().Click = [&] {
        ++clicks;
        seen = Combo2Text(window);
    };
    ASSERT_TRUE(PickFromList(WidgetAs<QComboBox>(window.Combo2()), 1));
    EXPECT_EQ(clicks, 1);
    // The handler reads the box while the event runs, so the text and the index must both be set
    // before Click is raised.
    EXPECT_EQ(seen, QStringLiteral("2km#1"));
    // Arrow keys pick the next entry as well.
    QTest::keyClick(WidgetAs<QComboBox>(window.Combo2()), Qt::Key_Down);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(seen, QStringLiteral("5km#2"));
}

// The entries of a box that was never opened are only kept back: the keys find them all the
// same and step on from the entry in the box.
TEST_F(UserEventTest, ArrowKeysStepOnFromTheEntryInTheBox) {
    // The radii have the indexes 0 to 3. From "2km" at 1, Down goes to "5km" at 2; the two Up keys
    // go through 1 to "1km" at 0. Each of the three steps is a click.
    FillRadii(window);
    window.Combo2().SetText(QStringLiteral("2km"));
    QString seen;
    int clicks = 0;
    window.Combo2().Click = [&] {
        ++clicks;
        seen = Combo2Text(window);
    };
    auto* combo = WidgetAs<QComboBox>(window.Combo2());
    ClickInto(combo->lineEdit());
    QTest::keyClick(combo->lineEdit(), Qt::Key_Down);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(seen, QStringLiteral("5km#2"));
    QTest::keyClick(combo->lineEdit(), Qt::Key_Up);
    QTest::keyClick(combo->lineEdit(), Qt::Key_Up);
    EXPECT_EQ(clicks, 3);
    EXPECT_EQ(seen, QStringLiteral("1km#0"));
}

TEST_F(UserEventTest, TypingAnEntryIsNoPick) {
    FillRadii(window);
    const int clicks = Count(window.Combo2().Click);
    auto* combo = WidgetAs<QComboBox>(window.Combo2());
    ClickInto(combo->lineEdit());
    combo->lineEdit()->selectAll();
    // The entry is "5km", and the index looks for the exact spelling, so "5KM" has the index -1.
    // An editable Qt box would by default add a typed text to its list on Return; the count of 4
    // shows that this is turned off.
    QTest::keyClicks(combo->lineEdit(), QStringLiteral("5KM"));
    QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    ClickInto(WidgetOf(window.t_Lat1()));
    EXPECT_EQ(counters[clicks], 0);
    EXPECT_EQ(window.Combo2().Text(), QStringLiteral("5KM"));
    EXPECT_EQ(window.Combo2().ListIndex(), -1);
    EXPECT_EQ(window.Combo2().ListCount(), 4) << "nothing typed is added to the list";
}

TEST_F(UserEventTest, EnterInATextBoxIsItsOwnEvent) {
    const int enter = Count(window.t_Lat1().EnterPressed);
    const int change = Count(window.t_Lat1().Change);
    auto* edit = WidgetAs<QLineEdit>(window.t_Lat1());
    ClickInto(edit);
    // Key_Return is the main key and Key_Enter the one on the number pad; both must raise the
    // event.
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClick(edit, Qt::Key_Enter);
    EXPECT_EQ(counters[enter], 2);
    EXPECT_EQ(counters[change], 0);
}

TEST_F(UserEventTest, EnterAndLeavingAComboBoxKeepTheTypedText) {
    FillRadii(window);
    const int enter = Count(window.Combo2().EnterPressed);
    const int lost = Count(window.Combo2().LostFocus);
    const int click = Count(window.Combo2().Click);
    QString seen;
    // Replaces the handler set by Count but goes on using its counter, so that the box's text and
    // index are recorded along with the count.
    window.Combo2().EnterPressed = [&] {
        ++counters[enter];
        seen = Combo2Text(window);
    };
    auto* combo = WidgetAs<QComboBox>(window.Combo2());
    ClickInto(combo->lineEdit());
    combo->lineEdit()->selectAll();
    QTest::keyClicks(combo->lineEdit(), QStringLiteral("5km"));
    QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(counters[enter], 1);
    // Typed in the entry's exact spelling, the text gets the index 2 although nothing was picked
    // from the list.
    EXPECT_EQ(seen, QStringLiteral("5km#2")) << "the text is in place";
    EXPECT_EQ(counters[click], 0) << "Enter on an entry's name is no pick";
    EXPECT_EQ(counters[lost], 0);
    ClickInto(WidgetOf(window.t_Lat1()));
    EXPECT_EQ(counters[lost], 1);
    // Opening the list is no leaving.
    ClickInto(combo->lineEdit());
    // The open list takes the focus from the text field for a while. The count stays at 1, from
    // the earlier click into t_Lat1.
    ASSERT_TRUE(PickFromList(combo, 1));
    EXPECT_EQ(counters[lost], 1);
    EXPECT_EQ(counters[click], 1);
}

// The city box proposes what the logic finds for the typed text; a pick by mouse or by Enter
// is the list's click.
class ProposalTest : public UserEventTest {
protected:
    void SetUp() override {
        UserEventTest::SetUp();
        // The order fixes the indexes that the tests expect: Bonn 0, Bonndorf 1, Köln 2, Kapstadt
        // 3.
        for (const char* name : {"Bonn", "Bonndorf", "Köln", "Kapstadt"})
            window.Combo1().AddItem(QString::fromUtf8(name));
        // The answer ignores the typed text except for an x at its start, which yields no
        // proposals. The indexes 1, 0, 7 and 3 leave Bonndorf, Bonn and Kapstadt, in that order,
        // because 7 is beyond the list.
        window.Combo1().Proposals = [this](const QString& typed) {
            asked << typed;
            if (typed.startsWith(u'x'))
                return std::vector<int>{};
            // Out of the list and one index too many are left out.
            return std::vector<int>{1, 0, 7, 3};
        };
        window.Combo1().Click = [this] {
            picked << QStringLiteral("%1#%2")
                          .arg(window.Combo1().Text())
                          .arg(window.Combo1().ListIndex());
        };
        enter = Count(window.Combo1().EnterPressed);
        combo = WidgetAs<QComboBox>(window.Combo1());
        ClickInto(combo->lineEdit());
        // With the whole text marked, the first key typed replaces it, so the texts in asked hold
        // just what the test types.
        combo->lineEdit()->selectAll();
    }
    // The completer may belong to the text field or to the combo box, so both are searched.
    // Returns nullptr when there is none.
    QAbstractItemView* Popup() const {
        QCompleter* completer = combo->lineEdit()->findChild<QCompleter*>();
        if (completer == nullptr)
            completer = combo->findChild<QCompleter*>();
        return completer != nullptr ? completer->popup() : nullptr;
    }
    // Gives no rows while the popup is hidden, so waiting for a list that is not empty also waits
    // for the popup to open.
    QStringList Shown() const {
        QStringList rows;
        if (QAbstractItemView* popup = Popup(); popup != nullptr && popup->isVisible())
            for (int i = 0; i < popup->model()->rowCount(); ++i)
                rows << popup->model()->index(i, 0).data().toString();
        return rows;
    }
    QComboBox* combo = nullptr;
    QStringList asked;
    QStringList picked;
    int enter = 0;
};

TEST_F(ProposalTest, TypingShowsTheProposalsAndAClickPicksOne) {
    QTest::keyClicks(combo->lineEdit(), QStringLiteral("bo"));
    EXPECT_EQ(asked, (QStringList{QStringLiteral("b"), QStringLiteral("bo")}));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Shown().isEmpty(); }));
    EXPECT_EQ(Shown(), (QStringList{QStringLiteral("Bonndorf"), QStringLiteral("Bonn"),
                                    QStringLiteral("Kapstadt")}));
    QAbstractItemView* popup = Popup();
    // Row 1 of the popup is Bonn, which has the index 0 in the box's own list. The pick must
    // report that index, not the popup's row.
    const QPoint at = popup->visualRect(popup->model()->index(1, 0)).center();
    QTest::mouseClick(popup->viewport(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !picked.isEmpty(); }));
    EXPECT_EQ(picked, QStringList{QStringLiteral("Bonn#0")});
    EXPECT_EQ(counters[enter], 0);
}

TEST_F(ProposalTest, EnterOnTheHighlightedProposalPicksIt) {
    QTest::keyClicks(combo->lineEdit(), QStringLiteral("ka"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Shown().isEmpty(); }));
    QWidget* popup = Popup();
    // The popup opens with no row marked: the first Down marks Bonndorf and the second Bonn. The
    // keys go to the popup, which takes the keyboard while it is open.
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !picked.isEmpty(); }));
    // Leaves time for a second pick or a late Enter event to arrive, which the next two checks
    // would then notice.
    QTest::qWait(20);
    EXPECT_EQ(picked, QStringList{QStringLiteral("Bonn#0")});
    EXPECT_EQ(counters[enter], 0) << "the pick is no Enter on the text";
    EXPECT_FALSE(popup->isVisible());
}

TEST_F(ProposalTest, EnterWithoutAProposalIsEnterOnTheText) {
    // The leading x makes the handler return no proposals, so no popup opens and Return reaches
    // the text field.
    QTest::keyClicks(combo->lineEdit(), QStringLiteral("xyz"));
    EXPECT_TRUE(Shown().isEmpty());
    QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(counters[enter], 1);
    EXPECT_TRUE(picked.isEmpty());
    EXPECT_EQ(window.Combo1().Text(), QStringLiteral("xyz"));
}

TEST_F(ProposalTest, TheProgramsTextAsksForNoProposals) {
    // SetText changes the text without a key press; asking here would open a popup the user did
    // not call for.
    window.Combo1().SetText(QStringLiteral("Köln"));
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(UserEventTest, ADoubleClickOnThePictureIsItsEvent) {
    const int twice = Count(window.Image1().DoubleClick);
    QWidget* picture = WidgetOf(window.Image1());
    QTest::mouseDClick(picture, Qt::LeftButton, {}, picture->rect().center());
    EXPECT_EQ(counters[twice], 1);
}

TEST_F(UserEventTest, ChoosingATabClicksTheStripOnce) {
    int clicks = 0;
    int seen = 0;
    window.TabStrip1().Click = [&] {
        ++clicks;
        seen = window.TabStrip1().SelectedIndex();
    };
    // The control counts from 1, so POI, the third tab, is 3 and convert is 2. The window starts
    // on tab 1, which makes both clicks real changes.
    ClickTab(window, QStringLiteral("POI"));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(seen, 3);
    ClickTab(window, QStringLiteral("convert"));
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(clicks, 2);
}

TEST_F(UserEventTest, EventsRaisedByAHandlerRunNested) {
    FillRadii(window);
    std::vector<std::string> order;
    window.Combo2().Click = [&] {
        order.push_back("Combo2.Click");
        window.t_Lat1().SetText(window.Combo2().Text());
        order.push_back("Combo2.Click done");
    };
    window.t_Lat1().Change = [&] {
        order.push_back("t_Lat1.Change " + window.t_Lat1().Text().toStdString());
    };
    ASSERT_TRUE(PickFromList(WidgetAs<QComboBox>(window.Combo2()), 0));
    // Change is raised inside SetText, before it returns, so its line stands between the two of
    // the outer handler. Handlers therefore have to expect others to run in the middle of their
    // own work.
    EXPECT_EQ(order,
              (std::vector<std::string>{"Combo2.Click", "t_Lat1.Change 1km", "Combo2.Click done"}));
}

TEST_F(UserEventTest, AnExceptionInAHandlerIsReportedAndTheWindowGoesOn) {
    window.cmd_Download().Click = [] { throw std::runtime_error("kaputt"); };
    QTest::mouseClick(WidgetAs<QPushButton>(window.cmd_Download()), Qt::LeftButton);
    // The exception is caught before it can pass through Qt's event handling and becomes one
    // message box. The size is asserted because the next lines read messages[0].
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("Interner Fehler: kaputt"));
    EXPECT_EQ(messages[0].title, QStringLiteral("Kestrel"));
    // A working handler takes the place of the throwing one, to show that the button still raises
    // its event after the failure.
    const int clicks = Count(window.cmd_Download().Click);
    QTest::mouseClick(WidgetAs<QPushButton>(window.cmd_Download()), Qt::LeftButton);
    EXPECT_EQ(counters[clicks], 1);
}

TEST_F(UserEventTest, StoppedWindowRaisesNothing) {
    const int change = Count(window.t_Lat1().Change);
    const int click = Count(window.Check1(9).Click);
    // From here on neither the program's changes nor the user's clicks raise events. Both handlers
    // stay attached, so the zero counts are due to the stop and not to missing handlers.
    window.StopEvents();
    window.t_Lat1().SetText(QStringLiteral("1"));
    window.Check1(9).SetValue(kChecked);
    QTest::mouseClick(WidgetAs<QCheckBox>(window.Check1(9)), Qt::LeftButton, {}, QPoint(6, 6));
    EXPECT_EQ(counters[change], 0);
    EXPECT_EQ(counters[click], 0);
    EXPECT_EQ(window.t_Lat1().Text(), QStringLiteral("1")) << "values are still set";
}

} // namespace
} // namespace kestrel::test
