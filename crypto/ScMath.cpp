#include "crypto/ScMath.h"

#include "crypto/ScRandom.h"
#include "crypto/ScUtils.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;
using u128 = unsigned __int128;

[[noreturn]] void Fail(const char* routine, const std::string& text)
{
    throw ELIntError(std::string(routine) + ": " + text);
}

// The number of significant limbs of A, after checking that its Length lies within the block. A negative
// Length counts as zero; limbs above the significant ones are ignored, so unnormalised values are safe.
int Used(const TLInt* A, const char* routine)
{
    if (!A)
        Fail(routine, "long integer not created");
    int n = A->Length;
    if (n > LIntCapacity)
        Fail(routine, "length " + std::to_string(n) + " beyond the capacity of " +
                          std::to_string(LIntCapacity) + " limbs");
    if (n < 0)
        n = 0;
    while (n > 0 && A->Limbs[n] == 0)
        --n;
    return n;
}

// Limb 1 as the first element of a plain array.
inline u32* Lo(TLInt* A) { return A->Limbs + 1; }

inline int Significant(const u32* a, int n)
{
    while (n > 0 && a[n - 1] == 0)
        --n;
    return n;
}

void CheckFits(int n, const char* routine)
{
    if (n > LIntCapacity)
        Fail(routine, "result beyond the capacity of " + std::to_string(LIntCapacity) + " limbs");
}

// Stores n limbs (may overlap R's own limbs) as the value of R: trimmed to at least one limb.
void Store(TLInt* R, const u32* src, int n, bool sign, const char* routine)
{
    n = Significant(src, n);
    CheckFits(n, routine);
    if (n == 0) {
        R->Limbs[1] = 0;
        R->Length = 1;
    } else {
        if (src != Lo(R))
            std::memmove(Lo(R), src, sizeof(u32) * n);
        R->Length = n;
    }
    R->Sign = sign;
}

int Compare(const u32* a, int an, const u32* b, int bn)
{
    if (an != bn)
        return an > bn ? 1 : -1;
    for (int i = an - 1; i >= 0; --i)
        if (a[i] != b[i])
            return a[i] > b[i] ? 1 : -1;
    return 0;
}

// r = a + b for an >= bn; r has room for an limbs; returns the carry out of the top.
u32 AddRaw(u32* r, const u32* a, int an, const u32* b, int bn)
{
    u64 c = 0;
    int i = 0;
    for (; i < bn; ++i) {
        c += u64(a[i]) + b[i];
        r[i] = u32(c);
        c >>= 32;
    }
    for (; i < an; ++i) {
        c += a[i];
        r[i] = u32(c);
        c >>= 32;
    }
    return u32(c);
}

// r = a - b for a >= b (an >= bn); r has room for an limbs.
void SubRaw(u32* r, const u32* a, int an, const u32* b, int bn)
{
    u64 borrow = 0;
    int i = 0;
    for (; i < bn; ++i) {
        u64 d = u64(a[i]) - b[i] - borrow;
        r[i] = u32(d);
        borrow = (d >> 32) & 1;
    }
    for (; i < an; ++i) {
        u64 d = u64(a[i]) - borrow;
        r[i] = u32(d);
        borrow = (d >> 32) & 1;
    }
}

// r[0..n-1] += a[0..n-1] * w; returns the carry limb.
u32 AddMulLimb(u32* r, const u32* a, int n, u32 w)
{
    u64 c = 0;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        u64 p0 = u64(a[i]) * w + r[i] + c;
        r[i] = u32(p0);
        u64 p1 = u64(a[i + 1]) * w + r[i + 1] + (p0 >> 32);
        r[i + 1] = u32(p1);
        u64 p2 = u64(a[i + 2]) * w + r[i + 2] + (p1 >> 32);
        r[i + 2] = u32(p2);
        u64 p3 = u64(a[i + 3]) * w + r[i + 3] + (p2 >> 32);
        r[i + 3] = u32(p3);
        c = p3 >> 32;
    }
    for (; i < n; ++i) {
        u64 p = u64(a[i]) * w + r[i] + c;
        r[i] = u32(p);
        c = p >> 32;
    }
    return u32(c);
}

// r[0..an+bn-1] = a * b; r must not overlap a or b.
void MulRaw(u32* r, const u32* a, int an, const u32* b, int bn)
{
    std::fill(r, r + an + bn, 0u);
    for (int j = 0; j < bn; ++j)
        r[j + an] = AddMulLimb(r + j, a, an, b[j]);
}

