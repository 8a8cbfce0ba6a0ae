/*
 * Runs AES on 16-byte blocks, with each round done as table lookups and XORs on four 32-bit
 * big-endian columns. The tables are computed at compile time from the field arithmetic. An Init
 * function expands the key into the context, converts the round keys if it is for decryption, and
 * starts the CBC chain; the data functions then pass the matching block function to the shared CBC
 * runner. Encryption and decryption need differently prepared round keys, and the context does not
 * record which it holds.
 */
#include "crypto/ScAES.h"

#include "crypto/ScCBC.h"

namespace {

using zv::cbc::LoadBE32;
using zv::cbc::StoreBE32;

// Multiplies in GF(2^8) by shift and add, where addition is XOR. When a doubling of a overflows
// the byte, XOR with 0x1b reduces it by the AES polynomial. GfMul(0x80, 2) skips the clear low
// bit, turns a into 0x100 ^ 0x1b, cut to 0x1b, and adds that for the next bit, giving 0x1b.
constexpr uint8_t GfMul(uint8_t a, uint8_t b)
{
    uint8_t p = 0;
    while (b) {
        if (b & 1)
            p ^= a;
        a = uint8_t((a << 1) ^ ((a & 0x80) ? 0x1b : 0));
        b >>= 1;
    }
    return p;
}

// The shift works on a promoted int, so the cast is what drops the bits pushed beyond the byte.
constexpr uint8_t Rotl8(uint8_t x, int n) { return uint8_t((x << n) | (x >> (8 - n))); }

// te[k] and td[k] hold the words of te[0] and td[0] rotated right by k bytes, one table for each
// row of the state.
struct Tables {
    uint8_t sbox[256];
    uint8_t inv[256];
    uint32_t te[4][256];
    uint32_t td[4][256];
};

// The S-box is the multiplicative inverse in GF(2^8) followed by the affine map; the round tables
// combine it with MixColumns (te) and its inverse with InvMixColumns (td).
constexpr Tables MakeTables()
{
    Tables t{};
    for (int x = 0; x < 256; ++x) {
        uint8_t inverse = 0;
        // Zero has no inverse and keeps 0 here, so the affine step gives it 0x63.
        if (x != 0) {
            // x^254 is the inverse in a field of 256 elements.
            uint8_t r = 1, base = uint8_t(x);
            // Square and multiply: 254 is binary 11111110, so r collects x^2, x^4 and so on up to
            // x^128, whose exponents add up to 254.
            for (int e = 254; e; e >>= 1) {
                if (e & 1)
                    r = GfMul(r, base);
                base = GfMul(base, base);
            }
            inverse = r;
        }
        uint8_t s = uint8_t(inverse ^ Rotl8(inverse, 1) ^ Rotl8(inverse, 2) ^ Rotl8(inverse, 3) ^
                            Rotl8(inverse, 4) ^ 0x63);
        t.sbox[x] = s;
        // The S-box is a permutation, so this fills every entry of inv by the time the loop ends.
        t.inv[s] = uint8_t(x);
    }
    for (int x = 0; x < 256; ++x) {
        uint8_t s = t.sbox[x];
        // One column of MixColumns, with factors 2, 1, 1, 3 from the top byte down. For x = 0, s
        // is 0x63 and the word is 0xc66363a5.
        uint32_t e = (uint32_t(GfMul(s, 2)) << 24) | (uint32_t(s) << 16) | (uint32_t(s) << 8) |
                     GfMul(s, 3);
        uint8_t i = t.inv[x];
        // The same for InvMixColumns, with factors 14, 9, 13, 11, applied to the inverse S-box
        // value.
        uint32_t d = (uint32_t(GfMul(i, 14)) << 24) | (uint32_t(GfMul(i, 9)) << 16) |
                     (uint32_t(GfMul(i, 13)) << 8) | GfMul(i, 11);
        for (int k = 0; k < 4; ++k) {
            // k = 0 is taken apart because a shift of a 32-bit value by 32 is undefined. For k =
            // 1, 0xc66363a5 becomes 0xa5c66363.
            t.te[k][x] = k == 0 ? e : (e >> (8 * k)) | (e << (32 - 8 * k));
            t.td[k][x] = k == 0 ? d : (d >> (8 * k)) | (d << (32 - 8 * k));
        }
    }
    return t;
}

constexpr Tables kT = MakeTables();
// Stops the build if the field arithmetic or the affine step is changed so that these known
// entries no longer come out.
static_assert(kT.sbox[0] == 0x63 && kT.sbox[0x53] == 0xed && kT.inv[0x63] == 0);

constexpr const uint32_t* Te0 = kT.te[0];
constexpr const uint32_t* Te1 = kT.te[1];
constexpr const uint32_t* Te2 = kT.te[2];
constexpr const uint32_t* Te3 = kT.te[3];
constexpr const uint32_t* Td0 = kT.td[0];
constexpr const uint32_t* Td1 = kT.td[1];
constexpr const uint32_t* Td2 = kT.td[2];
constexpr const uint32_t* Td3 = kT.td[3];
constexpr const uint8_t* Sbox = kT.sbox;
constexpr const uint8_t* InvSbox = kT.inv;

// Puts each byte of the word through the S-box, leaving its position unchanged.
inline uint32_t SubWord(uint32_t w)
{
    return (uint32_t(Sbox[w >> 24]) << 24) | (uint32_t(Sbox[(w >> 16) & 255]) << 16) |
           (uint32_t(Sbox[(w >> 8) & 255]) << 8) | Sbox[w & 255];
}

// Expands a key of nk words into four words for each round and four more for the start. The output
// array must hold them all: 44 words for nk = 4 and 60 for nk = 8, the sizes of the contexts'
// RoundKeys.
void ExpandKey(const uint8_t* key, int nk, uint32_t* w)
{
    const int total = 4 * (nk + 7);
    for (int i = 0; i < nk; ++i)
        w[i] = LoadBE32(key + 4 * i);
    uint32_t rcon = 1;
    for (int i = nk; i < total; ++i) {
        uint32_t t = w[i - 1];
        if (i % nk == 0) {
            // The first word of each nk-word group is rotated left by one byte, substituted and
            // given the round constant in its top byte.
            t = SubWord((t << 8) | (t >> 24)) ^ (rcon << 24);
            // Doubling has to happen in the field: a 128-bit key uses ten constants, and after
            // 0x80 come 0x1b and 0x36.
            rcon = GfMul(uint8_t(rcon), 2);
        } else if (nk > 6 && i % nk == 4) {
            // Keys longer than six words get an extra substitution halfway through each group,
            // without rotation or constant.
            t = SubWord(t);
        }
        w[i] = w[i - nk] ^ t;
    }
}

// Converts expanded keys for the decryption rounds. Those rounds apply InvMixColumns to the state
// before the round key is added, so the key must go through the same linear map. Run it once,
// after the expansion is complete: a second run would change the keys again.
void InvMixRoundKeys(uint32_t* w, int rounds)
{
    // Skips words 0 to 3 and the last four, because the steps that use them have no InvMixColumns.
    // For 10 rounds it changes words 4 to 39.
    for (int i = 4; i < 4 * rounds; ++i) {
        uint32_t x = w[i];
        // td holds InvMixColumns after the inverse S-box; the S-box in front cancels it.
        w[i] = Td0[Sbox[x >> 24]] ^ Td1[Sbox[(x >> 16) & 255]] ^ Td2[Sbox[(x >> 8) & 255]] ^
               Td3[Sbox[x & 255]];
    }
}

// One full round. Taking each byte from the next column along performs ShiftRows, while the tables
// do the substitution and MixColumns. Results go to t0 to t3 first, since each new column reads
// all four old ones.
#define ZV_AES_EROUND(k)                                                                       \
    t0 = Te0[s0 >> 24] ^ Te1[(s1 >> 16) & 255] ^ Te2[(s2 >> 8) & 255] ^ Te3[s3 & 255] ^ rk[k];     \
    t1 = Te0[s1 >> 24] ^ Te1[(s2 >> 16) & 255] ^ Te2[(s3 >> 8) & 255] ^ Te3[s0 & 255] ^ rk[k + 1]; \
    t2 = Te0[s2 >> 24] ^ Te1[(s3 >> 16) & 255] ^ Te2[(s0 >> 8) & 255] ^ Te3[s1 & 255] ^ rk[k + 2]; \
    t3 = Te0[s3 >> 24] ^ Te1[(s0 >> 16) & 255] ^ Te2[(s1 >> 8) & 255] ^ Te3[s2 & 255] ^ rk[k + 3]; \
    s0 = t0; s1 = t1; s2 = t2; s3 = t3;

// The last round has no MixColumns, so it uses the plain S-box. It leaves its result in t0 to t3,
// where the store macro picks it up.
#define ZV_AES_EFINAL(k)                                                                      \
    t0 = (uint32_t(Sbox[s0 >> 24]) << 24) ^ (uint32_t(Sbox[(s1 >> 16) & 255]) << 16) ^          \
         (uint32_t(Sbox[(s2 >> 8) & 255]) << 8) ^ Sbox[s3 & 255] ^ rk[k];                         \
    t1 = (uint32_t(Sbox[s1 >> 24]) << 24) ^ (uint32_t(Sbox[(s2 >> 16) & 255]) << 16) ^          \
         (uint32_t(Sbox[(s3 >> 8) & 255]) << 8) ^ Sbox[s0 & 255] ^ rk[k + 1];                     \
    t2 = (uint32_t(Sbox[s2 >> 24]) << 24) ^ (uint32_t(Sbox[(s3 >> 16) & 255]) << 16) ^          \
         (uint32_t(Sbox[(s0 >> 8) & 255]) << 8) ^ Sbox[s1 & 255] ^ rk[k + 2];                     \
    t3 = (uint32_t(Sbox[s3 >> 24]) << 24) ^ (uint32_t(Sbox[(s0 >> 16) & 255]) << 16) ^          \
         (uint32_t(Sbox[(s1 >> 8) & 255]) << 8) ^ Sbox[s2 & 255] ^ rk[k + 3];

// Decryption walks the round keys from the end.
#define ZV_AES_DROUND(k)                                                                       \
    t0 = Td0[s0 >> 24] ^ Td1[(s3 >> 16) & 255] ^ Td2[(s2 >> 8) & 255] ^ Td3[s1 & 255] ^ rk[k];     \
    t1 = Td0[s1 >> 24] ^ Td1[(s0 >> 16) & 255] ^ Td2[(s3 >> 8) & 255] ^ Td3[s2 & 255] ^ rk[k + 1]; \
    t2 = Td0[s2 >> 24] ^ Td1[(s1 >> 16) & 255] ^ Td2[(s0 >> 8) & 255] ^ Td3[s3 & 255] ^ rk[k + 2]; \
    t3 = Td0[s3 >> 24] ^ Td1[(s2 >> 16) & 255] ^ Td2[(s1 >> 8) & 255] ^ Td3[s0 & 255] ^ rk[k + 3]; \
    s0 = t0; s1 = t1; s2 = t2; s3 = t3;

// The last decryption round, likewise without a column mix; the bytes come from the columns in the
// opposite order to encryption.
#define ZV_AES_DFINAL(k)                                                                      \
    t0 = (uint32_t(InvSbox[s0 >> 24]) << 24) ^ (uint32_t(InvSbox[(s3 >> 16) & 255]) << 16) ^    \
         (uint32_t(InvSbox[(s2 >> 8) & 255]) << 8) ^ InvSbox[s1 & 255] ^ rk[k];                   \
    t1 = (uint32_t(InvSbox[s1 >> 24]) << 24) ^ (uint32_t(InvSbox[(s0 >> 16) & 255]) << 16) ^    \
         (uint32_t(InvSbox[(s3 >> 8) & 255]) << 8) ^ InvSbox[s2 & 255] ^ rk[k + 1];               \
    t2 = (uint32_t(InvSbox[s2 >> 24]) << 24) ^ (uint32_t(InvSbox[(s1 >> 16) & 255]) << 16) ^    \
         (uint32_t(InvSbox[(s0 >> 8) & 255]) << 8) ^ InvSbox[s3 & 255] ^ rk[k + 2];               \
    t3 = (uint32_t(InvSbox[s3 >> 24]) << 24) ^ (uint32_t(InvSbox[(s2 >> 16) & 255]) << 16) ^    \
         (uint32_t(InvSbox[(s1 >> 8) & 255]) << 8) ^ InvSbox[s0 & 255] ^ rk[k + 3];

// Declares the working variables, so it can stand only once in a function and must come first. It
// also adds the first round key.
#define ZV_AES_LOAD(k)                                                                        \
    uint32_t s0 = LoadBE32(in) ^ rk[k], s1 = LoadBE32(in + 4) ^ rk[k + 1];                        \
    uint32_t s2 = LoadBE32(in + 8) ^ rk[k + 2], s3 = LoadBE32(in + 12) ^ rk[k + 3];               \
    uint32_t t0, t1, t2, t3;

// Input is fully read before this first write, so in and out may be the same block.
#define ZV_AES_STORE                                                                          \
    StoreBE32(out, t0);                                                                       \
    StoreBE32(out + 4, t1);                                                                   \
    StoreBE32(out + 8, t2);                                                                   \
    StoreBE32(out + 12, t3);

// Ten rounds, nine full and one final, using words 0 to 43; k advances by four words a round.
void Encrypt128(const uint32_t* rk, const uint8_t* in, uint8_t* out)
{
    ZV_AES_LOAD(0)
    ZV_AES_EROUND(4) ZV_AES_EROUND(8) ZV_AES_EROUND(12) ZV_AES_EROUND(16) ZV_AES_EROUND(20)
    ZV_AES_EROUND(24) ZV_AES_EROUND(28) ZV_AES_EROUND(32) ZV_AES_EROUND(36)
    ZV_AES_EFINAL(40)
    ZV_AES_STORE
}

void Decrypt128(const uint32_t* rk, const uint8_t* in, uint8_t* out)
{
    // Starts with the round key that encryption added last and ends with words 0 to 3.
    ZV_AES_LOAD(40)
    ZV_AES_DROUND(36) ZV_AES_DROUND(32) ZV_AES_DROUND(28) ZV_AES_DROUND(24) ZV_AES_DROUND(20)
    ZV_AES_DROUND(16) ZV_AES_DROUND(12) ZV_AES_DROUND(8) ZV_AES_DROUND(4)
    ZV_AES_DFINAL(0)
    ZV_AES_STORE
}

// Fourteen rounds, thirteen full and one final, using words 0 to 59.
void Encrypt256(const uint32_t* rk, const uint8_t* in, uint8_t* out)
{
    ZV_AES_LOAD(0)
    ZV_AES_EROUND(4) ZV_AES_EROUND(8) ZV_AES_EROUND(12) ZV_AES_EROUND(16) ZV_AES_EROUND(20)
    ZV_AES_EROUND(24) ZV_AES_EROUND(28) ZV_AES_EROUND(32) ZV_AES_EROUND(36) ZV_AES_EROUND(40)
    ZV_AES_EROUND(44) ZV_AES_EROUND(48) ZV_AES_EROUND(52)
    ZV_AES_EFINAL(56)
    ZV_AES_STORE
}

void Decrypt256(const uint32_t* rk, const uint8_t* in, uint8_t* out)
{
    ZV_AES_LOAD(56)
    ZV_AES_DROUND(52) ZV_AES_DROUND(48) ZV_AES_DROUND(44) ZV_AES_DROUND(40) ZV_AES_DROUND(36)
    ZV_AES_DROUND(32) ZV_AES_DROUND(28) ZV_AES_DROUND(24) ZV_AES_DROUND(20) ZV_AES_DROUND(16)
    ZV_AES_DROUND(12) ZV_AES_DROUND(8) ZV_AES_DROUND(4)
    ZV_AES_DFINAL(0)
    ZV_AES_STORE
}

#undef ZV_AES_EROUND
#undef ZV_AES_EFINAL
#undef ZV_AES_DROUND
#undef ZV_AES_DFINAL
#undef ZV_AES_LOAD
#undef ZV_AES_STORE

} // namespace

