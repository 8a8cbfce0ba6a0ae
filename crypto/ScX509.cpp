/*
 * Decodes an X.509 certificate into fields, hands out its public key and signature through buffers
 * the caller sizes, checks its signature against an issuer's key, and carries an attached private
 * key. LoadFromBuffer comes first: it clears everything, keeps the bytes, notes where the signed
 * part lies in them and fills the fields from the ASN.1 tree. ValidateWithCA later hashes just
 * that range and passes the digest on with the stored signature and the other certificate's key. A
 * private key must be loaded after the certificate, because loading a certificate clears it.
 */
#include "crypto/ScX509.h"

#include "crypto/ScASN1Tree.h"
#include "crypto/ScDSA.h"
#include "crypto/ScMath.h"
#include "crypto/ScRSA.h"
#include "crypto/ScSignature.h"
#include "crypto/ScSHA.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// Takes int so that the byte tables can be written as plain hexadecimal literals; each value is
// cut to its low 8 bits.
TBytes H(std::initializer_list<int> b)
{
    TBytes v;
    for (int x : b)
        v.push_back(std::uint8_t(x));
    return v;
}

// Raised when an expected element is missing or has the wrong type. Being noreturn, it lets the
// callers use a pointer right after the check that led here.
[[noreturn]] void NoCertificate()
{
    throw EScCertificateException("No X.509 certificate data found");
}

// Raised when the element is there but its value or size is outside what is accepted.
[[noreturn]] void InvalidData()
{
    throw EScCertificateException("Invalid certificate data");
}

// The header of a definite-length element at Offset: its total size, or -1 when it cannot be read there.
std::int64_t ElementSize(const TBytes& d, std::size_t offset, std::size_t* headerOut = nullptr)
{
    // Tag and first length byte must both be present. The announced content is not compared with
    // the data here, so every caller has to check the returned size against its own end.
    if (offset + 2 > d.size())
        return -1;
    std::size_t i = offset + 1;
    // Low five bits all set announce a tag number continued in further bytes, a form this reader
    // refuses.
    if ((d[offset] & 0x1F) == 0x1F)
        return -1;
    const std::uint8_t l = d[i++];
    std::int64_t len;
    if (l < 0x80) {
        len = l;
    } else {
        // Long form: the low seven bits count the length bytes. 30 82 01 0A has n = 2 and length
        // 0x010A = 266, so the header is 4 bytes and the total 270. n = 0 is the indefinite form
        // and is refused; at most four bytes keep len well inside 64 bits.
        const int n = l & 0x7F;
        if (n == 0 || n > 4 || i + std::size_t(n) > d.size())
            return -1;
        len = 0;
        for (int k = 0; k < n; ++k)
            len = (len << 8) | d[i++];
    }
    if (headerOut)
        *headerOut = i - offset;
    return std::int64_t(i - offset) + len;
}

// The unused-bit count of the BIT STRING that the child indexes of path lead to from the element at
// offset (the tree keeps no count of its own); -1 when they lead to no BIT STRING with content.
int UnusedBits(const TBytes& d, std::size_t offset, std::initializer_list<int> path)
{
    // Each step goes one level down: it enters the element, skips index siblings by their sizes
    // and makes the next one the new offset. For {0, 6, 1} that is the first child, its seventh
    // child, and that one's second child.
    for (int index : path) {
        std::size_t header = 0;
        const std::int64_t size = ElementSize(d, offset, &header);
        if (size < 0 || offset + std::size_t(size) > d.size())
            return -1;
        const std::size_t end = offset + std::size_t(size);
        std::size_t child = offset + header;
        for (int k = 0; k < index; ++k) {
            const std::int64_t s = ElementSize(d, child);
            if (s < 0 || child + std::size_t(s) > end)
                return -1;
            child += std::size_t(s);
        }
        // The siblings ended exactly at the parent's end, so there is no child with this index.
        if (child >= end)
            return -1;
        offset = child;
    }
    std::size_t header = 0;
    const std::int64_t size = ElementSize(d, offset, &header);
    // The first test covers both an unreadable header (-1) and an empty BIT STRING, which has no
    // count byte to return.
    if (size <= std::int64_t(header) || d[offset] != 0x03 || offset + std::size_t(size) > d.size())
        return -1;
    return d[offset + header];
}

// Simple children, checked.
const TScASN1SimpleTag* Simple(const TScASN1ConstrainedTag* t, int i, std::uint8_t id)
{
    // Accepts a null parent, as Constrained does, so that lookups can be chained through several
    // levels and tested once at the end: a break anywhere in the chain arrives as null.
    const TScASN1SimpleTag* s = t ? t->GetSimple(i) : nullptr;
    return s && s->TagId == id ? s : nullptr;
}

const TScASN1ConstrainedTag* Constrained(const TScASN1ConstrainedTag* t, int i, std::uint8_t id)
{
    const TScASN1ConstrainedTag* c = t ? t->GetConstrained(i) : nullptr;
    return c && c->TagId == id ? c : nullptr;
}

