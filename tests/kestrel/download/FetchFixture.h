/*
 * Gives a download test a temporary folder and a local server of its own, since gtest builds a new
 * fixture object for each test. A test scripts the server's reply, fetches into Path() and reads
 * the file back. Where a fetch must fail, PutOldFile() goes before it and ExpectOldFileAlone()
 * after it.
 */
#pragma once

#include "LocalServer.h"
#include "QStringPrinting.h"
#include "base/ProgramSettings.h"
#include "download/Fetch.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>

namespace kestrel::test {

// Fetches from a local server into a fresh folder, where an older tile may lie.

inline const QByteArray kOldBytes = "the tile of an earlier run";
inline const QDateTime kOldTime = QDateTime::fromSecsSinceEpoch(1577836800); // 2020-01-01

inline FetchSettings QuickSettings() {
    return {1, 2, QStringLiteral("Kestrel/0.4.1 (test)")};
}

// A file that cannot be opened reads as empty, so only a comparison with non-empty bytes proves
// that it is there.
inline QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class FetchTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString Path(const QString& name = QStringLiteral("1386.png")) const {
        return QDir(dir.path()).filePath(name);
    }

    // An older tile at the path, with a known time.
    void PutOldFile() {
        QFile file(Path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kOldBytes);
        // Flushed first, so that no buffered write lands after the time is set and replaces it.
        ASSERT_TRUE(file.flush());
        ASSERT_TRUE(file.setFileTime(kOldTime, QFileDevice::FileModificationTime));
    }

    void ExpectOldFileAlone() const {
        EXPECT_EQ(ReadAll(Path()), kOldBytes);
        EXPECT_EQ(QFileInfo(Path()).lastModified().toSecsSinceEpoch(), kOldTime.toSecsSinceEpoch());
        // Hidden files are listed too, so a leftover whose name begins with a dot also counts.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("1386.png")})
            << "no temporary file is left";
    }

    QTemporaryDir dir;
    LocalServer server;
};

} // namespace kestrel::test
