// The RC4 stream cipher with a key of 1 to 256 bytes.
#pragma once

#include "crypto/ScRC2.h" // EEncryptionError

#include <cstdint>
#include <vector>

using TRC4Key = std::vector<uint8_t>;

struct TRC4Context {
    uint8_t J;      // running sum index
    uint8_t I;      // counter index
    uint8_t S[256]; // the permutation
};

// A key of 0 or more than 256 bytes raises EEncryptionError before the context is touched.
void RC4Init(TRC4Context& context, const TRC4Key& key);
// The key stream continues across calls; input and output may be the same buffer. A size of 0 or
// less produces nothing.
bool RC4Encrypt(TRC4Context& context, const void* input, void* output, int32_t size);
bool RC4Decrypt(TRC4Context& context, const void* input, void* output, int32_t size);