// rem[0..vn-1] = u mod v for vn >= 1, v[vn-1] != 0 (long division with normalised divisor). u and rem may
// be the same array.
void RemRaw(const u32* u, int un, const u32* v, int vn, u32* rem)
{
    if (un < vn || Compare(u, Significant(u, un), v, vn) < 0) {
        int n = std::min(un, vn);
        std::memmove(rem, u, sizeof(u32) * n);
        std::fill(rem + n, rem + vn, 0u);
        return;
    }
    if (vn == 1) {
        u64 r = 0;
        for (int i = un - 1; i >= 0; --i)
            r = ((r << 32) | u[i]) % v[0];
        rem[0] = u32(r);
        return;
    }
    // Normalise so that the divisor's top bit is set; the quotient digits then need at most two
    // corrections each.
    u32 vnorm[LIntCapacity];
    u32 unorm[2 * LIntCapacity + 1];
    const int s = __builtin_clz(v[vn - 1]);
    if (s == 0) {
        std::memcpy(vnorm, v, sizeof(u32) * vn);
        std::memcpy(unorm, u, sizeof(u32) * un);
        unorm[un] = 0;
    } else {
        for (int i = vn - 1; i > 0; --i)
            vnorm[i] = (v[i] << s) | (v[i - 1] >> (32 - s));
        vnorm[0] = v[0] << s;
        unorm[un] = u[un - 1] >> (32 - s);
        for (int i = un - 1; i > 0; --i)
            unorm[i] = (u[i] << s) | (u[i - 1] >> (32 - s));
        unorm[0] = u[0] << s;
    }
    const u64 top = vnorm[vn - 1];
    const u64 next = vnorm[vn - 2];
    for (int j = un - vn; j >= 0; --j) {
        const u64 num = (u64(unorm[j + vn]) << 32) | unorm[j + vn - 1];
        u64 qhat = num / top;
        u64 rhat = num % top;
        while (qhat >> 32 || qhat * next > ((rhat << 32) | unorm[j + vn - 2])) {
            --qhat;
            rhat += top;
            if (rhat >> 32)
                break;
        }
        // unorm[j..j+vn] -= qhat * vnorm
        u64 borrow = 0;
        u64 carry = 0;
        for (int i = 0; i < vn; ++i) {
            const u64 p = qhat * vnorm[i] + carry;
            carry = p >> 32;
            const u64 d = u64(unorm[i + j]) - u32(p) - borrow;
            unorm[i + j] = u32(d);
            borrow = (d >> 32) & 1;
        }
        const u64 d = u64(unorm[j + vn]) - carry - borrow;
        unorm[j + vn] = u32(d);
        if (d >> 63) {
            // qhat was one too large: add the divisor back.
            u64 c = 0;
            for (int i = 0; i < vn; ++i) {
                c += u64(unorm[i + j]) + vnorm[i];
                unorm[i + j] = u32(c);
                c >>= 32;
            }
            unorm[j + vn] = u32(unorm[j + vn] + c);
        }
    }
    if (s == 0) {
        std::memcpy(rem, unorm, sizeof(u32) * vn);
    } else {
        for (int i = 0; i < vn - 1; ++i)
            rem[i] = (unorm[i] >> s) | (unorm[i + 1] << (32 - s));
        rem[vn - 1] = unorm[vn - 1] >> s;
    }
}

// Signed sum of (a, an, as) and (b, bn, bs) into R; zero comes out non-negative unless both are negative.
void AddSigned(const u32* a, int an, bool as, const u32* b, int bn, bool bs, TLInt* R, const char* routine)
{
    u32 r[LIntCapacity + 1];
    if (as == bs) {
        if (an < bn) {
            std::swap(a, b);
            std::swap(an, bn);
        }
        r[an] = AddRaw(r, a, an, b, bn);
        Store(R, r, an + 1, as, routine);
        return;
    }
    const int cmp = Compare(a, an, b, bn);
    if (cmp == 0) {
        Store(R, r, 0, true, routine);
    } else if (cmp > 0) {
        SubRaw(r, a, an, b, bn);
        Store(R, r, an, as, routine);
    } else {
        SubRaw(r, b, bn, a, an);
        Store(R, r, bn, bs, routine);
    }
}

// ---- Montgomery arithmetic in 64-bit words for the modular power ----
//
// Two 32-bit limbs make one 64-bit word, which quarters the number of limb products. The radix is
// 2^(64s) with s = ceil(k/2) words; the modular power only needs the Montgomery form internally, so the
// radix need not match that of LMontgomeryMult.

constexpr int MaxWords = LIntMaxModulusLimbs / 2 + 1;

u64 NegInverse64(u64 n0)
{
    u64 x = n0;  // correct to 3 bits for odd n0; each Newton step doubles the correct bits
    for (int i = 0; i < 5; ++i)
        x *= 2 - n0 * x;
    return u64(0) - x;
}

void ToWords(const u32* a, int an, u64* w, int s)
{
    for (int i = 0; i < s; ++i) {
        const u64 lo = 2 * i < an ? a[2 * i] : 0;
        const u64 hi = 2 * i + 1 < an ? a[2 * i + 1] : 0;
        w[i] = lo | (hi << 32);
    }
}

void FromWords(const u64* w, int s, u32* a)
{
    for (int i = 0; i < s; ++i) {
        a[2 * i] = u32(w[i]);
        a[2 * i + 1] = u32(w[i] >> 32);
    }
}

