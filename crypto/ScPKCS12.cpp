/*
 * Reads and writes password-protected PKCS#12 files holding certificates and their private keys.
 * Loading unwraps the outer SEQUENCE to the authenticated safe, decrypts each of its elements
 * where needed, and lets LoadSafeContents collect certificates and raw key blobs; then the MAC is
 * checked and AttachKeys pairs keys with certificates. Build runs the other way, from the
 * certificate storage to the encoded file. Both directions share Crypt for the password-based
 * ciphers and PKCS12DeriveKey for keys, IVs and MAC keys, so a change to either affects reading
 * and writing alike. Password must be set before loading or saving.
 */
#include "crypto/ScPKCS12.h"

#include "crypto/ScDSA.h"
#include "crypto/ScHMAC.h"
#include "crypto/ScMD.h"
#include "crypto/ScPKCS7.h"
#include "crypto/ScRC2.h"
#include "crypto/ScRC4.h"
#include "crypto/ScRSA.h"
#include "crypto/ScSHA.h"
#include "crypto/SB3DES.h"

#include <algorithm>
#include <chrono>
#include <cstring>

using zv::AddConstructed;
using zv::AddSimple;
using zv::Constructed;
using zv::EncodingAsRead;
using zv::Primitive;
using zv::UnsignedIntegerContent;

namespace {

using CT = TScASN1ConstrainedTag;
using ST = TScASN1SimpleTag;

// These are the content octets of object identifiers, without tag and length, so they compare
// directly with Content() and are written with tag 0x06 by AddSimple.
const TBytes OidShroudedKeyBag = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x0C, 0x0A, 0x01, 0x02};
const TBytes OidCertBag = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x0C, 0x0A, 0x01, 0x03};
const TBytes OidX509Certificate = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x16, 0x01};
const TBytes OidLocalKeyId = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x15};
const TBytes OidSHA1 = {0x2B, 0x0E, 0x03, 0x02, 0x1A};

// The octets of an OCTET STRING in either form.
bool OctetString(const TScASN1CustomTag* t, TBytes& out)
{
    if (const ST* s = Primitive(t, 0x04)) {
        out = s->Content();
        return true;
    }
    const CT* c = Constructed(t, 0x24);
    if (!c)
        return false;
    // The constructed form is a list of segments, possibly nested, joined in order: segments "ab"
    // and "c" give "abc". One segment of another type fails the whole string, and out may then
    // hold the part already joined.
    out.clear();
    for (int i = 0; i < c->Count(); ++i) {
        TBytes part;
        if (!OctetString(c->GetField(i), part))
            return false;
        out.insert(out.end(), part.begin(), part.end());
    }
    return true;
}

// A whole buffer that must be exactly one SEQUENCE; nullptr otherwise (malformed BER included).
const CT* LoadOneSequence(CT& root, const TBytes& data)
{
    try {
        root.LoadFromBuffer(data.data(), int(data.size()));
    } catch (const Exception&) {
        return nullptr;
    }
    // The result points into root, so the caller must keep root alive as long as it uses the
    // SEQUENCE. Requiring one element refuses data with a second element after the first.
    return root.Count() == 1 ? Constructed(root.GetField(0), 0x30) : nullptr;
}

// Key and IV sizes in bytes, and the cipher: with both flags false it is RC2.
struct PBE {
    int keyBytes;
    int ivBytes;
    bool rc4;
    bool des3;
};

// Fills p for a known algorithm and returns false, with p untouched, for others. Build also calls
// it purely as a check of its settings.
bool PBEOf(std::uint16_t id, PBE& p)
{
    switch (id) {
    case SC_ALG_PBE_SHA1_RC4_128:
        p = {16, 0, true, false};
        return true;
    case SC_ALG_PBE_SHA1_RC4_40:
        p = {5, 0, true, false};
        return true;
    case SC_ALG_PBE_SHA1_3DES:
        p = {24, 8, false, true};
        return true;
    case SC_ALG_PBE_SHA1_RC2_128:
        p = {16, 8, false, false};
        return true;
    case SC_ALG_PBE_SHA1_RC2_40:
        p = {5, 8, false, false};
        return true;
    default:
        return false;
    }
}

// An unsigned count of at most four bytes; longer counts read as 0.
std::int32_t ReadCount(const TBytes& content)
{
    if (content.size() > 4)
        return 0;
    // Big-endian: the bytes 07 D0 give 7 * 256 + 208 = 2000. Empty content gives 0, which
    // PKCS12DeriveKey treats like 1, since the first hash is made in any case.
    std::uint32_t n = 0;
    for (std::uint8_t b : content)
        n = (n << 8) | b;
    return std::int32_t(n);
}

// PBE parameters: SEQUENCE { OCTET STRING salt, INTEGER iterations }.
bool ReadPBEParams(const TBytes& encoding, TBytes& salt, std::int32_t& iterations)
{
    CT root;
    const CT* seq = LoadOneSequence(root, encoding);
    if (!seq || seq->Count() != 2)
        return false;
    const ST* s = Primitive(seq->GetField(0), 0x04);
    const ST* i = Primitive(seq->GetField(1), 0x02);
    if (!s || !i)
        return false;
    salt = s->Content();
    iterations = ReadCount(i->Content());
    // The count comes from the file and sets how long key derivation runs, so one above the limit
    // is refused before any hashing.
    return iterations <= ScMaxPKCS12Iterations;
}

