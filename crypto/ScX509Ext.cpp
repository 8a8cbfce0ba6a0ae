/*
 * Keeps the extensions of a certificate as typed objects and writes names and extensions back into
 * ASN.1 trees. AddExtension is the way in: KindOf turns the identifier into a kind, Member turns
 * the kind into the object for it, and TScExtensionParser gets that object together with the
 * value. An identifier without a kind becomes a plain entry in OtherExtensions. The typed objects
 * exist from construction on, so their presence says nothing; the bits in Included tell which
 * extensions were added. AddExtension only adds to this state, so Clear belongs before a reuse for
 * another certificate.
 */
#include "crypto/ScX509Ext.h"

#include "crypto/ScExtensionParser.h"

namespace {

// Builds the content octets of an object identifier, without tag and length. The first octet packs
// two numbers as 40 * a + b: 0x55 is 85 = 2 * 40 + 5, so 55 1D 23 reads 2.5.29.35. The list holds
// int because values above 0x7F, such as 0x86, would be a narrowing error in a braced list of
// signed char.
std::string OIDBytes(std::initializer_list<int> b)
{
    std::string s;
    for (int v : b)
        s += char(v);
    return s;
}

const std::string OidAKI = OIDBytes({0x55, 0x1D, 0x23});
const std::string OidAKIOld = OIDBytes({0x55, 0x1D, 0x01});
const std::string OidSKI = OIDBytes({0x55, 0x1D, 0x0E});
const std::string OidKU = OIDBytes({0x55, 0x1D, 0x0F});
const std::string OidPKUP = OIDBytes({0x55, 0x1D, 0x10});
const std::string OidCP = OIDBytes({0x55, 0x1D, 0x20});
const std::string OidPM = OIDBytes({0x55, 0x1D, 0x21});
const std::string OidSAN = OIDBytes({0x55, 0x1D, 0x11});
const std::string OidIAN = OIDBytes({0x55, 0x1D, 0x12});
const std::string OidBC = OIDBytes({0x55, 0x1D, 0x13});
const std::string OidBCOld = OIDBytes({0x55, 0x1D, 0x0A});
const std::string OidNC = OIDBytes({0x55, 0x1D, 0x1E});
const std::string OidPC = OIDBytes({0x55, 0x1D, 0x24});
const std::string OidEKU = OIDBytes({0x55, 0x1D, 0x25});
const std::string OidCRLDP = OIDBytes({0x55, 0x1D, 0x1F});
// 1.3.6.1.5.5.7.1.1; the first octet 0x2B is 43 = 1 * 40 + 3.
const std::string OidAIA = OIDBytes({0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x01, 0x01});
const std::string OidCN = OIDBytes({0x55, 0x04, 0x03});

// Gives 2.16.840.1.113730.1.n. Numbers above 127 take several octets with the high bit set on all
// but the last: 86 48 is 6 * 128 + 72 = 840. The last number is written as one octet, so n must
// stay below 128.
std::string Netscape(int n)
{
    return OIDBytes({0x60, 0x86, 0x48, 0x01, 0x86, 0xF8, 0x42, 0x01, n});
}

} // namespace

// ---- helper classes ----

TScGeneralName::TScGeneralName() : DirectoryName(std::make_unique<TScRelativeDistinguishedName>()) {}

// The directory name is emptied in place, not replaced, so references to the object stay valid.
void TScGeneralName::Clear()
{
    RFC822Name.clear();
    DNSName.clear();
    DirectoryName->SetCount(0);
    EdiPartyName.clear();
    UniformResourceIdentifier.clear();
    IPAddress.clear();
    RegisteredID.clear();
}

