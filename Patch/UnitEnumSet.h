// A set over a small enumeration (at most 32 values), stored as bits: bit n is the value n. The update
// files store such sets as lists of names, so the bit order is the order of the names there.
#pragma once

#include <cstdint>
#include <initializer_list>

template <class E>
class TEnumSet {
public:
    constexpr TEnumSet() = default;
    constexpr TEnumSet(std::initializer_list<E> values)
    {
        for (E v : values)
            Include(v);
    }

    constexpr bool Contains(E value) const { return (bits_ & Bit(value)) != 0; }
    constexpr void Include(E value) { bits_ |= Bit(value); }
    constexpr void Exclude(E value) { bits_ &= ~Bit(value); }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr void Clear() { bits_ = 0; }
    constexpr std::uint32_t Bits() const { return bits_; }
    // True when the two sets share a value.
    constexpr bool Intersects(TEnumSet other) const { return (bits_ & other.bits_) != 0; }

    constexpr TEnumSet operator+(E value) const
    {
        TEnumSet r = *this;
        r.Include(value);
        return r;
    }
    constexpr bool operator==(const TEnumSet&) const = default;

private:
    static constexpr std::uint32_t Bit(E value) { return std::uint32_t{1} << static_cast<unsigned>(value); }

    std::uint32_t bits_ = 0;
};
