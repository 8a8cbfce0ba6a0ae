/*
 * Exercises the long-integer routines on fixed edge values and on generated operands whose
 * expected results come from GMP. The generated tests fill LInt operands, copy them to Mpz with
 * ToMpz, let GMP compute the same function and compare with SameValue. Limbs are 32 bits wide and
 * stored from index 1 upwards, least significant first; Length says how many count. Where a
 * routine works on magnitudes, the GMP operands pass through mpz_abs first. The last test turns to
 * operands that must be refused with ELIntError and to the largest ones that must still work.
 */
#include "crypto/ScMath.h"
#include "crypto/tests/LIntTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

TEST(LInt, CreateGivesOneAndDestroyClearsTheVariable)
{
    PLInt a = nullptr;
    LCreate(a);
    EXPECT_EQ(a->Length, 1);
    EXPECT_EQ(a->Limbs[1], 1u);
    EXPECT_TRUE(a->Sign);
    LDestroy(a);
    EXPECT_EQ(a, nullptr);
    LDestroy(a);  // nil is ignored
}

TEST(LInt, ComparisonsUseMagnitudesAndTreatBothZeroFormsAsZero)
{
    // The second constructor argument is the sign, false for negative, so mz is a zero marked
    // negative. LGreater ranks -5 above 3 because it looks at magnitudes alone, while LEqual also
    // heeds the sign, except for zero.
    LInt m5("5", false), p3("3"), p5("5"), pz("0"), mz("0", false);
    EXPECT_TRUE(LGreater(m5, p3));
    EXPECT_FALSE(LGreater(p5, m5));
    EXPECT_TRUE(LEqual(pz, mz));
    EXPECT_FALSE(LEqual(p5, m5));
    EXPECT_TRUE(LEqual(p5, p5));

    LInt z("0");
    // Trimming a zero leaves no limbs at all, so the queries below must answer without a top limb
    // to look at.
    LTrim(z.p());
    EXPECT_EQ(z->Length, 0);
    EXPECT_TRUE(LNull(z));
    EXPECT_TRUE(LEven(z));
    EXPECT_EQ(LBitCount(z), 0);

    // A value with zero limbs on top (as random filling leaves it) is compared by its value.
    LInt padded("5");
    padded->Limbs[2] = 0;
    padded->Limbs[3] = 0;
    padded->Length = 3;
    EXPECT_TRUE(LEqual(padded, p5));
    EXPECT_FALSE(LGreater(padded, p5));
    LZero(padded.p());
    EXPECT_TRUE(LNull(padded));
}

TEST(LInt, BitsAndShifts)
{
    // The strings are hexadecimal, so 100000000 is 2^32. LBitAt counts bits from 1: the single set
    // bit of 2^32 is bit 33, and the positions 0 and 34 outside the number read as 0.
    LInt one("1"), two32("100000000"), z("0");
    EXPECT_EQ(LBitCount(one), 1);
    EXPECT_EQ(LBitAt(two32, 33), 1);
    EXPECT_EQ(LBitAt(two32, 32), 0);
    EXPECT_EQ(LBitAt(two32, 34), 0);
    EXPECT_EQ(LBitAt(two32, 0), 0);
    EXPECT_EQ(LBitCount(two32), 33);

    LShrBit(one.p());
    EXPECT_EQ(one->Length, 1);
    EXPECT_TRUE(LNull(one));

    // Doubling 2^31 carries into a second limb, so Length must grow to 2; halving must then move
    // the bit back and give that limb up again.
    LInt top("80000000");
    LShlBit(top.p());
    ASSERT_EQ(top->Length, 2);
    EXPECT_EQ(top->Limbs[1], 0u);
    EXPECT_EQ(top->Limbs[2], 1u);
    LShrBit(top.p());
    EXPECT_EQ(top->Length, 1);
    EXPECT_EQ(top->Limbs[1], 0x80000000u);

    // The counts lie on both sides of the limb boundary at 32; 100 is three whole limbs and 4
    // bits.
    LInt r, v("123456789abcdef");
    for (int n : {0, 1, 31, 32, 33, 100}) {
        LShlBits(v, r.p(), n);
        Mpz expected, src;
        ToMpz(src, v);
        mpz_mul_2exp(expected, src, n);
        EXPECT_TRUE(SameValue(r, expected)) << n;
    }

    // v has two limbs, so moving it up by two makes four and puts its old low limb at index 3. The
    // later shift down by 5 exceeds the length and must give zero.
    LShlLimbs(v.p(), 2);
    EXPECT_EQ(v->Length, 4);
    EXPECT_EQ(v->Limbs[1], 0u);
    EXPECT_EQ(v->Limbs[3], 0x89abcdefu);
    LShrLimbs(v.p(), 2);
    EXPECT_EQ(v->Length, 2);
    EXPECT_EQ(v->Limbs[1], 0x89abcdefu);
    LShrLimbs(v.p(), 5);
    EXPECT_TRUE(LNull(v));
}

