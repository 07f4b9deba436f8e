/*
 * Runs the convert subcommand of the real program on a small tile store in the working folder and
 * checks exit code, summary, messages and the files written. AddTile builds the store before each
 * run that needs one. The exit codes tell three ends apart: 0 when no tile failed, 1 when a tile
 * failed but the run went on, and 3 when it could not start.
 */
#include "CommandLineProgramFixture.h"

namespace kestrel::test {
namespace {

// The conversion.

class ConversionProgramTest : public CommandLineProgramTest {
protected:
    // Stores bytes below Karten/tile, with `relative` as zoom/column/row.png. The folders have to
    // be made first, since writing a file does not create them.
    void AddTile(const QString& relative, const QByteArray& bytes) {
        const QString path = WorkFile(QStringLiteral("Karten/tile/") + relative);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        ASSERT_TRUE(WriteBytes(path, bytes));
    }
};

TEST_F(ConversionProgramTest, ConvertsTheTileStoreEndToEnd) {
    for (const char* name : {"12/2126/1387.png", "12/2126/1388.png", "13/4253/2774.png"})
        AddTile(QString::fromLatin1(name), QByteArray::fromStdString(tile));
    // These bytes are no image, so this tile must fail while the other three are still converted:
    // 4 tiles, 3 converted, 1 failed, and exit code 1.
    AddTile(QStringLiteral("13/4253/2775.png"), "no picture");
    const ProcessEnd end = Run({QStringLiteral("convert"), QStringLiteral("--dir"),
                                QStringLiteral("Karten"), QStringLiteral("--json")});
    EXPECT_EQ(end.exitCode, 1) << Text(end);
    const QJsonObject json = JsonOf(end.out);
    EXPECT_EQ(json.value(QStringLiteral("tiles")).toInt(), 4);
    EXPECT_EQ(json.value(QStringLiteral("converted")).toInt(), 3);
    EXPECT_EQ(json.value(QStringLiteral("failed")).toInt(), 1);
    // Each result keeps its zoom/column/row path but lands under tilemrl instead of tile.
    for (const char* name : {"12/2126/1387.mrl", "12/2126/1388.mrl", "13/4253/2774.mrl"})
        EXPECT_GT(
            QFileInfo(WorkFile(QStringLiteral("Karten/tilemrl/") + QLatin1String(name))).size(), 16)
            << name;
    // Searches the whole tree, sources and results alike, so a bitmap left behind in either place
    // is noticed.
    for (const auto& [path, bytes] : FilesBelow(WorkFile(QStringLiteral("Karten"))))
        EXPECT_FALSE(path.endsWith(QLatin1String(".bmp"))) << path.toStdString();
    // One line per zoom folder, and the failed tile on one line with its path.
    EXPECT_NE(end.err.find("Zoom 12: ab Kachel "), std::string::npos) << Text(end);
    EXPECT_NE(end.err.find("Zoom 13: ab Kachel "), std::string::npos) << Text(end);
    EXPECT_NE(end.err.find(WorkFile(QStringLiteral("Karten/tile/13/4253/2775.png")).toStdString()),
              std::string::npos)
        << Text(end);
}

TEST_F(ConversionProgramTest, ASecondRunSkipsCurrentTilesUnlessAllIsAsked) {
    for (const char* name : {"12/2126/1387.png", "12/2126/1388.png"})
        AddTile(QString::fromLatin1(name), QByteArray::fromStdString(tile));
    const QStringList convert{QStringLiteral("convert"), QStringLiteral("--dir=Karten")};
    ASSERT_EQ(Run(convert).exitCode, 0);
    // Nothing changed since the first run, so both tiles count as current and none is converted.
    const ProcessEnd again = Run(convert);
    EXPECT_EQ(again.exitCode, 0) << Text(again);
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // prefix and leaves the rest of the line open.
    EXPECT_EQ(again.out.rfind("convert: 2 tiles, 0 converted, 2 current, 0 failed", 0), 0u)
        << Text(again);
    const ProcessEnd all =
        Run(convert + QStringList{QStringLiteral("--all"), QStringLiteral("--json")});
    EXPECT_EQ(all.exitCode, 0) << Text(all);
    const QJsonObject json = JsonOf(all.out);
    EXPECT_EQ(json.value(QStringLiteral("converted")).toInt(), 2);
    EXPECT_EQ(json.value(QStringLiteral("current")).toInt(), 0);
}

TEST_F(ConversionProgramTest, WithoutATileStoreItCannotStart) {
    // Without --dir the store is looked for in the working folder, which has no tile folder here.
    // The summary is still printed, with all counts 0.
    const ProcessEnd end = Run({QStringLiteral("convert")});
    EXPECT_EQ(end.exitCode, 3) << Text(end);
    EXPECT_NE(end.err.find("Es gibt keinen Kachelordner " +
                           WorkFile(QStringLiteral("tile")).toStdString()),
              std::string::npos)
        << Text(end);
    EXPECT_EQ(end.out.rfind("convert: 0 tiles, 0 converted, 0 current, 0 failed", 0), 0u)
        << Text(end);
}

TEST_F(ConversionProgramTest, WithoutTheConverterItCannotStart) {
    // With a valid tile in place, the removed converter is the only thing that can keep the run
    // from starting.
    AddTile(QStringLiteral("12/2126/1387.png"), QByteArray::fromStdString(tile));
    ASSERT_TRUE(QFile::remove(AppFile("marlconv")));
    const ProcessEnd end = Run({QStringLiteral("convert"), QStringLiteral("--dir=Karten")});
    EXPECT_EQ(end.exitCode, 3) << Text(end);
    EXPECT_NE(end.err.find("fehlt oder ist nicht ausführbar"), std::string::npos) << Text(end);
}

} // namespace
} // namespace kestrel::test
