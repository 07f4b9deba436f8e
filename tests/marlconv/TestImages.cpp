/*
 * Builds BMP and Marlin pictures byte by byte, runs them through the converters in memory, and
 * reads back fields, slices and files for the tests. The conversion helpers load the input into
 * one stream, prepare a second, and return a copy of its contents. They catch nothing, so a CErr
 * from a converter reaches the test that called them. Failures of the helpers themselves are
 * reported with standard exceptions, which keeps them apart from the converters' errors.
 */
#include "TestImages.h"

#include "BmpToMarlin.h"
#include "MarlinToBmp.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace marlconv {

// GoogleTest finds this through the namespace of Fault, so it has to stay in marlconv and not move
// to marlconv::test. The switch has no default, which lets a compiler warn about an enumerator
// without a case; such a value is printed by its number.
void PrintTo(Fault fault, std::ostream* os) {
    // clang-format off
    switch (fault) {
    case Fault::None:              *os << "None"; return;
    case Fault::BmpHeadersCut:     *os << "BmpHeadersCut"; return;
    case Fault::BmpSignature:      *os << "BmpSignature"; return;
    case Fault::BmpPixelOffset:    *os << "BmpPixelOffset"; return;
    case Fault::BmpCompression:    *os << "BmpCompression"; return;
    case Fault::BmpPlanes:         *os << "BmpPlanes"; return;
    case Fault::BmpBitCount:       *os << "BmpBitCount"; return;
    case Fault::BmpColourTableCut: *os << "BmpColourTableCut"; return;
    case Fault::BmpRowTooLong:     *os << "BmpRowTooLong"; return;
    case Fault::BmpRowsCut:        *os << "BmpRowsCut"; return;
    case Fault::MarlinHeaderCut:   *os << "MarlinHeaderCut"; return;
    case Fault::MarlinSignature:   *os << "MarlinSignature"; return;
    case Fault::MarlinVersion:     *os << "MarlinVersion"; return;
    case Fault::MarlinPixelSize:   *os << "MarlinPixelSize"; return;
    case Fault::MarlinRowsCut:     *os << "MarlinRowsCut"; return;
    }
    // clang-format on
    *os << "Fault(" << static_cast<int>(fault) << ")";
}

} // namespace marlconv

