#pragma once

#include "FakeMainWindow.h"
#include "LocalServer.h"
#include "OverpassServer.h"
#include "ProgramRun.h"
#include "QStringPrinting.h"
#include "app/Form.h"
#include "area/Area.h"
#include "base/Numbers.h"
#include "poi/PoiQuery.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <signal.h>
#include <thread>
#include <unistd.h>

namespace kestrel::test {

// The real kestrel binary run as a child process, against servers on 127.0.0.1: what the command
// line prints, its exit codes, and that its runs are the window's.

inline const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef");

inline QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

inline bool WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A program's file in the application folder: a hard link where the file system allows one.
inline bool PlaceProgram(const QString& from, const QString& to) {
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    return QFile::copy(from, to) && QFile::setPermissions(to, QFile::permissions(from));
}

// The files below folder and their bytes; the tile store's index, whose bytes hold times, only
// by its name.
inline std::map<QString, QByteArray> FilesBelow(const QString& folder) {
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[QDir(folder).relativeFilePath(path)] =
            it.fileName().startsWith(QLatin1String(".kestrel-store.sqlite")) ? QByteArray()
                                                                             : ReadBytes(path);
    }
    return files;
}

inline QJsonObject JsonOf(const std::string& out) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(out), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << out;
    EXPECT_TRUE(document.isObject()) << out;
    return document.object();
}

inline std::string Text(const ProcessEnd& end) {
    return "exit " + std::to_string(end.exitCode) + "\n--- stdout\n" + end.out + "--- stderr\n" +
           end.err;
}

// An application folder of its own for every test: kestrel and marlconv beside the data files and
// a kestrel.ini whose servers are the test's; fresh user folders; a working folder to run in.
class CommandLineProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(appDir.isValid() && user.isValid() && work.isValid());
        ASSERT_TRUE(PlaceProgram(QStringLiteral(KESTREL_PATH), AppFile("kestrel")));
        ASSERT_TRUE(PlaceProgram(QStringLiteral(MARLCONV_PATH), AppFile("marlconv")));
        for (const char* name : {"staedte.txt", "presets2.txt"})
            ASSERT_TRUE(QFile::copy(QStringLiteral(KESTREL_DATA_DIR "/") + QLatin1String(name),
                                    AppFile(name)));
        tile = test::TileBytes("PNG");
        server.SetRespond([this](const httplib::Request& request, httplib::Response& response) {
            Respond(request, response);
        });
        WriteSettings();
    }

    void TearDown() override {
        // A reply held back must not keep the server's thread.
        std::lock_guard lock(mutex);
        holdBack = 0;
        released.notify_all();
    }

    QString AppFile(const char* name) const {
        return QDir(appDir.path()).filePath(QLatin1String(name));
    }
    QString WorkFile(const QString& name) const { return QDir(work.path()).filePath(name); }
    QString Local() const { return server.Base().chopped(1); }

    void WriteSettings(const QByteArray& more = {}) {
        const QByteArray local = Local().toLatin1();
        ASSERT_TRUE(WriteBytes(AppFile("kestrel.ini"),
                               "[Settings]\r\nOsmTileServer=" + local +
                                   "\r\nTahTileServer=" + local + "\r\nCycleTileServer=" + local +
                                   "\r\nPoiServer=" + local +
                                   // One request per category, through the XAPI layer.
                                   "\r\nPoiProtocol=overpass"
                                   // One tile after the other, so that the requests come in
                                   // the run's order.
                                   "\r\nMaxParallelTransfers=1\r\n" +
                                   more));
    }

    // The tiles server and the POI server in one: a tile for every .png, 304 when asked with
    // If-Modified-Since, 404 for the tiles in missing; the Overpass answer for every POI request.
    void Respond(const httplib::Request& request, httplib::Response& response) {
        std::unique_lock lock(mutex);
        targets.push_back(request.target);
        const int number = ++requests;
        if (number == holdBack)
            released.wait_for(lock, std::chrono::seconds(20), [this] { return holdBack == 0; });
        if (request.path.find("/api/") != std::string::npos) {
            if (request.target.find("cafe") != std::string::npos && failCafe) {
                response.status = 500;
                return;
            }
            response.set_content(
                ReadBytes(QStringLiteral(KESTREL_POI_TEST_DIR "/responses/overpass-restaurant.xml"))
                    .toStdString(),
                "application/osm3s+xml");
            return;
        }
        for (const std::string& path : missing)
            if (request.path.find(path) != std::string::npos) {
                response.status = 404;
                return;
            }
        if (request.has_header("If-Modified-Since")) {
            response.status = 304;
            return;
        }
        response.set_content(tile, "image/png");
    }

    QStringList Environment(const QStringList& more = {}) const {
        QStringList environment{
            QStringLiteral("PATH=/usr/local/bin:/usr/bin:/bin"),
            QStringLiteral("HOME=") + user.path(),
            QStringLiteral("XDG_CONFIG_HOME=") + user.filePath(QStringLiteral("config")),
            QStringLiteral("XDG_DATA_HOME=") + user.filePath(QStringLiteral("data")),
            QStringLiteral("XDG_CACHE_HOME=") + user.filePath(QStringLiteral("cache")),
            QStringLiteral("LANG=C.UTF-8")};
        // The sanitizer build's settings reach the child; nothing of a display does.
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (qEnvironmentVariableIsSet(name))
                environment << QLatin1String(name) + QLatin1Char('=') + qEnvironmentVariable(name);
        return environment + more;
    }

    ProcessEnd Run(const QStringList& arguments, const QStringList& moreEnvironment = {}) {
        ProgramRun child;
        EXPECT_TRUE(
            child.Start(AppFile("kestrel"), arguments, Environment(moreEnvironment), work.path()));
        return child.Wait();
    }

    std::vector<std::string> Paths() const { return server.Paths(); }

    QTemporaryDir appDir;
    QTemporaryDir user;
    QTemporaryDir work;
    std::string tile;
    std::mutex mutex;
    std::condition_variable released;
    int requests = 0;
    std::vector<std::string> targets; // as sent, the query included
    int holdBack = 0; // the request (counted from 1) whose reply waits until it is 0 again
    std::vector<std::string> missing;
    bool failCafe = false;
    // Last, so that it stops first: a reply still being written finds the fixture alive.
    LocalServer server;
};

} // namespace kestrel::test
