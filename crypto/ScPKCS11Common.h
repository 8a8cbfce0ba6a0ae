// Names of the Cryptoki (PKCS#11 version 2) entry points, in the order of the standard's function list.
#pragma once

#include <array>

constexpr int CryptokiFunctionCount = 68;

extern const std::array<const char*, CryptokiFunctionCount> CryptokiFunctionNames;