std::string AsString(const TBytes& b)
{
    return std::string(b.begin(), b.end());
}

// Label of a name attribute line.
const char* AttributeLabel(const std::string& oid)
{
    // 55 04 xx is the encoding of 2.5.4.xx, the X.500 attribute types; the last byte picks the
    // label.
    if (oid.size() == 3 && oid[0] == 0x55 && oid[1] == 0x04) {
        switch (oid[2]) {
        case 3: return "CommonName";
        case 6: return "Country";
        case 7: return "Locality";
        case 8: return "StateOrProvince";
        case 10: return "Organization";
        case 11: return "OrganizationUnit";
        default: break;
        }
    }
    return "UnknownField";
}

const std::string OidEMail("\x2A\x86\x48\x86\xF7\x0D\x01\x09\x01", 9);

// An attribute that occurs more than once leaves its last value in the record, while ReadName adds
// a line for every occurrence. Types without a field of their own are ignored.
void FillNameRecord(TScCertName& r, const std::string& oid, const std::string& value)
{
    if (oid == OidEMail) {
        r.EMail = value;
        return;
    }
    if (oid.size() != 3 || oid[0] != 0x55 || oid[1] != 0x04)
        return;
    switch (oid[2]) {
    case 3: r.CommonName = value; break;
    case 6: r.Country = value; break;
    case 7: r.Locality = value; break;
    case 8: r.StateOrProvince = value; break;
    case 10: r.Organization = value; break;
    case 11: r.OrganizationUnit = value; break;
    default: break;
    }
}

// Reads a Name; BMPString values become UTF-8 in the lines and the record. The name itself keeps every
// value as encoded, under its tag, like every other name read from a tree (revocation lists, PKCS#7
// issuers): compared with those, or written out again, it must be the same name.
void ReadName(const TScASN1ConstrainedTag* tag, TScRelativeDistinguishedName& rdn, TStringList& lines,
              TScCertName& record)
{
    if (!tag || !rdn.LoadFromTag(tag))
        NoCertificate();
    for (int i = 0; i < rdn.Count(); ++i) {
        std::string value = rdn.GetValue(i);
        // 0x1E is BMPString, two bytes per unit with the high byte first: 00 41 gives "A". An odd
        // last byte is dropped, and the lenient conversion lets an unpaired surrogate through
        // instead of cutting the value short.
        if (rdn.GetTag(i) == 0x1E) {
            std::u16string units;
            for (std::size_t k = 0; k + 1 < value.size(); k += 2)
                units.push_back(char16_t((std::uint8_t(value[k]) << 8) | std::uint8_t(value[k + 1])));
            std::string utf8;
            ConvertUTF16ToUTF8(units, utf8, true, false);
            value = utf8;
        }
        const std::string oid = rdn.GetOID(i);
        lines.Add(std::string(AttributeLabel(oid)) + "=" + value);
        FillNameRecord(record, oid, value);
    }
}

TDateTime ReadTime(const TScASN1SimpleTag* t)
{
    if (!t || (t->TagId != 0x17 && t->TagId != 0x18))
        NoCertificate();
    // The one form a certificate may use: every field in digits, seconds included, and "Z" for UTC.
    // Anything else (letters, a missing field, an offset) could only be read by guessing.
    const TBytes& c = t->Content();
    // 0x17 is UTCTime with a two-digit year (YYMMDDhhmmss), 0x18 GeneralizedTime with four digits.
    const std::size_t digits = t->TagId == 0x17 ? 12 : 14;
    if (c.size() != digits + 1 || c[digits] != 'Z' ||
        !std::all_of(c.begin(), c.begin() + std::ptrdiff_t(digits), [](std::uint8_t b) { return b >= '0' && b <= '9'; }))
        InvalidData();
    // All digits can still spell an impossible date such as month 13; the conversion's error is
    // turned into the certificate error that callers expect.
    try {
        const std::string text = AsString(t->Content());
        return t->TagId == 0x17 ? UTCTimeToDateTime(text) : GeneralizedTimeToDateTime(text);
    } catch (const EConvertError&) {
        InvalidData();
    }
}

// The INTEGER contents of an algorithm's parameters, in order.
std::vector<TBytes> ParameterIntegers(const TScASN1ConstrainedTag* algorithm)
{
    // Parameters that are absent or no SEQUENCE, such as the NULL used with RSA, give an empty
    // list. Children that are not INTEGERs are passed over, so positions in the result count
    // INTEGERs only.
    std::vector<TBytes> out;
    const TScASN1ConstrainedTag* params = algorithm ? Constrained(algorithm, 1, 0x30) : nullptr;
    if (!params)
        return out;
    for (int i = 0; i < params->Count(); ++i)
        if (const TScASN1SimpleTag* v = Simple(params, i, 0x02))
            out.push_back(v->Content());
    return out;
}

