#pragma once

#include "base/Result.h"

#include <QByteArray>
#include <QImage>
#include <QString>

namespace kestrel {

// The picture as an uncompressed 24-bit Windows BMP with its rows stored bottom row first (a
// 14-byte file header and a 40-byte information header, no colour table), the form that
// marlconv reads. Transparent parts are laid over black. A null picture or one too large for
// the format fails.
Result<QByteArray> EncodeBmp(const QImage& picture);

// Saves the picture's BMP under path in one step (base/AtomicFile.h), so path holds either its
// old content or the whole new picture. Gives the empty text on success, else a German message
// naming path.
QString SaveBmp(const QImage& picture, const QString& path);

} // namespace kestrel