TEST(LInt, SmallCases)
{
    struct Case {
        const char* a;
        const char* b;
        const char* mod;
    };
    // Remainders by both routines, on magnitudes.
    for (const Case& c : std::vector<Case>{{"6", "3", "0"}, {"3", "3", "0"}, {"2", "3", "2"}, {"7", "3", "1"}}) {
        LInt a(c.a), b(c.b), r;
        Mpz expected;
        mpz_set_str(expected, c.mod, 16);
        LMod(a, b, r.p());
        EXPECT_TRUE(SameValue(r, expected)) << c.a << " mod " << c.b;
        LModBits(a, b, r.p());
        EXPECT_TRUE(SameValue(r, expected)) << c.a << " mod " << c.b;
    }

    LInt m3("3", false), p4("4"), m4("4", false), r;
    LMult(m3, p4, r.p());
    EXPECT_TRUE(SameValue(r, Mpz(-12)));
    LMult(m3, m4, r.p());
    EXPECT_TRUE(SameValue(r, Mpz(12)));

    // An even exponent and repeated multiplication agree.
    LInt three("3"), seven("7"), e4("4"), e5("5");
    // 3^4 = 81 = 11*7 + 4 and 3^5 = 243 = 34*7 + 5. The exponents are 100 and 101 in binary, so
    // one ends in a zero bit and the other in a one.
    LModPower(three, e4, seven, r.p());
    EXPECT_TRUE(SameValue(r, Mpz(4)));
    LModPower(three, e5, seven, r.p());
    EXPECT_TRUE(SameValue(r, Mpz(5)));

    // (2^32 - 1)^2 = 0xFFFFFFFE00000001 is the largest product of two limbs and fills both result
    // limbs. 3 * 5 fits in one, and Length must then be 1 without a zero limb on top.
    LLimbProduct(0xFFFFFFFFu, 0xFFFFFFFFu, r);
    EXPECT_EQ(r->Length, 2);
    EXPECT_EQ(r->Limbs[1], 1u);
    EXPECT_EQ(r->Limbs[2], 0xFFFFFFFEu);
    LLimbProduct(3, 5, r);
    EXPECT_EQ(r->Length, 1);
    EXPECT_EQ(r->Limbs[1], 15u);
}

