// An X.509 certificate (versions 1 to 3, DER) in memory: names, validity, algorithms, the subject's
// public key, the extensions and the signature; signature checks with RSA (MD2, MD5, SHA-1) or DSA; and
// an optional private key that belongs to the certificate.
#pragma once

#include "crypto/ScMD.h"
#include "crypto/ScPersistent.h"
#include "crypto/ScRDN.h"
#include "crypto/ScUtils.h"
#include "crypto/ScX509Ext.h"
#include "Shared/StringList.h"
#include "Shared/SysUtils.h"

#include <cstdint>
#include <memory>
#include <string>

// Algorithm identifiers of signatures and public keys.
enum : std::uint16_t {
    SC_X509_ALG_RSA = 0,
    SC_X509_ALG_MD2_RSA = 1,
    SC_X509_ALG_MD5_RSA = 2,
    SC_X509_ALG_SHA1_RSA = 3,
    SC_X509_ALG_DSA = 4,
    SC_X509_ALG_SHA1_DSA = 5,
    SC_X509_ALG_DH = 6,
    SC_X509_ALG_UNKNOWN = 65535,
};

// The id of an algorithm object identifier (content octets).
std::uint16_t X509AlgorithmByOID(const TBytes& OID);

// Whether a signature of this method can be checked here: RSA with MD2, MD5 or SHA-1, or DSA with SHA-1.
bool X509SignatureSupported(std::uint16_t Algorithm);
// The name a user reads for the signature method of an object identifier (content octets): "SHA-256"
// for RSA with SHA-256, "ECDSA mit SHA-256", ...; the dotted form for one without a name here.
std::string X509SignatureMethodName(const TBytes& OID);

// The largest certificate we hold.
constexpr int X509MaxCertificateSize = 32768;

// The name attributes a certificate reports by kind; another attribute type fills none of them and a
// repeated type keeps its last value.
struct TScCertName {
    std::string Country;
    std::string StateOrProvince;
    std::string Locality;
    std::string Organization;
    std::string OrganizationUnit;
    std::string CommonName;
    std::string EMail;
};

// The empty base class of certificate storages.
class TScBaseCertStorage : public TComponent {
public:
    using TComponent::TComponent;
    const char* ClassName() const override { return "TScBaseCertStorage"; }
};

class TScX509Certificate : public TComponent {
public:
    explicit TScX509Certificate(TComponent* AOwner = nullptr);
    ~TScX509Certificate() override;
    const char* ClassName() const override { return "TScX509Certificate"; }

    // Clears every field and parses Size bytes. Raises EScCertificateException "No X.509 certificate data
    // found" for an element of unexpected shape and "Invalid certificate data" when the encoding claims
    // more bytes than Size, Size is above X509MaxCertificateSize or a date is impossible; malformed BER
    // raises the ASN.1 errors. After an error the certificate is partly filled and should be discarded.
    void LoadFromBuffer(const void* Buffer, int Size);

    // The buffer operations take the capacities in the sizes and always set the real sizes; they copy
    // only when every buffer is large enough (true). A key of another algorithm gives sizes 0 and false.
    bool GetRSAParams(void* Modulus, int& ModulusSize, void* Exponent, int& ExponentSize) const;
    bool GetDSSParams(void* P, int& PSize, void* Q, int& QSize, void* G, int& GSize, void* Y, int& YSize) const;
    bool GetDHParams(void* P, int& PSize, void* G, int& GSize, void* Y, int& YSize) const;
    // r and s of a DSA signature value (content octets as encoded); false when it does not decode.
    bool GetDSSSignature(void* R, int& RSize, void* S, int& SSize) const;

    std::uint16_t GetPublicKeyAlgorithm() const { return publicKeyAlgorithm_; }
    std::uint16_t SignatureAlgorithm() const { return signatureAlgorithm_; }
    TDateTime ValidFrom() const { return validFrom_; }
    TDateTime ValidTo() const { return validTo_; }
    TMD5Digest GetHashMD5() const;

    // Issuer and subject are the same name and, when both key identifiers are present, they agree.
    bool IsSelfSigned() const;
    // IsSelfSigned, and the signature verifies with the certificate's own key.
    bool ValidateSelfSigned() const;
    // The signature verifies with the key of CACertificate. Never raises.
    bool ValidateWithCA(const TScX509Certificate* CACertificate) const;