// All or nothing: either every value is copied or none. On return each size is the length of its
// value even after a failure, so a caller can ask with sizes of 0, allocate and call again.
bool CopyOut(const std::initializer_list<std::pair<const TBytes*, std::pair<void*, int*>>>& items)
{
    bool fits = true;
    // All capacities must be compared before the next loop runs, because it overwrites them with
    // the lengths.
    for (const auto& [src, dst] : items)
        fits = fits && *dst.second >= int(src->size());
    for (const auto& [src, dst] : items)
        *dst.second = int(src->size());
    if (!fits)
        return false;
    // An empty value is skipped, so memcpy never receives the null pointer an empty vector may
    // have.
    for (const auto& [src, dst] : items)
        if (!src->empty())
            std::memcpy(dst.first, src->data(), src->size());
    return true;
}

} // namespace

// Compares the whole OID. SHA-1 with RSA is listed twice because two OIDs are in use for it, and
// both lead to the same identifier. Key and signature algorithms share the table.
std::uint16_t X509AlgorithmByOID(const TBytes& OID)
{
    static const std::pair<TBytes, std::uint16_t> table[] = {
        {H({0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01}), SC_X509_ALG_RSA},
        {H({0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x02}), SC_X509_ALG_MD2_RSA},
        {H({0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x04}), SC_X509_ALG_MD5_RSA},
        {H({0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x05}), SC_X509_ALG_SHA1_RSA},
        {H({0x2B, 0x0E, 0x03, 0x02, 0x1D}), SC_X509_ALG_SHA1_RSA},
        {H({0x2A, 0x86, 0x48, 0xCE, 0x38, 0x04, 0x01}), SC_X509_ALG_DSA},
        {H({0x2A, 0x86, 0x48, 0xCE, 0x38, 0x04, 0x03}), SC_X509_ALG_SHA1_DSA},
        {H({0x2A, 0x86, 0x48, 0xCE, 0x3E, 0x02, 0x01}), SC_X509_ALG_DH},
    };
    for (const auto& [oid, id] : table)
        if (oid == OID)
            return id;
    return SC_X509_ALG_UNKNOWN;
}

// Must name the same algorithms as the switch in ValidateWithCA; one added in only one of the two
// places would be announced but refused, or the other way round.
bool X509SignatureSupported(std::uint16_t Algorithm)
{
    return Algorithm == SC_X509_ALG_MD2_RSA || Algorithm == SC_X509_ALG_MD5_RSA || Algorithm == SC_X509_ALG_SHA1_RSA ||
           Algorithm == SC_X509_ALG_SHA1_DSA;
}

// Covers more algorithms than can be verified here, since the result is only a text for display.
// An OID outside the table is shown in dotted form.
std::string X509SignatureMethodName(const TBytes& OID)
{
    static const std::pair<TBytes, const char*> table[] = {
        {H({0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x02}), "MD2"},
        {H({0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x04}), "MD5"},
        {H({0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x05}), "SHA-1"},
        {H({0x2B, 0x0E, 0x03, 0x02, 0x1D}), "SHA-1"},
        {H({0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0A}), "RSASSA-PSS"},
        {H({0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B}), "SHA-256"},
        {H({0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0C}), "SHA-384"},
        {H({0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0D}), "SHA-512"},
        {H({0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0E}), "SHA-224"},
        {H({0x2A, 0x86, 0x48, 0xCE, 0x38, 0x04, 0x03}), "DSA mit SHA-1"},
        {H({0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x03, 0x01}), "DSA mit SHA-224"},
        {H({0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x03, 0x02}), "DSA mit SHA-256"},
        {H({0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x01}), "ECDSA mit SHA-1"},
        {H({0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, 0x01}), "ECDSA mit SHA-224"},
        {H({0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, 0x02}), "ECDSA mit SHA-256"},
        {H({0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, 0x03}), "ECDSA mit SHA-384"},
        {H({0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, 0x04}), "ECDSA mit SHA-512"},
        {H({0x2B, 0x65, 0x70}), "Ed25519"},
        {H({0x2B, 0x65, 0x71}), "Ed448"},
    };
    for (const auto& [oid, name] : table)
        if (oid == OID)
            return name;
    // The dotted form: two arcs in the first byte, then base-128 numbers.
    std::string text;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < OID.size(); ++i) {
        // Checked before the shift: a value up to 2^56 moved left by 7 reaches at most 2^63 and
        // still fits in 64 bits.
        if (value > (std::uint64_t(1) << 56))
            return "unbekannt";
        // Seven bits per byte, the top bit meaning that more follow: 86 48 gives 6 * 128 + 72 =
        // 840.
        value = (value << 7) | (OID[i] & 0x7F);
        if (OID[i] & 0x80)
            continue;
        if (text.empty()) {
            // The first number packs two arcs as 40 * first + second, and only first arc 2 may
            // have a second arc above 39. 0x2A = 42 gives "1.2", 0x60 = 96 gives "2.16".
            const std::uint64_t first = value < 80 ? value / 40 : 2;
            text = std::to_string(first) + "." + std::to_string(value - first * 40);
        } else {
            text += "." + std::to_string(value);
        }
        value = 0;
    }
    // An empty OID, or one whose last byte still announces another, has no complete dotted form.
    return text.empty() || (!OID.empty() && (OID.back() & 0x80)) ? "unbekannt" : text;
}

