/*
 * Writes and reads the 16-byte Marlin header one field at a time through the stream's typed calls.
 * The order of the calls is the file layout, so both functions must change together.
 */
#include "MarlinFormat.h"

#include "Err.h"

namespace marlconv {

void PutMarlinHeader(CStream& stream, const MarlinHeader& header) {
    stream.PutByte(header.signature[0])
        .PutByte(header.signature[1])
        .PutWord(header.width)
        .PutWord(header.height)
        .PutWord(header.rowBytes)
        .PutByte(header.pixelSize)
        .PutByte(header.version)
        .PutWord(header.density)
        .PutLong(header.reserved);
}

MarlinHeader GetMarlinHeader(CStream& stream) {
    MarlinHeader header;
    stream.GetByte(header.signature[0]).GetByte(header.signature[1]);
    if (header.signature[0] != 'm' && header.signature[1] != 'm') {
        ThrowBitmapError(Fault::MarlinSignature);
    }
    stream.GetWord(header.width)
        .GetWord(header.height)
        .GetWord(header.rowBytes)
        .GetByte(header.pixelSize)
        .GetByte(header.version);
    // Tested before the density and the reserved field are read, so a throw here leaves the stream
    // ten bytes into the header.
    if (header.version != kMarlinVersion) {
        ThrowBitmapError(Fault::MarlinVersion);
    }
    stream.GetWord(header.density).GetLong(header.reserved);
    return header;
}

} // namespace marlconv