// r[0..n-1] += a[0..n-1] * w; returns the carry word. Every Montgomery product spends its time in this
// loop. Only the running carry forms a dependency chain (two instructions per word); the product and the
// word of r are added off the chain. Compilers spill the 128-bit temporaries of the unrolled C form, so
// x86-64 gets the unrolled loop written out.
inline u64 AddMulWord(u64* r, const u64* a, int n, u64 w)
{
    u64 c = 0;
    long i = 0;
#if defined(__x86_64__)
    const long n4 = n & ~3L;
    if (n4) {
        asm volatile(
            "1:\n\t"
            "movq (%[a],%[i],8), %%rax\n\t"
            "mulq %[w]\n\t"
            "addq (%[r],%[i],8), %%rax\n\t"
            "adcq $0, %%rdx\n\t"
            "addq %[c], %%rax\n\t"
            "adcq $0, %%rdx\n\t"
            "movq %%rax, (%[r],%[i],8)\n\t"
            "movq %%rdx, %[c]\n\t"
            "movq 8(%[a],%[i],8), %%rax\n\t"
            "mulq %[w]\n\t"
            "addq 8(%[r],%[i],8), %%rax\n\t"
            "adcq $0, %%rdx\n\t"
            "addq %[c], %%rax\n\t"
            "adcq $0, %%rdx\n\t"
            "movq %%rax, 8(%[r],%[i],8)\n\t"
            "movq %%rdx, %[c]\n\t"
            "movq 16(%[a],%[i],8), %%rax\n\t"
            "mulq %[w]\n\t"
            "addq 16(%[r],%[i],8), %%rax\n\t"
            "adcq $0, %%rdx\n\t"
            "addq %[c], %%rax\n\t"
            "adcq $0, %%rdx\n\t"
            "movq %%rax, 16(%[r],%[i],8)\n\t"
            "movq %%rdx, %[c]\n\t"
            "movq 24(%[a],%[i],8), %%rax\n\t"
            "mulq %[w]\n\t"
            "addq 24(%[r],%[i],8), %%rax\n\t"
            "adcq $0, %%rdx\n\t"
            "addq %[c], %%rax\n\t"
            "adcq $0, %%rdx\n\t"
            "movq %%rax, 24(%[r],%[i],8)\n\t"
            "movq %%rdx, %[c]\n\t"
            "addq $4, %[i]\n\t"
            "cmpq %[n4], %[i]\n\t"
            "jb 1b\n\t"
            : [c] "+&r"(c), [i] "+&r"(i)
            : [a] "r"(a), [r] "r"(r), [w] "r"(w), [n4] "r"(n4)
            : "rax", "rdx", "cc", "memory");
    }
#endif
    for (; i < n; ++i) {
        const u128 p = u128(a[i]) * w + r[i] + c;
        r[i] = u64(p);
        c = u64(p >> 64);
    }
    return c;
}

// r = t - n when t (s words plus the extra word hi) is at least n, else r = t.
inline void FinalSubtract(u64* r, const u64* t, u64 hi, const u64* n, int s)
{
    bool ge = hi != 0;
    if (!ge) {
        ge = true;
        for (int i = s - 1; i >= 0; --i)
            if (t[i] != n[i]) {
                ge = t[i] > n[i];
                break;
            }
    }
    if (ge) {
        u64 borrow = 0;
        for (int i = 0; i < s; ++i) {
            const u128 d = u128(t[i]) - n[i] - borrow;
            r[i] = u64(d);
            borrow = u64(d >> 64) & 1;
        }
    } else {
        std::memmove(r, t, sizeof(u64) * s);
    }
}

// Reduces the 2s-word value t (< n * 2^(64s)) to r = t / 2^(64s) mod n; each step clears the lowest
// remaining word. t has 2s + 1 words and is destroyed.
inline void MontReduce(u64* r, u64* t, const u64* n, u64 np, int s)
{
    u64 extra = 0;
    for (int i = 0; i < s; ++i) {
        const u64 c = AddMulWord(t + i, n, s, t[i] * np);
        const u128 x = u128(t[i + s]) + c + extra;
        t[i + s] = u64(x);
        extra = u64(x >> 64);
    }
    FinalSubtract(r, t + s, extra, n, s);
}

// r = a * b / 2^(64s) mod n for a, b < n; t is scratch of 2s + 1 words; r may be a or b.
void MontMul64(u64* r, const u64* a, const u64* b, const u64* n, u64 np, int s, u64* t)
{
    std::fill(t, t + s, u64(0));
    for (int i = 0; i < s; ++i)
        t[i + s] = AddMulWord(t + i, a, s, b[i]);
    MontReduce(r, t, n, np, s);
}

// r = a * a / 2^(64s) mod n for a < n; t is scratch of 2s + 1 words; r may be a. Each product of two
// different words appears twice in a square, so it is computed once and the sum doubled: about half the
// word products of MontMul64 before the reduction.
void MontSquare64(u64* r, const u64* a, const u64* n, u64 np, int s, u64* t)
{
    std::fill(t, t + 2 * s, u64(0));
    // Row i adds a[i] * a[i+1..s-1] at word 2i+1; its carry is the first write to word i + s.
    for (int i = 0; i + 1 < s; ++i)
        t[i + s] = AddMulWord(t + 2 * i + 1, a + i + 1, s - i - 1, a[i]);
    // Double (the top bit is free: the cross terms are below a^2 / 2) and add the squares of the words.
    u64 carryBit = 0;
    for (int i = 0; i < 2 * s; ++i) {
        const u64 w = t[i];
        t[i] = (w << 1) | carryBit;
        carryBit = w >> 63;
    }
    u64 c = 0;
    for (int i = 0; i < s; ++i) {
        const u128 sq = u128(a[i]) * a[i];
        const u128 lo = u128(t[2 * i]) + u64(sq) + c;
        t[2 * i] = u64(lo);
        const u128 hi = u128(t[2 * i + 1]) + u64(sq >> 64) + u64(lo >> 64);
        t[2 * i + 1] = u64(hi);
        c = u64(hi >> 64);
    }
    MontReduce(r, t, n, np, s);
}

