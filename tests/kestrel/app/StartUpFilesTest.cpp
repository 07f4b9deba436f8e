/*
 * Plays whole program starts: a Form is built on a FakeMainWindow over a folder made for the test,
 * loaded, and unloaded again, which saves the settings. The two table-driven suites do this inside
 * RunInChild; the child makes the application folder, spoils or locks part of it, redirects the
 * user folders and only then builds the Form. What it saw travels back as text, packed by Said and
 * unpacked by Heard, and the parent does the asserting. The last test plays an installed program
 * in the test process itself, with a local server for the pictures.
 */
#include "FakeMainWindow.h"
#include "InChild.h"
#include "LocalServer.h"
#include "NamedRow.h"
#include "QStringPrinting.h"
#include "app/Form.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tuple>

namespace kestrel {
namespace {

using test::FakeMainWindow;

QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

// Replaces what the file held. It is opened without QIODevice::Text, so CR LF and single bytes
// such as 0xFC reach the disk as given; a short write counts as failure.
bool WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

// The files of an application folder as shipped and as a user left them.
const QByteArray kCities = "\"Bonn\",7.1,50.73,0\r\n\"Kapstadt\",18.42,-33.9,0\r\n";
const QByteArray kPresets =
    "Food\r\nRestaurant\r\n[amenity=restaurant]\r\nPark\r\nPark\r\n[leisure=park]\r\n";
// Port 9 (discard) is closed: nothing here fetches anything.
const QByteArray kProgramSettings = "[Settings]\r\nOsmTileServer=http://127.0.0.1:9\r\n";
// 48,1 differs from the default 50,1, so the field tells whether the file was read. The comment
// line, the second section and the byte 0xFC, a Windows-1252 ü, are there to be found again after
// a save.
const QByteArray kControls = "[Controls Form1]\r\nt_Lat1=48,1\r\n; von Hand\r\n[Andere]\r\n"
                             "bleibt=M\xFCnster\r\n";

bool MakeAppDir(const QString& app) {
    return QDir().mkpath(app) && WriteBytes(app + QStringLiteral("/staedte.txt"), kCities) &&
           WriteBytes(app + QStringLiteral("/presets2.txt"), kPresets) &&
           WriteBytes(app + QStringLiteral("/kestrel.ini"), kProgramSettings) &&
           WriteBytes(app + QStringLiteral("/Controls.ini"), kControls);
}

// Changes the environment of the calling process, so it has to run before the Form looks up its
// folders. For a user folder /t/user the settings then belong below /t/user/config and the data
// below /t/user/data.
void UseUserFolders(const QString& user) {
    qputenv("XDG_CONFIG_HOME", Native(user + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", Native(user + QStringLiteral("/data")));
    qputenv("XDG_CACHE_HOME", Native(user + QStringLiteral("/cache")));
}

// What a child saw, as "key\tvalue" lines.
using Seen = QMap<QString, QString>;

// Each value has to stay on one line, so line breaks are escaped. Backslashes are doubled first;
// the other way round, the backslash of a freshly escaped line break would be doubled as well.
// Keys must hold neither tab nor line break.
QByteArray Said(const Seen& seen) {
    QByteArray out;
    for (auto it = seen.begin(); it != seen.end(); ++it)
        out += it.key().toUtf8() + '\t' +
               it.value().toUtf8().replace('\\', "\\\\").replace('\n', "\\n") + '\n';
    return out;
}

// Splits at the first tab, so a value may hold further tabs. Lines without a key and a tab are
// dropped: "set-up failed" gives an empty map, which the tests catch with
// ASSERT_FALSE(seen.isEmpty()) and print as it came.
Seen Heard(const QByteArray& out) {
    Seen seen;
    for (const QByteArray& line : out.split('\n')) {
        const qsizetype tab = line.indexOf('\t');
        if (tab > 0)
            seen.insert(QString::fromUtf8(line.first(tab)),
                        QString::fromUtf8(line.sliced(tab + 1))
                            .replace(QLatin1String("\\n"), QLatin1String("\n"))
                            .replace(QLatin1String("\\\\"), QLatin1String("\\")));
    }
    return seen;
}

QString Messages(const FakeMainWindow& w) {
    QStringList texts;
    for (const test::ShownMessage& m : w.messages)
        texts << m.text;
    return texts.join(QLatin1Char('\n'));
}

// A fresh folder that the child of RunInChild may work in; opened up again for its removal.
class ChildFolder {
public:
    ChildFolder() { valid = dir.isValid() && test::OpenFolder(dir.path()); }
    // Runs before the member dir is destroyed, and that order matters: QTemporaryDir can not
    // remove entries from a folder left at 0555.
    ~ChildFolder() { test::ReopenTree(dir.path()); }
    QString Path(const char* below) const { return dir.filePath(QString::fromUtf8(below)); }

    QTemporaryDir dir;
    bool valid = false;
};

// Hostile settings and data files: each is refused with one message naming it, its defaults
// apply, the rest of the start-up goes on, and it stays as it was. Start-up and the save at
// the end run in a child under a watchdog, so that a file that blocks fails its row.

struct StartUpFile : rows::NamedRow {
    qint64 largest; // the largest size read
};

struct Hostility : rows::NamedRow {
    // Makes the hostile entry at path and tells whether that worked. The name must be free, since
    // mkfifo, link and mkdir fail on one that exists.
    bool (*make)(const QString& path, qint64 largest);
};

// OverTheSize goes one byte beyond these limits, so they have to agree with those of the code that
// reads the files. 64 << 20 is 67108864 bytes, 4 << 20 is 4194304.
const StartUpFile kFiles[] = {
    {"staedte.txt", qint64(64) << 20},
    {"presets2.txt", qint64(4) << 20},
    {"kestrel.ini", qint64(4) << 20},
    {"Controls.ini", qint64(4) << 20},
};

// Opening a FIFO for reading waits for a writer, and /dev/zero never comes to an end: a start-up
// that simply opened and read them would hang, which is what the watchdog is for.
const Hostility kHostilities[] = {
    {"Fifo", [](const QString& p, qint64) { return ::mkfifo(Native(p).constData(), 0600) == 0; }},
    {"LinkToDevZero",
     [](const QString& p, qint64) { return QFile::link(QStringLiteral("/dev/zero"), p); }},
    {"Folder", [](const QString& p, qint64) { return QDir().mkdir(p); }},
    {"OverTheSize",
     [](const QString& p, qint64 largest) {
         QFile file(p);
         return file.open(QIODevice::WriteOnly) && file.resize(largest + 1);
     }},
    {"Unreadable",
     [](const QString& p, qint64) {
         return WriteBytes(p, "[S]\r\n") && ::chmod(Native(p).constData(), 0) == 0;
     }},
};

// The kind and size of what is at path, to see that it was left alone.
QString EntryOf(const QString& path) {
    // lstat describes the link itself and not /dev/zero behind it, and it opens nothing, so a FIFO
    // can not block here. A regular file of 4194305 bytes gives "32768/4194305".
    struct stat entry {};
    if (::lstat(Native(path).constData(), &entry) != 0)
        return QStringLiteral("gone");
    return QStringLiteral("%1/%2").arg(entry.st_mode & S_IFMT).arg(entry.st_size);
}

using HostileCase = std::tuple<StartUpFile, Hostility>;

class HostileStartUpFile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileStartUpFile, IsNamedOnceAndItsDefaultsApply) {
    const auto& [file, hostility] = GetParam();
    ChildFolder root;
    ASSERT_TRUE(root.valid);
    const QString app = root.Path("AppDir");
    const QString target = app + u'/' + QString::fromLatin1(file.name);

    const test::ChildRun run = test::RunInChild([&] {
        Seen seen;
        if (!MakeAppDir(app) || !QFile::remove(target) || !hostility.make(target, file.largest))
            return QByteArray("set-up failed");
        UseUserFolders(root.Path("user"));
        const QString before = EntryOf(target);
        FakeMainWindow w;
        Form form(w, app);
        form.Load();
        // Counted before Unload, so the expected single message is one from the start; the outcome
        // of the save is reported apart, as the text Unload returns.
        seen[QStringLiteral("messages")] = QString::number(w.messages.size());
        seen[QStringLiteral("said")] = Messages(w);
        seen[QStringLiteral("cities")] = QString::number(w.Combo1().ListCount());
        seen[QStringLiteral("presets")] = QString::number(w.ListView1().RowCount());
        seen[QStringLiteral("lat")] = w.t_Lat1().Text();
        seen[QStringLiteral("server")] = form.KestrelIni().OsmTileServer;
        seen[QStringLiteral("unload")] = form.Unload();
        // Compared only after Unload, so that a save which replaced the entry shows up too. On a
        // difference the earlier state is sent in place of "yes" and appears in the failure.
        seen[QStringLiteral("kept")] = EntryOf(target) == before ? QStringLiteral("yes") : before;
        return Said(seen);
    });

    ASSERT_TRUE(run.finished) << "start-up or the save did not end";
    ASSERT_EQ(run.exitCode, 0);
    const Seen seen = Heard(run.output);
    ASSERT_FALSE(seen.isEmpty()) << run.output.toStdString();
    const QString name = QString::fromLatin1(file.name);
    EXPECT_EQ(seen[QStringLiteral("messages")], QStringLiteral("1"))
        << seen[QStringLiteral("said")].toStdString();
    EXPECT_TRUE(seen[QStringLiteral("said")].contains(QDir::toNativeSeparators(target)))
        << seen[QStringLiteral("said")].toStdString();
    // Only the spoiled file falls back. With presets2.txt spoiled, for example, there are 0
    // presets, but still 2 cities, 48,1 in the field and the server on port 9.
    EXPECT_EQ(seen[QStringLiteral("cities")], name == u"staedte.txt" ? u"0" : u"2");
    EXPECT_EQ(seen[QStringLiteral("presets")], name == u"presets2.txt" ? u"0" : u"2");
    EXPECT_EQ(seen[QStringLiteral("lat")], name == u"Controls.ini" ? u"50,1" : u"48,1");
    EXPECT_EQ(seen[QStringLiteral("server")],
              name == u"kestrel.ini" ? u"https://tile.openstreetmap.org" : u"http://127.0.0.1:9");
    EXPECT_EQ(seen[QStringLiteral("unload")], QString());
    EXPECT_EQ(seen[QStringLiteral("kept")], QStringLiteral("yes"));
}

INSTANTIATE_TEST_SUITE_P(Files, HostileStartUpFile,
                         ::testing::Combine(::testing::ValuesIn(kFiles),
                                            ::testing::ValuesIn(kHostilities)),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                             // GoogleTest takes only letters, digits and underscores in a name, so
                             // the dot goes: staedte.txt with Fifo becomes staedtetxtFifo. Four
                             // files and five hostilities make 20 cases.
                             QString name = QString::fromLatin1(std::get<0>(info.param).name);
                             name.remove(u'.');
                             return name.toStdString() + std::get<1>(info.param).name;
                         });

// Controls.ini in the application folder, the folder and the file each writable or not: what
// the file holds is read, what the user then sets survives the next start, and a copy that can
// not be replaced in place goes to the user's configuration folder with the rest of the file.

struct Permissions : rows::NamedRow {
    bool folderWritable;
    bool fileWritable;
    // True only where folder and file are both writable: with a read-only folder the copy goes to
    // the user's folder even if the file itself could be written.
    bool savedInPlace;
};

class ControlsFileCases : public ::testing::TestWithParam<Permissions> {};

TEST_P(ControlsFileCases, NothingTheUserSetIsLost) {
    const Permissions& row = GetParam();
    ChildFolder root;
    ASSERT_TRUE(root.valid);
    const QString app = root.Path("AppDir");
    const QString inApp = app + QStringLiteral("/Controls.ini");
    const QString inConfig = root.Path("user/config/kestrel/Controls.ini");

    const test::ChildRun run = test::RunInChild([&] {
        Seen seen;
        // The file is older than this start, as it would be.
        QFile file(inApp);
        if (!MakeAppDir(app) || !file.open(QIODevice::ReadWrite) ||
            !file.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                              QFileDevice::FileModificationTime))
            return QByteArray("set-up failed");
        file.close();
        // The rights come last: a file at 0444 or a folder at 0555 would make the steps above
        // fail.
        if (::chmod(Native(inApp).constData(), row.fileWritable ? 0644 : 0444) != 0 ||
            ::chmod(Native(app).constData(), row.folderWritable ? 0755 : 0555) != 0)
            return QByteArray("set-up failed");
        UseUserFolders(root.Path("user"));

        auto w = std::make_unique<FakeMainWindow>();
        auto form = std::make_unique<Form>(*w, app);
        form->Load();
        seen[QStringLiteral("first")] = w->t_Lat1().Text();
        // 51,5 is neither the file's 48,1 nor the default 50,1, so a second start that shows it
        // must have read what Unload saved.
        w->TypeText(w->t_Lat1(), QStringLiteral("51,5"));
        seen[QStringLiteral("unload")] = form->Unload();
        QString said = Messages(*w);

        // The form was built on the old window, so it has to go before that window is replaced.
        form.reset();
        w = std::make_unique<FakeMainWindow>();
        form = std::make_unique<Form>(*w, app);
        form->Load();
        seen[QStringLiteral("second")] = w->t_Lat1().Text();
        said += Messages(*w);
        seen[QStringLiteral("said")] = said;
        return Said(seen);
    });

    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.exitCode, 0);
    const Seen seen = Heard(run.output);
    ASSERT_FALSE(seen.isEmpty()) << run.output.toStdString();
    EXPECT_EQ(seen[QStringLiteral("first")], QStringLiteral("48,1"));
    EXPECT_EQ(seen[QStringLiteral("unload")], QString());
    EXPECT_EQ(seen[QStringLiteral("second")], QStringLiteral("51,5"));
    EXPECT_EQ(seen[QStringLiteral("said")], QString());

