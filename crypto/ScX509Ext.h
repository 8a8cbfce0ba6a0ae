// Certificate extensions as objects: one class per extension with its decoded fields, the helper
// classes inside them (general names, policies, distribution points, access descriptions, name
// constraints), and the set of all extensions of one certificate.
//
// Strings are byte strings; object identifiers are DER content octets. Extension values are read by
// the extension reader (ScExtensionParser.h); malformed BER in a value raises the ASN.1 errors, any other
// unexpected structure just stops reading and leaves what was read.
#pragma once

#include "crypto/ScASN1Tree.h"
#include "crypto/ScPersistent.h"
#include "crypto/ScRDN.h"
#include "crypto/ScUtils.h"
#include "Shared/StringList.h"
#include "Shared/SysUtils.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

ZV_DECLARE_EXCEPTION(EScCertificateException, Exception);

namespace zv {

// An owning list of helper objects with the list operations every list-holding class offers.
template <class T>
class TScItemList {
public:
    int Count() const { return int(items_.size()); }
    // Index errors raise EListError.
    T* GetItem(int Index) const
    {
        if (Index < 0 || Index >= Count())
            throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
        return items_[std::size_t(Index)].get();
    }
    // Grows with new empty items or frees items from the end.
    void SetCount(int N)
    {
        if (N < 0)
            N = 0;
        while (Count() < N)
            items_.push_back(std::make_unique<T>());
        while (Count() > N)
            items_.pop_back();
    }
    T* Add()
    {
        items_.push_back(std::make_unique<T>());
        return items_.back().get();
    }
    void Clear() { items_.clear(); }

private:
    std::vector<std::unique_ptr<T>> items_;
};

} // namespace zv

// ---- helper classes ----

// One GeneralName; a field per choice (otherName and x400Address are not kept).
class TScGeneralName : public TPersistent {
public:
    TScGeneralName();
    const char* ClassName() const override { return "TScGeneralName"; }

    std::string RFC822Name;
    std::string DNSName;
    std::unique_ptr<TScRelativeDistinguishedName> DirectoryName;
    std::string EdiPartyName;              // the whole encoding of the [5] element
    std::string UniformResourceIdentifier;
    std::string IPAddress;                 // raw octets
    std::string RegisteredID;              // OID content octets

    void Clear();
    // Reads the SEQUENCE form written by SaveToTag; false when Tag is no SEQUENCE.
    bool LoadFromTag(const TScASN1ConstrainedTag* Tag);
    // A SEQUENCE of the non-empty fields as [1], [2], [4], [6], [7], [8]; EdiPartyName is not written.
    bool SaveToTag(TScASN1ConstrainedTag* Tag) const;
};

class TScGeneralNames {
public:
    int Add();
    TScGeneralName* GetItem(int Index) const { return items_.GetItem(Index); }
    int Count() const { return items_.Count(); }
    void Clear() { items_.Clear(); }

private:
    zv::TScItemList<TScGeneralName> items_;
};

class TScUserNotice : public TPersistent {
public:
    const char* ClassName() const override { return "TScUserNotice"; }
    std::string Organization;
    std::string ExplicitText;

    int NoticeNumbersCount() const { return int(noticeNumbers_.size()); }
    void SetNoticeNumbersCount(int N) { noticeNumbers_.resize(std::size_t(N < 0 ? 0 : N)); }
    void AddNoticeNumber(std::int32_t V) { noticeNumbers_.push_back(V); }
    // An index not below the count raises EScCertificateException "List index out of bounds".
    std::int32_t GetNoticeNumber(int Index) const;
    void SetNoticeNumber(int Index, std::int32_t V);
    void Clear();

private:
    std::vector<std::int32_t> noticeNumbers_;
};

