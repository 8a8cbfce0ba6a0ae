/*
 * Fills certificate extension objects from their BER-encoded values. Most kinds are read as a
 * stream: the ASN.1 parser pulls bytes through Serve and reports each element to OnTag, which
 * works out its depth and its place among its siblings, and Handle passes this Event to the code
 * for the current Kind, which stores it in Extension. Setting State to 255 ends the interpretation
 * without stopping the parser itself. CRL distribution points are instead loaded as a tag tree and
 * walked, so general names reach their fields by two routes, one for events and one for trees.
 */
#include "crypto/ScExtensionParser.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

enum : std::uint8_t {
    tagBoolean = 1,
    tagInteger = 2,
    tagBitString = 3,
    tagOctetString = 4,
    tagOID = 6,
    tagUTF8String = 12,
    tagSequence = 16,
    tagPrintableString = 19,
    tagIA5String = 22,
    tagGeneralizedTime = 24,
    tagVisibleString = 26,
};

// Identifiers are held as bare content octets, without tag and length, which is the form Content
// returns for an OBJECT IDENTIFIER event.
const std::string OidCPS("\x2B\x06\x01\x05\x05\x07\x02\x01", 8);
const std::string OidUserNotice("\x2B\x06\x01\x05\x05\x07\x02\x02", 8);
const std::string OidKP("\x2B\x06\x01\x05\x05\x07\x03", 7);

// A serving read event over a byte string.
void Serve(const std::string& data, std::int64_t& pos, void* out, int& size)
{
    // size is the wanted count on entry and the delivered count on return: with 10 bytes of data,
    // pos 8 and size 4, it becomes 2. At the end of the data it becomes 0.
    const std::int64_t avail = std::int64_t(data.size()) - pos;
    const int n = int(std::max<std::int64_t>(0, std::min<std::int64_t>(size, avail)));
    if (n > 0)
        std::memcpy(out, data.data() + pos, std::size_t(n));
    pos += n;
    size = n;
}

// The value of an INTEGER whose bytes arrive least significant first; values beyond 32 bits saturate.
std::int32_t IntegerValue(const std::uint8_t* data, int size)
{
    // Null or empty data counts as 0. The bytes 2C 01 give 300, and FE FF give -2: the FF is
    // dropped as a mere sign byte, and FE is then shifted into a value that starts as all ones.
    if (!data || size <= 0)
        return 0;
    const bool negative = (data[size - 1] & 0x80) != 0;
    // Bytes that only repeat the sign carry no value.
    while (size > 1 && data[size - 1] == (negative ? 0xFF : 0x00) && ((data[size - 2] & 0x80) != 0) == negative)
        --size;
    // Tested after the trimming, so a small number padded to many bytes is still read exactly.
    if (size > 4)
        return negative ? std::numeric_limits<std::int32_t>::min() : std::numeric_limits<std::int32_t>::max();
    std::uint32_t v = negative ? 0xFFFFFFFFu : 0;
    for (int i = size - 1; i >= 0; --i)
        v = (v << 8) | data[i];
    return std::int32_t(v);
}

bool IsTextString(std::uint8_t num)
{
    return num == tagVisibleString || num == tagUTF8String || num == tagIA5String;
}

} // namespace

// ---- general names ----

