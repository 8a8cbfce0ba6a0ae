// DES in CBC mode. Parity bits of the key are ignored.
#pragma once

#include <array>
#include <cstdint>

using TDESKey = std::array<uint8_t, 8>;
using TDESIV = std::array<uint8_t, 8>;

struct TDESContext {
    // 16 round keys, two words each, in the order the context's direction uses them.
    uint32_t KeySchedule[32];
    uint8_t Chain[8];    // last cipher block produced or consumed; the IV at the start
    uint8_t Pending[8];  // input not yet filling a block
    int32_t PendingCount;
};

void DESInitEncrypt(TDESContext& context, const TDESKey& key, const TDESIV& iv);
void DESInitDecrypt(TDESContext& context, const TDESKey& key, const TDESIV& iv);
// Both take any amount of input. When outputSize is below the whole blocks the call would produce,
// they set it to that size and return false without consuming anything.
bool DESEncrypt(TDESContext& context, const void* input, uint32_t inputSize, uint32_t& outputSize,
                void* output);
bool DESDecrypt(TDESContext& context, const void* input, uint32_t inputSize, uint32_t& outputSize,
                void* output);

namespace zv {
// The DES core, shared with triple DES.
void DESKeySchedule(const uint8_t* key, bool decrypt, uint32_t* schedule);
void DESBlock(const uint32_t* schedule, const uint8_t* in, uint8_t* out);
// Three DES passes between one initial and one final permutation.
void DESBlock3(const uint32_t* first, const uint32_t* second, const uint32_t* third,
               const uint8_t* in, uint8_t* out);
} // namespace zv