// Runs the cipher of a PBE algorithm over Data; decryption removes the padding.
int Crypt(std::uint16_t algorithm, const TBytes& params, const std::string& password, const TBytes& input,
          bool encrypt, TBytes& output)
{
    PBE pbe{};
    if (!PBEOf(algorithm, pbe))
        return PKCS12_ERR_PBE_KEY_LENGTH;
    TBytes salt;
    std::int32_t iterations = 0;
    if (!ReadPBEParams(params, salt, iterations))
        return PKCS12_ERR_PBE_PARAMS;
    // The last argument separates the uses of one password and salt: 1 gives the cipher key, 2 the
    // IV, and 3 is used for the MAC key. For RC4 ivBytes is 0 and the IV comes back empty.
    const TBytes key = PKCS12DeriveKey(password, salt, pbe.keyBytes, iterations, SC_ALG_HASH_SHA1, 1);
    const TBytes iv = PKCS12DeriveKey(password, salt, pbe.ivBytes, iterations, SC_ALG_HASH_SHA1, 2);
    // RC4 is a stream cipher: the same operation encrypts and decrypts, the length does not change
    // and there is no padding to add or remove.
    if (pbe.rc4) {
        TRC4Context ctx;
        RC4Init(ctx, key);
        output.assign(input.size(), 0);
        if (!input.empty())
            RC4Encrypt(ctx, input.data(), output.data(), std::int32_t(input.size()));
        return PKCS12_OK;
    }
    TBytes in = input;
    if (encrypt) {
        // Padding is always added, each byte holding its own count: 13 bytes get three bytes of 3,
        // and 16 bytes get a full block of eight 8s. Decryption can therefore always read the
        // count from the last byte.
        const std::size_t n = 8 - in.size() % 8;
        in.insert(in.end(), n, std::uint8_t(n));
    } else if (in.empty() || in.size() % 8 != 0) {
        // Whole blocks or nothing: a ragged end is no ciphertext of ours.
        return PKCS12_ERR_DECRYPTION;
    }
    output.assign(in.size(), 0);
    std::uint32_t outSize = std::uint32_t(output.size());
    if (pbe.des3) {
        TTripleDESContext ctx;
        TTripleDESKey k;
        TDESIV v;
        // std::copy does not check the room in its target, so the sizes given by PBEOf must fit
        // the fixed key and IV types here and in the RC2 branch.
        std::copy(key.begin(), key.end(), k.begin());
        std::copy(iv.begin(), iv.end(), v.begin());
        if (encrypt) {
            TripleDESInitEncrypt(ctx, k, v);
            TripleDESEncrypt(ctx, in.data(), std::uint32_t(in.size()), outSize, output.data());
        } else {
            TripleDESInitDecrypt(ctx, k, v);
            TripleDESDecrypt(ctx, in.data(), std::uint32_t(in.size()), outSize, output.data());
        }
    } else {
        TRC2Context ctx;
        TRC2IV v;
        std::copy(iv.begin(), iv.end(), v.begin());
        if (encrypt) {
            RC2InitEncrypt(ctx, key, v);
            RC2Encrypt(ctx, in.data(), std::uint32_t(in.size()), outSize, output.data());
        } else {
            RC2InitDecrypt(ctx, key, v);
            RC2Decrypt(ctx, in.data(), std::uint32_t(in.size()), outSize, output.data());
        }
    }
    if (!encrypt) {
        // The output cannot be empty here, because empty input was refused above. A last byte of 3
        // cuts 16 bytes to 13, 0 cuts nothing, and 9 or more is refused, which is how a wrong
        // password usually shows.
        const std::uint8_t pad = output.back();
        // The padding bytes themselves are not examined; more padding than data is no padding.
        if (pad >= 9 || pad > output.size())
            return PKCS12_ERR_DECRYPTION;
        output.resize(output.size() - pad);
    }
    return PKCS12_OK;
}

// Decrypts with the PBE algorithm named by an OID and its parameters.
int Decrypt(const TBytes& oid, const TBytes& params, const std::string& password, const TBytes& input,
            TBytes& output)
{
    const std::uint16_t id = GetPBEAlgorithmByOID(oid);
    if (id == SC_ALG_UNKNOWN)
        return PKCS12_ERR_UNKNOWN_PBE;
    // Callers pass empty params when the file's algorithm identifier has no second field; without
    // salt and count no key can be derived.
    if (params.empty())
        return PKCS12_ERR_PBE_PARAMS;
    return Crypt(id, params, password, input, false, output);
}

// Big-endian numbers that are equal or differ only by one leading zero byte.
bool SameNumber(const TBytes& a, const TBytes& b)
{
    // An encoded INTEGER carries a leading zero when its top bit is set, while the same number may
    // be held elsewhere without it: 00 C1 equals C1. Two extra zeros do not match.
    if (a == b)
        return true;
    if (a.size() == b.size() + 1 && a[0] == 0)
        return std::equal(b.begin(), b.end(), a.begin() + 1);
    if (b.size() == a.size() + 1 && b[0] == 0)
        return std::equal(a.begin(), a.end(), b.begin() + 1);
    return false;
}

