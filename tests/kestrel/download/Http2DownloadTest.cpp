// The download over HTTP/2: a TLS server of its own (nghttpd, a child process with a
// certificate made for the test) on 127.0.0.1, whose log tells its connections and requests.
#include "LocalServer.h"
#include "QStringPrinting.h"
#include "RecordingView.h"
#include "area/ZoomEstimate.h"
#include "download/DownloadRun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrel {
namespace {

using test::RecordingView;

// Leaving sin_port at zero makes bind pick an unused port, and getsockname then reads back which
// one. The socket is closed before returning so that nghttpd can bind the same number.
int FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    return ntohs(address.sin_port);
}

// nghttpd serving the files of a folder over HTTPS with HTTP/2 only, with a certificate for
// 127.0.0.1 made by openssl.
class Http2Server {
public:
    // Each early return leaves m_ready false, so a test has to assert Ready() before it uses
    // anything else here.
    Http2Server() {
        const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        const QString nghttpd = QStandardPaths::findExecutable(
            QStringLiteral("nghttpd"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
        if (openssl.isEmpty() || nghttpd.isEmpty() || !m_dir.isValid())
            return;
        // The document root must exist before nghttpd is started with it. Key, certificate and log
        // lie beside this folder, not in it, so they are not among the files served.
        QDir().mkpath(Docs());
        // The call blocks until openssl exits, so both files are complete when nghttpd reads them.
        // With -nodes the key has no passphrase, which nobody could type here. The certificate is
        // self-signed, so a client can be given this very file as what it trusts.
        if (QProcess::execute(
                openssl,
                {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                 QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                 Key(), QStringLiteral("-out"), Certificate(), QStringLiteral("-days"),
                 QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                 QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")}) != 0)
            return;
        m_port = FreePort();
        // Into a file: a pipe that nobody reads while the download runs would stop the server.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(LogFile());
        // The -v option makes nghttpd print sessions and request headers. Connections() and
        // Requests() count from that output, so both depend on it.
        m_process.start(nghttpd, {QStringLiteral("-a"), QStringLiteral("127.0.0.1"),
                                  QStringLiteral("-d"), Docs(), QStringLiteral("-v"),
                                  QString::number(m_port), Key(), Certificate()});
        QElapsedTimer waited;
        waited.start();
        // The server tells that it is up only through its log, so the log is read again every 20
        // ms, for 5 seconds at most.
        while (waited.elapsed() < 5000 && !Log().contains(QStringLiteral("listen")))
            QThread::msleep(20);
        m_ready = Log().contains(QStringLiteral("listen"));
    }
    // Waiting after the kill lets the child end before m_dir removes the folder holding its log
    // and documents.
    ~Http2Server() {
        m_process.kill();
        m_process.waitForFinished(2000);
    }

    bool Ready() const { return m_ready; }
    QString Base() const { return QStringLiteral("https://127.0.0.1:%1/").arg(m_port); }
    QString Docs() const { return m_dir.filePath(QStringLiteral("docs")); }
    QString Certificate() const { return m_dir.filePath(QStringLiteral("cert.pem")); }

    // What the server has logged: its sessions (one per connection) and the paths asked for.
    QString Log() const {
        QFile file(LogFile());
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
    }
    // A session logs many lines with the same id, so the ids go through a set: three lines with
    // [id=1] and one with [id=2] give 2.
    int Connections() const {
        QSet<QString> sessions;
        QRegularExpressionMatchIterator it =
            QRegularExpression(QStringLiteral("\\[id=(\\d+)\\]")).globalMatch(Log());
        while (it.hasNext())
            sessions << it.next().captured(1);
        return int(sessions.size());
    }
    int Requests() const { return int(Log().count(QStringLiteral(":path: /"))); }

private:
    QString Key() const { return m_dir.filePath(QStringLiteral("key.pem")); }
    QString LogFile() const { return m_dir.filePath(QStringLiteral("nghttpd.log")); }

    // Declared before m_process and therefore destroyed after it: the folder outlives the process
    // object that uses it.
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
    bool m_ready = false;
};

TEST(Http2Download, EightStreamsShareOneConnection) {
    Http2Server server;
    ASSERT_TRUE(server.Ready()) << "nghttpd and openssl (tools/debian-packages.txt)";
    // Zoom 14 of the worked example's area: 144 tiles, each a file of the server.
    const TileRange range = EstimateZoom(14, 50.1, 6.98, 50.19, 7.125, kPi)->range;
    const QByteArray tile = QByteArray::fromStdString(test::TileBytes("PNG"));
    // A TileRange excludes its first column and row and includes its last ones, hence the + 1 and
    // the <=. The folders follow zoom/column/row.png, the path under which the client asks for a
    // tile.
    for (qint64 x = range.XFirst + 1; x <= range.XLast; ++x) {
        const QString column = QStringLiteral("%1/14/%2").arg(server.Docs()).arg(x);
        QDir().mkpath(column);
        for (qint64 y = range.YFirst + 1; y <= range.YLast; ++y) {
            QFile file(QStringLiteral("%1/%2.png").arg(column).arg(y));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(tile);
        }
    }
    QTemporaryDir tilesDir;
    ProgramSettings settings;
    // Eight transfers at once would show as up to eight connections if the streams did not share
    // one.
    settings.MaxParallelTransfers = 8;
    DownloadJob job{tilesDir.path(), server.Base(), {{14, range}}, settings, QString()};
    FetchSettings fetch{5, 30, {}};
    // Makes the self-signed certificate trusted. Without this the run would end like the one in
    // the next test.
    fetch.certificateFile = server.Certificate();
    Fetcher fetcher(fetch);
    RecordingView view;
    const DownloadSummary summary = RunDownload(job, fetcher, view);
    EXPECT_EQ(view.Said(), QStringList());
    EXPECT_EQ(summary.end, RunEnd::Finished);
    EXPECT_EQ(summary.fresh, 144);
    // The client's own count is checked here and the server's log on the next line, so the two
    // confirm each other.
    EXPECT_EQ(summary.connections, 1);
    EXPECT_EQ(server.Connections(), 1) << "every request a stream of one connection";
    // As many requests as tiles: together with the 144 fresh ones this shows that no tile was
    // asked for twice.
    EXPECT_EQ(server.Requests(), 144);
}

// The server's certificate is checked: one the client does not trust fetches nothing.
TEST(Http2Download, AnUntrustedCertificateIsRefused) {
    Http2Server server;
    ASSERT_TRUE(server.Ready());
    // The folder stays empty, so even an accepted connection would yield no picture. The failure
    // count alone therefore proves little, and the message checked at the end tells the cause.
    QDir().mkpath(server.Docs() + QStringLiteral("/9"));
    QTemporaryDir tilesDir;
    ProgramSettings settings;
    // The first column and row are excluded, so this range holds exactly one tile, x 265 and y
    // 173.
    const TileRange one{264, 172, 265, 173};
    DownloadJob job{tilesDir.path(), server.Base(), {{9, one}}, settings, QString()};
    // No certificateFile is set, so nothing vouches for the self-signed certificate.
    Fetcher fetcher(FetchSettings{5, 30, {}});
    RecordingView view;
    const DownloadSummary summary = RunDownload(job, fetcher, view);
    EXPECT_EQ(summary.failed, 1);
    // An ASSERT, because the next check reads element 0, which must exist.
    ASSERT_EQ(view.Said().size(), 1);
    EXPECT_TRUE(view.Said()[0].endsWith(QStringLiteral("Zertifikat des Servers ungültig")))
        << view.Said()[0].toStdString();
}

} // namespace
} // namespace kestrel
