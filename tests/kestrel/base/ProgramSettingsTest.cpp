/*
 * Checks how settings are read from an ini file, which defaults stand in for missing or refused
 * values, and which of two folders supplies the file. Most tests write one small file through the
 * first fixture, read it back and compare both halves of the result: the settings and the list of
 * problems. A refused value leaves the default in place and adds a message, so both halves are
 * checked together. The table of setting rows is then checked against itself and against the
 * struct's members. The last fixture works with file times instead of contents, since the choice
 * between copies depends on them.
 */
#include "base/ProgramSettings.h"

#include "NamedRow.h"
#include "QStringPrinting.h"
#include "base/AppFolders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

namespace kestrel {
namespace {

// GoogleTest builds a new fixture for each test, so each starts with an empty folder of its own.
// The ini file does not exist until Read() writes it, and a test that skips Read() sees the case
// of a missing file.
class ProgramSettingsFile : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // A key set in the environment of whoever runs the tests would win over the file and upset
        // the checks for an empty key or one taken from the file.
        qunsetenv("KESTREL_TILE_API_KEY");
    }
    // The environment belongs to the whole process, so a key set by one test would otherwise reach
    // the tests that run after it in the same run.
    void TearDown() override { qunsetenv("KESTREL_TILE_API_KEY"); }

    // The body holds bare key lines, each ended by CR LF, because the section header is put in
    // front here. Opening with WriteOnly truncates the file, so a second call in the same test
    // starts afresh and keeps nothing of the first.
    ProgramSettingsRead Read(const QByteArray& body) {
        QFile file(FileName());
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Settings]\r\n" + body);
        // Closing flushes the buffered bytes. Without it the reader, which opens the file by name,
        // could find it empty or cut short.
        file.close();
        return ReadProgramSettings(FileName());
    }
    QString FileName() const { return dir.filePath(QStringLiteral("kestrel.ini")); }

    QTemporaryDir dir;
};

// A missing file is a normal state and not a problem: the list of problems stays empty and the
// defaults apply. With no contact set, the user agent is the bare program name and version,
// without brackets.
TEST_F(ProgramSettingsFile, MissingFileGivesTheDefaults) {
    const ProgramSettingsRead read = ReadProgramSettings(FileName());
    EXPECT_TRUE(read.problems.isEmpty());
    const ProgramSettings& s = read.settings;
    EXPECT_EQ(s.OsmTileServer, QStringLiteral("https://tile.openstreetmap.org"));
    EXPECT_EQ(s.TahTileServer, QString()) << "the historic server is gone";
    EXPECT_TRUE(s.CycleTileServer.isEmpty());
    EXPECT_TRUE(s.CommercialTileServer.isEmpty());
    EXPECT_TRUE(s.TileApiKey.isEmpty());
    EXPECT_EQ(s.ConnectTimeoutSeconds, 15);
    EXPECT_EQ(s.TransferTimeoutSeconds, 60);
    EXPECT_EQ(s.ConverterTimeoutSeconds, 30);
    EXPECT_EQ(s.ConverterJobs, 0);
    EXPECT_EQ(s.ConvertAll, 0);
    EXPECT_EQ(s.MaxTileMegabytes, 16);
    EXPECT_EQ(s.MaxPoiReplyMegabytes, 512);
    EXPECT_EQ(s.PoiServer, QStringLiteral("https://overpass-api.de"));
    EXPECT_EQ(s.PoiProtocol, PoiProtocol::OverpassQl);
    EXPECT_EQ(s.PoiTimeoutSeconds, 180);
    EXPECT_EQ(s.PoiMaxWaitSeconds, 120);
    EXPECT_EQ(s.TileCoverage, TileCoverage::Centred);
    EXPECT_EQ(UserAgent(s), QStringLiteral("Kestrel/0.4.1"));
}

// The defaults must be the same whether they come from constructing the struct or from reading a
// file that is not there. If the two drift apart, code that never reads a file behaves differently
// from the program.
TEST_F(ProgramSettingsFile, AValueMadeByDefaultHoldsTheDefaults) {
    const ProgramSettings made;
    const ProgramSettings read = ReadProgramSettings(FileName()).settings;
    EXPECT_EQ(made.OsmTileServer, read.OsmTileServer);
    EXPECT_EQ(made.ConnectTimeoutSeconds, 15);
    EXPECT_EQ(made.MaxTileMegabytes, 16);
    EXPECT_EQ(made.MaxPoiReplyMegabytes, 512);
}

