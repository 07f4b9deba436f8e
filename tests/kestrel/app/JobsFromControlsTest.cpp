/*
 * Checks how the contents of the controls become jobs for the download, the preview and the POI
 * query, with a fake window and without a form or a server. Each builder returns either a job or
 * an error text. Building the tile jobs also writes back: both refresh the zoom captions, the
 * download sets the progress bar's maximum, and the preview fills the state's TileRange.
 */
#include "app/JobsFromControls.h"

#include "FakeMainWindow.h"
#include "QStringPrinting.h"

#include <gtest/gtest.h>
#include <memory>
#include <tuple>

namespace kestrel {
namespace {

using test::FakeMainWindow;

const QString kIni = QStringLiteral("/etc/kestrel/kestrel.ini");

// The worked example's area: centre 50,1 / 6,98, corner 50,19 / 7,125.
class JobsFromControlsTest : public ::testing::Test {
protected:
    // No form runs here, so Pi, which Load() would set, and the corner, which the radius would
    // give, are filled in by hand. A test that changes the centre or radius has to set the corner
    // too.
    void SetUp() override {
        state->Pi = kPi;
        window.Show();
        window.t_Lat2().SetText(QStringLiteral("50,19"));
        window.t_Lon2().SetText(QStringLiteral("7,125"));
        window.Combo3().SetText(QStringLiteral("http://tiles.example/"));
        window.Dir1().SetPath(QStringLiteral("/"));
    }

    FakeMainWindow window;
    std::unique_ptr<AppState> state = std::make_unique<AppState>();
    // The defaults apply, which give 8 tiles at zoom 12 for this area, not the 20 of full
    // coverage.
    ProgramSettings settings;
};

TEST_F(JobsFromControlsTest, TheDownloadTakesEveryBoxThatIsNotUnchecked) {
    // The higher level is set first on purpose: the job lists its levels by rising zoom, not in
    // the order they were checked. A greyed box counts as chosen.
    window.Check1(14).SetValue(kChecked);
    window.Check1(12).SetValue(kGreyed);
    const Result<DownloadJob> job = DownloadJobFromControls(window, *state, settings, kIni);
    // The streamed error() is evaluated only if the assertion fails, so it is not read from a
    // result that holds a job.
    ASSERT_TRUE(job.has_value()) << job.error().toStdString();
    EXPECT_EQ(job->tilesDir, QStringLiteral("/"));
    EXPECT_EQ(job->serverPrefix, QStringLiteral("http://tiles.example/"));
    EXPECT_EQ(job->settingsFileName, kIni);
    ASSERT_EQ(job->levels.size(), 2u);
    EXPECT_EQ(job->levels[0].zoom, 12);
    // The Last values are not counted: 2129 - 2125 columns times 1388 - 1386 rows is 4 times 2,
    // the 8 tiles of the estimate.
    EXPECT_EQ(job->levels[0].range.XFirst, 2125);
    EXPECT_EQ(job->levels[0].range.XLast, 2129);
    EXPECT_EQ(job->levels[0].range.YFirst, 1386);
    EXPECT_EQ(job->levels[0].range.YLast, 1388);
    EXPECT_EQ(job->levels[1].zoom, 14);
    // The estimates are shown as a click of the boxes shows them.
    EXPECT_EQ(window.Check1(14).Caption(), QStringLiteral("zoom 14: 144 Dateien / 18432 kByte"));
    // 8 tiles at zoom 12 plus 144 at zoom 14.
    EXPECT_EQ(window.ProgressBar1().Max(), 152);
}

// Having nothing checked is no error: the caller gets a valid job and has to look at levels
// itself.
TEST_F(JobsFromControlsTest, NoBoxGivesAJobWithoutLevels) {
    const Result<DownloadJob> job = DownloadJobFromControls(window, *state, settings, kIni);
    ASSERT_TRUE(job.has_value());
    EXPECT_TRUE(job->levels.empty());
}

TEST_F(JobsFromControlsTest, AFieldWithoutACoordinateFailsTheJob) {
    window.Check1(12).SetValue(kChecked);
    window.t_Lon1().SetText(QStringLiteral("sechs"));
    const Result<DownloadJob> job = DownloadJobFromControls(window, *state, settings, kIni);
    ASSERT_FALSE(job.has_value());
    EXPECT_TRUE(job.error().contains(QStringLiteral("„sechs“ ist kein gültiger Längengrad")))
        << job.error().toStdString();
}

TEST_F(JobsFromControlsTest, ThePreviewTileAndTheTileRange) {
    const Result<PreviewJob> job =
        PreviewJobFromControls(window, *state, settings, kIni, QStringLiteral("/tmp/test.png"));
    ASSERT_TRUE(job.has_value());
    EXPECT_EQ(job->serverPrefix, QStringLiteral("http://tiles.example/"));
    EXPECT_EQ(job->tile.x, 2127);
    EXPECT_EQ(job->tile.y, 1386);
    EXPECT_EQ(job->previewFile, QStringLiteral("/tmp/test.png"));
    // The range left in the state begins at the preview tile, while the download of the same area
    // begins at column 2125. The two are not interchangeable, and the caption's 8 tiles belong to
    // the download's range.
    EXPECT_EQ(state->TileRange.XFirst, 2127);
    EXPECT_EQ(state->TileRange.YFirst, 1386);
    EXPECT_EQ(state->TileRange.XLast, 2129);
    EXPECT_EQ(state->TileRange.YLast, 1388);
    EXPECT_EQ(window.Check1(12).Caption(), QStringLiteral("zoom 12: 8 Dateien / 1024 kByte"));
}

// A category's number is its row's position counted from 1, unchecked rows included: Skip is row
// 1, so Food gets 2 and Shop gets 3.
TEST_F(JobsFromControlsTest, ThePoiJobTakesTheCheckedRowsByTheirNumber) {
    window.t_Lat2().SetText(QStringLiteral("50,2"));
    window.t_Lon2().SetText(QStringLiteral("7,1"));
    ListView& list = window.ListView1();
    for (const auto& [group, predicate, checked] :
         {std::tuple{"Skip", "[leisure=park]", false},
          std::tuple{"Food", "[amenity=restaurant]", true},
          std::tuple{"Shop", "[shop=supermarket]", true}}) {
        const int row = list.AddRow(QString::fromLatin1(group));
        list.SetSubItem(row, 2, QString::fromLatin1(predicate));
        list.SetChecked(row, checked);
    }
    const PoiFolders folders{QStringLiteral("/data/poi"), QStringLiteral("/data")};
    const Result<PoiJob> job = PoiJobFromControls(window, settings, folders);
    ASSERT_TRUE(job.has_value()) << job.error().toStdString();
    // The order is west, south, east, north, with decimal points because the comma separates the
    // values. West and south mirror the corner about the centre 50,1 / 6,98: 2 * 6.98 - 7.1 = 6.86
    // and 2 * 50.1 - 50.2 = 50.
    EXPECT_EQ(job->boundingBox, QStringLiteral("[bbox=6.86,50,7.1,50.2]"));
    EXPECT_EQ(job->folders.poiDir, QStringLiteral("/data/poi"));
    ASSERT_EQ(job->categories.size(), 2u);
    EXPECT_EQ(job->categories[0].number, 2);
    EXPECT_EQ(job->categories[0].group, QStringLiteral("Food"));
    EXPECT_EQ(job->categories[0].predicate, QStringLiteral("[amenity=restaurant]"));
    EXPECT_EQ(job->categories[1].number, 3);
}

} // namespace
} // namespace kestrel
