#include "tls/ScCertStorageLink.h"

#include "crypto/ScCustomCertStorage.h"

std::uint8_t ScValidateWithStorage(TScCustomCertStorage* Storage, TScX509Certificate* Certificate,
                                   std::uint8_t& Reason)
{
    Reason = 0;
    // Nothing to ask counts as an issuer not found: a client that was given a storage refuses rather
    // than trusts.
    if (!Storage || !Certificate) {
        Reason = csrIssuerNotFound;
        return csInvalid;
    }
    TScCertificateStatusSet reasons = 0;
    const TScCertificateStatus status = Storage->ValidateCertificate(Certificate, reasons, 0);
    Reason = reasons;
    return static_cast<std::uint8_t>(status);
}