void SetGeneralNameField(TScGeneralName* Name, int TagNumber, const std::string& Content)
{
    // TagNumber is the context tag of the GeneralName choice; a number without a case leaves Name
    // as it is.
    switch (TagNumber) {
    case 1:
        Name->RFC822Name = Content;
        break;
    case 2:
        Name->DNSName = Content;
        break;
    case 4: {
        TScAuxiliaryASNParser aux;
        aux.Parse(Content, Name->DirectoryName.get());
        break;
    }
    case 5:
        Name->EdiPartyName = Content;
        break;
    case 6:
        Name->UniformResourceIdentifier = Content;
        break;
    case 7:
        Name->IPAddress = Content;
        break;
    // The content 06 03 2A 03 04 is cut to 2A 03 04, because its second byte matches the three
    // bytes that follow, while a plain 2A 03 04 is kept whole.
    case 8:
        // An explicitly tagged identifier carries its own OBJECT IDENTIFIER header; the usual implicit
        // form is the identifier's content itself.
        if (Content.size() >= 2 && Content[0] == 0x06 && std::uint8_t(Content[1]) == Content.size() - 2)
            Name->RegisteredID = Content.substr(2);
        else
            Name->RegisteredID = Content;
        break;
    default:
        break;
    }
}

// Walks a Name with a small state machine: 1 expects the outer SEQUENCE, 2 a SET, 3 the
// attribute's SEQUENCE, 4 its type and 5 its value, after which it returns to 2. An element that
// does not fit sets 255 and later events are ignored, but attributes added before that stay in
// ATarget.
void TScAuxiliaryASNParser::Parse(const std::string& AData, TScRelativeDistinguishedName* ATarget)
{
    Data = AData;
    Target = ATarget;
    Position = 0;
    State = 1;
    Parser.OnRead = [this](TScASN1Parser*, void* out, int& size) { Serve(Data, Position, out, size); };
    Parser.OnTag = [this](TScASN1Parser*, std::uint8_t cls, bool cons, const std::uint8_t* tag, int tagSize, int size,
                          const std::uint8_t* content, std::uint8_t, bool&) {
        if (!tag || State == 255)
            return; // ends of constructed tags carry nothing
        const std::uint8_t num = tagSize == 1 ? tag[0] : 0x1F;
        const bool universal = cls == 0;
        switch (State) {
        case 1: // the Name
            State = universal && cons && num == tagSequence ? 2 : 255;
            break;
        case 2: // a SET
            State = universal && cons && num == 17 ? 3 : 255;
            break;
        case 3: // an AttributeTypeAndValue
            State = universal && cons && num == tagSequence ? 4 : 255;
            break;
        case 4: // its type
            // The attribute is added with an empty value, which state 5 then fills in; if no
            // content arrives, the entry stays empty.
            if (universal && !cons && num == tagOID) {
                Target->Add(content ? std::string(reinterpret_cast<const char*>(content), std::size_t(size))
                                    : std::string(),
                            std::string(), 4);
                State = 5;
            } else {
                State = 255;
            }
            break;
        case 5: // its value
            if (!cons && content)
                Target->SetValue(Target->Count() - 1,
                                 std::string(reinterpret_cast<const char*>(content), std::size_t(size)));
            State = cons ? 255 : 2;
            break;
        default:
            break;
        }
    };
    Parser.Parse();
}

// The tree route for general names. TagId is compared as the whole identifier byte, so 0x81 is
// context tag 1 in primitive form and 0xA4 context tag 4 in constructed form. Every child adds an
// entry to Names, even one that matches no case and leaves the entry blank.
void ReadGeneralNames(const TScASN1ConstrainedTag* Tag, TScGeneralNames* Names)
{
    if (!Tag)
        return;
    for (int i = 0; i < Tag->Count(); ++i) {
        TScGeneralName* name = Names->GetItem(Names->Add());
        const TScASN1CustomTag* child = Tag->GetField(i);
        const auto* simple = Tag->GetSimple(i);
        const std::string s = simple ? std::string(simple->Content().begin(), simple->Content().end()) : std::string();
        switch (child->TagId) {
        case 0x81:
            name->RFC822Name = s;
            break;
        case 0x82:
            if (simple) // the tree holds the content of tag number 2 reversed
                name->DNSName.assign(s.rbegin(), s.rend());
            break;
        case 0xA4:
            // Context tag 4 wraps the Name explicitly, so the SEQUENCE to load lies one level
            // further in.
            if (const auto* c = Tag->GetConstrained(i); c && c->GetConstrained(0))
                name->DirectoryName->LoadFromTag(c->GetConstrained(0));
            break;
        case 0xA5: {
            // Encoded with its header, to match the event route, which also keeps the whole
            // element.
            const TBytes enc = child->Encode();
            name->EdiPartyName.assign(enc.begin(), enc.end());
            break;
        }
        case 0x86:
            name->UniformResourceIdentifier = s;
            break;
        case 0x87:
            name->IPAddress = s;
            break;
        case 0x88:
            if (simple)
                SetGeneralNameField(name, 8, s);
            break;
        default:
            break;
        }
    }
}

