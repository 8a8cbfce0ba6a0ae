// SHA-1: a running context for incremental hashing and one-call digests of buffers and strings.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// The five chaining values, each most significant byte first.
using TSHA1Digest = std::array<uint8_t, 20>;

struct TSHA1Context {
    uint32_t CountLow;   // bytes hashed so far, as one 64-bit count
    uint32_t CountHigh;
    uint8_t Buffer[64];  // partial block not yet compressed
    int32_t BufferCount; // bytes held in Buffer, 0..63
    uint32_t ChainValues[5];
};

void SHA1Init(TSHA1Context& context);
void SHA1Update(TSHA1Context& context, const void* buffer, uint32_t size);
// Pads and finishes; the context must be initialised again before further use.
TSHA1Digest SHA1Final(TSHA1Context& context);
void SHA1OfBuffer(const void* buffer, uint32_t size, TSHA1Digest& digest);
void SHA1OfString(const std::string& text, TSHA1Digest& digest);
