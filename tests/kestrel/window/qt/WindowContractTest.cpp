// The test window is the real one's twin: every row here runs against the Qt window and against
// FakeMainWindow, which the tests of the program logic use.
#include "FakeMainWindow.h"
#include "GuiTestSupport.h"
#include "NamedRow.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <thread>
#include <tuple>

namespace kestrel::test {
namespace {

enum class Twin { Qt, Fake };

// Gives each test a new window behind the shared interface, so nothing one row sets can reach the
// next. SetterEventTest never shows it, so the setters have to raise their events on a window that
// is not visible.
std::unique_ptr<MainWindow> MakeWindow(Twin twin) {
    if (twin == Twin::Qt)
        return std::make_unique<QtMainWindow>();
    return std::make_unique<test::FakeMainWindow>();
}

const char* Name(Twin twin) {
    return twin == Twin::Qt ? "Qt" : "Fake";
}

// Lets a failure message show the twin's name, since a scoped enum has no readable form of its
// own.
void PrintTo(Twin twin, std::ostream* out) {
    *out << Name(twin);
}

// One row per way the program sets a value: which event it must raise, how often, and the
// value the handler must already see. A row without an event watches none: its control has
// no event.
struct SetterRow : rows::NamedRow {
    // Plain functions that look the event up in the window passed in, because each test makes its
    // own window after the table is built.
    Event& (*event)(MainWindow&);
    void (*act)(MainWindow&);
    // Called up to three ways by the test: before the act, inside the handler and after the act.
    QString (*seen)(const MainWindow&);
    // The exact number of handler calls. Without an event no handler is installed, so it has to be
    // 0.
    int raised;
    const char* value; // nullptr: the value it had before
};

Event& Lat1Change(MainWindow& w) {
    return w.t_Lat1().Change;
}
Event& Combo2Click(MainWindow& w) {
    return w.Combo2().Click;
}
Event& Check12Click(MainWindow& w) {
    return w.Check1(12).Click;
}
Event& Drive1Change(MainWindow& w) {
    return w.Drive1().Change;
}
Event& Dir1Change(MainWindow& w) {
    return w.Dir1().Change;
}
QString Lat1Text(const MainWindow& w) {
    return w.t_Lat1().Text();
}
QString Check12Value(const MainWindow& w) {
    return QString::number(w.Check1(12).Value());
}
QString Drive1Drive(const MainWindow& w) {
    return w.Drive1().Drive();
}
QString Dir1Path(const MainWindow& w) {
    return w.Dir1().Path();
}
QString File1Path(const MainWindow& w) {
    return w.File1().Path();
}
// Count and index in one string, so a single comparison shows that a refused index changed
// neither: "3#1" is three entries with the second one selected.
QString List1Index(const MainWindow& w) {
    return QString::number(w.List1().ListCount()) + QLatin1Char('#') +
           QString::number(w.List1().ListIndex());
}
// Writes the row count, then for each row its text, sub-items 1, 2 and 4 and its check mark.
QString ListView1Rows(const MainWindow& w) {
    const ListView& list = w.ListView1();
    QString rows = QString::number(list.RowCount());
    // Starts one row before the first and ends one past the last on purpose: reading a row that
    // does not exist has to give empty texts and an unset check mark, which appears as "|,,,,0" at
    // both ends.
    for (int row = -1; row <= list.RowCount(); ++row)
        rows += QLatin1Char('|') + list.RowText(row) + QLatin1Char(',') + list.SubItem(row, 1) +
                QLatin1Char(',') + list.SubItem(row, 2) + QLatin1Char(',') + list.SubItem(row, 4) +
                QLatin1Char(',') + QString::number(list.Checked(row));
    return rows;
}
QString Caption(const MainWindow& w) {
    return w.Caption();
}
QString Frame4Place(const MainWindow& w) {
    const QRect r = w.Frame4().Geometry();
    return QStringLiteral("%1,%2 %3x%4").arg(r.left()).arg(r.top()).arg(r.width()).arg(r.height());
}

// For rows that check a value the window starts with.
void Nothing(MainWindow&) {}

// Several rows rest on the start values: t_Lat1 holds "50,1" and Check1(12) is unchecked, so
// setting these again raises nothing. A changed start value in either twin therefore breaks rows
// here that never mention it.
const SetterRow kSetterRows[] = {
    {"TextChanged", Lat1Change, [](MainWindow& w) { w.t_Lat1().SetText(QStringLiteral("51,2")); },
     Lat1Text, 1, "51,2"},
    {"TextSetToTheSameText", Lat1Change,
     [](MainWindow& w) { w.t_Lat1().SetText(QStringLiteral("50,1")); }, Lat1Text, 0, "50,1"},
    {"TextSelectionOnly", Lat1Change, [](MainWindow& w) { w.t_Lat1().SetSelection(0, 2); },
     Lat1Text, 0, "50,1"},
    {"TextSelectionBeyondTheText", Lat1Change,
     [](MainWindow& w) { w.t_Lat1().SetSelection(-3, 99); }, Lat1Text, 0, "50,1"},
    {"ComboListIndexSet", Combo2Click,
     [](MainWindow& w) {
         // FillRadii leaves "10km" chosen at index 3 without a Click, as the row
         // ComboEntriesAppended shows. Going to index 2 is therefore a change and raises exactly
         // one.
         FillRadii(w);
         w.Combo2().SetListIndex(2);
     },
     Combo2Text, 1, "5km#2"},
    {"ComboListIndexSetAgainAfterTyping", Combo2Click,
     [](MainWindow& w) {
         FillRadii(w);
         w.Combo2().SetListIndex(2);
         // Typed text raises no Click but drops the index to -1. Setting index 2 again is then a
         // change once more, which makes the second Click.
         w.Combo2().SetText(QStringLiteral("7km"));
         w.Combo2().SetListIndex(2);
     },
     Combo2Text, 2, "5km#2"},
    {"ComboListIndexOutOfRange", Combo2Click,
     [](MainWindow& w) {
         // The filled list ends at index 3, so 4 is the first index past it. It is ignored, and
         // text and index stay as they were.
         FillRadii(w);
         w.Combo2().SetListIndex(4);
     },
     Combo2Text, 0, "10km#3"},
    {"ComboListIndexBelowTheList", Combo2Click,
     [](MainWindow& w) {
         FillRadii(w);
         // Only -1 stands for no entry; anything lower is out of range and ignored.
         w.Combo2().SetListIndex(-2);
     },
     Combo2Text, 0, "10km#3"},
    {"ComboListIndexNone", Combo2Click,
     [](MainWindow& w) {
         // Choosing no entry counts as a change from index 3: it raises a Click and empties the
         // text as well.
         FillRadii(w);
         w.Combo2().SetListIndex(-1);
     },
     Combo2Text, 1, "#-1"},
    {"ComboTextSet", Combo2Click, [](MainWindow& w) { w.Combo2().SetText(QStringLiteral("5km")); },
     Combo2Text, 0, "5km#-1"},
    {"ComboEntriesAppended", Combo2Click, FillRadii, Combo2Text, 0, "10km#3"},
    {"CheckValueChanged", Check12Click, [](MainWindow& w) { w.Check1(12).SetValue(kChecked); },
     Check12Value, 1, "1"},
    {"CheckGreyed", Check12Click, [](MainWindow& w) { w.Check1(12).SetValue(kGreyed); },
     Check12Value, 1, "2"},
    {"CheckSetToTheSameValue", Check12Click,
     [](MainWindow& w) { w.Check1(12).SetValue(kUnchecked); }, Check12Value, 0, "0"},
    {"CheckValueNotAState", Check12Click, [](MainWindow& w) { w.Check1(12).SetValue(3); },
     Check12Value, 0, "0"},
    {"CheckValueBelowTheStates", Check12Click, [](MainWindow& w) { w.Check1(12).SetValue(-1); },
     Check12Value, 0, "0"},
    {"DriveOfTheCurrentVolume", Drive1Change,
     [](MainWindow& w) { w.Drive1().SetDrive(QDir::currentPath()); }, Drive1Drive, 0, nullptr},
    {"DriveOfAFolderOnTheCurrentVolume", Drive1Change,
     [](MainWindow& w) {
         // The folder lies below the current one and is removed when this function returns, so the
         // drive read afterwards may not depend on its still being there.
         const QTemporaryDir folder(QDir::currentPath() + QStringLiteral("/drive-XXXXXX"));
         w.Drive1().SetDrive(folder.path());
     },
     Drive1Drive, 0, nullptr},
    {"DriveOfNoVolume", Drive1Change,
     [](MainWindow& w) { w.Drive1().SetDrive(QStringLiteral("/no/such/volume")); }, Drive1Drive, 0,
     nullptr},
    {"FolderSet", Dir1Change, [](MainWindow& w) { w.Dir1().SetPath(QStringLiteral("/")); },
     Dir1Path, 1, "/"},
    {"FolderSetToTheSameFolder", Dir1Change,
     [](MainWindow& w) { w.Dir1().SetPath(w.Dir1().Path() + QStringLiteral("/.")); }, Dir1Path, 0,
     nullptr},
    {"FolderThatDoesNotExist", Dir1Change,
     [](MainWindow& w) { w.Dir1().SetPath(QStringLiteral("/no/such/folder")); }, Dir1Path, 0,
     nullptr},
    {"FolderEmpty", Dir1Change, [](MainWindow& w) { w.Dir1().SetPath(QString()); }, Dir1Path, 0,
     nullptr},
    {"FileListFolderSet", nullptr,
     [](MainWindow& w) { w.File1().SetPath(QStringLiteral("/tmp/../")); }, File1Path, 0, "/"},
    {"FileListFolderThatDoesNotExist", nullptr,
     [](MainWindow& w) { w.File1().SetPath(QStringLiteral("/no/such/folder")); }, File1Path, 0,
     nullptr},
    {"ListBoxIndexOutOfRange", nullptr,
     [](MainWindow& w) {
         for (const char* png : {"a.png", "b.png", "c.png"})
             w.List1().AddItem(QString::fromLatin1(png));
         // Index 1 is taken. Of the next two calls 3 is one past the end and -2 is below -1, so
         // both leave the choice at 1.
         w.List1().SetListIndex(1);
         w.List1().SetListIndex(3);
         w.List1().SetListIndex(-2);
     },
     List1Index, 0, "3#1"},
    {"ListBoxIndexNone", nullptr,
     [](MainWindow& w) {
         w.List1().AddItem(QStringLiteral("a.png"));
         w.List1().SetListIndex(0);
         // For the list box too, -1 is a valid index that takes the choice away and keeps the
         // entry.
         w.List1().SetListIndex(-1);
     },
     List1Index, 0, "1#-1"},
    {"ListViewRowsThatDoNotExist", nullptr,
     [](MainWindow& w) {
         ListView& list = w.ListView1();
         list.AddRow(QStringLiteral("shop"));
         list.SetSubItem(0, 1, QStringLiteral("Bäcker"));
         list.SetSubItem(0, 2, QStringLiteral("[shop=bakery]"));
         // From here on, column 4, row 1 and row -1 do not exist. These writes must vanish without
         // adding a row or touching row 0, whose own check mark is set in between and must hold.
         list.SetSubItem(0, 4, QStringLiteral("no column"));
         list.SetSubItem(1, 1, QStringLiteral("no row"));
         list.SetSubItem(-1, 1, QStringLiteral("no row"));
         list.SetChecked(0, true);
         list.SetChecked(1, true);
     },
     ListView1Rows, 0, "1|,,,,0|shop,Bäcker,[shop=bakery],,1|,,,,0"},
    {"CaptionAtStart", nullptr, Nothing, Caption, 0, "Kestrel"},
    {"FramePlacedAsDesigned", nullptr, Nothing, Frame4Place, 0, "128,280 473x377"},
};

// Pairs each row of the table with each twin, so a difference between the two shows up as one
// failing name.
class SetterEventTest : public ::testing::TestWithParam<std::tuple<SetterRow, Twin>> {};

TEST_P(SetterEventTest, RaisesTheUsersEventOnceWithTheNewValueInPlace) {
    const auto& [row, twin] = GetParam();
    const std::unique_ptr<MainWindow> window = MakeWindow(twin);
    // Read ahead of the act, since rows without an expected value compare against it.
    const QString before = row.seen(*window);
    int raised = 0;
    QString seen;
    if (row.event != nullptr)
        row.event(*window) = [&] {
            ++raised;
            // Read inside the handler, because program logic that reacts to the event reads the
            // control there. With several calls the last one counts.
            seen = row.seen(*window);
        };
    row.act(*window);
    EXPECT_EQ(raised, row.raised);
    const QString expected = row.value != nullptr ? QString::fromUtf8(row.value) : before;
    EXPECT_EQ(row.seen(*window), expected);
    // Without a call, seen is still empty and comparing it would fail rows that rightly raise
    // nothing.
    if (raised > 0) {
        EXPECT_EQ(seen, expected);
    }
}

// Builds names such as TextChanged_Qt. gtest wants them unique and made of letters, digits and
// underscores, so the row names must be so too.
std::string RowName(const ::testing::TestParamInfo<std::tuple<SetterRow, Twin>>& info) {
    return std::string(std::get<0>(info.param).name) + '_' + Name(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Contract, SetterEventTest,
                         ::testing::Combine(::testing::ValuesIn(kSetterRows),
                                            ::testing::Values(Twin::Qt, Twin::Fake)),
                         RowName);

// The folder and file lists show a folder as the window does: subfolders by name regardless of
// case, hidden entries left out, and what was there when the folder was set.
class FolderListTest : public ::testing::TestWithParam<Twin> {};

// Puts a hidden folder, a nested one and a plain file next to the visible folders; only the
// direct, visible subfolders may be listed.
TEST_P(FolderListTest, ShowsTheFolderAsItWasWhenSet) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QDir dir(root.path());
    for (const char* folder : {"beta", "Alpha", ".hidden", "gamma/deep"})
        ASSERT_TRUE(dir.mkpath(QString::fromLatin1(folder)));
    QFile file(dir.filePath(QStringLiteral("b.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    const std::unique_ptr<MainWindow> window = MakeWindow(GetParam());
    DirList& folders = window->Dir1();
    // The doubled slash and the step into gamma and back must be cleaned away, so that Path gives
    // the plain root.
    folders.SetPath(root.path() + QStringLiteral("//gamma/.."));
    EXPECT_EQ(folders.Path(), root.path());
    // Made after the folder was set, so it may not appear in the list until the folder is set
    // again.
    ASSERT_TRUE(dir.mkpath(QStringLiteral("delta")));
    QStringList listed;
    // Goes one past the end on purpose: that index has to give an empty string, the last element
    // expected below.
    for (int i = 0; i <= folders.ListCount(); ++i)
        listed.append(folders.List(i));
    EXPECT_EQ(listed, (QStringList{dir.filePath(QStringLiteral("Alpha")),
                                   dir.filePath(QStringLiteral("beta")),
                                   dir.filePath(QStringLiteral("gamma")), QString()}));
    EXPECT_EQ(folders.List(-1), QString());

    // Set again, the folder is read again.
    int changes = 0;
    folders.Change = [&changes] { ++changes; };
    folders.SetPath(root.path());
    // Now delta is there beside Alpha, beta and gamma. Reading again raises no Change because the
    // path is the same.
    EXPECT_EQ(folders.ListCount(), 4);
    EXPECT_EQ(changes, 0);
}

INSTANTIATE_TEST_SUITE_P(Contract, FolderListTest, ::testing::Values(Twin::Qt, Twin::Fake),
                         [](const ::testing::TestParamInfo<Twin>& info) {
                             return std::string(Name(info.param));
                         });

// The map window of either twin: made once, placed only where it can be seen and as large as
// it must be, and what other threads post runs on the window's thread.
class MapWindowContractTest : public ::testing::TestWithParam<Twin> {
protected:
    // Lets the window's thread serve what was posted.
    static void Serve(MainWindow& window) {
        // The fake has no event loop, so its posted tasks are run by hand on the calling thread.
        // The Qt window gets time in its event loop instead, which makes this a call for the
        // window's own thread.
        if (auto* fake = dynamic_cast<test::FakeMainWindow*>(&window))
            fake->MadeMap()->RunPosted();
        else
            QTest::qWait(20);
    }
};

TEST_P(MapWindowContractTest, PlacementSceneAndPostedTasks) {
    const std::unique_ptr<MainWindow> window = MakeWindow(GetParam());
    MapWindow& map = window->Map();
    EXPECT_EQ(&window->Map(), &map);
    EXPECT_FALSE(map.IsVisible());
    map.Show();
    EXPECT_TRUE(map.IsVisible());

    map.SetPlacement(QRect(20, 30, 400, 300));
    EXPECT_EQ(map.Placement(), QRect(20, 30, 400, 300));
    // The size in a placement is that of the view, so what was set comes back here unchanged.
    EXPECT_EQ(map.ViewSize(), QSize(400, 300));
    map.SetPlacement(QRect(20, 30, 100, 80)); // smaller than the least size
    // A size below the least one refuses the whole placement; it is not enlarged to fit.
    EXPECT_EQ(map.Placement(), QRect(20, 30, 400, 300));

    MapScene scene;
    scene.caption = QStringLiteral("Zoom 12");
    scene.tiles.push_back({QRect(0, 0, 256, 256), QImage(), QStringLiteral("HTTP 404")});
    map.SetScene(scene);
    EXPECT_EQ(map.Scene().caption, QStringLiteral("Zoom 12"));
    ASSERT_EQ(map.Scene().tiles.size(), 1u);

    // Taken on the thread that made the window, for the task to compare with its own.
    const std::thread::id windowThread = std::this_thread::get_id();
    // Atomic because a Post that wrongly ran its task at once would write these from the other
    // thread.
    std::atomic<bool> ran{false};
    std::atomic<bool> onWindowThread{false};
    std::thread other([&] {
        map.Post([&] {
            onWindowThread = std::this_thread::get_id() == windowThread;
            ran = true;
        });
    });
    // After the join the task has surely been posted, so a flag still false means it is waiting
    // and not merely late.
    other.join();
    EXPECT_FALSE(ran) << "not before the window's thread is free";
    Serve(*window);
    // The task holds references to locals of this test, so it has to be served before the test
    // returns.
    EXPECT_TRUE(ran);
    EXPECT_TRUE(onWindowThread);
}

INSTANTIATE_TEST_SUITE_P(Contract, MapWindowContractTest, ::testing::Values(Twin::Qt, Twin::Fake),
                         [](const ::testing::TestParamInfo<Twin>& info) {
                             return std::string(Name(info.param));
                         });

// The plain MsgBox has no choice to offer and leaves the queue alone, so the one Cancel goes to
// the second box. With the queue empty the third box answers Ok. Each box is recorded in messages,
// whether it used an answer or not.
TEST(FakeMainWindow, AnswersBoxesWithAbbrechenFromItsQueue) {
    test::FakeMainWindow window;
    window.answers = {MessageAnswer::Cancel};
    window.MsgBox(QStringLiteral("eins"));
    EXPECT_EQ(window.MsgBoxOkCancel(QStringLiteral("zwei")), MessageAnswer::Cancel);
    EXPECT_EQ(window.MsgBoxOkCancel(QStringLiteral("drei")), MessageAnswer::Ok);
    ASSERT_EQ(window.messages.size(), 3u);
    EXPECT_FALSE(window.messages[0].offersCancel);
    EXPECT_TRUE(window.messages[1].offersCancel);
    EXPECT_EQ(window.messages[1].title, QStringLiteral("Kestrel"));
    EXPECT_EQ(window.messages[2].text, QStringLiteral("drei"));
}

} // namespace
} // namespace kestrel::test
