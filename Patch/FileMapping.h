// A file's whole content held in memory, with its CRC-32 (the one of zlib and PNG). The content is
// a snapshot taken when the object is created; make a new object to see later changes.
#pragma once

#include "Shared/Streams.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class TFileMappingAsByteArray {
public:
    // Reads the whole file (stream errors when it cannot be opened or read); a file of 4 GiB or more
    // raises ERangeError.
    explicit TFileMappingAsByteArray(const std::string& fileName);
    // The whole content of a file its caller opened (from its start); `fileName` names it in errors.
    TFileMappingAsByteArray(TStream& file, const std::string& fileName);
    TFileMappingAsByteArray(const TFileMappingAsByteArray&) = delete;
    TFileMappingAsByteArray& operator=(const TFileMappingAsByteArray&) = delete;

    // Computed on the first call, then taken from the cache.
    std::uint32_t GetCRC32();

    const std::uint8_t* Memory() const { return Stream->Memory(); }
    std::uint32_t Size() const { return size_; }
    // Byte access; an index outside 0..Size-1 raises ERangeError.
    std::uint8_t operator[](std::int64_t index) const;
    bool CRCValid() const { return crcValid_; }

    std::unique_ptr<TMemoryStream> Stream;

private:
    std::uint32_t size_ = 0;
    std::uint32_t crc_ = 0;
    bool crcValid_ = false;
};

namespace zv {

// CRC-32 of a byte block; `crc` continues an earlier result (0 to start).
std::uint32_t Crc32(const void* data, std::size_t length, std::uint32_t crc = 0);

} // namespace zv
