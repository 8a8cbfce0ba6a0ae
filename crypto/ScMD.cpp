/*
 * Implements MD5 as a running hash and MD2 as a one-call digest. For MD5 this code supplies the
 * starting values and the compression of one 64-byte block, while the shared block-hash helpers
 * take care of the context, so MD5Init must precede MD5Update and MD5Final. MD2 keeps its state in
 * a local object: each 16-byte block updates a checksum and is mixed into the state, then the
 * padded tail and last the checksum itself follow. Both return 16 bytes in the same digest type.
 */
#include "crypto/ScMD.h"

#include <cstring>

#include "crypto/ScBlockHash.h"

namespace {


// n must be 1..31, because n = 0 would shift by 32, which is undefined; the steps below use 4 to
// 23.
inline uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Assembling single bytes makes the result independent of the host's byte order and of the
// alignment of p.
inline uint32_t LoadLE32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Folds one 64-byte block into the four chaining values: 64 steps in four groups of 16, each group
// using every message word once.
void Compress(uint32_t* chain, const uint8_t* block)
{
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = LoadLE32(block + 4 * i);
    // The steps work on copies because the old chaining values are still needed at the end, where
    // the results are added to them.
    uint32_t a = chain[0], b = chain[1], c = chain[2], d = chain[3];

// Selects bit by bit without a branch: y where x has a 1, z where it has a 0.
#define ZV_MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// The same selection with z as the selector: x where z is 1, else y.
#define ZV_MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define ZV_MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define ZV_MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// Rewrites only its first word argument. The calls rotate the argument order (a, d, c, b) instead
// of moving values between variables, so after four steps each word has been replaced once and the
// order starts again. A step depends on the one before it, so the lines cannot be reordered.
#define ZV_MD5_STEP(f, a, b, c, d, m, s, t) a = b + Rol(a + f(b, c, d) + (m) + (t), s);

    // The first group reads the message words in order. The later ones start at 1, 5 and 0 and
    // advance by 5, 3 and 7 modulo 16, so the second reads 1, 6, 11, 0 and so on.
    ZV_MD5_STEP(ZV_MD5_F, a, b, c, d, x[0], 7, 0xd76aa478u)
    ZV_MD5_STEP(ZV_MD5_F, d, a, b, c, x[1], 12, 0xe8c7b756u)
    ZV_MD5_STEP(ZV_MD5_F, c, d, a, b, x[2], 17, 0x242070dbu)
    ZV_MD5_STEP(ZV_MD5_F, b, c, d, a, x[3], 22, 0xc1bdceeeu)
    ZV_MD5_STEP(ZV_MD5_F, a, b, c, d, x[4], 7, 0xf57c0fafu)
    ZV_MD5_STEP(ZV_MD5_F, d, a, b, c, x[5], 12, 0x4787c62au)
    ZV_MD5_STEP(ZV_MD5_F, c, d, a, b, x[6], 17, 0xa8304613u)
    ZV_MD5_STEP(ZV_MD5_F, b, c, d, a, x[7], 22, 0xfd469501u)
    ZV_MD5_STEP(ZV_MD5_F, a, b, c, d, x[8], 7, 0x698098d8u)
    ZV_MD5_STEP(ZV_MD5_F, d, a, b, c, x[9], 12, 0x8b44f7afu)
    ZV_MD5_STEP(ZV_MD5_F, c, d, a, b, x[10], 17, 0xffff5bb1u)
    ZV_MD5_STEP(ZV_MD5_F, b, c, d, a, x[11], 22, 0x895cd7beu)
    ZV_MD5_STEP(ZV_MD5_F, a, b, c, d, x[12], 7, 0x6b901122u)
    ZV_MD5_STEP(ZV_MD5_F, d, a, b, c, x[13], 12, 0xfd987193u)
    ZV_MD5_STEP(ZV_MD5_F, c, d, a, b, x[14], 17, 0xa679438eu)
    ZV_MD5_STEP(ZV_MD5_F, b, c, d, a, x[15], 22, 0x49b40821u)

    ZV_MD5_STEP(ZV_MD5_G, a, b, c, d, x[1], 5, 0xf61e2562u)
    ZV_MD5_STEP(ZV_MD5_G, d, a, b, c, x[6], 9, 0xc040b340u)
    ZV_MD5_STEP(ZV_MD5_G, c, d, a, b, x[11], 14, 0x265e5a51u)
    ZV_MD5_STEP(ZV_MD5_G, b, c, d, a, x[0], 20, 0xe9b6c7aau)
    ZV_MD5_STEP(ZV_MD5_G, a, b, c, d, x[5], 5, 0xd62f105du)
    ZV_MD5_STEP(ZV_MD5_G, d, a, b, c, x[10], 9, 0x02441453u)
    ZV_MD5_STEP(ZV_MD5_G, c, d, a, b, x[15], 14, 0xd8a1e681u)
    ZV_MD5_STEP(ZV_MD5_G, b, c, d, a, x[4], 20, 0xe7d3fbc8u)
    ZV_MD5_STEP(ZV_MD5_G, a, b, c, d, x[9], 5, 0x21e1cde6u)
    ZV_MD5_STEP(ZV_MD5_G, d, a, b, c, x[14], 9, 0xc33707d6u)
    ZV_MD5_STEP(ZV_MD5_G, c, d, a, b, x[3], 14, 0xf4d50d87u)
    ZV_MD5_STEP(ZV_MD5_G, b, c, d, a, x[8], 20, 0x455a14edu)
    ZV_MD5_STEP(ZV_MD5_G, a, b, c, d, x[13], 5, 0xa9e3e905u)
    ZV_MD5_STEP(ZV_MD5_G, d, a, b, c, x[2], 9, 0xfcefa3f8u)
    ZV_MD5_STEP(ZV_MD5_G, c, d, a, b, x[7], 14, 0x676f02d9u)
    ZV_MD5_STEP(ZV_MD5_G, b, c, d, a, x[12], 20, 0x8d2a4c8au)

    ZV_MD5_STEP(ZV_MD5_H, a, b, c, d, x[5], 4, 0xfffa3942u)
    ZV_MD5_STEP(ZV_MD5_H, d, a, b, c, x[8], 11, 0x8771f681u)
    ZV_MD5_STEP(ZV_MD5_H, c, d, a, b, x[11], 16, 0x6d9d6122u)
    ZV_MD5_STEP(ZV_MD5_H, b, c, d, a, x[14], 23, 0xfde5380cu)
    ZV_MD5_STEP(ZV_MD5_H, a, b, c, d, x[1], 4, 0xa4beea44u)
    ZV_MD5_STEP(ZV_MD5_H, d, a, b, c, x[4], 11, 0x4bdecfa9u)
    ZV_MD5_STEP(ZV_MD5_H, c, d, a, b, x[7], 16, 0xf6bb4b60u)
    ZV_MD5_STEP(ZV_MD5_H, b, c, d, a, x[10], 23, 0xbebfbc70u)
    ZV_MD5_STEP(ZV_MD5_H, a, b, c, d, x[13], 4, 0x289b7ec6u)
    ZV_MD5_STEP(ZV_MD5_H, d, a, b, c, x[0], 11, 0xeaa127fau)
    ZV_MD5_STEP(ZV_MD5_H, c, d, a, b, x[3], 16, 0xd4ef3085u)
    ZV_MD5_STEP(ZV_MD5_H, b, c, d, a, x[6], 23, 0x04881d05u)
    ZV_MD5_STEP(ZV_MD5_H, a, b, c, d, x[9], 4, 0xd9d4d039u)
    ZV_MD5_STEP(ZV_MD5_H, d, a, b, c, x[12], 11, 0xe6db99e5u)
    ZV_MD5_STEP(ZV_MD5_H, c, d, a, b, x[15], 16, 0x1fa27cf8u)
    ZV_MD5_STEP(ZV_MD5_H, b, c, d, a, x[2], 23, 0xc4ac5665u)

    ZV_MD5_STEP(ZV_MD5_I, a, b, c, d, x[0], 6, 0xf4292244u)
    ZV_MD5_STEP(ZV_MD5_I, d, a, b, c, x[7], 10, 0x432aff97u)
    ZV_MD5_STEP(ZV_MD5_I, c, d, a, b, x[14], 15, 0xab9423a7u)
    ZV_MD5_STEP(ZV_MD5_I, b, c, d, a, x[5], 21, 0xfc93a039u)
    ZV_MD5_STEP(ZV_MD5_I, a, b, c, d, x[12], 6, 0x655b59c3u)
    ZV_MD5_STEP(ZV_MD5_I, d, a, b, c, x[3], 10, 0x8f0ccc92u)
    ZV_MD5_STEP(ZV_MD5_I, c, d, a, b, x[10], 15, 0xffeff47du)
    ZV_MD5_STEP(ZV_MD5_I, b, c, d, a, x[1], 21, 0x85845dd1u)
    ZV_MD5_STEP(ZV_MD5_I, a, b, c, d, x[8], 6, 0x6fa87e4fu)
    ZV_MD5_STEP(ZV_MD5_I, d, a, b, c, x[15], 10, 0xfe2ce6e0u)
    ZV_MD5_STEP(ZV_MD5_I, c, d, a, b, x[6], 15, 0xa3014314u)
    ZV_MD5_STEP(ZV_MD5_I, b, c, d, a, x[13], 21, 0x4e0811a1u)
    ZV_MD5_STEP(ZV_MD5_I, a, b, c, d, x[4], 6, 0xf7537e82u)
    ZV_MD5_STEP(ZV_MD5_I, d, a, b, c, x[11], 10, 0xbd3af235u)
    ZV_MD5_STEP(ZV_MD5_I, c, d, a, b, x[2], 15, 0x2ad7d2bbu)
    ZV_MD5_STEP(ZV_MD5_I, b, c, d, a, x[9], 21, 0xeb86d391u)

#undef ZV_MD5_F
#undef ZV_MD5_G
#undef ZV_MD5_H
#undef ZV_MD5_I
#undef ZV_MD5_STEP
    chain[0] += a;
    chain[1] += b;
    chain[2] += c;
    chain[3] += d;
}

// The MD2 substitution, a permutation of 0..255 derived from the digits of pi.
constexpr uint8_t kPiSubst[256] = {
    41,  46,  67,  201, 162, 216, 124, 1,   61,  54,  84,  161, 236, 240, 6,   19,
    98,  167, 5,   243, 192, 199, 115, 140, 152, 147, 43,  217, 188, 76,  130, 202,
    30,  155, 87,  60,  253, 212, 224, 22,  103, 66,  111, 24,  138, 23,  229, 18,
    190, 78,  196, 214, 218, 158, 222, 73,  160, 251, 245, 142, 187, 47,  238, 122,
    169, 104, 121, 145, 21,  178, 7,   63,  148, 194, 16,  137, 11,  34,  95,  33,
    128, 127, 93,  154, 90,  144, 50,  39,  53,  62,  204, 231, 191, 247, 151, 3,
    255, 25,  48,  179, 72,  165, 181, 209, 215, 94,  146, 42,  172, 86,  170, 198,
    79,  184, 56,  210, 150, 164, 125, 182, 118, 252, 107, 226, 156, 116, 4,   241,
    69,  157, 112, 89,  100, 113, 135, 32,  134, 91,  207, 101, 230, 45,  168, 2,
    27,  96,  37,  173, 174, 176, 185, 246, 28,  70,  97,  105, 52,  64,  126, 15,
    85,  71,  163, 35,  221, 81,  175, 58,  195, 92,  249, 206, 186, 197, 234, 38,
    44,  83,  13,  110, 133, 40,  132, 9,   211, 223, 205, 244, 65,  129, 77,  82,
    106, 220, 55,  200, 108, 193, 171, 250, 36,  225, 123, 8,   12,  189, 177, 74,
    120, 136, 149, 139, 227, 99,  232, 109, 233, 203, 213, 254, 59,  0,   29,  57,
    242, 239, 183, 14,  102, 88,  208, 228, 166, 119, 114, 248, 235, 117, 75,  10,
    49,  68,  80,  180, 143, 237, 31,  26,  219, 153, 141, 51,  159, 17,  131, 20,
};

// With 256 entries and 256 possible values, no repeat means that each value occurs exactly once.
constexpr bool IsPermutation(const uint8_t (&table)[256])
{
    bool seen[256] = {};
    for (uint8_t v : table) {
        if (seen[v])
            return false;
        seen[v] = true;
    }
    return true;
}
// Checked at compile time. It catches a mistyped entry that duplicates another, but not two
// entries that have changed places.
static_assert(IsPermutation(kPiSubst));

// The running MD2 state, starting from zeros. Only the first 16 bytes of x carry over between
// blocks, since Mix refills the other 32; the checksum and its last byte run on in parallel and do
// not influence x until the end.
struct MD2State {
    uint8_t x[48] = {};
    uint8_t checksum[16] = {};
    uint8_t last = 0; // last checksum byte, carried from block to block

