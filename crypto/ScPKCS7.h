// PKCS#7 cryptographic messages (RFC 2315, with the authenticated data of RFC 2630) as a structural
// codec: a ContentInfo whose content is one of seven types, each held in its own object. Algorithm
// identifiers, keys, encrypted contents, digests and attributes are kept as byte strings; no cryptography
// is computed here. Results are numeric codes, 0 for success.
//
// Object identifiers are DER content octets; algorithm parameters are the complete encoding of the
// parameters element (empty when absent).
#pragma once

#include "crypto/ScASN1Tree.h"
#include "crypto/ScCustomCertStorage.h"
#include "crypto/ScRDN.h"
#include "crypto/ScUtils.h"
#include "crypto/ScX509Ext.h"

#include <cstdint>
#include <memory>
#include <vector>

enum : int {
    PKCS7_OK = 0,
    PKCS7_ERR_LOAD = 0x1E01,
    PKCS7_ERR_EMPTY = 0x1E02,
    PKCS7_ERR_CONTENT_INFO = 0x1E03,
    PKCS7_ERR_UNKNOWN_TYPE = 0x1E04,
    PKCS7_ERR_DATA = 0x1E05,
    PKCS7_ERR_ENVELOPED = 0x1E06,
    PKCS7_ERR_ENVELOPED_VERSION = 0x1E07,
    PKCS7_ERR_ENCRYPTED_CONTENT_INFO = 0x1E08,
    PKCS7_ERR_RECIPIENT_INFOS = 0x1E09,
    PKCS7_ERR_RECIPIENT_INFO = 0x1E0A,
    PKCS7_ERR_RECIPIENT_VERSION = 0x1E0B,
    PKCS7_ERR_ENCRYPTED_KEY = 0x1E0C,
    PKCS7_ERR_ISSUER_AND_SERIAL = 0x1E0D,
    PKCS7_ERR_ALGORITHM = 0x1E0E,
    PKCS7_ERR_SIGNED = 0x1E0F,
    PKCS7_ERR_SIGNED_VERSION = 0x1E10,
    PKCS7_ERR_SIGNER_INFOS = 0x1E11,
    PKCS7_ERR_SIGNER_VERSION = 0x1E12,
    PKCS7_ERR_SIGNER_INFO = 0x1E13,
    PKCS7_ERR_NO_SIGNER_LIST = 0x1E14,
    PKCS7_ERR_ATTRIBUTES = 0x1E15,
    PKCS7_ERR_DIGESTED = 0x1E16,
    PKCS7_ERR_DIGESTED_VERSION = 0x1E17,
    PKCS7_ERR_ENCRYPTED = 0x1E18,
    PKCS7_ERR_ENCRYPTED_VERSION = 0x1E19,
    PKCS7_ERR_SIGNED_AND_ENVELOPED = 0x1E1A,
    PKCS7_ERR_SIGNED_AND_ENVELOPED_VERSION = 0x1E1B,
    PKCS7_ERR_AUTHENTICATED = 0x1E1C,
    PKCS7_ERR_AUTHENTICATED_VERSION = 0x1E1D,
};

// Content types, as ContentType holds them.
enum : std::uint8_t {
    PKCS7_DATA = 0,
    PKCS7_SIGNED_DATA = 1,
    PKCS7_ENVELOPED_DATA = 2,
    PKCS7_SIGNED_AND_ENVELOPED_DATA = 3,
    PKCS7_DIGESTED_DATA = 4,
    PKCS7_ENCRYPTED_DATA = 5,
    PKCS7_AUTHENTICATED_DATA = 6,
};

// The content-type identifier of a type (data for an unknown one).
TBytes PKCS7ContentTypeOID(std::uint8_t ContentType);

class TScPKCS7Issuer {
public:
    TScPKCS7Issuer() : Issuer(std::make_unique<TScRelativeDistinguishedName>()) {}
    std::unique_ptr<TScRelativeDistinguishedName> Issuer;
    TBytes SerialNumber; // INTEGER content octets
};

class TScPKCS7Recipient {
public:
    int Version = 0;
    TScPKCS7Issuer Issuer;
    TBytes KeyEncryptionAlgorithm;
    TBytes KeyEncryptionAlgorithmParams;
    TBytes EncryptedKey;
};

class TScPKCS7EncryptedContent {
public:
    TBytes ContentType;
    TBytes ContentEncryptionAlgorithm;
    TBytes ContentEncryptionAlgorithmParams;
    TBytes EncryptedContent;
};

// Attribute types and, side by side, the complete encodings of each attribute's values.
class TScPKCS7Attributes {
public:
    struct Item {
        TBytes Type;
        std::vector<TBytes> Values;
    };
    int Count() const { return int(items_.size()); }
    void SetCount(int N) { items_.resize(std::size_t(N < 0 ? 0 : N)); }
    // Index errors raise EListError.
    Item& GetItem(int Index);
    const Item& GetItem(int Index) const;
    void Add(const TBytes& Type, const std::vector<TBytes>& Values) { items_.push_back({Type, Values}); }

private:
    std::vector<Item> items_;
};

class TScPKCS7Signer {
public:
    int Version = 1;
    TScPKCS7Issuer Issuer;
    TBytes DigestAlgorithm;
    TBytes DigestAlgorithmParams;
    TScPKCS7Attributes AuthenticatedAttributes;
    TScPKCS7Attributes UnauthenticatedAttributes;
    TBytes DigestEncryptionAlgorithm;
    TBytes DigestEncryptionAlgorithmParams;
    TBytes EncryptedDigest;
    // The authenticated attributes as a signature covers them: their encoding with the first byte 0x31.
    TBytes AuthenticatedAttributesPlain;
};

