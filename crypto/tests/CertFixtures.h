// Certificates, keys and revocation lists of the fixture files, loaded through our code and through
// libcrypto, shared by the storage, PKCS#7 and PKCS#12 tests.
#pragma once

#include "crypto/ScASN1Tree.h"
#include "crypto/ScCRL.h"
#include "crypto/ScRDN.h"
#include "crypto/ScX509.h"
#include "crypto/tests/CertTestUtil.h"

#include <openssl/x509.h>

#include <ctime>
#include <memory>

namespace zv::test {

inline std::unique_ptr<TScX509Certificate> LoadCert(const Bytes& der)
{
    auto c = std::make_unique<TScX509Certificate>();
    c->LoadFromBuffer(der.data(), int(der.size()));
    return c;
}

inline std::unique_ptr<TScX509Certificate> FixtureCert(const std::string& name)
{
    return LoadCert(ReadFixture(name));
}

inline std::unique_ptr<TScX509Certificate> FixtureCertWithKey(const std::string& cert, const std::string& key)
{
    auto c = FixtureCert(cert);
    const Bytes k = ReadFixture(key);
    c->LoadPrivateKeyFromBuffer(k.data(), int(k.size()));
    return c;
}

struct X509CrlFree {
    void operator()(X509_CRL* c) const { X509_CRL_free(c); }
};
using CrlPtr = std::unique_ptr<X509_CRL, X509CrlFree>;

struct X509Free {
    void operator()(X509* c) const { X509_free(c); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

inline CrlPtr OpenSSLCrl(const Bytes& der)
{
    const unsigned char* p = der.data();
    return CrlPtr(d2i_X509_CRL(nullptr, &p, long(der.size())));
}

inline X509Ptr OpenSSLCert(const Bytes& der)
{
    const unsigned char* p = der.data();
    return X509Ptr(d2i_X509(nullptr, &p, long(der.size())));
}

// A name as libcrypto encodes it, read into our attribute list.
inline void LoadName(const X509_NAME* name, TScRelativeDistinguishedName& target)
{
    unsigned char* der = nullptr;
    const int n = i2d_X509_NAME(name, &der);
    TScASN1ConstrainedTag root;
    root.LoadFromBuffer(der, n);
    OPENSSL_free(der);
    target.LoadFromTag(root.GetConstrained(0));
}

// A revocation list's issuer and revoked serial numbers as libcrypto reads them, put into our list.
inline void FillFromOpenSSL(TScCertificateRevocationList& list, X509_CRL* crl)
{
    LoadName(X509_CRL_get_issuer(crl), *list.Issuer);
    STACK_OF(X509_REVOKED)* revoked = X509_CRL_get_REVOKED(crl);
    for (int i = 0; i < sk_X509_REVOKED_num(revoked); ++i) {
        unsigned char* p = nullptr;
        const int n = i2d_ASN1_INTEGER(X509_REVOKED_get0_serialNumber(sk_X509_REVOKED_value(revoked, i)), &p);
        list.Items.Add(new TScCRLEntry{TBytes(p + 2, p + n)}); // content octets
        OPENSSL_free(p);
    }
}

inline std::time_t ToTimeT(TDateTime t)
{
    return std::time_t((t - 25569.0) * 86400.0 + 0.5);
}

} // namespace zv::test
