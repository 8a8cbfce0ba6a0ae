/*
 * Reads and writes PKCS#7 messages by moving between ASN.1 trees and the payload objects owned by
 * TScPKCS7Message. Loading parses the buffer into tree_, matches the outer OID to a content type
 * and hands the wrapped element to one handler, which checks its shape and copies fields into its
 * own payload object. Saving goes the other way: ContentType picks the payload, and Build appends
 * its fields to a fresh tree in the order the handlers expect. Handlers report the first problem
 * as a numeric code and stop, so after an error the payload may be partly filled.
 */
#include "crypto/ScPKCS7.h"

#include <algorithm>

using zv::AddConstructed;
using zv::AddSimple;
using zv::Constructed;
using zv::ContentAsRead;
using zv::EncodingAsRead;
using zv::Primitive;
using zv::UnsignedIntegerContent;

namespace {

using CT = TScASN1ConstrainedTag;
using ST = TScASN1SimpleTag;
using Tag = TScASN1CustomTag;

// Lacks its final byte, which PKCS7ContentTypeOID appends to select one content type.
const TBytes OidPKCS7Base = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07};
// A complete OID: this type is outside the numbering that the base above serves, so
// PKCS7ContentTypeOID returns it unchanged.
const TBytes OidAuthenticatedData = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x10, 0x01, 0x02};

// Null passes through both casts, so callers can chain them on optional elements and test only the
// final result. The static_cast is valid because IsConstrained() tells which of the two tag
// classes the element is.
const CT* AsCT(const Tag* t)
{
    return t && t->IsConstrained() ? static_cast<const CT*>(t) : nullptr;
}

const ST* AsST(const Tag* t)
{
    return t && !t->IsConstrained() ? static_cast<const ST*>(t) : nullptr;
}

// The least significant byte of a version INTEGER; -1 when the element is no INTEGER.
int LastVersionByte(const Tag* t)
{
    const ST* s = Primitive(t, 0x02);
    if (!s)
        return -1;
    // Only the last byte counts, and empty content reads as version 0. The bytes 00 01 give 1
    // here, whereas ExactVersion turns them down for having two bytes.
    const TBytes& b = s->Content();
    return b.empty() ? 0 : b.back();
}

// A version that must be exactly one content byte of that value; -1 when the element is no INTEGER.
int ExactVersion(const Tag* t, int expected)
{
    const ST* s = Primitive(t, 0x02);
    if (!s)
        return -1;
    // There are three results: 1 for a match, 0 for an INTEGER with another value or length, -1
    // for a different element. Callers test for -1 first, because a malformed structure and an
    // unsupported version have separate error codes.
    const TBytes& b = s->Content();
    return b.size() == 1 && b[0] == expected ? 1 : 0;
}

// The octets of an OCTET STRING: its content, or the contents of the primitive children of its
// constructed form, one after another.
TBytes Octets(const Tag* t)
{
    if (const ST* s = AsST(t))
        return ContentAsRead(s);
    // Long or streamed strings may arrive in pieces: children holding AA BB and CC are joined into
    // AA BB CC. A child for which GetSimple gives null adds nothing.
    TBytes out;
    if (const CT* c = AsCT(t))
        for (int i = 0; i < c->Count(); ++i)
            if (const ST* s = c->GetSimple(i)) {
                const TBytes part = ContentAsRead(s);
                out.insert(out.end(), part.begin(), part.end());
            }
    return out;
}

// The content of a ContentInfo's [0]: a constructed OCTET STRING's octets, another constructed content's
// encoding, a primitive content's octets.
TBytes ContentOf(const Tag* content)
{
    if (!content)
        return {};
    // A split OCTET STRING loses its headers, since they only frame the pieces. Any other
    // constructed content, such as a SEQUENCE, keeps its own tag and length so that it can still
    // be parsed later.
    if (const CT* c = AsCT(content))
        return c->TagNum() == 4 ? Octets(c) : EncodingAsRead(c);
    return ContentAsRead(static_cast<const ST*>(content));
}

// The content of an inner ContentInfo: what its [0] holds, empty without one.
TBytes InnerContent(const CT* info)
{
    // A ContentInfo with only an OID is legal and gives empty bytes; this is how a detached
    // signature, whose content travels separately, looks after loading. The caller must pass a
    // non-null info.
    const CT* wrapper = info->Count() > 1 ? AsCT(info->GetField(1)) : nullptr;
    return ContentOf(wrapper ? wrapper->GetField(0) : nullptr);
}

// AlgorithmIdentifier: a SEQUENCE (or, when allowed, any constructed tag) of an OID and optional
// parameters, kept as their complete encoding.
int ReadAlgorithm(const Tag* t, TBytes& oid, TBytes& params, bool anyConstructed = false)
{
    const CT* c = AsCT(t);
    // One or two fields are accepted, the OID and optional parameters. The tag check is relaxed
    // for an implicitly tagged identifier, where a context tag stands in place of 0x30 around the
    // same fields; AuthenticatedData has one at [1].
    if (!c || (!anyConstructed && c->TagId != 0x30) || c->Count() < 1 || c->Count() > 2)
        return PKCS7_ERR_ALGORITHM;
    const ST* o = Primitive(c->GetField(0), 0x06);
    if (!o)
        return PKCS7_ERR_ALGORITHM;
    oid = o->Content();
    // Absent parameters become empty bytes, while an explicit NULL is kept as its encoding 05 00.
    // Both outputs are written only once the OID has been accepted.
    params = c->Count() == 2 ? EncodingAsRead(c->GetField(1)) : TBytes{};
    return PKCS7_OK;
}

