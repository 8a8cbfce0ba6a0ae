#include "crypto/ScUtils.h"

#include <algorithm>
#include <string>

void BufferToLInt(PLInt& A, const void* Buffer, int Size)
{
    if (!A)
        throw ELIntError("BufferToLInt: long integer not created");
    if (Size < 0 || (Size > 0 && !Buffer))
        throw ELIntError("BufferToLInt: invalid buffer size " + std::to_string(Size));
    const auto* p = static_cast<const std::uint8_t*>(Buffer);
    // Leading zero bytes (a DER integer's sign byte, padding) carry no value.
    while (Size > 0 && *p == 0) {
        ++p;
        --Size;
    }
    if (Size > LIntMaxBufferBytes)
        throw ELIntError("BufferToLInt: " + std::to_string(Size) + " significant bytes exceed the capacity of " +
                         std::to_string(LIntMaxBufferBytes));
    const int limbs = (Size + 3) / 4;
    for (int i = 1; i <= limbs; ++i) {
        // Limb i is made of the bytes ending 4(i-1) bytes before the end of the buffer.
        const int end = Size - 4 * (i - 1);
        const int start = std::max(end - 4, 0);
        std::uint32_t v = 0;
        for (int k = start; k < end; ++k)
            v = (v << 8) | p[k];
        A->Limbs[i] = v;
    }
    if (limbs == 0)
        A->Limbs[1] = 0;
    A->Length = std::max(limbs, 1);
}

bool LIntToBuffer(PLInt A, void* Buffer, int& Size)
{
    if (!A || A->Length > LIntCapacity)
        throw ELIntError("LIntToBuffer: invalid long integer");
    const int n = std::max(A->Length, 0);
    const int needed = 4 * n;
    if (Size < needed || (needed > 0 && !Buffer)) {
        Size = needed;
        return false;
    }
    auto* out = static_cast<std::uint8_t*>(Buffer);
    for (int i = n; i >= 1; --i) {
        const std::uint32_t v = A->Limbs[i];
        *out++ = std::uint8_t(v >> 24);
        *out++ = std::uint8_t(v >> 16);
        *out++ = std::uint8_t(v >> 8);
        *out++ = std::uint8_t(v);
    }
    Size = needed;
    return true;
}

void LIntToBuffer(PLInt A, std::vector<std::uint8_t>& Buffer, int& Size)
{
    if (!A || A->Length > LIntCapacity)
        throw ELIntError("LIntToBuffer: invalid long integer");
    Buffer.resize(4 * std::size_t(std::max(A->Length, 0)));
    Size = int(Buffer.size());
    LIntToBuffer(A, Buffer.data(), Size);
}
