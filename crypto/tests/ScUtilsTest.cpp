/*
 * Checks the conversion between big-endian byte buffers and LInt numbers in both directions, with
 * fixed values, with random ones compared against GMP, and with sizes beyond the limits.
 */
#include "crypto/ScUtils.h"
#include "crypto/tests/LIntTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(LIntBuffers, BigEndianBytesBecomeLimbsAndBack)
{
    LInt a;
    const Bytes five{1, 2, 3, 4, 5};
    BufferToLInt(a.p(), five.data(), int(five.size()));
    // Limbs count from 1 with the lowest first: the last four bytes form limb 1 and the remaining
    // 01 becomes limb 2. Going back writes whole limbs, hence eight bytes for five.
    ASSERT_EQ(a->Length, 2);
    EXPECT_EQ(a->Limbs[1], 0x02030405u);
    EXPECT_EQ(a->Limbs[2], 1u);

    Bytes out;
    int size = 0;
    LIntToBuffer(a, out, size);
    EXPECT_EQ(size, 8);
    EXPECT_EQ(out, (Bytes{0, 0, 0, 1, 2, 3, 4, 5}));

    const Bytes zeros{0, 0, 0, 0};
    BufferToLInt(a.p(), zeros.data(), 4);
    EXPECT_EQ(a->Length, 1);
    EXPECT_EQ(a->Limbs[1], 0u);
    BufferToLInt(a.p(), nullptr, 0);
    EXPECT_TRUE(LNull(a));
}

TEST(LIntBuffers, RoundTripsAgreeWithGmp)
{
    Operands gen(21);
    LInt a;
    Mpz expected, got;
    for (int i = 0; i < 500; ++i) {
        Bytes in(1 + gen.Next() % LIntMaxBufferBytes);
        for (auto& b : in)
            b = std::uint8_t(gen.Next());
        // Leading zero bytes must not change the value.
        if (i % 3 == 0)
            in[0] = 0;
        BufferToLInt(a.p(), in.data(), int(in.size()));
        mpz_import(expected, in.size(), 1, 1, 1, 0, in.data());
        ASSERT_TRUE(SameValue(a, expected)) << i;

        Bytes out;
        int size = 0;
        LIntToBuffer(a, out, size);
        ASSERT_EQ(size, 4 * a->Length);
        mpz_import(got, out.size(), 1, 1, 1, 0, out.data());
        ASSERT_EQ(mpz_cmp(got, expected), 0) << i;
    }
}

TEST(LIntBuffers, SizesAreCheckedBeforeAnyByteMoves)
{
    LInt a("1020304050607");  // two limbs: eight bytes
    Bytes out(8, 0xEE);
    int size = 7;
    // A buffer that is too small is left alone, and size comes back as the eight bytes needed.
    EXPECT_FALSE(LIntToBuffer(a, out.data(), size));
    EXPECT_EQ(size, 8);
    EXPECT_EQ(out, Bytes(8, 0xEE));
    size = 8;
    EXPECT_TRUE(LIntToBuffer(a, out.data(), size));
    EXPECT_EQ(out, (Bytes{0, 1, 2, 3, 4, 5, 6, 7}));

    // A value one byte beyond the capacity is refused; leading zero bytes before a full value are not.
    Bytes big(LIntMaxBufferBytes + 1, 0xFF);
    EXPECT_THROW(BufferToLInt(a.p(), big.data(), int(big.size())), ELIntError);
    big[0] = 0;
    BufferToLInt(a.p(), big.data(), int(big.size()));
    EXPECT_EQ(a->Length, LIntCapacity);
    EXPECT_EQ(LBitCount(a), 32 * LIntCapacity);
    EXPECT_THROW(BufferToLInt(a.p(), big.data(), -1), ELIntError);
    EXPECT_THROW(BufferToLInt(a.p(), nullptr, 4), ELIntError);

    // The length is forced out of range by hand; the large size makes sure it is this, not a short
    // buffer, that raises. It is put back before the number is destroyed.
    a->Length = LIntCapacity + 1;
    size = 1 << 20;
    EXPECT_THROW(LIntToBuffer(a, out.data(), size), ELIntError);
    a->Length = 1;
}

} // namespace
