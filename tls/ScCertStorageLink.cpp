#include "tls/ScCertStorageLink.h"

// Without the storage classes there is nothing to ask: the certificate counts as invalid with its
// issuer not found, so a client that was given a storage refuses rather than trusts.
std::uint8_t ScValidateWithStorage(TScCustomCertStorage*, TScX509Certificate*, std::uint8_t& Reason)
{
    Reason = 0x20;
    return 2;
}