class TScPKCS7EnvelopedData {
public:
    int Version = 0;
    zv::TScItemList<TScPKCS7Recipient> Recipients;
    TScPKCS7EncryptedContent EncryptedContent;
};

class TScPKCS7SignedData {
public:
    TScPKCS7SignedData() : Certificates(std::make_unique<TScMemoryCertStorage>()) {}
    int Version = 1;
    zv::TScItemList<TScPKCS7Signer> Signers;
    std::unique_ptr<TScMemoryCertStorage> Certificates;
    TBytes Content;
    TBytes ContentType; // OID; empty is written as data
};

class TScPKCS7DigestedData {
public:
    int Version = 0;
    TBytes DigestAlgorithm;
    TBytes DigestAlgorithmParams;
    TBytes Content;
    TBytes Digest;
};

class TScPKCS7EncryptedData {
public:
    int Version = 0;
    TScPKCS7EncryptedContent EncryptedContent;
};

class TScPKCS7SignedAndEnvelopedData {
public:
    TScPKCS7SignedAndEnvelopedData() : Certificates(std::make_unique<TScMemoryCertStorage>()) {}
    int Version = 1;
    zv::TScItemList<TScPKCS7Recipient> Recipients;
    zv::TScItemList<TScPKCS7Signer> Signers;
    TScPKCS7EncryptedContent EncryptedContent;
    std::unique_ptr<TScMemoryCertStorage> Certificates;
};

class TScPKCS7AuthenticatedData {
public:
    TScPKCS7AuthenticatedData() : OriginatorCertificates(std::make_unique<TScMemoryCertStorage>()) {}
    int Version = 0;
    std::unique_ptr<TScMemoryCertStorage> OriginatorCertificates;
    TBytes MacAlgorithm;
    TBytes MacAlgorithmParams;
    TBytes DigestAlgorithm; // empty: no digest algorithm
    TBytes DigestAlgorithmParams;
    TBytes ContentType;
    TBytes Content;
    TScPKCS7Attributes AuthenticatedAttributes;
    TScPKCS7Attributes UnauthenticatedAttributes;
    TBytes Mac;
    zv::TScItemList<TScPKCS7Recipient> Recipients;
};

class TScPKCS7Message {
public:
    TScPKCS7Message();
    virtual ~TScPKCS7Message();
    TScPKCS7Message(const TScPKCS7Message&) = delete;
    TScPKCS7Message& operator=(const TScPKCS7Message&) = delete;

    std::uint8_t ContentType = PKCS7_DATA;
    TBytes Data;
    // The outer SEQUENCE and the [0] content wrapper are written with indefinite lengths.
    bool UseUndefSize = true;
    std::unique_ptr<TScPKCS7EnvelopedData> EnvelopedData;
    std::unique_ptr<TScPKCS7SignedData> SignedData;
    std::unique_ptr<TScPKCS7DigestedData> DigestedData;
    std::unique_ptr<TScPKCS7EncryptedData> EncryptedData;
    std::unique_ptr<TScPKCS7SignedAndEnvelopedData> SignedAndEnvelopedData;
    std::unique_ptr<TScPKCS7AuthenticatedData> AuthenticatedData;

    // Reads the first element of the buffer (bytes after it are ignored) into the object of its content
    // type. The objects of the other types keep what they held.
    int LoadFromBuffer(const void* Buffer, int Size);
    // Writes the message of the current ContentType. On entry Size is the room in Buffer; too little room
    // gives false, nothing written and the size needed.
    bool SaveToBuffer(void* Buffer, int& Size);

protected:
    // Each takes the content tag (nullptr when the ContentInfo has none).
    virtual int ProcessData(const TScASN1CustomTag* Tag);
    virtual int ProcessSignedData(const TScASN1CustomTag* Tag);
    virtual int ProcessEnvelopedData(const TScASN1CustomTag* Tag);
    virtual int ProcessSignedAndEnvelopedData(const TScASN1CustomTag* Tag);
    virtual int ProcessDigestedData(const TScASN1CustomTag* Tag);
    virtual int ProcessEncryptedData(const TScASN1CustomTag* Tag);
    virtual int ProcessAuthenticatedData(const TScASN1CustomTag* Tag);
    virtual int ProcessRecipientInfo(const TScASN1CustomTag* Tag, TScPKCS7Recipient* Recipient);
    virtual int ProcessIssuer(const TScASN1CustomTag* Tag, TScPKCS7Issuer* Issuer);

private:
    int ProcessRecipientInfos(const TScASN1CustomTag* Tag, zv::TScItemList<TScPKCS7Recipient>& Recipients);
    int ProcessEncryptedContentInfo(const TScASN1CustomTag* Tag, TScPKCS7EncryptedContent& Content);
    int ProcessSignerInfos(const TScASN1CustomTag* Tag, zv::TScItemList<TScPKCS7Signer>* Signers);
    int ProcessSignerInfo(const TScASN1CustomTag* Tag, TScPKCS7Signer* Signer);
    int ProcessCertificates(const TScASN1ConstrainedTag* Tag, TScMemoryCertStorage& Storage);
    // From element Index of a signed content: optional certificates [0], optional revocation lists [1],
    // then the signer infos; Error for a failing certificate or missing signer infos.
    int ProcessCertificatesAndSigners(const TScASN1ConstrainedTag* Seq, int Index, TScMemoryCertStorage& Certificates,
                                      zv::TScItemList<TScPKCS7Signer>& Signers, int Error);

    void Build(TScASN1ConstrainedTag& Root) const;

    std::unique_ptr<TScASN1ConstrainedTag> tree_;
};
