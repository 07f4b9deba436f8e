#include "GuiTestSupport.h"
#include "LocalServer.h"
#include "OverpassServer.h"
#include "PalmDbReader.h"
#include "TileTree.h"
#include "app/Form.h"
#include "base/AppFolders.h"
#include "window/qt/FormHost.h"
#include "window/qt/QtMapWindow.h"

#include <QAbstractItemView>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWheelEvent>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <regex>
#include <thread>

namespace kestrel::test {
namespace {

int EntryIndex(const ComboBox& box, const QString& entry) {
    for (int i = 0; i < box.ListCount(); ++i)
        if (box.List(i) == entry)
            return i;
    return -1;
}

// The sample tile as a tile server sends it.
std::string SampleTile() {
    const QImage tile(QStringLiteral(KESTREL_SOURCE_DIR "/data/samples/tile.bmp"));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    tile.save(&buffer, "PNG");
    return png.toStdString();
}

// The host of the form with what it has called of the form in view: between the two sits a
// logic that counts each call and passes it on.
class WatchedHost : public FormHost {
public:
    explicit WatchedHost(const QString& appFolder)
        : WatchedHost(appFolder, std::make_shared<Calls>()) {}

    bool IsActivated() const { return m_calls->activations > 0; }
    bool IsUnloaded() const { return m_calls->unloads > 0; }
    int Unloads() const { return m_calls->unloads; }

private:
    struct Calls {
        int activations = 0;
        int unloads = 0;
    };

    class CountingLogic : public WindowLogic {
    public:
        CountingLogic(std::unique_ptr<WindowLogic> logic, std::shared_ptr<Calls> calls)
            : m_logic(std::move(logic)), m_calls(std::move(calls)) {}
        void Load() override { m_logic->Load(); }
        void Activate() override {
            ++m_calls->activations;
            m_logic->Activate();
        }
        QString Unload() override {
            ++m_calls->unloads;
            return m_logic->Unload();
        }

    private:
        std::unique_ptr<WindowLogic> m_logic;
        std::shared_ptr<Calls> m_calls;
    };

    WatchedHost(const QString& appFolder, const std::shared_ptr<Calls>& calls)
        : FormHost([appFolder, calls](MainWindow& window) {
              return std::make_unique<CountingLogic>(std::make_unique<Form>(window, appFolder),
                                                     calls);
          }),
          m_calls(calls) {}

