// The running part shared by the hashes that work on 64-byte blocks with a 64-bit byte count (MD5,
// SHA-1): feeding bytes through a partial block, and the closing padding with the bit count.
#pragma once

#include <cstdint>
#include <cstring>

namespace zv::blockhash {

inline void StoreLE32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

inline void StoreBE32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Context has CountLow/CountHigh (bytes so far), Buffer[64], BufferCount and ChainValues;
// compress(chain, block) consumes one 64-byte block.
template <class Context, class Compress>
void Update(Context& context, const void* buffer, uint32_t size, Compress compress)
{
    if (size == 0)
        return;
    const uint8_t* in = static_cast<const uint8_t*>(buffer);
    context.CountLow += size;
    if (context.CountLow < size)
        ++context.CountHigh;

    // The count lives in a caller-owned record; keep it inside the buffer whatever it holds.
    uint32_t have = uint32_t(context.BufferCount) & 63u;
    if (have != 0) {
        uint32_t take = 64 - have;
        if (size < take) {
            std::memcpy(context.Buffer + have, in, size);
            context.BufferCount = int32_t(have + size);
            return;
        }
        std::memcpy(context.Buffer + have, in, take);
        compress(context.ChainValues, context.Buffer);
        in += take;
        size -= take;
    }
    while (size >= 64) {
        compress(context.ChainValues, in);
        in += 64;
        size -= 64;
    }
    if (size != 0)
        std::memcpy(context.Buffer, in, size);
    context.BufferCount = int32_t(size);
}

// Appends the 0x80 byte, zeros and the message length in bits (least or most significant byte
// first, as the hash defines it) and compresses what is left; the chain then holds the digest.
template <class Context, class Compress>
void Finish(Context& context, bool bigEndianLength, Compress compress)
{
    uint32_t have = uint32_t(context.BufferCount) & 63u;
    uint8_t tail[128] = {};
    std::memcpy(tail, context.Buffer, have);
    tail[have] = 0x80;
    uint32_t total = have < 56 ? 64 : 128;
    uint32_t bitsLow = context.CountLow << 3;
    uint32_t bitsHigh = (context.CountHigh << 3) | (context.CountLow >> 29);
    if (bigEndianLength) {
        StoreBE32(tail + total - 8, bitsHigh);
        StoreBE32(tail + total - 4, bitsLow);
    } else {
        StoreLE32(tail + total - 8, bitsLow);
        StoreLE32(tail + total - 4, bitsHigh);
    }
    compress(context.ChainValues, tail);
    if (total == 128)
        compress(context.ChainValues, tail + 64);
    context.BufferCount = 0;
}

} // namespace zv::blockhash