class TScSinglePolicyInformation : public TPersistent {
public:
    TScSinglePolicyInformation() : UserNotice(std::make_unique<TScUserNotice>()) {}
    const char* ClassName() const override { return "TScSinglePolicyInformation"; }
    std::string PolicyIdentifier;
    std::string CPSURI;
    std::unique_ptr<TScUserNotice> UserNotice;
};

class TScPolicyMapping : public TPersistent {
public:
    const char* ClassName() const override { return "TScPolicyMapping"; }
    std::string IssuerDomainPolicy;
    std::string SubjectDomainPolicy;
};

class TScNameConstraint : public TPersistent {
public:
    TScNameConstraint() : Base(std::make_unique<TScGeneralName>()) {}
    const char* ClassName() const override { return "TScNameConstraint"; }
    std::unique_ptr<TScGeneralName> Base;
    std::int32_t Minimum = 0;
    std::int32_t Maximum = 0;
};

// Reason bits of a distribution point.
enum : std::uint16_t {
    crfKeyCompromise = 0x02,
    crfCACompromise = 0x04,
    crfAffiliationChanged = 0x08,
    crfSuperseded = 0x10,
    crfCessationOfOperation = 0x20,
    crfCertificateHold = 0x40,
    crfUnused = 0x80,
};

class TScDistributionPoint : public TPersistent {
public:
    TScDistributionPoint()
        : DistributionPoint(std::make_unique<TScGeneralNames>()), CRLIssuer(std::make_unique<TScGeneralNames>())
    {
    }
    const char* ClassName() const override { return "TScDistributionPoint"; }
    std::unique_ptr<TScGeneralNames> DistributionPoint;
    std::unique_ptr<TScGeneralNames> CRLIssuer;
    std::uint16_t ReasonFlags = 0x077F;
};

class TScAccessDescription : public TPersistent {
public:
    TScAccessDescription() : AccessLocation(std::make_unique<TScGeneralName>()) {}
    const char* ClassName() const override { return "TScAccessDescription"; }
    std::string AccessMethod;
    std::unique_ptr<TScGeneralName> AccessLocation;
};

// ---- extensions ----

class TScExtensionParser;

class TScCustomExtension : public TPersistent {
public:
    const char* ClassName() const override { return "TScCustomExtension"; }

    bool Critical = false;

    virtual void Clear();
    virtual std::string GetOID() const { return oid_; }
    virtual void SetOID(const std::string& S) { oid_ = S; }
    virtual void SetValue(const std::string& S) { value_ = S; }
    virtual std::string GetValue() const { return value_; }
    // SEQUENCE { OBJECT IDENTIFIER, BOOLEAN (always written), OCTET STRING value } into an empty tag.
    virtual void SaveToTag(TScASN1ConstrainedTag* Tag) const;

protected:
    std::string oid_;
    std::string value_;
    friend class TScExtensionParser;
};

// A class with a fixed identifier whose fields come from the reader; the raw value is not kept.
class TScFixedExtension : public TScCustomExtension {
public:
    explicit TScFixedExtension(std::string FixedOID) : fixedOID_(std::move(FixedOID)) {}
    std::string GetOID() const override { return fixedOID_; }
    void SetOID(const std::string&) override {}
    void SetValue(const std::string&) override {}

private:
    std::string fixedOID_;
};

class TScAuthorityKeyIdentifierExtension : public TScFixedExtension {
public:
    TScAuthorityKeyIdentifierExtension();
    const char* ClassName() const override { return "TScAuthorityKeyIdentifierExtension"; }
    void Clear() override;
    TBytes KeyIdentifier;
    std::unique_ptr<TScGeneralName> AuthorityCertIssuer;
    std::string AuthorityCertSerial; // content octets as encoded
};

class TScSubjectKeyIdentifierExtension : public TScFixedExtension {
public:
    TScSubjectKeyIdentifierExtension();
    const char* ClassName() const override { return "TScSubjectKeyIdentifierExtension"; }
    void Clear() override;
    std::string KeyIdentifier;
};

