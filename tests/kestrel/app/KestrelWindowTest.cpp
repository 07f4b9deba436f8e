/*
 * Works the running window with simulated clicks, keys and pastes and reads the outcome back from
 * its controls, from the requests at the local server and from the collected messages. Start
 * brings the program up with its preview already fetched. A restart is a Close followed by a
 * second Start over the same application folder, with the first host destroyed in between by its
 * own scope. Two helpers look into the open proposal list of the city box, which is a popup and
 * not part of the box's own text.
 */
#include "KestrelWindowFixture.h"

namespace kestrel::test {
namespace {

// Start-up, the controls as a user works them, the settings kept over a restart, the close.

TEST_F(KestrelWindowTest, StartUpAndActivationLeaveNoPlaceholder) {
    auto host = Start();
    QtMainWindow& w = host->Window();
    EXPECT_EQ(w.Caption(), QStringLiteral("Kestrel 0.4.1"));
    EXPECT_EQ(w.Widget().windowTitle(), QStringLiteral("Kestrel 0.4.1"));

    const QStringList placeholders{QStringLiteral("Text1"), QStringLiteral("Text2"),
                                   QStringLiteral("Label6"), QStringLiteral("Zoom13")};
    // The search goes through all levels below the window, so it also reaches the line edit inside
    // an editable combo box.
    for (QLineEdit* edit : w.Widget().findChildren<QLineEdit*>())
        EXPECT_FALSE(placeholders.contains(edit->text())) << edit->objectName().toStdString();
    for (QLabel* label : w.Widget().findChildren<QLabel*>())
        EXPECT_FALSE(placeholders.contains(label->text())) << label->objectName().toStdString();
    for (QCheckBox* box : w.Widget().findChildren<QCheckBox*>())
        EXPECT_FALSE(placeholders.contains(box->text())) << box->objectName().toStdString();

    // The default centre 50,1 / 6,98 and 10km.
    EXPECT_EQ(w.t_Lat2().Text(), QStringLiteral("50,19"));
    EXPECT_EQ(w.t_Lon2().Text(), QStringLiteral("7,125"));
    // The size is reckoned at 128 kByte a tile: 36 * 128 = 4608.
    EXPECT_EQ(w.Check1(13).Caption(), QStringLiteral("zoom 13: 36 Dateien / 4608 kByte"));
    // The numbers differ by level, so only the form of the caption is checked; the anchors make
    // sure nothing stands before or after it.
    for (int z = kFirstZoom; z <= kLastZoom; ++z)
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^zoom %1: \\d+ Dateien / \\d+ kByte$").arg(z))
                .match(w.Check1(z).Caption())
                .hasMatch())
            << w.Check1(z).Caption().toStdString();
    EXPECT_EQ(w.Label6().Caption(), QStringLiteral("für Download ausgewählt: 0 Dateien 0MB"));

    EXPECT_EQ(w.Text1().Text(), QString());
    EXPECT_EQ(w.Combo2().Text(), QStringLiteral("10km"));
    EXPECT_EQ(w.Combo2().ListCount(), 9);
    EXPECT_GT(w.Combo1().ListCount(), 7000);
    EXPECT_TRUE(w.Frame2().IsVisible());
    EXPECT_FALSE(w.Frame3().IsVisible());
    EXPECT_FALSE(w.Frame4().IsVisible());
    EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
}

// The same folder is started twice, first with a server that sends the tile and then with one that
// answers 404. The messages are collected over both runs, so the single one at the end also proves
// that the first run raised none.
TEST_F(KestrelWindowTest, ThePreviewIsShownAndItsFailureAnswered) {
    {
        auto host = Start();
        EXPECT_EQ(server.Paths(), std::vector<std::string>{"/12/2127/1386.png"});
        EXPECT_TRUE(host->Window().Image1().HasPicture());
        // The restored text is the OpenStreetMap entry (of kestrel.ini's local server).
        EXPECT_EQ(host->Window().Label7().Caption(),
                  QStringLiteral("lade ") + server.Base() +
                      QStringLiteral("12/2127/1386.png · © OpenStreetMap-Mitwirkende"));
        // The first window is closed and its host destroyed before the responder changes, so the
        // 404 meets only the second start.
        Close(*host);
    }
    server.SetRespond([](const httplib::Request&, httplib::Response& r) { r.status = 404; });
    auto host = Start();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, server.Base() + QStringLiteral("12/2127/1386.png\r\nHTTP 404"));
    EXPECT_FALSE(host->Window().Image1().HasPicture());
}

