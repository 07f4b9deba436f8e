#pragma once

#include "Err.h"
#include "MemFile.h"
#include "NamedRow.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace marlconv {
// Names a fault in a failure message, as the enum says it.
void PrintTo(Fault fault, std::ostream* os);
} // namespace marlconv

// Builders for test pictures, written field by field so that they do not lean on the code
// under test.
namespace marlconv::test {

using Bytes = std::vector<std::uint8_t>;

struct BmpPicture {
    std::int32_t width = 0;
    std::int32_t height = 0; // negative: rows stored top row first
    std::uint16_t bitCount = 24;
    Bytes colourTable;       // 4 bytes per entry, written from byte 54
    std::vector<Bytes> rows; // top row first, unpadded; padded to whole words when written
    std::int32_t xPelsPerMeter = 2835;
    std::uint32_t compression = 0;
    std::uint16_t planes = 1;
    const char* signature = "BM";
};

Bytes MakeBmp(const BmpPicture& picture);

struct MarlinPicture {
    std::uint8_t signature[2] = {'b', 'm'};
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t rowBytes = 0;
    std::uint8_t pixelSize = 16;
    std::uint8_t version = 2;
    std::uint16_t density = 72;
    std::vector<Bytes> rows; // top row first, each rowBytes long
};

Bytes MakeMarlin(const MarlinPicture& picture);

// Colour tables given as 0xRRGGBB values, stored blue, green, red, 0.
Bytes ColourTableOf(const std::vector<std::uint32_t>& rgb);

// A memory stream holding `bytes`, positioned at 0, big-endian as the driver sets it.
void Load(CMemFile& stream, const Bytes& bytes);
Bytes Contents(CMemFile& stream);

Bytes ConvertToMarlin(const Bytes& bmp, std::uint16_t density);
Bytes ConvertToBmp(const Bytes& marlin);
// The text of the CErr that the call throws, or "no error".
template <class Call>
std::string ErrorOf(Call&& call);
// What the CErr that the call throws carries: its text and its fault.
struct Thrown {
    std::string text = "no error";
    std::optional<Fault> fault; // nothing when nothing was thrown
};
template <class Call>
Thrown ThrownBy(Call&& call);

std::uint32_t Le32(const Bytes& bytes, std::size_t offset);
std::uint16_t Le16(const Bytes& bytes, std::size_t offset);
Bytes Slice(const Bytes& bytes, std::size_t offset, std::size_t count);

Bytes ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const Bytes& bytes);

// A fresh folder below the system's temporary folder, removed with its files at destruction.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    std::vector<std::string> Names() const;

private:
    std::string path_;
};

} // namespace marlconv::test

template <class Call>
std::string marlconv::test::ErrorOf(Call&& call) {
    try {
        call();
    } catch (const CErr& error) {
        return error.Text();
    }
    return "no error";
}

template <class Call>
marlconv::test::Thrown marlconv::test::ThrownBy(Call&& call) {
    try {
        call();
    } catch (const CErr& error) {
        return {error.Text(), error.GetFault()};
    }
    return {};
}
