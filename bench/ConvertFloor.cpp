// The floor of bench/convert.sh: the least a program does per tile to get the Marlin bitmaps
// of a tile store, without a window: decode the PNG, write a 24-bit BMP beside it, run marlconv
// on it and wait, delete the BMP.
//   convert_floor <tiles dir> <marlconv> [<png> ...]
// Without PNG paths it converts every tile of the store, else just those (xargs -P spreads a
// store over several of it). Prints its own CPU seconds (its children's excluded) as
// "self_cpu <seconds>".
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <cstdio>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

void Le(std::vector<unsigned char>& out, unsigned value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

bool WriteBmp(const QImage& picture, const QByteArray& path) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    const unsigned w = static_cast<unsigned>(rgb.width());
    const unsigned h = static_cast<unsigned>(rgb.height());
    const unsigned stride = (w * 3 + 3) / 4 * 4;
    std::vector<unsigned char> bmp{'B', 'M'};
    Le(bmp, 54 + stride * h, 4);
    Le(bmp, 0, 4);
    Le(bmp, 54, 4);
    Le(bmp, 40, 4);
    Le(bmp, w, 4);
    Le(bmp, h, 4);
    Le(bmp, 1, 2);
    Le(bmp, 24, 2);
    for (int i = 0; i < 6; ++i)
        Le(bmp, 0, 4);
    bmp.resize(54 + static_cast<std::size_t>(stride) * h, 0);
    for (unsigned y = 0; y < h; ++y) {
        const unsigned char* row = rgb.constScanLine(static_cast<int>(h - 1 - y));
        unsigned char* out = bmp.data() + 54 + static_cast<std::size_t>(y) * stride;
        for (unsigned x = 0; x < w; ++x) {
            out[3 * x] = row[3 * x + 2];
            out[3 * x + 1] = row[3 * x + 1];
            out[3 * x + 2] = row[3 * x];
        }
    }
    FILE* file = std::fopen(path.constData(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(bmp.data(), 1, bmp.size(), file) == bmp.size();
    return std::fclose(file) == 0 && written;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: convert_floor <tiles dir> <marlconv> [<png> ...]\n", stderr);
        return 2;
    }
    const QString tileRoot = QFile::decodeName(argv[1]) + QStringLiteral("/tile");
    QStringList tiles;
    for (int i = 3; i < argc; ++i)
        tiles << QFile::decodeName(argv[i]);
    if (tiles.isEmpty()) {
        QDirIterator it(tileRoot, {QStringLiteral("*.png")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            tiles << it.next();
    }
    int failures = 0;
    for (const QString& png : tiles) {
        QString destination = tileRoot + QStringLiteral("mrl") + png.sliced(tileRoot.size());
        destination = destination.chopped(3) + QStringLiteral("mrl");
        QDir().mkpath(destination.section(QLatin1Char('/'), 0, -2));
        const QByteArray bmp = QFile::encodeName(png.chopped(3) + QStringLiteral("bmp"));
        const QByteArray mrl = QFile::encodeName(destination);
        const QImage picture = QImageReader(png).read();
        if (picture.isNull() || !WriteBmp(picture, bmp)) {
            ++failures;
            continue;
        }
        char density[] = "-d144";
        char* args[] = {argv[2], density, const_cast<char*>(bmp.constData()),
                        const_cast<char*>(mrl.constData()), nullptr};
        pid_t pid = 0;
        int status = 0;
        if (posix_spawn(&pid, argv[2], nullptr, nullptr, args, environ) != 0 ||
            waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            ++failures;
        std::remove(bmp.constData());
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("self_cpu %.3f\n",
                static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6);
    return failures == 0 ? 0 : 1;
}
