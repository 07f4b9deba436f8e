#include "ProgramState.h"

#include "AnsiCodePage.h"
#include "PrivateProfile.h"

#include <QDir>
#include <QFileInfo>

namespace kestrel {

namespace {

// Keys of the map window's placement.
const char* const kMapKeys[] = {"MapLeft", "MapTop", "MapWidth", "MapHeight"};
const char* const kTilesFolderKey = "TilesFolder";
constexpr int kMostCoordinate = 1 << 15; // beyond every screen arrangement there is
constexpr int kLeastSide = 100;
constexpr qsizetype kMostValueCharacters = 255; // what PrivateProfile::Get gives back

std::optional<int> Whole(const PrivateProfile& profile, const char* key, int least, int most) {
    bool ok = false;
    const int value =
        profile.Get(QLatin1String(kProgramStateSection), QLatin1String(key), QString()).toInt(&ok);
    if (!ok || value < least || value > most)
        return std::nullopt;
    return value;
}

} // namespace

ProgramState ReadProgramState(const QString& fileName) {
    ProgramState state;
    const Result<PrivateProfile> profile = PrivateProfile::Read(fileName);
    if (!profile)
        return state;
    const auto left = Whole(*profile, kMapKeys[0], -kMostCoordinate, kMostCoordinate);
    const auto top = Whole(*profile, kMapKeys[1], -kMostCoordinate, kMostCoordinate);
    const auto width = Whole(*profile, kMapKeys[2], kLeastSide, kMostCoordinate);
    const auto height = Whole(*profile, kMapKeys[3], kLeastSide, kMostCoordinate);
    if (left && top && width && height)
        state.mapPlacement = QRect(*left, *top, *width, *height);
    const QString folder = profile->Get(QLatin1String(kProgramStateSection),
                                        QLatin1String(kTilesFolderKey), QString());
    if (!folder.isEmpty() && QDir::isAbsolutePath(folder))
        state.tilesFolder = folder;
    return state;
}

Result<void> SaveProgramState(const QString& fileName, const ProgramState& state) {
    const QFileInfo info(fileName);
    // A link stays a link: its file is written.
    const QString target = info.isSymLink() && info.exists() ? info.canonicalFilePath() : fileName;
    Result<PrivateProfile> profile = PrivateProfile::Read(target);
    if (!profile)
        return profile.failure();
    if (state.mapPlacement) {
        const QRect& r = *state.mapPlacement;
        const int values[] = {r.left(), r.top(), r.width(), r.height()};
        for (int i = 0; i < 4; ++i)
            profile->Set(QLatin1String(kProgramStateSection), QLatin1String(kMapKeys[i]),
                         QString::number(values[i]));
    }
    // Written only when it comes back whole: a folder named in other scripts, or longer than a
    // value may be, would come back as some other folder.
    if (state.tilesFolder && state.tilesFolder->size() <= kMostValueCharacters &&
        DecodeAnsi(EncodeAnsi(*state.tilesFolder)) == *state.tilesFolder)
        profile->Set(QLatin1String(kProgramStateSection), QLatin1String(kTilesFolderKey),
                     *state.tilesFolder);
    if (!profile->Changed())
        return {};
    QDir().mkpath(QFileInfo(target).absolutePath());
    return profile->SaveTo(target);
}

} // namespace kestrel