// The Montgomery form of b (reduced, bn limbs) for the odd m of mn limbs: b * 2^(64s) mod m.
void ToMontgomery(const u32* b, int bn, const u32* m, int mn, int s, u64* out)
{
    u32 wide[3 * MaxWords * 2];
    const int shift = 2 * s;
    std::fill(wide, wide + shift, 0u);
    std::memcpy(wide + shift, b, sizeof(u32) * bn);
    u32 red[2 * MaxWords];
    std::fill(red, red + 2 * s, 0u);
    RemRaw(wide, shift + bn, m, mn, red);
    ToWords(red, mn, out, s);
}

int ExponentBits(const u32* e, int en)
{
    return 32 * (en - 1) + (32 - __builtin_clz(e[en - 1]));
}

// The window width of the sliding-window powers for an exponent of that many bits.
int WindowWidth(int bits)
{
    return bits > 239 ? 5 : bits > 79 ? 4 : bits > 23 ? 3 : 1;
}

constexpr int MaxWidth = 5;
using OddPowers = u64[1 << (MaxWidth - 1)][MaxWords];

// odd[k] = base^(2k+1) in Montgomery form for k < 2^(width-1).
void FillOddPowers(OddPowers& odd, const u64* base, int width, const u64* n, u64 np, int s, u64* t)
{
    std::memcpy(odd[0], base, sizeof(u64) * s);
    if (width > 1) {
        u64 square[MaxWords];
        MontSquare64(square, base, n, np, s, t);
        for (int k = 1; k < (1 << (width - 1)); ++k)
            MontMul64(odd[k], odd[k - 1], square, n, np, s, t);
    }
}

// The windows of a left-to-right sliding-window scan of e: at[i] is the odd window value whose lowest
// bit is bit i (0 where no window ends). Each window spans up to `width` bits and starts and ends
// with a set bit.
void SlidingWindows(const u32* e, int en, int width, std::vector<std::uint8_t>& at)
{
    auto bitAt = [e](int k) { return (e[k / 32] >> (k % 32)) & 1u; };
    for (int i = ExponentBits(e, en) - 1; i >= 0;) {
        if (!bitAt(i)) {
            --i;
            continue;
        }
        int j = i - width + 1 < 0 ? 0 : i - width + 1;
        while (!bitAt(j))
            ++j;
        u32 value = 0;
        for (int k = i; k >= j; --k)
            value = (value << 1) | bitAt(k);
        at[std::size_t(j)] = std::uint8_t(value);
        i = j - 1;
    }
}

// One power of a product: its table of odd powers of the base (Montgomery form) and the windows of
// its exponent.
struct WindowedPower {
    OddPowers odd;
    std::vector<std::uint8_t> at;
};

// r = the product of the powers mod m (n, np, s: m in 64-bit words with its Montgomery constant), by
// one chain of a square per bit over the longest exponent (`bits` bits). A window's odd power is
// multiplied in at its lowest bit; the first one is loaded directly.
void ChainOfWindows(WindowedPower* powers, int count, int bits, const u64* n, u64 np, int s, u64* t, int mn,
                    u32* r)
{
    u64 acc[MaxWords];
    bool started = false;
    for (int i = bits - 1; i >= 0; --i) {
        if (started)
            MontSquare64(acc, acc, n, np, s, t);
        for (int p = 0; p < count; ++p) {
            const std::uint8_t window = powers[p].at[std::size_t(i)];
            if (window == 0)
                continue;
            if (started) {
                MontMul64(acc, acc, powers[p].odd[window >> 1], n, np, s, t);
            } else {
                std::memcpy(acc, powers[p].odd[window >> 1], sizeof(u64) * s);
                started = true;
            }
        }
    }
    // Leave Montgomery form: multiply by plain 1.
    const u64 one[MaxWords] = {1};
    MontMul64(acc, acc, one, n, np, s, t);
    u32 out[2 * MaxWords];
    FromWords(acc, s, out);
    std::memcpy(r, out, sizeof(u32) * mn);
}

// Fills one power's table and windows for base b (reduced, bn limbs) and exponent e (en >= 1 limbs),
// with windows as wide as the exponent's length calls for; `bits` is the longest exponent of the chain.
void PrepareWindows(WindowedPower& power, const u32* b, int bn, const u32* e, int en, int bits, const u32* m,
                    int mn, const u64* n, u64 np, int s, u64* t)
{
    u64 base[MaxWords];
    ToMontgomery(b, bn, m, mn, s, base);
    const int width = WindowWidth(ExponentBits(e, en));
    FillOddPowers(power.odd, base, width, n, np, s, t);
    power.at.assign(std::size_t(bits), 0);
    SlidingWindows(e, en, width, power.at);
}

// r = b^e mod m for an odd m of mn limbs (b already reduced, bn limbs), e of en limbs (en >= 1).
void ModPowerOdd(const u32* b, int bn, const u32* e, int en, const u32* m, int mn, u32* r)
{
    const int s = (mn + 1) / 2;
    u64 n[MaxWords], t[2 * MaxWords + 1];
    ToWords(m, mn, n, s);
    const u64 np = NegInverse64(n[0]);
    const int bits = ExponentBits(e, en);
    WindowedPower power;
    PrepareWindows(power, b, bn, e, en, bits, m, mn, n, np, s, t);
    ChainOfWindows(&power, 1, bits, n, np, s, t, mn, r);
}

