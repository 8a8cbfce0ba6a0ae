// Helpers shared by the cryptographic code.
#pragma once

#include "crypto/ScMath.h"

#include <cstdint>
#include <vector>

// Reads Size bytes as an unsigned big-endian number into A (Sign unchanged). Leading zero bytes are
// skipped; a value longer than the capacity (LIntMaxBufferBytes significant bytes) raises ELIntError.
void BufferToLInt(PLInt& A, const void* Buffer, int Size);
// Writes 4 * Length bytes, top limb first and each limb most significant byte first, so leading zero bytes
// of the top limb are kept. On entry Size is the buffer's capacity; when it is too small, nothing is
// written, Size becomes the count needed and the result is false.
bool LIntToBuffer(PLInt A, void* Buffer, int& Size);
// The same into a byte vector that is sized to fit; Size is the count written.
void LIntToBuffer(PLInt A, std::vector<std::uint8_t>& Buffer, int& Size);
