// A certificate as a server or a file presents it: loaded, checked against a small fixed store and its
// authority, and its bytes also read as the value of every extension kind.
#include "crypto/ScExtensionParser.h"
#include "crypto/ScX509Ext.h"
#include "fuzz/CryptoFixtures.h"

#include <exception>

// The fixtures are fetched before the first input, and each input is then used twice: first as a
// whole certificate, then as an extension value. The certificate half shares one try block, so a
// load that throws skips every check after it. Each extension kind has its own, so a refusal by
// one leaves the others to run.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    (void)zv::fuzz::CryptoFixtures::Get();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto& fx = zv::fuzz::CryptoFixtures::Get();
    try {
        TScX509Certificate cert;
        cert.LoadFromBuffer(data, int(size));
        TScCertificateStatusSet reason{};
        (void)fx.store->ValidateCertificate(&cert, reason, 0);
        (void)fx.store->IndexOfIssuer(&cert);
        (void)cert.ValidateWithCA(fx.ca.get());
        (void)cert.ValidateWithCA(fx.dsa.get());
        (void)cert.ValidateSelfSigned();
        (void)fx.leaf->ValidateWithCA(&cert);
        std::uint8_t a[600], b[600], c[600], d[600];
        // The calls take these sizes as variables and may change them, so they are set back to 600
        // before the next call.
        int as = sizeof a, bs = sizeof b, cs = sizeof c, ds = sizeof d;
        (void)cert.GetRSAParams(a, as, b, bs);
        as = bs = cs = ds = 600;
        (void)cert.GetDSSParams(a, as, b, bs, c, cs, d, ds);
        as = bs = 600;
        (void)cert.GetDSSSignature(a, as, b, bs);
        TScX509Certificate copy;
        cert.Clone(&copy, false);
    } catch (const Exception&) {
    }
    const std::string value(reinterpret_cast<const char*>(data), size);
    for (int kind = 0; kind <= ekCommonName; ++kind) {
        // A fresh set for each kind, so nothing parsed for one is left over for the next.
        TScCertificateExtensions set;
        try {
            TScExtensionParser parser;
            parser.Parse(value, set.Member(kind), kind);
            TScASN1ConstrainedTag tag;
            set.Member(kind)->SaveToTag(&tag);
        } catch (const Exception&) {
        }
    }
    return 0;
}