// 0 < x < limit, both big-endian.
bool BetweenZeroAnd(const TBytes& x, const TBytes& limit)
{
    // Without leading zeros the longer number is the larger, and numbers of equal length compare
    // byte by byte. For x = 00 05 and limit 01 00, the stripped lengths are 1 and 2, so x is
    // below. A zero limit strips to nothing and lets no x pass.
    auto strip = [](const TBytes& b) {
        std::size_t i = 0;
        while (i < b.size() && b[i] == 0)
            ++i;
        return TBytes(b.begin() + std::ptrdiff_t(i), b.end());
    };
    const TBytes a = strip(x), m = strip(limit);
    if (a.empty())
        return false;
    if (a.size() != m.size())
        return a.size() < m.size();
    return a < m;
}

// Passes on the result of f, or false when it throws one of the two ASN.1 exceptions; other
// exceptions still reach the caller. This lets a key blob be tried as one type and then simply
// passed over.
template <class F>
bool NoASN1Error(F&& f)
{
    try {
        return f();
    } catch (const EASN1Error&) {
    } catch (const EASN1ReadError&) {
    }
    return false;
}

// The numbers of a DSA private key blob (p, q, g, y, x); false when it is no such key.
bool DecodeDSAKey(const TBytes& key, TBytes (&v)[5])
{
    int s[5];
    for (int i = 0; i < 5; ++i) {
        // A number inside the blob cannot be longer than the blob, so this room is enough for
        // each. The sizes in s go in as room and come back as the lengths used.
        v[i].assign(key.size() + 1, 0);
        s[i] = int(v[i].size());
    }
    if (!NoASN1Error([&] {
            return DecodeDSAPrivateKey(key.data(), int(key.size()), v[0].data(), s[0], v[1].data(), s[1], v[2].data(),
                                       s[2], v[3].data(), s[3], v[4].data(), s[4]);
        }))
        return false;
    for (int i = 0; i < 5; ++i)
        v[i].resize(std::size_t(s[i]));
    return true;
}

// ---- writing ----

TBytes IntegerContent(const TBytes& magnitude)
{
    // Makes an unsigned number a minimal non-negative INTEGER. Surplus zeros go first, but one
    // before a set top bit stays; then a zero is added where the top bit would read as a minus
    // sign. So 00 00 7F becomes 7F, 80 becomes 00 80, and empty becomes 00.
    TBytes b = magnitude;
    while (b.size() > 1 && b[0] == 0 && !(b[1] & 0x80))
        b.erase(b.begin());
    if (b.empty())
        b.push_back(0);
    if (b[0] & 0x80)
        b.insert(b.begin(), 0);
    return b;
}

// Writes the SEQUENCE that ReadPBEParams reads, with the same order and tags; a negative count is
// written as 0.
TBytes PBEParams(const TBytes& salt, std::int32_t iterations)
{
    CT seq;
    seq.TagId = 0x30;
    AddSimple(&seq, 0x04, salt);
    AddSimple(&seq, 0x02, UnsignedIntegerContent(std::uint32_t(iterations < 0 ? 0 : iterations)));
    return seq.Encode();
}

// Adds the attribute SET that lets a reader pair a key bag with its certificate bag: both carry
// the same id as four big-endian bytes, 0x01000001 being 01 00 00 01. LoadSafeContents does not
// read it, as AttachKeys compares the key numbers instead.
void AddLocalKeyId(CT* bag, std::uint32_t id)
{
    CT* attrs = AddConstructed(bag, 0x31);
    CT* attr = AddConstructed(attrs, 0x30);
    AddSimple(attr, 0x06, OidLocalKeyId);
    AddSimple(AddConstructed(attr, 0x31), 0x04,
              TBytes{std::uint8_t(id >> 24), std::uint8_t(id >> 16), std::uint8_t(id >> 8), std::uint8_t(id)});
}

// The encoding of a message, sized to fit.
TBytes Encoded(TScPKCS7Message& m)
{
    int size = 0;
    // The first call, with no buffer, only finds the size; the second writes the message and the
    // result is cut to the size it reports.
    m.SaveToBuffer(nullptr, size);
    TBytes out(std::size_t(size) + 1);
    m.SaveToBuffer(out.data(), size);
    out.resize(std::size_t(size));
    return out;
}

// Wraps bytes in a data ContentInfo. Build needs this at two levels: around each key's safe
// contents and around the whole authenticated safe.
TBytes DataContentInfo(const TBytes& data)
{
    TScPKCS7Message m;
    m.UseUndefSize = false;
    m.ContentType = PKCS7_DATA;
    m.Data = data;
    return Encoded(m);
}

} // namespace