// Fills the list from a set of SEQUENCEs, each holding a type OID and a SET of values. Earlier
// entries are dropped first. When an entry is malformed the function stops, and the entries before
// it stay in the list.
int ReadAttributes(const CT* t, TScPKCS7Attributes& attributes)
{
    attributes.SetCount(0);
    for (int i = 0; i < t->Count(); ++i) {
        const CT* seq = Constructed(t->GetField(i), 0x30);
        const ST* type = seq && seq->Count() == 2 ? Primitive(seq->GetField(0), 0x06) : nullptr;
        const CT* set = seq ? Constructed(seq->GetField(1), 0x31) : nullptr;
        if (!type || !set)
            return PKCS7_ERR_ATTRIBUTES;
        std::vector<TBytes> values;
        // Values keep their tag and length because their type depends on the attribute;
        // AddAttributes can then write them back untouched.
        for (int k = 0; k < set->Count(); ++k)
            values.push_back(EncodingAsRead(set->GetField(k)));
        attributes.Add(type->Content(), values);
    }
    return PKCS7_OK;
}

// ---- writing ----

// Bytes that are already an encoding, written as they are.
void AddEncoded(CT* parent, const TBytes& encoding)
{
    // The 0x04 tag is only a placeholder. With WriteHeader off, neither it nor a length is
    // written, so the bytes must already form a complete element or the surrounding structure
    // becomes unreadable.
    ST* s = AddSimple(parent, 0x04, encoding);
    s->WriteHeader = false;
}

// Negative versions are written as 0, because the value is encoded as an unsigned integer; without
// the test, -1 would become 4294967295.
void AddVersion(CT* parent, int v)
{
    AddSimple(parent, 0x02, UnsignedIntegerContent(std::uint32_t(v < 0 ? 0 : v)));
}

// Writes the identifier that ReadAlgorithm reads. The id argument replaces the SEQUENCE tag where
// the field is implicitly tagged, as with 0xA1 in AuthenticatedData.
void AddAlgorithm(CT* parent, const TBytes& oid, const TBytes& params, std::uint8_t id = 0x30)
{
    CT* a = AddConstructed(parent, id);
    AddSimple(a, 0x06, oid);
    // A DSA identifier consists of the OID alone: neither stored parameters nor a NULL follow it.
    if (oid == GetOIDByPKAlgorithm(SC_ALG_PK_DSA))
        return;
    // Other algorithms get an explicit NULL when no parameters are stored. An identifier that was
    // read without parameters therefore grows by the two bytes 05 00 when written again.
    if (params.empty())
        AddSimple(a, 0x05, {});
    else
        AddEncoded(a, params);
}

// The id is the implicit context tag that takes the place of the SET tag, for example 0xA0 for a
// signer's authenticated attributes. Order is that of the list; nothing is sorted here. Callers
// skip the call for an empty list, so that the optional field is left out altogether.
void AddAttributes(CT* parent, std::uint8_t id, const TScPKCS7Attributes& attributes)
{
    CT* set = AddConstructed(parent, id);
    for (int i = 0; i < attributes.Count(); ++i) {
        const auto& item = attributes.GetItem(i);
        CT* seq = AddConstructed(set, 0x30);
        AddSimple(seq, 0x06, item.Type);
        CT* values = AddConstructed(seq, 0x31);
        for (const TBytes& v : item.Values)
            AddEncoded(values, v);
    }
}

void AddIssuer(CT* parent, const TScPKCS7Issuer& issuer)
{
    CT* seq = AddConstructed(parent, 0x30);
    issuer.Issuer->SaveToTag(AddConstructed(seq, 0x30));
    // An INTEGER needs at least one content byte, so an empty serial number is written as 0. Other
    // serials go out byte for byte, which keeps a leading zero that was read from a certificate.
    AddSimple(seq, 0x02, issuer.SerialNumber.empty() ? TBytes{0} : issuer.SerialNumber);
}

// Writes the recipients with version 0 whatever their Version field holds; ProcessRecipientInfo
// accepts no other value.
void AddRecipients(CT* parent, const zv::TScItemList<TScPKCS7Recipient>& recipients)
{
    CT* set = AddConstructed(parent, 0x31);
    for (int i = 0; i < recipients.Count(); ++i) {
        const TScPKCS7Recipient* r = recipients.GetItem(i);
        CT* seq = AddConstructed(set, 0x30);
        AddVersion(seq, 0);
        AddIssuer(seq, r->Issuer);
        AddAlgorithm(seq, r->KeyEncryptionAlgorithm, r->KeyEncryptionAlgorithmParams);
        AddSimple(seq, 0x04, r->EncryptedKey);
    }
}

void AddEncryptedContentInfo(CT* parent, const TScPKCS7EncryptedContent& e)
{
    CT* seq = AddConstructed(parent, 0x30);
    // An empty content type defaults to plain data, so a caller who encrypts ordinary bytes need
    // not set it.
    AddSimple(seq, 0x06, e.ContentType.empty() ? PKCS7ContentTypeOID(PKCS7_DATA) : e.ContentType);
    AddAlgorithm(seq, e.ContentEncryptionAlgorithm, e.ContentEncryptionAlgorithmParams);
    // The ciphertext is written as one OCTET STRING inside a constructed [0].
    // ProcessEncryptedContentInfo reads this form as well as the primitive [0].
    AddSimple(AddConstructed(seq, 0xA0), 0x04, e.EncryptedContent);
}

