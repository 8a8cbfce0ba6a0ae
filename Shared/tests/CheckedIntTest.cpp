/*
 * Pins the limits of the checked integer helpers: a result outside the type raises EIntOverflow, a
 * zero divisor EDivByZero, and a value or index out of range ERangeError. The last test checks
 * that an exception caught as its base still reports the derived name.
 */
#include "Shared/CheckedInt.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

using namespace zv;

TEST(CheckedInt, ArithmeticRaisesOnOverflowInsteadOfWrapping)
{
    EXPECT_EQ(CheckedAdd(INT_MAX - 1, 1), INT_MAX);
    EXPECT_THROW(CheckedAdd(INT_MAX, 1), EIntOverflow);
    EXPECT_THROW(CheckedSub(INT_MIN, 1), EIntOverflow);
    // The product is 2^32, too large for a 32-bit int.
    EXPECT_THROW(CheckedMul(1 << 16, 1 << 16), EIntOverflow);
    EXPECT_THROW(CheckedNeg(INT_MIN), EIntOverflow);
    // INT_MAX is one short of the quotient.
    EXPECT_THROW(CheckedDiv(INT_MIN, -1), EIntOverflow);
    EXPECT_THROW(CheckedDiv(1, 0), EDivByZero);
    EXPECT_THROW(CheckedSub(0u, 1u), EIntOverflow);
}

TEST(CheckedInt, ConversionsAndIndexesAreRangeChecked)
{
    EXPECT_EQ(CheckedCast<std::uint8_t>(255), 255);
    EXPECT_THROW(CheckedCast<std::uint8_t>(256), ERangeError);
    EXPECT_THROW(CheckedCast<std::uint32_t>(-1), ERangeError);
    std::vector<int> v{1, 2, 3};
    EXPECT_EQ(At(v, 2), 3);
    EXPECT_THROW(At(v, 3), ERangeError);
    EXPECT_THROW(At(v, -1), ERangeError);
}

TEST(Exceptions, ClassNameFollowsTheDerivedClass)
{
    try {
        throw ERangeError("x");
    } catch (const Exception& e) {
        EXPECT_STREQ(e.ClassName(), "ERangeError");
        EXPECT_EQ(e.Message(), "x");
    }
}
