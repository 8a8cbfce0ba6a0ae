/*
 * Runs DES on single blocks and wraps it in CBC for calls of any length. A key is expanded into 32
 * words, and the direction lies solely in the order of those words, so one block routine both
 * encrypts and decrypts. A block is split into two halves, permuted, sent through sixteen rounds
 * of table lookups and permuted back. The context carries the schedule and the chaining state, so
 * an init call has to come before the first encrypt or decrypt call.
 */
#include "crypto/ScDES.h"

#include "crypto/ScCBC.h"

namespace {

// Bit numbers count from 1 at the most significant bit, as the standard writes them.
constexpr uint8_t kPC1[56] = {
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
    35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
    46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4,
};
constexpr uint8_t kPC2[48] = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
    26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
    51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32,
};
// The shifts add up to 28, the width of C and D, so after round 16 both are back where they began.
constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
constexpr uint8_t kP[32] = {
    16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
    2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25,
};
constexpr uint8_t kS[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,
     0,  15, 7,  4, 14, 2,  13, 1,  10, 6,  12, 11, 9,  5,  3, 8,
     4,  1,  14, 8, 13, 6,  2,  11, 15, 12, 9,  7,  3,  10, 5, 0,
     15, 12, 8,  2, 4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6, 13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7, 2,  13, 12, 0, 5,  10,
     3,  13, 4,  7,  15, 2,  8,  14, 12, 0, 1,  10, 6,  9, 11, 5,
     0,  14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,  9,  3, 2,  15,
     13, 8,  10, 1,  3,  15, 4,  2,  11, 6, 7,  12, 0,  5, 14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,
     13, 7,  0,  9,  3, 4,  6,  10, 2,  8,  5,  14, 12, 11, 15, 1,
     13, 6,  4,  9,  8, 15, 3,  0,  11, 1,  2,  12, 5,  10, 14, 7,
     1,  10, 13, 0,  6, 9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3, 0,  6,  9,  10, 1,  2, 8, 5,  11, 12, 4,  15,
     13, 8,  11, 5, 6,  15, 0,  3,  4,  7, 2, 12, 1,  10, 14, 9,
     10, 6,  9,  0, 12, 11, 7,  13, 15, 1, 3, 14, 5,  2,  8,  4,
     3,  15, 0,  6, 10, 1,  13, 8,  9,  4, 5, 11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0, 14, 9,
     14, 11, 2,  12, 4,  7,  13, 1,  5,  0,  15, 10, 3,  9, 8,  6,
     4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,  6,  3, 0,  14,
     11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4, 5,  3},
    {12, 1,  10, 15, 9, 2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11,
     10, 15, 4,  2,  7, 12, 9,  5,  6,  1,  13, 14, 0,  11, 3,  8,
     9,  14, 15, 5,  2, 8,  12, 3,  7,  0,  4,  10, 1,  13, 11, 6,
     4,  3,  2,  12, 9, 5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0, 8,  13, 3,  12, 9, 7,  5,  10, 6, 1,
     13, 0,  11, 7,  4,  9, 1,  10, 14, 3,  5, 12, 2,  15, 8, 6,
     1,  4,  11, 13, 12, 3, 7,  14, 10, 15, 6, 8,  0,  5,  9, 2,
     6,  11, 13, 8,  1,  4, 10, 7,  9,  5,  0, 15, 14, 2,  3, 12},
    {13, 2,  8,  4, 6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,
     1,  15, 13, 8, 10, 3,  7,  4,  12, 5,  6,  11, 0,  14, 9,  2,
     7,  11, 4,  1, 9,  12, 14, 2,  0,  6,  10, 13, 15, 3,  5,  8,
     2,  1,  14, 7, 4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11},
};

// Checks at compile time that each S-box row holds every value from 0 to 15 once. Sixteen entries
// can fill the sixteen bits of seen only if none repeats, so a typing slip that creates a
// duplicate breaks the build.
constexpr bool RowsArePermutations()
{
    for (const auto& box : kS)
        for (int row = 0; row < 4; ++row) {
            unsigned seen = 0;
            for (int col = 0; col < 16; ++col)
                seen |= 1u << box[row * 16 + col];
            if (seen != 0xFFFFu)
                return false;
        }
    return true;
}
static_assert(RowsArePermutations());