// ---- the extension reader ----

TScExtensionParser::TScExtensionParser()
{
    // OnTag needs the end-of-contents marks to close elements of indefinite length.
    Parser.ReportEndOfContents = true;
    Parser.OnRead = [this](TScASN1Parser*, void* out, int& size) { Serve(Data, Position, out, size); };
    Parser.OnTag = [this](TScASN1Parser*, std::uint8_t cls, bool cons, const std::uint8_t* tag, int tagSize,
                          int size, const std::uint8_t* content, std::uint8_t bitRest, bool& cont) {
        OnTag(cls, cons, tag, tagSize, size, content, bitRest, cont);
    };
}

// A null extension or an unknown kind returns without reading. ekCRLDistributionPoints is handled
// before the range check because it does not go through Parser. Value is copied to Data, since
// later steps cut pieces out of it by offset.
void TScExtensionParser::Parse(const std::string& Value, TScCustomExtension* AExtension, int AKind)
{
    Extension = AExtension;
    Kind = AKind;
    if (!Extension)
        return;
    if (Kind == ekCRLDistributionPoints) {
        Data = Value;
        CRLDistributionPoints();
        return;
    }
    if (Kind < 0 || Kind > ekCommonName)
        return;
    Data = Value;
    Position = 0;
    State = 1;
    open_.clear();
    Parser.Parse();
}

std::string TScExtensionParser::Content(const Event& E) const
{
    if (!E.data || E.size <= 0)
        return std::string();
    return std::string(reinterpret_cast<const char*>(E.data), std::size_t(E.size));
}

// Keeps open_ as the stack of constructed elements around the current position, from which the
// depth and sibling index of each event are taken. This bookkeeping goes on after State has become
// 255; only Handle is skipped.
void TScExtensionParser::OnTag(std::uint8_t TagClass, bool Constructed, const std::uint8_t* Tag, int TagSize,
                               int Size, const std::uint8_t* Data_, std::uint8_t, bool& Continue)
{
    // Where the element started; open tags that ended there are closed (constructed tags of length 0 and
    // of indefinite length have no end event of their own).
    const std::int64_t start = Position - (TagClass == 4 ? 2 : Parser.BytesRead);
    while (!open_.empty() && open_.back().end >= 0 && open_.back().end <= start)
        open_.pop_back();
    // An end-of-contents mark is two bytes long, hence the 2 above. Elements of known length that
    // ended there are already popped, so an indefinite entry on top is the one this mark closes.
    if (TagClass == 4) {
        if (!open_.empty() && open_.back().end < 0)
            open_.pop_back();
        return;
    }
    if (!Tag || TagSize < 1)
        return;
    Event e;
    e.cls = TagClass;
    e.num = TagSize == 1 && Tag[0] < 31 ? Tag[0] : 0x1F;
    e.constructed = Constructed;
    e.data = Data_;
    e.size = Size;
    e.start = start;
    e.depth = int(open_.size());
    // The parent's counter gives the place among the siblings, starting at 0; handlers use it to
    // tell fields of the same type apart.
    e.index = open_.empty() ? topLevelCount_++ : open_.back().children++;
    if (State != 255)
        Handle(e, Continue);
    if (Constructed && Continue) {
        // A size of 0 is ambiguous: the header 30 80 opens an element of indefinite length and 30
        // 00 an empty one, so the last header byte decides. The end of the former is stored as -1
        // until its mark arrives.
        const bool indefinite = Size == 0 && Position > 0 && std::uint8_t(Data[std::size_t(Position - 1)]) == 0x80;
        open_.push_back({TagClass, e.num, indefinite ? -1 : Position + Size, 0, e.index});
    }
}

