/* The yardstick of bench/marlconv.sh for one tile: marlconv's work on a 24-bit BMP at density
 * 144 with the fewest system calls a correct program needs. It reads the whole BMP in one read,
 * turns its bottom-up rows into big-endian 5-6-5 rows top row first, and writes the header and
 * the rows in one write into a temporary file beside the destination, renamed over it.
 * Nothing is checked but what keeps it from reading outside the file.
 *   tile_floor <source.bmp> <destination>
 */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static uint32_t le32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static void be16(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)(v >> 8);
    p[1] = (uint8_t)v;
}

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    const int in = open(argv[1], O_RDONLY);
    struct stat info;
    if (in < 0 || fstat(in, &info) != 0 || info.st_size < 54)
        return 1;
    const size_t size = (size_t)info.st_size;
    uint8_t* bmp = malloc(size);
    if (bmp == NULL || read(in, bmp, size) != (ssize_t)size)
        return 1;
    close(in);

    const uint32_t offset = le32(bmp + 10);
    const uint32_t width = le32(bmp + 18) & 0xFFFF;
    const uint32_t height = le32(bmp + 22) & 0xFFFF;
    const size_t stride = (24 * (size_t)width + 31) / 32 * 4;
    const size_t rowBytes = 2 * (size_t)width;
    if (le32(bmp + 28) != 24 || (height > 0 && offset + (height - 1) * stride + 3 * width > size))
        return 1;

    const size_t length = 16 + rowBytes * height;
    uint8_t* out = malloc(length);
    if (out == NULL)
        return 1;
    const uint32_t density = 144;
    out[0] = 'b';
    out[1] = 'm';
    be16(out + 2, width * 72 / density);
    be16(out + 4, height * 72 / density);
    be16(out + 6, (uint32_t)rowBytes);
    out[8] = 16;
    out[9] = 2;
    be16(out + 10, density);
    memset(out + 12, 0xFF, 4);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* from = bmp + offset + (size_t)(height - 1 - y) * stride;
        uint8_t* to = out + 16 + (size_t)y * rowBytes;
        for (uint32_t x = 0; x < width; ++x, from += 3, to += 2)
            be16(to,
                 (uint32_t)(from[2] & 0xF8) << 8 | (uint32_t)(from[1] & 0xFC) << 3 | from[0] >> 3);
    }

    /* The temporary file sits in the destination's folder, so that rename replaces it. */
    const char* slash = strrchr(argv[2], '/');
    const int folder = slash == NULL ? 0 : (int)(slash - argv[2] + 1);
    char temporary[4096];
    snprintf(temporary, sizeof temporary, "%.*s.%s.%ld.tmp", folder, argv[2], argv[2] + folder,
             (long)getpid());
    const int fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0)
        return 1;
    if (write(fd, out, length) != (ssize_t)length || close(fd) != 0 ||
        rename(temporary, argv[2]) != 0) {
        unlink(temporary);
        return 1;
    }
    return 0;
}
