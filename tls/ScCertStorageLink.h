// The one place where the secure client asks a certificate storage for its verdict. The storage
// classes live with the certificate code; until they are linked in, no storage can be set that this
// could consult, and a storage that cannot be consulted never approves a certificate.
#pragma once

#include <cstdint>

class TScCustomCertStorage;
class TScX509Certificate;

// The storage's validation of Certificate at the current moment: 0 valid, 1 self-signed, 2 invalid;
// Reason receives the storage's reason bits.
std::uint8_t ScValidateWithStorage(TScCustomCertStorage* Storage, TScX509Certificate* Certificate,
                                   std::uint8_t& Reason);