    // Size 0 removes the private key. Otherwise the buffer is taken as a PKCS#1 RSA key, a DSA key or,
    // for a Diffie-Hellman certificate, as the raw private value; anything else changes nothing.
    void LoadPrivateKeyFromBuffer(const void* Buffer, int Size);
    // Copies the key blob (or the key value without one) when Size is large enough; otherwise false and
    // Size is the size needed.
    bool SavePrivateKeyToBuffer(void* Buffer, int& Size) const;
    bool HasPrivateKey() const { return hasPrivateKey_; }
    const TBytes& PrivateKeyValue() const { return keyValue_; }

    // Dest loads a copy of the raw bytes and, with CopyPrivateKey, this certificate's private key.
    void Clone(TScX509Certificate* Dest, bool CopyPrivateKey) const;

    // ---- what was read ----
    // "Label=value" per name attribute in certificate order; BMPString values as UTF-8, here and in the
    // name records. The names themselves hold every value as encoded, under its tag.
    const TStringList& IssuerLines() const { return issuerLines_; }
    const TStringList& SubjectLines() const { return subjectLines_; }
    const TScRelativeDistinguishedName& Issuer() const { return *issuer_; }
    const TScRelativeDistinguishedName& Subject() const { return *subject_; }
    const TScCertName& IssuerName() const { return issuerName_; }
    const TScCertName& SubjectName() const { return subjectName_; }
    // Serial in encoded order, without redundant leading zeros, with a 00 byte before a set high bit.
    const TBytes& SerialNumber() const { return serial_; }
    std::uint8_t Version() const { return version_; }
    const TBytes& SignatureAlgorithmOID() const { return signatureAlgorithmOID_; }
    const TBytes& PublicKeyAlgorithmOID() const { return publicKeyAlgorithmOID_; }
    // Public key numbers, big-endian as encoded.
    const TBytes& RSAModulus() const { return modulus_; }
    const TBytes& RSAExponent() const { return exponent_; }
    const TBytes& DSAP() const { return p_; }
    const TBytes& DSAQ() const { return q_; }
    const TBytes& DSAG() const { return g_; }
    const TBytes& DSAY() const { return y_; }
    const TScCertificateExtensions& Extensions() const { return *extensions_; }
    const TBytes& Signature() const { return signature_; }
    // The DER bytes, and the signed part (tbsCertificate) inside them.
    const TBytes& RawData() const { return raw_; }
    int SignedPartOffset() const { return tbsOffset_; }
    int SignedPartLength() const { return tbsLength_; }

protected:
    void AssignTo(TPersistent* Dest) const override;

private:
    void Clear();
    bool VerifyRSA(const TBytes& Modulus, const TBytes& Exponent) const;
    bool VerifyDSA(const TBytes& P, const TBytes& Q, const TBytes& G, const TBytes& Y) const;

    TStringList issuerLines_;
    TStringList subjectLines_;
    TDateTime validFrom_ = 0;
    TDateTime validTo_ = 0;
    TBytes serial_;
    std::uint8_t version_ = 0;
    TBytes signatureAlgorithmOID_;
    std::uint16_t signatureAlgorithm_ = SC_X509_ALG_UNKNOWN;
    TBytes publicKeyAlgorithmOID_;
    std::uint16_t publicKeyAlgorithm_ = SC_X509_ALG_UNKNOWN;
    TBytes modulus_, exponent_;     // RSA
    TBytes p_, q_, g_, y_;          // DSA and Diffie-Hellman (which has no q)
    std::unique_ptr<TScRelativeDistinguishedName> issuer_;
    std::unique_ptr<TScRelativeDistinguishedName> subject_;
    TScCertName issuerName_;
    TScCertName subjectName_;
    std::unique_ptr<TScCertificateExtensions> extensions_;
    TBytes signature_;
    TBytes raw_;
    int tbsOffset_ = 0;
    int tbsLength_ = 0;
    TBytes keyValue_;
    TBytes keyBlob_;
    bool hasPrivateKey_ = false;
};
