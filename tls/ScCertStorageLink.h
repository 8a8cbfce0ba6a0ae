// The one place where the secure client asks a certificate storage for its verdict.
#pragma once

#include <cstdint>

class TScCustomCertStorage;
class TScX509Certificate;

// The storage's validation of Certificate at the current moment: 0 valid, 1 self-signed, 2 invalid;
// Reason receives the storage's reason bits (expired, not yet valid, revoked, bad signature, issuer
// not found).
std::uint8_t ScValidateWithStorage(TScCustomCertStorage* Storage, TScX509Certificate* Certificate,
                                   std::uint8_t& Reason);