// Returns false and changes nothing for a null tag or one that is not a SEQUENCE (0x30). Fields
// are not cleared first: a type absent from the tag keeps its former value, and of two entries
// with the same type the last one wins. Call Clear before loading into a used object.
bool TScGeneralName::LoadFromTag(const TScASN1ConstrainedTag* Tag)
{
    if (!Tag || Tag->TagId != 0x30)
        return false;
    for (int i = 0; i < Tag->Count(); ++i) {
        const TScASN1SimpleTag* c = Tag->GetSimple(i);
        if (!c)
            continue;
        const TBytes& b = c->Content();
        const std::string s(b.begin(), b.end());
        switch (c->TagId) {
        // The case values are 0x80 plus the number of the GeneralName choice, so 0x81 is [1], the
        // mail address, and 0x86 is [6], the URI.
        case 0x81:
            RFC822Name = s;
            break;
        case 0x82:
            // The tree holds the content of tag number 2 reversed.
            DNSName.assign(s.rbegin(), s.rend());
            break;
        case 0x84: {
            // The content is a complete encoding of its own, so it is parsed into a temporary tree
            // whose first element is the Name.
            TScASN1ConstrainedTag name;
            name.LoadFromBuffer(b.data(), int(b.size()));
            if (name.Count() > 0) {
                // The old entries go only after a nested element was found; content without one
                // leaves the earlier directory name in place.
                DirectoryName->SetCount(0);
                DirectoryName->LoadFromTag(name.GetConstrained(0));
            }
            break;
        }
        case 0x86:
            UniformResourceIdentifier = s;
            break;
        case 0x87:
            IPAddress = s;
            break;
        case 0x88:
            RegisteredID = s;
            break;
        // Other choices are dropped without an error, so a true result does not mean that every
        // entry was kept.
        default:
            break;
        }
    }
    return true;
}

// Appends to Tag without emptying it, so the caller should pass a fresh node; unlike in
// LoadFromTag, it must not be null. Empty fields are left out. As the object holds one value per
// type, two mail addresses that were loaded are written back as the last one only.
bool TScGeneralName::SaveToTag(TScASN1ConstrainedTag* Tag) const
{
    Tag->TagId = 0x30;
    auto put = [Tag](std::uint8_t id, const std::string& v) {
        if (v.empty())
            return;
        // AddField returns the index of the new child; false asks for a simple element, true for
        // one with children.
        auto* s = Tag->GetSimple(Tag->AddField(false));
        s->TagId = id;
        s->SetContent(v.data(), int(v.size()));
    };
    put(0x81, RFC822Name);
    put(0x82, DNSName);
    if (DirectoryName->Count() > 0) {
        // [4] holding the whole Name, so that LoadFromTag finds a Name in its content.
        auto* d = Tag->GetConstrained(Tag->AddField(true));
        d->TagId = 0x84;
        DirectoryName->SaveToTag(d->GetConstrained(d->AddField(true)));
    }
    put(0x86, UniformResourceIdentifier);
    put(0x87, IPAddress);
    put(0x88, RegisteredID);
    return true;
}

// Returns the index of the new entry, 0 for the first.
int TScGeneralNames::Add()
{
    items_.Add();
    return items_.Count() - 1;
}

std::int32_t TScUserNotice::GetNoticeNumber(int Index) const
{
    // The check has to come before the cast, which would turn -1 into a huge unsigned index.
    if (Index < 0 || Index >= NoticeNumbersCount())
        throw EScCertificateException("List index out of bounds");
    return noticeNumbers_[std::size_t(Index)];
}

// Replaces an existing number only; an index equal to the count raises and does not extend the
// list.
void TScUserNotice::SetNoticeNumber(int Index, std::int32_t V)
{
    if (Index < 0 || Index >= NoticeNumbersCount())
        throw EScCertificateException("List index out of bounds");
    noticeNumbers_[std::size_t(Index)] = V;
}

void TScUserNotice::Clear()
{
    Organization.clear();
    ExplicitText.clear();
    noticeNumbers_.clear();
}

// ---- extensions ----

void TScCustomExtension::Clear()
{
    // Critical is not touched here; TScCertificateExtensions::Clear resets it separately.
    oid_.clear();
    value_.clear();
}

