// Feeds arbitrary texts of the server box (typed, pasted, or restored from Controls.ini) to the
// making of tile addresses, with a key bound to its server by a template of kestrel.ini. Whatever
// the text, the key may only reach that server: an address that holds the key must go to its
// host over its scheme and port, and no shown or recorded text may hold it.

#include "download/TileServers.h"

#include <QString>
#include <QUrl>
#include <cstdint>
#include <cstdlib>

namespace {

const QString kKey = QStringLiteral("K3yS3cr3t");

const kestrel::TileSourceSettings& Sources() {
    static const kestrel::TileSourceSettings sources{
        {{QStringLiteral("https://bound.example/{z}/{x}/{y}.png?key={Own}"), {}}},
        {{QStringLiteral("Own"), kKey}},
        {}};
    return sources;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const kestrel::ProgramSettings settings;
    const auto source = kestrel::TileSource::Make(text, settings, Sources(), QString());
    if (!source)
        return 0;
    for (const qint64 x : {0, 1, 2}) {
        const kestrel::TileAddress address = source->Address(12, 2127 + x, 1386);
        if (address.shown.contains(kKey) || source->Masked().contains(kKey))
            std::abort();
        if (!address.url.contains(kKey))
            continue;
        // Parsed as the fetch layer parses it.
        const QUrl url(address.url);
        if (url.isValid() && (url.host() != QLatin1String("bound.example") ||
                              url.scheme() != QLatin1String("https") || url.port(443) != 443 ||
                              !url.userInfo().isEmpty()))
            std::abort();
    }
    return 0;
}
