// Certificate revocation lists as certificate storage consults them: the list's issuer and the serial
// numbers of the revoked certificates, and the four CRL extensions with their value readers and writers.
// No whole list is read from its encoding: a list starts empty and is filled by whoever holds one.
#pragma once

#include "crypto/ScPersistent.h"
#include "crypto/ScRDN.h"
#include "crypto/ScUtils.h"
#include "crypto/ScX509Ext.h"

#include <cstdint>
#include <memory>
#include <string>

class TScX509Certificate;

// Unlike the certificate extensions, these classes read their fields in SetValue and build the encoding
// in GetValue. Malformed BER in a value raises the ASN.1 errors.
class TScAuthorityKeyIdentifierCRLExtension : public TScCustomExtension {
public:
    TScAuthorityKeyIdentifierCRLExtension();
    const char* ClassName() const override { return "TScAuthorityKeyIdentifierCRLExtension"; }
    std::string GetOID() const override;
    void SetOID(const std::string&) override {}
    // An empty value changes nothing. Otherwise a SEQUENCE of [0] key identifier, [1] issuer (whose content
    // is a SEQUENCE in the form TScGeneralName writes) and [2] serial; other shapes leave both strings empty.
    void SetValue(const std::string& Value) override;
    std::string GetValue() const override;
    void Clear() override;

    std::string KeyIdentifier;
    std::unique_ptr<TScGeneralName> AuthorityCertIssuer;
    std::string AuthorityCertSerial; // content octets as encoded
    bool IssuerSet = false;
};

// An INTEGER of at most 32 bits: the CRL number, and the base CRL number of a delta list.
class TScCRLIntegerExtension : public TScCustomExtension {
public:
    void SetOID(const std::string&) override {}
    // INTEGER with a short-form length: the number is its content, big-endian, the lowest 32 bits kept.
    // Any other value (another tag, a long-form length, fewer content bytes than the length says)
    // changes nothing.
    void SetValue(const std::string& Value) override;
    // Always four content bytes: 02 04 and the number, most significant byte first.
    std::string GetValue() const override;
    void Clear() override { number_ = 0; }

protected:
    std::uint32_t number_ = 0;
};

class TScCRLNumberCRLExtension : public TScCRLIntegerExtension {
public:
    const char* ClassName() const override { return "TScCRLNumberCRLExtension"; }
    std::string GetOID() const override;
    std::uint32_t Number() const { return number_; }
    void SetNumber(std::uint32_t V) { number_ = V; }
};

class TScDeltaCRLIndicatorCRLExtension : public TScCRLIntegerExtension {
public:
    const char* ClassName() const override { return "TScDeltaCRLIndicatorCRLExtension"; }
    std::string GetOID() const override;
    std::uint32_t BaseCRLNumber() const { return number_; }
    void SetBaseCRLNumber(std::uint32_t V) { number_ = V; }
};

class TScCRLExtensions {
public:
    TScCRLExtensions();
    ~TScCRLExtensions();
    TScCRLExtensions(const TScCRLExtensions&) = delete;
    TScCRLExtensions& operator=(const TScCRLExtensions&) = delete;

    std::unique_ptr<TScAuthorityKeyIdentifierCRLExtension> AuthorityKeyIdentifier;
    std::unique_ptr<TScAlternativeNameExtension> IssuerAlternativeName;
    std::unique_ptr<TScCRLNumberCRLExtension> CRLNumber;
    std::unique_ptr<TScDeltaCRLIndicatorCRLExtension> DeltaCRLIndicator;
    TScObjectList<TScCustomExtension> OtherExtensions;
};

// One revoked certificate.
class TScCRLEntry {
public:
    TBytes SerialNumber; // content octets of the INTEGER
};

class TScCertificateRevocationList : public TComponent {
public:
    explicit TScCertificateRevocationList(TComponent* AOwner = nullptr);
    ~TScCertificateRevocationList() override;
    const char* ClassName() const override { return "TScCertificateRevocationList"; }

    // Frees every entry, the last one first.
    void Clear();
    // The list's issuer is a subset of the certificate's issuer (each attribute value found among the
    // certificate's values of that type, without regard to case), and an entry has the certificate's
    // serial number byte for byte.
    bool IsPresent(const TScX509Certificate* Certificate) const;

    std::unique_ptr<TScRelativeDistinguishedName> Issuer;
    TScObjectList<TScCRLEntry> Items;
    std::unique_ptr<TScCRLExtensions> Extensions;
};