// Appends identifier, critical flag and value, in the order of the X.509 Extension sequence, so
// Tag should have no children yet. The value goes into an OCTET STRING as opaque bytes.
void TScCustomExtension::SaveToTag(TScASN1ConstrainedTag* Tag) const
{
    Tag->TagId = 0x30;
    const std::string oid = GetOID();
    const std::string value = GetValue();
    auto* o = Tag->GetSimple(Tag->AddField(false));
    o->TagId = 0x06;
    o->SetContent(oid.data(), int(oid.size()));
    auto* c = Tag->GetSimple(Tag->AddField(false));
    c->TagId = 0x01;
    // DER requires FF for true; other nonzero octets are allowed only in BER.
    c->SetContent(TBytes{std::uint8_t(Critical ? 0xFF : 0x00)});
    auto* v = Tag->GetSimple(Tag->AddField(false));
    v->TagId = 0x04;
    v->SetContent(value.data(), int(value.size()));
}

TScAuthorityKeyIdentifierExtension::TScAuthorityKeyIdentifierExtension()
    : TScFixedExtension(OidAKI), AuthorityCertIssuer(std::make_unique<TScGeneralName>())
{
}

void TScAuthorityKeyIdentifierExtension::Clear()
{
    KeyIdentifier.clear();
    AuthorityCertIssuer->Clear();
    AuthorityCertSerial.clear();
}

TScSubjectKeyIdentifierExtension::TScSubjectKeyIdentifierExtension() : TScFixedExtension(OidSKI) {}

void TScSubjectKeyIdentifierExtension::Clear()
{
    KeyIdentifier.clear();
}

TScKeyUsageExtension::TScKeyUsageExtension() : TScFixedExtension(OidKU) {}

void TScKeyUsageExtension::Clear()
{
    DigitalSignature = NonRepudiation = KeyEncipherment = DataEncipherment = KeyAgreement = KeyCertSign = CRLSign =
        EncipherOnly = DecipherOnly = false;
}

TScPrivateKeyUsagePeriodExtension::TScPrivateKeyUsagePeriodExtension() : TScFixedExtension(OidPKUP) {}

void TScPrivateKeyUsagePeriodExtension::Clear()
{
    NotBefore = NotAfter = 0;
}

TScCertificatePoliciesExtension::TScCertificatePoliciesExtension() : TScFixedExtension(OidCP) {}
TScPolicyMappingsExtension::TScPolicyMappingsExtension() : TScFixedExtension(OidPM) {}

// Subject and issuer alternative names share this class and differ only in the identifier passed
// in. The single Content holds one value per name type.
TScAlternativeNameExtension::TScAlternativeNameExtension(const std::string& OID)
    : TScFixedExtension(OID), Content(std::make_unique<TScGeneralName>())
{
}

void TScAlternativeNameExtension::Clear()
{
    Content->Clear();
}

TScBasicConstraintsExtension::TScBasicConstraintsExtension() : TScFixedExtension(OidBC) {}

void TScBasicConstraintsExtension::Clear()
{
    CA = false;
    PathLenConstraint = 0;
    // The flag is needed because 0 is a real limit: it allows no further intermediate CA below
    // this one, whereas an absent constraint sets no limit.
    HasPathLenConstraint = false;
}

TScNameConstraintsExtension::TScNameConstraintsExtension() : TScFixedExtension(OidNC) {}

void TScNameConstraintsExtension::Clear()
{
    Permitted.Clear();
    Excluded.Clear();
}

TScPolicyConstraintsExtension::TScPolicyConstraintsExtension() : TScFixedExtension(OidPC) {}

void TScPolicyConstraintsExtension::Clear()
{
    RequireExplicitPolicy = InhibitPolicyMapping = 0;
}

TScExtendedKeyUsageExtension::TScExtendedKeyUsageExtension() : TScFixedExtension(OidEKU) {}

void TScExtendedKeyUsageExtension::Clear()
{
    ServerAuthentication = ClientAuthentication = CodeSigning = EmailProtection = TimeStamping = false;
    CustomUsages.Clear();
}

TScCRLDistributionPointsExtension::TScCRLDistributionPointsExtension() : TScFixedExtension(OidCRLDP) {}

void TScCRLDistributionPointsExtension::Clear()
{
    items_.Clear();
    value_.clear();
}

TScAuthorityInformationAccessExtension::TScAuthorityInformationAccessExtension() : TScFixedExtension(OidAIA) {}

// ---- the set of extensions ----