    void Block(const uint8_t* m)
    {
        for (int j = 0; j < 16; ++j) {
            // The checksum byte is updated first and its new value is then kept in last, so every
            // byte depends on all earlier ones. For a first block starting with two zero bytes,
            // checksum[0] becomes kPiSubst[0] = 41 and checksum[1] becomes kPiSubst[41] = 66.
            last = checksum[j] ^= kPiSubst[m[j] ^ last];
        }
        Mix(m);
    }

    // Separate from Block so that the final checksum can be mixed in without changing the checksum
    // again.
    void Mix(const uint8_t* m)
    {
        for (int j = 0; j < 16; ++j) {
            x[16 + j] = m[j];
            // Needs x[j] as the previous block left it, so the fill must be complete before the
            // rounds start.
            x[32 + j] = uint8_t(m[j] ^ x[j]);
        }
        uint8_t t = 0;
        for (int round = 0; round < 18; ++round) {
            for (int k = 0; k < 48; ++k)
                t = x[k] ^= kPiSubst[t];
            // t is not reset between rounds: the value from x[47], plus the round number modulo
            // 256, selects the substitution for x[0] in the next round.
            t = uint8_t(t + round);
        }
    }
};

} // namespace

// Puts the context into the MD5 starting state; it also has to run before a finished context is
// used for another message.
void MD5Init(TMD5Context& context)
{
    static const uint32_t initial[4] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};
    zv::blockhash::Reset(context, initial);
}

