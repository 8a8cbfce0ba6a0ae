// PKCS#12 files under the fixtures' password, and the certificate store's reading of one.
#include "crypto/ScCustomCertStorage.h"
#include "crypto/ScPKCS12.h"

#include <exception>

// The same bytes are read by the message and by the store in separate try blocks, so a refusal by
// the first does not keep the second from running.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        TScPKCS12Message message;
        message.Password = "Geheim-42";
        // Zero means the file was read; the certificates are looked at only then.
        if (message.LoadFromBuffer(data, int(size)) == 0)
            for (int i = 0; i < message.Certificates->GetCount(); ++i)
                (void)message.Certificates->GetCertificate(i)->HasPrivateKey();
    } catch (const Exception&) {
    }
    try {
        TScMemoryCertStorage store;
        (void)store.LoadFromBufferPFX(data, int(size), "Geheim-42");
    } catch (const Exception&) {
    }
    return 0;
}
