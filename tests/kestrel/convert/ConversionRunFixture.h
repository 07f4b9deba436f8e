#pragma once

#include "InChild.h"
#include "PictureFixtures.h"
#include "QStringPrinting.h"
#include "RecordingView.h"
#include "TileTree.h"
#include "convert/ConversionRun.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kestrel::test {

// The runs of the conversion tests: a tile tree in a fresh folder, marlconv or its stand-in, and a
// recording view.

using Kind = ViewCall::Kind;
using Counts = std::vector<std::pair<qint64, qint64>>;

inline QString U(const char16_t* text) {
    return QString::fromUtf16(text);
}

inline QString Marlconv() {
    return QStringLiteral(MARLCONV_PATH);
}

class ConversionRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir().mkpath(m_tree.TilesDir()));
        qputenv("KESTREL_STANDIN_REAL", MARLCONV_PATH);
    }
    void TearDown() override {
        qunsetenv("KESTREL_STANDIN_MODE");
        qunsetenv("KESTREL_STANDIN_LOG");
        qunsetenv("KESTREL_STANDIN_REAL");
        qunsetenv("KESTREL_STANDIN_ALIVE");
    }

    QString Tiles(const QString& rest) const { return m_tree.Tiles(rest); }

    void Run(const QString& converter = Marlconv(), int timeoutSeconds = 30) {
        m_summary = RunConversion(
            {m_tree.TilesDir(), converter, timeoutSeconds, m_jobs, m_convertAll}, m_view);
    }
    void RunStandIn(const char* mode, int timeoutSeconds = 30) {
        qputenv("KESTREL_STANDIN_MODE", mode);
        Run(QStringLiteral(STANDIN_PATH), timeoutSeconds);
    }

    void ExpectNothingLeft() {
        EXPECT_TRUE(m_tree.FilesEndingIn(".bmp").isEmpty());
        EXPECT_TRUE(m_tree.FilesEndingIn(".alt").isEmpty());
        EXPECT_TRUE(m_tree.FilesEndingIn(".tmp").isEmpty());
        EXPECT_TRUE(m_tree.FilesEndingIn(".part").isEmpty());
    }

    static constexpr QChar kRecord{0x1e};

    // The run in a child process as a user that file permissions hold (nobody, when the tests
    // run as root), under a watchdog: what it said, text by text, then its counts. The tree
    // must be open to that user (test::ReopenTree).
    QStringList RunInChild(const char* standInMode = nullptr) {
        const test::ChildRun run = test::RunInChild(
            [&] {
                if (standInMode != nullptr)
                    RunStandIn(standInMode);
                else
                    Run();
                QStringList seen = m_view.Said();
                seen << QStringLiteral("done %1 converted %2 failed %3")
                            .arg(m_summary.done)
                            .arg(m_summary.converted)
                            .arg(m_summary.failed);
                return seen.join(kRecord).toUtf8();
            },
            std::chrono::seconds(20));
        EXPECT_TRUE(run.finished) << "the run did not end";
        EXPECT_EQ(run.exitCode, 0);
        return QString::fromUtf8(run.output).split(kRecord);
    }

    // The converters the stand-in started, one line each, from KESTREL_STANDIN_LOG.
    QStringList Starts() const {
        const QString text = QString::fromUtf8(test::ReadFile(m_log));
        return text.split(u'\n', Qt::SkipEmptyParts);
    }
    void LogStarts() { qputenv("KESTREL_STANDIN_LOG", QFile::encodeName(m_log)); }

    QTemporaryDir m_dir;
    test::TileTree m_tree{m_dir.filePath(QStringLiteral("Karten"))};
    QString m_log = m_dir.filePath(QStringLiteral("starts.log"));
    RecordingView m_view;
    ConversionSummary m_summary;
    int m_jobs = 1;
    bool m_convertAll = false;
};

// Tiles that no converter takes: a PNG cut short, and an error page in place of a tile.
inline const QByteArray kEmpty = "\x89PNG";
inline const QByteArray kErrorPage = "<html><body>Too many requests</body></html>";
inline const QString kErrorPageReason =
    QStringLiteral("Bitmap kann nicht aus Bild-Datei erstellt werden\r\nunbekanntes Bildformat");

// A single tile's failure: the tile is named in front of the reason.
inline QString NotConverted(const QString& png, const QString& reason) {
    return QStringLiteral("Die Kachel %1 wurde nicht konvertiert.\r\n%2").arg(png, reason);
}

// Several tiles of one folder failed for one reason.
inline QString Folded(qint64 count, const QString& folder, const QString& reason) {
    return QStringLiteral("%1 Kacheln im Ordner %2 wurden nicht konvertiert.\r\n%3")
        .arg(count)
        .arg(folder, reason);
}

// The pid of a process that has ended and been reaped.
inline qint64 EndedPid() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// Sets the modification time of the file at path.
inline void SetModified(const QString& path, qint64 secondsFromNow) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(secondsFromNow),
                                 QFileDevice::FileModificationTime));
}

inline QString Destination(QString png) {
    png.replace(QStringLiteral("/tile/"), QStringLiteral("/tilemrl/"));
    return png.replace(QStringLiteral(".png"), QStringLiteral(".mrl"));
}

} // namespace kestrel::test
