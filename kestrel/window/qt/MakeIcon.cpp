// Writes kestrel's icon as a PNG: make_icon FILE SIZE.
#include "WindowIcon.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: kestrel_make_icon FILE SIZE\n", stderr);
        return 2;
    }
    // atoi yields 0 for text without a leading number, so "abc" fails the range check below, while
    // "64px" counts as 64. Wrong usage exits with 2, a failed write with 1.
    const int size = std::atoi(argv[2]);
    if (size < 16 || size > 1024) {
        std::fputs("kestrel_make_icon: SIZE must lie between 16 and 1024\n", stderr);
        return 2;
    }
    if (!kestrel::DrawKestrelIcon(size).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "kestrel_make_icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