// n must stay between 1 and 31, because shifting a 32-bit value by 32 is undefined.
constexpr uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
constexpr uint32_t Ror(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// S-box and permutation P combined: SP[n][v] is P applied to the output of S-box n for the six
// input bits v, rotated left by one bit like the halves the rounds work on.
struct SPTables {
    uint32_t t[8][64];
};

constexpr SPTables MakeSP()
{
    SPTables sp{};
    for (int n = 0; n < 8; ++n)
        for (int v = 0; v < 64; ++v) {
            // The outer two bits of v choose the row and the middle four the column: v = 45
            // (101101) gives row 3 and column 6, which holds 1 in the first box.
            int row = ((v >> 4) & 2) | (v & 1);
            int col = (v >> 1) & 15;
            // Box 0 fills the top four bits and box 7 the lowest four. The 1 from that example
            // lands on bit number 4, P moves it to number 31 (value 2), and the rotation makes the
            // entry 4.
            uint32_t f = uint32_t(kS[n][row * 16 + col]) << (28 - 4 * n);
            uint32_t p = 0;
            for (int j = 0; j < 32; ++j)
                if (f & (1u << (32 - kP[j])))
                    p |= 1u << (31 - j);
            sp.t[n][v] = Rol(p, 1);
        }
    return sp;
}

constexpr SPTables kSP = MakeSP();

// After the initial permutation both halves are kept rotated left by one bit, so that every
// six-bit group of the expansion is a plain field of R or of R rotated right by four.
inline void InitialPermutation(uint32_t& l, uint32_t& r)
{
    // Each line swaps groups of bits between the halves: w marks where they differ, and XORing it
    // into both sides exchanges them.
    uint32_t w;
    w = ((l >> 4) ^ r) & 0x0f0f0f0fu; r ^= w; l ^= w << 4;
    w = ((l >> 16) ^ r) & 0x0000ffffu; r ^= w; l ^= w << 16;
    w = ((r >> 2) ^ l) & 0x33333333u; l ^= w; r ^= w << 2;
    w = ((r >> 8) ^ l) & 0x00ff00ffu; l ^= w; r ^= w << 8;
    // Rotating r before the last exchange and l after it merges the one-bit swap with the rotation
    // that both halves need.
    r = Rol(r, 1);
    w = (l ^ r) & 0xaaaaaaaau; l ^= w; r ^= w;
    l = Rol(l, 1);
}

// The exact inverse of InitialPermutation.
inline void InversePermutation(uint32_t& l, uint32_t& r)
{
    uint32_t w;
    // The steps run in the opposite order; each exchange undoes itself, so only the rotations
    // change direction.
    l = Ror(l, 1);
    w = (l ^ r) & 0xaaaaaaaau; l ^= w; r ^= w;
    r = Ror(r, 1);
    w = ((r >> 8) ^ l) & 0x00ff00ffu; l ^= w; r ^= w << 8;
    w = ((r >> 2) ^ l) & 0x33333333u; l ^= w; r ^= w << 2;
    w = ((l >> 16) ^ r) & 0x0000ffffu; r ^= w; l ^= w << 16;
    w = ((l >> 4) ^ r) & 0x0f0f0f0fu; r ^= w; l ^= w << 4;
}

// One Feistel round: l takes in f(r, k) and r stays as it is. The first key word goes with tables
// 0, 2, 4 and 6, the second with 1, 3, 5 and 7. The 0x3f masks drop the two spare bits of each
// byte, and XOR can join the results because P sends each box to bits of its own.
#define ZV_DES_HALF(l, r, k)                                                                 \
    {                                                                                        \
        uint32_t w = Ror(r, 4) ^ (k)[0];                                                     \
        uint32_t f = kSP.t[6][w & 0x3f] ^ kSP.t[4][(w >> 8) & 0x3f] ^                        \
                     kSP.t[2][(w >> 16) & 0x3f] ^ kSP.t[0][(w >> 24) & 0x3f];                \
        w = (r) ^ (k)[1];                                                                    \
        f ^= kSP.t[7][w & 0x3f] ^ kSP.t[5][(w >> 8) & 0x3f] ^ kSP.t[3][(w >> 16) & 0x3f] ^   \
             kSP.t[1][(w >> 24) & 0x3f];                                                     \
        l ^= f;                                                                              \
    }

// Sixteen rounds without the final swap: afterwards l holds L16 and r holds R16.
inline void Rounds(uint32_t& l, uint32_t& r, const uint32_t* k)
{
    // Swapping the arguments from line to line replaces the exchange of halves between rounds.
    ZV_DES_HALF(l, r, k + 0)
    ZV_DES_HALF(r, l, k + 2)
    ZV_DES_HALF(l, r, k + 4)
    ZV_DES_HALF(r, l, k + 6)
    ZV_DES_HALF(l, r, k + 8)
    ZV_DES_HALF(r, l, k + 10)
    ZV_DES_HALF(l, r, k + 12)
    ZV_DES_HALF(r, l, k + 14)
    ZV_DES_HALF(l, r, k + 16)
    ZV_DES_HALF(r, l, k + 18)
    ZV_DES_HALF(l, r, k + 20)
    ZV_DES_HALF(r, l, k + 22)
    ZV_DES_HALF(l, r, k + 24)
    ZV_DES_HALF(r, l, k + 26)
    ZV_DES_HALF(l, r, k + 28)
    ZV_DES_HALF(r, l, k + 30)
}
#undef ZV_DES_HALF

} // namespace