TScX509Certificate::TScX509Certificate(TComponent* AOwner)
    : TComponent(AOwner), issuer_(std::make_unique<TScRelativeDistinguishedName>()),
      subject_(std::make_unique<TScRelativeDistinguishedName>()),
      extensions_(std::make_unique<TScCertificateExtensions>())
{
}

TScX509Certificate::~TScX509Certificate() = default;

// Empties the name and extension objects in place instead of replacing them, so pointers to them
// remain valid across loads.
void TScX509Certificate::Clear()
{
    issuerLines_.Clear();
    subjectLines_.Clear();
    validFrom_ = validTo_ = 0;
    serial_.clear();
    version_ = 0;
    signatureAlgorithmOID_.clear();
    signatureAlgorithm_ = SC_X509_ALG_UNKNOWN;
    publicKeyAlgorithmOID_.clear();
    publicKeyAlgorithm_ = SC_X509_ALG_UNKNOWN;
    modulus_.clear();
    exponent_.clear();
    p_.clear();
    q_.clear();
    g_.clear();
    y_.clear();
    issuer_->SetCount(0);
    subject_->SetCount(0);
    issuerName_ = TScCertName();
    subjectName_ = TScCertName();
    extensions_->Clear();
    signature_.clear();
    raw_.clear();
    tbsOffset_ = tbsLength_ = 0;
    // A private key belongs to the certificate it came with.
    keyValue_.clear();
    keyBlob_.clear();
    hasPrivateKey_ = false;
}