TScCertificateExtensions::TScCertificateExtensions()
    : AuthorityKeyIdentifier(std::make_unique<TScAuthorityKeyIdentifierExtension>()),
      SubjectKeyIdentifier(std::make_unique<TScSubjectKeyIdentifierExtension>()),
      KeyUsage(std::make_unique<TScKeyUsageExtension>()),
      PrivateKeyUsagePeriod(std::make_unique<TScPrivateKeyUsagePeriodExtension>()),
      CertificatePolicies(std::make_unique<TScCertificatePoliciesExtension>()),
      PolicyMappings(std::make_unique<TScPolicyMappingsExtension>()),
      SubjectAlternativeName(std::make_unique<TScAlternativeNameExtension>(OidSAN)),
      IssuerAlternativeName(std::make_unique<TScAlternativeNameExtension>(OidIAN)),
      BasicConstraints(std::make_unique<TScBasicConstraintsExtension>()),
      NameConstraints(std::make_unique<TScNameConstraintsExtension>()),
      PolicyConstraints(std::make_unique<TScPolicyConstraintsExtension>()),
      ExtendedKeyUsage(std::make_unique<TScExtendedKeyUsageExtension>()),
      CRLDistributionPoints(std::make_unique<TScCRLDistributionPointsExtension>()),
      AuthorityInformationAccess(std::make_unique<TScAuthorityInformationAccessExtension>()),
      NetscapeCertType(std::make_unique<TScNetscapeCertTypeExtension>()),
      NetscapeComment(std::make_unique<TScNetscapeComment>()),
      NetscapeCAPolicy(std::make_unique<TScNetscapeCAPolicy>()),
      NetscapeCARevokeURL(std::make_unique<TScNetscapeCARevokeURL>()),
      NetscapeRevokeURL(std::make_unique<TScNetscapeRevokeURL>()),
      NetscapeServerName(std::make_unique<TScNetscapeServerName>()),
      NetscapeBaseURL(std::make_unique<TScNetscapeBaseURL>()),
      NetscapeRenewalURL(std::make_unique<TScNetscapeRenewalURL>()),
      CommonName(std::make_unique<TScCommonName>())
{
}

TScCertificateExtensions::~TScCertificateExtensions() = default;

// Compares the raw content octets, so a dotted string finds nothing and gives -1. Two kinds have
// two rows: 55 1D 13 and 55 1D 0A both give ekBasicConstraints. A new kind needs a row here and a
// case in Member.
int TScCertificateExtensions::KindOf(const std::string& OID)
{
    static const std::pair<std::string, int> table[] = {
        {OidAKI, ekAuthorityKeyIdentifier},
        {OidAKIOld, ekAuthorityKeyIdentifier},
        {OidSKI, ekSubjectKeyIdentifier},
        {OidKU, ekKeyUsage},
        {OidPKUP, ekPrivateKeyUsagePeriod},
        {OidCP, ekCertificatePolicies},
        {OidPM, ekPolicyMappings},
        {OidSAN, ekSubjectAlternativeName},
        {OidIAN, ekIssuerAlternativeName},
        {OidBC, ekBasicConstraints},
        {OidBCOld, ekBasicConstraints},
        {OidNC, ekNameConstraints},
        {OidPC, ekPolicyConstraints},
        {OidEKU, ekExtendedKeyUsage},
        {OidCRLDP, ekCRLDistributionPoints},
        {OidAIA, ekAuthorityInformationAccess},
        {Netscape(1), ekNetscapeCertType},
        {Netscape(2), ekNetscapeBaseURL},
        {Netscape(3), ekNetscapeRevokeURL},
        {Netscape(4), ekNetscapeCARevokeURL},
        {Netscape(7), ekNetscapeRenewalURL},
        {Netscape(8), ekNetscapeCAPolicy},
        {Netscape(12), ekNetscapeServerName},
        {Netscape(13), ekNetscapeComment},
        {OidCN, ekCommonName},
    };
    for (const auto& [oid, kind] : table)
        if (oid == OID)
            return kind;
    return -1;
}