// Derives the message-wide digest list from the signers, naming each OID once. Three signers using
// A, B and A give the entries A and B. The comparison ignores parameters, so those of the first
// signer with a given OID are the ones written.
void AddDigestAlgorithms(CT* parent, const zv::TScItemList<TScPKCS7Signer>& signers)
{
    CT* set = AddConstructed(parent, 0x31);
    std::vector<TBytes> seen;
    for (int i = 0; i < signers.Count(); ++i) {
        const TScPKCS7Signer* s = signers.GetItem(i);
        if (std::find(seen.begin(), seen.end(), s->DigestAlgorithm) != seen.end())
            continue;
        seen.push_back(s->DigestAlgorithm);
        AddAlgorithm(set, s->DigestAlgorithm, s->DigestAlgorithmParams);
    }
}

// Field order here is what ProcessSignerInfo relies on: version, issuer and serial, digest
// algorithm, optional [0], signature algorithm, signature, optional [1]. The attribute fields are
// recognised on reading by their tag alone, so they are omitted when empty.
void AddSigners(CT* parent, const zv::TScItemList<TScPKCS7Signer>& signers)
{
    CT* set = AddConstructed(parent, 0x31);
    for (int i = 0; i < signers.Count(); ++i) {
        const TScPKCS7Signer* s = signers.GetItem(i);
        CT* seq = AddConstructed(set, 0x30);
        AddVersion(seq, 1);
        AddIssuer(seq, s->Issuer);
        AddAlgorithm(seq, s->DigestAlgorithm, s->DigestAlgorithmParams);
        if (s->AuthenticatedAttributes.Count() > 0)
            AddAttributes(seq, 0xA0, s->AuthenticatedAttributes);
        AddAlgorithm(seq, s->DigestEncryptionAlgorithm, s->DigestEncryptionAlgorithmParams);
        AddSimple(seq, 0x04, s->EncryptedDigest);
        if (s->UnauthenticatedAttributes.Count() > 0)
            AddAttributes(seq, 0xA1, s->UnauthenticatedAttributes);
    }
}

void AddCertificates(CT* parent, TScMemoryCertStorage& storage)
{
    // The certificates field is optional, and an empty store leaves no trace of it. Otherwise each
    // certificate is copied in its raw encoding, because re-encoding could change bytes covered by
    // its signature.
    if (storage.GetCount() == 0)
        return;
    CT* set = AddConstructed(parent, 0xA0);
    for (int i = 0; i < storage.GetCount(); ++i)
        if (const TScX509Certificate* c = storage.GetCertificate(i))
            AddEncoded(set, c->RawData());
}

void AddContentInfo(CT* parent, const TBytes& type, const TBytes& content)
{
    CT* seq = AddConstructed(parent, 0x30);
    AddSimple(seq, 0x06, type.empty() ? PKCS7ContentTypeOID(PKCS7_DATA) : type);
    // Empty content leaves out the [0] field entirely, which makes a signed message detached.
    if (!content.empty())
        AddSimple(AddConstructed(seq, 0xA0), 0x04, content);
}

} // namespace

// Maps a content type to its OID; LoadFromBuffer compares against these results and Build writes
// them. The last byte is one more than the type, so type 2 ends in 03. A value beyond the known
// types falls back to the OID of plain data, in step with the default branch of Build.
TBytes PKCS7ContentTypeOID(std::uint8_t ContentType)
{
    if (ContentType == PKCS7_AUTHENTICATED_DATA)
        return OidAuthenticatedData;
    TBytes oid = OidPKCS7Base;
    oid.push_back(std::uint8_t(ContentType <= PKCS7_ENCRYPTED_DATA ? 1 + ContentType : 1));
    return oid;
}

// ---- TScPKCS7Attributes ----

