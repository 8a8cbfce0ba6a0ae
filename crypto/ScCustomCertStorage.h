// Certificate stores: the abstract store that validates a certificate against its own content (dates,
// self-signature, an optional revocation list, the signature of an issuer found in the store), and the
// store that keeps copies of its certificates in memory. Every access to the list goes through one
// recursive lock, so a store may be shared between threads.
#pragma once

#include "crypto/ScCRL.h"
#include "crypto/ScSharedResource.h"
#include "crypto/ScX509.h"
#include "Shared/Streams.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Result of a validation.
enum TScCertificateStatus : std::uint8_t {
    csValid = 0,
    csSelfSigned = 1,
    csInvalid = 2,
};

// Reasons of a validation, as a set of bits.
using TScCertificateStatusSet = std::uint8_t;
enum : std::uint8_t {
    csrRevoked = 0x02,
    csrNotYetValid = 0x04,
    csrExpired = 0x08,
    csrBadSignature = 0x10,
    csrIssuerNotFound = 0x20,
};

class TScPKCS12Message;

// Whether Issuer can be the issuer of Subject, judged as a verifier picks an issuer before it checks a
// signature: Issuer's subject is Subject's issuer name; Subject's authority key identifier, when it has
// one, agrees with Issuer (its key identifier with Issuer's subject key identifier when Issuer has one,
// its serial number with Issuer's, its directory name with Issuer's own issuer); and Subject's
// signature method is one for Issuer's kind of key.
bool ScLikelyIssued(const TScX509Certificate& Issuer, const TScX509Certificate& Subject);
// Issuer and subject are the same name.
bool ScSelfIssued(const TScX509Certificate& Certificate);
// Self-issued and, by the rules of ScLikelyIssued, its own issuer (its signature is not checked).
bool ScSelfSigned(const TScX509Certificate& Certificate);

// A certificate path from a server's certificate up to a trusted one.
struct TScCertificatePath {
    // From the server's certificate up. The trusted certificates are copies owned by the path.
    std::vector<const TScX509Certificate*> Certificates;
    std::vector<std::unique_ptr<TScX509Certificate>> FromStore;
    // The path ends in a self-signed certificate of the store. Otherwise its last certificate is the
    // one whose issuer was found nowhere.
    bool Trusted = false;
};

class TScCustomCertStorage : public TScBaseCertStorage {
public:
    explicit TScCustomCertStorage(TComponent* AOwner = nullptr);
    ~TScCustomCertStorage() override;
    const char* ClassName() const override { return "TScCustomCertStorage"; }

    // Certificates present in this list count as revoked. The store forgets the list when it goes.
    TScCertificateRevocationList* CRL() const { return crl_; }
    void SetCRL(TScCertificateRevocationList* Value);

    virtual int GetCount();
    // The stored copy (nullptr out of range). It stays valid until it is removed from the store.
    virtual TScX509Certificate* GetCertificate(int Index);
    // Validates one certificate against the store at the moment given (0: now, UTC). Reason receives the
    // set of problems found; the result is csValid when an issuer in the store has signed it (or the store
    // holds the very certificate), csSelfSigned for a good self-signed one, csInvalid otherwise. Dates only
    // add their bits to Reason: the result of a good signature stays csValid (or csSelfSigned).
    virtual TScCertificateStatus ValidateCertificate(const TScX509Certificate* Certificate,
                                                     TScCertificateStatusSet& Reason, TDateTime ValidityMoment);
    virtual void Add(const TScX509Certificate* Certificate, bool CopyPrivateKey);
    virtual void Remove(int Index);
    // Adds every certificate with its private key to Storage, in order.
    virtual void ExportTo(TScCustomCertStorage* Storage);
    // The first stored certificate with the same raw bytes, else -1.
    virtual int IndexOf(const TScX509Certificate* Certificate);
    virtual void Clear();
    // The first stored certificate (not the certificate itself) whose subject matches the certificate's
    // issuer attribute by attribute and whose key identifier, when both are known, is the authority key
    // identifier of the certificate; -1 when none.
    virtual int IndexOfIssuer(const TScX509Certificate* Certificate);

    // Builds the path of Leaf as OpenSSL's verifier builds it, trusted issuers first: at each step the
    // issuer of the topmost certificate is looked for in the store and, while none of the store was
    // taken, among Sent (in any order, each used once, unrelated ones ignored); a self-signed
    // certificate ends the search. Among several candidates the first valid at Moment (0: now) wins,
    // else the one that expires last. A self-signed Leaf counts as trusted only when the store holds
    // its very bytes. Nothing is judged here but the way up: dates, signatures and limits are the
    // caller's to check on the path.
    void BuildPath(const TScX509Certificate& Leaf, const std::vector<const TScX509Certificate*>& Sent,
                   TDateTime Moment, TScCertificatePath& Path);

    // Reads a PKCS#12 blob with the password; on success every certificate of it is added with its private
    // key. The result code is that of the PKCS#12 reader.
    int LoadFromBufferPFX(const void* Buffer, int Size, const std::string& Password);
    // Writes every certificate with its private key as a PKCS#12 blob (2048 iterations, the PBE algorithms
    // SC_ALG_PBE_*). On entry Size is the room in Buffer; the size protocol and result codes are those of
    // the PKCS#12 writer.
    int SaveToBufferPFX(void* Buffer, int& Size, const std::string& Password, std::uint16_t KeyEncryptionAlgorithm,
                        std::uint16_t CertEncryptionAlgorithm);

    // Property streaming: "BinaryCertificates" (written only when the store is not empty) and the
    // read-only "Certificates" share one layout, a 32-bit size and a PFX blob under a fixed password
    // (RC4 with a 128-bit key). Reading replaces the content; an empty blob (size 0 or less) clears the
    // store. A size beyond the stream raises EReadError, a blob that is no PFX EScCertificateException.
    bool HasBinaryCertificates() { return GetCount() > 0; }
    void WriteBinaryCertificates(TStream& Stream);
    void ReadBinaryCertificates(TStream& Stream);
    void ReadCertificates(TStream& Stream) { ReadBinaryCertificates(Stream); }

protected:
    void AssignTo(TPersistent* Dest) const override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

    // Every access to the list: reads in the read section, changes in the write section.
    TScSharedResource& Lock() const { return *lock_; }

private:
    // Every certificate with its key and the writing parameters into the message.
    void PreparePFX(TScPKCS12Message& Message, const std::string& Password, std::uint16_t KeyEncryptionAlgorithm,
                    std::uint16_t CertEncryptionAlgorithm);

    TScCertificateRevocationList* crl_ = nullptr;
    std::unique_ptr<TScSharedResource> lock_;
};

class TScMemoryCertStorage : public TScCustomCertStorage {
public:
    explicit TScMemoryCertStorage(TComponent* AOwner = nullptr);
    ~TScMemoryCertStorage() override;
    const char* ClassName() const override { return "TScMemoryCertStorage"; }

    int GetCount() override;
    TScX509Certificate* GetCertificate(int Index) override;
    // Appends a copy (with the private key when CopyPrivateKey).
    void Add(const TScX509Certificate* Certificate, bool CopyPrivateKey) override;
    // Frees the copy at Index; an index at or above the count is ignored, a negative one raises EListError.
    void Remove(int Index) override;

private:
    std::vector<std::unique_ptr<TScX509Certificate>> list_;
};
