/*
 * Encrypts and decrypts 8-byte blocks with RC2 and chains them through the shared CBC code. An
 * init call expands the key into 64 sixteen-bit words in the context, then hands the IV to the
 * chaining code. The data calls bind a block function to those words and pass it to the CBC
 * runner, so a context must be initialised first. Decryption uses the same words as encryption,
 * walked from the last to the first.
 */
#include "crypto/ScRC2.h"

#include "crypto/ScCBC.h"

#include <cstring>
#include <string>

namespace {

// The key-expansion table, a permutation of 0..255 derived from the digits of pi.
constexpr uint8_t kPiTable[256] = {
    0xd9, 0x78, 0xf9, 0xc4, 0x19, 0xdd, 0xb5, 0xed, 0x28, 0xe9, 0xfd, 0x79, 0x4a, 0xa0, 0xd8, 0x9d,
    0xc6, 0x7e, 0x37, 0x83, 0x2b, 0x76, 0x53, 0x8e, 0x62, 0x4c, 0x64, 0x88, 0x44, 0x8b, 0xfb, 0xa2,
    0x17, 0x9a, 0x59, 0xf5, 0x87, 0xb3, 0x4f, 0x13, 0x61, 0x45, 0x6d, 0x8d, 0x09, 0x81, 0x7d, 0x32,
    0xbd, 0x8f, 0x40, 0xeb, 0x86, 0xb7, 0x7b, 0x0b, 0xf0, 0x95, 0x21, 0x22, 0x5c, 0x6b, 0x4e, 0x82,
    0x54, 0xd6, 0x65, 0x93, 0xce, 0x60, 0xb2, 0x1c, 0x73, 0x56, 0xc0, 0x14, 0xa7, 0x8c, 0xf1, 0xdc,
    0x12, 0x75, 0xca, 0x1f, 0x3b, 0xbe, 0xe4, 0xd1, 0x42, 0x3d, 0xd4, 0x30, 0xa3, 0x3c, 0xb6, 0x26,
    0x6f, 0xbf, 0x0e, 0xda, 0x46, 0x69, 0x07, 0x57, 0x27, 0xf2, 0x1d, 0x9b, 0xbc, 0x94, 0x43, 0x03,
    0xf8, 0x11, 0xc7, 0xf6, 0x90, 0xef, 0x3e, 0xe7, 0x06, 0xc3, 0xd5, 0x2f, 0xc8, 0x66, 0x1e, 0xd7,
    0x08, 0xe8, 0xea, 0xde, 0x80, 0x52, 0xee, 0xf7, 0x84, 0xaa, 0x72, 0xac, 0x35, 0x4d, 0x6a, 0x2a,
    0x96, 0x1a, 0xd2, 0x71, 0x5a, 0x15, 0x49, 0x74, 0x4b, 0x9f, 0xd0, 0x5e, 0x04, 0x18, 0xa4, 0xec,
    0xc2, 0xe0, 0x41, 0x6e, 0x0f, 0x51, 0xcb, 0xcc, 0x24, 0x91, 0xaf, 0x50, 0xa1, 0xf4, 0x70, 0x39,
    0x99, 0x7c, 0x3a, 0x85, 0x23, 0xb8, 0xb4, 0x7a, 0xfc, 0x02, 0x36, 0x5b, 0x25, 0x55, 0x97, 0x31,
    0x2d, 0x5d, 0xfa, 0x98, 0xe3, 0x8a, 0x92, 0xae, 0x05, 0xdf, 0x29, 0x10, 0x67, 0x6c, 0xba, 0xc9,
    0xd3, 0x00, 0xe6, 0xcf, 0xe1, 0x9e, 0xa8, 0x2c, 0x63, 0x16, 0x01, 0x3f, 0x58, 0xe2, 0x89, 0xa9,
    0x0d, 0x38, 0x34, 0x1b, 0xab, 0x33, 0xff, 0xb0, 0xbb, 0x48, 0x0c, 0x5f, 0xb9, 0xb1, 0xcd, 0x2e,
    0xc5, 0xf3, 0xdb, 0x47, 0xe5, 0xa5, 0x9c, 0x77, 0x0a, 0xa6, 0x20, 0x68, 0xfe, 0x7f, 0xc1, 0xad,
};

// The table has 256 entries and a byte has 256 values, so finding no duplicate proves that each
// value occurs once. A mistyped entry that repeats another stops the build, but two swapped
// entries would pass.
constexpr bool IsPermutation()
{
    bool seen[256] = {};
    for (uint8_t v : kPiTable) {
        if (seen[v])
            return false;
        seen[v] = true;
    }
    return true;
}
static_assert(IsPermutation());

// Fills a 128-byte work area forwards from the key, reworks it backwards from the top, then packs
// it into words.
void ExpandKey(TRC2Context& context, const TRC2Key& key)
{
    // Clearing comes before the length check, so a refused key leaves zeros here and not the
    // previous key's words.
    std::memset(context.ExpandedKey, 0, sizeof context.ExpandedKey);
    const size_t t = key.size();
    // The steps below rely on this range: more than 128 bytes would overrun l, and with 0 the
    // forward loop would read l[i] before it is set.
    if (t == 0 || t > 128)
        zv::RaiseInvalidKeySize(t);
    // Effective key bits = 8 x key length, so the mask of the first backward step is 0xff.
    uint8_t l[128];
    std::memcpy(l, key.data(), t);
    // The cast wraps the sum to a table index. With an 8-byte key, l[8] comes from l[7] + l[0],
    // l[9] from l[8] + l[1], and so on.
    for (size_t i = t; i < 128; ++i)
        l[i] = kPiTable[uint8_t(l[i - 1] + l[i - t])];
    // The backward pass starts here. For a 16-byte key it replaces l[112], then l[111] down to
    // l[0], each from its upper neighbour and the byte 16 places above. For a 128-byte key only
    // l[0] changes.
    l[128 - t] = kPiTable[l[128 - t]];
    for (size_t i = 128 - t; i-- > 0;)
        l[i] = kPiTable[l[i + 1] ^ l[i + t]];
    // Low byte first on any host: bytes 0x34, 0x12 become the word 0x1234.
    for (int i = 0; i < 64; ++i)
        context.ExpandedKey[i] = uint16_t(l[2 * i] | (l[2 * i + 1] << 8));
}

// The operands are promoted to int, so the cast drops the bits shifted past 16: Rol16(0x8001, 1)
// gives 0x0003.
inline uint16_t Rol16(uint16_t x, int n) { return uint16_t((x << n) | (x >> (16 - n))); }
inline uint16_t Ror16(uint16_t x, int n) { return uint16_t((x >> n) | (x << (16 - n))); }

// Each line uses the words already updated above it, so their order matters. The bits of one word
// select between two others: where r3 has a 1 the bit of r2 is added, otherwise that of r1. Uses k
// and j of the enclosing function and consumes four key words.
#define ZV_RC2_MIX(r0, r1, r2, r3)                                                             \
    r0 = Rol16(uint16_t(r0 + k[j] + (r3 & r2) + (~r3 & r1)), 1);                               \
    r1 = Rol16(uint16_t(r1 + k[j + 1] + (r0 & r3) + (~r0 & r2)), 2);                           \
    r2 = Rol16(uint16_t(r2 + k[j + 2] + (r1 & r0) + (~r1 & r3)), 3);                           \
    r3 = Rol16(uint16_t(r3 + k[j + 3] + (r2 & r1) + (~r2 & r0)), 5);                           \
    j += 4;
// The low six bits of the neighbouring word pick the key word, so the index stays in 0..63: 0x1234
// picks k[52]. j is not moved.
#define ZV_RC2_MASH(r0, r1, r2, r3)                                                            \
    r0 = uint16_t(r0 + k[r3 & 63]);                                                            \
    r1 = uint16_t(r1 + k[r0 & 63]);                                                            \
    r2 = uint16_t(r2 + k[r1 & 63]);                                                            \
    r3 = uint16_t(r3 + k[r2 & 63]);
// Undoes one mix: the last word changed is restored first, because its inputs still hold the
// values the mix used. j drops before use, so a start at 64 reads k[63] to k[60].
#define ZV_RC2_RMIX(r0, r1, r2, r3)                                                            \
    j -= 4;                                                                                    \
    r3 = uint16_t(Ror16(r3, 5) - k[j + 3] - (r2 & r1) - (~r2 & r0));                           \
    r2 = uint16_t(Ror16(r2, 3) - k[j + 2] - (r1 & r0) - (~r1 & r3));                           \
    r1 = uint16_t(Ror16(r1, 2) - k[j + 1] - (r0 & r3) - (~r0 & r2));                           \
    r0 = uint16_t(Ror16(r0, 1) - k[j] - (r3 & r2) - (~r3 & r1));
// Runs from r3 back to r0, so each index is taken from the same word value that the forward step
// used.
#define ZV_RC2_RMASH(r0, r1, r2, r3)                                                           \
    r3 = uint16_t(r3 - k[r2 & 63]);                                                            \
    r2 = uint16_t(r2 - k[r1 & 63]);                                                            \
    r1 = uint16_t(r1 - k[r0 & 63]);                                                            \
    r0 = uint16_t(r0 - k[r3 & 63]);

inline void Load(const uint8_t* in, uint16_t& a, uint16_t& b, uint16_t& c, uint16_t& d)
{
    a = uint16_t(in[0] | (in[1] << 8));
    b = uint16_t(in[2] | (in[3] << 8));
    c = uint16_t(in[4] | (in[5] << 8));
    d = uint16_t(in[6] | (in[7] << 8));
}

inline void Store(uint8_t* out, uint16_t a, uint16_t b, uint16_t c, uint16_t d)
{
    out[0] = uint8_t(a); out[1] = uint8_t(a >> 8);
    out[2] = uint8_t(b); out[3] = uint8_t(b >> 8);
    out[4] = uint8_t(c); out[5] = uint8_t(c >> 8);
    out[6] = uint8_t(d); out[7] = uint8_t(d >> 8);
}

// Five mixes, a mash, six mixes, a mash and five mixes: 16 mixes of four words use all 64 key
// words once. The whole block is loaded before anything is stored, so in and out may be the same.
void EncryptBlock(const uint16_t* k, const uint8_t* in, uint8_t* out)
{
    uint16_t r0, r1, r2, r3;
    Load(in, r0, r1, r2, r3);
    int j = 0;
    ZV_RC2_MIX(r0, r1, r2, r3) ZV_RC2_MIX(r0, r1, r2, r3) ZV_RC2_MIX(r0, r1, r2, r3)
    ZV_RC2_MIX(r0, r1, r2, r3) ZV_RC2_MIX(r0, r1, r2, r3)
    ZV_RC2_MASH(r0, r1, r2, r3)
    ZV_RC2_MIX(r0, r1, r2, r3) ZV_RC2_MIX(r0, r1, r2, r3) ZV_RC2_MIX(r0, r1, r2, r3)
    ZV_RC2_MIX(r0, r1, r2, r3) ZV_RC2_MIX(r0, r1, r2, r3) ZV_RC2_MIX(r0, r1, r2, r3)
    ZV_RC2_MASH(r0, r1, r2, r3)
    ZV_RC2_MIX(r0, r1, r2, r3) ZV_RC2_MIX(r0, r1, r2, r3) ZV_RC2_MIX(r0, r1, r2, r3)
    ZV_RC2_MIX(r0, r1, r2, r3) ZV_RC2_MIX(r0, r1, r2, r3)
    Store(out, r0, r1, r2, r3);
}

// The 5-6-5 pattern reads the same backwards, so the inverse steps keep the layout of EncryptBlock
// while j falls from 64 to 0.
void DecryptBlock(const uint16_t* k, const uint8_t* in, uint8_t* out)
{
    uint16_t r0, r1, r2, r3;
    Load(in, r0, r1, r2, r3);
    int j = 64;
    ZV_RC2_RMIX(r0, r1, r2, r3) ZV_RC2_RMIX(r0, r1, r2, r3) ZV_RC2_RMIX(r0, r1, r2, r3)
    ZV_RC2_RMIX(r0, r1, r2, r3) ZV_RC2_RMIX(r0, r1, r2, r3)
    ZV_RC2_RMASH(r0, r1, r2, r3)
    ZV_RC2_RMIX(r0, r1, r2, r3) ZV_RC2_RMIX(r0, r1, r2, r3) ZV_RC2_RMIX(r0, r1, r2, r3)
    ZV_RC2_RMIX(r0, r1, r2, r3) ZV_RC2_RMIX(r0, r1, r2, r3) ZV_RC2_RMIX(r0, r1, r2, r3)
    ZV_RC2_RMASH(r0, r1, r2, r3)
    ZV_RC2_RMIX(r0, r1, r2, r3) ZV_RC2_RMIX(r0, r1, r2, r3) ZV_RC2_RMIX(r0, r1, r2, r3)
    ZV_RC2_RMIX(r0, r1, r2, r3) ZV_RC2_RMIX(r0, r1, r2, r3)
    Store(out, r0, r1, r2, r3);
}

#undef ZV_RC2_MIX
#undef ZV_RC2_MASH
#undef ZV_RC2_RMIX
#undef ZV_RC2_RMASH

} // namespace