TScPKCS7Attributes::Item& TScPKCS7Attributes::GetItem(int Index)
{
    if (Index < 0 || Index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    return items_[std::size_t(Index)];
}

const TScPKCS7Attributes::Item& TScPKCS7Attributes::GetItem(int Index) const
{
    // Shares the range check of the non-const overload. Dropping const is harmless, since that
    // overload modifies nothing and the result is returned as const again.
    return const_cast<TScPKCS7Attributes*>(this)->GetItem(Index);
}

// ---- TScPKCS7Message ----

TScPKCS7Message::TScPKCS7Message()
    : EnvelopedData(std::make_unique<TScPKCS7EnvelopedData>()), SignedData(std::make_unique<TScPKCS7SignedData>()),
      DigestedData(std::make_unique<TScPKCS7DigestedData>()), EncryptedData(std::make_unique<TScPKCS7EncryptedData>()),
      SignedAndEnvelopedData(std::make_unique<TScPKCS7SignedAndEnvelopedData>()),
      AuthenticatedData(std::make_unique<TScPKCS7AuthenticatedData>()), tree_(std::make_unique<TScASN1ConstrainedTag>())
{
}

TScPKCS7Message::~TScPKCS7Message() = default;

// Resets only the tree and Data; each structured payload is reset by its own handler. After
// loading a message of another type, the other payload objects therefore still hold what they held
// before, and ContentType must be consulted first.
int TScPKCS7Message::LoadFromBuffer(const void* Buffer, int Size)
{
    tree_->Clear();
    Data.clear();
    try {
        // A parsing exception becomes an error code here. The handlers below run outside this try
        // block.
        tree_->LoadFromBufferSingle(Buffer, Size);
    } catch (const Exception&) {
        return PKCS7_ERR_LOAD;
    }
    if (tree_->Count() == 0)
        return PKCS7_ERR_EMPTY;
    const CT* info = tree_->GetConstrained(0);
    if (!info || info->Count() < 1)
        return PKCS7_ERR_CONTENT_INFO;
    const ST* oid = Primitive(info->GetField(0), 0x06);
    if (!oid)
        return PKCS7_ERR_CONTENT_INFO;
    // Stays null when the message consists of the OID alone. ProcessData takes that as empty data.
    const Tag* content = nullptr;
    if (info->Count() > 1) {
        const CT* wrapper = AsCT(info->GetField(1));
        if (!wrapper || wrapper->Count() < 1)
            return PKCS7_ERR_CONTENT_INFO;
        content = wrapper->GetField(0);
    }
    using Handler = int (TScPKCS7Message::*)(const TScASN1CustomTag*);
    // Indexed by content type, so the order must follow the numeric PKCS7_* values, beginning with
    // PKCS7_DATA. A new type needs an entry here as well as an OID and a wider loop bound.
    static const Handler handlers[] = {
        &TScPKCS7Message::ProcessData,
        &TScPKCS7Message::ProcessSignedData,
        &TScPKCS7Message::ProcessEnvelopedData,
        &TScPKCS7Message::ProcessSignedAndEnvelopedData,
        &TScPKCS7Message::ProcessDigestedData,
        &TScPKCS7Message::ProcessEncryptedData,
        &TScPKCS7Message::ProcessAuthenticatedData,
    };
    for (std::uint8_t type = PKCS7_DATA; type <= PKCS7_AUTHENTICATED_DATA; ++type)
        if (oid->Content() == PKCS7ContentTypeOID(type)) {
            // Set before the handler runs, so after a handler error it names the type that failed.
            // Errors found earlier leave the previous value in place.
            ContentType = type;
            return (this->*handlers[type])(content);
        }
    return PKCS7_ERR_UNKNOWN_TYPE;
}

int TScPKCS7Message::ProcessData(const TScASN1CustomTag* Tag)
{
    if (!Tag) {
        Data.clear();
        return PKCS7_OK;
    }
    // The tag number is compared rather than the whole tag byte, which admits both the primitive
    // form 04 and the constructed form 24 of an OCTET STRING.
    if (Tag->TagNum() != 4)
        return PKCS7_ERR_DATA;
    Data = Octets(Tag);
    return PKCS7_OK;
}

// Reads the pair that identifies a certificate: the issuer's name and the serial number. The name
// is nested as a SEQUENCE of SETs of type and value pairs, and the loops flatten it into one list
// of entries. The serial is stored last, so a malformed name leaves the old one.
int TScPKCS7Message::ProcessIssuer(const TScASN1CustomTag* Tag, TScPKCS7Issuer* Issuer)
{
    const CT* seq = Constructed(Tag, 0x30);
    const CT* name = seq && seq->Count() > 1 ? Constructed(seq->GetField(0), 0x30) : nullptr;
    const ST* serial = seq ? Primitive(seq->GetField(1), 0x02) : nullptr;
    if (!name || !serial)
        return PKCS7_ERR_ISSUER_AND_SERIAL;
    Issuer->Issuer->SetCount(0);
    for (int i = 0; i < name->Count(); ++i) {
        const CT* set = Constructed(name->GetField(i), 0x31);
        if (!set)
            return PKCS7_ERR_ISSUER_AND_SERIAL;
        for (int k = 0; k < set->Count(); ++k) {
            const CT* atv = Constructed(set->GetField(k), 0x30);
            const ST* type = atv && atv->Count() == 2 ? Primitive(atv->GetField(0), 0x06) : nullptr;
            if (!type)
                return PKCS7_ERR_ISSUER_AND_SERIAL;
            const TScASN1CustomTag* value = atv->GetField(1);
            // The string holds the raw OID content bytes, not dotted text.
            const std::string oid(type->Content().begin(), type->Content().end());
            if (const ST* s = AsST(value)) {
                const TBytes v = ContentAsRead(s);
                // The original string tag is kept next to the bytes, because the same text in
                // another string type is a different encoding of the name.
                Issuer->Issuer->Add(oid, std::string(v.begin(), v.end()), s->TagId);
            } else {
                // A constructed value cannot be reduced to plain characters, so its whole encoding
                // is stored, under the OCTET STRING tag.
                const TBytes v = EncodingAsRead(value);
                Issuer->Issuer->Add(oid, std::string(v.begin(), v.end()), 0x04);
            }
        }
    }
    Issuer->SerialNumber = serial->Content();
    return PKCS7_OK;
}

// Needs at least four fields, in fixed order: version, issuer and serial, key encryption
// algorithm, encrypted key. Further fields are ignored. Each part has its own error code, and
// those from the helpers are passed on unchanged.
int TScPKCS7Message::ProcessRecipientInfo(const TScASN1CustomTag* Tag, TScPKCS7Recipient* Recipient)
{
    const CT* seq = Constructed(Tag, 0x30);
    if (!seq || seq->Count() <= 3)
        return PKCS7_ERR_RECIPIENT_INFO;
    const int version = LastVersionByte(seq->GetField(0));
    if (version < 0)
        return PKCS7_ERR_RECIPIENT_INFO;
    if (version != 0)
        return PKCS7_ERR_RECIPIENT_VERSION;
    Recipient->Version = version;
    if (int r = ProcessIssuer(seq->GetField(1), &Recipient->Issuer))
        return r;
    if (int r = ReadAlgorithm(seq->GetField(2), Recipient->KeyEncryptionAlgorithm,
                              Recipient->KeyEncryptionAlgorithmParams))
        return r;
    const ST* key = Primitive(seq->GetField(3), 0x04);
    if (!key)
        return PKCS7_ERR_ENCRYPTED_KEY;
    Recipient->EncryptedKey = key->Content();
    return PKCS7_OK;
}

int TScPKCS7Message::ProcessRecipientInfos(const TScASN1CustomTag* Tag,
                                           zv::TScItemList<TScPKCS7Recipient>& Recipients)
{
    const CT* set = Constructed(Tag, 0x31);
    if (!set)
        return PKCS7_ERR_RECIPIENT_INFOS;
    // The entry is added before it is parsed, so on failure the list ends with an incomplete
    // recipient. The list is not emptied here; the calling handlers do that.
    for (int i = 0; i < set->Count(); ++i)
        if (int r = ProcessRecipientInfo(set->GetField(i), Recipients.Add()))
            return r;
    return PKCS7_OK;
}

// Shared by the enveloped, signed-and-enveloped and encrypted types. The encrypted content must be
// present, although the standard makes it optional: a structure with two fields is refused.
int TScPKCS7Message::ProcessEncryptedContentInfo(const TScASN1CustomTag* Tag, TScPKCS7EncryptedContent& Content)
{
    const CT* seq = Constructed(Tag, 0x30);
    if (!seq || seq->Count() <= 2)
        return PKCS7_ERR_ENCRYPTED_CONTENT_INFO;
    const ST* type = Primitive(seq->GetField(0), 0x06);
    if (!type)
        return PKCS7_ERR_ENCRYPTED_CONTENT_INFO;
    if (int r = ReadAlgorithm(seq->GetField(1), Content.ContentEncryptionAlgorithm,
                              Content.ContentEncryptionAlgorithmParams))
        return r;
    const TScASN1CustomTag* encrypted = seq->GetField(2);
    // In the constructed form the ciphertext may be split over several OCTET STRINGs, as streaming
    // writers do. Pieces of 8 and 5 bytes become 13 consecutive bytes; children with another tag
    // number are skipped.
    if (const CT* c = Constructed(encrypted, 0xA0)) {
        TBytes out;
        for (int i = 0; i < c->Count(); ++i)
            if (c->GetField(i)->TagNum() == 4) {
                const TBytes part = Octets(c->GetField(i));
                out.insert(out.end(), part.begin(), part.end());
            }
        // Assigned after the loop, so repeated loads replace the old ciphertext instead of
        // extending it.
        Content.EncryptedContent = out;
    } else if (Primitive(encrypted, 0x80)) {
        Content.EncryptedContent = ContentAsRead(AsST(encrypted));
    } else {
        return PKCS7_ERR_ENCRYPTED_CONTENT_INFO;
    }
    Content.ContentType = type->Content();
    return PKCS7_OK;
}

int TScPKCS7Message::ProcessEnvelopedData(const TScASN1CustomTag* Tag)
{
    TScPKCS7EnvelopedData& e = *EnvelopedData;
    e.Recipients.Clear();
    const CT* seq = Constructed(Tag, 0x30);
    if (!seq || seq->Count() != 3)
        return PKCS7_ERR_ENVELOPED;
    const int version = LastVersionByte(seq->GetField(0));
    if (version < 0)
        return PKCS7_ERR_ENVELOPED;
    if (version != 0)
        return PKCS7_ERR_ENVELOPED_VERSION;
    e.Version = version;
    if (int r = ProcessRecipientInfos(seq->GetField(1), e.Recipients))
        return r;
    return ProcessEncryptedContentInfo(seq->GetField(2), e.EncryptedContent);
}

// Stops at the first certificate that cannot be parsed; those before it stay in the store. The -1
// is not a PKCS7 code, and ProcessCertificatesAndSigners replaces it with the error of the message
// type being read.
int TScPKCS7Message::ProcessCertificates(const TScASN1ConstrainedTag* Tag, TScMemoryCertStorage& Storage)
{
    for (int i = 0; i < Tag->Count(); ++i) {
        const TBytes der = EncodingAsRead(Tag->GetField(i));
        try {
            TScX509Certificate cert;
            cert.LoadFromBuffer(der.data(), int(der.size()));
            // The certificate is a local that is destroyed at the end of this pass, so the pointer
            // is valid only during the call.
            Storage.Add(&cert, false);
        } catch (const Exception&) {
            return -1;
        }
    }
    return PKCS7_OK;
}

// Walks the fields by a moving index because of the optional attributes. Without them, the
// signature algorithm is field 3 and the signature field 4; with [0] present they are fields 4 and
// 5. The minimum of five fields covers the case without attributes.
int TScPKCS7Message::ProcessSignerInfo(const TScASN1CustomTag* Tag, TScPKCS7Signer* Signer)
{
    const CT* seq = Constructed(Tag, 0x30);
    if (!seq || seq->Count() <= 4)
        return PKCS7_ERR_SIGNER_INFO;
    const int version = ExactVersion(seq->GetField(0), 1);
    if (version < 0)
        return PKCS7_ERR_SIGNER_INFO;
    if (version == 0)
        return PKCS7_ERR_SIGNER_VERSION;
    Signer->Version = 1;
    if (int r = ProcessIssuer(seq->GetField(1), &Signer->Issuer))
        return r;
    if (int r = ReadAlgorithm(seq->GetField(2), Signer->DigestAlgorithm, Signer->DigestAlgorithmParams))
        return r;
    int i = 3;
    Signer->AuthenticatedAttributes.SetCount(0);
    Signer->AuthenticatedAttributesPlain.clear();
    if (const CT* attrs = Constructed(seq->GetField(i), 0xA0)) {
        if (int r = ReadAttributes(attrs, Signer->AuthenticatedAttributes))
            return r;
        Signer->AuthenticatedAttributesPlain = EncodingAsRead(attrs);
        // The signature covers the attributes encoded as a SET, whereas the message stores them
        // under the implicit tag [0]. Swapping the first byte from A0 to 31 yields the bytes to
        // hash; length and contents stay as read, because re-encoding could alter the digest.
        Signer->AuthenticatedAttributesPlain[0] = 0x31;
        ++i;
    }
    if (int r = ReadAlgorithm(seq->GetField(i), Signer->DigestEncryptionAlgorithm,
                              Signer->DigestEncryptionAlgorithmParams))
        return r;
    const ST* digest = Primitive(seq->GetField(i + 1), 0x04);
    if (!digest)
        return PKCS7_ERR_SIGNER_INFO;
    Signer->EncryptedDigest = digest->Content();
    i += 2;
    Signer->UnauthenticatedAttributes.SetCount(0);
    if (const CT* attrs = Constructed(seq->GetField(i), 0xA1)) {
        if (int r = ReadAttributes(attrs, Signer->UnauthenticatedAttributes))
            return r;
        ++i;
    }
    return PKCS7_OK;
}

int TScPKCS7Message::ProcessSignerInfos(const TScASN1CustomTag* Tag, zv::TScItemList<TScPKCS7Signer>* Signers)
{
    // Any constructed tag is accepted as the container, unlike the recipients, which must be in a
    // SET.
    const CT* set = AsCT(Tag);
    if (!set)
        return PKCS7_ERR_SIGNER_INFOS;
    if (!Signers)
        return PKCS7_ERR_NO_SIGNER_LIST;
    for (int i = 0; i < set->Count(); ++i)
        if (int r = ProcessSignerInfo(set->GetField(i), Signers->Add()))
            return r;
    return PKCS7_OK;
}

// Reads the common tail of both signed types: optional certificates [0], optional revocation lists
// [1], then the signers. Index is where the tail starts, 3 for signed data and 4 for
// signed-and-enveloped data. With both optional fields in signed data, the signers are field 5.
int TScPKCS7Message::ProcessCertificatesAndSigners(const TScASN1ConstrainedTag* Seq, int Index,
                                                   TScMemoryCertStorage& Certificates,
                                                   zv::TScItemList<TScPKCS7Signer>& Signers, int Error)
{
    if (const CT* certs = Constructed(Seq->GetField(Index), 0xA0)) {
        if (ProcessCertificates(certs, Certificates))
            return Error;
        ++Index;
    }
    if (Constructed(Seq->GetField(Index), 0xA1))
        ++Index; // revocation lists are not kept
    // Skipping the optional fields may have used up the sequence; the signers are mandatory, even
    // if their set is empty.
    if (Index >= Seq->Count())
        return Error;
    return ProcessSignerInfos(Seq->GetField(Index), &Signers);
}

// The digest algorithm set is only checked for being a SET; its contents are not stored, since
// each signer carries its own algorithm and AddDigestAlgorithms rebuilds the set from those.
// Content stays empty for a detached signature.
int TScPKCS7Message::ProcessSignedData(const TScASN1CustomTag* Tag)
{
    TScPKCS7SignedData& s = *SignedData;
    s.Signers.Clear();
    s.Certificates->Clear();
    const CT* seq = Constructed(Tag, 0x30);
    if (!seq || seq->Count() <= 3)
        return PKCS7_ERR_SIGNED;
    const int version = LastVersionByte(seq->GetField(0));
    if (version < 0)
        return PKCS7_ERR_SIGNED;
    if (version != 1)
        return PKCS7_ERR_SIGNED_VERSION;
    s.Version = version;
    const CT* info = Constructed(seq->GetField(2), 0x30);
    const ST* type = info && info->Count() >= 1 ? Primitive(info->GetField(0), 0x06) : nullptr;
    if (!Constructed(seq->GetField(1), 0x31) || !type)
        return PKCS7_ERR_SIGNED;
    s.ContentType = type->Content();
    s.Content = InnerContent(info);
    return ProcessCertificatesAndSigners(seq, 3, *s.Certificates, s.Signers, PKCS7_ERR_SIGNED);
}

// Combines the enveloped and signed layouts: recipients at field 1, digest algorithms at 2,
// encrypted content at 3, and the signed tail from 4. The three lists are emptied before any
// check, so a rejected message leaves no entries from an earlier one.
int TScPKCS7Message::ProcessSignedAndEnvelopedData(const TScASN1CustomTag* Tag)
{
    TScPKCS7SignedAndEnvelopedData& s = *SignedAndEnvelopedData;
    s.Recipients.Clear();
    s.Signers.Clear();
    s.Certificates->Clear();
    const CT* seq = Constructed(Tag, 0x30);
    if (!seq || seq->Count() <= 4)
        return PKCS7_ERR_SIGNED_AND_ENVELOPED;
    const int version = ExactVersion(seq->GetField(0), 1);
    if (version < 0)
        return PKCS7_ERR_SIGNED_AND_ENVELOPED;
    if (version == 0)
        return PKCS7_ERR_SIGNED_AND_ENVELOPED_VERSION;
    s.Version = 1;
    if (int r = ProcessRecipientInfos(seq->GetField(1), s.Recipients))
        return r;
    if (!Constructed(seq->GetField(2), 0x31))
        return PKCS7_ERR_SIGNED_AND_ENVELOPED;
    if (int r = ProcessEncryptedContentInfo(seq->GetField(3), s.EncryptedContent))
        return r;
    return ProcessCertificatesAndSigners(seq, 4, *s.Certificates, s.Signers, PKCS7_ERR_SIGNED_AND_ENVELOPED);
}

// Exactly four fields: version, digest algorithm, inner content and digest. The digest is stored
// as read, not compared with the content. The inner content type must be an OID, but its value is
// not kept.
int TScPKCS7Message::ProcessDigestedData(const TScASN1CustomTag* Tag)
{
    TScPKCS7DigestedData& d = *DigestedData;
    const CT* seq = Constructed(Tag, 0x30);
    if (!seq || seq->Count() != 4)
        return PKCS7_ERR_DIGESTED;
    const int version = ExactVersion(seq->GetField(0), 0);
    if (version < 0)
        return PKCS7_ERR_DIGESTED;
    if (version == 0)
        return PKCS7_ERR_DIGESTED_VERSION;
    d.Version = 0;
    if (int r = ReadAlgorithm(seq->GetField(1), d.DigestAlgorithm, d.DigestAlgorithmParams))
        return r;
    const CT* info = Constructed(seq->GetField(2), 0x30);
    const ST* digest = Primitive(seq->GetField(3), 0x04);
    if (!info || info->Count() < 1 || !Primitive(info->GetField(0), 0x06) || !digest)
        return PKCS7_ERR_DIGESTED;
    d.Content = InnerContent(info);
    d.Digest = digest->Content();
    return PKCS7_OK;
}

// The simplest encrypted type: a version and the encrypted content, with no recipients, so the key
// has to be agreed by other means.
int TScPKCS7Message::ProcessEncryptedData(const TScASN1CustomTag* Tag)
{
    TScPKCS7EncryptedData& e = *EncryptedData;
    const CT* seq = Constructed(Tag, 0x30);
    if (!seq || seq->Count() != 2)
        return PKCS7_ERR_ENCRYPTED;
    const int version = ExactVersion(seq->GetField(0), 0);
    if (version < 0)
        return PKCS7_ERR_ENCRYPTED;
    if (version == 0)
        return PKCS7_ERR_ENCRYPTED_VERSION;
    e.Version = 0;
    return ProcessEncryptedContentInfo(seq->GetField(1), e.EncryptedContent);
}

// Has optional fields at four places, so one index moves through the sequence and advances past an
// optional field only when its tag is found. With all of them present, the recipients are field 2,
// the MAC algorithm 3, the content 5 and the MAC 7. The minimum of five counts the mandatory
// fields alone.
int TScPKCS7Message::ProcessAuthenticatedData(const TScASN1CustomTag* Tag)
{
    TScPKCS7AuthenticatedData& a = *AuthenticatedData;
    a.Recipients.Clear();
    a.OriginatorCertificates->Clear();
    const CT* seq = Constructed(Tag, 0x30);
    if (!seq || seq->Count() < 5)
        return PKCS7_ERR_AUTHENTICATED;
    const int version = ExactVersion(seq->GetField(0), 0);
    if (version < 0)
        return PKCS7_ERR_AUTHENTICATED;
    if (version == 0)
        return PKCS7_ERR_AUTHENTICATED_VERSION;
    a.Version = 0;
    int i = 1;
    if (Constructed(seq->GetField(i), 0xA0))
        ++i; // originator information is not kept
    if (int r = ProcessRecipientInfos(seq->GetField(i++), a.Recipients))
        return r;
    if (int r = ReadAlgorithm(seq->GetField(i++), a.MacAlgorithm, a.MacAlgorithmParams))
        return r;
    // Cleared because the field is optional: an empty DigestAlgorithm means it was absent, and
    // Build relies on that to leave it out.
    a.DigestAlgorithm.clear();
    a.DigestAlgorithmParams.clear();
    if (const CT* digest = Constructed(seq->GetField(i), 0xA1)) {
        // The tag A1 stands in place of the SEQUENCE tag, so the usual check for 0x30 has to be
        // switched off.
        if (int r = ReadAlgorithm(digest, a.DigestAlgorithm, a.DigestAlgorithmParams, true))
            return r;
        ++i;
    }
    const CT* info = Constructed(seq->GetField(i++), 0x30);
    const ST* type = info && info->Count() >= 1 ? Primitive(info->GetField(0), 0x06) : nullptr;
    if (!type)
        return PKCS7_ERR_AUTHENTICATED;
    a.ContentType = type->Content();
    a.Content = InnerContent(info);
    a.AuthenticatedAttributes.SetCount(0);
    if (const CT* attrs = Constructed(seq->GetField(i), 0xA2)) {
        if (int r = ReadAttributes(attrs, a.AuthenticatedAttributes))
            return r;
        ++i;
    }
    const ST* mac = Primitive(seq->GetField(i++), 0x04);
    if (!mac)
        return PKCS7_ERR_AUTHENTICATED;
    a.Mac = mac->Content();
    a.UnauthenticatedAttributes.SetCount(0);
    if (const CT* attrs = Constructed(seq->GetField(i), 0xA3)) {
        if (int r = ReadAttributes(attrs, a.UnauthenticatedAttributes))
            return r;
        ++i;
    }
    return PKCS7_OK;
}

// ---- writing ----

void TScPKCS7Message::Build(TScASN1ConstrainedTag& Root) const
{
    // Root must be empty, as every field is appended. Indefinite length, when requested, is set
    // here only for the outer SEQUENCE and its [0] wrapper.
    Root.TagId = 0x30;
    Root.UndefSize = UseUndefSize;
    AddSimple(&Root, 0x06, PKCS7ContentTypeOID(ContentType));
    CT* wrapper = AddConstructed(&Root, 0xA0);
    wrapper->UndefSize = UseUndefSize;
    switch (ContentType) {
    case PKCS7_SIGNED_DATA: {
        const TScPKCS7SignedData& s = *SignedData;
        CT* seq = AddConstructed(wrapper, 0x30);
        // Versions are written as the constants that the handlers accept, not from the Version
        // fields of the payloads.
        AddVersion(seq, 1);
        AddDigestAlgorithms(seq, s.Signers);
        AddContentInfo(seq, s.ContentType, s.Content);
        AddCertificates(seq, *s.Certificates);
        AddSigners(seq, s.Signers);
        break;
    }
    case PKCS7_ENVELOPED_DATA: {
        CT* seq = AddConstructed(wrapper, 0x30);
        AddVersion(seq, 0);
        AddRecipients(seq, EnvelopedData->Recipients);
        AddEncryptedContentInfo(seq, EnvelopedData->EncryptedContent);
        break;
    }
    case PKCS7_SIGNED_AND_ENVELOPED_DATA: {
        const TScPKCS7SignedAndEnvelopedData& s = *SignedAndEnvelopedData;
        CT* seq = AddConstructed(wrapper, 0x30);
        AddVersion(seq, 1);
        AddRecipients(seq, s.Recipients);
        AddDigestAlgorithms(seq, s.Signers);
        AddEncryptedContentInfo(seq, s.EncryptedContent);
        AddCertificates(seq, *s.Certificates);
        AddSigners(seq, s.Signers);
        break;
    }
    case PKCS7_DIGESTED_DATA: {
        const TScPKCS7DigestedData& d = *DigestedData;
        CT* seq = AddConstructed(wrapper, 0x30);
        AddVersion(seq, 0);
        AddAlgorithm(seq, d.DigestAlgorithm, d.DigestAlgorithmParams);
        CT* info = AddConstructed(seq, 0x30);
        AddSimple(info, 0x06, PKCS7ContentTypeOID(PKCS7_DATA));
        // The [0] field is written even for empty content, unlike in AddContentInfo, which leaves
        // it out.
        AddSimple(AddConstructed(info, 0xA0), 0x04, d.Content);
        AddSimple(seq, 0x04, d.Digest);
        break;
    }
    case PKCS7_ENCRYPTED_DATA: {
        CT* seq = AddConstructed(wrapper, 0x30);
        AddVersion(seq, 0);
        AddEncryptedContentInfo(seq, EncryptedData->EncryptedContent);
        break;
    }
    case PKCS7_AUTHENTICATED_DATA: {
        const TScPKCS7AuthenticatedData& a = *AuthenticatedData;
        CT* seq = AddConstructed(wrapper, 0x30);
        AddVersion(seq, 0);
        AddRecipients(seq, a.Recipients);
        AddAlgorithm(seq, a.MacAlgorithm, a.MacAlgorithmParams);
        if (!a.DigestAlgorithm.empty())
            AddAlgorithm(seq, a.DigestAlgorithm, a.DigestAlgorithmParams, 0xA1);
        CT* info = AddConstructed(seq, 0x30);
        AddSimple(info, 0x06, a.ContentType.empty() ? PKCS7ContentTypeOID(PKCS7_DATA) : a.ContentType);
        AddSimple(AddConstructed(info, 0xA0), 0x04, a.Content);
        if (a.AuthenticatedAttributes.Count() > 0)
            AddAttributes(seq, 0xA2, a.AuthenticatedAttributes);
        AddSimple(seq, 0x04, a.Mac);
        if (a.UnauthenticatedAttributes.Count() > 0)
            AddAttributes(seq, 0xA3, a.UnauthenticatedAttributes);
        break;
    }
    default:
        // Covers plain data and any unknown type, for which PKCS7ContentTypeOID has already
        // supplied the data OID above.
        AddSimple(wrapper, 0x04, Data);
        break;
    }
}

bool TScPKCS7Message::SaveToBuffer(void* Buffer, int& Size)
{
    // Saving reuses the tree that loading filled, so pointers to elements of a loaded message
    // become invalid here. The payloads are unaffected, because the handlers copied the bytes they
    // needed.
    tree_->Clear();
    TScASN1ConstrainedTag* root = tree_->GetConstrained(tree_->AddField(true));
    Build(*root);
    // The root element is saved rather than tree_, which is only its container and has no place in
    // the output.
    return root->SaveToBuffer(Buffer, Size);
}