namespace marlconv::test {
namespace {

// The casts drop everything above the low 16 bits. 258 is stored as 0x02, 0x01.
void PushLe16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Low half first, so 0x01020304 becomes 4, 3, 2, 1.
void PushLe32(Bytes& out, std::uint32_t v) {
    PushLe16(out, v & 0xFFFF);
    PushLe16(out, v >> 16);
}

void PushBe16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

} // namespace

// The headers are written from the fields as given, without checking them against the rows, so a
// test can build a picture that contradicts itself. The number of rows written comes from p.rows;
// the sign of the height decides their order.
Bytes MakeBmp(const BmpPicture& p) {
    Bytes rows;
    const bool topDown = p.height < 0;
    for (std::size_t i = 0; i < p.rows.size(); ++i) {
        // BMP stores the bottom row first unless the height is negative, while p.rows starts at
        // the top.
        const Bytes& row = topDown ? p.rows[i] : p.rows[p.rows.size() - 1 - i];
        rows.insert(rows.end(), row.begin(), row.end());
        // Rounding the total length pads just this row, since the rows before it already end on a
        // multiple of 4. A row of 9 bytes takes 12.
        rows.resize((rows.size() + 3) / 4 * 4, 0);
    }
    // 54 is the 14-byte file header plus the 40-byte info header. Two rows of three 24-bit pixels
    // without a colour table start at 54 and give a file of 78 bytes.
    const std::uint32_t offset = 54 + static_cast<std::uint32_t>(p.colourTable.size());
    Bytes out;
    out.push_back(static_cast<std::uint8_t>(p.signature[0]));
    out.push_back(static_cast<std::uint8_t>(p.signature[1]));
    PushLe32(out, offset + static_cast<std::uint32_t>(rows.size()));
    PushLe32(out, 0);
    PushLe32(out, offset);
    PushLe32(out, 40);
    PushLe32(out, static_cast<std::uint32_t>(p.width));
    PushLe32(out, static_cast<std::uint32_t>(p.height));
    PushLe16(out, p.planes);
    PushLe16(out, p.bitCount);
    PushLe32(out, p.compression);
    PushLe32(out, static_cast<std::uint32_t>(rows.size()));
    PushLe32(out, static_cast<std::uint32_t>(p.xPelsPerMeter));
    // The vertical resolution repeats the horizontal one.
    PushLe32(out, static_cast<std::uint32_t>(p.xPelsPerMeter));
    PushLe32(out, static_cast<std::uint32_t>(p.colourTable.size() / 4));
    PushLe32(out, 0);
    out.insert(out.end(), p.colourTable.begin(), p.colourTable.end());
    out.insert(out.end(), rows.begin(), rows.end());
    return out;
}

// Writes a 16-byte header with its 16-bit fields most significant byte first, then the rows as
// given, with no padding. A row whose size differs from rowBytes is written as it is.
Bytes MakeMarlin(const MarlinPicture& p) {
    Bytes out{p.signature[0], p.signature[1]};
    PushBe16(out, p.width);
    PushBe16(out, p.height);
    PushBe16(out, p.rowBytes);
    out.push_back(p.pixelSize);
    out.push_back(p.version);
    PushBe16(out, p.density);
    PushLe32(out, 0xFFFFFFFF);
    for (const Bytes& row : p.rows) {
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

Bytes ColourTableOf(const std::vector<std::uint32_t>& rgb) {
    Bytes out;
    for (std::uint32_t colour : rgb) {
        // Lowest byte first, so 0x112233 is stored as 0x33, 0x22, 0x11, 0.
        out.push_back(static_cast<std::uint8_t>(colour));
        out.push_back(static_cast<std::uint8_t>(colour >> 8));
        out.push_back(static_cast<std::uint8_t>(colour >> 16));
        out.push_back(0);
    }
    return out;
}

// Reset empties a stream that was used before, so no longer content remains behind the new bytes.
// The final seek moves the position back and keeps the length.
void Load(CMemFile& stream, const Bytes& bytes) {
    stream.Reset();
    stream.SetBigEndian(1);
    stream.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    stream.Seek(0);
}

// Copies from the start to the length, whatever the position, and leaves the position alone. The
// copy stays valid after the stream is gone, which the conversion helpers rely on.
Bytes Contents(CMemFile& stream) {
    const std::uint8_t* data = stream.GetData();
    return Bytes(data, data + stream.GetLength());
}

Bytes ConvertToMarlin(const Bytes& bmp, std::uint16_t density) {
    CMemFile source;
    CMemFile destination;
    Load(source, bmp);
    destination.Reset();
    destination.SetBigEndian(1);
    BmpToMarlin(source, destination, density);
    return Contents(destination);
}

Bytes ConvertToBmp(const Bytes& marlin) {
    CMemFile source;
    CMemFile destination;
    Load(source, marlin);
    destination.Reset();
    destination.SetBigEndian(1);
    MarlinToBmp(source, destination);
    return Contents(destination);
}

// Reading past the end throws through at(). The top byte is widened to unsigned before its shift,
// because as an int a value of 0x80 or more would run into the sign bit.
std::uint32_t Le32(const Bytes& b, std::size_t o) {
    return b.at(o) | (b.at(o + 1) << 8) | (b.at(o + 2) << 16) |
           (static_cast<std::uint32_t>(b.at(o + 3)) << 24);
}

std::uint16_t Le16(const Bytes& b, std::size_t o) {
    return static_cast<std::uint16_t>(b.at(o) | (b.at(o + 1) << 8));
}

Bytes Slice(const Bytes& bytes, std::size_t offset, std::size_t count) {
    // Checked before the iterators are formed, since an iterator past the end is already undefined
    // behaviour. An empty slice at the very end is allowed.
    if (offset + count > bytes.size()) {
        throw std::out_of_range("slice past the end");
    }
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                 bytes.begin() + static_cast<std::ptrdiff_t>(offset + count));
}

Bytes ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened throws, so it is not mistaken for an empty one.
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Covers a failed open as well, because that also puts the stream into its fail state. Empty
    // bytes leave an empty file.
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

TempFolder::TempFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "marlconv-test-XXXXXX").string();
    // mkdtemp replaces the six X characters in the string itself, so pattern holds the real name
    // afterwards and must be writable.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // The overload with an error code reports a failed removal through it instead of throwing out
    // of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempFolder::Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified, so the names are sorted to let tests compare them with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace marlconv::test