void TScExtensionParser::Handle(const Event& E, bool& Continue)
{
    const bool universal = E.cls == 0;
    // Structures start with a SEQUENCE; anything else at the top stops the reading.
    auto needSequence = [&]() {
        // Deeper events pass without a test, because they can only occur below a top-level element
        // that was accepted.
        if (E.depth == 0 && !(universal && E.constructed && E.num == tagSequence && E.index == 0)) {
            State = 255;
            return false;
        }
        return true;
    };
    switch (Kind) {
    case ekAuthorityKeyIdentifier:
        if (needSequence())
            AuthorityKeyIdentifier(E, Continue);
        break;
    case ekSubjectKeyIdentifier:
        if (universal && !E.constructed && E.num == tagOctetString && E.depth == 0)
            static_cast<TScSubjectKeyIdentifierExtension*>(Extension)->KeyIdentifier = Content(E);
        // A single element is the whole value, so reading stops here whether or not it fitted.
        State = 255;
        break;
    case ekKeyUsage: {
        auto* ku = static_cast<TScKeyUsageExtension*>(Extension);
        if (universal && !E.constructed && E.num == tagBitString && E.size > 0) {
            // Flags count from the most significant bit: 0x06 sets KeyCertSign and CRLSign. The
            // ninth flag, DecipherOnly, is the top bit of a second byte, which may be absent.
            const std::uint8_t b = E.data[0];
            ku->DigitalSignature = b & 0x80;
            ku->NonRepudiation = b & 0x40;
            ku->KeyEncipherment = b & 0x20;
            ku->DataEncipherment = b & 0x10;
            ku->KeyAgreement = b & 0x08;
            ku->KeyCertSign = b & 0x04;
            ku->CRLSign = b & 0x02;
            ku->EncipherOnly = b & 0x01;
            ku->DecipherOnly = E.size > 1 && (E.data[1] & 0x80);
        }
        State = 255;
        break;
    }
    case ekPrivateKeyUsagePeriod:
        if (needSequence())
            PrivateKeyUsagePeriod(E);
        break;
    case ekCertificatePolicies:
        if (needSequence())
            CertificatePolicies(E);
        break;
    case ekPolicyMappings: {
        if (!needSequence())
            break;
        auto* pm = static_cast<TScPolicyMappingsExtension*>(Extension);
        // Each inner SEQUENCE opens a new mapping, and the identifiers that follow at depth 2
        // belong to the latest one.
        if (E.depth == 1 && universal && E.constructed && E.num == tagSequence)
            pm->Add();
        else if (E.depth == 2 && universal && E.num == tagOID && pm->Count() > 0) {
            TScPolicyMapping* m = pm->GetItem(pm->Count() - 1);
            if (E.index == 0)
                m->IssuerDomainPolicy = Content(E);
            else if (E.index == 1)
                m->SubjectDomainPolicy = Content(E);
        }
        break;
    }
    case ekSubjectAlternativeName:
    case ekIssuerAlternativeName:
        if (needSequence())
            AlternativeName(E, Continue);
        break;
    case ekBasicConstraints: {
        if (!needSequence() || E.depth != 1 || !universal)
            break;
        auto* bc = static_cast<TScBasicConstraintsExtension*>(Extension);
        if (E.num == tagBoolean) {
            // Only a primitive tag has content; a constructed one carries its size but no bytes.
            bc->CA = E.data && E.size > 0 && E.data[0] != 0;
        } else if (E.num == tagInteger) {
            bc->PathLenConstraint = IntegerValue(E.data, E.size);
            bc->HasPathLenConstraint = true;
            // The path length is the last field, so nothing after it is interpreted.
            State = 255;
        }
        break;
    }
    case ekNameConstraints:
        if (needSequence())
            NameConstraints(E, Continue);
        break;
    case ekPolicyConstraints: {
        if (!needSequence())
            break;
        auto* pc = static_cast<TScPolicyConstraintsExtension*>(Extension);
        if (E.depth == 2 && universal && E.num == tagInteger && At(1).cls == 2) {
            if (At(1).num == 0) {
                pc->RequireExplicitPolicy = IntegerValue(E.data, E.size);
            } else if (At(1).num == 1) {
                pc->InhibitPolicyMapping = IntegerValue(E.data, E.size);
                State = 255;
            }
        }
        break;
    }
    case ekExtendedKeyUsage: {
        if (!needSequence() || E.depth != 1 || !universal || E.num != tagOID)
            break;
        auto* eku = static_cast<TScExtendedKeyUsageExtension*>(Extension);
        const std::string oid = Content(E);
        // Exact comparison: a shortened identifier such as 1.3.6.1 must not count as server authentication.
        if (oid.size() == OidKP.size() + 1 && oid.compare(0, OidKP.size(), OidKP) == 0) {
            // The last byte names the purpose: 2B 06 01 05 05 07 03 01 is server authentication. A
            // known purpose returns from Handle at once; the others break out of the switch and
            // are kept in CustomUsages.
            switch (oid.back()) {
            case 1: eku->ServerAuthentication = true; return;
            case 2: eku->ClientAuthentication = true; return;
            case 3: eku->CodeSigning = true; return;
            case 4: eku->EmailProtection = true; return;
            case 8: eku->TimeStamping = true; return;
            default: break;
            }
        }
        eku->CustomUsages.Add(oid);
        break;
    }
    case ekAuthorityInformationAccess:
        if (needSequence())
            AuthorityInformationAccess(E, Continue);
        break;
    case ekNetscapeCertType: {
        auto* ct = static_cast<TScNetscapeCertTypeExtension*>(Extension);
        if (universal && !E.constructed && E.num == tagBitString && E.size > 0) {
            const std::uint8_t b = E.data[0];
            // The table is indexed from the lowest bit, so b = 0xC0 (bits 7 and 6) adds 0x01 and
            // 0x02. The entry 0 makes its bit add nothing, and the result is joined to what
            // CertType already holds.
            static const std::uint8_t map[8] = {0x40, 0x20, 0x10, 0, 0x08, 0x04, 0x02, 0x01}; // bit 0..7
            for (int bit = 0; bit < 8; ++bit)
                if (b & (1 << bit))
                    ct->CertType |= map[bit];
        }
        State = 255;
        break;
    }
    case ekNetscapeBaseURL:
    case ekNetscapeRevokeURL:
    case ekNetscapeCARevokeURL:
    case ekNetscapeRenewalURL:
    case ekNetscapeCAPolicy:
    case ekNetscapeServerName:
    case ekNetscapeComment:
        if (universal && !E.constructed && E.size > 0 &&
            (E.num == tagIA5String || E.num == tagVisibleString || E.num == tagPrintableString))
            static_cast<TScNetscapeString*>(Extension)->Content = Content(E);
        break;
    case ekCommonName:
        if (universal && !E.constructed && E.size > 0 && E.num == tagPrintableString)
            static_cast<TScCommonName*>(Extension)->Content = Content(E);
        break;
    default:
        break;
    }
}