void AES128InitEncrypt(TAES128Context& context, const TAES128Key& key, const TAESIV& iv)
{
    ExpandKey(key.data(), 4, context.RoundKeys);
    zv::cbc::Start(context, iv);
}

void AES128InitDecrypt(TAES128Context& context, const TAES128Key& key, const TAESIV& iv)
{
    ExpandKey(key.data(), 4, context.RoundKeys);
    // The count must match the 10 rounds of Decrypt128, or the wrong round keys would be left
    // unconverted.
    InvMixRoundKeys(context.RoundKeys, 10);
    zv::cbc::Start(context, iv);
}

bool AES128Encrypt(TAES128Context& context, const void* input, uint32_t inputSize,
                   uint32_t& outputSize, void* output)
{
    const uint32_t* rk = context.RoundKeys;
    return zv::cbc::Run<16, true>(context, input, inputSize, outputSize, output,
                                  [rk](const uint8_t* in, uint8_t* out) { Encrypt128(rk, in, out); });
}

// Needs a context from AES128InitDecrypt; the unconverted keys of an encryption context would give
// wrong plaintext.
bool AES128Decrypt(TAES128Context& context, const void* input, uint32_t inputSize,
                   uint32_t& outputSize, void* output)
{
    const uint32_t* rk = context.RoundKeys;
    return zv::cbc::Run<16, false>(context, input, inputSize, outputSize, output,
                                   [rk](const uint8_t* in, uint8_t* out) { Decrypt128(rk, in, out); });
}

