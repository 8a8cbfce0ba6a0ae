// Keyed digests over MD5 and SHA-1 with a 64-byte block.
#pragma once

#include "crypto/ScMD.h"
#include "crypto/ScSHA.h"

#include <cstdint>
#include <string>

void HMACMD5OfBuffer(const void* buffer, uint32_t size, const std::string& key, TMD5Digest& digest);
void HMACMD5OfString(const std::string& message, const std::string& key, TMD5Digest& digest);
void HMACSHA1OfBuffer(const void* buffer, uint32_t size, const std::string& key, TSHA1Digest& digest);
void HMACSHA1OfString(const std::string& message, const std::string& key, TSHA1Digest& digest);
