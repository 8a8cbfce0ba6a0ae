// AES with 128-bit and 256-bit keys in CBC mode.
#pragma once

#include <array>
#include <cstdint>

using TAES128Key = std::array<uint8_t, 16>;
using TAES256Key = std::array<uint8_t, 32>;
using TAESIV = std::array<uint8_t, 16>;

// Decryption contexts hold the round keys of the equivalent inverse cipher: the expanded keys with
// InvMixColumns applied to every round key but the first and the last.
struct TAES128Context {
    uint32_t RoundKeys[44];
    uint8_t Chain[16];
    uint8_t Pending[16];
    int32_t PendingCount;
};

struct TAES256Context {
    uint32_t RoundKeys[60];
    uint8_t Chain[16];
    uint8_t Pending[16];
    int32_t PendingCount;
};

void AES128InitEncrypt(TAES128Context& context, const TAES128Key& key, const TAESIV& iv);
void AES128InitDecrypt(TAES128Context& context, const TAES128Key& key, const TAESIV& iv);
bool AES128Encrypt(TAES128Context& context, const void* input, uint32_t inputSize,
                   uint32_t& outputSize, void* output);
bool AES128Decrypt(TAES128Context& context, const void* input, uint32_t inputSize,
                   uint32_t& outputSize, void* output);

void AES256InitEncrypt(TAES256Context& context, const TAES256Key& key, const TAESIV& iv);
void AES256InitDecrypt(TAES256Context& context, const TAES256Key& key, const TAESIV& iv);
bool AES256Encrypt(TAES256Context& context, const void* input, uint32_t inputSize,
                   uint32_t& outputSize, void* output);
bool AES256Decrypt(TAES256Context& context, const void* input, uint32_t inputSize,
                   uint32_t& outputSize, void* output);