void TScX509Certificate::LoadFromBuffer(const void* Buffer, int Size)
{
    // Clearing first means a failed load never leaves the previous certificate behind, though the
    // fields read before the failure stay set. Buffer must not point into raw_, which is emptied
    // here.
    Clear();
    if (Size < 0 || Size > X509MaxCertificateSize || (Size > 0 && !Buffer))
        InvalidData();
    const auto* in = static_cast<const std::uint8_t*>(Buffer);
    raw_.assign(in, in + Size);

    // The lengths of the certificate and of its signed part, from the bytes themselves, so that the
    // signed part is exactly what was signed whatever length forms were used.
    std::size_t outerHeader = 0;
    const std::int64_t total = ElementSize(raw_, 0, &outerHeader);
    if (raw_.empty() || raw_[0] != 0x30 || total < 0)
        NoCertificate();
    // The certificate may end before Size but not after it. Only the first total bytes are
    // decoded, while raw_ keeps everything that was passed in.
    if (total > Size)
        InvalidData();
    const std::int64_t tbsSize = ElementSize(raw_, outerHeader);
    if (tbsSize < 0 || std::int64_t(outerHeader) + tbsSize > total)
        NoCertificate();
    // The range includes the signed part's own tag and length, since the signature covers those
    // too. VerifyRSA and VerifyDSA hash exactly these bytes from raw_.
    tbsOffset_ = int(outerHeader);
    tbsLength_ = int(tbsSize);

    TScASN1ConstrainedTag root;
    root.LoadFromBufferSingle(raw_.data(), int(total));
    const TScASN1ConstrainedTag* cert = Constrained(&root, 0, 0x30);
    const TScASN1ConstrainedTag* tbs = Constrained(cert, 0, 0x30);
    if (!tbs)
        NoCertificate();

    // Index of the next field of the signed part. The version is optional, so the later fields sit
    // one place further on when it is present; without it version_ stays 0, which is version 1.
    int i = 0;
    if (const TScASN1ConstrainedTag* v = Constrained(tbs, 0, 0xA0)) {
        const TScASN1SimpleTag* n = Simple(v, 0, 0x02);
        if (!n)
            NoCertificate();
        // 0, 1 or 2 (versions 1 to 3) in a one-byte INTEGER: any other number is no version we read.
        if (n->Content().size() != 1 || n->Content()[0] > 2)
            InvalidData();
        version_ = n->Content()[0];
        ++i;
    }

    const TScASN1SimpleTag* serial = Simple(tbs, i++, 0x02);
    if (!serial)
        NoCertificate();
    serial_ = serial->Content();
    // An INTEGER in its one shortest form: an empty serial, or one padded with a sign byte it does not
    // need, would give two certificates the one serial a revocation list knows them by.
    if (serial_.empty() || (serial_.size() > 1 && ((serial_[0] == 0 && (serial_[1] & 0x80) == 0) ||
                                                   (serial_[0] == 0xFF && (serial_[1] & 0x80) != 0))))
        InvalidData();
    // The sign byte is removed and put back when the remaining first byte has its top bit set, so
    // the stored serial always reads as a non-negative number: 00 C5 comes out unchanged.
    while (serial_.size() > 1 && serial_[0] == 0)
        serial_.erase(serial_.begin());
    if (!serial_.empty() && (serial_[0] & 0x80))
        serial_.insert(serial_.begin(), 0);

    const TScASN1ConstrainedTag* sigAlg = Constrained(tbs, i++, 0x30);
    const TScASN1SimpleTag* sigOid = Simple(sigAlg, 0, 0x06);
    if (!sigOid)
        NoCertificate();
    // At most 16 bytes of the OID are kept, and min stops the copy at the end of a shorter one;
    // the lookup below still uses the full content.
    signatureAlgorithmOID_.assign(sigOid->Content().begin(),
                                  sigOid->Content().begin() + std::min<std::ptrdiff_t>(16, sigOid->Content().size()));
    signatureAlgorithm_ = X509AlgorithmByOID(sigOid->Content());

    ReadName(Constrained(tbs, i++, 0x30), *issuer_, issuerLines_, issuerName_);

    // Exactly two times, start and end. ReadTime itself refuses a null pointer or another type, so
    // both results can be passed to it directly.
    const TScASN1ConstrainedTag* validity = Constrained(tbs, i++, 0x30);
    if (!validity || validity->Count() != 2)
        NoCertificate();
    validFrom_ = ReadTime(validity->GetSimple(0));
    validTo_ = ReadTime(validity->GetSimple(1));

    ReadName(Constrained(tbs, i++, 0x30), *subject_, subjectLines_, subjectName_);

    const TScASN1ConstrainedTag* spki = Constrained(tbs, i++, 0x30);
    const TScASN1ConstrainedTag* keyAlg = Constrained(spki, 0, 0x30);
    const TScASN1SimpleTag* keyOid = Simple(keyAlg, 0, 0x06);
    const TScASN1SimpleTag* keyBits = Simple(spki, 1, 0x03);
    // A key is whole bytes: a BIT STRING that leaves bits unused holds no key.
    if (!keyOid || !keyBits || keyBits->Content().empty() || UnusedBits(raw_, 0, {0, i - 1, 1}) != 0)
        NoCertificate();
    publicKeyAlgorithmOID_ = keyOid->Content();
    publicKeyAlgorithm_ = X509AlgorithmByOID(keyOid->Content());
    // The key itself, after the unused-bit count.
    const TBytes& kb = keyBits->Content();
    const TBytes keyDer(kb.begin() + 1, kb.end());
    const std::vector<TBytes> params = ParameterIntegers(keyAlg);
    // An algorithm that is not handled below is no error: the certificate still loads, its key
    // numbers stay empty and the Get...Params methods return false.
    switch (publicKeyAlgorithm_) {
    case SC_X509_ALG_RSA: {
        TScASN1ConstrainedTag key;
        key.LoadFromBuffer(keyDer.data(), int(keyDer.size()));
        const TScASN1ConstrainedTag* seq = Constrained(&key, 0, 0x30);
        const TScASN1SimpleTag* n = Simple(seq, 0, 0x02);
        const TScASN1SimpleTag* e = Simple(seq, 1, 0x02);
        if (!n || !e)
            NoCertificate();
        // Kept as encoded, including a leading zero sign byte, so the length can be one more than
        // the size of the modulus in bytes.
        modulus_ = n->Content();
        exponent_ = e->Content();
        break;
    }
    case SC_X509_ALG_DSA:
    case SC_X509_ALG_SHA1_DSA: {
        TScASN1ConstrainedTag key;
        key.LoadFromBuffer(keyDer.data(), int(keyDer.size()));
        const TScASN1SimpleTag* y = Simple(&key, 0, 0x02);
        if (!y)
            NoCertificate();
        y_ = y->Content();
        // A DSA key may omit p, q and g; they then stay empty while y is still available.
        if (params.size() >= 3) {
            p_ = params[0];
            q_ = params[1];
            g_ = params[2];
        }
        break;
    }
    case SC_X509_ALG_DH: {
        TScASN1ConstrainedTag key;
        key.LoadFromBuffer(keyDer.data(), int(keyDer.size()));
        // The public value, alone or as the first INTEGER of a SEQUENCE.
        const TScASN1SimpleTag* y = Simple(&key, 0, 0x02);
        if (!y)
            y = Simple(Constrained(&key, 0, 0x30), 0, 0x02);
        if (!y)
            NoCertificate();
        y_ = y->Content();
        // Diffie-Hellman parameters start with the prime and the generator, so the second INTEGER
        // is g here and not q as for DSA.
        if (params.size() >= 2) {
            p_ = params[0];
            g_ = params[1];
        }
        break;
    }
    default:
        break;
    }

    // Unique identifiers of version 2 are skipped; extensions follow in [3].
    for (; i < tbs->Count(); ++i) {
        const TScASN1CustomTag* f = tbs->GetField(i);
        if (f->TagId == 0x81 || f->TagId == 0x82 || f->TagId == 0xA1 || f->TagId == 0xA2)
            continue;
        const TScASN1ConstrainedTag* exts = Constrained(Constrained(tbs, i, 0xA3), 0, 0x30);
        if (!exts)
            NoCertificate();
        for (int k = 0; k < exts->Count(); ++k) {
            const TScASN1ConstrainedTag* ext = Constrained(exts, k, 0x30);
            const TScASN1SimpleTag* oid = Simple(ext, 0, 0x06);
            if (!oid || ext->Count() < 2 || ext->Count() > 3)
                NoCertificate();
            // The flag is optional and false when absent. v is where the value must stand: 1
            // without the flag, 2 with it.
            bool critical = false;
            int v = 1;
            if (const TScASN1SimpleTag* b = Simple(ext, 1, 0x01)) {
                critical = !b->Content().empty() && b->Content()[0] != 0;
                ++v;
            }
            const TScASN1SimpleTag* value = Simple(ext, v, 0x04);
            // The value must be the last child, so three children are accepted only when the
            // middle one is the BOOLEAN.
            if (!value || v + 1 != ext->Count())
                NoCertificate();
            extensions_->AddExtension(AsString(oid->Content()), critical, AsString(value->Content()));
        }
    }

    const TScASN1ConstrainedTag* outerAlg = Constrained(cert, 1, 0x30);
    const TScASN1SimpleTag* sig = Simple(cert, 2, 0x03);
    // A signature is whole bytes, as the key: unused bits would make other encodings of one signature.
    if (!outerAlg || !Simple(outerAlg, 0, 0x06) || !sig || sig->Content().empty() ||
        UnusedBits(raw_, 0, {2}) != 0)
        NoCertificate();
    // Skips the unused-bit count, which was just checked to be 0; the signature proper starts
    // after it.
    signature_.assign(sig->Content().begin() + 1, sig->Content().end());
}