// r = b1^e1 * b2^e2 mod m for an odd m of mn limbs (b1, b2 reduced; e1, e2 of at least one limb). The two
// sliding-window scans share one chain of squares, so the pair costs little more than the longer power.
void ModPower2Odd(const u32* b1, int b1n, const u32* e1, int e1n, const u32* b2, int b2n, const u32* e2, int e2n,
                  const u32* m, int mn, u32* r)
{
    const int s = (mn + 1) / 2;
    u64 n[MaxWords], t[2 * MaxWords + 1];
    ToWords(m, mn, n, s);
    const u64 np = NegInverse64(n[0]);
    const int bits = std::max(ExponentBits(e1, e1n), ExponentBits(e2, e2n));
    WindowedPower powers[2];
    PrepareWindows(powers[0], b1, b1n, e1, e1n, bits, m, mn, n, np, s, t);
    PrepareWindows(powers[1], b2, b2n, e2, e2n, bits, m, mn, n, np, s, t);
    ChainOfWindows(powers, 2, bits, n, np, s, t, mn, r);
}

// r = b^e mod m for an even m, by products and remainders.
void ModPowerEven(const u32* b, int bn, const u32* e, int en, const u32* m, int mn, u32* r)
{
    u32 acc[LIntMaxModulusLimbs], base[LIntMaxModulusLimbs];
    u32 prod[2 * LIntMaxModulusLimbs];
    std::memcpy(base, b, sizeof(u32) * bn);
    std::fill(base + bn, base + mn, 0u);
    std::fill(acc, acc + mn, 0u);
    acc[0] = 1;
    RemRaw(acc, mn, m, mn, acc);
    for (int li = en - 1; li >= 0; --li) {
        for (int bit = 31; bit >= 0; --bit) {
            MulRaw(prod, acc, mn, acc, mn);
            RemRaw(prod, 2 * mn, m, mn, acc);
            if ((e[li] >> bit) & 1) {
                MulRaw(prod, acc, mn, base, mn);
                RemRaw(prod, 2 * mn, m, mn, acc);
            }
        }
    }
    std::memcpy(r, acc, sizeof(u32) * mn);
}

} // namespace

// ---- Life cycle and moves ----

void LCreate(PLInt& A)
{
    A = new TLInt{};
    A->Length = 1;
    A->Limbs[1] = 1;
    A->Sign = true;
}

void LDestroy(PLInt& A)
{
    delete A;
    A = nullptr;
}

void LZero(PLInt& A)
{
    Used(A, "LZero");
    A->Length = 1;
    A->Limbs[1] = 0;
}

void LCopy(PLInt& Dest, PLInt Src)
{
    Used(Src, "LCopy");
    Used(Dest, "LCopy");
    if (Dest == Src)
        return;
    const int n = std::max(Src->Length, 0);
    std::memcpy(Dest->Limbs + 1, Src->Limbs + 1, sizeof(u32) * n);
    Dest->Length = Src->Length;
    Dest->Sign = Src->Sign;
}

void LSwap(PLInt& A, PLInt& B) { std::swap(A, B); }

void LTrim(PLInt& A) { A->Length = Used(A, "LTrim"); }

// ---- Tests ----

bool LNull(PLInt A) { return Used(A, "LNull") == 0; }

bool LEven(PLInt A) { return Used(A, "LEven") == 0 || (A->Limbs[1] & 1) == 0; }

bool LGreater(PLInt A, PLInt B)
{
    return Compare(Lo(A), Used(A, "LGreater"), Lo(B), Used(B, "LGreater")) > 0;
}

bool LEqual(PLInt A, PLInt B)
{
    const int an = Used(A, "LEqual");
    const int bn = Used(B, "LEqual");
    if (Compare(Lo(A), an, Lo(B), bn) != 0)
        return false;
    return an == 0 || A->Sign == B->Sign;
}

int LBitCount(PLInt A)
{
    const int n = Used(A, "LBitCount");
    return n == 0 ? 0 : 32 * (n - 1) + (32 - __builtin_clz(A->Limbs[n]));
}

int LBitAt(PLInt A, int N)
{
    const int n = Used(A, "LBitAt");
    if (N < 1 || N > 32 * n)
        return 0;
    return (A->Limbs[(N - 1) / 32 + 1] >> ((N - 1) % 32)) & 1;
}

// ---- Shifts ----

void LShlBit(PLInt& A)
{
    const int n = Used(A, "LShlBit");
    if (n == 0) {
        LZero(A);
        return;
    }
    const u32 out = A->Limbs[n] >> 31;
    if (out)
        CheckFits(n + 1, "LShlBit");
    for (int i = n; i > 1; --i)
        A->Limbs[i] = (A->Limbs[i] << 1) | (A->Limbs[i - 1] >> 31);
    A->Limbs[1] <<= 1;
    if (out)
        A->Limbs[n + 1] = 1;
    A->Length = n + int(out);
}

void LShrBit(PLInt& A)
{
    const int n = Used(A, "LShrBit");
    if (n == 0) {
        LZero(A);
        return;
    }
    for (int i = 1; i < n; ++i)
        A->Limbs[i] = (A->Limbs[i] >> 1) | (A->Limbs[i + 1] << 31);
    A->Limbs[n] >>= 1;
    A->Length = (A->Limbs[n] == 0 && n > 1) ? n - 1 : n;
}

