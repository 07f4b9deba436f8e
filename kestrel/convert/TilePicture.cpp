/*
 * Shows whatever LoadPictureEx gave before looking at its error text, and serves a RunView by
 * wrapping its Picture in a callback.
 */
#include "TilePicture.h"

#include "PictureLoader.h"

namespace kestrel {

Result<QImage> LoadAndShowTile(const QString& path,
                               const std::function<void(const QImage&)>& show) {
    QString errorText;
    QImage picture = LoadPictureEx(path, errorText);
    // Called without a check: an empty std::function would throw here.
    show(picture);
    if (!errorText.isEmpty())
        return Fail(std::move(errorText));
    return picture;
}

Result<QImage> LoadAndShowTile(const QString& path, RunView& view) {
    return LoadAndShowTile(path, [&view](const QImage& picture) { view.Picture(picture); });
}

} // namespace kestrel