// False has two meanings that the sizes tell apart: both 0 when the key is not RSA, the needed
// lengths when a buffer is too small.
bool TScX509Certificate::GetRSAParams(void* Modulus, int& ModulusSize, void* Exponent, int& ExponentSize) const
{
    if (publicKeyAlgorithm_ != SC_X509_ALG_RSA) {
        ModulusSize = ExponentSize = 0;
        return false;
    }
    return CopyOut({{&modulus_, {Modulus, &ModulusSize}}, {&exponent_, {Exponent, &ExponentSize}}});
}

// Where the certificate omitted the domain parameters, P, Q and G come back with size 0 and the
// call can still succeed.
bool TScX509Certificate::GetDSSParams(void* P, int& PSize, void* Q, int& QSize, void* G, int& GSize, void* Y,
                                      int& YSize) const
{
    if (publicKeyAlgorithm_ != SC_X509_ALG_DSA && publicKeyAlgorithm_ != SC_X509_ALG_SHA1_DSA) {
        PSize = QSize = GSize = YSize = 0;
        return false;
    }
    return CopyOut({{&p_, {P, &PSize}}, {&q_, {Q, &QSize}}, {&g_, {G, &GSize}}, {&y_, {Y, &YSize}}});
}

bool TScX509Certificate::GetDHParams(void* P, int& PSize, void* G, int& GSize, void* Y, int& YSize) const
{
    if (publicKeyAlgorithm_ != SC_X509_ALG_DH) {
        PSize = GSize = YSize = 0;
        return false;
    }
    return CopyOut({{&p_, {P, &PSize}}, {&g_, {G, &GSize}}, {&y_, {Y, &YSize}}});
}

namespace {

// r and s of a DSA signature value.
bool DecodeDSASignature(const TBytes& sig, TBytes& r, TBytes& s)
{
    try {
        TScASN1ConstrainedTag t;
        t.LoadFromBuffer(sig.data(), int(sig.size()));
        const TScASN1ConstrainedTag* seq = Constrained(&t, 0, 0x30);
        const TScASN1SimpleTag* rt = Simple(seq, 0, 0x02);
        const TScASN1SimpleTag* st = Simple(seq, 1, 0x02);
        // Exactly one SEQUENCE of exactly two INTEGERs: extra numbers or a second element behind
        // it are refused. seq->Count() is reached only when both lookups succeeded, so seq cannot
        // be null there.
        if (!rt || !st || seq->Count() != 2 || t.Count() != 1)
            return false;
        r = rt->Content();
        s = st->Content();
        return true;
    } catch (const EASN1Error&) {
        return false;
    } catch (const EASN1ReadError&) {
        return false;
    }
}

} // namespace

// Decides by the form of the signature value alone, not by the algorithm. The sizes are both 0 if
// it is no pair of INTEGERs, otherwise the lengths of r and s with any sign byte.
bool TScX509Certificate::GetDSSSignature(void* R, int& RSize, void* S, int& SSize) const
{
    TBytes r, s;
    if (!DecodeDSASignature(signature_, r, s)) {
        RSize = SSize = 0;
        return false;
    }
    return CopyOut({{&r, {R, &RSize}}, {&s, {S, &SSize}}});
}

TMD5Digest TScX509Certificate::GetHashMD5() const
{
    TMD5Digest d;
    MD5OfBuffer(raw_.data(), std::uint32_t(raw_.size()), d);
    return d;
}