namespace zv {
// Takes bytes but reports bits: 129 bytes reads as 1032 bits. RC4Init raises its key length error
// through this too.
void RaiseInvalidKeySize(size_t keyBytes)
{
    throw EEncryptionError("Invalid key size [" + std::to_string(keyBytes * 8) + " bits]");
}
} // namespace zv

// A bad key length throws in ExpandKey, before the chaining state is started.
void RC2InitEncrypt(TRC2Context& context, const TRC2Key& key, const TRC2IV& iv)
{
    ExpandKey(context, key);
    zv::cbc::Start(context, iv);
}

// Same steps as for encryption; the direction is settled only by which data function is called.
void RC2InitDecrypt(TRC2Context& context, const TRC2Key& key, const TRC2IV& iv)
{
    ExpandKey(context, key);
    zv::cbc::Start(context, iv);
}

bool RC2Encrypt(TRC2Context& context, const void* input, uint32_t inputSize, uint32_t& outputSize,
                void* output)
{
    const uint16_t* k = context.ExpandedKey;
    // The lambda holds a pointer to the context's key words, not a copy.
    return zv::cbc::Run<8, true>(context, input, inputSize, outputSize, output,
                                 [k](const uint8_t* in, uint8_t* out) { EncryptBlock(k, in, out); });
}

bool RC2Decrypt(TRC2Context& context, const void* input, uint32_t inputSize, uint32_t& outputSize,
                void* output)
{
    const uint16_t* k = context.ExpandedKey;
    // CBC decryption needs the inverse block function, hence DecryptBlock together with the false
    // direction flag.
    return zv::cbc::Run<8, false>(context, input, inputSize, outputSize, output,
                                  [k](const uint8_t* in, uint8_t* out) { DecryptBlock(k, in, out); });
}