// Stores one GeneralName choice, recognised by its context tag number. Primitive choices bring
// their content along; for constructed ones Position stands just after the header, so the bytes
// are cut from Data. Clearing Continue keeps OnTag from opening the element, since its inside has
// been used up here.
void TScExtensionParser::GeneralNameElement(const Event& E, TScGeneralName* Name, bool& Continue)
{
    if (E.cls != 2)
        return;
    if (!E.constructed) {
        if (E.size > 0)
            SetGeneralNameField(Name, E.num, Content(E));
        return;
    }
    // Constructed choices: a directory name holds an encoded Name; an EDI party name is kept whole.
    const std::int64_t avail = std::int64_t(Data.size()) - Position;
    if (E.size > avail)
        return; // the reader raises for the overrun itself
    if (E.num == 4) {
        SetGeneralNameField(Name, 4, Data.substr(std::size_t(Position), std::size_t(E.size)));
        Continue = false;
    } else if (E.num == 5) {
        // Starting at E.start includes the header: an element at offset 10 with a 2-byte header
        // and 2 bytes of content has Position 12, so 12 + 2 - 10 = 4 bytes are kept.
        SetGeneralNameField(Name, 5,
                            Data.substr(std::size_t(E.start), std::size_t(Position + E.size - E.start)));
        Continue = false;
    }
}