// Each value differs from its default, so a key that is ignored shows up. XAPI and Full are
// written here in another case than in other tests, so names must match regardless of case, while
// the API key must keep its mixed case. The slash after 8080 is dropped, but the path /maps stays.
TEST_F(ProgramSettingsFile, ValuesAreTakenAndServersLoseTheirTrailingSlash) {
    const ProgramSettingsRead read =
        Read("OsmTileServer=http://127.0.0.1:8080/\r\n"
             "CommercialTileServer=https://tiles.example.org/maps\r\n"
             "TileApiKey=0123456789abcdef0123456789ABCDEF\r\n"
             "UserAgentContact=karten@example.org\r\n"
             "ConnectTimeoutSeconds=3\r\nTransferTimeoutSeconds=7\r\nConverterTimeoutSeconds=9\r\n"
             "ConverterJobs=32\r\nConvertAll=1\r\n"
             "MaxTileMegabytes=2\r\nMaxPoiReplyMegabytes=1024\r\n"
             "PoiServer=http://127.0.0.1:9000\r\nPoiProtocol=XAPI\r\n"
             "TileCoverage=Full\r\n");
    // On failure the messages themselves are printed, which tells at once which key was refused.
    EXPECT_TRUE(read.problems.isEmpty()) << read.problems.join(QLatin1Char('\n')).toStdString();
    const ProgramSettings& s = read.settings;
    EXPECT_EQ(s.OsmTileServer, QStringLiteral("http://127.0.0.1:8080"));
    EXPECT_EQ(s.CommercialTileServer, QStringLiteral("https://tiles.example.org/maps"));
    EXPECT_EQ(s.TileApiKey, QStringLiteral("0123456789abcdef0123456789ABCDEF"));
    EXPECT_EQ(s.ConnectTimeoutSeconds, 3);
    EXPECT_EQ(s.TransferTimeoutSeconds, 7);
    EXPECT_EQ(s.ConverterTimeoutSeconds, 9);
    EXPECT_EQ(s.ConverterJobs, 32);
    EXPECT_EQ(s.ConvertAll, 1);
    EXPECT_EQ(s.MaxTileMegabytes, 2);
    EXPECT_EQ(s.MaxPoiReplyMegabytes, 1024);
    EXPECT_EQ(s.PoiServer, QStringLiteral("http://127.0.0.1:9000"));
    EXPECT_EQ(s.PoiProtocol, PoiProtocol::Xapi);
    EXPECT_EQ(s.TileCoverage, TileCoverage::Full);
    EXPECT_EQ(UserAgent(s), QStringLiteral("Kestrel/0.4.1 (karten@example.org)"));
}

TEST_F(ProgramSettingsFile, EveryPoiProtocolIsKnownByItsName) {
    EXPECT_EQ(Read("PoiProtocol=Overpass-QL\r\n").settings.PoiProtocol, PoiProtocol::OverpassQl);
    EXPECT_EQ(Read("PoiProtocol=overpass\r\n").settings.PoiProtocol, PoiProtocol::Overpass);
    EXPECT_EQ(Read("PoiProtocol=xapi\r\n").settings.PoiProtocol, PoiProtocol::Xapi);
    // A wait of 0 is a valid value, whereas a timeout of 0 is refused in the table of bad values
    // below. The two keys therefore have different lower bounds.
    const ProgramSettings s = Read("PoiTimeoutSeconds=25\r\nPoiMaxWaitSeconds=0\r\n").settings;
    EXPECT_EQ(s.PoiTimeoutSeconds, 25);
    EXPECT_EQ(s.PoiMaxWaitSeconds, 0);
}

TEST_F(ProgramSettingsFile, AnEmptyServerIsNotOffered) {
    EXPECT_TRUE(Read("TahTileServer=\r\n").settings.TahTileServer.isEmpty());
}

// The row's name comes from the base and is the first text in the braces. It becomes part of the
// test's name, so it must be unique in the table and consist of letters, digits or underscores.
struct BadValue : rows::NamedRow {
    const char* line;
    const char* key;
    // Text that the message must contain to tell the user what applies instead. For a server
    // without a default this is a phrase and not a value.
    const char* fallback;
};

class ProgramSettingsBadValue : public ProgramSettingsFile,
                                public testing::WithParamInterface<BadValue> {};

// A single bad line must yield exactly one message, which names the file, the key and the value
// used instead. This keeps a user from having to guess which of several ini files or lines is
// meant.
TEST_P(ProgramSettingsBadValue, OneMessageNamesFileKeyAndDefault) {
    const BadValue& row = GetParam();
    const ProgramSettingsRead read = Read(QByteArray(row.line) + "\r\n");
    // Stops the test here if the count is wrong, because front() on an empty list is undefined.
    ASSERT_EQ(read.problems.size(), 1);
    const QString& text = read.problems.front();
    // The message shows the path in the platform's own notation, so the expected path is converted
    // as well. On Windows the slashes would otherwise not match.
    EXPECT_TRUE(text.contains(QDir::toNativeSeparators(FileName()))) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String(row.key))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8(row.fallback))) << text.toStdString();
    // For rows that spoil one of these two keys, this shows that the default took the place of the
    // bad value. For the other rows it shows that a bad neighbour leaves them untouched.
    EXPECT_EQ(read.settings.OsmTileServer, QStringLiteral("https://tile.openstreetmap.org"));
    EXPECT_EQ(read.settings.ConnectTimeoutSeconds, 15);
}

