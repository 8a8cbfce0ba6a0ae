/*
 * Converts certificate revocation list extensions between their encoded values and fields, and
 * answers whether a certificate is on a list. SetValue parses an extension's encoded bytes into
 * fields and GetValue builds them again, with the ASN.1 tree doing the work for the key identifier
 * and plain byte handling for the integers. The list object holds the issuer name, the extensions
 * and the revoked entries; a lookup compares the issuer first and then the serial numbers.
 */
#include "crypto/ScCRL.h"

#include "crypto/ScX509.h"

namespace {

// Content octets of the object identifiers, without tag and length bytes.
const std::string OidAKI("\x55\x1D\x23", 3);
const std::string OidIAN("\x55\x1D\x12", 3);
const std::string OidCRLNumber("\x55\x1D\x14", 3);
const std::string OidDeltaCRL("\x55\x1D\x1B", 3);

std::string AsString(const TBytes& b)
{
    return std::string(b.begin(), b.end());
}

} // namespace

// ---- authority key identifier ----

TScAuthorityKeyIdentifierCRLExtension::TScAuthorityKeyIdentifierCRLExtension()
    : AuthorityCertIssuer(std::make_unique<TScGeneralName>())
{
}

std::string TScAuthorityKeyIdentifierCRLExtension::GetOID() const
{
    return OidAKI;
}

void TScAuthorityKeyIdentifierCRLExtension::Clear()
{
    KeyIdentifier.clear();
    AuthorityCertSerial.clear();
    // The issuer object is replaced, so a pointer to the old one must not be kept across this
    // call.
    AuthorityCertIssuer = std::make_unique<TScGeneralName>();
    IssuerSet = false;
}

// An empty value changes nothing. Otherwise the key identifier and serial are cleared before
// parsing, so they stay empty if the value is not a single SEQUENCE or the parser throws.
void TScAuthorityKeyIdentifierCRLExtension::SetValue(const std::string& Value)
{
    if (Value.empty())
        return;
    KeyIdentifier.clear();
    AuthorityCertSerial.clear();
    TScASN1ConstrainedTag root;
    root.LoadFromBuffer(Value.data(), int(Value.size()));
    const TScASN1ConstrainedTag* seq = root.Count() == 1 ? root.GetConstrained(0) : nullptr;
    if (!seq || seq->TagId != 0x30)
        return;
    for (int i = 0; i < seq->Count(); ++i) {
        const TScASN1SimpleTag* c = seq->GetSimple(i);
        if (!c)
            continue;
        const TBytes& b = c->Content();
        switch (c->TagId) {
        case 0x80:
            KeyIdentifier = AsString(b);
            break;
        case 0x81: {
            // The content of this field is itself an encoded name, so it needs a second parse with
            // a tree of its own.
            TScASN1ConstrainedTag issuer;
            issuer.LoadFromBuffer(b.data(), int(b.size()));
            if (issuer.Count() > 0) {
                AuthorityCertIssuer->LoadFromTag(issuer.GetConstrained(0));
                IssuerSet = true;
            }
            break;
        }
        case 0x82:
            // The tree stores tag number 2 reversed for this class: a serial 01 2C sits there as
            // 2C 01. ContentAsRead restores the order.
            AuthorityCertSerial = AsString(zv::ContentAsRead(c));
            break;
        default:
            break;
        }
    }
}

std::string TScAuthorityKeyIdentifierCRLExtension::GetValue() const
{
    TScASN1ConstrainedTag seq;
    seq.TagId = 0x30;
    if (!KeyIdentifier.empty()) {
        auto* k = seq.GetSimple(seq.AddField(false));
        k->TagId = 0x80;
        k->SetContent(KeyIdentifier.data(), int(KeyIdentifier.size()));
    }
    if (IssuerSet) {
        auto* i = seq.GetConstrained(seq.AddField(true));
        // The identifier lacks the constructed bit although the tag has a child. On reading it
        // therefore arrives as a primitive whose content is the encoded name, which is the form
        // SetValue expects.
        i->TagId = 0x81;
        AuthorityCertIssuer->SaveToTag(i->GetConstrained(i->AddField(true)));
    }
    if (!AuthorityCertSerial.empty()) {
        auto* s = seq.GetSimple(seq.AddField(false));
        s->TagId = 0x82;
        // Written in the order held in the field; SetContent does not reverse, so SetValue gets
        // the same bytes back.
        s->SetContent(AuthorityCertSerial.data(), int(AuthorityCertSerial.size()));
    }
    return AsString(seq.Encode());
}

// ---- CRL number and delta indicator ----

void TScCRLIntegerExtension::SetValue(const std::string& Value)
{
    // Input that fails a check leaves the previous number in place.
    if (Value.size() < 2 || std::uint8_t(Value[0]) != 0x02)
        return;
    const std::size_t length = std::uint8_t(Value[1]);
    // Only the short length form is understood, and the content must be there.
    if (length >= 0x80 || Value.size() - 2 < length)
        return;
    // 02 02 01 2C gives 300. With more than four content bytes just the last four remain, because
    // earlier ones are shifted out.
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < length; ++i)
        n = (n << 8) | std::uint8_t(Value[2 + i]);
    number_ = n;
}

// The width is fixed at four bytes, matching the length in the prefix: 300 becomes 02 04 00 00 01
// 2C.
std::string TScCRLIntegerExtension::GetValue() const
{
    std::string s("\x02\x04", 2);
    for (int shift = 24; shift >= 0; shift -= 8)
        s += char(std::uint8_t(number_ >> shift));
    return s;
}

std::string TScCRLNumberCRLExtension::GetOID() const
{
    return OidCRLNumber;
}

std::string TScDeltaCRLIndicatorCRLExtension::GetOID() const
{
    return OidDeltaCRL;
}

// ---- the set of CRL extensions ----

TScCRLExtensions::TScCRLExtensions()
    : AuthorityKeyIdentifier(std::make_unique<TScAuthorityKeyIdentifierCRLExtension>()),
      IssuerAlternativeName(std::make_unique<TScAlternativeNameExtension>(OidIAN)),
      CRLNumber(std::make_unique<TScCRLNumberCRLExtension>()),
      DeltaCRLIndicator(std::make_unique<TScDeltaCRLIndicatorCRLExtension>())
{
}

TScCRLExtensions::~TScCRLExtensions() = default;

// ---- the list ----

TScCertificateRevocationList::TScCertificateRevocationList(TComponent* AOwner)
    : TComponent(AOwner), Issuer(std::make_unique<TScRelativeDistinguishedName>()),
      Extensions(std::make_unique<TScCRLExtensions>())
{
}

TScCertificateRevocationList::~TScCertificateRevocationList()
{
    Clear();
}

// Drops the revoked entries; the issuer and the extensions stay as they are.
void TScCertificateRevocationList::Clear()
{
    Items.Clear();
}

bool TScCertificateRevocationList::IsPresent(const TScX509Certificate* Certificate) const
{
    if (!Certificate)
        return false;
    // Serial numbers are unique only within one issuer, so a match counts only after the names
    // agree.
    if (!DistinguishedNameValuesIn(*Issuer, Certificate->Issuer()))
        return false;
    const TBytes& serial = Certificate->SerialNumber();
    // Serials are compared byte for byte, so 00 C8 and C8 count as different. An empty list gives
    // false.
    for (int i = 0; i < Items.Count(); ++i)
        if (Items.GetItem(i)->SerialNumber == serial)
            return true;
    return false;
}