    std::shared_ptr<Calls> m_calls;
};

// The real program: the logic in the Qt window, started from an application folder of its own.
// The preview tile fetched at activation must not go out to the internet: the server box's
// restored text and every server of kestrel.ini are a local server that sends the sample tile.
class KestrelWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(appDir.IsValid());
        ASSERT_TRUE(config.isValid());
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        server.SetRespond([tile = SampleTile()](const httplib::Request&, httplib::Response& r) {
            r.set_content(tile, "image/png");
        });
        const QByteArray local = server.Base().toLatin1();
        QFile ini(appDir.FilePath(QStringLiteral("Controls.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Controls Form1]\r\nCombo3=" + local + "\r\n");
        QFile settings(appDir.FilePath(QStringLiteral("kestrel.ini")));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        QByteArray text = "[Settings]\r\n";
        for (const char* key : {"OsmTileServer", "TahTileServer", "CycleTileServer"})
            text += QByteArray(key) + "=" + local.chopped(1) + "\r\n";
        // A fetch that is not ended otherwise ends within a test's patience.
        settings.write(text + "TransferTimeoutSeconds=8\r\n");
        // The converter beside the program, as it is installed.
        ASSERT_TRUE(QFile::link(QStringLiteral(MARLCONV_PATH),
                                appDir.FilePath(QStringLiteral("marlconv"))));
    }

    std::unique_ptr<WatchedHost> Start() {
        auto host = std::make_unique<WatchedHost>(appDir.Path());
        CollectMessages(host->Window(), messages);
        host->Start();
        WatchedHost* started = host.get();
        EXPECT_TRUE(QTest::qWaitFor([started] { return started->IsActivated(); }));
        EXPECT_TRUE(QTest::qWaitForWindowActive(&host->Window().Widget()));
        return host;
    }

    static void Close(FormHost& host) {
        host.Window().Widget().close();
        QCoreApplication::processEvents();
    }

    // The entry of the server box that the preview tests pick: the cycle map, at the local server.
    static constexpr int kCycleEntry = 3;

    test::LocalServer server;
    TempAppDir appDir;
    QTemporaryDir config;
    std::vector<Message> messages;
};

TEST_F(KestrelWindowTest, StartUpAndActivationLeaveNoPlaceholder) {
    auto host = Start();
    QtMainWindow& w = host->Window();
    EXPECT_EQ(w.Caption(), QStringLiteral("Kestrel 0.4.1"));
    EXPECT_EQ(w.Widget().windowTitle(), QStringLiteral("Kestrel 0.4.1"));

    const QStringList placeholders{QStringLiteral("Text1"), QStringLiteral("Text2"),
                                   QStringLiteral("Label6"), QStringLiteral("Zoom13")};
    for (QLineEdit* edit : w.Widget().findChildren<QLineEdit*>())
        EXPECT_FALSE(placeholders.contains(edit->text())) << edit->objectName().toStdString();
    for (QLabel* label : w.Widget().findChildren<QLabel*>())
        EXPECT_FALSE(placeholders.contains(label->text())) << label->objectName().toStdString();
    for (QCheckBox* box : w.Widget().findChildren<QCheckBox*>())
        EXPECT_FALSE(placeholders.contains(box->text())) << box->objectName().toStdString();

    // The default centre 50,1 / 6,98 and 10km.
    EXPECT_EQ(w.t_Lat2().Text(), QStringLiteral("50,19"));
    EXPECT_EQ(w.t_Lon2().Text(), QStringLiteral("7,125"));
    EXPECT_EQ(w.Check1(13).Caption(), QStringLiteral("zoom 13: 36 Dateien / 4608 kByte"));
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

TEST_F(KestrelWindowTest, ThePreviewIsShownAndItsFailureAnswered) {
    {
        auto host = Start();
        EXPECT_EQ(server.Paths(), std::vector<std::string>{"/12/2127/1386.png"});
        EXPECT_TRUE(host->Window().Image1().HasPicture());
        // The restored text is the OpenStreetMap entry (of kestrel.ini's local server).
        EXPECT_EQ(host->Window().Label7().Caption(),
                  QStringLiteral("lade ") + server.Base() +
                      QStringLiteral("12/2127/1386.png · © OpenStreetMap-Mitwirkende"));
        Close(*host);
    }
    server.SetRespond([](const httplib::Request&, httplib::Response& r) { r.status = 404; });
    auto host = Start();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, server.Base() + QStringLiteral("12/2127/1386.png\r\nHTTP 404"));
    EXPECT_FALSE(host->Window().Image1().HasPicture());
}

// The preview at activation hangs: its server never answers, or asks to wait a minute. The window
// goes on: the status names what is waited for, the tabs switch, and Escape, a new pick in the
// server box or closing the window end the fetch at once.
enum class Hang { NeverAnswers, RetryInAMinute };
enum class Way { Escape, NewPick, Close };

struct PreviewStopCase {
    const char* name;
    Hang hang;
    Way way;
};

void PrintTo(const PreviewStopCase& row, std::ostream* os) {
    *os << row.name;
}

class KestrelPreviewStopTest : public KestrelWindowTest,
                               public ::testing::WithParamInterface<PreviewStopCase> {
protected:
    void SetUp() override {
        KestrelWindowTest::SetUp();
        // Only the cycle map answers; every other address hangs until the test is over.
        server.SetRespond([release = release, hang = GetParam().hang, tile = SampleTile()](
                              const httplib::Request& request, httplib::Response& response) {
            if (request.path.rfind("/tiles/cycle/", 0) == 0)
                return response.set_content(tile, "image/png");
            if (hang == Hang::RetryInAMinute) {
                response.status = 429;
                response.set_header("Retry-After", "60");
                return;
            }
            for (int i = 0; i < 2000 && !*release; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
    }
    void TearDown() override { *release = true; }

    std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(false);
};

TEST_P(KestrelPreviewStopTest, TheWindowGoesOnAndTheFetchEnds) {
    using Clock = std::chrono::steady_clock;
    WatchedHost host(appDir.Path());
    CollectMessages(host.Window(), messages);
    QtMainWindow& w = host.Window();
    QString statusWhileWaiting;
    bool tabSwitched = false;
    Clock::time_point asked;
    // While the preview of the activation waits, as a user would.
    QTimer::singleShot(400, &w.Widget(), [&] {
        statusWhileWaiting = w.Label7().Caption();
        ClickTab(w, QStringLiteral("convert"));
        tabSwitched = WidgetOf(w.Frame3())->isVisible();
        ClickTab(w, QStringLiteral("download"));
        asked = Clock::now();
        switch (GetParam().way) {
        case Way::Escape:
            QTest::keyClick(&w.Widget(), Qt::Key_Escape);
            break;
        case Way::NewPick:
            PickFromList(WidgetAs<QComboBox>(w.Combo3()), kCycleEntry);
            break;
        case Way::Close:
            w.Widget().close();
            break;
        }
    });
    host.Start();
    // Checked only once the activation, with its preview, has returned.
    ASSERT_TRUE(QTest::qWaitFor([&host] { return host.IsActivated(); }, 20000));
    const auto took = Clock::now() - asked;

    const QString hanging = server.Base() + QStringLiteral("12/2127/1386.png");
    EXPECT_EQ(statusWhileWaiting, QStringLiteral("lade ") + hanging) << "said before the fetch";
    EXPECT_TRUE(tabSwitched);
    EXPECT_LT(took, std::chrono::seconds(2)) << "ended long before the server would answer";
    EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
    const std::vector<std::string> paths = server.Paths();
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths[0], "/12/2127/1386.png");
    switch (GetParam().way) {
    case Way::Escape:
        EXPECT_EQ(paths.size(), 1u);
        EXPECT_FALSE(w.Image1().HasPicture());
        EXPECT_TRUE(w.IsVisible());
        break;
    case Way::NewPick:
        // The pick fetched its own preview once the hanging one had ended.
        EXPECT_EQ(paths,
                  (std::vector<std::string>{"/12/2127/1386.png", "/tiles/cycle/12/2127/1386.png"}));
        EXPECT_TRUE(w.Image1().HasPicture());
        EXPECT_EQ(w.Label7().Caption(), QStringLiteral("lade ") + server.Base() +
                                            QStringLiteral("tiles/cycle/12/2127/1386.png"));
        break;
    case Way::Close:
        EXPECT_EQ(paths.size(), 1u);
        EXPECT_TRUE(host.IsUnloaded()) << "the close was not lost";
        EXPECT_EQ(host.UnloadError(), QString());
        EXPECT_FALSE(w.IsVisible());
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, KestrelPreviewStopTest,
    ::testing::Values(PreviewStopCase{"EscapeWhileNoAnswer", Hang::NeverAnswers, Way::Escape},
                      PreviewStopCase{"NewPickWhileNoAnswer", Hang::NeverAnswers, Way::NewPick},
                      PreviewStopCase{"CloseWhileNoAnswer", Hang::NeverAnswers, Way::Close},
                      PreviewStopCase{"EscapeWhileRetryAfter", Hang::RetryInAMinute, Way::Escape},
                      PreviewStopCase{"CloseWhileRetryAfter", Hang::RetryInAMinute, Way::Close}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KestrelWindowTest, TheStartButtonFetchesTheTilesOfTheCheckedLevels) {
    QTemporaryDir cwd;
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(cwd.path()));
    auto host = Start();
    QDir::setCurrent(previous);
    QtMainWindow& w = host->Window();
    QCheckBox* box = WidgetAs<QCheckBox>(w.Check1(12));
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    auto* start = WidgetAs<QPushButton>(w.cmd_Download());
    QTest::mouseClick(start, Qt::LeftButton);
    EXPECT_EQ(w.Label7().Caption(), QStringLiteral("Download beendet 8"));
    EXPECT_EQ(server.Requests().size(), 1u + 8u);
    EXPECT_EQ(start->text(), QStringLiteral("start"));
    EXPECT_TRUE(w.Image1().HasPicture());
    EXPECT_TRUE(QFile::exists(cwd.filePath(QStringLiteral("tile/12/2129/1388.png"))));
    EXPECT_TRUE(messages.empty());
}

TEST_F(KestrelWindowTest, TheConvertButtonConvertsEveryStoredTile) {
    QTemporaryDir folder;
    test::TileTree tree(folder.filePath(QStringLiteral("Karten")));
    const QString tiles[] = {tree.AddTile(12, 2127, 1386), tree.AddTile(12, 2127, 1387),
                             tree.AddTile(13, 4254, 2772)};
    auto host = Start();
    QtMainWindow& w = host->Window();
    w.Dir1().SetPath(tree.TilesDir());
    ClickTab(w, QStringLiteral("convert"));
    auto* start = WidgetAs<QPushButton>(w.cmd_Convert());
    ASSERT_TRUE(start->isVisible());
    QTest::mouseClick(start, Qt::LeftButton);
    EXPECT_EQ(w.Label8().Caption(), QStringLiteral("3 von 3 konvertiert"));
    const QString marlconv = appDir.FilePath(QStringLiteral("marlconv"));
    EXPECT_TRUE(tree.Converted(tiles[0], tree.Mrl(12, 2127, 1386), marlconv));
    EXPECT_TRUE(tree.Converted(tiles[1], tree.Mrl(12, 2127, 1387), marlconv));
    EXPECT_TRUE(tree.Converted(tiles[2], tree.Mrl(13, 4254, 2772), marlconv));
    EXPECT_EQ(tree.FilesEndingIn(".bmp"), QStringList());
    EXPECT_EQ(WidgetAs<QListWidget>(w.List1())->count(), 3);
    EXPECT_TRUE(w.Picture1().HasPicture());
    EXPECT_EQ(start->text(), QStringLiteral("start"));
    EXPECT_EQ(w.Dir1().Path(), tree.TilesDir());
    EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
}

// The event loop of the window never pauses more than 50 ms while the conversion of 2,000
// tiles goes, with as many converters as the machine has cores. (Run alone: tests beside it
// would take the cores it measures.)
TEST_F(KestrelWindowTest, TheWindowStaysResponsiveWhileTwoThousandTilesConvert) {
    QTemporaryDir folder;
    test::TileTree tree(folder.filePath(QStringLiteral("Karten")));
    for (int k = 0; k < 2000; ++k)
        tree.AddTile(14, 8000 + k / 100, 5000 + k % 100);
    auto host = Start();
    QtMainWindow& w = host->Window();
    w.Dir1().SetPath(tree.TilesDir());
    ClickTab(w, QStringLiteral("convert"));
    auto* start = WidgetAs<QPushButton>(w.cmd_Convert());

    QElapsedTimer sinceLast;
    qint64 longest = 0;
    int beats = 0;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    beat.setInterval(2);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceLast.elapsed());
        sinceLast.start();
        ++beats;
    });
    beat.start();
    sinceLast.start();
    QTest::mouseClick(start, Qt::LeftButton);
    longest = std::max(longest, sinceLast.elapsed());
    beat.stop();
    EXPECT_EQ(w.Label8().Caption(), QStringLiteral("2000 von 2000 konvertiert"));
    EXPECT_GT(beats, 10);
    EXPECT_LE(longest, 50) << "the longest pause of the event loop, in ms";
    EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
}

TEST_F(KestrelWindowTest, TabsSwitchThePagesOverTheSamePlace) {
    auto host = Start();
    QtMainWindow& w = host->Window();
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
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    }
    for (const char* tab : {"download", "convert", "POI"}) {
        ClickTab(w, QString::fromLatin1(tab));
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
    ASSERT_GE(berlin, 0);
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
    EXPECT_EQ(w.Label6().Caption(), QStringLiteral("für Download ausgewählt: 180 Dateien 22MB"));
    EXPECT_EQ(w.ProgressBar1().Max(), 180);
}

TEST_F(KestrelWindowTest, FileListFollowsTheFolderAndTheFolderTheDrive) {
    QTemporaryDir cwd;
    ASSERT_TRUE(QDir(cwd.path()).mkpath(QStringLiteral("karten")));
    QFile tile(QDir(cwd.path()).filePath(QStringLiteral("karten/1386.png")));
    ASSERT_TRUE(tile.open(QIODevice::WriteOnly));
    tile.close();
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(cwd.path()));
    auto host = Start();
    QDir::setCurrent(previous);
    QtMainWindow& w = host->Window();
    const QString start = QFileInfo(cwd.path()).canonicalFilePath();
    ASSERT_EQ(w.Dir1().Path(), start);

