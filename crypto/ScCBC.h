// The cipher-block-chaining engine behind every block cipher of this folder: any amount of input per
// call, the partial block and the chaining value carried from call to call, the output capacity
// checked before anything is consumed, and no padding.
#pragma once

#include <cstdint>
#include <cstring>

namespace zv::cbc {

// The output a call produces: the pending bytes plus the input, rounded down to whole blocks.
// A result that would not fit the 32-bit output size is reported as the largest size, which no
// caller can offer, so such a call is refused rather than truncated.
template <uint32_t B>
inline uint32_t NeededSize(uint32_t pending, uint32_t inputSize)
{
    uint64_t needed = (uint64_t(pending) + inputSize) / B * B;
    return needed > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(needed);
}

// Context: Chain[B], Pending[B], PendingCount. Block(in, out): one block of the cipher itself,
// in and out may be the same.
template <uint32_t B, bool Encrypting, typename Context, typename Block>
bool Run(Context& context, const void* input, uint32_t inputSize, uint32_t& outputSize, void* output,
         Block block)
{
    if (inputSize == 0) {
        outputSize = 0;
        return true;
    }
    // The count lives in a caller-owned record; never let it point outside the pending block.
    uint32_t pending = uint32_t(context.PendingCount) % B;
    uint64_t exact = (uint64_t(pending) + inputSize) / B * B;
    uint32_t needed = NeededSize<B>(pending, inputSize);
    if (exact > 0xFFFFFFFFu || outputSize < needed) {
        outputSize = needed;
        return false;
    }

    const uint8_t* in = static_cast<const uint8_t*>(input);
    uint8_t* out = static_cast<uint8_t*>(output);
    uint32_t left = inputSize;
    uint8_t chain[B];
    std::memcpy(chain, context.Chain, B);

    auto step = [&](const uint8_t* src, uint8_t* dst) {
        uint8_t work[B];
        if constexpr (Encrypting) {
            for (uint32_t i = 0; i < B; ++i)
                work[i] = uint8_t(src[i] ^ chain[i]);
            block(work, work);
            std::memcpy(dst, work, B);
            std::memcpy(chain, work, B);
        } else {
            uint8_t cipherText[B];
            std::memcpy(cipherText, src, B); // saved first: dst may be src
            block(cipherText, work);
            for (uint32_t i = 0; i < B; ++i)
                dst[i] = uint8_t(work[i] ^ chain[i]);
            std::memcpy(chain, cipherText, B);
        }
    };

    if (pending != 0) {
        uint32_t take = B - pending;
        if (left < take) {
            std::memcpy(context.Pending + pending, in, left);
            context.PendingCount = int32_t(pending + left);
            outputSize = 0;
            return true;
        }
        std::memcpy(context.Pending + pending, in, take);
        in += take;
        left -= take;
        step(context.Pending, out);
        out += B;
    }
    while (left >= B) {
        step(in, out);
        in += B;
        out += B;
        left -= B;
    }
    if (left != 0)
        std::memcpy(context.Pending, in, left);
    context.PendingCount = int32_t(left);
    std::memcpy(context.Chain, chain, B);
    outputSize = needed;
    return true;
}

template <typename Context, typename IV>
void Start(Context& context, const IV& iv)
{
    static_assert(sizeof context.Chain == sizeof(IV));
    std::memcpy(context.Chain, iv.data(), sizeof context.Chain);
    std::memset(context.Pending, 0, sizeof context.Pending);
    context.PendingCount = 0;
}

inline uint32_t LoadBE32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline void StoreBE32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

} // namespace zv::cbc
