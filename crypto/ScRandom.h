// An RC4-style random byte generator. Its state is a permutation of 0..255 and two indices; seeding runs
// a key schedule over the permutation, and every output byte steps the state once.
#pragma once

#include <cstdint>
#include <vector>

class TScRandom {
public:
    // Seeds from the clock and from the kernel's random source.
    TScRandom();

    // Resets the state to the identity permutation and keys it with Seed. An empty seed gives a
    // generator seeded as a new one is.
    void Randomize(const std::vector<std::uint8_t>& Seed);
    void RandomizeBuffer(const void* Buffer, int Count);
    // Mixes Count bytes into the current state; a count of 0 or less changes nothing.
    void Seed(const void* Buffer, int Count);
    void Generate(void* Buffer, int Count);
    std::vector<std::uint8_t> GenerateString(int Count);

    const std::uint8_t* State() const { return S; }
    std::int32_t IndexI() const { return I; }
    std::int32_t IndexJ() const { return J; }

private:
    std::uint8_t S[256];
    std::int32_t I = 0;
    std::int32_t J = 0;
};

namespace zv {

// Runs the key schedule over S with key bytes; each byte makes four entries of the 256-entry key array
// (the byte shifted right by 0 to 3 bits), cycling through the key. A key longer than the 64 bytes one
// pass takes is mixed in by further passes, 64 bytes each, so every byte counts. Count must be > 0.
void RandomKeySchedule(std::uint8_t* S, const std::uint8_t* Key, int Count);
// The next output byte of the state (S, I, J).
inline std::uint8_t RandomOutputByte(std::uint8_t* S, std::int32_t& I, std::int32_t& J)
{
    I = (I + 1) & 0xFF;
    J = (J + S[I]) & 0xFF;
    const std::uint8_t t = S[I];
    S[I] = S[J];
    S[J] = t;
    return S[(S[I] + S[J]) & 0xFF];
}
// Fills Buffer from the kernel's random source; raises EOSError when it cannot be read.
void ReadSystemRandom(void* Buffer, std::size_t Size);

} // namespace zv