    ASSERT_TRUE(OpenFolder(WidgetAs<QTreeWidget>(w.Dir1()), start + QStringLiteral("/karten")));
    EXPECT_EQ(w.Dir1().Path(), start + QStringLiteral("/karten"));
    EXPECT_EQ(w.File1().Path(), w.Dir1().Path());
    ASSERT_EQ(WidgetAs<QListWidget>(w.File1())->count(), 1);
    EXPECT_EQ(WidgetAs<QListWidget>(w.File1())->item(0)->text(), QStringLiteral("1386.png"));

    // Another volume: the folder goes to its root and the file list follows.
    auto* drives = WidgetAs<QComboBox>(w.Drive1());
    drives->showPopup(); // reads the volumes
    drives->hidePopup();
    int other = -1;
    for (int i = 0; i < drives->count(); ++i)
        if (i != drives->currentIndex() && QFileInfo(drives->itemData(i).toString()).isReadable())
            other = i;
    if (other < 0)
        GTEST_SKIP() << "this machine has a single volume";
    const QString root = drives->itemData(other).toString();
    ASSERT_TRUE(PickFromList(drives, other));
    EXPECT_EQ(w.Drive1().Drive(), root);
    EXPECT_EQ(w.Dir1().Path(), root);
    EXPECT_EQ(w.File1().Path(), root);
}

TEST_F(KestrelWindowTest, SettingsSurviveARestart) {
    {
        auto host = Start();
        QtMainWindow& w = host->Window();
        auto* lat = WidgetAs<QLineEdit>(w.t_Lat1());
        ClickInto(lat);
        lat->selectAll();
        QTest::keyClicks(lat, QStringLiteral("48,137"));
        QCheckBox* box = WidgetAs<QCheckBox>(w.Check1(12));
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        ASSERT_TRUE(PickFromList(WidgetAs<QComboBox>(w.Combo2()), 6)); // 25km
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
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^für Download ausgewählt: [1-9]\\d* Dateien"))
                    .match(w.Label6().Caption())
                    .hasMatch())
        << w.Label6().Caption().toStdString();
    EXPECT_TRUE(messages.empty());
}

// A historic XAPI server: each request gets one point of its category, echoed on line 1.
void RespondAsXapi(const httplib::Request& request, httplib::Response& response) {
    const std::string prefix = "/api/0.5/node[";
    const std::string& target = request.target;
    if (target.rfind(prefix, 0) != 0) {
        response.status = 404;
        return;
    }
    const std::string predicate =
        target.substr(prefix.size(), target.find(']', prefix.size()) - prefix.size());
    const std::size_t equals = predicate.find('=');
    response.set_content("<?xml version='1.0' encoding='UTF-8'?><osm version='0.5' "
                         "generator='test' xapi:uri='" +
                             target +
                             "'>\r\n"
                             "  <node id='1' lat='50.1' lon='6.98'>\r\n"
                             "    <tag k='" +
                             predicate.substr(0, equals) + "' v='" + predicate.substr(equals + 1) +
                             "'/>\r\n"
                             "    <tag k='name' v='Punkt " +
                             predicate.substr(equals + 1) +
                             "'/>\r\n"
                             "  </node>\r\n"
                             "</osm>\r\n",
                         "text/xml");
}

TEST_F(KestrelWindowTest, ThePoiButtonFetchesTheCheckedCategoriesIntoTheDatabase) {
    QFile ini(appDir.FilePath(QStringLiteral("kestrel.ini")));
    ASSERT_TRUE(ini.open(QIODevice::Append));
    ini.write("PoiServer=" + server.Base().chopped(1).toLatin1() + "\r\nPoiProtocol=xapi\r\n");
    ini.close();
    auto host = Start();
    QtMainWindow& w = host->Window();
    server.SetRespond(RespondAsXapi);
    QStringList checked;
    for (int row = 0; row < w.ListView1().RowCount(); ++row)
        if (w.ListView1().Checked(row))
            checked << w.ListView1().SubItem(row, 2);
    ASSERT_FALSE(checked.isEmpty());

    ClickTab(w, QStringLiteral("POI"));
    auto* button = WidgetAs<QPushButton>(w.cmd_POI());
    QTest::mouseClick(button, Qt::LeftButton);

    EXPECT_EQ(server.Requests().size(), 1u + std::size_t(checked.size())) << "the preview first";
    EXPECT_EQ(server.Paths().back(),
              "/api/0.5/node" + checked.back().toStdString() + "[bbox=6.835,50.01,7.125,50.19]");
    EXPECT_EQ(button->text(), QStringLiteral("download"));
    EXPECT_EQ(w.Label13().Caption(), checked.back());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("copy QTMX_table3.pdb to your palm, use hot-sync"));
    EXPECT_EQ(messages[0].title, QStringLiteral("Information"));

