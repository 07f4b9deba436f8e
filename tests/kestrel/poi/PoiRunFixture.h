/*
 * Holds the inputs and results of one POI query for the tests built on it. A test fills categories
 * and settings and may place older reply files, then calls Run, which leaves the summary and the
 * view's record for checking. Everything must be set up before Run, because the job is put
 * together from the members at that moment.
 */
#pragma once

#include "PalmDbReader.h"
#include "RecordingView.h"
#include "base/ProgramSettings.h"
#include "download/Fetch.h"
#include "poi/PoiQuery.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

namespace kestrel::test {

// A POI run into a fresh data folder, area centre 50,1 / 6,98, corner 50,2 / 7,1, telling a
// recording view; the server it asks is the test's.
class PoiRunFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dataDir.isValid());
        folders = PoiFoldersIn(dataDir.path());
    }

    // The number goes into the reply's file name: 1 with "Food" gives Food001.xml.
    void AddCategory(int number, const char* group, const char* predicate) {
        categories.push_back({number, QString::fromUtf8(group), QString::fromUtf8(predicate)});
    }
    void Run(const FetchSettings& fetch = FetchSettings{5, 10, QStringLiteral("Kestrel/test")}) {
        Fetcher fetcher(fetch);
        summary =
            RunPoiQuery({QStringLiteral("[bbox=6.86,50,7.1,50.2]"), categories, settings, folders},
                        fetcher, view);
    }

    QString PoiFile(const char* name) const {
        return QDir(folders.poiDir).filePath(QString::fromUtf8(name));
    }
    QByteArray ReadPoiFile(const char* name) const {
        QFile file(PoiFile(name));
        // The marker tells an absent file from an empty one in a failed comparison.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    void WritePoiFile(const char* name, const QByteArray& bytes) {
        ASSERT_TRUE(QDir().mkpath(folders.poiDir));
        QFile file(PoiFile(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QString DatabaseFile() const {
        return QDir(folders.databaseFolder).filePath(QStringLiteral("QTMX_Table3.pdb"));
    }
    PalmDbContent Database() const { return ReadPalmDbFile(DatabaseFile()); }

    QTemporaryDir dataDir;
    PoiFolders folders;
    ProgramSettings settings;
    std::vector<PoiJobCategory> categories;
    RecordingView view;
    PoiSummary summary;
};

} // namespace kestrel::test