// Derives KeyLength bytes by hashing a 64-byte block of Id followed by the stretched salt and
// password. Each round yields one digest and then changes the hashed input for the next. With
// SHA-1 and a KeyLength of 24, two rounds give 40 bytes, of which the first 24 are kept. An
// unknown hash or a length of 0 or less gives an empty result.
TBytes PKCS12DeriveKey(const std::string& Password, const TBytes& Salt, int KeyLength, int Iterations,
                       std::uint16_t Hash, std::uint8_t Id)
{
    int u;
    if (Hash == SC_ALG_HASH_SHA1)
        u = 20;
    else if (Hash == SC_ALG_HASH_MD5)
        u = 16;
    else
        return {};
    if (KeyLength <= 0)
        return {};
    constexpr std::size_t v = 64;
    TBytes p;
    // Each char becomes a two-byte big-endian unit with a zero high byte, and a two-byte zero ends
    // the string. "ab" becomes 00 61 00 62 00 00, and an empty password is still two zero bytes. A
    // multi-byte character is widened byte by byte, not decoded.
    for (char c : Password) {
        p.push_back(0);
        p.push_back(std::uint8_t(c));
    }
    p.push_back(0);
    p.push_back(0);
    auto stretch = [](const TBytes& in) {
        TBytes out;
        if (in.empty())
            return out;
        const std::size_t n = (in.size() + v - 1) / v * v;
        for (std::size_t i = 0; i < n; ++i)
            out.push_back(in[i % in.size()]);
        return out;
    };
    TBytes I = stretch(Salt);
    const TBytes P = stretch(p);
    I.insert(I.end(), P.begin(), P.end());
    const TBytes D(v, Id);

    auto hash = [Hash](const TBytes& data) {
        if (Hash == SC_ALG_HASH_SHA1) {
            TSHA1Digest d;
            SHA1OfBuffer(data.data(), std::uint32_t(data.size()), d);
            return TBytes(d.begin(), d.end());
        }
        TMD5Digest d;
        MD5OfBuffer(data.data(), std::uint32_t(data.size()), d);
        return TBytes(d.begin(), d.end());
    };

    TBytes out;
    const int blocks = (KeyLength + u - 1) / u;
    for (int block = 0; block < blocks; ++block) {
        TBytes DI = D;
        DI.insert(DI.end(), I.begin(), I.end());
        TBytes A = hash(DI);
        // Starts at 1 because the hash of DI above was the first iteration; a count of 1, 0 or
        // less gives just that one.
        for (int k = 1; k < Iterations; ++k)
            A = hash(A);
        // The digest repeated to fill a block: 20 SHA-1 bytes fit three times, and the last four
        // places take its first four bytes.
        TBytes B(v);
        for (std::size_t i = 0; i < v; ++i)
            B[i] = A[i % A.size()];
        // I_j := (I_j + B + 1) mod 2^512, each 64-byte block a big-endian number.
        for (std::size_t j = 0; j < I.size(); j += v) {
            // Starting the carry at 1 supplies the + 1 of the formula. The bytes are added from
            // last to first: FF + 01 + 1 is 257, which stores 01 and carries 1. The carry left
            // after the first byte is dropped, and that is the modulo.
            unsigned carry = 1;
            for (std::size_t i = v; i-- > 0;) {
                const unsigned sum = unsigned(I[j + i]) + B[i] + carry;
                I[j + i] = std::uint8_t(sum);
                carry = sum >> 8;
            }
        }
        out.insert(out.end(), A.begin(), A.end());
    }
    out.resize(std::size_t(KeyLength));
    return out;
}

TScPKCS12Message::TScPKCS12Message() : Certificates(std::make_unique<TScMemoryCertStorage>())
{
    // Two readings of the clock as extra seed (low four bytes of the first, all of the second, the low
    // four of the first again) on top of the generator's own seeding.
    const auto now1 = std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    const auto now2 = std::uint64_t(std::chrono::system_clock::now().time_since_epoch().count());
    std::uint8_t seed[16];
    std::memcpy(seed, &now1, 4);
    std::memcpy(seed + 4, &now2, 8);
    std::memcpy(seed + 12, &now1, 4);
    Random.Seed(seed, 16);
}

TScPKCS12Message::~TScPKCS12Message() = default;

