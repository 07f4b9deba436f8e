#pragma once

#include "base/Result.h"
#include "window/RunView.h"

#include <QImage>
#include <QString>
#include <functional>

namespace kestrel {

// Loads a tile's picture file as every run does (LoadPictureEx with its default route) and hands
// the picture to show at once, the null picture when the load failed, so that a failed tile
// clears the picture of the one before. Gives the picture (the null one for a path of blanks),
// or the loader's German text, which names no tile: the caller tells it as its run tells
// failures.
Result<QImage> LoadAndShowTile(const QString& path, const std::function<void(const QImage&)>& show);

// The same, shown on the view's picture.
Result<QImage> LoadAndShowTile(const QString& path, RunView& view);

} // namespace kestrel