TEST(LInt, SignedSumsDifferencesAndProductsAgreeWithGmp)
{
    Operands gen(11);
    LInt a, b, r;
    Mpz za, zb, expected;
    for (int i = 0; i < 3000; ++i) {
        // Half the capacity for each operand keeps their product within LIntCapacity; a longer
        // pair could end in ELIntError instead of a result.
        gen.Fill(a, gen.Length(LIntCapacity / 2), true);
        gen.Fill(b, gen.Length(LIntCapacity / 2), true);
        if (i % 10 == 0)
            LCopy(b.p(), a);  // equal magnitudes cancel
        ToMpz(za, a);
        ToMpz(zb, b);

        LAdd(a, b, r.p());
        mpz_add(expected, za, zb);
        ASSERT_TRUE(SameValue(r, expected)) << "sum " << i;
        LSub(a, b, r.p());
        mpz_sub(expected, za, zb);
        ASSERT_TRUE(SameValue(r, expected)) << "difference " << i;
        LMult(a, b, r.p());
        mpz_mul(expected, za, zb);
        ASSERT_TRUE(SameValue(r, expected)) << "product " << i;

        // The limb is unsigned but a may be negative, so adding it can shrink the magnitude or
        // flip the sign: -3 + 5 = 2.
        const std::uint32_t w = gen.Limb();
        LMultLimb(a, w, r);
        mpz_mul_ui(expected, za, w);
        ASSERT_TRUE(SameValue(r, expected)) << "limb product " << i;
        LAddLimb(a, w, r);
        mpz_add_ui(expected, za, w);
        ASSERT_TRUE(SameValue(r, expected)) << "limb sum " << i;
    }
    // Squaring takes the same long integer twice.
    gen.Fill(a, LIntCapacity / 2);
    ToMpz(za, a);
    LMult(a, a, r.p());
    mpz_mul(expected, za, za);
    EXPECT_TRUE(SameValue(r, expected));
}

TEST(LInt, RemaindersAgreeWithGmpUpToFullCapacity)
{
    Operands gen(12);
    LInt a, b, r;
    Mpz za, zb, expected;
    for (int i = 0; i < 3000; ++i) {
        const int an = i < 20 ? LIntCapacity : gen.Length(LIntCapacity);
        gen.Fill(a, an, true);
        // Every seventh divisor has a single limb. Signs vary, but LMod divides magnitudes: -7 by
        // 3 gives 1, where mpz_mod on the signed value would give 2, hence the mpz_abs calls.
        gen.Fill(b, i % 7 == 0 ? 1 : gen.Length(an + 2), true);
        ToMpz(za, a);
        ToMpz(zb, b);
        mpz_abs(za, za);
        mpz_abs(zb, zb);
        mpz_mod(expected, za, zb);
        LMod(a, b, r.p());
        ASSERT_TRUE(SameValue(r, expected)) << i;
        if (i % 10 == 0) {
            LModBits(a, b, r.p());
            ASSERT_TRUE(SameValue(r, expected)) << i;
        }
    }
}

TEST(LInt, GcdAndInverseAgreeWithGmp)
{
    Operands gen(13);
    LInt x, y, g, inv, t;
    Mpz zx, zy, zg, zinv, check;
    for (int i = 0; i < 3000; ++i) {
        // Mostly short operands (the method is quadratic in bits); a few near the limit.
        const int maxLimbs = i < 3 ? LIntCapacity - 1 : (i % 50 == 0 ? 64 : 12);
        // The bound stays at LIntCapacity - 1 or less because LGCD refuses the full-capacity value
        // of the last test.
        gen.Fill(x, gen.Length(maxLimbs));
        gen.Fill(y, gen.Length(maxLimbs));
        if (i % 5 == 0) {
            // Shared factors, including powers of two.
            LInt f;
            gen.Fill(f, 1 + int(gen.Next() % 3));
            // Clearing the low bit makes the factor even. A one-limb factor of 1 would become 0
            // and wipe out both operands, so 2 takes its place.
            f->Limbs[1] &= ~1u;
            if (LNull(f))
                f->Limbs[1] = 2;
            LMult(x, f, t.p());
            LCopy(x.p(), t);
            LMult(y, f, t.p());
            LCopy(y.p(), t);
        }
        ToMpz(zx, x);
        ToMpz(zy, y);
        LGCD(x, y, g.p(), inv.p());
        mpz_gcd(zg, zx, zy);
        ASSERT_TRUE(SameValue(g, zg)) << i;
        // D*X = G (mod Y), 0 <= D < Y; for coprime operands D is the inverse.
        ToMpz(zinv, inv);
        ASSERT_GE(mpz_sgn(zinv.get()), 0);
        ASSERT_LT(mpz_cmp(zinv, zy), 0) << i;
        // The relation is checked instead of a fixed D because D is not unique without
        // coprimality. For X = 6 and Y = 4, G is 2, and both D = 1 (6 - 2 = 4) and D = 3 (18 - 2 =
        // 16) satisfy it.
        mpz_mul(check, zinv, zx);
        mpz_sub(check, check, zg);
        ASSERT_TRUE(mpz_divisible_p(check, zy)) << i;
        if (mpz_cmp_ui(zg.get(), 1) == 0) {
            ASSERT_NE(mpz_invert(check, zx, zy), 0);
            ASSERT_TRUE(SameValue(inv, check)) << i;
        }
    }
}