// Compares names and key identifiers without any cryptography; ValidateSelfSigned adds that.
bool TScX509Certificate::IsSelfSigned() const
{
    if (!SameDistinguishedName(*issuer_, *subject_))
        return false;
    const TBytes& aki = extensions_->AuthorityKeyIdentifier->KeyIdentifier;
    const std::string& ski = extensions_->SubjectKeyIdentifier->KeyIdentifier;
    // The identifiers decide only when both are present. They tell apart two certificates of one
    // name with different keys, as after a change of key; if either is missing, equal names are
    // enough.
    if (!aki.empty() && !ski.empty())
        return AsString(aki) == ski;
    return true;
}

bool TScX509Certificate::ValidateSelfSigned() const
{
    return IsSelfSigned() && ValidateWithCA(this);
}

// The algorithm comes from this certificate, the key from CA, and the two must be of the same
// family. Only the signature is examined: names, dates and extensions play no part in the answer.
bool TScX509Certificate::ValidateWithCA(const TScX509Certificate* CA) const
{
    if (!CA)
        return false;
    try {
        switch (signatureAlgorithm_) {
        case SC_X509_ALG_MD2_RSA:
        case SC_X509_ALG_MD5_RSA:
        case SC_X509_ALG_SHA1_RSA:
            return CA->publicKeyAlgorithm_ == SC_X509_ALG_RSA && VerifyRSA(CA->modulus_, CA->exponent_);
        case SC_X509_ALG_SHA1_DSA:
            return (CA->publicKeyAlgorithm_ == SC_X509_ALG_DSA || CA->publicKeyAlgorithm_ == SC_X509_ALG_SHA1_DSA) &&
                   VerifyDSA(CA->p_, CA->q_, CA->g_, CA->y_);
        default:
            return false;
        }
    } catch (const Exception&) {
        // Numbers beyond what the long integers hold, or zero where a divisor belongs: not a valid signature.
        return false;
    }
}

bool TScX509Certificate::VerifyRSA(const TBytes& Modulus, const TBytes& Exponent) const
{
    // Zero until a certificate has been loaded, so an empty object never verifies.
    if (tbsLength_ <= 0)
        return false;
    const std::uint8_t* signedPart = raw_.data() + tbsOffset_;
    TBytes digestInfo, digest;
    switch (signatureAlgorithm_) {
    case SC_X509_ALG_MD2_RSA: {
        TMD5Digest d;
        MD2OfBuffer(signedPart, std::uint32_t(tbsLength_), d);
        digest.assign(d.begin(), d.end());
        // The fixed front of a DigestInfo: the hash's OID, a NULL, and the header of a 16-byte
        // OCTET STRING (04 10). The outer length 0x20 = 32 already counts the digest: 14 bytes for
        // the algorithm plus 2 + 16. A hash of another size needs both lengths changed.
        digestInfo = H({0x30, 0x20, 0x30, 0x0C, 0x06, 0x08, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x02, 0x02, 0x05, 0x00,
                        0x04, 0x10});
        break;
    }
    case SC_X509_ALG_MD5_RSA: {
        TMD5Digest d;
        MD5OfBuffer(signedPart, std::uint32_t(tbsLength_), d);
        digest.assign(d.begin(), d.end());
        digestInfo = H({0x30, 0x20, 0x30, 0x0C, 0x06, 0x08, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x02, 0x05, 0x05, 0x00,
                        0x04, 0x10});
        break;
    }
    // Reached from ValidateWithCA only for SHA-1 with RSA. Here the outer length is 0x21 = 33: 11
    // bytes for the algorithm plus 2 + 20.
    default: {
        TSHA1Digest d;
        SHA1OfBuffer(signedPart, std::uint32_t(tbsLength_), d);
        digest.assign(d.begin(), d.end());
        digestInfo = H({0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14});
        break;
    }
    }

    TScPublicKey key;
    key.Modulus = Modulus;
    key.Exponent = Exponent;
    // An RSA signature covers the prefix and the digest together, so they are joined before the
    // comparison; VerifyDSA passes the bare digest.
    digestInfo.insert(digestInfo.end(), digest.begin(), digest.end());
    return ScVerifyDigestSignature(key, digestInfo, signature_.data(), int(signature_.size()));
}

bool TScX509Certificate::VerifyDSA(const TBytes& P, const TBytes& Q, const TBytes& G, const TBytes& Y) const
{
    if (tbsLength_ <= 0)
        return false;
    TScPublicKey key;
    key.Kind = TScPublicKey::TKind::DSA;
    key.P = P;
    key.Q = Q;
    key.G = G;
    key.Y = Y;
    TSHA1Digest d;
    SHA1OfBuffer(raw_.data() + tbsOffset_, std::uint32_t(tbsLength_), d);
    return ScVerifyDigestSignature(key, TBytes(d.begin(), d.end()), signature_.data(), int(signature_.size()));
}