void MD5Update(TMD5Context& context, const void* buffer, uint32_t size)
{
    zv::blockhash::Update(context, buffer, size, Compress);
}

TMD5Digest MD5Final(TMD5Context& context)
{
    return zv::blockhash::Close<TMD5Digest>(context, false, Compress);
}

void MD5OfBuffer(const void* buffer, uint32_t size, TMD5Digest& digest)
{
    digest = zv::blockhash::OfBytes<TMD5Digest, TMD5Context>(buffer, size, MD5Init, MD5Update, MD5Final);
}

void MD5OfString(const std::string& text, TMD5Digest& digest)
{
    // The length is handed on as size_t, whereas MD5OfBuffer accepts at most a 32-bit size.
    digest = zv::blockhash::OfBytes<TMD5Digest, TMD5Context>(text.data(), text.size(), MD5Init, MD5Update, MD5Final);
}

// Hashes the whole message in one call: full blocks straight from the buffer, then one padded
// block, then the checksum.
void MD2OfBuffer(const void* buffer, uint32_t size, TMD5Digest& digest)
{
    const uint8_t* in = static_cast<const uint8_t*>(buffer);
    MD2State state;
    // Rounds down to a multiple of 16, so 35 bytes give 32 here and a tail of 3.
    uint32_t whole = size & ~15u;
    for (uint32_t pos = 0; pos < whole; pos += 16)
        state.Block(in + pos);

    uint32_t tail = size - whole;
    uint8_t last[16];
    // Always 1..16, and each padding byte holds this count: a tail of 3 gets 13 bytes of value 13.
    // A message that is a multiple of 16, or empty, gets a full block of sixteen 16s, so padding
    // is never absent.
    uint8_t pad = uint8_t(16 - tail);
    if (tail != 0)
        std::memcpy(last, in + whole, tail);
    std::memset(last + tail, pad, pad);
    // Must come before the checksum is taken, because the padded block counts towards it too.
    state.Block(last);

    uint8_t checksum[16];
    std::memcpy(checksum, state.checksum, 16);
    state.Mix(checksum);
    // The digest is the first 16 of the 48 state bytes; the rest is working space.
    std::memcpy(digest.data(), state.x, 16);
}