// Several rows sit just outside a range: 33 converter jobs are refused while 32 were accepted
// above, and 0 seconds to connect is refused while 0 is the default for the jobs. Others are no
// number at all, such as "zehn" or "1,5", and must not be read as their leading digits. The server
// rows refuse a missing or foreign scheme, a query and a user name with password.
INSTANTIATE_TEST_SUITE_P(
    Rows, ProgramSettingsBadValue,
    testing::Values(
        BadValue{"NoScheme", "OsmTileServer=tile.example.org", "OsmTileServer",
                 "https://tile.openstreetmap.org"},
        BadValue{"OtherScheme", "OsmTileServer=ftp://tile.example.org", "OsmTileServer",
                 "https://tile.openstreetmap.org"},
        BadValue{"WithQuery", "OsmTileServer=http://a.example.org/?x=1", "OsmTileServer",
                 "https://tile.openstreetmap.org"},
        BadValue{"WithCredentials", "OsmTileServer=http://user:pw@a.example.org", "OsmTileServer",
                 "https://tile.openstreetmap.org"},
        BadValue{"UnsetServerStaysUnset", "CycleTileServer=cycle", "CycleTileServer",
                 "nicht gesetzt"},
        BadValue{"NotANumber", "ConnectTimeoutSeconds=zehn", "ConnectTimeoutSeconds", "15"},
        BadValue{"Zero", "ConnectTimeoutSeconds=0", "ConnectTimeoutSeconds", "15"},
        BadValue{"Fraction", "ConnectTimeoutSeconds=1,5", "ConnectTimeoutSeconds", "15"},
        BadValue{"UnknownProtocol", "PoiProtocol=soap", "PoiProtocol", "overpass-ql"},
        BadValue{"NoPoiTime", "PoiTimeoutSeconds=0", "PoiTimeoutSeconds", "180"},
        BadValue{"NegativeWait", "PoiMaxWaitSeconds=-1", "PoiMaxWaitSeconds", "120"},
        BadValue{"UnknownCoverage", "TileCoverage=all", "TileCoverage", "centred"},
        BadValue{"NoTileAtAll", "MaxTileMegabytes=0", "MaxTileMegabytes", "16"},
        BadValue{"TileCapBeyondReason", "MaxTileMegabytes=257", "MaxTileMegabytes", "16"},
        BadValue{"PoiCapBeyondReason", "MaxPoiReplyMegabytes=4097", "MaxPoiReplyMegabytes", "512"},
        BadValue{"PoiCapNotANumber", "MaxPoiReplyMegabytes=viel", "MaxPoiReplyMegabytes", "512"},
        BadValue{"MoreConvertersThanTheBound", "ConverterJobs=33", "ConverterJobs", "0"},
        BadValue{"NegativeConverters", "ConverterJobs=-1", "ConverterJobs", "0"},
        BadValue{"ConvertAllNotAFlag", "ConvertAll=ja", "ConvertAll", "0"},
        BadValue{"MoreTransfersThanPolite", "MaxParallelTransfers=9", "MaxParallelTransfers", "4"},
        BadValue{"NoTransferAtAll", "MaxParallelTransfers=0", "MaxParallelTransfers", "4"},
        BadValue{"NegativeDelay", "RequestDelayMilliseconds=-5", "RequestDelayMilliseconds", "0"},
        BadValue{"NoTileAge", "MaxTileAgeDays=0", "MaxTileAgeDays", "30"}),
    [](const testing::TestParamInfo<BadValue>& info) { return info.param.name; });

// The message has to name the setting but must not quote the value, as it does not belong in text
// that is shown or logged. The tail SECRET makes the key malformed and also serves as the mark to
// search for.
TEST_F(ProgramSettingsFile, AMalformedKeyIsRefusedWithoutBeingRepeated) {
    const ProgramSettingsRead read = Read("TileApiKey=0123456789abcdef-SECRET\r\n");
    EXPECT_TRUE(read.settings.TileApiKey.isEmpty());
    ASSERT_EQ(read.problems.size(), 1);
    EXPECT_TRUE(read.problems.front().contains(QLatin1String("TileApiKey")));
    EXPECT_FALSE(read.problems.front().contains(QLatin1String("SECRET")));
}

