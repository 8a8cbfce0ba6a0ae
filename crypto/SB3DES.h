// Triple DES (encrypt-decrypt-encrypt with three independent keys) in CBC mode.
#pragma once

#include "crypto/ScDES.h"

#include <array>
#include <cstdint>

// Three DES keys in a row.
using TTripleDESKey = std::array<uint8_t, 24>;

struct TTripleDESContext {
    // Encryption: encrypt with key 1, decrypt with key 2, encrypt with key 3.
    // Decryption: decrypt with key 1, encrypt with key 2, decrypt with key 3, applied 3, 2, 1.
    uint32_t KeySchedule[3][32];
    uint8_t Chain[8];
    uint8_t Pending[8];
    int32_t PendingCount;
};

void TripleDESInitEncrypt(TTripleDESContext& context, const TTripleDESKey& key, const TDESIV& iv);
void TripleDESInitDecrypt(TTripleDESContext& context, const TTripleDESKey& key, const TDESIV& iv);
bool TripleDESEncrypt(TTripleDESContext& context, const void* input, uint32_t inputSize,
                      uint32_t& outputSize, void* output);
bool TripleDESDecrypt(TTripleDESContext& context, const void* input, uint32_t inputSize,
                      uint32_t& outputSize, void* output);