TEST_F(KestrelWindowTest, TabsSwitchThePagesOverTheSamePlace) {
    auto host = Start();
    QtMainWindow& w = host->Window();
    // Taken while the download page is shown, as the measure for the other pages.
    const QRect page = w.Frame2().Geometry();
    EXPECT_EQ(w.Frame3().Geometry().topLeft(), page.topLeft());
    EXPECT_EQ(w.Frame4().Geometry(), page);

    ClickTab(w, QStringLiteral("convert"));
    EXPECT_FALSE(WidgetOf(w.Frame2())->isVisible());
    EXPECT_TRUE(WidgetOf(w.Frame3())->isVisible());
    EXPECT_FALSE(WidgetOf(w.Frame4())->isVisible());

    ClickTab(w, QStringLiteral("POI"));
    EXPECT_FALSE(WidgetOf(w.Frame3())->isVisible());
    ASSERT_TRUE(WidgetOf(w.Frame4())->isVisible());
    EXPECT_EQ(w.Frame4().Geometry(), page);
    QWidget* list = WidgetOf(w.ListView1());
    EXPECT_TRUE(list->isVisible());
    // The list's geometry is relative to its page, so the page's rectangle is moved to the origin
    // before the two are compared.
    EXPECT_TRUE(QRect(QPoint(), page.size()).contains(list->geometry()))
        << "the list view lies fully inside the POI page";
    EXPECT_FALSE(WidgetAs<QTreeWidget>(w.ListView1())->isHeaderHidden()) << "report view";

    ClickTab(w, QStringLiteral("download"));
    EXPECT_TRUE(WidgetOf(w.Frame2())->isVisible());
    EXPECT_FALSE(WidgetOf(w.Frame4())->isVisible());
}