// Replaces the object's contents with those of the file and returns 0 or the code of the first
// step that failed.
int TScPKCS12Message::LoadFromBuffer(const void* Buffer, int Size)
{
    // Results of an earlier load go first, since LoadSafeContents only appends to the certificates
    // and keys.
    Certificates->Clear();
    Keys.clear();
    MacAlgorithm.clear();
    MacAlgorithmParams.clear();
    Mac.clear();
    MacSalt.clear();

    CT root;
    try {
        root.LoadFromBuffer(Buffer, Size);
    } catch (const Exception&) {
        return PKCS12_ERR_LOAD;
    }
    if (root.Count() != 1)
        return PKCS12_ERR_NOT_ONE_ELEMENT;
    const CT* pfx = Constructed(root.GetField(0), 0x30);
    if (!pfx || pfx->Count() < 2 || pfx->Count() > 3)
        return PKCS12_ERR_PFX;
    // Stays null when the file has just two fields; the MAC step below is then skipped.
    const CT* macData = nullptr;
    if (pfx->Count() == 3) {
        macData = Constructed(pfx->GetField(2), 0x30);
        if (!macData)
            return PKCS12_ERR_PFX;
    }
    const ST* version = Primitive(pfx->GetField(0), 0x02);
    if (!version || version->Content() != TBytes{3})
        return PKCS12_ERR_VERSION;

    // The authenticated safe: the octets of a data ContentInfo.
    TBytes authSafe;
    {
        const TBytes info = EncodingAsRead(pfx->GetField(1));
        TScPKCS7Message m;
        if (m.LoadFromBuffer(info.data(), int(info.size())) != 0 || m.ContentType != PKCS7_DATA)
            return PKCS12_ERR_AUTH_SAFE;
        // Kept beyond this block because the MAC further down is computed over exactly these
        // octets, not over their ContentInfo wrapper.
        authSafe = m.Data;
    }
    {
        CT safeRoot;
        const CT* safe = LoadOneSequence(safeRoot, authSafe);
        if (!safe)
            return PKCS12_ERR_LOAD;
        for (int i = 0; i < safe->Count(); ++i) {
            const CT* element = Constructed(safe->GetField(i), 0x30);
            if (!element)
                return PKCS12_ERR_AUTH_SAFE_ELEMENT;
            // The element's own bytes are parsed again as a PKCS#7 message, which tells plain safe
            // contents from encrypted ones.
            const TBytes der = EncodingAsRead(element);
            TScPKCS7Message m;
            if (m.LoadFromBuffer(der.data(), int(der.size())) != 0)
                return PKCS12_ERR_AUTH_SAFE_ELEMENT;
            int r;
            if (m.ContentType == PKCS7_DATA) {
                r = LoadSafeContents(m.Data);
            } else if (m.ContentType == PKCS7_ENCRYPTED_DATA) {
                const TScPKCS7EncryptedContent& e = m.EncryptedData->EncryptedContent;
                TBytes plain;
                r = Decrypt(e.ContentEncryptionAlgorithm, e.ContentEncryptionAlgorithmParams, Password,
                            e.EncryptedContent, plain);
                // Only successfully decrypted data is parsed. A wrong password that happens to
                // leave plausible padding is normally caught there, as the bytes do not form one
                // SEQUENCE.
                if (r == 0)
                    r = LoadSafeContents(plain);
            } else {
                r = PKCS12_ERR_SAFE_CONTENTS;
            }
            if (r)
                return r;
        }
    }

    if (macData) {
        if (macData->Count() < 2 || macData->Count() > 3)
            return PKCS12_ERR_MAC_DATA;
        const CT* digestInfo = Constructed(macData->GetField(0), 0x30);
        const CT* algorithm = digestInfo && digestInfo->Count() == 2 ? Constructed(digestInfo->GetField(0), 0x30)
                                                                      : nullptr;
        const ST* digest = digestInfo ? Primitive(digestInfo->GetField(1), 0x04) : nullptr;
        const ST* salt = Primitive(macData->GetField(1), 0x04);
        // The iteration count is optional and 1 when absent; a third field of another type is an
        // error, not an absent count.
        const ST* iterations = macData->Count() == 3 ? Primitive(macData->GetField(2), 0x02) : nullptr;
        const ST* algorithmOid = algorithm && algorithm->Count() >= 1 ? Primitive(algorithm->GetField(0), 0x06)
                                                                      : nullptr;
        // The order matters: algorithm may be null, but then algorithmOid is null too and the test
        // ends before algorithm->Count() is reached.
        if (!algorithmOid || algorithm->Count() > 2 || !digest || !salt || (macData->Count() == 3 && !iterations))
            return PKCS12_ERR_MAC_DATA;
        MacAlgorithm = algorithmOid->Content();
        MacAlgorithmParams = algorithm->Count() == 2 ? EncodingAsRead(algorithm->GetField(1)) : TBytes{};
        Mac = digest->Content();
        MacSalt = salt->Content();
        const std::int32_t count = iterations ? ReadCount(iterations->Content()) : 1;
        if (count > ScMaxPKCS12Iterations)
            return PKCS12_ERR_MAC_DATA;
        // Build must derive its MAC key the same way, with 20 bytes and id 3, or files it writes
        // would not load here.
        const TBytes key = PKCS12DeriveKey(Password, MacSalt, 20, count, SC_ALG_HASH_SHA1, 3);
        TSHA1Digest hmac;
        HMACSHA1OfBuffer(authSafe.data(), std::uint32_t(authSafe.size()), std::string(key.begin(), key.end()), hmac);
        if (Mac.size() < hmac.size() || !std::equal(hmac.begin(), hmac.end(), Mac.begin()))
            return PKCS12_ERR_MAC;
    }

    // Pairing waits until all safe contents are read, since a key and its certificate may sit in
    // different elements and in either order.
    AttachKeys();
    return PKCS12_OK;
}

