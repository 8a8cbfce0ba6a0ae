/*
 * Implements the IDEA block cipher and its CBC entry points. The 16-byte key is expanded to 52
 * sub-keys: six for each of eight rounds and four for the output transform. Decryption runs the
 * same block routine and differs only in its sub-keys. The init functions fill the sub-keys and
 * start the chaining state, so the matching one must run before encrypt or decrypt; those two hand
 * the block routine to the shared CBC code.
 */
#include "crypto/ScIDEA.h"

#include "crypto/ScCBC.h"

namespace {

// Multiplication modulo 65537 where 0 stands for 65536.
inline uint16_t Mul(uint32_t a, uint32_t b)
{
    // 65536 is -1 modulo 65537, so the product is -b, that is 65537 - b. With b also 0 the cast
    // turns 65537 into 1, which is (-1)(-1).
    if (a == 0)
        return uint16_t(65537 - b);
    if (b == 0)
        return uint16_t(65537 - a);
    // Both factors are now 1..65535, so the product fits 32 bits. As 65536 is -1, it reduces to lo
    // - hi, plus 1 in 16 bits after a borrow: 256 * 256 gives hi 1, lo 0 and result 0, which
    // stands for 65536.
    uint32_t p = a * b;
    uint32_t lo = p & 0xffff, hi = p >> 16;
    return uint16_t(lo - hi + (lo < hi));
}

// The multiplicative inverse modulo 65537 by Fermat: x^65535.
uint16_t MulInverse(uint16_t x)
{
    uint16_t result = 1, base = x;
    // All 16 bits of 65535 are set, so each pass multiplies. Zero gives zero back, since 65536 is
    // its own inverse.
    for (uint32_t e = 65535; e; e >>= 1) {
        if (e & 1)
            result = Mul(result, base);
        base = Mul(base, base);
    }
    return result;
}

inline uint16_t AddInverse(uint16_t x) { return uint16_t(0x10000u - x); }

// Eight sub-keys from the key, then the key rotated left by 25 bits for the next eight.
void EncryptionKeys(const uint8_t* key, uint16_t* z)
{
    uint64_t hi = 0, lo = 0;
    for (int i = 0; i < 8; ++i) {
        hi = (hi << 8) | key[i];
        lo = (lo << 8) | key[8 + i];
    }
    for (int n = 0; n < 52; n += 8) {
        // The seventh pass stops after z[48] to z[51], all taken from the high half.
        for (int i = 0; i < 8 && n + i < 52; ++i)
            z[n + i] = uint16_t(i < 4 ? hi >> (48 - 16 * i) : lo >> (48 - 16 * (i - 4)));
        // Each new half needs both old ones, hence the temporaries; 39 is 64 - 25.
        uint64_t newHi = (hi << 25) | (lo >> 39);
        uint64_t newLo = (lo << 25) | (hi >> 39);
        hi = newHi;
        lo = newLo;
    }
}

// Decryption runs the rounds backwards: inverted input transforms (the two additive keys swapped
// in the inner rounds) and the mixing keys of the round before.
void DecryptionKeys(const uint16_t* z, uint16_t* dk)
{
    for (int r = 0; r <= 8; ++r) {
        int base = 48 - 6 * r;
        // A round ends by exchanging the middle words, so inside the chain the additive keys meet
        // the opposite word: for r = 1, dk[7] comes from z[44] and dk[8] from z[43].
        bool inner = r != 0 && r != 8;
        dk[6 * r] = MulInverse(z[base]);
        dk[6 * r + 1] = AddInverse(z[base + (inner ? 2 : 1)]);
        dk[6 * r + 2] = AddInverse(z[base + (inner ? 1 : 2)]);
        dk[6 * r + 3] = MulInverse(z[base + 3]);
        // The ninth group is the output transform without mixing keys; with base 0 the indices
        // below would be negative.
        if (r < 8) {
            dk[6 * r + 4] = z[base - 2];
            dk[6 * r + 5] = z[base - 1];
        }
    }
}

// The mixing XORs t1 into x1 and x3 and t0 into x2 and x4, so x1 ^ x3 and x2 ^ x4 do not change
// and the same two keys undo it. That is why decryption can use the forward round.
#define ZV_IDEA_ROUND(k)                                                                      \
    {                                                                                         \
        x1 = Mul(x1, (k)[0]);                                                                 \
        x2 = uint16_t(x2 + (k)[1]);                                                           \
        x3 = uint16_t(x3 + (k)[2]);                                                           \
        x4 = Mul(x4, (k)[3]);                                                                 \
        uint16_t t0 = Mul(uint16_t(x1 ^ x3), (k)[4]);                                         \
        uint16_t t1 = Mul(uint16_t((x2 ^ x4) + t0), (k)[5]);                                  \
        t0 = uint16_t(t0 + t1);                                                               \
        x1 ^= t1;                                                                             \
        x4 ^= t0;                                                                             \
        uint16_t swap = uint16_t(x2 ^ t0);                                                    \
        x2 = uint16_t(x3 ^ t1);                                                               \
        x3 = swap;                                                                            \
    }

void Block(const uint16_t* k, const uint8_t* in, uint8_t* out)
{
    // Words are big-endian. The whole input is read before any output is written, so in and out
    // may be the same block.
    uint16_t x1 = uint16_t((in[0] << 8) | in[1]), x2 = uint16_t((in[2] << 8) | in[3]);
    uint16_t x3 = uint16_t((in[4] << 8) | in[5]), x4 = uint16_t((in[6] << 8) | in[7]);
    ZV_IDEA_ROUND(k) ZV_IDEA_ROUND(k + 6) ZV_IDEA_ROUND(k + 12) ZV_IDEA_ROUND(k + 18)
    ZV_IDEA_ROUND(k + 24) ZV_IDEA_ROUND(k + 30) ZV_IDEA_ROUND(k + 36) ZV_IDEA_ROUND(k + 42)
    // The output transform undoes the last round's exchange of the middle words.
    uint16_t y1 = Mul(x1, k[48]);
    uint16_t y2 = uint16_t(x3 + k[49]);
    uint16_t y3 = uint16_t(x2 + k[50]);
    uint16_t y4 = Mul(x4, k[51]);
    out[0] = uint8_t(y1 >> 8); out[1] = uint8_t(y1);
    out[2] = uint8_t(y2 >> 8); out[3] = uint8_t(y2);
    out[4] = uint8_t(y3 >> 8); out[5] = uint8_t(y3);
    out[6] = uint8_t(y4 >> 8); out[7] = uint8_t(y4);
}
#undef ZV_IDEA_ROUND

} // namespace