    const AppFolders folders = FindAppFolders(appDir.Path());
    const test::PalmDbContent db =
        test::ReadPalmDbFile(QDir(folders.dataFolder).filePath(QStringLiteral("QTMX_Table3.pdb")));
    // The builder reads the files in name order, not in the list's.
    QStringList stored;
    for (std::size_t i = 0; i < db.records.size(); ++i) {
        const QString value = test::TextField(db, i, "value");
        stored << QLatin1Char('[') + test::TextField(db, i, "key") + QLatin1Char('=') + value +
                      QLatin1Char(']');
        EXPECT_EQ(test::TextField(db, i, "name"), QStringLiteral("Punkt ") + value);
    }
    stored.sort();
    checked.sort();
    EXPECT_EQ(stored, checked);
}

TEST_F(KestrelWindowTest, ThePoiButtonAsksOverpassOnceByDefault) {
    test::OverpassServer overpass;
    QFile ini(appDir.FilePath(QStringLiteral("kestrel.ini")));
    ASSERT_TRUE(ini.open(QIODevice::Append));
    ini.write("PoiServer=" + overpass.Base().toLatin1() + "\r\n");
    ini.close();
    auto host = Start();
    QtMainWindow& w = host->Window();
    int checked = 0;
    for (int row = 0; row < w.ListView1().RowCount(); ++row) {
        if (!w.ListView1().Checked(row))
            continue;
        ++checked;
        const QString predicate = w.ListView1().SubItem(row, 2);
        const qsizetype equals = predicate.indexOf(QLatin1Char('='));
        overpass.AddFeature({row % 2 == 0 ? "way" : "node",
                             row + 1,
                             50.1,
                             6.98,
                             {{predicate.mid(1, equals - 1).toStdString(),
                               predicate.mid(equals + 1).chopped(1).toStdString()}}});
    }
    ASSERT_GT(checked, 1);

    ClickTab(w, QStringLiteral("POI"));
    QTest::mouseClick(WidgetAs<QPushButton>(w.cmd_POI()), Qt::LeftButton);

    const auto requests = overpass.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].query.predicates.size(), std::size_t(checked));
    EXPECT_DOUBLE_EQ(requests[0].query.south, 50.01);
    EXPECT_DOUBLE_EQ(requests[0].query.east, 7.125);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, QStringLiteral("Information"));
    const test::PalmDbContent db = test::ReadPalmDbFile(
        QDir(FindAppFolders(appDir.Path()).dataFolder).filePath(QStringLiteral("QTMX_Table3.pdb")));
    EXPECT_EQ(db.records.size(), std::size_t(checked));
}