TEST(LInt, MontgomeryProductAgreesWithGmp)
{
    Operands gen(14);
    LInt a, b, n, r, t1, t2, t3;
    Mpz za, zb, zn, expected, rinv;
    for (int i = 0; i < 3000; ++i) {
        const int k = gen.Length(LIntMaxModulusLimbs);
        gen.Fill(n, k);
        // Montgomery reduction needs an odd modulus: only then do -N^-1 mod 2^32 and the inverse
        // of the radix below exist.
        n->Limbs[1] |= 1;
        ToMpz(zn, n);
        gen.Fill(a, gen.Length(k));
        gen.Fill(b, gen.Length(k));
        ToMpz(za, a);
        ToMpz(zb, b);
        // Both factors are brought below n, as the method expects; then a * b < n * 2^(32k) and at
        // most one final subtraction is needed.
        mpz_mod(za, za, zn);
        mpz_mod(zb, zb, zn);
        FromMpz(a, za);
        FromMpz(b, zb);
        // NPrime = -N^-1 mod 2^32.
        std::uint32_t inv = n->Limbs[1];
        // Newton's iteration: an odd number is its own inverse modulo 8, so the start is right in
        // 3 bits and each step doubles that to 6, 12, 24, 48. Four steps pass 32 bits and the
        // fifth changes nothing. Unsigned wraparound does the reduction modulo 2^32.
        for (int j = 0; j < 5; ++j)
            inv *= 2 - n->Limbs[1] * inv;
        LMontgomeryMult(a, b, n, t1, t2, t3, 0u - inv, r.p());
        // Expected: a * b * 2^(-32k) mod n.
        Mpz radix;
        mpz_setbit(radix, 32 * std::size_t(k));
        ASSERT_NE(mpz_invert(rinv, radix, zn), 0);
        mpz_mul(expected, za, zb);
        mpz_mul(expected, expected, rinv);
        mpz_mod(expected, expected, zn);
        ASSERT_TRUE(SameValue(r, expected)) << i;
    }
}