class TScKeyUsageExtension : public TScFixedExtension {
public:
    TScKeyUsageExtension();
    const char* ClassName() const override { return "TScKeyUsageExtension"; }
    void Clear() override;
    bool DigitalSignature = false;
    bool NonRepudiation = false;
    bool KeyEncipherment = false;
    bool DataEncipherment = false;
    bool KeyAgreement = false;
    bool KeyCertSign = false;
    bool CRLSign = false;
    bool EncipherOnly = false;
    bool DecipherOnly = false;
};

class TScPrivateKeyUsagePeriodExtension : public TScFixedExtension {
public:
    TScPrivateKeyUsagePeriodExtension();
    const char* ClassName() const override { return "TScPrivateKeyUsagePeriodExtension"; }
    void Clear() override;
    TDateTime NotBefore = 0;
    TDateTime NotAfter = 0;
};

class TScCertificatePoliciesExtension : public TScFixedExtension {
public:
    TScCertificatePoliciesExtension();
    const char* ClassName() const override { return "TScCertificatePoliciesExtension"; }
    void Clear() override { items_.Clear(); }
    int Count() const { return items_.Count(); }
    TScSinglePolicyInformation* GetItem(int Index) const { return items_.GetItem(Index); }
    void SetCount(int N) { items_.SetCount(N); }
    TScSinglePolicyInformation* Add() { return items_.Add(); }

private:
    zv::TScItemList<TScSinglePolicyInformation> items_;
};

class TScPolicyMappingsExtension : public TScFixedExtension {
public:
    TScPolicyMappingsExtension();
    const char* ClassName() const override { return "TScPolicyMappingsExtension"; }
    void Clear() override { items_.Clear(); }
    int Count() const { return items_.Count(); }
    TScPolicyMapping* GetItem(int Index) const { return items_.GetItem(Index); }
    void SetCount(int N) { items_.SetCount(N); }
    TScPolicyMapping* Add() { return items_.Add(); }

private:
    zv::TScItemList<TScPolicyMapping> items_;
};

// Serves the subject and the issuer alternative name: one name object for the whole sequence.
class TScAlternativeNameExtension : public TScFixedExtension {
public:
    explicit TScAlternativeNameExtension(const std::string& OID);
    const char* ClassName() const override { return "TScAlternativeNameExtension"; }
    void Clear() override;
    std::unique_ptr<TScGeneralName> Content;
};

class TScBasicConstraintsExtension : public TScFixedExtension {
public:
    TScBasicConstraintsExtension();
    const char* ClassName() const override { return "TScBasicConstraintsExtension"; }
    void Clear() override;
    bool CA = false;
    std::int32_t PathLenConstraint = 0; // 0 when absent
    // Whether PathLenConstraint was given: a limit of 0 and no limit read alike otherwise.
    bool HasPathLenConstraint = false;
};

class TScNameConstraintList {
public:
    int Count() const { return items_.Count(); }
    TScNameConstraint* GetItem(int Index) const { return items_.GetItem(Index); }
    void SetCount(int N) { items_.SetCount(N); }
    TScNameConstraint* Add() { return items_.Add(); }
    void Clear() { items_.Clear(); }

private:
    zv::TScItemList<TScNameConstraint> items_;
};

class TScNameConstraintsExtension : public TScFixedExtension {
public:
    TScNameConstraintsExtension();
    const char* ClassName() const override { return "TScNameConstraintsExtension"; }
    void Clear() override;
    TScNameConstraintList Permitted;
    TScNameConstraintList Excluded;
};

class TScPolicyConstraintsExtension : public TScFixedExtension {
public:
    TScPolicyConstraintsExtension();
    const char* ClassName() const override { return "TScPolicyConstraintsExtension"; }
    void Clear() override;
    std::int32_t RequireExplicitPolicy = 0;
    std::int32_t InhibitPolicyMapping = 0;
};