// The proposals under the city box, as the user sees them.
QStringList Proposals(QComboBox* combo) {
    QStringList rows;
    for (QCompleter* completer : combo->findChildren<QCompleter*>())
        if (completer->popup()->isVisible())
            for (int i = 0; i < completer->popup()->model()->rowCount(); ++i)
                rows << completer->popup()->model()->index(i, 0).data().toString();
    return rows;
}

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
    ASSERT_TRUE(QTest::qWaitFor([combo] { return !Proposals(combo).isEmpty(); }));
    EXPECT_EQ(Proposals(combo).front(), QStringLiteral("Köln"));
    EXPECT_LE(Proposals(combo).size(), 10);
    QAbstractItemView* popup = ProposalPopup(combo);
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&w] { return w.t_Lat1().Text() == QStringLiteral("50,93333"); }));
    EXPECT_EQ(w.Combo1().Text(), QStringLiteral("Köln"));
    EXPECT_EQ(w.t_Lon1().Text(), QStringLiteral("6,95"));
    EXPECT_EQ(w.t_Lat2().Text(), QStringLiteral("51,02333")) << "the area follows";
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
    ASSERT_EQ(w.t_Lat1().Text(), QStringLiteral("52,52437"));
    EXPECT_EQ(w.t_Lat2().Text(), QStringLiteral("52,61437"));
    EXPECT_EQ(w.t_Lon2().Text(), QStringLiteral("13,56053"));

    // Typed coordinates apply with Enter.
    auto* lat = WidgetAs<QLineEdit>(w.t_Lat1());
    ClickInto(lat);
    lat->selectAll();
    QTest::keyClicks(lat, QStringLiteral("48,137"));
    QTest::keyClick(lat, Qt::Key_Return);
    EXPECT_EQ(w.t_Lat2().Text(), QStringLiteral("48,227"));

    QApplication::clipboard()->setText(QStringLiteral("https://osm.org/go/0GEjK3--"));
    ClickInto(edit);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(w.Label7().Caption().startsWith(QStringLiteral("Link nicht lesbar")));
    EXPECT_EQ(w.t_Lat1().Text(), QStringLiteral("48,137"));
    EXPECT_TRUE(messages.empty());
}