    const QByteArray saved = ReadBytes(row.savedInPlace ? inApp : inConfig);
    // The CR LF on both sides pins down a whole line: a value such as 51,55 or a key with
    // something before it would not match.
    EXPECT_TRUE(saved.contains("\r\nt_Lat1=51,5\r\n")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("; von Hand\r\n[Andere]\r\nbleibt=M\xFCnster\r\n"))
        << "the rest of the file goes with it, in its bytes and line ends";
    EXPECT_FALSE(saved.contains("\n\n")) << "every line ends in CR LF";
    if (row.savedInPlace) {
        EXPECT_FALSE(QFileInfo::exists(inConfig));
    } else {
        EXPECT_EQ(ReadBytes(inApp), kControls) << "a file that may not be replaced stays";
    }
}

INSTANTIATE_TEST_SUITE_P(FolderAndFile, ControlsFileCases,
                         ::testing::Values(Permissions{"BothWritable", true, true, true},
                                           Permissions{"ReadOnlyFile", true, false, false},
                                           Permissions{"ReadOnlyFolder", false, true, false},
                                           Permissions{"BothReadOnly", false, false, false}),
                         [](const ::testing::TestParamInfo<Permissions>& info) {
                             return std::string(info.param.name);
                         });

// An installed program: the data files come from <prefix>/share/kestrel, and everything it
// writes (the preview, the settings, the tiles' start folder) goes to the user's folders.
TEST(InstalledProgram, WritesNothingBelowItsPrefix) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    test::LocalServer server;
    server.SetRespond([](const httplib::Request&, httplib::Response& response) {
        response.set_content(test::PngBytes(), "image/png");
    });
    const QString prefix = root.filePath(QStringLiteral("usr"));
    const QString bin = prefix + QStringLiteral("/bin");
    const QString shared = prefix + QStringLiteral("/share/kestrel");
    ASSERT_TRUE(QDir().mkpath(bin));
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_TRUE(WriteBytes(shared + QStringLiteral("/staedte.txt"), kCities));
    ASSERT_TRUE(WriteBytes(shared + QStringLiteral("/presets2.txt"), kPresets));
    const QString user = root.filePath(QStringLiteral("user"));
    ASSERT_TRUE(QDir().mkpath(user + QStringLiteral("/config/kestrel")));
    // Base() loses its last character so that the setting ends without a slash, as in
    // kProgramSettings. Both servers get the local address, so neither is left at its default.
    const QByteArray local = server.Base().chopped(1).toLatin1();
    ASSERT_TRUE(
        WriteBytes(user + QStringLiteral("/config/kestrel/kestrel.ini"),
                   "[Settings]\r\nOsmTileServer=" + local + "\r\nTahTileServer=" + local + "\r\n"));
    UseUserFolders(user);
    // Full paths of everything below the prefix, hidden entries included. QDirIterator promises no
    // order, so the list is sorted to make two of them comparable.
    const auto listing = [&prefix] {
        QStringList entries;
        QDirIterator it(prefix, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            entries << it.next();
        entries.sort();
        return entries;
    };
    const QStringList before = listing();

    FakeMainWindow w;
    Form form(w, bin);
    form.Load();
    const QString tiles = user + QStringLiteral("/data/kestrel/tiles");
    EXPECT_EQ(w.Dir1().Path(), tiles);
    EXPECT_TRUE(QFileInfo(tiles).isDir());
    EXPECT_EQ(w.Combo1().ListCount(), 2);
    EXPECT_EQ(w.ListView1().RowCount(), 2);
    w.Show();
    form.Activate();
    EXPECT_TRUE(w.Image1().HasPicture()) << Messages(w).toStdString();
    EXPECT_TRUE(QFileInfo::exists(user + QStringLiteral("/data/kestrel/test.png")));
    EXPECT_EQ(form.Unload(), QString());
    EXPECT_TRUE(QFileInfo::exists(user + QStringLiteral("/config/kestrel/Controls.ini")));
    EXPECT_TRUE(w.messages.empty()) << Messages(w).toStdString();
    // Compared after Unload, so that files written by the preview and by the save would both show.
    EXPECT_EQ(listing(), before);
}

} // namespace
} // namespace kestrel