void LShlBits(PLInt A, PLInt& Result, int N)
{
    const int an = Used(A, "LShlBits");
    Used(Result, "LShlBits");
    if (N < 0)
        Fail("LShlBits", "negative shift count");
    if (an == 0) {
        LZero(Result);
        return;
    }
    const int bits = LBitCount(A);
    if (N > 32 * LIntCapacity - bits)
        CheckFits(LIntCapacity + 1, "LShlBits");
    const int limbShift = N / 32;
    const int bitShift = N % 32;
    u32 src[LIntCapacity];
    std::memcpy(src, Lo(A), sizeof(u32) * an);
    u32* r = Lo(Result);
    const int rn = (bits + N + 31) / 32;
    std::fill(r, r + rn, 0u);
    for (int i = 0; i < an; ++i) {
        r[i + limbShift] |= src[i] << bitShift;
        if (bitShift && i + limbShift + 1 < rn)
            r[i + limbShift + 1] |= src[i] >> (32 - bitShift);
    }
    Result->Length = rn;
}

void LShlLimbs(PLInt& A, int N)
{
    const int n = std::max(A ? A->Length : 0, 0);
    Used(A, "LShlLimbs");
    if (N < 0)
        Fail("LShlLimbs", "negative shift count");
    if (N > LIntCapacity - n)
        CheckFits(LIntCapacity + 1, "LShlLimbs");
    std::memmove(A->Limbs + 1 + N, A->Limbs + 1, sizeof(u32) * n);
    std::fill(A->Limbs + 1, A->Limbs + 1 + N, 0u);
    A->Length = n + N;
}

void LShrLimbs(PLInt& A, int N)
{
    const int n = std::max(A ? A->Length : 0, 0);
    Used(A, "LShrLimbs");
    if (N < 0)
        Fail("LShrLimbs", "negative shift count");
    if (N >= n) {
        LZero(A);
        return;
    }
    std::memmove(A->Limbs + 1, A->Limbs + 1 + N, sizeof(u32) * (n - N));
    A->Length = n - N;
}

// ---- Arithmetic ----

void LAdd(PLInt A, PLInt B, PLInt& Result)
{
    const int an = Used(A, "LAdd");
    const int bn = Used(B, "LAdd");
    Used(Result, "LAdd");
    AddSigned(Lo(A), an, A->Sign, Lo(B), bn, B->Sign, Result, "LAdd");
}

void LSub(PLInt A, PLInt B, PLInt& Result)
{
    const int an = Used(A, "LSub");
    const int bn = Used(B, "LSub");
    Used(Result, "LSub");
    AddSigned(Lo(A), an, A->Sign, Lo(B), bn, !B->Sign, Result, "LSub");
}

void LMultLimb(PLInt A, std::uint32_t W, PLInt Result)
{
    const int an = Used(A, "LMultLimb");
    Used(Result, "LMultLimb");
    u32 r[LIntCapacity + 1];
    std::fill(r, r + an, 0u);
    r[an] = AddMulLimb(r, Lo(A), an, W);
    Store(Result, r, an + 1, A->Sign, "LMultLimb");
}

void LAddLimb(PLInt A, std::uint32_t W, PLInt Result)
{
    const int an = Used(A, "LAddLimb");
    Used(Result, "LAddLimb");
    AddSigned(Lo(A), an, A->Sign, &W, W ? 1 : 0, true, Result, "LAddLimb");
}

void LLimbProduct(std::uint32_t X, std::uint32_t Y, PLInt Result)
{
    Used(Result, "LLimbProduct");
    const u64 p = u64(X) * Y;
    Result->Limbs[1] = u32(p);
    Result->Limbs[2] = u32(p >> 32);
    Result->Length = (p >> 32) ? 2 : 1;
    Result->Sign = true;
}

void LMult(PLInt A, PLInt B, PLInt& Result)
{
    const int an = Used(A, "LMult");
    const int bn = Used(B, "LMult");
    Used(Result, "LMult");
    if (an == 0 || bn == 0) {
        LZero(Result);
        return;
    }
    if (an + bn - 1 > LIntCapacity)
        CheckFits(an + bn - 1, "LMult");
    u32 r[2 * LIntCapacity];
    // The shorter operand drives the outer loop.
    if (an <= bn)
        MulRaw(r, Lo(B), bn, Lo(A), an);
    else
        MulRaw(r, Lo(A), an, Lo(B), bn);
    Store(Result, r, an + bn, A->Sign == B->Sign, "LMult");
}

namespace {

// LMod and LModBits give the same remainder; they differ only in the name their errors carry.
void Remainder(PLInt A, PLInt B, PLInt& Result, const char* name)
{
    const int an = Used(A, name);
    const int bn = Used(B, name);
    Used(Result, name);
    if (bn == 0)
        Fail(name, "division by zero");
    u32 r[LIntCapacity];
    RemRaw(Lo(A), an, Lo(B), bn, r);
    Store(Result, r, bn, true, name);
}

} // namespace

void LMod(PLInt A, PLInt B, PLInt& Result) { Remainder(A, B, Result, "LMod"); }

void LModBits(PLInt A, PLInt B, PLInt& Result) { Remainder(A, B, Result, "LModBits"); }

