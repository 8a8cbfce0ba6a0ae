/*
 * Produces the RC4 key stream and XORs it over data of any length. RC4Init shuffles a 256-byte
 * permutation under the key and resets both indices; each data call continues from the state the
 * last one left, so a message may be split at any point. The two directions are the same
 * operation, but each side needs its own context at the same stream position.
 */
#include "crypto/ScRC4.h"

#include <bit>
#include <cstring>

void RC4Init(TRC4Context& context, const TRC4Key& key)
{
    const size_t length = key.size();
    // A longer key would overrun k, and an empty one would keep the fill loop below from
    // advancing. The context is still untouched when this throws.
    if (length == 0 || length > 256)
        zv::RaiseInvalidKeySize(length);

    uint8_t s[256], k[256];
    for (int n = 0; n < 256; n += 8) {
        for (int u = 0; u < 8; ++u)
            s[n + u] = uint8_t(n + u);
    }
    // The key repeated to 256 bytes, doubling what is already there.
    std::memcpy(k, key.data(), length);
    // A 5-byte key grows to 10, 20, 40, 80 and 160 bytes, then a last piece of 96 completes 256.
    for (size_t filled = length; filled < 256;) {
        size_t piece = filled < 256 - filled ? filled : 256 - filled;
        std::memcpy(k + filled, k, piece);
        filled += piece;
    }
    uint8_t j = 0;
// Swaps two entries, so s remains a permutation; j wraps modulo 256.
#define ZV_RC4_KS(n)                                                                           \
    {                                                                                          \
        uint8_t t = s[n];                                                                      \
        j = uint8_t(j + t + k[n]);                                                             \
        s[n] = s[j];                                                                           \
        s[j] = t;                                                                              \
    }
    for (int n = 0; n < 256; n += 8) {
        ZV_RC4_KS(n) ZV_RC4_KS(n + 1) ZV_RC4_KS(n + 2) ZV_RC4_KS(n + 3)
        ZV_RC4_KS(n + 4) ZV_RC4_KS(n + 5) ZV_RC4_KS(n + 6) ZV_RC4_KS(n + 7)
    }
#undef ZV_RC4_KS
    context.J = 0;
    context.I = 0;
    std::memcpy(context.S, s, 256);
}

bool RC4Encrypt(TRC4Context& context, const void* input, void* output, int32_t size)
{
    // Nothing to do also means that the key stream does not advance.
    if (size <= 0)
        return true;
    const uint8_t* in = static_cast<const uint8_t*>(input);
    uint8_t* out = static_cast<uint8_t*>(output);
    uint8_t* s = context.S;
    uint8_t i = context.I, j = context.J;
// Output byte k lands in bits 8k and up. The lookup must follow the swap, as it may hit a swapped
// entry.
#define ZV_RC4_BYTE(k)                                                                         \
    {                                                                                          \
        i = uint8_t(i + 1);                                                                    \
        const uint8_t t = s[i];                                                                \
        j = uint8_t(j + t);                                                                    \
        const uint8_t u = s[j];                                                                \
        s[i] = u;                                                                              \
        s[j] = t;                                                                              \
        stream |= uint64_t(s[uint8_t(t + u)]) << (8 * (k));                                    \
    }
    // Eight key-stream bytes are gathered into one word and applied with one load and one store; the
    // eight input bytes are read before any of their output bytes is written.
    int32_t n = 0;
    for (; n + 8 <= size; n += 8) {
        uint64_t stream = 0;
        ZV_RC4_BYTE(0) ZV_RC4_BYTE(1) ZV_RC4_BYTE(2) ZV_RC4_BYTE(3)
        ZV_RC4_BYTE(4) ZV_RC4_BYTE(5) ZV_RC4_BYTE(6) ZV_RC4_BYTE(7)
        uint64_t word;
        std::memcpy(&word, in + n, 8);
        // The first key-stream byte sits in the lowest bits, which a big-endian host would store
        // last.
        if constexpr (std::endian::native == std::endian::big)
            stream = __builtin_bswap64(stream);
        word ^= stream;
        std::memcpy(out + n, &word, 8);
    }
#undef ZV_RC4_BYTE
    // Takes the remaining 0 to 7 bytes with the same steps: for size 20, two words and then four
    // bytes.
    for (; n < size; ++n) {
        i = uint8_t(i + 1);
        uint8_t t = s[i];
        j = uint8_t(j + t);
        uint8_t u = s[j];
        s[i] = u;
        s[j] = t;
        out[n] = uint8_t(in[n] ^ s[uint8_t(t + u)]);
    }
    // S was changed in place, so the indices must be saved with it for the next call to continue
    // correctly.
    context.I = i;
    context.J = j;
    return true;
}

bool RC4Decrypt(TRC4Context& context, const void* input, void* output, int32_t size)
{
    // XOR with the same key stream restores the input.
    return RC4Encrypt(context, input, output, size);
}