// Accepts the key identifier in two forms: as a primitive context tag 0, or as an OCTET STRING
// inside a constructed one. Names below context tag 1 go to AuthorityCertIssuer, and the serial
// number, being the last field, ends the reading.
void TScExtensionParser::AuthorityKeyIdentifier(const Event& E, bool& Continue)
{
    auto* aki = static_cast<TScAuthorityKeyIdentifierExtension*>(Extension);
    if (E.depth == 1 && E.cls == 2) {
        if (E.num == 0 && !E.constructed) {
            const std::string k = Content(E);
            aki->KeyIdentifier.assign(k.begin(), k.end());
        } else if (E.num == 2) {
            aki->AuthorityCertSerial = E.constructed ? std::string() : Content(E);
            State = 255;
        }
    } else if (E.depth == 2 && At(1).cls == 2 && At(1).num == 0 && E.cls == 0 && E.num == tagOctetString) {
        const std::string k = Content(E);
        aki->KeyIdentifier.assign(k.begin(), k.end());
    } else if (E.depth == 2 && At(1).cls == 2 && At(1).num == 1) {
        GeneralNameElement(E, aki->AuthorityCertIssuer.get(), Continue);
    }
}

void TScExtensionParser::PrivateKeyUsagePeriod(const Event& E)
{
    auto* p = static_cast<TScPrivateKeyUsagePeriodExtension*>(Extension);
    int which = -1;
    // The time is either the content of context tag 0 or 1 itself or a GeneralizedTime inside it;
    // in the second form the enclosing tag tells which limit is meant.
    if (E.depth == 1 && E.cls == 2 && !E.constructed && E.size > 0)
        which = E.num;
    else if (E.depth == 2 && At(1).cls == 2 && E.cls == 0 && E.num == tagGeneralizedTime && E.size > 0)
        which = At(1).num;
    if (which != 0 && which != 1)
        return;
    try {
        const TDateTime t = GeneralizedTimeToDateTime(Content(E));
        (which == 0 ? p->NotBefore : p->NotAfter) = t;
    } catch (const EConvertError&) {
        State = 255; // an impossible date: keep what was read
    }
}