// Tries the forms in a fixed order: RSA, DSA, then raw bytes if the certificate's public key is
// Diffie-Hellman. That last test needs the certificate to be loaded already. A null or empty
// buffer removes the key; a blob matching none of the forms changes nothing.
void TScX509Certificate::LoadPrivateKeyFromBuffer(const void* Buffer, int Size)
{
    if (Size <= 0 || !Buffer) {
        hasPrivateKey_ = false;
        keyValue_.clear();
        keyBlob_.clear();
        return;
    }
    const auto* in = static_cast<const std::uint8_t*>(Buffer);
    const TBytes blob(in, in + Size);
    // Raw Diffie-Hellman values are no BER at all, so a decoder's ASN.1 error only means "not this form".
    auto tryDecode = [](auto&& decode) {
        try {
            return decode();
        } catch (const EASN1Error&) {
        } catch (const EASN1ReadError&) {
        }
        return false;
    };

    // The first call passes no buffers and only asks for sizes. Its result is ignored: ds starts
    // at -1, and a value of 0 or more afterwards shows that the blob was recognised.
    int ns = 0, es = 0, ds = -1;
    tryDecode([&] { return DecodeRSAPrivateKey(in, Size, nullptr, ns, nullptr, es, nullptr, ds); });
    if (ds >= 0) {
        // One byte more than needed, so that data() is a real pointer even for a length of 0.
        TBytes n(std::size_t(ns) + 1), e(std::size_t(es) + 1), d(std::size_t(ds) + 1);
        if (DecodeRSAPrivateKey(in, Size, n.data(), ns, e.data(), es, d.data(), ds)) {
            keyValue_.assign(d.begin(), d.begin() + ds);
            keyBlob_ = blob;
        } else {
            keyValue_.clear();
            keyBlob_.clear();
        }
        hasPrivateKey_ = true;
        return;
    }
    // The same two-step probe with five numbers; the last one is the private value and serves as
    // the marker.
    int s[5] = {0, 0, 0, 0, -1};
    tryDecode([&] {
        return DecodeDSAPrivateKey(in, Size, nullptr, s[0], nullptr, s[1], nullptr, s[2], nullptr, s[3], nullptr, s[4]);
    });
    if (s[4] >= 0) {
        TBytes v[5];
        for (int i = 0; i < 5; ++i)
            v[i].resize(std::size_t(s[i]) + 1);
        if (DecodeDSAPrivateKey(in, Size, v[0].data(), s[0], v[1].data(), s[1], v[2].data(), s[2], v[3].data(), s[3],
                                v[4].data(), s[4])) {
            // keyValue_ holds just the private number, keyBlob_ the whole encoding, which can be
            // loaded again later.
            keyValue_.assign(v[4].begin(), v[4].begin() + s[4]);
            keyBlob_ = blob;
        } else {
            keyValue_.clear();
            keyBlob_.clear();
        }
        hasPrivateKey_ = true;
        return;
    }
    if (publicKeyAlgorithm_ == SC_X509_ALG_DH) {
        keyValue_ = blob;
        keyBlob_ = blob;
        hasPrivateKey_ = true;
    }
}

// Prefers the full encoding, since that is what LoadPrivateKeyFromBuffer can recognise. Size is
// the capacity on entry and always the needed length on return: a call with 0 for a 600-byte key
// gives false and 600.
bool TScX509Certificate::SavePrivateKeyToBuffer(void* Buffer, int& Size) const
{
    const TBytes& src = keyBlob_.empty() ? keyValue_ : keyBlob_;
    const int room = Size;
    Size = int(src.size());
    if (room < Size || (Size > 0 && !Buffer))
        return false;
    if (Size > 0)
        std::memcpy(Buffer, src.data(), src.size());
    return true;
}

// Dest is rebuilt by decoding the same bytes, so it gets every field LoadFromBuffer derives and
// shares no object with the source. Copying onto itself does nothing.
void TScX509Certificate::Clone(TScX509Certificate* Dest, bool CopyPrivateKey) const
{
    if (!Dest || Dest == this)
        return;
    if (raw_.empty()) {
        Dest->Clear();
        return;
    }
    const TBytes raw = raw_;
    Dest->LoadFromBuffer(raw.data(), int(raw.size()));
    if (CopyPrivateKey && hasPrivateKey_) {
        // Asks for the size with no buffer, then fetches the key.
        int size = 0;
        SavePrivateKeyToBuffer(nullptr, size);
        TBytes key(std::size_t(size) + 1);
        SavePrivateKeyToBuffer(key.data(), size);
        Dest->LoadPrivateKeyFromBuffer(key.data(), size);
        // A key without stored bytes has size 0, for which the load above sets the flag to false;
        // this carries the source's flag over.
        Dest->hasPrivateKey_ = hasPrivateKey_;
    } else {
        Dest->LoadPrivateKeyFromBuffer(nullptr, 0);
    }
}

// Assigning takes the private key along; any other type of destination is left to the base class.
void TScX509Certificate::AssignTo(TPersistent* Dest) const
{
    if (auto* c = dynamic_cast<TScX509Certificate*>(Dest))
        Clone(c, true);
    else
        TComponent::AssignTo(Dest);
}
