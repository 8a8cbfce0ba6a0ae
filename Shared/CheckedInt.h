// Overflow-checked integer arithmetic and range-checked conversions and indexes.
// A violation raises instead of wrapping or reading past the end.
#pragma once

#include "Shared/Exceptions.h"

#include <concepts>
#include <cstddef>
#include <limits>
#include <utility>

namespace zv {

[[noreturn]] inline void RaiseOverflow() { throw EIntOverflow("Arithmetic overflow"); }
[[noreturn]] inline void RaiseRangeError() { throw ERangeError("Range check error"); }

template <std::integral T>
T CheckedAdd(T a, T b)
{
    T r;
    if (__builtin_add_overflow(a, b, &r))
        RaiseOverflow();
    return r;
}

template <std::integral T>
T CheckedSub(T a, T b)
{
    T r;
    if (__builtin_sub_overflow(a, b, &r))
        RaiseOverflow();
    return r;
}

template <std::integral T>
T CheckedMul(T a, T b)
{
    T r;
    if (__builtin_mul_overflow(a, b, &r))
        RaiseOverflow();
    return r;
}

template <std::integral T>
T CheckedDiv(T a, T b)
{
    if (b == 0)
        throw EDivByZero("Division by zero");
    if constexpr (std::is_signed_v<T>)
        if (a == std::numeric_limits<T>::min() && b == T(-1))
            RaiseOverflow();
    return a / b;
}

template <std::integral T>
T CheckedNeg(T a)
{
    return CheckedSub(T(0), a);
}

// Converts between integer types; a value the target cannot hold is a range error.
template <std::integral To, std::integral From>
To CheckedCast(From v)
{
    if (!std::in_range<To>(v))
        RaiseRangeError();
    return static_cast<To>(v);
}

// Checks 0 <= index < count and gives the index as size_t.
template <std::integral I>
std::size_t CheckedIndex(I index, std::size_t count)
{
    if constexpr (std::is_signed_v<I>)
        if (index < 0)
            RaiseRangeError();
    if (static_cast<std::make_unsigned_t<I>>(index) >= count)
        RaiseRangeError();
    return static_cast<std::size_t>(index);
}

// Element access with the runtime's range check, for any random-access container.
template <class C, std::integral I>
decltype(auto) At(C& container, I index)
{
    return container[CheckedIndex(index, std::size(container))];
}

} // namespace zv