// Reads one decrypted list of bags and appends what it finds to Certificates and Keys. The first
// bad bag ends the load; entries added before it are not taken back.
int TScPKCS12Message::LoadSafeContents(const TBytes& Data)
{
    CT root;
    const CT* bags = LoadOneSequence(root, Data);
    if (!bags)
        return PKCS12_ERR_SAFE_CONTENTS;
    for (int i = 0; i < bags->Count(); ++i) {
        const CT* bag = Constructed(bags->GetField(i), 0x30);
        // The third field, if there is one, holds the bag's attributes and is not read.
        if (!bag || bag->Count() < 2 || bag->Count() > 3)
            return PKCS12_ERR_SAFE_BAG;
        const ST* type = Primitive(bag->GetField(0), 0x06);
        const CT* wrapper = Constructed(bag->GetField(1), 0xA0);
        if (!type || !wrapper || wrapper->Count() != 1 || !wrapper->GetConstrained(0))
            return PKCS12_ERR_SAFE_BAG;
        const CT* value = wrapper->GetConstrained(0);

        if (type->Content() == OidShroudedKeyBag) {
            const CT* algorithm = value->TagId == 0x30 && value->Count() == 2 ? Constructed(value->GetField(0), 0x30)
                                                                               : nullptr;
            const ST* encrypted = Primitive(value->GetField(1), 0x04);
            const ST* oid = algorithm && algorithm->Count() >= 1 && algorithm->Count() <= 2
                                ? Primitive(algorithm->GetField(0), 0x06)
                                : nullptr;
            // A null oid also covers a wrong outer tag, a wrong field count or a missing
            // algorithm, because each of these leaves algorithm or oid null.
            if (!oid || !encrypted)
                return PKCS12_ERR_SHROUDED_KEY_BAG;
            const TBytes params = algorithm->Count() == 2 ? EncodingAsRead(algorithm->GetField(1)) : TBytes{};
            TBytes plain;
            if (int r = Decrypt(oid->Content(), params, Password, encrypted->Content(), plain))
                return r;
            CT keyRoot;
            const CT* info = LoadOneSequence(keyRoot, plain);
            // A fourth field, the optional attributes, is allowed but not read.
            if (!info || info->Count() < 3 || info->Count() > 4)
                return PKCS12_ERR_PRIVATE_KEY_INFO;
            const ST* version = Primitive(info->GetField(0), 0x02);
            const ST* key = Primitive(info->GetField(2), 0x04);
            if (!version || version->Content() != TBytes{0} || !Constructed(info->GetField(1), 0x30) || !key)
                return PKCS12_ERR_PRIVATE_KEY_INFO;
            // Only the inner key octets are kept, not the algorithm beside them, so AttachKeys has
            // to find out by decoding what kind of key each blob is.
            Keys.push_back(key->Content());
        } else if (type->Content() == OidCertBag) {
            const ST* certId = value->TagId == 0x30 && value->Count() == 2 ? Primitive(value->GetField(0), 0x06)
                                                                            : nullptr;
            const CT* holder = Constructed(value->GetField(1), 0xA0);
            TBytes der;
            // OctetString is used rather than Primitive, so a certificate split into segments is
            // accepted too.
            if (!certId || !holder || holder->Count() != 1 || !OctetString(holder->GetField(0), der))
                return PKCS12_ERR_CERT_BAG;
            if (certId->Content() != OidX509Certificate)
                return PKCS12_ERR_CERT_TYPE;
            try {
                TScX509Certificate cert;
                cert.LoadFromBuffer(der.data(), int(der.size()));
                Certificates->Add(&cert, false);
            } catch (const Exception&) {
                return PKCS12_ERR_CERT_BAG;
            }
        } else {
            // A bag of any other type ends the load with an error; it is not skipped.
            return PKCS12_ERR_SAFE_BAG;
        }
    }
    return PKCS12_OK;
}