class TScExtendedKeyUsageExtension : public TScFixedExtension {
public:
    TScExtendedKeyUsageExtension();
    const char* ClassName() const override { return "TScExtendedKeyUsageExtension"; }
    void Clear() override;
    bool ServerAuthentication = false;
    bool ClientAuthentication = false;
    bool CodeSigning = false;
    bool EmailProtection = false;
    bool TimeStamping = false;
    TStringList CustomUsages; // other usage OIDs
};

class TScCRLDistributionPointsExtension : public TScFixedExtension {
public:
    TScCRLDistributionPointsExtension();
    const char* ClassName() const override { return "TScCRLDistributionPointsExtension"; }
    void Clear() override;
    int Count() const { return items_.Count(); }
    TScDistributionPoint* GetItem(int Index) const { return items_.GetItem(Index); }
    void SetCount(int N) { items_.SetCount(N); }
    TScDistributionPoint* Add() { return items_.Add(); }

private:
    zv::TScItemList<TScDistributionPoint> items_;
};

class TScAuthorityInformationAccessExtension : public TScFixedExtension {
public:
    TScAuthorityInformationAccessExtension();
    const char* ClassName() const override { return "TScAuthorityInformationAccessExtension"; }
    void Clear() override { items_.Clear(); }
    int Count() const { return items_.Count(); }
    TScAccessDescription* GetItem(int Index) const { return items_.GetItem(Index); }
    void SetCount(int N) { items_.SetCount(N); }
    TScAccessDescription* Add() { return items_.Add(); }

private:
    zv::TScItemList<TScAccessDescription> items_;
};

// Netscape certificate type bits.
enum : std::uint8_t {
    nctSSLClient = 0x01,
    nctSSLServer = 0x02,
    nctSMIME = 0x04,
    nctObjectSigning = 0x08,
    nctSSLCA = 0x10,
    nctSMIMECA = 0x20,
    nctObjectSigningCA = 0x40,
};

// The Netscape classes and the common name keep OID and raw value in the base fields.
class TScNetscapeCertTypeExtension : public TScCustomExtension {
public:
    const char* ClassName() const override { return "TScNetscapeCertTypeExtension"; }
    std::uint8_t CertType = 0;
};

class TScNetscapeString : public TScCustomExtension {
public:
    const char* ClassName() const override { return "TScNetscapeString"; }
    std::string Content;
};
class TScNetscapeBaseURL : public TScNetscapeString {
public:
    const char* ClassName() const override { return "TScNetscapeBaseURL"; }
};
class TScNetscapeRevokeURL : public TScNetscapeString {
public:
    const char* ClassName() const override { return "TScNetscapeRevokeURL"; }
};
class TScNetscapeCARevokeURL : public TScNetscapeString {
public:
    const char* ClassName() const override { return "TScNetscapeCARevokeURL"; }
};
class TScNetscapeRenewalURL : public TScNetscapeString {
public:
    const char* ClassName() const override { return "TScNetscapeRenewalURL"; }
};
class TScNetscapeCAPolicy : public TScNetscapeString {
public:
    const char* ClassName() const override { return "TScNetscapeCAPolicy"; }
};
class TScNetscapeServerName : public TScNetscapeString {
public:
    const char* ClassName() const override { return "TScNetscapeServerName"; }
};
class TScNetscapeComment : public TScNetscapeString {
public:
    const char* ClassName() const override { return "TScNetscapeComment"; }
};
class TScCommonName : public TScCustomExtension {
public:
    const char* ClassName() const override { return "TScCommonName"; }
    std::string Content;
};