// A tile of the test server for the map: the sample tile with its address in a corner.
std::string MapTile(const std::string& path) {
    QImage tile(QStringLiteral(KESTREL_SOURCE_DIR "/data/samples/tile.bmp"));
    tile = tile.convertToFormat(QImage::Format_RGB32);
    QPainter painter(&tile);
    painter.setPen(QColor(120, 120, 120));
    painter.drawText(QRect(4, 2, 248, 16), Qt::AlignLeft,
                     QString::fromStdString(path).section(QLatin1Char('/'), -3));
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    tile.save(&buffer, "PNG");
    return png.toStdString();
}

// The map fetches in the background: with a server that takes 300 ms a tile, the window's
// event loop never stands still for more than 50 ms, and the map fills in.
TEST_F(KestrelWindowTest, TheMapLoadsItsTilesWithoutHoldingTheWindow) {
    server.SetRespond(
        [preview = SampleTile()](const httplib::Request& request, httplib::Response& r) {
            if (request.path.rfind("/12/", 0) == 0) { // the preview
                r.set_content(preview, "image/png");
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            r.set_content(MapTile(request.path), "image/png");
        });
    auto host = Start();
    QtMainWindow& w = host->Window();
    QTest::mouseClick(WidgetAs<QPushButton>(w.cmd_Map()), Qt::LeftButton);
    auto* map = static_cast<QtMapWindow*>(w.MadeMap());
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(map->Widget()));
    EXPECT_EQ(map->Widget()->windowTitle(), QStringLiteral("Karte"));

    const auto loaded = [map] {
        const auto& tiles = map->Scene().tiles;
        return std::count_if(tiles.begin(), tiles.end(),
                             [](const MapTilePicture& t) { return !t.picture.isNull(); });
    };
    EXPECT_EQ(loaded(), 0) << "the first tiles take 300 ms";
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    ticker.start(5);
    const auto all = static_cast<qint64>(map->Scene().tiles.size());
    while (clock.elapsed() < 10000 && loaded() < all)
        QTest::qWait(10);
    ticker.stop();
    EXPECT_EQ(loaded(), all);
    EXPECT_GE(clock.elapsed(), 600) << "the tiles came one after the other, two at a time";
    EXPECT_LT(longest, 50) << "the event loop stood still for " << longest << " ms";
    RecordProperty("LongestPauseMs", static_cast<int>(longest));
    EXPECT_TRUE(messages.empty());
}