// Gives each RSA or DSA certificate the first key whose public numbers equal its own. Keys are not
// used up, so two certificates for the same key both receive it, and a certificate without a match
// is left without one.
void TScPKCS12Message::AttachKeys()
{
    for (int c = 0; c < Certificates->GetCount(); ++c) {
        TScX509Certificate* cert = Certificates->GetCertificate(c);
        const std::uint16_t alg = cert->GetPublicKeyAlgorithm();
        for (const TBytes& key : Keys) {
            if (alg == SC_X509_ALG_RSA) {
                TBytes n(key.size() + 1), e(key.size() + 1), d(key.size() + 1);
                int ns = int(n.size()), es = int(e.size()), ds = int(d.size());
                // A blob that does not decode as an RSA key belongs to another kind of
                // certificate, so the search goes on with the next key.
                if (!NoASN1Error([&] {
                        return DecodeRSAPrivateKey(key.data(), int(key.size()), n.data(), ns, e.data(), es, d.data(), ds);
                    }))
                    continue;
                n.resize(std::size_t(ns));
                e.resize(std::size_t(es));
                if (SameNumber(n, cert->RSAModulus()) && SameNumber(e, cert->RSAExponent())) {
                    cert->LoadPrivateKeyFromBuffer(key.data(), int(key.size()));
                    break;
                }
            } else if (alg == SC_X509_ALG_DSA) {
                TBytes v[5];
                if (DecodeDSAKey(key, v)) {
                    if (SameNumber(v[0], cert->DSAP()) && SameNumber(v[1], cert->DSAQ()) &&
                        SameNumber(v[2], cert->DSAG()) && SameNumber(v[3], cert->DSAY())) {
                        cert->LoadPrivateKeyFromBuffer(key.data(), int(key.size()));
                        break;
                    }
                    // A complete DSA key with other numbers belongs to another certificate, so it
                    // must not be tried as a bare private value below.
                    continue;
                }
                // The bare private value: as PKCS#8 holds it, an INTEGER; else the bytes themselves.
                TBytes x = key;
                // The result is ignored on purpose: if the bytes are not readable ASN.1, x simply
                // keeps the whole blob.
                NoASN1Error([&] {
                    CT r;
                    r.LoadFromBuffer(key.data(), int(key.size()));
                    if (const ST* i = r.Count() == 1 ? Primitive(r.GetField(0), 0x02) : nullptr)
                        x = i->Content();
                    return true;
                });
                // Only a value that can be one (0 < x < q) is taken: another key's blob is none.
                if (!BetweenZeroAnd(x, cert->DSAQ()))
                    continue;
                // A bare x lacks the other numbers, so the full blob is rebuilt as version 0, p,
                // q, g, y, x, the first four numbers taken from the certificate.
                CT full;
                full.TagId = 0x30;
                AddSimple(&full, 0x02, TBytes{0});
                for (const TBytes* number :
                     std::initializer_list<const TBytes*>{&cert->DSAP(), &cert->DSAQ(), &cert->DSAG(), &cert->DSAY(), &x})
                    AddSimple(&full, 0x02, IntegerContent(*number));
                const TBytes blob = full.Encode();
                TBytes w[5];
                // The rebuilt blob is decoded once as a check before the certificate gets it.
                if (DecodeDSAKey(blob, w)) {
                    cert->LoadPrivateKeyFromBuffer(blob.data(), int(blob.size()));
                    break;
                }
            }
        }
    }
}