// Pictures of the three tabs as a user sees them after a few steps, for the documentation: the
// build tree's screenshots folder gets download.png, convert.png and poi.png.
TEST_F(KestrelWindowTest, ScreenshotsOfEachTab) {
    QTemporaryDir cwd;
    // Karten becomes the working directory during Start, and so the folder the window opens with;
    // the tile folder inside gives it a subfolder.
    ASSERT_TRUE(QDir(cwd.path()).mkpath(QStringLiteral("Karten/tile")));
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(cwd.path() + QStringLiteral("/Karten")));
    auto host = Start();
    QDir::setCurrent(previous);
    QtMainWindow& w = host->Window();
    ASSERT_TRUE(PickFromList(WidgetAs<QComboBox>(w.Combo1()),
                             EntryIndex(w.Combo1(), QStringLiteral("Berlin"))));
    for (const int z : {12, 13}) {
        QCheckBox* box = WidgetAs<QCheckBox>(w.Check1(z));
        // Clicks the indicator at the left edge, since the middle of the widget may lie beyond the
        // caption.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    }
    for (const char* tab : {"download", "convert", "POI"}) {
        ClickTab(w, QString::fromLatin1(tab));
        // The tab's name in lower case is the name of the picture, so "POI" gives poi.png.
        const QString name = QString::fromLatin1(tab).toLower();
        ASSERT_TRUE(SaveScreenshot(w, name)) << tab;
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(KestrelWindowTest, ChoosingACityFromTheListSetsTheCentreAndTheArea) {
    auto host = Start();
    QtMainWindow& w = host->Window();
    auto* combo = WidgetAs<QComboBox>(w.Combo1());
    const int berlin = EntryIndex(w.Combo1(), QStringLiteral("Berlin"));
    // EntryIndex gives -1 for a name that is not in the list; stopping here keeps that from being
    // used as a row.
    ASSERT_GE(berlin, 0);
    // Kept from before the pick, so that the last check can tell that the corner has moved.
    const QString corner = w.t_Lat2().Text();
    ASSERT_TRUE(PickFromList(combo, berlin));
    EXPECT_EQ(w.Combo1().Text(), QStringLiteral("Berlin"));
    EXPECT_EQ(w.t_Lat1().Text(), QStringLiteral("52,52437"));
    EXPECT_EQ(w.t_Lon1().Text(), QStringLiteral("13,41053"));
    EXPECT_NE(w.t_Lat2().Text(), corner) << "the corner follows the new centre";
}

TEST_F(KestrelWindowTest, ClickIntoThePermalinkBoxSelectsItsText) {
    auto host = Start();
    QtMainWindow& w = host->Window();
    w.Text1().SetText(QStringLiteral("alter Link"));
    auto* edit = WidgetAs<QLineEdit>(w.Text1());
    // The text was set by the program, so the selection can only come from this click.
    ClickInto(edit);
    EXPECT_EQ(edit->selectedText(), QStringLiteral("alter Link")) << "a paste replaces it";
}

TEST_F(KestrelWindowTest, ClickingAZoomBoxAddsItsTilesToTheSelection) {
    auto host = Start();
    QtMainWindow& w = host->Window();
    for (const int z : {13, 14}) {
        QCheckBox* box = WidgetAs<QCheckBox>(w.Check1(z));
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        EXPECT_EQ(w.Check1(z).Value(), kChecked);
    }
    // Level 13 has 36 tiles and level 14 adds 144, together 180. At 128 kByte each that is 23040
    // kByte or 22.5 MB, shown as 22MB.
    EXPECT_EQ(w.Label6().Caption(), QStringLiteral("für Download ausgewählt: 180 Dateien 22MB"));
    // The progress bar is scaled to the same number of files, ready for a download.
    EXPECT_EQ(w.ProgressBar1().Max(), 180);
}

TEST_F(KestrelWindowTest, FileListFollowsTheFolderAndTheFolderTheDrive) {
    QTemporaryDir cwd;
    ASSERT_TRUE(QDir(cwd.path()).mkpath(QStringLiteral("karten")));
    QFile tile(QDir(cwd.path()).filePath(QStringLiteral("karten/1386.png")));
    // An empty file is enough, as the test looks only at the name in the list.
    ASSERT_TRUE(tile.open(QIODevice::WriteOnly));
    tile.close();
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(cwd.path()));
    auto host = Start();
    QDir::setCurrent(previous);
    QtMainWindow& w = host->Window();
    // The current directory is reported with symbolic links resolved, while the temporary path may
    // contain some, so the expected path is made canonical too.
    const QString start = QFileInfo(cwd.path()).canonicalFilePath();
    ASSERT_EQ(w.Dir1().Path(), start);

    // Opening a folder in the tree must move both the tree's own path and the file list.
    ASSERT_TRUE(OpenFolder(WidgetAs<QTreeWidget>(w.Dir1()), start + QStringLiteral("/karten")));
    EXPECT_EQ(w.Dir1().Path(), start + QStringLiteral("/karten"));
    EXPECT_EQ(w.File1().Path(), w.Dir1().Path());
    ASSERT_EQ(WidgetAs<QListWidget>(w.File1())->count(), 1);
    EXPECT_EQ(WidgetAs<QListWidget>(w.File1())->item(0)->text(), QStringLiteral("1386.png"));

    // Another volume: the folder goes to its root and the file list follows.
    auto* drives = WidgetAs<QComboBox>(w.Drive1());
    drives->showPopup(); // reads the volumes
    drives->hidePopup();
    // Looks for a readable volume other than the chosen one; the entry's data holds its root
    // folder. If several qualify, the last one is taken, and -1 means there is none.
    int other = -1;
    for (int i = 0; i < drives->count(); ++i)
        if (i != drives->currentIndex() && QFileInfo(drives->itemData(i).toString()).isReadable())
            other = i;
    // The folder checks above have already run by now; only the change of volume is left out on
    // such a machine.
    if (other < 0)
        GTEST_SKIP() << "this machine has a single volume";
    const QString root = drives->itemData(other).toString();
    ASSERT_TRUE(PickFromList(drives, other));
    EXPECT_EQ(w.Drive1().Drive(), root);
    EXPECT_EQ(w.Dir1().Path(), root);
    EXPECT_EQ(w.File1().Path(), root);
}

// Changes a text, a check box and a list choice as a user would, closes the window and looks for
// all three in a second one over the same folder.
TEST_F(KestrelWindowTest, SettingsSurviveARestart) {
    {
        auto host = Start();
        QtMainWindow& w = host->Window();
        auto* lat = WidgetAs<QLineEdit>(w.t_Lat1());
        ClickInto(lat);
        lat->selectAll();
        // The latitude is typed without Enter, so closing must keep the text as it stands in the
        // box.
        QTest::keyClicks(lat, QStringLiteral("48,137"));
        QCheckBox* box = WidgetAs<QCheckBox>(w.Check1(12));
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        ASSERT_TRUE(PickFromList(WidgetAs<QComboBox>(w.Combo2()), 6)); // 25km
        // Close goes through the widget and then lets pending events run, so the unload is over
        // before it is checked.
        Close(*host);
        EXPECT_TRUE(host->IsUnloaded());
        EXPECT_EQ(host->UnloadError(), QString());
        EXPECT_FALSE(w.IsVisible());
    }
    EXPECT_TRUE(QFile::exists(appDir.FilePath(QStringLiteral("Controls.ini"))));

    auto host = Start();
    QtMainWindow& w = host->Window();
    EXPECT_EQ(w.t_Lat1().Text(), QStringLiteral("48,137"));
    EXPECT_EQ(w.Combo2().Text(), QStringLiteral("25km"));
    EXPECT_EQ(w.Check1(12).Value(), kChecked);
    EXPECT_EQ(w.Check1(13).Value(), kUnchecked);
    // The count must start with a digit from 1 to 9: the restored check box has to be added up
    // again, not just shown as checked beside "0 Dateien".
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^für Download ausgewählt: [1-9]\\d* Dateien"))
                    .match(w.Label6().Caption())
                    .hasMatch())
        << w.Label6().Caption().toStdString();
    EXPECT_TRUE(messages.empty());
}