TEST(LInt, ModularPowersAgreeWithGmpUpToTheLargestModulus)
{
    Operands gen(15);
    LInt base, e, m, r;
    Mpz zb, ze, zm, expected;
    // Computes the power both ways from whatever base, e and m hold at the call, and attaches the
    // case to the result for ASSERT_TRUE to print. LModPower takes the magnitude of the base:
    // (-2)^3 mod 7 counts as 8 mod 7 = 1, not 6.
    auto check = [&](int i) {
        ToMpz(zb, base);
        ToMpz(ze, e);
        ToMpz(zm, m);
        mpz_abs(zb, zb);
        mpz_powm(expected, zb, ze, zm);
        LModPower(base, e, m, r.p());
        return SameValue(r, expected) << " case " << i << ", modulus of " << m->Length << " limbs";
    };
    for (int i = 0; i < 3000; ++i) {
        // Every hundredth modulus may be as long as the largest; those get short exponents.
        const bool wide = i % 100 == 50;
        const int k = gen.Length(wide ? LIntMaxModulusLimbs : 40);
        gen.Fill(m, k);
        if (i % 8 != 0)
            m->Limbs[1] |= 1;  // even moduli take the path without Montgomery products
        gen.Fill(base, gen.Length(2 * k), true);
        gen.Fill(e, gen.Length(wide ? 2 : k));
        if (i % 10 == 0)
            e->Limbs[1] &= ~0xFFu;  // trailing zero bits
        ASSERT_TRUE(check(i));
    }
    // Largest modulus: short exponents, and one exponent as long as the modulus.
    for (int i = 0; i < 4; ++i) {
        gen.Fill(m, LIntMaxModulusLimbs);
        m->Limbs[1] |= 1;
        gen.Fill(base, LIntCapacity, i % 2 == 0);
        gen.Fill(e, i == 0 ? LIntMaxModulusLimbs : 2);
        ASSERT_TRUE(check(i));
    }
    // A power whose exponent is zero is 1, reduced by the modulus; a zero base stays zero.
    LInt zero("0"), one("1"), five("5");
    LModPower(five, zero, m, r.p());
    EXPECT_TRUE(SameValue(r, Mpz(1)));
    LModPower(five, zero, one, r.p());
    EXPECT_TRUE(SameValue(r, Mpz(0)));
    LModPower(zero, five, m, r.p());
    EXPECT_TRUE(SameValue(r, Mpz(0)));
}

TEST(LInt, ProductsOfTwoPowersAgreeWithGmp)
{
    Operands gen(16);
    LInt b1, e1, b2, e2, m, r;
    Mpz z1, z2, ze1, ze2, zm, p1, p2, expected;
    // GMP computes the two powers apart and multiplies the residues, while LModPower2 gets all
    // operands in one call. For 2^3 * 3^2 mod 7 that is 1 * 2 = 2, the same as 72 mod 7.
    auto check = [&](int i) {
        ToMpz(z1, b1);
        ToMpz(z2, b2);
        ToMpz(ze1, e1);
        ToMpz(ze2, e2);
        ToMpz(zm, m);
        mpz_abs(z1, z1);
        mpz_abs(z2, z2);
        mpz_powm(p1, z1, ze1, zm);
        mpz_powm(p2, z2, ze2, zm);
        mpz_mul(expected, p1, p2);
        mpz_mod(expected, expected, zm);
        LModPower2(b1, e1, b2, e2, m, r.p());
        return SameValue(r, expected) << " case " << i << ", modulus of " << m->Length << " limbs";
    };
    LInt zero("0");
    for (int i = 0; i < 1500; ++i) {
        const bool wide = i % 100 == 50;
        const int k = gen.Length(wide ? LIntMaxModulusLimbs : 40);
        gen.Fill(m, k);
        if (i % 8 != 0)
            m->Limbs[1] |= 1;  // even moduli take the two powers one after the other
        gen.Fill(b1, gen.Length(2 * k), true);
        gen.Fill(b2, gen.Length(2 * k), true);
        // Exponents of different lengths, so that one scan runs out before the other.
        gen.Fill(e1, gen.Length(wide ? 2 : k));
        gen.Fill(e2, gen.Length(wide ? 2 : k));
        // Rounds 1 to 5 of every 16 force the degenerate inputs: an exponent of zero on either
        // side, a base of zero, and two identical powers, whose product is a square. They run with
        // odd moduli, since none of these indexes is a multiple of 8.
        switch (i % 16) {
        case 1: LCopy(e1.p(), zero); break;
        case 2: LCopy(e2.p(), zero); break;
        case 3: LCopy(b1.p(), zero); break;
        case 4: LCopy(b2.p(), m); break;  // a base that reduces to zero
        case 5: LCopy(b2.p(), b1); LCopy(e2.p(), e1); break;
        default: break;
        }
        ASSERT_TRUE(check(i));
    }
}