void LGCD(PLInt X, PLInt Y, PLInt& G, PLInt& Inverse)
{
    const int xn = Used(X, "LGCD");
    const int yn = Used(Y, "LGCD");
    Used(G, "LGCD");
    Used(Inverse, "LGCD");
    if (xn == 0 || yn == 0)
        Fail("LGCD", "argument is zero");
    if (xn >= LIntCapacity || yn >= LIntCapacity)
        Fail("LGCD", "argument beyond " + std::to_string(LIntCapacity - 1) + " limbs");

    // Binary extended Euclid: with x and y the odd-free parts, A*x + B*y = u and C*x + D*y = v hold
    // throughout, so the coefficient D of the second argument is its inverse when gcd = 1.
    TLIntHolder x, y, u, v, a, b, c, d, t;
    PLInt px = x.p, py = y.p;
    Store(px, Lo(Y), yn, true, "LGCD");
    Store(py, Lo(X), xn, true, "LGCD");
    int twos = 0;
    while (LEven(px) && LEven(py)) {
        LShrBit(px);
        LShrBit(py);
        ++twos;
    }
    PLInt pu = u.p, pv = v.p;
    LCopy(pu, px);
    LCopy(pv, py);
    PLInt pa = a.p, pb = b.p, pc = c.p, pd = d.p, pt = t.p;
    LZero(pb);
    LZero(pc);
    auto step = [&](PLInt& p, PLInt q, bool add) {
        if (add)
            LAdd(p, q, pt);
        else
            LSub(p, q, pt);
        LSwap(p, pt);
    };
    do {
        while (LEven(pu)) {
            LShrBit(pu);
            if (LEven(pa) && LEven(pb)) {
                LShrBit(pa);
                LShrBit(pb);
            } else {
                step(pa, py, true);
                LShrBit(pa);
                step(pb, px, false);
                LShrBit(pb);
            }
        }
        while (LEven(pv)) {
            LShrBit(pv);
            if (LEven(pc) && LEven(pd)) {
                LShrBit(pc);
                LShrBit(pd);
            } else {
                step(pc, py, true);
                LShrBit(pc);
                step(pd, px, false);
                LShrBit(pd);
            }
        }
        if (!LGreater(pv, pu)) {
            step(pu, pv, false);
            step(pa, pc, false);
            step(pb, pd, false);
        } else {
            step(pv, pu, false);
            step(pc, pa, false);
            step(pd, pb, false);
        }
    } while (!LNull(pu));

    LShlBits(pv, G, twos);
    G->Sign = true;
    // Bring D into 0 <= D < Y.
    PLInt y0 = pt;
    Store(y0, Lo(Y), yn, true, "LGCD");
    if (!pd->Sign && !LNull(pd)) {
        LMod(pd, y0, pc);
        if (LNull(pc))
            LZero(pd);
        else
            LSub(y0, pc, pd);
    } else if (!LGreater(y0, pd)) {
        LMod(pd, y0, pc);
        LSwap(pd, pc);
    }
    pd->Sign = true;
    LCopy(Inverse, pd);
    // The swaps only permute the nine local blocks, so the holders still free each of them once.
}

void LMontgomeryMult(PLInt A, PLInt B, PLInt N, PLInt T1, PLInt T2, PLInt T3, std::uint32_t NPrime,
                     PLInt& Result)
{
    const int an = Used(A, "LMontgomeryMult");
    const int bn = Used(B, "LMontgomeryMult");
    const int k = Used(N, "LMontgomeryMult");
    Used(Result, "LMontgomeryMult");
    if (k == 0)
        Fail("LMontgomeryMult", "modulus is zero");
    // Result < B + N after every step, so max(k, bn) + 1 limbs hold it and one more the step's sum.
    const int w = std::max(k, bn) + 2;
    u32 t[LIntCapacity + 2];
    std::fill(t, t + w, 0u);
    const u32* a = Lo(A);
    const u32* b = Lo(B);
    const u32* n = Lo(N);
    for (int i = 0; i < k; ++i) {
        const u32 ai = i < an ? a[i] : 0;
        const u32 b0 = bn ? b[0] : 0;
        const u32 m = (t[0] + ai * b0) * NPrime;
        u32 c = AddMulLimb(t, b, bn, ai);
        for (int j = bn; c && j < w; ++j) {
            const u64 s = u64(t[j]) + c;
            t[j] = u32(s);
            c = u32(s >> 32);
        }
        c = AddMulLimb(t, n, k, m);
        for (int j = k; c && j < w; ++j) {
            const u64 s = u64(t[j]) + c;
            t[j] = u32(s);
            c = u32(s >> 32);
        }
        std::memmove(t, t + 1, sizeof(u32) * (w - 1));
        t[w - 1] = 0;
    }
    int tn = Significant(t, w);
    if (Compare(t, tn, n, k) >= 0) {
        SubRaw(t, t, tn, n, k);
        tn = Significant(t, tn);
        if (Compare(t, tn, n, k) >= 0) {
            RemRaw(t, tn, n, k, t);
            tn = k;
        }
    }
    Store(Result, t, tn, true, "LMontgomeryMult");
}

