#pragma once

#include "FakeMainWindow.h"
#include "LocalServer.h"
#include "app/Form.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace kestrel::test {

// The program logic in a fake window over a fresh application folder that holds a small city
// list, with fresh user folders and a local server; the rest of the folder is the test's.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(appDir.isValid());
        ASSERT_TRUE(user.isValid());
        qputenv("XDG_CONFIG_HOME", user.filePath(QStringLiteral("config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", user.filePath(QStringLiteral("data")).toLocal8Bit());
        qputenv("XDG_CACHE_HOME", user.filePath(QStringLiteral("cache")).toLocal8Bit());
        WriteFile(QStringLiteral("staedte.txt"),
                  "\"Bonn\",7.1,50.73,0\r\n\"Kapstadt\",18.42,-33.9,0\r\n");
    }

    void WriteFile(const QString& name, const QByteArray& bytes) {
        QFile file(QDir(appDir.path()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // A new start of the program over the same application folder.
    void Recreate() {
        form.reset();
        window = std::make_unique<FakeMainWindow>();
        form = std::make_unique<Form>(*window, appDir.path());
    }

    void Start() {
        form->Load();
        window->Show();
        form->Activate();
    }

    QTemporaryDir appDir;
    QTemporaryDir user;
    LocalServer server;
    std::unique_ptr<FakeMainWindow> window;
    std::unique_ptr<Form> form;
};

} // namespace kestrel::test
