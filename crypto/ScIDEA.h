// IDEA (128-bit key, 8.5 rounds) in CBC mode.
#pragma once

#include <array>
#include <cstdint>

using TIDEAKey = std::array<uint8_t, 16>;
using TIDEAIV = std::array<uint8_t, 8>;

struct TIDEAContext {
    // Encryption sub-keys, or their inverses in decryption order.
    uint16_t SubKeys[52];
    uint8_t Chain[8];
    uint8_t Pending[8];
    int32_t PendingCount;
};

void IDEAInitEncrypt(TIDEAContext& context, const TIDEAKey& key, const TIDEAIV& iv);
void IDEAInitDecrypt(TIDEAContext& context, const TIDEAKey& key, const TIDEAIV& iv);
bool IDEAEncrypt(TIDEAContext& context, const void* input, uint32_t inputSize, uint32_t& outputSize,
                 void* output);
bool IDEADecrypt(TIDEAContext& context, const void* input, uint32_t inputSize, uint32_t& outputSize,
                 void* output);
