// Feeds arbitrary bytes to the check that a reply holds a whole picture. It must read nothing
// outside them (libFuzzer's buffer is exactly their size), and its verdict must hold together:
// "no picture" exactly when no signature is there, and a whole picture stays whole with more
// bytes after it.

#include "download/PictureCompleteness.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kestrel::PictureVerdict;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const PictureVerdict verdict = kestrel::CheckPicture(bytes);
    if ((verdict == PictureVerdict::NotAPicture) == kestrel::LooksLikeImage(bytes))
        std::abort();
    if (verdict == PictureVerdict::Whole) {
        QByteArray longer = bytes.toByteArray();
        longer.append(64, '\xff');
        if (kestrel::CheckPicture(longer) != PictureVerdict::Whole)
            std::abort();
    }
    return 0;
}