namespace zv {

// Reads eight key bytes and fills 32 words, two for each round. For decryption the pairs are
// stored last to first, so round 0 goes to words 30 and 31 and the rounds can still walk the
// schedule upwards.
void DESKeySchedule(const uint8_t* key, bool decrypt, uint32_t* schedule)
{
    uint64_t k = 0;
    for (int i = 0; i < 8; ++i)
        k = (k << 8) | key[i];
    auto bit64 = [&](int n) { return uint32_t(k >> (64 - n)) & 1u; };
    uint32_t c = 0, d = 0;
    for (int i = 0; i < 28; ++i) {
        c = (c << 1) | bit64(kPC1[i]);
        d = (d << 1) | bit64(kPC1[28 + i]);
    }
    for (int round = 0; round < 16; ++round) {
        int s = kShifts[round];
        // C and D are 28-bit values in 32-bit words, so the mask removes what the left shift
        // pushed past the top.
        c = ((c << s) | (c >> (28 - s))) & 0x0fffffffu;
        d = ((d << s) | (d >> (28 - s))) & 0x0fffffffu;
        uint64_t cd = (uint64_t(c) << 28) | d;
        uint32_t groups[8] = {};
        for (int i = 0; i < 48; ++i)
            groups[i / 6] = (groups[i / 6] << 1) | uint32_t((cd >> (56 - kPC2[i])) & 1u);
        // Even groups meet R rotated right by four, odd groups R itself (see the rounds).
        int slot = decrypt ? 15 - round : round;
        schedule[2 * slot] = (groups[0] << 24) | (groups[2] << 16) | (groups[4] << 8) | groups[6];
        schedule[2 * slot + 1] = (groups[1] << 24) | (groups[3] << 16) | (groups[5] << 8) | groups[7];
    }
}

void DESBlock(const uint32_t* schedule, const uint8_t* in, uint8_t* out)
{
    uint32_t l = cbc::LoadBE32(in), r = cbc::LoadBE32(in + 4);
    InitialPermutation(l, r);
    Rounds(l, r, schedule);
    // No swap follows the last round, so the output block is R16 and then L16; passing r first
    // gives that order.
    InversePermutation(r, l);
    cbc::StoreBE32(out, r);
    cbc::StoreBE32(out + 4, l);
}

// Gives the same result as three DESBlock calls in a row. Each schedule carries its own direction,
// so a sequence such as encrypt, decrypt, encrypt is decided by how the caller prepared the three
// schedules.
void DESBlock3(const uint32_t* first, const uint32_t* second, const uint32_t* third,
               const uint8_t* in, uint8_t* out)
{
    uint32_t l = cbc::LoadBE32(in), r = cbc::LoadBE32(in + 4);
    InitialPermutation(l, r);
    // Between two passes the final and the next initial permutation cancel; only the halves
    // change places.
    Rounds(l, r, first);
    // The first pass leaves R16 as the left half of its output, so r takes the left place here;
    // the third pass is back to l and r.
    Rounds(r, l, second);
    Rounds(l, r, third);
    InversePermutation(r, l);
    cbc::StoreBE32(out, r);
    cbc::StoreBE32(out + 4, l);
}

} // namespace zv

void DESInitEncrypt(TDESContext& context, const TDESKey& key, const TDESIV& iv)
{
    zv::DESKeySchedule(key.data(), false, context.KeySchedule);
    zv::cbc::Start(context, iv);
}

void DESInitDecrypt(TDESContext& context, const TDESKey& key, const TDESIV& iv)
{
    zv::DESKeySchedule(key.data(), true, context.KeySchedule);
    zv::cbc::Start(context, iv);
}

bool DESEncrypt(TDESContext& context, const void* input, uint32_t inputSize, uint32_t& outputSize,
                void* output)
{
    // DESBlock does not know the direction. The true passed to Run selects the encrypting side of
    // CBC and must agree with the schedule, so the context has to come from DESInitEncrypt.
    const uint32_t* ks = context.KeySchedule;
    return zv::cbc::Run<8, true>(context, input, inputSize, outputSize, output,
                                 [ks](const uint8_t* in, uint8_t* out) { zv::DESBlock(ks, in, out); });
}

bool DESDecrypt(TDESContext& context, const void* input, uint32_t inputSize, uint32_t& outputSize,
                void* output)
{
    const uint32_t* ks = context.KeySchedule;
    return zv::cbc::Run<8, false>(context, input, inputSize, outputSize, output,
                                  [ks](const uint8_t* in, uint8_t* out) { zv::DESBlock(ks, in, out); });
}
