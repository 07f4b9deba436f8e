#pragma once

#include "FakeMainWindow.h"
#include "LocalServer.h"
#include "PrivateProfileFunctions.h"
#include "ProgramFixture.h"
#include "QStringPrinting.h"
#include "app/Form.h"
#include "base/ProgramState.h"
#include "download/TileServers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <thread>

namespace kestrel::test {

inline const QString kSection = QStringLiteral("Controls Form1");

// A fresh application folder with a small city list, a fake window and the program logic. The
// tile servers of kestrel.ini are a local server that answers with a tile; the commercial
// service is not set. The user's folders are fresh ones too.
class FormTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        if (HasFatalFailure())
            return;
        qunsetenv("KESTREL_TILE_API_KEY");
        const QByteArray local = server.Base().chopped(1).toLatin1();
        WriteFile(QStringLiteral("kestrel.ini"), "[Settings]\r\nOsmTileServer=" + local +
                                                     "\r\nTahTileServer=" + local +
                                                     "\r\nCycleTileServer=" + local + "\r\n");
        server.SetRespond([](const httplib::Request&, httplib::Response& response) {
            response.set_content(test::PngBytes(), "image/png");
        });
        WriteFile(
            QStringLiteral("presets2.txt"),
            "Food\r\nRestaurant\r\n[amenity=restaurant]\r\nPark\r\nPark\r\n[leisure=park]\r\n");
        Recreate();
    }

    QString IniFile() const { return QDir(appDir.path()).filePath(QStringLiteral("Controls.ini")); }
};

} // namespace kestrel::test
