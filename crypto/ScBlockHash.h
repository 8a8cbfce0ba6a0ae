// The running part shared by the hashes that work on 64-byte blocks with a 64-bit byte count (MD5,
// SHA-1): feeding bytes through a partial block, and the closing padding with the bit count.
#pragma once

#include <cstddef>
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

// Empties counts and buffer and starts the chain at the hash's initial values.
template <class Context, std::size_t N>
void Reset(Context& context, const uint32_t (&initial)[N])
{
    context.CountLow = 0;
    context.CountHigh = 0;
    std::memset(context.Buffer, 0, sizeof context.Buffer);
    context.BufferCount = 0;
    for (std::size_t i = 0; i < N; ++i)
        context.ChainValues[i] = initial[i];
}

// Closes the hash and writes the chain out as its digest, every word in the hash's byte order (the
// order of its length field too).
template <class Digest, class Context, class Compress>
Digest Close(Context& context, bool bigEndian, Compress compress)
{
    Finish(context, bigEndian, compress);
    Digest digest;
    for (std::size_t i = 0; i < digest.size() / 4; ++i) {
        if (bigEndian)
            StoreBE32(digest.data() + 4 * i, context.ChainValues[i]);
        else
            StoreLE32(digest.data() + 4 * i, context.ChainValues[i]);
    }
    return digest;
}

// The one-call form over any number of bytes. The count runs in 64 bits like the context, so even
// messages of 512 MiB and more hash correctly; more than a 32-bit size is fed in pieces.
template <class Digest, class Context, class Init, class Feed, class Final>
Digest OfBytes(const void* data, std::size_t size, Init init, Feed feed, Final final)
{
    Context context;
    init(context);
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const uint32_t piece = size > 0x40000000u ? 0x40000000u : uint32_t(size);
        feed(context, p, piece);
        p += piece;
        size -= piece;
    }
    return final(context);
}

} // namespace zv::blockhash
