/*
 * Computes SHA-1 by supplying the block compression and the initial chaining values to the shared
 * block hash code, which is handed the context at each stage. A context goes through SHA1Init,
 * then any number of SHA1Update calls, then SHA1Final. The one-call forms pass these same three
 * functions on, so they need no context from the caller.
 */
#include "crypto/ScSHA.h"

#include <cstring>

#include "crypto/ScBlockHash.h"

namespace {


// n must lie in 1..31, as a shift by 32 would be undefined; the steps use 1, 5 and 30.
inline uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t LoadBE32(const uint8_t* p)
{
    // Each byte is widened before its shift, because a byte of 0x80 or more moved up by 24 would
    // overflow a signed int. Bytes 61 62 63 80 give 0x61626380.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void Compress(uint32_t* chain, const uint8_t* block)
{
    // The message schedule is expanded as the steps go, in a ring of sixteen words, so that its
    // work overlaps the steps' chain of dependencies instead of running before it.
    uint32_t w[16];
    for (int i = 0; i < 16; ++i)
        w[i] = LoadBE32(block + 4 * i);

    uint32_t a = chain[0], b = chain[1], c = chain[2], d = chain[3], e = chain[4];
// Modulo 16, the offsets 13, 8, 2 and 0 reach the words 3, 8, 14 and 16 steps back. Step 16 thus
// combines w[13], w[8], w[2] and w[0] and overwrites w[0], which no later step needs in its old
// form.
#define ZV_SHA1_W(i)                                                                           \
    ((i) < 16 ? w[(i)] : (w[(i) & 15] = Rol(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i) & 15], 1)))
#define ZV_SHA1_STEP(a, b, c, d, e, f, k, i)                   \
    e += Rol(a, 5) + (f) + (k) + ZV_SHA1_W(i);                 \
    b = Rol(b, 30);
// The variables' roles rotate by name instead of by moving values. After five steps each name has
// its first role again, so after all 80 the sums into chain match a to e directly.
#define ZV_SHA1_FIVE(F, k, i)                                  \
    ZV_SHA1_STEP(a, b, c, d, e, F(b, c, d), k, i)              \
    ZV_SHA1_STEP(e, a, b, c, d, F(a, b, c), k, i + 1)          \
    ZV_SHA1_STEP(d, e, a, b, c, F(e, a, b), k, i + 2)          \
    ZV_SHA1_STEP(c, d, e, a, b, F(d, e, a), k, i + 3)          \
    ZV_SHA1_STEP(b, c, d, e, a, F(c, d, e), k, i + 4)
#define ZV_SHA1_CH(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define ZV_SHA1_PARITY(x, y, z) ((x) ^ (y) ^ (z))
#define ZV_SHA1_MAJ(x, y, z) (((x) & (y)) | ((z) & ((x) | (y))))
#define ZV_SHA1_TWENTY(F, k, i) \
    ZV_SHA1_FIVE(F, k, i) ZV_SHA1_FIVE(F, k, i + 5) ZV_SHA1_FIVE(F, k, i + 10) ZV_SHA1_FIVE(F, k, i + 15)
    ZV_SHA1_TWENTY(ZV_SHA1_CH, 0x5A827999u, 0)
    ZV_SHA1_TWENTY(ZV_SHA1_PARITY, 0x6ED9EBA1u, 20)
    ZV_SHA1_TWENTY(ZV_SHA1_MAJ, 0x8F1BBCDCu, 40)
    ZV_SHA1_TWENTY(ZV_SHA1_PARITY, 0xCA62C1D6u, 60)
#undef ZV_SHA1_W
#undef ZV_SHA1_STEP
#undef ZV_SHA1_FIVE
#undef ZV_SHA1_TWENTY
#undef ZV_SHA1_CH
#undef ZV_SHA1_PARITY
#undef ZV_SHA1_MAJ
    chain[0] += a;
    chain[1] += b;
    chain[2] += c;
    chain[3] += d;
    chain[4] += e;
}

} // namespace

void SHA1Init(TSHA1Context& context)
{
    static const uint32_t initial[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    zv::blockhash::Reset(context, initial);
}

void SHA1Update(TSHA1Context& context, const void* buffer, uint32_t size)
{
    zv::blockhash::Update(context, buffer, size, Compress);
}

TSHA1Digest SHA1Final(TSHA1Context& context)
{
    return zv::blockhash::Close<TSHA1Digest>(context, true, Compress);
}

void SHA1OfBuffer(const void* buffer, uint32_t size, TSHA1Digest& digest)
{
    digest = zv::blockhash::OfBytes<TSHA1Digest, TSHA1Context>(buffer, size, SHA1Init, SHA1Update, SHA1Final);
}

void SHA1OfString(const std::string& text, TSHA1Digest& digest)
{
    digest = zv::blockhash::OfBytes<TSHA1Digest, TSHA1Context>(text.data(), text.size(), SHA1Init, SHA1Update,
                                                                SHA1Final);
}
