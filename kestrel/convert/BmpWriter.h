#pragma once

#include <QImage>
#include <QString>

namespace kestrel {

// Saves picture as an uncompressed 24-bit Windows BMP with its rows stored bottom row first
// (a 14-byte file header and a 40-byte information header, no colour table), the form that
// marlconv reads. Transparent parts are laid over black. The file is written beside path under
// a temporary name and renamed over path when complete, so path holds either its old content
// or the whole new picture. Gives the empty text on success, else a German message naming path.
QString SaveBmp(const QImage& picture, const QString& path);

} // namespace kestrel