void LModPower(PLInt Base, PLInt Exponent, PLInt Modulus, PLInt& Result)
{
    const int bn = Used(Base, "LModPower");
    const int en = Used(Exponent, "LModPower");
    const int mn = Used(Modulus, "LModPower");
    Used(Result, "LModPower");
    if (mn <= 0)
        Fail("LModPower", "modulus is zero");
    if (mn > LIntMaxModulusLimbs)
        Fail("LModPower", "modulus beyond " + std::to_string(LIntMaxModulusLimbs) + " limbs");
    u32 base[LIntMaxModulusLimbs];
    RemRaw(Lo(Base), bn, Lo(Modulus), mn, base);
    const int rbn = Significant(base, mn);
    u32 r[LIntMaxModulusLimbs];
    std::fill(r, r + mn, 0u);
    if (en == 0) {
        r[0] = 1;
        RemRaw(r, mn, Lo(Modulus), mn, r);
    } else if (rbn == 0) {
        // 0^e = 0 for e >= 1.
    } else if (Modulus->Limbs[1] & 1) {
        ModPowerOdd(base, rbn, Lo(Exponent), en, Lo(Modulus), mn, r);
    } else {
        ModPowerEven(base, rbn, Lo(Exponent), en, Lo(Modulus), mn, r);
    }
    Store(Result, r, mn, true, "LModPower");
}

void LModPower2(PLInt Base1, PLInt Exponent1, PLInt Base2, PLInt Exponent2, PLInt Modulus, PLInt& Result)
{
    const int b1n = Used(Base1, "LModPower2");
    const int e1n = Used(Exponent1, "LModPower2");
    const int b2n = Used(Base2, "LModPower2");
    const int e2n = Used(Exponent2, "LModPower2");
    const int mn = Used(Modulus, "LModPower2");
    Used(Result, "LModPower2");
    if (mn <= 0)
        Fail("LModPower2", "modulus is zero");
    if (mn > LIntMaxModulusLimbs)
        Fail("LModPower2", "modulus beyond " + std::to_string(LIntMaxModulusLimbs) + " limbs");
    u32 base1[LIntMaxModulusLimbs], base2[LIntMaxModulusLimbs];
    RemRaw(Lo(Base1), b1n, Lo(Modulus), mn, base1);
    RemRaw(Lo(Base2), b2n, Lo(Modulus), mn, base2);
    const int rb1n = Significant(base1, mn);
    const int rb2n = Significant(base2, mn);
    u32 r[LIntMaxModulusLimbs];
    if ((Modulus->Limbs[1] & 1) && e1n > 0 && e2n > 0 && rb1n > 0 && rb2n > 0) {
        ModPower2Odd(base1, rb1n, Lo(Exponent1), e1n, base2, rb2n, Lo(Exponent2), e2n, Lo(Modulus), mn, r);
        Store(Result, r, mn, true, "LModPower2");
        return;
    }
    // Zero exponents or bases and even moduli: the two powers one after the other.
    TLIntHolder x, y, xy;
    LModPower(Base1, Exponent1, Modulus, x.p);
    LModPower(Base2, Exponent2, Modulus, y.p);
    LMult(x.p, y.p, xy.p);
    LMod(xy.p, Modulus, Result);
}

// ---- random long integers ----

void LRandomLimbs(PLInt& A, int Count)
{
    Used(A, "LRandomLimbs");
    if (Count < 0 || Count > LIntCapacity)
        Fail("LRandomLimbs", "limb count " + std::to_string(Count) + " out of range");
    for (int i = 1; i <= Count; ++i)
        A->Limbs[i] = GlobalRandomBelow(0);
    A->Length = Count;
    A->Sign = true;
}

void LRandomSeed(TLRandomContext& Ctx)
{
    // Eight limbs, each of their 32 bytes a key element, so the stream rests on 256 seed bits.
    constexpr int SeedLimbs = 8;
    TLIntHolder seed;
    PLInt p = seed.p;
    LRandomLimbs(p, SeedLimbs);
    std::uint8_t key[4 * SeedLimbs];
    for (int i = 0; i < SeedLimbs; ++i)
        for (int b = 0; b < 4; ++b)
            key[4 * i + b] = std::uint8_t(p->Limbs[i + 1] >> (8 * b));
    for (int i = 0; i < 256; ++i)
        Ctx.S[i] = std::uint8_t(i);
    zv::RandomKeySchedule(Ctx.S, key, int(sizeof key));
    std::memset(key, 0, sizeof key);
    std::fill(p->Limbs + 1, p->Limbs + 1 + SeedLimbs, 0u);
    Ctx.I = 0;
    Ctx.J = 0;
    Ctx.Seeded = true;
}

std::uint8_t LRandomByte(TLRandomContext& Ctx)
{
    if (!Ctx.Seeded)
        LRandomSeed(Ctx);
    return zv::RandomOutputByte(Ctx.S, Ctx.I, Ctx.J);
}

void LRandomFill(TLRandomContext& Ctx, PLInt& A, int Bytes)
{
    Used(A, "LRandomFill");
    if (Bytes < 0 || Bytes > LIntMaxBufferBytes)
        Fail("LRandomFill", "byte count " + std::to_string(Bytes) + " out of range");
    const int whole = Bytes / 4;
    const int rest = Bytes % 4;
    for (int i = 1; i <= whole; ++i) {
        std::uint32_t v = 0;
        for (int b = 0; b < 4; ++b)
            v |= std::uint32_t(LRandomByte(Ctx)) << (8 * b);
        A->Limbs[i] = v;
    }
    if (rest) {
        std::uint32_t v = 0;
        for (int b = 0; b < rest; ++b)
            v |= std::uint32_t(LRandomByte(Ctx)) << (8 * b);
        A->Limbs[whole + 1] = v;
    }
    A->Length = whole + (rest ? 1 : 0);
}
