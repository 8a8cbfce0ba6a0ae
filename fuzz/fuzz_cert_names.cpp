// A certificate's names as the API path judges them: its alternative names and subject read, matched
// against hosts of every form, and its name constraints read and applied to its own names.
#include "Threads/ScApiNames.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TScX509Certificate cert;
    try {
        cert.LoadFromBuffer(data, int(size));
    } catch (const Exception&) {
        return 0;
    }
    (void)zv::ReadCertificateNames(cert);
    for (const char* host : {"w.api.test", "api.test.", "xn--w.api.test", "127.0.0.1", "::1", "*.api.test"})
        (void)zv::CertificateMatchesHost(cert, host);
    zv::TScNameConstraintSet constraints;
    (void)constraints.Add(cert);
    (void)constraints.Fault(cert, true);
    (void)constraints.Fault(cert, false);
    return 0;
}