// Depth tells the fields apart: 1 is a policy, 2 its identifier and qualifier list, 3 one
// qualifier, 4 that qualifier's identifier and value, and 5 to 7 the parts of a user notice.
// Scratch remembers the qualifier's identifier, because the value it governs arrives in later
// events.
void TScExtensionParser::CertificatePolicies(const Event& E)
{
    auto* cp = static_cast<TScCertificatePoliciesExtension*>(Extension);
    const bool universal = E.cls == 0;
    if (E.depth == 1) {
        if (universal && E.constructed && E.num == tagSequence)
            cp->Add();
        return;
    }
    if (cp->Count() == 0)
        return;
    TScSinglePolicyInformation* pol = cp->GetItem(cp->Count() - 1);
    if (E.depth == 2) {
        if (E.index == 0 && universal && E.num == tagOID)
            pol->PolicyIdentifier = Content(E);
        return;
    }
    if (E.depth == 3) {
        Scratch.clear(); // a new PolicyQualifierInfo
        return;
    }
    if (E.depth == 4 && E.index == 0) {
        if (universal && E.num == tagOID)
            Scratch = Content(E);
        // Scratch is still empty if the first element was no identifier, and that ends the reading
        // as well.
        if (Scratch != OidCPS && Scratch != OidUserNotice)
            State = 255; // a qualifier we do not know ends the reading
        return;
    }
    if (E.depth == 4 && E.index == 1) {
        if (Scratch == OidCPS && universal && E.num == tagIA5String)
            pol->CPSURI = Content(E);
        return;
    }
    if (Scratch != OidUserNotice || !universal)
        return;
    TScUserNotice* un = pol->UserNotice.get();
    // No index is tested at depth 5, since the optional notice reference may or may not come
    // before the text.
    if (E.depth == 5 && !E.constructed && IsTextString(E.num))
        un->ExplicitText = Content(E); // explicitText
    else if (E.depth == 6 && E.index == 0 && !E.constructed && IsTextString(E.num))
        un->Organization = Content(E); // noticeRef's organization
    else if (E.depth == 7 && E.num == tagInteger)
        un->AddNoticeNumber(IntegerValue(E.data, E.size)); // noticeRef's numbers
}

// GeneralNameElement leaves a constructed otherName open, so its parts arrive here as deeper
// events.
void TScExtensionParser::AlternativeName(const Event& E, bool& Continue)
{
    auto* an = static_cast<TScAlternativeNameExtension*>(Extension);
    if (E.depth == 1) {
        GeneralNameElement(E, an->Content.get(), Continue);
        return;
    }
    // Inside an otherName: its type identifier, then the value, which becomes a directory-name attribute.
    if (E.depth >= 2 && At(1).cls == 2 && At(1).num == 0 && !E.constructed) {
        // The identifier comes first and is kept until the value arrives; while PendingOID is
        // empty, values are dropped. The value's tag byte is rebuilt from class and number, so a
        // UTF8String is passed on as 0x0C.
        if (E.depth == 2 && E.cls == 0 && E.num == tagOID)
            PendingOID = Content(E);
        else if (!PendingOID.empty() && E.size > 0)
            an->Content->DirectoryName->Add(PendingOID, Content(E), std::uint8_t((E.cls << 6) | E.num));
    }
}

// Context tag 0 at depth 1 selects Permitted and tag 1 Excluded. A SEQUENCE directly below adds a
// constraint to that list, and deeper events apply to the one added last.
void TScExtensionParser::NameConstraints(const Event& E, bool& Continue)
{
    auto* nc = static_cast<TScNameConstraintsExtension*>(Extension);
    if (E.depth < 2 || At(1).cls != 2 || At(1).num > 1)
        return;
    TScNameConstraintList& list = At(1).num == 0 ? nc->Permitted : nc->Excluded;
    if (E.depth == 2) {
        if (E.cls == 0 && E.constructed && E.num == tagSequence)
            list.Add()->Minimum = 0;
        return;
    }
    if (list.Count() == 0)
        return;
    TScNameConstraint* c = list.GetItem(list.Count() - 1);
    // Index 0 is the base name. The test of At(3).index below keeps an integer inside that base
    // from being taken for Minimum or Maximum, as the base may carry context tag 0 or 1 too.
    if (E.depth == 3 && E.index == 0)
        GeneralNameElement(E, c->Base.get(), Continue);
    else if (E.depth == 4 && At(3).index >= 1 && At(3).cls == 2 && E.cls == 0 && E.num == tagInteger) {
        if (At(3).num == 0)
            c->Minimum = IntegerValue(E.data, E.size);
        else if (At(3).num == 1)
            c->Maximum = IntegerValue(E.data, E.size);
    }
}

