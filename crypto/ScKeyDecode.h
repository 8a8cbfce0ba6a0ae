// The shape check shared by the private-key decoders.
#pragma once

#include "crypto/ScASN1Tree.h"

#include <vector>

namespace zv {

// The contents of the INTEGERs of the first element of Blob, when it is a SEQUENCE of exactly Count
// primitive INTEGERs whose first is the single byte 00; otherwise an empty vector.
std::vector<TBytes> DecodeKeyIntegers(const void* Blob, int BlobSize, int Count);

} // namespace zv
