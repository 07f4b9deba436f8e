/*
 * Builds the POI database straight from a folder of reply files, without a server, and compares
 * three results: the calls the recording view received, the file on disk and the returned summary.
 * Each test gets its own temporary data folder, and replies must be in place before the build
 * starts, since it works on what it finds there.
 */
#include "poi/PoiDatabaseRun.h"

#include "PalmDbReader.h"
#include "QStringPrinting.h"
#include "RecordingView.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kestrel {
namespace {

using Kind = test::ViewCall::Kind;

// A file that won't open is recorded as a failure and yields empty bytes; ASSERT can't be used in
// a function that returns a value.
QByteArray Fixture(const char* name) {
    QFile file(QStringLiteral(KESTREL_POI_TEST_DIR "/responses/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

class PoiDatabaseRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dataDir.isValid());
        folders = PoiFoldersIn(dataDir.path());
        ASSERT_TRUE(QDir().mkpath(folders.poiDir));
    }
    void Write(const char* name, const QByteArray& bytes) {
        QFile file(QDir(folders.poiDir).filePath(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir dataDir;
    PoiFolders folders;
    test::RecordingView view;
};

TEST_F(PoiDatabaseRunTest, WhatWasLeftOutThenTheClosingInformation) {
    Write("Food007.xml", Fixture("Food007.xml"));
    // Not XML, so it must be named in a message and counted as skipped, while Food007.xml still
    // yields its one record.
    Write("x.xml", "junk");
    const PoiBuildSummary summary = RunPoiDatabaseBuild(folders, view);
    const auto calls = view.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, Kind::Message);
    EXPECT_TRUE(calls[0].text.contains(QStringLiteral("x.xml")));
    EXPECT_EQ(calls[1].kind, Kind::Information);
    EXPECT_EQ(calls[1].text, QStringLiteral("copy QTMX_table3.pdb to your palm, use hot-sync"));
    EXPECT_EQ(calls[1].detail, QStringLiteral("Information"));
    const QString database = QDir(dataDir.path()).filePath(QStringLiteral("QTMX_Table3.pdb"));
    EXPECT_EQ(test::ReadPalmDbFile(database).records.size(), 1u);
    EXPECT_EQ(summary.end, RunEnd::Finished);
    EXPECT_EQ(summary.databasePath, database);
    EXPECT_EQ(summary.records, 1);
    EXPECT_EQ(summary.skippedFiles, 1);
}

TEST_F(PoiDatabaseRunTest, ADatabaseThatCannotBeWrittenIsTheOnlyMessage) {
    // Nothing creates this folder, so writing the database fails although the reply folder exists.
    folders.databaseFolder = QDir(dataDir.path()).filePath(QStringLiteral("gone"));
    const PoiBuildSummary summary = RunPoiDatabaseBuild(folders, view);
    const auto calls = view.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, Kind::Message);
    EXPECT_TRUE(calls[0].text.contains(QStringLiteral("konnte nicht geschrieben")));
    EXPECT_EQ(summary.end, RunEnd::Broken);
    // The summary repeats the view's text word for word.
    EXPECT_EQ(summary.reason, calls[0].text);
}

} // namespace
} // namespace kestrel