// Extension kinds: the bit of a kind in Included is 1 << kind.
enum : int {
    ekAuthorityKeyIdentifier = 0,
    ekSubjectKeyIdentifier = 1,
    ekKeyUsage = 2,
    ekPrivateKeyUsagePeriod = 3,
    ekCertificatePolicies = 4,
    ekPolicyMappings = 5,
    ekSubjectAlternativeName = 6,
    ekIssuerAlternativeName = 7,
    ekBasicConstraints = 8,
    ekNameConstraints = 9,
    ekPolicyConstraints = 10,
    ekExtendedKeyUsage = 11,
    ekCRLDistributionPoints = 12,
    ekAuthorityInformationAccess = 13,
    ekNetscapeCertType = 14,
    ekNetscapeBaseURL = 15,
    ekNetscapeRevokeURL = 16,
    ekNetscapeCARevokeURL = 17,
    ekNetscapeRenewalURL = 18,
    ekNetscapeCAPolicy = 19,
    ekNetscapeServerName = 20,
    ekNetscapeComment = 21,
    ekCommonName = 22,
};

class TScCertificateExtensions {
public:
    TScCertificateExtensions();
    ~TScCertificateExtensions();
    TScCertificateExtensions(const TScCertificateExtensions&) = delete;
    TScCertificateExtensions& operator=(const TScCertificateExtensions&) = delete;

    std::unique_ptr<TScAuthorityKeyIdentifierExtension> AuthorityKeyIdentifier;
    std::unique_ptr<TScSubjectKeyIdentifierExtension> SubjectKeyIdentifier;
    std::unique_ptr<TScKeyUsageExtension> KeyUsage;
    std::unique_ptr<TScPrivateKeyUsagePeriodExtension> PrivateKeyUsagePeriod;
    std::unique_ptr<TScCertificatePoliciesExtension> CertificatePolicies;
    std::unique_ptr<TScPolicyMappingsExtension> PolicyMappings;
    std::unique_ptr<TScAlternativeNameExtension> SubjectAlternativeName;
    std::unique_ptr<TScAlternativeNameExtension> IssuerAlternativeName;
    std::unique_ptr<TScBasicConstraintsExtension> BasicConstraints;
    std::unique_ptr<TScNameConstraintsExtension> NameConstraints;
    std::unique_ptr<TScPolicyConstraintsExtension> PolicyConstraints;
    std::unique_ptr<TScExtendedKeyUsageExtension> ExtendedKeyUsage;
    std::unique_ptr<TScCRLDistributionPointsExtension> CRLDistributionPoints;
    std::unique_ptr<TScAuthorityInformationAccessExtension> AuthorityInformationAccess;
    std::unique_ptr<TScNetscapeCertTypeExtension> NetscapeCertType;
    std::unique_ptr<TScNetscapeComment> NetscapeComment;
    std::unique_ptr<TScNetscapeCAPolicy> NetscapeCAPolicy;
    std::unique_ptr<TScNetscapeCARevokeURL> NetscapeCARevokeURL;
    std::unique_ptr<TScNetscapeRevokeURL> NetscapeRevokeURL;
    std::unique_ptr<TScNetscapeServerName> NetscapeServerName;
    std::unique_ptr<TScNetscapeBaseURL> NetscapeBaseURL;
    std::unique_ptr<TScNetscapeRenewalURL> NetscapeRenewalURL;
    std::unique_ptr<TScCommonName> CommonName;
    // Bit n set when an extension of kind n was present.
    std::uint32_t Included = 0;
    // Extensions with unknown OIDs.
    TScObjectList<TScCustomExtension> OtherExtensions;

    // Empties every member (the Netscape ones and the common name too, so that nothing of an earlier
    // certificate survives, critical flags included), frees the unknown extensions and sets Included to 0.
    void Clear();
    // Reads a known extension into its member (setting its Critical flag and its bit in Included), or
    // keeps an unknown one in OtherExtensions.
    void AddExtension(const std::string& OID, bool Critical, const std::string& Value);
    // The kind of an extension OID, -1 when unknown.
    static int KindOf(const std::string& OID);
    // The member of a kind.
    TScCustomExtension* Member(int Kind) const;
};
