#pragma once

#include "Result.h"

#include <QRect>
#include <QString>
#include <optional>

namespace kestrel {

// What the program remembers of its windows between runs, in the section [State] of
// kestrel.ini: the only part of that file the program writes.
struct ProgramState {
    // The map window's place and size on the screen, without its frame.
    std::optional<QRect> mapPlacement = std::nullopt;
    // The folder the download tab's folder list showed last (TilesDir), where it starts again.
    std::optional<QString> tilesFolder = std::nullopt;
};

inline constexpr const char* kProgramStateSection = "State";

// The state in fileName; what is missing or cannot be used (a file that cannot be read, a size
// below a hundred pixels or beyond any screen, a folder that is not an absolute path) is left
// out.
ProgramState ReadProgramState(const QString& fileName);

// Writes what the state holds into the section [State] of fileName, every other line kept as it
// is, in one step (AtomicFile; a link is followed to its file). A folder that Windows-1252, the
// file's code page, cannot write is not remembered. A missing file is made, its folder
// too; a file that cannot be read is never replaced. The failure is German and names the file.
Result<void> SaveProgramState(const QString& fileName, const ProgramState& state);

} // namespace kestrel