void AES256InitEncrypt(TAES256Context& context, const TAES256Key& key, const TAESIV& iv)
{
    ExpandKey(key.data(), 8, context.RoundKeys);
    zv::cbc::Start(context, iv);
}

void AES256InitDecrypt(TAES256Context& context, const TAES256Key& key, const TAESIV& iv)
{
    ExpandKey(key.data(), 8, context.RoundKeys);
    // With 14 rounds, words 4 to 55 are converted and 56 to 59 stay as expanded.
    InvMixRoundKeys(context.RoundKeys, 14);
    zv::cbc::Start(context, iv);
}

bool AES256Encrypt(TAES256Context& context, const void* input, uint32_t inputSize,
                   uint32_t& outputSize, void* output)
{
    const uint32_t* rk = context.RoundKeys;
    return zv::cbc::Run<16, true>(context, input, inputSize, outputSize, output,
                                  [rk](const uint8_t* in, uint8_t* out) { Encrypt256(rk, in, out); });
}

// Needs a context from AES256InitDecrypt, for its converted round keys.
bool AES256Decrypt(TAES256Context& context, const void* input, uint32_t inputSize,
                   uint32_t& outputSize, void* output)
{
    const uint32_t* rk = context.RoundKeys;
    return zv::cbc::Run<16, false>(context, input, inputSize, outputSize, output,
                                   [rk](const uint8_t* in, uint8_t* out) { Decrypt256(rk, in, out); });
}