// The proposals under the city box, as the user sees them.
QStringList Proposals(QComboBox* combo) {
    // An editable combo box may have a completer of its own besides the one that proposes places,
    // so all below it are looked at and only an open popup counts. With none open the list is
    // empty, which lets a test wait for the proposals.
    QStringList rows;
    for (QCompleter* completer : combo->findChildren<QCompleter*>())
        if (completer->popup()->isVisible())
            for (int i = 0; i < completer->popup()->model()->rowCount(); ++i)
                rows << completer->popup()->model()->index(i, 0).data().toString();
    return rows;
}

// Gives the open popup itself, to which the keys must be sent while it is shown, or null when no
// proposals are open.
QAbstractItemView* ProposalPopup(QComboBox* combo) {
    for (QCompleter* completer : combo->findChildren<QCompleter*>())
        if (completer->popup()->isVisible())
            return completer->popup();
    return nullptr;
}

TEST_F(KestrelWindowTest, TypingInTheCityBoxProposesPlacesAndEnterPicksOne) {
    auto host = Start();
    QtMainWindow& w = host->Window();
    auto* combo = WidgetAs<QComboBox>(w.Combo1());
    ClickInto(combo->lineEdit());
    combo->lineEdit()->selectAll();
    QTest::keyClicks(combo->lineEdit(), QStringLiteral("koln"));
    // The proposals may appear some time after the last key, so the test waits for them instead of
    // reading at once.
    ASSERT_TRUE(QTest::qWaitFor([combo] { return !Proposals(combo).isEmpty(); }));
    // Typing "koln" must find "Köln": neither the case nor the umlaut matters, and the best match
    // comes first.
    EXPECT_EQ(Proposals(combo).front(), QStringLiteral("Köln"));
    EXPECT_LE(Proposals(combo).size(), 10);
    QAbstractItemView* popup = ProposalPopup(combo);
    // Down moves to the first proposal and Return takes it.
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&w] { return w.t_Lat1().Text() == QStringLiteral("50,93333"); }));
    EXPECT_EQ(w.Combo1().Text(), QStringLiteral("Köln"));
    EXPECT_EQ(w.t_Lon1().Text(), QStringLiteral("6,95"));
    // The corner is the new latitude plus 0.09: 50.93333 + 0.09 = 51.02333.
    EXPECT_EQ(w.t_Lat2().Text(), QStringLiteral("51,02333")) << "the area follows";
    // The first request is the preview at activation, the second that of the chosen place.
    EXPECT_EQ(server.Paths().size(), 2u) << "and the preview";

    // A name typed whole and Enter.
    ClickInto(combo->lineEdit());
    combo->lineEdit()->selectAll();
    QTest::keyClicks(combo->lineEdit(), QStringLiteral("freiburg"));
    QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(w.Combo1().Text(), QStringLiteral("Freiburg"));
    EXPECT_EQ(w.t_Lat1().Text(), QStringLiteral("47,9959"));

    // A text that names no place says so, without a box.
    ClickInto(combo->lineEdit());
    combo->lineEdit()->selectAll();
    QTest::keyClicks(combo->lineEdit(), QStringLiteral("Atlantis"));
    QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(w.Label7().Caption(), QStringLiteral("Kein Ort der Liste passt zu „Atlantis“."));
    // The place chosen before stays in force when the text matches nothing.
    EXPECT_EQ(w.t_Lat1().Text(), QStringLiteral("47,9959"));
    EXPECT_TRUE(messages.empty());
}