// Pictures of the map for the documentation, one for each way of covering the area: Hamburg,
// 5 km, zoom 12 checked; the grid shows the tiles that zoom 12 fetches, which cover the area's
// box only when the coverage is full. The build tree's
// screenshots folder gets map-centred.png and map-full.png.
TEST_F(KestrelWindowTest, ScreenshotsOfTheMap) {
    server.SetRespond([](const httplib::Request& request, httplib::Response& r) {
        r.set_content(MapTile(request.path), "image/png");
    });
    for (const char* coverage : {"centred", "full"}) {
        QFile settings(appDir.FilePath(QStringLiteral("kestrel.ini")));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[Settings]\r\nTahTileServer=" + server.Base().chopped(1).toLatin1() +
                       "\r\nTileCoverage=" + coverage + "\r\n");
        settings.close();
        auto host = Start();
        QtMainWindow& w = host->Window();
        ASSERT_TRUE(PickFromList(WidgetAs<QComboBox>(w.Combo1()),
                                 EntryIndex(w.Combo1(), QStringLiteral("Hamburg"))));
        ASSERT_TRUE(PickFromList(WidgetAs<QComboBox>(w.Combo2()), 2)); // 5km
        if (w.Check1(12).Value() == kUnchecked) {
            QCheckBox* box = WidgetAs<QCheckBox>(w.Check1(12));
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        }
        QTest::mouseDClick(WidgetOf(w.Image1()), Qt::LeftButton, {}, QPoint(100, 100));
        auto* map = static_cast<QtMapWindow*>(w.MadeMap());
        ASSERT_NE(map, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(map->Widget()));
        ASSERT_TRUE(QTest::qWaitFor([map] {
            const auto& tiles = map->Scene().tiles;
            return std::all_of(tiles.begin(), tiles.end(),
                               [](const MapTilePicture& t) { return !t.picture.isNull(); });
        }));
        const bool full = QLatin1String(coverage) == QLatin1String("full");
        const MapScene& scene = map->Scene();
        EXPECT_EQ(scene.caption, full ? QStringLiteral("Zoom 12: 9 Kacheln zum Download")
                                      : QStringLiteral("Zoom 12: 4 Kacheln zum Download"));
        EXPECT_TRUE(QRectF(QPointF(0, 0), QSizeF(map->ViewSize())).contains(scene.box));
        EXPECT_EQ(scene.gridBounds.contains(scene.box), full);
        ASSERT_TRUE(
            SaveScreenshot(*map->Widget(), QStringLiteral("map-") + QLatin1String(coverage)));
        Close(*host);
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(KestrelWindowTest, ClosingUnloadsOnceAndStopsTheEvents) {
    auto host = Start();
    QtMainWindow& w = host->Window();
    int changes = 0;
    w.t_Lat1().Change = [&] { ++changes; };
    Close(*host);
    ASSERT_TRUE(host->IsUnloaded());
    w.t_Lat1().SetText(QStringLiteral("1"));
    EXPECT_EQ(changes, 0);
    w.Widget().close();
    EXPECT_TRUE(host->IsUnloaded());
    EXPECT_EQ(host->Unloads(), 1);
}

} // namespace
} // namespace kestrel::test
