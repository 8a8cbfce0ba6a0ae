// RC2 in CBC mode, with as many effective key bits as the key has bits; and the error of the
// variable-length key set-ups.
#pragma once

#include "Shared/Exceptions.h"

#include <array>
#include <cstdint>
#include <vector>

// A key length out of range: "Invalid key size [<key length in bits> bits]".
ZV_DECLARE_EXCEPTION(EEncryptionError, Exception);

// 1 to 128 bytes.
using TRC2Key = std::vector<uint8_t>;
using TRC2IV = std::array<uint8_t, 8>;

struct TRC2Context {
    uint16_t ExpandedKey[64];
    uint8_t Chain[8];
    uint8_t Pending[8];
    int32_t PendingCount;
};

// A key of 0 or more than 128 bytes raises EEncryptionError.
void RC2InitEncrypt(TRC2Context& context, const TRC2Key& key, const TRC2IV& iv);
void RC2InitDecrypt(TRC2Context& context, const TRC2Key& key, const TRC2IV& iv);
bool RC2Encrypt(TRC2Context& context, const void* input, uint32_t inputSize, uint32_t& outputSize,
                void* output);
bool RC2Decrypt(TRC2Context& context, const void* input, uint32_t inputSize, uint32_t& outputSize,
                void* output);

namespace zv {
// Raises EEncryptionError for a key length out of range.
[[noreturn]] void RaiseInvalidKeySize(size_t keyBytes);
} // namespace zv
