// Long integers beside GMP: owning wrappers, conversions and random operands for the comparison tests.
#pragma once

#include "crypto/ScMath.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

class LInt {
public:
    LInt() { LCreate(p_); }
    explicit LInt(const char* hex, bool sign = true)
    {
        LCreate(p_);
        Set(hex, sign);
    }
    ~LInt() { LDestroy(p_); }
    LInt(const LInt&) = delete;
    LInt& operator=(const LInt&) = delete;

    PLInt& p() { return p_; }
    operator PLInt() const { return p_; }
    TLInt* operator->() const { return p_; }

    // Hexadecimal magnitude, most significant digit first.
    void Set(const std::string& hex, bool sign = true)
    {
        std::string h = hex;
        int n = 0;
        while (!h.empty()) {
            const std::size_t take = std::min<std::size_t>(8, h.size());
            p_->Limbs[++n] = std::uint32_t(std::stoul(h.substr(h.size() - take), nullptr, 16));
            h.resize(h.size() - take);
        }
        if (n == 0)
            p_->Limbs[++n] = 0;
        p_->Length = n;
        p_->Sign = sign;
    }

private:
    PLInt p_ = nullptr;
};

inline std::string HexOf(mpz_srcptr z)
{
    char* s = mpz_get_str(nullptr, 16, z);
    std::string r(s);
    void (*freefunc)(void*, std::size_t);
    mp_get_memory_functions(nullptr, nullptr, &freefunc);
    freefunc(s, r.size() + 1);
    return r.size() > 80 ? r.substr(0, 80) + "..." : r;
}

class Mpz {
public:
    Mpz() { mpz_init(z_); }
    explicit Mpz(long v) { mpz_init_set_si(z_, v); }
    ~Mpz() { mpz_clear(z_); }
    Mpz(const Mpz&) = delete;
    Mpz& operator=(const Mpz&) = delete;
    mpz_srcptr get() const { return z_; }
    operator mpz_ptr() { return z_; }
    operator mpz_srcptr() const { return z_; }

private:
    mpz_t z_;
};

// The signed value of a long integer (limbs 1..Length as they stand).
inline void ToMpz(mpz_ptr z, PLInt a)
{
    const int n = a->Length > 0 ? a->Length : 0;
    mpz_import(z, std::size_t(n), -1, sizeof(std::uint32_t), 0, 0, a->Limbs + 1);
    if (!a->Sign)
        mpz_neg(z, z);
}

inline void FromMpz(PLInt a, mpz_srcptr z)
{
    std::size_t count = 0;
    mpz_export(a->Limbs + 1, &count, -1, sizeof(std::uint32_t), 0, 0, z);
    if (count == 0) {
        a->Limbs[1] = 0;
        count = 1;
    }
    a->Length = int(count);
    a->Sign = mpz_sgn(z) >= 0;
}

// A result must equal the expected value and be normalised: at least one limb, no zero limb on top.
inline ::testing::AssertionResult SameValue(PLInt a, mpz_srcptr expected)
{
    Mpz got;
    ToMpz(got, a);
    if (a->Length < 1 || (a->Length > 1 && a->Limbs[a->Length] == 0))
        return ::testing::AssertionFailure() << "not normalised, Length " << a->Length;
    const bool zero = mpz_sgn(expected) == 0;
    if (mpz_cmp(got, expected) != 0 || (!zero && a->Sign != (mpz_sgn(expected) > 0)))
        return ::testing::AssertionFailure()
               << "got " << HexOf(got) << ", expected " << HexOf(expected);
    return ::testing::AssertionSuccess();
}

// Operands for the comparisons: runs of zero and all-one limbs make the carries and borrows travel, and
// the lengths spread over every scale up to the given limit.
class Operands {
public:
    explicit Operands(std::uint64_t seed) : rng_(seed) {}

    int Length(int maxLimbs)
    {
        // Log-uniform: short values are as common as long ones.
        int bits = 0;
        while ((1 << bits) < maxLimbs)
            ++bits;
        const int limit = 1 + int(rng_() % std::uint64_t(bits + 1));
        const int hi = std::min(maxLimbs, 1 << limit);
        return 1 + int(rng_() % std::uint64_t(hi));
    }

    std::uint32_t Limb()
    {
        switch (rng_() % 8) {
        case 0: return 0;
        case 1: return 0xFFFFFFFFu;
        case 2: return 0x80000000u;
        default: return std::uint32_t(rng_());
        }
    }

    // A value of exactly n limbs (the top one non-zero), with a random sign when asked.
    void Fill(PLInt a, int n, bool anySign = false)
    {
        for (int i = 1; i <= n; ++i)
            a->Limbs[i] = Limb();
        while (a->Limbs[n] == 0)
            a->Limbs[n] = std::uint32_t(rng_());
        a->Length = n;
        a->Sign = anySign ? (rng_() & 1) != 0 : true;
    }

    std::uint64_t Next() { return rng_(); }

private:
    std::mt19937_64 rng_;
};
