/*
 * Checks that the program's remembered state, the map window's place and the tiles folder, can be
 * saved into the ini file that also holds the user's settings and read back from there. Most tests
 * save a state, read the file again and compare, and some look at the raw bytes as well. The rule
 * behind them is that a save changes its own entries and leaves the rest of the file as it was.
 * Values that cannot be stored or make no sense come back as absent, not as errors.
 */
#include "base/ProgramState.h"

#include "NamedRow.h"
#include "QStringPrinting.h"
#include "base/ProgramSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

namespace kestrel {
namespace {

// A state that names only the map window's place.
ProgramState Placement(const QRect& rect) {
    // The tiles folder stays unset. Saving such a state must leave a folder stored earlier alone,
    // which a test below relies on.
    ProgramState state;
    state.mapPlacement = rect;
    return state;
}

class ProgramStateFile : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString FileName() const { return dir.filePath(QStringLiteral("kestrel.ini")); }
    // Replaces the whole file with exactly these bytes. The file is closed when the function
    // returns, so the content is on disk before the next reader opens it.
    void Write(const QByteArray& bytes) {
        QFile file(FileName());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Gives an empty array if the file cannot be opened, so the comparisons that follow fail
    // instead of the helper.
    QByteArray Content() const {
        QFile file(FileName());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QTemporaryDir dir;
};

// The user's part holds a comment, CR LF line ends and a key, and must survive byte for byte. The
// negative left edge is deliberate, as a window on a screen to the left of the main one has such a
// position.
TEST_F(ProgramStateFile, ThePlacementComesBackAndTheSettingsStayAsTheyWere) {
    const QByteArray settings = "; my servers\r\n[Settings]\r\nTileApiKey=0123456789abcdef"
                                "0123456789abcdef\r\nTileCoverage=full\r\n";
    Write(settings);
    ASSERT_TRUE(SaveProgramState(FileName(), Placement(QRect(-40, 30, 800, 600))).has_value());
    // The new section goes behind the existing text, so the old content must be an exact prefix of
    // the new.
    EXPECT_TRUE(Content().startsWith(settings));
    EXPECT_TRUE(Content().contains("[State]\r\nMapLeft=-40\r\nMapTop=30\r\nMapWidth=800\r\n"));
    EXPECT_EQ(ReadProgramState(FileName()).mapPlacement, QRect(-40, 30, 800, 600));
    EXPECT_EQ(ReadProgramSettings(FileName()).settings.TileCoverage, TileCoverage::Full);

    ASSERT_TRUE(SaveProgramState(FileName(), Placement(QRect(10, 20, 640, 480))).has_value());
    EXPECT_EQ(ReadProgramState(FileName()).mapPlacement, QRect(10, 20, 640, 480));
    // The second save must overwrite the entries of the first. A second set of lines would leave
    // it open which one counts.
    EXPECT_EQ(Content().count("MapLeft"), 1);
}

// A folder that the file cannot hold is left out, and the save still succeeds. Storing it with
// replaced or missing characters would point to a different folder at the next start.
TEST_F(ProgramStateFile, TheTilesFolderComesBackWhenTheFileCanHoldIt) {
    struct Case {
        QString folder;
        bool kept;
    };
    const Case cases[] = {
        {QStringLiteral("/home/anna/Karten für Köln"), true},          // Windows-1252 holds it
        {QStringLiteral("/home/anna/地図"), false},                    // it does not
        {QStringLiteral("/") + QString(300, QLatin1Char('a')), false}, // longer than a value
    };
    for (const Case& c : cases) {
        // Without this, a folder kept in one case would still be in the file for the next, which
        // expects none.
        QFile::remove(FileName());
        ProgramState state;
        state.tilesFolder = c.folder;
        ASSERT_TRUE(SaveProgramState(FileName(), state).has_value());
        EXPECT_EQ(ReadProgramState(FileName()).tilesFolder,
                  c.kept ? std::optional<QString>(c.folder) : std::nullopt)
            << c.folder.toStdString();
    }
    // A folder kept by an earlier save stays when a later one saves only the map's place.
    ProgramState folder;
    folder.tilesFolder = QStringLiteral("/srv/tiles");
    ASSERT_TRUE(SaveProgramState(FileName(), folder).has_value());
    ASSERT_TRUE(SaveProgramState(FileName(), Placement(QRect(1, 2, 300, 200))).has_value());
    EXPECT_EQ(ReadProgramState(FileName()).tilesFolder, QStringLiteral("/srv/tiles"));
    // Written by hand, because a user can edit the file. A relative path would depend on the
    // directory the program is started from.
    Write("[State]\r\nTilesFolder=relative/path\r\n");
    EXPECT_EQ(ReadProgramState(FileName()).tilesFolder, std::nullopt) << "no absolute path";
}

TEST_F(ProgramStateFile, AMissingFileIsMadeInItsFolder) {
    // Neither config nor kestrel exists yet, so saving has to make both levels before the file.
    const QString file = dir.filePath(QStringLiteral("config/kestrel/kestrel.ini"));
    ASSERT_TRUE(SaveProgramState(file, Placement(QRect(1, 2, 300, 200))).has_value());
    EXPECT_EQ(ReadProgramState(file).mapPlacement, QRect(1, 2, 300, 200));
}

// A state with nothing set counts as a success but does not leave an empty file behind.
TEST_F(ProgramStateFile, NothingToRememberWritesNothing) {
    ASSERT_TRUE(SaveProgramState(FileName(), {}).has_value());
    EXPECT_FALSE(QFile::exists(FileName()));
}

TEST_F(ProgramStateFile, AFileThatCannotBeReadIsNotReplaced) {
    // A folder under the file's name exists but cannot be read as a file. This gives a read
    // failure that does not depend on permissions, which would not stop a test run as root.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("kestrel.ini")));
    const Result<void> saved = SaveProgramState(FileName(), Placement(QRect(1, 2, 300, 200)));
    // An unreadable file must end the save with an error. Treating it as empty would replace the
    // user's settings with the state alone.
    ASSERT_FALSE(saved.has_value());
    EXPECT_TRUE(saved.error().contains(QStringLiteral("kestrel.ini")))
        << saved.error().toStdString();
    EXPECT_TRUE(QFileInfo(FileName()).isDir());
}

// Saving by writing a new file and renaming it over the old name would turn the link into a plain
// file. The state must reach the file behind the link, and the link must remain.
TEST_F(ProgramStateFile, ALinkStaysALink) {
    const QString real = dir.filePath(QStringLiteral("dotfiles-kestrel.ini"));
    QFile file(real);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Settings]\r\nTileCoverage=full\r\n");
    file.close();
    ASSERT_TRUE(QFile::link(real, FileName()));
    ASSERT_TRUE(SaveProgramState(FileName(), Placement(QRect(1, 2, 300, 200))).has_value());
    EXPECT_TRUE(QFileInfo(FileName()).isSymLink());
    EXPECT_EQ(ReadProgramState(real).mapPlacement, QRect(1, 2, 300, 200));
}

struct BadState : rows::NamedRow {
    // The lines that follow the [State] header, which the test itself writes. Empty means a
    // section without entries.
    const char* section;
};

class ProgramStateBadValue : public ProgramStateFile,
                             public testing::WithParamInterface<BadState> {};

TEST_P(ProgramStateBadValue, GivesNoPlacement) {
    Write(QByteArray("[State]\r\n") + GetParam().section);
    EXPECT_FALSE(ReadProgramState(FileName()).mapPlacement.has_value());
}

// A placement counts as a whole: three good numbers without a height give none. A size of 3 by 4
// and a left edge of 99999999 are valid numbers, yet refused, since a window there could hardly be
// seen or reached.
INSTANTIATE_TEST_SUITE_P(
    Rows, ProgramStateBadValue,
    testing::Values(BadState{"Missing", ""},
                    BadState{"OneKeyMissing", "MapLeft=1\r\nMapTop=2\r\nMapWidth=300\r\n"},
                    BadState{"TooSmall", "MapLeft=1\r\nMapTop=2\r\nMapWidth=3\r\nMapHeight=4\r\n"},
                    BadState{"NotANumber",
                             "MapLeft=links\r\nMapTop=2\r\nMapWidth=300\r\nMapHeight=200\r\n"},
                    BadState{"BeyondEveryScreen",
                             "MapLeft=99999999\r\nMapTop=2\r\nMapWidth=300\r\nMapHeight=200\r\n"}),
    [](const testing::TestParamInfo<BadState>& info) { return info.param.name; });

} // namespace
} // namespace kestrel
