// Small helpers the protocol engines of the secure client share.
#pragma once

#include "crypto/ScMath.h"
#include "crypto/ScUtils.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace zv::tls {

// A long integer that lives as long as the scope.
using LIntHolder = TLIntHolder;

inline void Put16(std::vector<std::uint8_t>& v, std::size_t n)
{
    v.push_back(std::uint8_t(n >> 8));
    v.push_back(std::uint8_t(n));
}

inline void Put24(std::vector<std::uint8_t>& v, std::size_t n)
{
    v.push_back(std::uint8_t(n >> 16));
    v.push_back(std::uint8_t(n >> 8));
    v.push_back(std::uint8_t(n));
}

// Compares in full whatever differs, so the time taken tells nothing about where a MAC went wrong.
inline bool SameBytes(const std::uint8_t* a, const std::uint8_t* b, int n)
{
    std::uint8_t diff = 0;
    for (int i = 0; i < n; ++i)
        diff |= std::uint8_t(a[i] ^ b[i]);
    return diff == 0;
}

inline int ByteLength(PLInt A) { return (LBitCount(A) + 7) / 8; }

// The value of A as exactly Size big-endian bytes; A must fit.
inline std::vector<std::uint8_t> FixedBytes(PLInt A, int Size)
{
    std::vector<std::uint8_t> raw;
    int n = 0;
    LIntToBuffer(A, raw, n);
    raw.resize(std::size_t(n));
    std::size_t skip = 0;
    while (raw.size() - skip > std::size_t(Size) && raw[skip] == 0)
        ++skip;
    std::vector<std::uint8_t> out(std::size_t(Size), 0);
    const std::size_t len = raw.size() - skip;
    std::memcpy(out.data() + (std::size_t(Size) - len), raw.data() + skip, len);
    return out;
}

} // namespace zv::tls
