// Long integers of fixed capacity: the arithmetic under RSA, DSA and Diffie-Hellman.
//
// A long integer is one heap block of fixed size (`TLInt`), reached through `PLInt`. Routines take their
// inputs as pointers and their result as a reference to a pointer variable that already holds a block made
// by `LCreate`; a routine may hand the variable one of its own blocks and free the old one, so callers never
// keep a second pointer to a result. A result must not be one of the inputs of the same call.
//
// Limbs are numbered 1..Length, least significant first (Limbs[0] is unused, so the index is the limb
// number). The magnitude is in base 2^32; `Sign` is true for a value >= 0.
//
// Values can come from a peer (a server's modulus, exponent or key share), so every routine refuses input it
// cannot handle with an `ELIntError` instead of writing past a block or looping without end: a zero divisor
// or modulus, a zero argument of the GCD, a value or buffer beyond the capacity.
#pragma once

#include "Shared/Exceptions.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Raised by the long-integer routines for input they cannot compute with.
ZV_DECLARE_EXCEPTION(ELIntError, Exception);

// Limbs per long integer (24,576 bits). Products need the sum of their operands' lengths, modular powers
// twice the modulus length, so a modulus may have at most LIntMaxModulusLimbs limbs.
constexpr int LIntCapacity = 768;
constexpr int LIntMaxModulusLimbs = LIntCapacity / 2;
// The longest big-endian buffer whose value fits (leading zero bytes beyond it are allowed).
constexpr int LIntMaxBufferBytes = LIntCapacity * 4;

struct TLInt {
    std::int32_t Length;
    std::uint32_t Limbs[LIntCapacity + 1];
    bool Sign;
};
using PLInt = TLInt*;

// Life cycle and moves.
void LCreate(PLInt& A);   // value +1
void LDestroy(PLInt& A);  // frees A, sets it to nullptr; nullptr is ignored

// Owns one long integer (value +1 at first) for the length of a scope. The routines may hand `p` one of
// their own blocks and free the old one, so `p` always holds exactly the block to free.
struct TLIntHolder {
    PLInt p = nullptr;
    TLIntHolder() { LCreate(p); }
    ~TLIntHolder() { LDestroy(p); }
    TLIntHolder(const TLIntHolder&) = delete;
    TLIntHolder& operator=(const TLIntHolder&) = delete;
};
void LZero(PLInt& A);     // value 0 (Length 1); Sign unchanged
void LCopy(PLInt& Dest, PLInt Src);
void LSwap(PLInt& A, PLInt& B);
void LTrim(PLInt& A);     // drops zero limbs at the top; zero ends with Length 0

// Tests; none changes its input.
bool LNull(PLInt A);
bool LEven(PLInt A);
bool LGreater(PLInt A, PLInt B);  // |A| > |B|
bool LEqual(PLInt A, PLInt B);    // same value; +0 equals -0
int LBitCount(PLInt A);
int LBitAt(PLInt A, int N);       // bit N of |A|, 1 = least significant

// Shifts.
void LShlBit(PLInt& A);
void LShrBit(PLInt& A);
void LShlBits(PLInt A, PLInt& Result, int N);  // Result = A * 2^N; Result's Sign unchanged
void LShlLimbs(PLInt& A, int N);
void LShrLimbs(PLInt& A, int N);

// Arithmetic.
void LAdd(PLInt A, PLInt B, PLInt& Result);
void LSub(PLInt A, PLInt B, PLInt& Result);
void LMultLimb(PLInt A, std::uint32_t W, PLInt Result);
void LAddLimb(PLInt A, std::uint32_t W, PLInt Result);
void LLimbProduct(std::uint32_t X, std::uint32_t Y, PLInt Result);
void LMult(PLInt A, PLInt B, PLInt& Result);
void LMod(PLInt A, PLInt B, PLInt& Result);      // |A| mod |B|, 0 <= Result < |B|
void LModBits(PLInt A, PLInt B, PLInt& Result);  // the same remainder
// G = gcd(X, Y); Inverse = D >= 0 with C*Y + D*X = G, so for G = 1 Inverse is X^-1 mod Y. Magnitudes are
// used; both must be non-zero and shorter than the capacity (intermediates need one limb more).
void LGCD(PLInt X, PLInt Y, PLInt& G, PLInt& Inverse);
// Result = A * B * 2^(-32k) mod N, k the limb count of N, NPrime = -N^-1 mod 2^32. Only the k lowest limbs
// of A take part. T1..T3 are scratch values of the caller; this implementation needs none of them.
void LMontgomeryMult(PLInt A, PLInt B, PLInt N, PLInt T1, PLInt T2, PLInt T3, std::uint32_t NPrime,
                     PLInt& Result);
// Result = |Base|^|Exponent| mod |Modulus|, for a modulus of at most LIntMaxModulusLimbs limbs. An exponent
// of zero gives 1 mod Modulus; an even modulus is computed without Montgomery products.
void LModPower(PLInt Base, PLInt Exponent, PLInt Modulus, PLInt& Result);
// Result = |Base1|^|Exponent1| * |Base2|^|Exponent2| mod |Modulus| under the same bounds, in one chain of
// squares for both powers (an odd modulus); this is what a DSA signature check costs.
void LModPower2(PLInt Base1, PLInt Exponent1, PLInt Base2, PLInt Exponent2, PLInt Modulus, PLInt& Result);

// A connection's own random byte stream, seeded from the process-wide generator on first use.
struct TLRandomContext {
    std::uint8_t S[256];
    std::int32_t I;
    std::int32_t J;
    bool Seeded = false;
};

// A = Count limbs from the process-wide generator, Length Count, Sign true (0 <= Count <= capacity).
void LRandomLimbs(PLInt& A, int Count);
// Reseeds Ctx: 256 bits from the process-wide generator key the identity permutation, every bit of them
// counting.
void LRandomSeed(TLRandomContext& Ctx);
std::uint8_t LRandomByte(TLRandomContext& Ctx);
// A = Bytes random bytes, little-endian, in Bytes div 4 limbs plus one for the remainder (none when the
// remainder is 0). The value is not trimmed and its Sign is unchanged; Bytes must fit the capacity.
void LRandomFill(TLRandomContext& Ctx, PLInt& A, int Bytes);