TEST_F(KestrelWindowTest, APastedLinkMovesTheWholeAreaAtOnce) {
    auto host = Start();
    QtMainWindow& w = host->Window();
    auto* edit = WidgetAs<QLineEdit>(w.Text1());
    QApplication::clipboard()->setText(
        QStringLiteral("https://www.openstreetmap.org/#map=13/52.52437/13.41053"));
    ClickInto(edit);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    // Read straight after the paste: a link is applied without Enter.
    ASSERT_EQ(w.t_Lat1().Text(), QStringLiteral("52,52437"));
    // With the 10km area the corner lies 0.09 further north, 52.52437 + 0.09 = 52.61437, and 0.15
    // further east, 13.41053 + 0.15 = 13.56053.
    EXPECT_EQ(w.t_Lat2().Text(), QStringLiteral("52,61437"));
    EXPECT_EQ(w.t_Lon2().Text(), QStringLiteral("13,56053"));

    // Typed coordinates apply with Enter.
    auto* lat = WidgetAs<QLineEdit>(w.t_Lat1());
    ClickInto(lat);
    lat->selectAll();
    QTest::keyClicks(lat, QStringLiteral("48,137"));
    QTest::keyClick(lat, Qt::Key_Return);
    // Again the latitude plus 0.09: 48.137 + 0.09 = 48.227.
    EXPECT_EQ(w.t_Lat2().Text(), QStringLiteral("48,227"));

    QApplication::clipboard()->setText(QStringLiteral("https://osm.org/go/0GEjK3--"));
    // The click selects the old link, so the paste replaces it and is not added to its end.
    ClickInto(edit);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(w.Label7().Caption().startsWith(QStringLiteral("Link nicht lesbar")));
    // A link that cannot be read is reported in the status line and leaves the typed latitude
    // alone.
    EXPECT_EQ(w.t_Lat1().Text(), QStringLiteral("48,137"));
    EXPECT_TRUE(messages.empty());
}

TEST_F(KestrelWindowTest, ClosingUnloadsOnceAndStopsTheEvents) {
    auto host = Start();
    QtMainWindow& w = host->Window();
    int changes = 0;
    // Takes the place of the form's own handler, so any change event that still gets through after
    // the close is counted.
    w.t_Lat1().Change = [&] { ++changes; };
    Close(*host);
    ASSERT_TRUE(host->IsUnloaded());
    // Setting the text would normally raise Change; after the unload it must stay silent.
    w.t_Lat1().SetText(QStringLiteral("1"));
    EXPECT_EQ(changes, 0);
    // A second close must not unload again, which the count of calls shows where IsUnloaded alone
    // could not.
    w.Widget().close();
    EXPECT_TRUE(host->IsUnloaded());
    EXPECT_EQ(host->Unloads(), 1);
}

} // namespace
} // namespace kestrel::test
