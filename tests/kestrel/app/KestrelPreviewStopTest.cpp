#include "KestrelWindowFixture.h"
#include "NamedRow.h"

namespace kestrel::test {
namespace {

// The preview at activation hangs: its server never answers, or asks to wait a minute. The window
// goes on: the status names what is waited for, the tabs switch, and Escape, a new pick in the
// server box or closing the window end the fetch at once.
enum class Hang { NeverAnswers, RetryInAMinute };
enum class Way { Escape, NewPick, Close };

struct PreviewStopCase : rows::NamedRow {
    Hang hang;
    Way way;
};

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

} // namespace
} // namespace kestrel::test
