#pragma once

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

// The longest pause of the window's event loop a test allows while work goes on beside it.
// Under the sanitizers, which slow every step several times, the bound still catches a loop
// blocked for a tile's decode or a whole run, not the uninstrumented program's 50 ms goal.
#ifdef KESTREL_SANITIZED
inline constexpr qint64 kLongestPauseMs = 250;
#else
inline constexpr qint64 kLongestPauseMs = 50;
#endif

inline int EntryIndex(const ComboBox& box, const QString& entry) {
    for (int i = 0; i < box.ListCount(); ++i)
        if (box.List(i) == entry)
            return i;
    return -1;
}

// The sample tile as a tile server sends it.
inline std::string SampleTile() {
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

} // namespace kestrel::test