TEST_F(ProgramSettingsFile, TheEnvironmentKeyWinsOverTheFile) {
    // Differs from the key in the file, so the comparison shows which source was used. TearDown()
    // removes it again.
    qputenv("KESTREL_TILE_API_KEY", "ffffffffffffffffffffffffffffffff");
    const ProgramSettingsRead read = Read("TileApiKey=0123456789abcdef0123456789abcdef\r\n");
    EXPECT_EQ(read.settings.TileApiKey, QStringLiteral("ffffffffffffffffffffffffffffffff"));
}

TEST_F(ProgramSettingsFile, ControlCharactersLeaveTheContact) {
    // The literal is split because a hex escape takes as many hex digits as follow. Written in one
    // piece, \x01b would be the single character 0x1B, and there would be no letter b left to
    // check.
    const ProgramSettingsRead read = Read("UserAgentContact=a\x01"
                                          "b\r\n");
    EXPECT_EQ(read.settings.UserAgentContact, QStringLiteral("ab"));
}

// Guards the table when a setting is added: a repeated key fails, and so does a numeric default
// outside its own bounds. Such a default would be a value that the reader refuses when a user
// writes it down.
TEST(ProgramSettingRows, NameEveryKeyOnceAndTheirDefaultsAreValues) {
    QStringList keys;
    for (const ProgramSettingRow& row : ProgramSettingRows()) {
        EXPECT_FALSE(keys.contains(QLatin1String(row.key))) << row.key;
        keys << QLatin1String(row.key);
        // The bounds are compared for whole numbers, whose default text can be converted. Servers
        // and names have no numeric default to compare.
        if (row.kind == SettingKind::Whole) {
            const int fallback = QByteArray(row.fallback).toInt();
            EXPECT_LE(row.least, fallback) << row.key;
            EXPECT_LE(fallback, row.most) << row.key;
        }
    }
    EXPECT_TRUE(keys.contains(QStringLiteral("MaxTileMegabytes")));
    EXPECT_TRUE(keys.contains(QStringLiteral("MaxPoiReplyMegabytes")));
}

// The tile servers' templates name these settings by their keys ("{OsmTileServer}").
TEST(ProgramSettingKey, IsTheKeyOfTheMembersRow) {
    EXPECT_STREQ(ProgramSettingKey(&ProgramSettings::OsmTileServer), "OsmTileServer");
    EXPECT_STREQ(ProgramSettingKey(&ProgramSettings::CommercialTileServer), "CommercialTileServer");
    EXPECT_STREQ(ProgramSettingKey(&ProgramSettings::TileApiKey), "TileApiKey");
    for (const ProgramSettingRow& row : ProgramSettingRows()) {
        // The row holds a pointer to its member in a variant, since members have different types.
        // get_if gives null for rows whose member is not a QString, and these are passed over.
        if (const auto* member = std::get_if<QString ProgramSettings::*>(&row.member)) {
            // Goes from the row to the member and back to the key. Two rows that point at the same
            // member would fail here, because one of them would get the other's key.
            EXPECT_STREQ(ProgramSettingKey(*member), row.key);
        }
    }
}

class ProgramSettingsPlace : public testing::Test {
protected:
    QString Folder(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    // Makes an empty ini file in the named folder and dates it the given number of seconds back.
    // Setting the time outright keeps the order of two copies clear, even on a file system with
    // coarse time stamps and without sleeping.
    void Make(const char* folder, qint64 secondsAgo) {
        ASSERT_TRUE(QDir().mkpath(Folder(folder)));
        QFile file(QDir(Folder(folder)).filePath(QStringLiteral("kestrel.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // QFile sets the time through its handle, so the file has to be open at this point.
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo),
                                     QFileDevice::FileModificationTime));
    }
    AppFolders Folders() const {
        AppFolders f;
        // Both folders are searched for an existing file, while settingsFolder alone says where a
        // new one would go.
        f.settingsFolders = {Folder("app"), Folder("config")};
        f.settingsFolder = Folder("config");
        return f;
    }

    QTemporaryDir dir;
};

TEST_F(ProgramSettingsPlace, WithoutAFileItIsNamedWhereItWouldGo) {
    EXPECT_EQ(ProgramSettingsFileName(Folders()),
              Folder("config") + QStringLiteral("/kestrel.ini"));
}

// With only the copy in app present, that one is taken. Then config gets a copy that is 10 seconds
// old against 60, and the answer changes although the older file is still there.
TEST_F(ProgramSettingsPlace, TheCopyChangedLastIsRead) {
    Make("app", 60);
    EXPECT_EQ(ProgramSettingsFileName(Folders()), Folder("app") + QStringLiteral("/kestrel.ini"));
    Make("config", 10);
    EXPECT_EQ(ProgramSettingsFileName(Folders()),
              Folder("config") + QStringLiteral("/kestrel.ini"));
}

} // namespace
} // namespace kestrel