// Writes, for each certificate, an element with its encrypted private key, if it has one to write,
// followed by an encrypted element with the certificate. The MAC is added last, over the finished
// list. Out is set only on success.
int TScPKCS12Message::Build(TBytes& Out)
{
    if (Certificates->GetCount() == 0)
        return PKCS12_ERR_NOTHING_TO_WRITE;
    PBE unused{};
    // Both settings are checked before any work, so an unknown algorithm is reported even when no
    // certificate has a key to encrypt.
    if (!PBEOf(KeyEncryptionAlgorithm, unused) || !PBEOf(CertEncryptionAlgorithm, unused))
        return PKCS12_ERR_UNKNOWN_PBE;
    // Restarted on each call, so that ids do not run on from an earlier save.
    LocalKeyId = 0x01000001;

    CT safe;
    safe.TagId = 0x30;
    // The bytes are already a complete ContentInfo. Leaving out the header puts them in as they
    // stand; otherwise they would sit inside an OCTET STRING, and LoadFromBuffer expects a
    // SEQUENCE.
    auto addElement = [&safe](const TBytes& encoding) {
        ST* s = AddSimple(&safe, 0x04, encoding);
        s->WriteHeader = false;
    };

    for (int c = 0; c < Certificates->GetCount(); ++c) {
        const TScX509Certificate* cert = Certificates->GetCertificate(c);
        const std::uint16_t alg = cert->GetPublicKeyAlgorithm();
        // A Diffie-Hellman key is left out, though its certificate is still written below. Any
        // other algorithm but DSA takes the RSA branch.
        if (cert->HasPrivateKey() && alg != SC_X509_ALG_DH) {
            // PrivateKeyInfo.
            CT info;
            info.TagId = 0x30;
            AddSimple(&info, 0x02, TBytes{0});
            CT* algorithm = AddConstructed(&info, 0x30);
            AddSimple(algorithm, 0x06, GetOIDByPKAlgorithm(alg == SC_X509_ALG_DSA ? SC_ALG_PK_DSA : SC_ALG_PK_RSA));
            TBytes privateKey;
            // For DSA the parameters p, q and g go with the algorithm and the key itself is just
            // the INTEGER x, the bare form that AttachKeys completes again.
            if (alg == SC_X509_ALG_DSA) {
                CT* params = AddConstructed(algorithm, 0x30);
                AddSimple(params, 0x02, IntegerContent(cert->DSAP()));
                AddSimple(params, 0x02, IntegerContent(cert->DSAQ()));
                AddSimple(params, 0x02, IntegerContent(cert->DSAG()));
                ST x;
                x.TagId = 0x02;
                x.SetContent(IntegerContent(cert->PrivateKeyValue()));
                privateKey = x.Encode();
            } else {
                AddSimple(algorithm, 0x05, {});
                int size = 0;
                cert->SavePrivateKeyToBuffer(nullptr, size);
                privateKey.resize(std::size_t(size) + 1);
                cert->SavePrivateKeyToBuffer(privateKey.data(), size);
                privateKey.resize(std::size_t(size));
            }
            AddSimple(&info, 0x04, privateKey);

            // Every encryption gets its own salt, so the same password gives a different key and
            // IV each time.
            const TBytes salt = Random.GenerateString(8);
            const TBytes params = PBEParams(salt, Iterations);
            TBytes encrypted;
            // Crypt reads salt and count back from the encoded params, so the values used are the
            // ones written. It also means that Iterations above ScMaxPKCS12Iterations fails here
            // with PKCS12_ERR_PBE_PARAMS.
            if (int r = Crypt(KeyEncryptionAlgorithm, params, Password, info.Encode(), true, encrypted))
                return r;
            CT bags;
            bags.TagId = 0x30;
            CT* bag = AddConstructed(&bags, 0x30);
            AddSimple(bag, 0x06, OidShroudedKeyBag);
            CT* epki = AddConstructed(AddConstructed(bag, 0xA0), 0x30);
            CT* pbe = AddConstructed(epki, 0x30);
            AddSimple(pbe, 0x06, GetOIDByPBEAlgorithm(KeyEncryptionAlgorithm));
            AddSimple(pbe, 0x04, params)->WriteHeader = false;
            AddSimple(epki, 0x04, encrypted);
            AddLocalKeyId(bag, LocalKeyId);
            // The key is already encrypted inside its bag, so this element is plain data; the
            // certificate bag below is in clear and its whole contents are encrypted instead.
            addElement(DataContentInfo(bags.Encode()));
        }

        CT bags;
        bags.TagId = 0x30;
        CT* bag = AddConstructed(&bags, 0x30);
        AddSimple(bag, 0x06, OidCertBag);
        CT* certBag = AddConstructed(AddConstructed(bag, 0xA0), 0x30);
        AddSimple(certBag, 0x06, OidX509Certificate);
        AddSimple(AddConstructed(certBag, 0xA0), 0x04, cert->RawData());
        AddLocalKeyId(bag, LocalKeyId);
        const TBytes salt = Random.GenerateString(8);
        TScPKCS7Message m;
        m.UseUndefSize = false;
        m.ContentType = PKCS7_ENCRYPTED_DATA;
        // A reference into m, so the parameters and the ciphertext set through it are what
        // Encoded(m) writes.
        TScPKCS7EncryptedContent& e = m.EncryptedData->EncryptedContent;
        e.ContentType = PKCS7ContentTypeOID(PKCS7_DATA);
        e.ContentEncryptionAlgorithm = GetOIDByPBEAlgorithm(CertEncryptionAlgorithm);
        e.ContentEncryptionAlgorithmParams = PBEParams(salt, Iterations);
        if (int r = Crypt(CertEncryptionAlgorithm, e.ContentEncryptionAlgorithmParams, Password, bags.Encode(), true,
                          e.EncryptedContent))
            return r;
        addElement(Encoded(m));
        // Raised only after both bags are written, so a key and its certificate share one id and
        // the next pair gets another.
        ++LocalKeyId;
    }

    // Encoded once, and the same bytes go into the file and into the HMAC; a second, differing
    // encoding would break the MAC check on loading.
    const TBytes authSafe = safe.Encode();
    CT pfx;
    pfx.TagId = 0x30;
    AddSimple(&pfx, 0x02, TBytes{3});
    AddSimple(&pfx, 0x04, DataContentInfo(authSafe))->WriteHeader = false;
    const TBytes macSalt = Random.GenerateString(20);
    const TBytes macKey = PKCS12DeriveKey(Password, macSalt, 20, Iterations, SC_ALG_HASH_SHA1, 3);
    TSHA1Digest hmac;
    HMACSHA1OfBuffer(authSafe.data(), std::uint32_t(authSafe.size()), std::string(macKey.begin(), macKey.end()), hmac);
    // Same layout as LoadFromBuffer expects: a digest SEQUENCE of algorithm and value, then the
    // salt, then the count, which is written even when it is 1.
    CT* macData = AddConstructed(&pfx, 0x30);
    CT* digestInfo = AddConstructed(macData, 0x30);
    CT* algorithm = AddConstructed(digestInfo, 0x30);
    AddSimple(algorithm, 0x06, OidSHA1);
    AddSimple(algorithm, 0x05, {});
    AddSimple(digestInfo, 0x04, TBytes(hmac.begin(), hmac.end()));
    AddSimple(macData, 0x04, macSalt);
    AddSimple(macData, 0x02, UnsignedIntegerContent(std::uint32_t(Iterations < 0 ? 0 : Iterations)));
    Out = pfx.Encode();
    return PKCS12_OK;
}

int TScPKCS12Message::SaveToBytes(TBytes& Out)
{
    return Build(Out);
}

// Size is the room on entry and the needed length on return. A null or too small buffer gives
// PKCS12_ERR_BUFFER_TOO_SMALL with Size set, so a caller can ask for the length first; if Build
// fails, Size is unchanged. Each call builds the file anew with fresh salts, so two calls give
// different bytes.
int TScPKCS12Message::SaveToBuffer(void* Buffer, int& Size)
{
    TBytes out;
    if (int r = Build(out))
        return r;
    // Saved first, because the next line overwrites Size with the needed length.
    const int room = Size;
    Size = int(out.size());
    if (room < Size || !Buffer)
        return PKCS12_ERR_BUFFER_TOO_SMALL;
    std::memcpy(Buffer, out.data(), out.size());
    return PKCS12_OK;
}
