/*
 * Copies a whole file into memory once and computes its CRC-32 on demand. The constructor taking a
 * name opens the file and hands it to the stream constructor, which fills Stream and sets size_.
 * GetCRC32 then runs zv::Crc32 over that copy, using a table built at compile time, and keeps the
 * result.
 */
#include "Patch/FileMapping.h"

#include "Shared/Exceptions.h"

#include <array>
#include <limits>

namespace {

constexpr std::array<std::uint32_t, 256> MakeCrcTable()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr auto CrcTable = MakeCrcTable();
static_assert(CrcTable[1] == 0x77073096u);

} // namespace

namespace zv {

std::uint32_t Crc32(const void* data, std::size_t length, std::uint32_t crc)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    // The start value is inverted, and so is the result. The two inversions cancel between calls,
    // so Crc32(b, n, Crc32(a, m)) equals the CRC of a followed by b.
    std::uint32_t c = ~crc;
    for (std::size_t i = 0; i < length; ++i)
        c = CrcTable[(c ^ p[i]) & 0xFFu] ^ (c >> 8);
    return ~c;
}

} // namespace zv

// The temporary file stream lives until the delegated constructor has finished, so the file is
// closed once its content is copied.
TFileMappingAsByteArray::TFileMappingAsByteArray(const std::string& fileName)
    : TFileMappingAsByteArray(*std::make_unique<TFileStream>(fileName, fmOpenRead | fmShareDenyWrite), fileName)
{
}

TFileMappingAsByteArray::TFileMappingAsByteArray(TStream& file, const std::string& fileName)
    : Stream(std::make_unique<TMemoryStream>())
{
    file.SetPosition(0);
    const std::int64_t size = file.Size();
    // Checked before the cast below, which would otherwise cut a larger size to 32 bits.
    if (size < 0 || size > std::numeric_limits<std::uint32_t>::max())
        throw ERangeError("TFileMappingAsByteArray.Create: Datei zu gross (" + fileName + ")");
    Stream->SetSize(size);
    if (size > 0)
        file.ReadBuffer(Stream->Memory(), size);
    size_ = static_cast<std::uint32_t>(size);
}

std::uint32_t TFileMappingAsByteArray::GetCRC32()
{
    if (!crcValid_) {
        crc_ = zv::Crc32(Stream->Memory(), size_);
        crcValid_ = true;
    }
    return crc_;
}

std::uint8_t TFileMappingAsByteArray::operator[](std::int64_t index) const
{
    if (index < 0 || index >= static_cast<std::int64_t>(size_))
        throw ERangeError("TFileMappingAsByteArray: Index ausserhalb des Bereichs (" + std::to_string(index) + ")");
    return Stream->Memory()[index];
}