void IDEAInitEncrypt(TIDEAContext& context, const TIDEAKey& key, const TIDEAIV& iv)
{
    EncryptionKeys(key.data(), context.SubKeys);
    zv::cbc::Start(context, iv);
}

void IDEAInitDecrypt(TIDEAContext& context, const TIDEAKey& key, const TIDEAIV& iv)
{
    // The inversion reads the schedule from its end while writing from the start, so it cannot
    // work in place.
    uint16_t z[52];
    EncryptionKeys(key.data(), z);
    DecryptionKeys(z, context.SubKeys);
    zv::cbc::Start(context, iv);
}

bool IDEAEncrypt(TIDEAContext& context, const void* input, uint32_t inputSize, uint32_t& outputSize,
                 void* output)
{
    const uint16_t* k = context.SubKeys;
    return zv::cbc::Run<8, true>(context, input, inputSize, outputSize, output,
                                 [k](const uint8_t* in, uint8_t* out) { Block(k, in, out); });
}

bool IDEADecrypt(TIDEAContext& context, const void* input, uint32_t inputSize, uint32_t& outputSize,
                 void* output)
{
    // No inverse block routine is needed: the direction lies in the sub-keys, so the context must
    // come from IDEAInitDecrypt.
    const uint16_t* k = context.SubKeys;
    return zv::cbc::Run<8, false>(context, input, inputSize, outputSize, output,
                                  [k](const uint8_t* in, uint8_t* out) { Block(k, in, out); });
}