void TScExtensionParser::AuthorityInformationAccess(const Event& E, bool& Continue)
{
    auto* aia = static_cast<TScAuthorityInformationAccessExtension*>(Extension);
    if (E.depth == 1) {
        if (E.cls == 0 && E.constructed && E.num == tagSequence)
            aia->Add();
        return;
    }
    if (E.depth != 2 || aia->Count() == 0)
        return;
    // The description opened last receives both parts: the method identifier at index 0 and the
    // location at index 1.
    TScAccessDescription* ad = aia->GetItem(aia->Count() - 1);
    if (E.index == 0 && E.cls == 0 && E.num == tagOID)
        ad->AccessMethod = Content(E);
    else if (E.index == 1)
        GeneralNameElement(E, ad->AccessLocation.get(), Continue);
}

// Clears the list and keeps the raw value in value_ before decoding, so both steps are done even
// if the outer SEQUENCE turns out to be missing. Points are added until an element is no SEQUENCE;
// one with more than three fields keeps its blank entry but is not read further.
void TScExtensionParser::CRLDistributionPoints()
{
    auto* dp = static_cast<TScCRLDistributionPointsExtension*>(Extension);
    dp->Clear();
    dp->value_ = Data;
    TScASN1ConstrainedTag root;
    root.LoadFromBuffer(Data.data(), int(Data.size()));
    const TScASN1ConstrainedTag* seq = root.GetConstrained(0);
    if (!seq || seq->TagId != 0x30)
        return;
    for (int i = 0; i < seq->Count(); ++i) {
        const TScASN1ConstrainedTag* point = seq->GetConstrained(i);
        if (!point || point->TagId != 0x30)
            break;
        TScDistributionPoint* d = dp->Add();
        if (point->Count() > 3)
            continue;
        // Fields are told apart by tag and not by place, since any of them may be left out.
        for (int k = 0; k < point->Count(); ++k) {
            const TScASN1CustomTag* f = point->GetField(k);
            if (f->TagId == 0xA0) {
                const auto* c = point->GetConstrained(k);
                if (c->Count() == 1 && c->GetConstrained(0))
                    ReadGeneralNames(c->GetConstrained(0), d->DistributionPoint.get());
            } else if (f->TagId == 0xA1 || f->TagId == 0x81) {
                // Reasons: explicitly tagged (a BIT STRING inside) or, as usually encoded, implicitly.
                const TScASN1SimpleTag* bits = nullptr;
                if (f->TagId == 0x81)
                    bits = point->GetSimple(k);
                else if (const auto* c = point->GetConstrained(k); c && c->GetSimple(0) &&
                                                                    c->GetSimple(0)->TagId == 0x03)
                    bits = c->GetSimple(0);
                if (!bits)
                    continue;
                // In a BIT STRING's content v[0] counts the unused bits, so the flags start at
                // v[1]: the content 05 60 gives crfKeyCompromise and crfCACompromise. With fewer
                // than two bytes ReasonFlags stays 0.
                const TBytes& v = bits->Content();
                d->ReasonFlags = 0;
                if (v.size() >= 2) {
                    const std::uint8_t b = v[1];
                    static const std::pair<std::uint8_t, std::uint16_t> map[] = {
                        {0x40, crfKeyCompromise},  {0x20, crfCACompromise},         {0x10, crfAffiliationChanged},
                        {0x08, crfSuperseded},     {0x04, crfCessationOfOperation}, {0x02, crfCertificateHold},
                        {0x80, crfUnused}};
                    for (const auto& [bit, flag] : map)
                        if (b & bit)
                            d->ReasonFlags |= flag;
                }
            } else if (f->TagId == 0xA2) {
                ReadGeneralNames(point->GetConstrained(k), d->CRLIssuer.get());
            }
        }
    }
}
