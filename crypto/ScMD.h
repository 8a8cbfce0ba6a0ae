// MD5 (running context and one-call digests) and MD2 (one call only).
#pragma once

#include <array>
#include <cstdint>
#include <string>

// The four chaining values, each least significant byte first; MD2 uses the same shape.
using TMD5Digest = std::array<uint8_t, 16>;

struct TMD5Context {
    uint32_t CountLow;   // bytes hashed so far, as one 64-bit count
    uint32_t CountHigh;
    uint8_t Buffer[64];  // partial block not yet compressed
    int32_t BufferCount; // bytes held in Buffer, 0..63
    uint32_t ChainValues[4];
};

void MD5Init(TMD5Context& context);
void MD5Update(TMD5Context& context, const void* buffer, uint32_t size);
// Pads and finishes; the context must be initialised again before further use.
TMD5Digest MD5Final(TMD5Context& context);
void MD5OfBuffer(const void* buffer, uint32_t size, TMD5Digest& digest);
void MD5OfString(const std::string& text, TMD5Digest& digest);

void MD2OfBuffer(const void* buffer, uint32_t size, TMD5Digest& digest);
