/*
 * Tells from the bytes alone whether a PNG, JPEG, GIF, BMP or TIFF picture arrived whole, without
 * decoding its pixels. CheckPicture chooses a checker by the signature, and the checker follows
 * the lengths and offsets that the format itself states. Damage and a cut-off end give the same
 * verdict, Incomplete. Positions are 64-bit, and limits are tested as "bytes left against bytes
 * wanted", so a huge length in the data cannot wrap a sum; this needs the position to be within
 * size before the subtraction.
 */
#include "PictureCompleteness.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>

namespace kestrel {

namespace {

using Bytes = const unsigned char*;

// The length is passed in because the TIFF signatures contain a zero byte, at which a string
// function would stop.
bool StartsWith(QByteArrayView bytes, const char* magic, qsizetype length) {
    return bytes.size() >= length && std::memcmp(bytes.data(), magic, size_t(length)) == 0;
}

// The bytes are widened before the shift, since a first byte of 0x80 or more would overflow a
// signed int. 00 00 00 0D gives 13. The caller makes sure that four bytes are there.
std::uint32_t Big32(Bytes p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
           std::uint32_t(p[3]);
}

std::uint16_t Big16(Bytes p) {
    return std::uint16_t(p[0] << 8 | p[1]);
}

std::uint32_t Little32(Bytes p) {
    return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 |
           std::uint32_t(p[0]);
}

std::uint16_t Little16(Bytes p) {
    return std::uint16_t(p[1] << 8 | p[0]);
}

// Entry n is what eight one-bit steps of the reflected CRC make of n, so that Crc32 can take a
// whole byte in one step.
constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

// The CRC-32 of PNG chunks (ISO 3309). Tiles are small, so a table a byte at a time is enough.
std::uint32_t Crc32(Bytes data, std::uint64_t length) {
    static constexpr std::array<std::uint32_t, 256> table = MakeCrcTable();
    // The register starts as all ones and is inverted at the end, as PNG requires; readers and
    // writers agree only with both.
    std::uint32_t c = 0xffffffffu;
    for (std::uint64_t i = 0; i < length; ++i)
        c = table[(c ^ data[i]) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

bool IsLetter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, so 12 bytes plus the data.
// Whole needs IHDR first, some IDAT and an empty IEND; bytes after IEND are not looked at.
PictureVerdict CheckPng(Bytes p, std::uint64_t size) {
    std::uint64_t at = 8;
    bool first = true;
    bool sawData = false;
    for (;;) {
        // This cannot wrap: the signature guarantees 8 bytes, and the length test below keeps at
        // within size.
        if (size - at < 12)
            return PictureVerdict::Incomplete;
        const std::uint32_t length = Big32(p + at);
        Bytes type = p + at + 4;
        if (length > 0x7fffffffu || !IsLetter(type[0]) || !IsLetter(type[1]) ||
            !IsLetter(type[2]) || !IsLetter(type[3]))
            return PictureVerdict::Incomplete;
        if (size - at - 12 < length)
            return PictureVerdict::Incomplete;
        // The CRC covers the type and the data but not the length, hence 4 + length bytes from
        // type on.
        if (Crc32(type, 4 + std::uint64_t(length)) != Big32(type + 4 + length))
            return PictureVerdict::Incomplete;
        const bool header = std::memcmp(type, "IHDR", 4) == 0;
        // One comparison catches both a file that does not start with IHDR and a second IHDR later
        // on.
        if (first != header || (header && length != 13))
            return PictureVerdict::Incomplete;
        first = false;
        if (std::memcmp(type, "IDAT", 4) == 0)
            sawData = true;
        if (std::memcmp(type, "IEND", 4) == 0)
            return length == 0 && sawData ? PictureVerdict::Whole : PictureVerdict::Incomplete;
        // IHDR at 8 with 13 bytes of data puts the next chunk at 8 + 12 + 13 = 33.
        at += 12 + std::uint64_t(length);
    }
}

PictureVerdict CheckJpeg(Bytes p, std::uint64_t size) {
    std::uint64_t at = 2; // after SOI
    bool sawScan = false;
    for (;;) {
        // Decoders skip stray bytes before a marker; so does this, the end still has to come.
        const void* mark = std::memchr(p + at, 0xff, size_t(size - at));
        if (mark == nullptr)
            return PictureVerdict::Incomplete;
        at = std::uint64_t(static_cast<Bytes>(mark) - p);
        // A marker may be preceded by several 0xff; afterwards at stands on the byte that names
        // it.
        while (at < size && p[at] == 0xff) // fill bytes
            ++at;
        if (at >= size)
            return PictureVerdict::Incomplete;
        const unsigned char marker = p[at++];
        // An end before any scan holds no picture data, so it does not count as whole.
        if (marker == 0xd9) // EOI
            return sawScan ? PictureVerdict::Whole : PictureVerdict::Incomplete;
        // Neither belongs between segments. The start marker of an embedded thumbnail does not
        // show up here, because it lies inside a segment that is skipped by its length.
        if (marker == 0x00 || marker == 0xd8)
            return PictureVerdict::Incomplete;
        if ((marker >= 0xd0 && marker <= 0xd7) || marker == 0x01) // no length
            continue;
        if (size - at < 2)
            return PictureVerdict::Incomplete;
        // The length counts its own two bytes, so less than 2 is impossible, and 16 means 14 bytes
        // of content. As at stands on the length field, adding it lands just past the segment.
        const std::uint16_t length = Big16(p + at);
        if (length < 2 || size - at < length)
            return PictureVerdict::Incomplete;
        at += length;
        if (marker != 0xda) // not SOS
            continue;
        // A progressive JPEG has several scans, so the walk goes on after each until the end
        // marker comes.
        sawScan = true;
        // The entropy-coded data runs to the next marker that is neither a stuffed 0xff (FF 00)
        // nor a restart marker.
        for (;;) {
            const void* next = std::memchr(p + at, 0xff, size_t(size - at));
            if (next == nullptr)
                return PictureVerdict::Incomplete;
            at = std::uint64_t(static_cast<Bytes>(next) - p);
            if (size - at < 2)
                return PictureVerdict::Incomplete;
            const unsigned char after = p[at + 1];
            // After FF FF only one byte is skipped, since the second may itself begin a marker. On
            // a real marker at stays on its 0xff, so that the outer loop finds it again.
            if (after == 0x00 || (after >= 0xd0 && after <= 0xd7))
                at += 2;
            else if (after == 0xff)
                at += 1;
            else
                break;
        }
    }
}

// Skips a chain of GIF sub-blocks (a size byte, that many bytes, ..., a zero size).
bool SkipSubBlocks(Bytes p, std::uint64_t size, std::uint64_t& at) {
    // On success at stands just past the zero size: the bytes 02 xx xx 00 move it by 4. An image
    // cut off inside its data fails here.
    for (;;) {
        if (at >= size)
            return false;
        const unsigned char length = p[at++];
        if (length == 0)
            return true;
        if (size - at < length)
            return false;
        at += length;
    }
}

// The 6-byte signature and the 7-byte screen descriptor make the 13 bytes that must be there
// before the flags in p[10] are read.
PictureVerdict CheckGif(Bytes p, std::uint64_t size) {
    if (size < 13)
        return PictureVerdict::Incomplete;
    std::uint64_t at = 13;
    // The top bit announces a global colour table of 3-byte entries, whose number is 2 to the
    // power of the low three bits plus 1: 0 gives 6 bytes and 7 gives 768. This may carry at past
    // size, which the test at the head of the loop catches before any read or subtraction.
    if (p[10] & 0x80)
        at += 3u << ((p[10] & 7) + 1);
    bool sawImage = false;
    for (;;) {
        if (at >= size)
            return PictureVerdict::Incomplete;
        const unsigned char block = p[at++];
        if (block == 0x3b) // trailer
            return sawImage ? PictureVerdict::Whole : PictureVerdict::Incomplete;
        if (block == 0x21) { // extension: its label, then sub-blocks
            if (at >= size)
                return PictureVerdict::Incomplete;
            ++at;
        } else if (block == 0x2c) { // image descriptor
            // Position and size take 8 bytes, then come the flags, which may announce a local
            // colour table sized in the same way.
            if (size - at < 9)
                return PictureVerdict::Incomplete;
            const unsigned char packed = p[at + 8];
            at += 9;
            if (packed & 0x80)
                at += 3u << ((packed & 7) + 1);
            if (at >= size)
                return PictureVerdict::Incomplete;
            ++at; // the LZW code size
            sawImage = true;
        } else {
            return PictureVerdict::Incomplete;
        }
        if (!SkipSubBlocks(p, size, at))
            return PictureVerdict::Incomplete;
    }
}

PictureVerdict CheckBmp(Bytes p, std::uint64_t size) {
    // The file header has 14 bytes, and the next 4 give the size of the header that follows, which
    // decides the layout.
    if (size < 18)
        return PictureVerdict::Incomplete;
    const std::uint64_t fileSize = Little32(p + 2);
    const std::uint64_t offset = Little32(p + 10);
    const std::uint64_t headerSize = Little32(p + 14);
    std::int64_t width = 0;
    std::int64_t height = 0;
    unsigned planes = 0;
    unsigned bits = 0;
    std::uint32_t compression = 0;
    std::uint64_t imageSize = 0;
    // This old header has unsigned 16-bit sizes and no compression field, so compression stays 0.
    // It ends at 14 + 12 = 26, the 40-byte one at 54.
    if (headerSize == 12) { // OS/2 core header
        if (size < 26)
            return PictureVerdict::Incomplete;
        width = Little16(p + 18);
        height = Little16(p + 20);
        planes = Little16(p + 22);
        bits = Little16(p + 24);
    } else if (headerSize >= 40 && headerSize <= 4096) {
        if (size < 54)
            return PictureVerdict::Incomplete;
        width = std::int32_t(Little32(p + 18));
        height = std::int32_t(Little32(p + 22));
        planes = Little16(p + 26);
        bits = Little16(p + 28);
        compression = Little32(p + 30);
        imageSize = Little32(p + 34);
    } else {
        return PictureVerdict::Incomplete;
    }
    // The pixels cannot begin inside the headers. Ruling out a height of 0 also keeps the division
    // by rows below valid.
    if (planes != 1 || width <= 0 || height == 0 || offset < 14 + headerSize)
        return PictureVerdict::Incomplete;
    // A negative height means that the rows are stored from the top down. Held in 64 bits, even
    // the smallest 32-bit value can be negated.
    const std::uint64_t rows = std::uint64_t(height < 0 ? -height : height);
    std::uint64_t end = 0;
    if (compression == 0 || compression == 3 || compression == 6) { // RGB, bit fields
        if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 &&
            bits != 32)
            return PictureVerdict::Incomplete;
        // Rows are padded to 4 bytes: 5 pixels of 24 bits give (120 + 31) / 32 * 4 = 16 bytes, 15
        // of them used.
        const std::uint64_t stride = (std::uint64_t(width) * bits + 31) / 32 * 4;
        // Tested by division, because a product that wrapped would give a small end and make a
        // short file look whole.
        if (stride > (std::numeric_limits<std::uint64_t>::max() - offset) / rows)
            return PictureVerdict::Incomplete;
        end = offset + stride * rows;
    } else if (compression == 1 || compression == 2 || compression == 4 || compression == 5) {
        // RLE, JPEG or PNG inside: the header's sizes are all there is to go by.
        if (imageSize > 0)
            end = offset + imageSize;
        else if (fileSize > offset)
            end = fileSize;
        else
            return PictureVerdict::Incomplete;
    } else {
        return PictureVerdict::Incomplete;
    }
    // Bytes beyond the end are accepted.
    return size >= end ? PictureVerdict::Whole : PictureVerdict::Incomplete;
}

// Follows the offsets of a TIFF in the byte order that its signature names. U32 and U16 do not
// check bounds, so their callers must; the first read, at 4, relies on the 8 bytes that
// CheckPicture asks for.
class TiffReader {
public:
    TiffReader(Bytes p, std::uint64_t size, bool little) : m_p(p), m_size(size), m_little(little) {}

    std::uint32_t U32(std::uint64_t at) const {
        return m_little ? Little32(m_p + at) : Big32(m_p + at);
    }
    std::uint16_t U16(std::uint64_t at) const {
        return m_little ? Little16(m_p + at) : Big16(m_p + at);
    }

    PictureVerdict Check() const {
        std::uint64_t ifd = U32(4);
        std::uint64_t seen[kMaxDirectories] = {};
        for (int n = 0; ifd != 0 && n < kMaxDirectories; ++n) {
            for (int k = 0; k < n; ++k)
                if (seen[k] == ifd)
                    return PictureVerdict::Incomplete; // a loop
            seen[n] = ifd;
            if (ifd < 8 || ifd > m_size || m_size - ifd < 2)
                return PictureVerdict::Incomplete;
            const std::uint64_t entries = U16(ifd);
            // A directory is a 2-byte count, 12 bytes an entry and the 4-byte offset of the next
            // one: 10 entries need 2 + 120 + 4 = 126 bytes. An offset of 0 ends the chain.
            if (m_size - ifd - 2 < entries * 12 + 4)
                return PictureVerdict::Incomplete;
            if (!DirectoryHolds(ifd + 2, entries, n == 0))
                return PictureVerdict::Incomplete;
            ifd = U32(ifd + 2 + entries * 12);
        }
        // Past the first directories the walk stops: a tile has one picture, and what Qt shows
        // is the first.
        return PictureVerdict::Whole;
    }

private:
    static constexpr int kMaxDirectories = 64;

    struct Entry {
        std::uint16_t type = 0;
        std::uint64_t count = 0;
        std::uint64_t values = 0; // where the values start
    };

    static std::uint64_t TypeSize(std::uint16_t type) {
        switch (type) {
        case 1:
        case 2:
        case 6:
        case 7:
            return 1; // BYTE ASCII SBYTE UNDEFINED
        case 3:
        case 8:
            return 2; // SHORT SSHORT
        case 4:
        case 9:
        case 11:
        case 13:
            return 4; // LONG SLONG FLOAT IFD
        case 5:
        case 10:
        case 12:
            return 8; // RATIONAL SRATIONAL DOUBLE
        default:
            return 0; // unknown: readers skip it
        }
    }

    // Reads just SHORT and LONG; DirectoryHolds admits no other type before it calls this.
    std::uint64_t Value(const Entry& entry, std::uint64_t i) const {
        return entry.type == 3 ? U16(entry.values + 2 * i) : U32(entry.values + 4 * i);
    }

    // Every value that an entry points at lies inside the bytes, and so do the strips (or tiles)
    // of the picture; the first directory must have them.
    bool DirectoryHolds(std::uint64_t first, std::uint64_t entries, bool mustHaveData) const {
        Entry offsets;
        Entry counts;
        for (std::uint64_t e = 0; e < entries; ++e) {
            const std::uint64_t at = first + e * 12;
            // An entry holds tag, type, count and a 4-byte field. Values of up to 4 bytes stand in
            // that field itself; otherwise it holds their offset: two SHORTs fit, three do not.
            Entry entry{U16(at + 2), U32(at + 4), at + 8};
            // A 32-bit count times at most 8 fits in 64 bits. An unknown type gives 0, so its
            // values are not checked.
            const std::uint64_t bytes = entry.count * TypeSize(entry.type);
            if (bytes > 4) {
                entry.values = U32(at + 8);
                if (entry.values > m_size || m_size - entry.values < bytes)
                    return false;
            }
            const std::uint16_t tag = U16(at);
            if (tag == 273 || tag == 324) // StripOffsets, TileOffsets
                offsets = entry;
            else if (tag == 279 || tag == 325) // StripByteCounts, TileByteCounts
                counts = entry;
        }
        if (offsets.count == 0 && counts.count == 0)
            return !mustHaveData;
        // Offsets and byte counts belong together one to one. The type test also keeps Value away
        // from entries of unknown type, whose place was not checked above.
        if (offsets.count != counts.count || (offsets.type != 3 && offsets.type != 4) ||
            (counts.type != 3 && counts.type != 4))
            return false;
        for (std::uint64_t i = 0; i < offsets.count; ++i) {
            // The strip or tile must end inside the file, which is what shows a TIFF with its
            // directory in front but its picture data cut off.
            const std::uint64_t start = Value(offsets, i);
            if (start > m_size || m_size - start < Value(counts, i))
                return false;
        }
        return true;
    }

    Bytes m_p;
    std::uint64_t m_size;
    bool m_little;
};

} // namespace

// Looks at the signature alone; whether the rest is there is for CheckPicture to say.
bool LooksLikeImage(QByteArrayView bytes) {
    return StartsWith(bytes, "\x89PNG\r\n\x1a\n", 8) || StartsWith(bytes, "\xff\xd8\xff", 3) ||
           StartsWith(bytes, "GIF87a", 6) || StartsWith(bytes, "GIF89a", 6) ||
           StartsWith(bytes, "BM", 2) || StartsWith(bytes, "II*\0", 4) ||
           StartsWith(bytes, "MM\0*", 4);
}

// Data that ends inside the signature, such as the first 5 bytes of a PNG, is NotAPicture and not
// Incomplete, and so is empty data.
PictureVerdict CheckPicture(QByteArrayView bytes) {
    const auto* p = reinterpret_cast<Bytes>(bytes.data());
    const auto size = std::uint64_t(bytes.size());
    if (StartsWith(bytes, "\x89PNG\r\n\x1a\n", 8))
        return CheckPng(p, size);
    if (StartsWith(bytes, "\xff\xd8\xff", 3))
        return CheckJpeg(p, size);
    if (StartsWith(bytes, "GIF87a", 6) || StartsWith(bytes, "GIF89a", 6))
        return CheckGif(p, size);
    if (StartsWith(bytes, "BM", 2))
        return CheckBmp(p, size);
    // II means little-endian and MM below big-endian.
    if (StartsWith(bytes, "II*\0", 4))
        return size >= 8 ? TiffReader(p, size, true).Check() : PictureVerdict::Incomplete;
    if (StartsWith(bytes, "MM\0*", 4))
        return size >= 8 ? TiffReader(p, size, false).Check() : PictureVerdict::Incomplete;
    return PictureVerdict::NotAPicture;
}

} // namespace kestrel