// Values from a peer can be zero or oversized: every such case ends with the defined error, never a
// write past the block or an endless loop.
TEST(LInt, HostileOperandsRaiseTheDefinedError)
{
    LInt zero("0"), one("1"), five("5"), seven("7"), full, half, r, g, t1, t2, t3;
    Operands gen(16);
    gen.Fill(full, LIntCapacity);
    gen.Fill(half, LIntMaxModulusLimbs + 1);
    // With the top bit of the top limb set, full has no room left: doubling it or adding it to
    // itself must carry out of the block.
    full->Limbs[LIntCapacity] |= 0x80000000u;
    LInt corrupt("5");
    corrupt->Length = LIntCapacity + 1;
    LInt unnormalisedZero("0");
    // A zero spread over three limbs: the zero check has to look at the limbs, since Length alone
    // does not show it.
    unnormalisedZero->Length = 3;
    unnormalisedZero->Limbs[2] = unnormalisedZero->Limbs[3] = 0;

    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const std::vector<Case> cases = {
        {"remainder by zero", [&] { LMod(five, zero, r.p()); }},
        {"remainder by unnormalised zero", [&] { LMod(five, unnormalisedZero, r.p()); }},
        {"bitwise remainder by zero", [&] { LModBits(five, zero, r.p()); }},
        {"power modulo zero", [&] { LModPower(five, seven, zero, r.p()); }},
        {"power modulo an oversized modulus", [&] { LModPower(five, seven, half, r.p()); }},
        {"Montgomery product modulo zero", [&] { LMontgomeryMult(five, five, zero, t1, t2, t3, 1, r.p()); }},
        {"GCD with zero first", [&] { LGCD(zero, seven, g.p(), r.p()); }},
        {"GCD with zero second", [&] { LGCD(seven, zero, g.p(), r.p()); }},
        {"GCD of a full-capacity value", [&] { LGCD(full, seven, g.p(), r.p()); }},
        {"product beyond capacity", [&] { LMult(full, seven, r.p()); }},
        {"sum beyond capacity", [&] { LAdd(full, full, r.p()); }},
        {"limb product beyond capacity", [&] { LMultLimb(full, 2, r); }},
        {"doubling beyond capacity", [&] { LShlBit(full.p()); }},
        {"bit shift beyond capacity", [&] { LShlBits(one, r.p(), 32 * LIntCapacity); }},
        {"negative bit shift", [&] { LShlBits(one, r.p(), -1); }},
        {"limb shift beyond capacity", [&] { LShlLimbs(r.p(), LIntCapacity); }},
        {"length beyond the block", [&] { LAdd(corrupt, one, r.p()); }},
        {"copy of a length beyond the block", [&] { LCopy(r.p(), corrupt); }},
        {"result not created", [&] { PLInt none = nullptr; LMod(five, seven, none); }},
    };
    for (const Case& c : cases) {
        // r is itself the input of the limb shift, and a failed case may leave it half written, so
        // every case starts from 1.
        LCopy(r.p(), one);
        try {
            c.run();
            ADD_FAILURE() << c.name << ": no error";
        } catch (const ELIntError& e) {
            EXPECT_FALSE(e.Message().empty()) << c.name;
            EXPECT_STREQ(e.ClassName(), "ELIntError");
        }
    }
    // Limits themselves are fine: a full-capacity value shifted into the top bit, and the largest modulus.
    LInt ok;
    // Shifting 1 by n sets bit n + 1, so 32 * LIntCapacity - 1 is the largest count that fits; one
    // more is the failing case in the table.
    LShlBits(one, ok.p(), 32 * LIntCapacity - 1);
    EXPECT_EQ(LBitCount(ok), 32 * LIntCapacity);
    EXPECT_EQ(ok->Length, LIntCapacity);
    LInt largest;
    gen.Fill(largest, LIntMaxModulusLimbs);
    LModPower(full, seven, largest, r.p());
    EXPECT_LE(r->Length, LIntMaxModulusLimbs);
}

} // namespace