// Returns a pointer to the object this set still owns, so callers must not delete it. It is
// writable although the method is const. An unknown kind gives null.
TScCustomExtension* TScCertificateExtensions::Member(int Kind) const
{
    switch (Kind) {
    case ekAuthorityKeyIdentifier: return AuthorityKeyIdentifier.get();
    case ekSubjectKeyIdentifier: return SubjectKeyIdentifier.get();
    case ekKeyUsage: return KeyUsage.get();
    case ekPrivateKeyUsagePeriod: return PrivateKeyUsagePeriod.get();
    case ekCertificatePolicies: return CertificatePolicies.get();
    case ekPolicyMappings: return PolicyMappings.get();
    case ekSubjectAlternativeName: return SubjectAlternativeName.get();
    case ekIssuerAlternativeName: return IssuerAlternativeName.get();
    case ekBasicConstraints: return BasicConstraints.get();
    case ekNameConstraints: return NameConstraints.get();
    case ekPolicyConstraints: return PolicyConstraints.get();
    case ekExtendedKeyUsage: return ExtendedKeyUsage.get();
    case ekCRLDistributionPoints: return CRLDistributionPoints.get();
    case ekAuthorityInformationAccess: return AuthorityInformationAccess.get();
    case ekNetscapeCertType: return NetscapeCertType.get();
    case ekNetscapeBaseURL: return NetscapeBaseURL.get();
    case ekNetscapeRevokeURL: return NetscapeRevokeURL.get();
    case ekNetscapeCARevokeURL: return NetscapeCARevokeURL.get();
    case ekNetscapeRenewalURL: return NetscapeRenewalURL.get();
    case ekNetscapeCAPolicy: return NetscapeCAPolicy.get();
    case ekNetscapeServerName: return NetscapeServerName.get();
    case ekNetscapeComment: return NetscapeComment.get();
    case ekCommonName: return CommonName.get();
    default: return nullptr;
    }
}

void TScCertificateExtensions::Clear()
{
    // The result of Member is used unchecked, so the kinds from the first to the last must be
    // contiguous and each needs a case there. A kind placed outside these two bounds would not be
    // cleared.
    for (int kind = ekAuthorityKeyIdentifier; kind <= ekCommonName; ++kind) {
        Member(kind)->Clear();
        Member(kind)->Critical = false;
    }
    NetscapeCertType->CertType = 0;
    // The casts give the list one element type; without them the different pointer types would not
    // form a braced list for the loop.
    for (TScNetscapeString* s : {static_cast<TScNetscapeString*>(NetscapeComment.get()),
                                 static_cast<TScNetscapeString*>(NetscapeCAPolicy.get()),
                                 static_cast<TScNetscapeString*>(NetscapeCARevokeURL.get()),
                                 static_cast<TScNetscapeString*>(NetscapeRevokeURL.get()),
                                 static_cast<TScNetscapeString*>(NetscapeServerName.get()),
                                 static_cast<TScNetscapeString*>(NetscapeBaseURL.get()),
                                 static_cast<TScNetscapeString*>(NetscapeRenewalURL.get())})
        s->Content.clear();
    CommonName->Content.clear();
    OtherExtensions.Clear();
    Included = 0;
}

// A repeated extension of a known kind is parsed into the same object again, without a Clear in
// between, and its critical flag is overwritten. Repeated unknown identifiers each get an entry of
// their own.
void TScCertificateExtensions::AddExtension(const std::string& OID, bool Critical, const std::string& Value)
{
    const int kind = KindOf(OID);
    if (kind < 0) {
        auto* e = new TScCustomExtension();
        // Added before the strings are copied, so the list already holds the object if a copy
        // raises; nothing here deletes it.
        OtherExtensions.Add(e);
        e->SetOID(OID);
        e->Critical = Critical;
        e->SetValue(Value);
        return;
    }
    TScCustomExtension* member = Member(kind);
    member->Critical = Critical;
    // One bit per kind: kinds 0 and 3 together give 1 + 8 = 9. A negative kind has returned above,
    // and kinds must stay below the bit width of Included. The bit is set before parsing, so it
    // says that the extension was present, not that its value was decoded.
    Included |= 1u << kind;
    member->SetValue(Value);
    TScExtensionParser reader;
    // The kind goes along because member is only a base class pointer. Both come from the same
    // KindOf result, which keeps the kind and the real type of the object in step.
    reader.Parse(Value, member, kind);
}
