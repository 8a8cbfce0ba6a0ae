/*
 * Exercises the certificate class by loading DER into it and checking what it reads, refuses and
 * verifies. The input comes from three places: fixture files, certificates put together field by
 * field in CertParts, and certificates signed during the test. Wherever libcrypto can judge the
 * same bytes, its answer is computed next to ours and the two must agree. Signed certificates
 * depend on order: the signed part has to be final before its digest is taken, and only then is
 * the signature field filled in.
 */
#include "crypto/ScCRL.h"
#include "crypto/ScRSA.h"
#include "crypto/ScSHA.h"
#include "crypto/ScX509.h"
#include "crypto/tests/CertTestUtil.h"

#include <gtest/gtest.h>
#include <nettle/md2.h>
#include <nettle/md5.h>
#include <nettle/sha1.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <functional>
#include <ctime>
#include <memory>
#include <set>
#include <tuple>

namespace {

using namespace zv::test;

// OIDs are kept as bare content octets, and Tlv(0x06, ...) puts tag and length around them where
// they are used. The first octet packs two numbers: 2a is 42 = 40 * 1 + 2, so the OID starts with
// 1.2.
const Bytes OidRSA = FromHex("2a864886f70d010101");
const Bytes OidSHA1RSA = FromHex("2a864886f70d010105");
const Bytes OidDH = FromHex("2a8648ce3e0201");

// Gives each attribute a SET of its own, so the order of the list is the order in the name and one
// type may occur repeatedly. An empty list encodes as 30 00.
Bytes Name(std::initializer_list<std::pair<Bytes, Bytes>> attributes) // (type oid, value TLV)
{
    Bytes sets;
    for (const auto& [oid, value] : attributes)
        sets = Cat({sets, Tlv(0x31, {Tlv(0x30, {Tlv(0x06, {oid}), value})})});
    return Tlv(0x30, {sets});
}

// Serves as the value of any attribute, not just a common name. The default tag 13 is
// PrintableString; callers pass 0C for UTF8String or 16 for IA5String.
Bytes CN(const std::string& v, std::uint8_t tag = 0x13)
{
    return Tlv(tag, {B(v)});
}

const Bytes OidCN = FromHex("550403");
const Bytes OidO = FromHex("55040a");

// The pieces of a certificate as ready-made DER, starting as one that loads. A test replaces a
// single piece and calls Der(), which works out the enclosing lengths anew, so the change under
// test is the only irregularity. Clearing a piece leaves it out of the encoding altogether.
struct CertParts {
    // The field counts from zero, so 2 means a version 3 certificate. A0 is the explicit [0]
    // wrapper around the INTEGER.
    Bytes version = Tlv(0xA0, {Tlv(0x02, {Bytes{2}})});
    Bytes serial = Tlv(0x02, {Bytes{5}});
    Bytes sigAlg = Tlv(0x30, {Tlv(0x06, {OidSHA1RSA}), Tlv(0x05, {})});
    Bytes issuer = Name({{OidCN, CN("issuer")}});
    // One date of each kind: UTCTime 2020-01-02 03:04:05 and GeneralizedTime 2051-06-07 08:09:10.
    // A UTCTime has only two year digits and covers 1950 to 2049, so 2051 needs the longer form.
    Bytes validity = Tlv(0x30, {Tlv(0x17, {B("200102030405Z")}), Tlv(0x18, {B("20510607080910Z")})});
    Bytes subject = Name({{OidCN, CN("subject")}});
    // A toy RSA key with modulus 00 C1 01 = 49409 and exponent 3. The 00 in front of C1 keeps the
    // INTEGER positive, and the Bytes{0} before the inner SEQUENCE is the BIT STRING's count of
    // unused bits.
    Bytes spki = Tlv(0x30, {Tlv(0x30, {Tlv(0x06, {OidRSA}), Tlv(0x05, {})}),
                            Tlv(0x03, {Bytes{0}, Tlv(0x30, {Tlv(0x02, {Bytes{0, 0xC1, 0x01}}), Tlv(0x02, {Bytes{3}})})})});
    // Empty by default, which adds nothing to the signed part. A test that sets it supplies the
    // outer context tag too, so it can also place other tagged elements here.
    Bytes extensions;
    // Repeats sigAlg outside the signed part. A test that switches the algorithm and verifies the
    // result has to set both.
    Bytes outerAlg = Tlv(0x30, {Tlv(0x06, {OidSHA1RSA}), Tlv(0x05, {})});
    // No unused bits, then 01 02 03. This does not verify under any key here; tests that check
    // signatures put a computed value in its place.
    Bytes signature = Tlv(0x03, {Bytes{0, 1, 2, 3}});

    // Encodes the fields as they are at the moment of the call. A digest taken from Tbs() is
    // therefore stale as soon as one of the signed fields changes; outerAlg and signature may
    // still change freely.
    Bytes Tbs() const { return Tlv(0x30, {version, serial, sigAlg, issuer, validity, subject, spki, extensions}); }
    Bytes Der() const { return Tlv(0x30, {Tbs(), outerAlg, signature}); }
};

void Load(TScX509Certificate& c, const Bytes& der)
{
    c.LoadFromBuffer(der.data(), int(der.size()));
}

// Folds the outcome of a load into one string: empty on success, otherwise class name and message,
// so that a single comparison checks both. Anything not derived from Exception passes through and
// fails the test.
std::string CertError(const Bytes& der)
{
    TScX509Certificate c;
    try {
        Load(c, der);
        return "";
    } catch (const Exception& e) {
        return std::string(e.ClassName()) + ": " + e.Message();
    }
}

TEST(X509Certificate, SerialNumbersAreReadInTheirShortestFormOnly)
{
    // A serial padded beyond its shortest form, or empty, is refused: read alike, two different
    // certificates would share one serial in a revocation list. A negative one keeps its sign apart.
    struct Case {
        const char* encoded;
        const char* stored; // nullptr: refused
    } cases[] = {
        {"80 01", "008001"}, {"00 80 01", "008001"}, {"7f", "7f"},       {"00", "00"},
        {"ff", "00ff"},      {"00 00 05", nullptr},  {"00 05", nullptr}, {"00 00 80", nullptr},
        {"00 00", nullptr},  {"ff 80", nullptr},     {"", nullptr},
    };
    for (const auto& c : cases) {
        CertParts p;
        // The table gives content octets without tag and length, so the empty string becomes 02
        // 00. The refused forms are 00 before a byte below 80 (00 05), a doubled 00, and ff before
        // a byte with its top bit set (ff 80): in each, the first byte carries no information.
        p.serial = Tlv(0x02, {FromHex(c.encoded)});
        if (!c.stored) {
            EXPECT_EQ(CertError(p.Der()), "EScCertificateException: Invalid certificate data") << c.encoded;
            continue;
        }
        TScX509Certificate cert;
        Load(cert, p.Der());
        EXPECT_EQ(ToHex(cert.SerialNumber()), c.stored) << c.encoded;
    }
}

// Each case alters one field of a valid certificate. Bit strings with a wrong count of unused bits
// end in the "no data" message, while dates and versions of the wrong form end in "invalid".
TEST(X509Certificate, EncodingsThatAllowTwoReadingsAreRefused)
{
    const std::string noData = "EScCertificateException: No X.509 certificate data found";
    const std::string invalid = "EScCertificateException: Invalid certificate data";
    const Bytes key = Tlv(0x30, {Tlv(0x02, {Bytes{0, 0xC1, 0x01}}), Tlv(0x02, {Bytes{3}})});
    // The first content byte of a BIT STRING says how many bits at its end do not count. A key is
    // made of whole bytes, so only 0 fits here.
    auto spki = [&](std::uint8_t unused) {
        return Tlv(0x30, {Tlv(0x30, {Tlv(0x06, {OidRSA}), Tlv(0x05, {})}), Tlv(0x03, {Bytes{unused}, key})});
    };
    // Only the first date varies; the second stays readable, so an error can come from the first
    // alone. BER would allow a time without seconds or with an offset such as +0100, but DER has
    // the single form that ends in seconds and Z.
    auto validity = [](const std::string& from, std::uint8_t tag = 0x17) {
        return Tlv(0x30, {Tlv(tag, {B(from)}), Tlv(0x18, {B("20510607080910Z")})});
    };
    struct Case {
        const char* what;
        std::function<void(CertParts&)> change;
        std::string error; // empty: read
    };
    const std::vector<Case> cases = {
        {"signature with no unused bits", [](CertParts&) {}, ""},
        {"signature with 7 unused bits", [](CertParts& p) { p.signature = Tlv(0x03, {Bytes{7, 1, 2, 0x80}}); }, noData},
        {"signature with 9 unused bits", [](CertParts& p) { p.signature = Tlv(0x03, {Bytes{9, 1, 2, 3}}); }, noData},
        {"key with 1 unused bit", [&](CertParts& p) { p.spki = spki(1); }, noData},
        {"UTCTime with letters", [&](CertParts& p) { p.validity = validity("99ab31235959Z"); }, invalid},
        {"UTCTime with an offset", [&](CertParts& p) { p.validity = validity("9901312359+0100"); }, invalid},
        {"UTCTime without seconds", [&](CertParts& p) { p.validity = validity("9901312359Z"); }, invalid},
        {"UTCTime without Z", [&](CertParts& p) { p.validity = validity("990131235959"); }, invalid},
        {"UTCTime with a sign", [&](CertParts& p) { p.validity = validity("99-131235959Z"); }, invalid},
        {"GeneralizedTime with fractions",
         [&](CertParts& p) { p.validity = validity("19990131235959.5Z", 0x18); }, invalid},
        {"GeneralizedTime in full", [&](CertParts& p) { p.validity = validity("19990131235959Z", 0x18); }, ""},
        {"version 1", [](CertParts& p) { p.version = Tlv(0xA0, {Tlv(0x02, {Bytes{0}})}); }, ""},
        {"version 4", [](CertParts& p) { p.version = Tlv(0xA0, {Tlv(0x02, {Bytes{3}})}); }, invalid},
        {"version 255", [](CertParts& p) { p.version = Tlv(0xA0, {Tlv(0x02, {Bytes{0xFF}})}); }, invalid},
        {"version in two bytes", [](CertParts& p) { p.version = Tlv(0xA0, {Tlv(0x02, {Bytes{0, 2}})}); }, invalid},
        {"version empty", [](CertParts& p) { p.version = Tlv(0xA0, {Tlv(0x02, {})}); }, invalid},
    };
    for (const Case& c : cases) {
        CertParts p;
        // The parts are created afresh for each case, so a change cannot leak into the next one.
        c.change(p);
        EXPECT_EQ(CertError(p.Der()), c.error) << c.what;
    }
    // The UTCTime that used to be read as 1999-01-31 by defaulting its letters.
    CertParts p;
    p.validity = validity("990131235959Z");
    TScX509Certificate cert;
    Load(cert, p.Der());
    // Two-digit years from 50 up belong to the 1900s, so 99 is read as 1999.
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", cert.ValidFrom()), "1999-01-31 23:59:59");
}

// One certificate carries both views of a name: the lines, which keep each attribute in order, and
// the record, which has one slot per kind. Text is converted for these views only, and the stored
// name keeps its original tags and bytes.
TEST(X509Certificate, NamesBecomeLinesRecordsAndUTF8)
{
    CertParts p;
    // CN a, O b, CN c: three lines in order; the record keeps the last common name.
    p.subject = Name({{OidCN, CN("a")}, {OidO, CN("b")}, {OidCN, CN("c", 0x0C)}, {FromHex("550406"), CN("DE")},
                      {FromHex("2a864886f70d010901"), CN("x@y", 0x16)}, {FromHex("550405"), CN("42")}});
    // A BMPString arrives as UTF-8: "Жук" and a character beyond the BMP as a surrogate pair.
    p.issuer = Name({{OidCN, Tlv(0x1E, {FromHex("0416 0443 043a d83d de00")})}});
    TScX509Certificate c;
    Load(c, p.Der());
    ASSERT_EQ(c.SubjectLines().Count(), 6);
    EXPECT_EQ(c.SubjectLines()[0], "CommonName=a");
    EXPECT_EQ(c.SubjectLines()[1], "Organization=b");
    EXPECT_EQ(c.SubjectLines()[2], "CommonName=c");
    EXPECT_EQ(c.SubjectLines()[3], "Country=DE");
    // The lines have no label for the e-mail type or for 550405 and call both UnknownField,
    // although the record does recognise the first of them and fills EMail from it.
    EXPECT_EQ(c.SubjectLines()[4], "UnknownField=x@y");
    EXPECT_EQ(c.SubjectLines()[5], "UnknownField=42");
    EXPECT_EQ(c.SubjectName().CommonName, "c");
    EXPECT_EQ(c.SubjectName().Organization, "b");
    EXPECT_EQ(c.SubjectName().EMail, "x@y");
    // An attribute the name does not have leaves its slot in the record empty.
    EXPECT_EQ(c.SubjectName().Locality, "");
    EXPECT_EQ(c.Subject().Count(), 6);
    // Index 2 is the second common name, which was encoded as a UTF8String, unlike its
    // PrintableString neighbours.
    EXPECT_EQ(c.Subject().GetTag(2), 0x0C);

    // D83D DE00 is one character: 10000 + (3D << 10) + 200 = 1F600 in hex, or F0 9F 98 80 in
    // UTF-8. Converting the two halves separately would give two three-byte sequences, which is
    // not valid UTF-8. The first letter, 0416, becomes D0 96.
    EXPECT_EQ(c.IssuerName().CommonName, "\xD0\x96\xD1\x83\xD0\xBA\xF0\x9F\x98\x80");
    EXPECT_EQ(c.IssuerLines()[0], "CommonName=\xD0\x96\xD1\x83\xD0\xBA\xF0\x9F\x98\x80");
    // The name itself keeps the value as encoded: it is the same name as the one a revocation list of
    // that issuer carries, and it is written out again byte for byte.
    EXPECT_EQ(c.Issuer().GetTag(0), 0x1E);
    EXPECT_EQ(ToHex(B(c.Issuer().GetValue(0))), "04160443043ad83dde00");
    // The list's issuer is read from the same DER on its own path, as it would be from a real
    // revocation list. If the certificate kept the converted UTF-8 text, the two names would
    // differ and the revoked serial would not be found.
    TScASN1ConstrainedTag issuerTree;
    issuerTree.LoadFromBuffer(p.issuer.data(), int(p.issuer.size()));
    TScCertificateRevocationList crl;
    ASSERT_TRUE(crl.Issuer->LoadFromTag(issuerTree.GetConstrained(0)));
    EXPECT_TRUE(SameDistinguishedName(c.Issuer(), *crl.Issuer));
    crl.Items.Add(new TScCRLEntry{c.SerialNumber()});
    EXPECT_TRUE(crl.IsPresent(&c));
    // This tree is just a container: its encoding has to equal the issuer's bytes exactly, so the
    // root contributes no header of its own.
    TScASN1ConstrainedTag written;
    c.Issuer().SaveToTag(&written);
    EXPECT_EQ(ToHex(written.Encode()), ToHex(p.issuer));

    // UTCTime and GeneralizedTime.
    EXPECT_EQ(DateTimeToStr(c.ValidFrom()), DateTimeToStr(EncodeDateTime(2020, 1, 2, 3, 4, 5, 0)));
    EXPECT_EQ(DateTimeToStr(c.ValidTo()), DateTimeToStr(EncodeDateTime(2051, 6, 7, 8, 9, 10, 0)));
    // The number is reported as encoded, hence 2 for a version 3 certificate.
    EXPECT_EQ(c.Version(), 2);
    EXPECT_EQ(c.SignatureAlgorithm(), SC_X509_ALG_SHA1_RSA);
    EXPECT_EQ(c.GetPublicKeyAlgorithm(), SC_X509_ALG_RSA);
    EXPECT_EQ(ToHex(c.RSAModulus()), "00c101"); // with its leading zero
    EXPECT_EQ(ToHex(c.Signature()), "010203");
}

// Pieces of the wrong type, count or place give the "no data" message. Pieces of the right shape
// with an impossible value give "invalid", as in the date 201302030405Z, whose month is 13.
// Optional parts may be missing, and the old [1] and [2] identifiers are passed over without an
// error.
TEST(X509Certificate, UnexpectedShapesAreRefused)
{
    const std::string none = "EScCertificateException: No X.509 certificate data found";
    const std::string invalid = "EScCertificateException: Invalid certificate data";
    struct Case {
        const char* what;
        std::function<void(CertParts&)> change;
        std::string error;
    } cases[] = {
        {"valid", [](CertParts&) {}, ""},
        {"version 1 without the field", [](CertParts& p) { p.version.clear(); }, ""},
        {"serial not an INTEGER", [](CertParts& p) { p.serial = Tlv(0x04, {Bytes{1}}); }, none},
        {"algorithm without OID", [](CertParts& p) { p.sigAlg = Tlv(0x30, {Tlv(0x05, {})}); }, none},
        {"issuer a SET", [](CertParts& p) { p.issuer = Tlv(0x31, {}); }, none},
        {"attribute of three elements",
         [](CertParts& p) { p.issuer = Tlv(0x30, {Tlv(0x31, {Tlv(0x30, {Tlv(0x06, {OidCN}), CN("a"), CN("b")})})}); },
         none},
        {"one validity date", [](CertParts& p) { p.validity = Tlv(0x30, {Tlv(0x17, {B("200102030405Z")})}); }, none},
        {"validity an OCTET STRING",
         [](CertParts& p) { p.validity = Tlv(0x30, {Tlv(0x04, {B("x")}), Tlv(0x17, {B("200102030405Z")})}); }, none},
        {"impossible date",
         [](CertParts& p) { p.validity = Tlv(0x30, {Tlv(0x17, {B("201302030405Z")}), Tlv(0x17, {B("200102030405Z")})}); },
         invalid},
        {"RSA key not a SEQUENCE",
         [](CertParts& p) {
             p.spki = Tlv(0x30, {Tlv(0x30, {Tlv(0x06, {OidRSA})}), Tlv(0x03, {Bytes{0}, Tlv(0x02, {Bytes{1}})})});
         },
         none},
        {"no key bits", [](CertParts& p) { p.spki = Tlv(0x30, {Tlv(0x30, {Tlv(0x06, {OidRSA})})}); }, none},
        {"extensions not in [3]", [](CertParts& p) { p.extensions = Tlv(0xA4, {Tlv(0x30, {})}); }, none},
        {"extension without value",
         [](CertParts& p) { p.extensions = Tlv(0xA3, {Tlv(0x30, {Tlv(0x30, {Tlv(0x06, {Bytes{0x2a}})})})}); }, none},
        {"signature missing", [](CertParts& p) { p.signature.clear(); }, none},
        {"unique identifiers of version 2 are skipped",
         [](CertParts& p) { p.extensions = Cat({Tlv(0x81, {Bytes{0, 1}}), Tlv(0x82, {Bytes{0, 2}})}); }, ""},
    };
    for (const auto& c : cases) {
        CertParts p;
        c.change(p);
        EXPECT_EQ(CertError(p.Der()), c.error) << c.what;
    }

    // The encoding claims more bytes than were handed over, or too many bytes are handed over.
    Bytes der = CertParts().Der();
    TScX509Certificate cert;
    try {
        // The outer SEQUENCE still declares its full length, so it reaches one byte past the size
        // given here.
        cert.LoadFromBuffer(der.data(), int(der.size()) - 1);
        FAIL();
    } catch (const EScCertificateException& e) {
        EXPECT_EQ(e.Message(), "Invalid certificate data");
    }
    // One byte over the limit. The buffer begins with a complete, valid certificate, which shows
    // that a good start does not rescue an oversized input.
    Bytes big(X509MaxCertificateSize + 1, 0);
    std::memcpy(big.data(), der.data(), der.size());
    EXPECT_EQ(CertError(big), invalid);
    EXPECT_EQ(CertError(Bytes{}), none);
    // An empty SET: readable as an element, but not the SEQUENCE a certificate starts with.
    EXPECT_EQ(CertError(FromHex("31 00")), none);
    // A malformed inner element raises the reader's error.
    CertParts bad;
    // The outer length of 5 covers only four bytes here, so the name also swallows the first byte
    // of the key that follows, a 30. The innermost SEQUENCE then holds a lone tag without a
    // length. The check looks only at the beginning of the class name, so either of the reader's
    // exception classes will do.
    bad.subject = FromHex("30 05 31 03 30 01");
    EXPECT_EQ(CertError(bad.Der()).rfind("EASN1", 0), 0u) << CertError(bad.Der());
}

TEST(X509Certificate, ReloadingLeavesNothingOfTheEarlierCertificate)
{
    TScX509Certificate c;
    Load(c, ReadFixture("rsa-leaf.der"));
    // Both temporaries live until the end of the whole call, so the pointer stays valid while the
    // key is being read.
    c.LoadPrivateKeyFromBuffer(ReadFixture("rsa-leaf-pkcs1.der").data(), int(ReadFixture("rsa-leaf-pkcs1.der").size()));
    ASSERT_TRUE(c.Extensions().NetscapeComment->Content.size() > 0);
    CertParts p;
    // Without version and extensions the second certificate has nothing to overwrite the old
    // values with. They disappear only if loading resets the object first.
    p.version.clear();
    Load(c, p.Der());
    EXPECT_EQ(c.Extensions().Included, 0u);
    EXPECT_EQ(c.Extensions().NetscapeComment->Content, "");
    EXPECT_EQ(c.Extensions().SubjectAlternativeName->Content->DNSName, "");
    EXPECT_EQ(c.SubjectLines().Count(), 1);
    EXPECT_EQ(c.Version(), 0);
    // A private key belongs to the certificate it was loaded for, so it must not survive a change
    // of certificate.
    EXPECT_FALSE(c.HasPrivateKey());
}

// ---- against libcrypto ----

struct X509Ptr {
    // Starts empty and stays so when libcrypto cannot parse the bytes, so tests check get() before
    // they rely on it.
    std::unique_ptr<X509, decltype(&X509_free)> p{nullptr, X509_free};
    explicit X509Ptr(const Bytes& der)
    {
        // d2i_X509 moves the pointer it is given past what it has read, so it gets a copy.
        const unsigned char* q = der.data();
        p.reset(d2i_X509(nullptr, &q, long(der.size())));
    }
    X509* get() const { return p.get(); }
};

// Big-endian in the fewest bytes and without a sign byte; zero gives an empty result. Values from
// our side go through NoSign before they are compared with this.
Bytes BnBytes(const BIGNUM* bn)
{
    Bytes out(std::size_t(BN_num_bytes(bn)));
    BN_bn2bin(bn, out.data());
    return out;
}

Bytes PkeyParam(EVP_PKEY* k, const char* name)
{
    // Starting from null makes libcrypto allocate the number, which is then ours to free. The
    // bytes are copied out before that happens. A parameter the key lacks yields an empty result.
    BIGNUM* bn = nullptr;
    if (EVP_PKEY_get_bn_param(k, name, &bn) != 1)
        return {};
    Bytes b = BnBytes(bn);
    BN_free(bn);
    return b;
}

// Drops a single leading zero and no more: 00 c1 01 becomes c1 01, while a second, needless zero
// would remain and show up as a difference. A lone 00 becomes empty, just as BnBytes writes zero.
Bytes NoSign(const Bytes& b)
{
    return !b.empty() && b[0] == 0 ? Bytes(b.begin() + 1, b.end()) : b;
}

TDateTime RefTime(const ASN1_TIME* t)
{
    std::tm tm{};
    ASN1_TIME_to_tm(t, &tm);
    // In a tm, years count from 1900 and months from 0. The dates 2020-01 arrive as 120 and 0.
    return EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0);
}

TEST(X509Certificate, FixturesReadAsLibcryptoReadsThem)
{
    for (const char* file : {"rsa-ca.der", "rsa-leaf.der", "rsa-leaf-md5.der", "names.der", "dsa-self.der"}) {
        SCOPED_TRACE(file);
        const Bytes der = ReadFixture(file);
        X509Ptr x(der);
        ASSERT_TRUE(x.get());
        TScX509Certificate c;
        Load(c, der);

        EXPECT_EQ(c.Version(), X509_get_version(x.get()));
        // ASN1_INTEGER_to_BN allocates a new number; the temporary unique_ptr holds it until the
        // comparison is over and then frees it.
        EXPECT_EQ(ToHex(NoSign(c.SerialNumber())),
                  ToHex(BnBytes(std::unique_ptr<BIGNUM, decltype(&BN_free)>(
                                    ASN1_INTEGER_to_BN(X509_get0_serialNumber(x.get()), nullptr), BN_free)
                                    .get())));
        const int sigNid = X509_get_signature_nid(x.get());
        const std::uint16_t expectedSig = sigNid == NID_sha1WithRSAEncryption ? SC_X509_ALG_SHA1_RSA
                                          : sigNid == NID_md5WithRSAEncryption ? SC_X509_ALG_MD5_RSA
                                          : sigNid == NID_dsaWithSHA1          ? SC_X509_ALG_SHA1_DSA
                                                                               : SC_X509_ALG_UNKNOWN;
        EXPECT_EQ(c.SignatureAlgorithm(), expectedSig);
        EXPECT_EQ(DateTimeToStr(c.ValidFrom()), DateTimeToStr(RefTime(X509_get0_notBefore(x.get()))));
        EXPECT_EQ(DateTimeToStr(c.ValidTo()), DateTimeToStr(RefTime(X509_get0_notAfter(x.get()))));

        // Every name attribute, as UTF-8 text, in order.
        for (bool subject : {false, true}) {
            const X509_NAME* ref = subject ? X509_get_subject_name(x.get()) : X509_get_issuer_name(x.get());
            const TStringList& lines = subject ? c.SubjectLines() : c.IssuerLines();
            // The counts have to match before the loop, which uses one index for both lists.
            ASSERT_EQ(lines.Count(), X509_NAME_entry_count(ref));
            for (int i = 0; i < lines.Count(); ++i) {
                const ASN1_STRING* v = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(ref, i));
                std::string expected;
                if (ASN1_STRING_type(v) == V_ASN1_BMPSTRING) {
                    // ASN1_STRING_to_UTF8 allocates its result, so the text is copied into
                    // expected and the buffer released at once.
                    unsigned char* utf8 = nullptr;
                    const int n = ASN1_STRING_to_UTF8(&utf8, v);
                    expected.assign(reinterpret_cast<char*>(utf8), std::size_t(n));
                    OPENSSL_free(utf8);
                } else {
                    // Other string types are kept as encoded (T61String bytes stay Latin-1).
                    expected.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(v)),
                                    std::size_t(ASN1_STRING_length(v)));
                }
                EXPECT_EQ(lines.ValueFromIndex(i), expected) << i;
            }
        }

        EVP_PKEY* key = X509_get0_pubkey(x.get());
        if (EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA) {
            EXPECT_EQ(c.GetPublicKeyAlgorithm(), SC_X509_ALG_RSA);
            EXPECT_EQ(ToHex(NoSign(c.RSAModulus())), ToHex(PkeyParam(key, OSSL_PKEY_PARAM_RSA_N)));
            EXPECT_EQ(ToHex(c.RSAExponent()), ToHex(PkeyParam(key, OSSL_PKEY_PARAM_RSA_E)));
            Bytes n(600), e(8);
            // Sizes work in both directions: they go in as the room available and come back as the
            // bytes written, which is why the comparison below stops at ns.
            int ns = 600, es = 8;
            ASSERT_TRUE(c.GetRSAParams(n.data(), ns, e.data(), es));
            EXPECT_EQ(Bytes(n.begin(), n.begin() + ns), c.RSAModulus());
            // Asking an RSA certificate for DSA numbers fails on the kind of key, so null buffers
            // with no room are enough for the question.
            int p = 0, q = 0, g = 0, y = 0;
            EXPECT_FALSE(c.GetDSSParams(nullptr, p, nullptr, q, nullptr, g, nullptr, y));
        } else {
            EXPECT_EQ(c.GetPublicKeyAlgorithm(), SC_X509_ALG_DSA);
            Bytes v[4];
            int s[4];
            for (int i = 0; i < 4; ++i) {
                v[i].resize(200);
                s[i] = 200;
            }
            ASSERT_TRUE(c.GetDSSParams(v[0].data(), s[0], v[1].data(), s[1], v[2].data(), s[2], v[3].data(), s[3]));
            const char* names[4] = {OSSL_PKEY_PARAM_FFC_P, OSSL_PKEY_PARAM_FFC_Q, OSSL_PKEY_PARAM_FFC_G,
                                    OSSL_PKEY_PARAM_PUB_KEY};
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(ToHex(NoSign(Bytes(v[i].begin(), v[i].begin() + s[i]))), ToHex(PkeyParam(key, names[i])));
            // Starting at 5 shows that a refused request sets the sizes to 0 instead of leaving
            // them alone.
            int ms = 5, es = 5;
            EXPECT_FALSE(c.GetRSAParams(nullptr, ms, nullptr, es));
            EXPECT_EQ(ms + es, 0);

            // r and s of the signature.
            const ASN1_BIT_STRING* sig = nullptr;
            X509_get0_signature(&sig, nullptr, x.get());
            const unsigned char* q = ASN1_STRING_get0_data(sig);
            // Unlike the numbers DSA_SIG_get0 hands out, which belong to ds, this object is ours.
            // They stay readable until DSA_SIG_free at the end of the branch.
            DSA_SIG* ds = d2i_DSA_SIG(nullptr, &q, ASN1_STRING_length(sig));
            const BIGNUM *r = nullptr, *sv = nullptr;
            DSA_SIG_get0(ds, &r, &sv);
            Bytes rb(40), sb(40);
            int rs = 40, ss = 40;
            ASSERT_TRUE(c.GetDSSSignature(rb.data(), rs, sb.data(), ss));
            EXPECT_EQ(ToHex(NoSign(Bytes(rb.begin(), rb.begin() + rs))), ToHex(BnBytes(r)));
            EXPECT_EQ(ToHex(NoSign(Bytes(sb.begin(), sb.begin() + ss))), ToHex(BnBytes(sv)));
            // With room for one byte the call must fail, yet it still reports the size needed, so
            // a caller can allocate and ask again.
            rs = 1;
            EXPECT_FALSE(c.GetDSSSignature(rb.data(), rs, sb.data(), ss));
            EXPECT_GE(rs, 20);
            DSA_SIG_free(ds);
        }

        const ASN1_BIT_STRING* sig = nullptr;
        X509_get0_signature(&sig, nullptr, x.get());
        EXPECT_EQ(ToHex(c.Signature()),
                  ToHex(Bytes(ASN1_STRING_get0_data(sig), ASN1_STRING_get0_data(sig) + ASN1_STRING_length(sig))));

        // The signed part is the first element inside the certificate.
        std::vector<DerNode> walk;
        OpenSSLWalk(der.data(), der.data(), long(der.size()), 0, walk);
        // walk[0] is the certificate itself and walk[1] its first child. The signed part includes
        // its own header, because the digest is taken over tag and length as well.
        EXPECT_EQ(c.SignedPartOffset(), walk[1].offset);
        EXPECT_EQ(c.SignedPartLength(), walk[1].header + walk[1].length);

        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int mdLen = 0;
        // X509_digest covers the entire encoded certificate including the signature, not just the
        // signed part.
        X509_digest(x.get(), EVP_md5(), md, &mdLen);
        const TMD5Digest ours = c.GetHashMD5();
        EXPECT_EQ(ToHex(ours.data(), ours.size()), ToHex(md, mdLen));

        // Compared with X509_check_issued, which looks at names and related fields but does not
        // verify a signature. Whether the signature holds is the business of ValidateSelfSigned.
        EXPECT_EQ(c.IsSelfSigned(), X509_check_issued(x.get(), x.get()) == X509_V_OK);
    }
}

// Offset, from the start of the signed part, just after the validity's second date.
long FindValidityEnd(const Bytes& der, int tbsOffset)
{
    std::vector<DerNode> walk;
    OpenSSLWalk(der.data(), der.data(), long(der.size()), 0, walk);
    // Stops one short of the end because each step also looks at the following node. Lengths 13
    // and 15 are YYMMDDHHMMSSZ and YYYYMMDDHHMMSSZ, and their tags are 17 and 18.
    for (std::size_t i = 0; i + 1 < walk.size(); ++i) {
        // The validity is the SEQUENCE at depth 2 whose two children are 13 or 15 bytes long dates.
        if (walk[i].depth == 2 && walk[i].constructed && walk[i + 1].depth == 3 && !walk[i + 1].constructed &&
            (walk[i + 1].length == 13 || walk[i + 1].length == 15) && der[std::size_t(walk[i + 1].offset)] >= 0x17 &&
            der[std::size_t(walk[i + 1].offset)] <= 0x18)
            return walk[i].offset + walk[i].header + walk[i].length - tbsOffset;
    }
    throw std::runtime_error("no validity");
}

// The pairs include right issuers, wrong ones and keys of another kind than the signature.
// libcrypto decides what to expect for each, so the table carries no verdicts.
TEST(X509Certificate, SignatureChecksAgreeWithLibcrypto)
{
    struct Pair {
        const char* cert;
        const char* ca;
    } pairs[] = {
        {"rsa-leaf.der", "rsa-ca.der"},  {"rsa-leaf-md5.der", "rsa-ca.der"}, {"rsa-ca.der", "rsa-ca.der"},
        {"names.der", "names.der"},      {"dsa-self.der", "dsa-self.der"},  {"rsa-leaf.der", "rsa-leaf.der"},
        {"rsa-leaf.der", "names.der"},   {"rsa-ca.der", "rsa-leaf.der"},    {"dsa-self.der", "rsa-ca.der"},
        {"rsa-leaf.der", "dsa-self.der"},
    };
    for (const auto& pr : pairs) {
        SCOPED_TRACE(std::string(pr.cert) + " by " + pr.ca);
        const Bytes der = ReadFixture(pr.cert);
        const Bytes caDer = ReadFixture(pr.ca);
        X509Ptr x(der), ca(caDer);
        TScX509Certificate c, cac;
        Load(c, der);
        Load(cac, caDer);
        // X509_verify returns 1 for a good signature and 0 or a negative number otherwise, so it
        // is compared with 1 and not taken as a truth value.
        const bool expected = X509_verify(x.get(), X509_get0_pubkey(ca.get())) == 1;
        EXPECT_EQ(c.ValidateWithCA(&cac), expected);

        // Any changed byte of the signed part or of the signature fails the check.
        // (the last byte of the validity's second date, a digit, and a byte of the signature)
        const std::size_t dateDigit = std::size_t(c.SignedPartOffset()) +
                                      std::size_t(FindValidityEnd(der, c.SignedPartOffset())) - 2;
        // The validity ends in Z, so two bytes before its end lies the last digit of the seconds.
        // Flipping the lowest bit turns a digit into its neighbour, 4 into 5 or 9 into 8. The date
        // stays readable and the load succeeds, which leaves the refusal to the signature check.
        for (std::size_t at : {dateDigit, der.size() - 3}) {
            Bytes bad = der;
            bad[at] ^= 0x01;
            TScX509Certificate b;
            Load(b, bad);
            EXPECT_FALSE(b.ValidateWithCA(&cac)) << at;
        }
    }
    // Self-signed and verifying: the CA, the names certificate and the DSA certificate; the leaf is neither.
    for (const char* file : {"rsa-ca.der", "names.der", "dsa-self.der"}) {
        TScX509Certificate c;
        Load(c, ReadFixture(file));
        EXPECT_TRUE(c.ValidateSelfSigned()) << file;
    }
    TScX509Certificate leaf;
    Load(leaf, ReadFixture("rsa-leaf.der"));
    EXPECT_FALSE(leaf.IsSelfSigned());
    EXPECT_FALSE(leaf.ValidateSelfSigned());
    // No issuer at all is answered with false, not with an exception.
    EXPECT_FALSE(leaf.ValidateWithCA(nullptr));
}

Bytes I2d(X509* x)
{
    // A null pointer asks i2d_X509 to allocate the output, which is copied and then released.
    unsigned char* der = nullptr;
    const int n = i2d_X509(x, &der);
    Bytes out(der, der + n);
    OPENSSL_free(der);
    return out;
}

TEST(X509Certificate, DSASignaturesOfEveryEncodedLengthAgreeWithLibcrypto)
{
    // DSA signatures are random: signing again and again gives r and s of 20 bytes, 21 with a sign byte and
    // now and then fewer. The DSA certificate signs itself and, as a CA, the server certificate.
    const Bytes keyDer = ReadFixture("dsa-key.der");
    const unsigned char* kp = keyDer.data();
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        d2i_PrivateKey(EVP_PKEY_DSA, nullptr, &kp, long(keyDer.size())), EVP_PKEY_free);
    ASSERT_TRUE(key);
    const Bytes caDer = ReadFixture("dsa-self.der");
    X509Ptr self(caDer), leaf(ReadFixture("rsa-leaf.der"));
    // The server certificate takes the DSA certificate's subject as its issuer, since from here on
    // that certificate acts as its CA.
    ASSERT_EQ(X509_set_issuer_name(leaf.get(), X509_get_subject_name(self.get())), 1);
    TScX509Certificate ca;
    Load(ca, caDer);

    std::set<std::size_t> lengths;
    for (int i = 0; i < 48; ++i) {
        // Odd rounds re-sign the DSA certificate itself, even rounds the server certificate.
        X509* x = i % 2 ? self.get() : leaf.get();
        // A different serial each round changes the signed part too, so the digest varies as well
        // as the random part of the signature. It has to be set before signing.
        ASN1_INTEGER_set(X509_get_serialNumber(x), 1000 + i);
        ASSERT_GT(X509_sign(x, key.get(), EVP_sha1()), 0);
        const Bytes der = I2d(x);
        TScX509Certificate c;
        Load(c, der);
        ASSERT_EQ(c.SignatureAlgorithm(), SC_X509_ALG_SHA1_DSA);
        EXPECT_EQ(c.ValidateWithCA(&ca), X509_verify(x, X509_get0_pubkey(self.get())) == 1) << i;
        // Checked in addition to the comparison above, which would also be satisfied if both sides
        // refused.
        EXPECT_TRUE(c.ValidateWithCA(&ca)) << i;
        if (i % 2) {
            EXPECT_TRUE(c.ValidateSelfSigned()) << i;
        }

        Bytes r(32), s(32);
        int rs = 32, ss = 32;
        ASSERT_TRUE(c.GetDSSSignature(r.data(), rs, s.data(), ss));
        lengths.insert(std::size_t(rs));
        lengths.insert(std::size_t(ss));

        // A changed byte of the signature fails both checks.
        Bytes bad = der;
        // The number s ends the certificate and normally has 20 or 21 bytes. Staying within the
        // last 16 keeps the flipped byte inside its value, clear of tags and lengths.
        bad[bad.size() - 1 - std::size_t(i % 16)] ^= 0x40; // inside s
        TScX509Certificate b;
        Load(b, bad);
        EXPECT_FALSE(b.ValidateWithCA(&ca)) << i;
    }
    // The 48 rounds put 96 lengths into the set, enough for both sizes to turn up: 20 bytes when
    // the top bit is clear, 21 when a 00 has to go in front.
    EXPECT_TRUE(lengths.count(20) && lengths.count(21));
}

TEST(X509Certificate, CertificatesOfNewerAlgorithmsLoadWithTheirAlgorithmsUnknown)
{
    // Servers present certificates with elliptic-curve keys and SHA-256 or PSS signatures; they must load,
    // names and extensions read, with the algorithms we do not check reported as unknown.
    struct Case {
        const char* what;
        const char* type;
        const char* param; // curve
        const EVP_MD* md;
        bool pss;
        std::uint16_t keyAlgorithm;
    } cases[] = {
        {"ECDSA P-256 with SHA-256", "EC", "P-256", EVP_sha256(), false, SC_X509_ALG_UNKNOWN},
        {"Ed25519", "ED25519", nullptr, nullptr, false, SC_X509_ALG_UNKNOWN},
        {"RSA with SHA-256", "RSA", nullptr, EVP_sha256(), false, SC_X509_ALG_RSA},
        {"RSA-PSS", "RSA", nullptr, EVP_sha256(), true, SC_X509_ALG_RSA},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // EVP_PKEY_Q_keygen takes variable arguments that depend on the type: a curve name for EC,
        // a bit count for RSA, nothing for Ed25519. The count must be passed as a size_t, since a
        // plain int would not be converted in a variadic call.
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
            c.param ? EVP_PKEY_Q_keygen(nullptr, nullptr, c.type, c.param)
                    : std::string(c.type) == "RSA" ? EVP_PKEY_Q_keygen(nullptr, nullptr, c.type, size_t(1024))
                                                   : EVP_PKEY_Q_keygen(nullptr, nullptr, c.type),
            EVP_PKEY_free);
        ASSERT_TRUE(key);
        std::unique_ptr<X509, decltype(&X509_free)> x(X509_new(), X509_free);
        // Extensions belong to version 3, which is encoded as 2.
        X509_set_version(x.get(), 2);
        ASN1_INTEGER_set(X509_get_serialNumber(x.get()), 7);
        X509_gmtime_adj(X509_getm_notBefore(x.get()), 0);
        X509_gmtime_adj(X509_getm_notAfter(x.get()), 86400);
        // This pointer leads into the certificate, so adding the entry changes the subject
        // directly. Setting the issuer copies the name, and so it comes after the entry.
        X509_NAME* name = X509_get_subject_name(x.get());
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("new.example"),
                                   -1, -1, 0);
        X509_set_issuer_name(x.get(), name);
        X509_set_pubkey(x.get(), key.get());
        X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, "DNS:new.example");
        X509_add_ext(x.get(), san, -1);
        // X509_add_ext stores a copy, so the original is freed here.
        X509_EXTENSION_free(san);
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        EVP_PKEY_CTX* pctx = nullptr;
        // Ed25519 gets no digest because its signature scheme does its own hashing. pctx belongs
        // to the digest context and is not freed separately.
        ASSERT_EQ(EVP_DigestSignInit(md.get(), &pctx, c.md, nullptr, key.get()), 1);
        if (c.pss) {
            // The padding has to be chosen between initialising and signing; otherwise the RSA key
            // would sign with PKCS#1 v1.5.
            ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING), 1);
        }
        ASSERT_GT(X509_sign_ctx(x.get(), md.get()), 0);
        const Bytes der = I2d(x.get());

        TScX509Certificate cert;
        ASSERT_NO_THROW(Load(cert, der));
        EXPECT_EQ(cert.SubjectName().CommonName, "new.example");
        EXPECT_TRUE(cert.IsSelfSigned());
        EXPECT_EQ(cert.Extensions().SubjectAlternativeName->Content->DNSName, "new.example");
        EXPECT_EQ(cert.SignatureAlgorithm(), SC_X509_ALG_UNKNOWN);
        EXPECT_EQ(cert.GetPublicKeyAlgorithm(), c.keyAlgorithm);
        // Names that match do not make a signature that checks: with an unknown algorithm the
        // answer is false although IsSelfSigned says true.
        EXPECT_FALSE(cert.ValidateSelfSigned());
        EXPECT_EQ(cert.Signature().size(), std::size_t(ASN1_STRING_length([&] {
                      const ASN1_BIT_STRING* sig = nullptr;
                      X509_get0_signature(&sig, nullptr, x.get());
                      return sig;
                  }())));
    }
}

// Runs the raw RSA private operation of the CA key on a block of the modulus' length.
Bytes RawPrivate(const Bytes& keyDer, const Bytes& block)
{
    const unsigned char* p = keyDer.data();
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> k(d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, long(keyDer.size())),
                                                          EVP_PKEY_free);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(k.get(), nullptr),
                                                                    EVP_PKEY_CTX_free);
    EXPECT_EQ(EVP_PKEY_sign_init(ctx.get()), 1);
    // Without padding libcrypto takes the block as a number as it stands. It must be as long as
    // the modulus and smaller in value, which the leading 00 of the blocks used here ensures.
    EXPECT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING), 1);
    size_t len = 0;
    // The first call, without a buffer, only reports the size to allocate; the second one signs.
    EXPECT_EQ(EVP_PKEY_sign(ctx.get(), nullptr, &len, block.data(), block.size()), 1);
    Bytes out(len);
    EXPECT_EQ(EVP_PKEY_sign(ctx.get(), out.data(), &len, block.data(), block.size()), 1);
    out.resize(len);
    return out;
}

// A signature block of k bytes: the prefix, fill bytes, a zero byte, the DigestInfo and the digest.
Bytes SignatureBlock(std::size_t k, const Bytes& prefix, std::uint8_t fill, const Bytes& info, const Bytes& digest)
{
    Bytes b = prefix;
    // Fill makes up whatever is left of k. For 128 bytes with the prefix 00 01, a 15-byte SHA-1
    // DigestInfo and a 20-byte digest, that is 128 - 2 - 1 - 15 - 20 = 90 bytes. The subtraction
    // is unsigned, so k must be large enough for the other parts.
    b.insert(b.end(), k - prefix.size() - 1 - info.size() - digest.size(), fill);
    b.push_back(0);
    b.insert(b.end(), info.begin(), info.end());
    b.insert(b.end(), digest.begin(), digest.end());
    return b;
}

// Every block is put through the CA's real private key, so the public operation gives back exactly
// the bytes laid out here. What is tested is thus how the recovered block is judged, with the
// correct digest at its end in each case.
TEST(X509Certificate, RSASignatureBlockIsCheckedWhole)
{
    const Bytes der = ReadFixture("rsa-leaf.der");
    const Bytes caKey = ReadFixture("rsa-ca-pkcs1.der");
    TScX509Certificate ca, leaf;
    Load(ca, ReadFixture("rsa-ca.der"));
    Load(leaf, der);
    // The stored modulus has a sign byte that is not part of its length; the block and the
    // signature have k bytes without it.
    const std::size_t k = NoSign(ca.RSAModulus()).size();
    ASSERT_EQ(leaf.Signature().size(), k);

    TSHA1Digest sha;
    SHA1OfBuffer(der.data() + leaf.SignedPartOffset(), std::uint32_t(leaf.SignedPartLength()), sha);
    const Bytes digest(sha.begin(), sha.end());
    // Both name SHA-1 and announce a 20-byte digest (04 14). The first has the NULL parameters 05
    // 00 and the second does not, which makes its inner lengths two less: 1f for 21 and 07 for 09.
    const Bytes infoNull = FromHex("3021300906052b0e03021a05000414");
    const Bytes infoBare = FromHex("301f300706052b0e03021a0414");
    auto block = [&](const Bytes& prefix, std::uint8_t fill, const Bytes& info) {
        return SignatureBlock(k, prefix, fill, info, digest);
    };
    struct Case {
        const char* what;
        Bytes block;
        bool valid;
    } cases[] = {
        {"PKCS#1 with NULL parameters", block({0, 1}, 0xFF, infoNull), true},
        // Strict, as libcrypto is: the DigestInfo carries its NULL parameters.
        {"PKCS#1 without NULL parameters", block({0, 1}, 0xFF, infoBare), false},
        {"block type 2", block({0, 2}, 0xFF, infoNull), false},
        {"padding not FF", block({0, 1}, 0xFE, infoNull), false},
        // The digest at the end of an arbitrary block: accepted only by a check of the last bytes.
        {"arbitrary bytes before the digest", block({0, 0x42, 0x17}, 0x99, infoNull), false},
        {"digest without DigestInfo", block({0, 1}, 0xFF, {}), false},
    };
    for (const auto& c : cases) {
        Bytes forged = der;
        const Bytes sig = RawPrivate(caKey, c.block);
        ASSERT_EQ(sig.size(), k);
        // The signature is the last thing in the certificate and keeps its length of k bytes, so
        // it can be overwritten in place without touching a header. The signed part, and with it
        // the digest, stays the same.
        std::memcpy(forged.data() + forged.size() - k, sig.data(), k);
        TScX509Certificate f;
        Load(f, forged);
        EXPECT_EQ(f.ValidateWithCA(&ca), c.valid) << c.what;
        X509Ptr x(forged), xca(ReadFixture("rsa-ca.der"));
        EXPECT_EQ(X509_verify(x.get(), X509_get0_pubkey(xca.get())) == 1, c.valid) << c.what;
    }
}

struct BnFree {
    void operator()(BIGNUM* b) const { BN_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// Reads the bytes as a big-endian number without a sign. With no argument the result is zero,
// ready to receive a value.
Bn NewBn(const Bytes& b = {})
{
    return Bn(BN_bin2bn(b.data(), int(b.size()), nullptr));
}

// Fills up with zeros on the left to exactly width bytes. The width has to be enough for the
// number, and callers pass at least its own byte count.
Bytes BnPadded(const BIGNUM* b, int width)
{
    Bytes out(static_cast<std::size_t>(width));
    BN_bn2binpad(b, out.data(), width);
    return out;
}

// A self-signed certificate with the RSA key (n, e) whose signature is the PKCS#1 block of its SHA-1
// digest raised to d modulo n, computed by libcrypto's numbers; also tells whether s^e mod n gives the
// block back, i.e. whether the signature holds arithmetically.
Bytes SelfSignedWithRawKey(const BIGNUM* n, const BIGNUM* e, const BIGNUM* d, bool& holds)
{
    CertParts p;
    const int k = BN_num_bytes(n);
    // The extra byte of width puts a 00 in front of both numbers, whether or not their top bit is
    // set, so that they are read as positive.
    p.spki = Tlv(0x30, {Tlv(0x30, {Tlv(0x06, {OidRSA}), Tlv(0x05, {})}),
                        Tlv(0x03, {Bytes{0}, Tlv(0x30, {Tlv(0x02, {BnPadded(n, k + 1)}),
                                                        Tlv(0x02, {BnPadded(e, BN_num_bytes(e) + 1)})})})});
    // Equal names make the certificate self-signed. This has to happen before Tbs() is taken, as
    // the issuer is covered by the digest.
    p.issuer = p.subject;
    const Bytes tbs = p.Tbs();
    TSHA1Digest sha;
    SHA1OfBuffer(tbs.data(), std::uint32_t(tbs.size()), sha);
    const Bytes block = SignatureBlock(std::size_t(k), {0, 1}, 0xFF, FromHex("3021300906052b0e03021a05000414"),
                                       Bytes(sha.begin(), sha.end()));

    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), BN_CTX_free);
    // The block starts with 00 01, so m lies below n. That matters because the result of the
    // second exponentiation is reduced modulo n and could not otherwise equal m.
    Bn m = NewBn(block), s = NewBn(), back = NewBn();
    BN_mod_exp(s.get(), m.get(), d, n, ctx.get());
    BN_mod_exp(back.get(), s.get(), e, n, ctx.get());
    holds = BN_cmp(back.get(), m.get()) == 0;
    // Padded to the length of the modulus: a small s would otherwise lose its leading zeros and be
    // refused for its length.
    p.signature = Tlv(0x03, {Bytes{0}, BnPadded(s.get(), k)});
    return p.Der();
}

// A refusal means little if the signature is wrong anyway. Each key here therefore passes the bare
// check s^e mod n first, so that only a check of the key itself can turn it down.
TEST(X509Certificate, RSAKeysThatCannotBeRSAKeysAreRefusedAsLibcryptoRefusesThem)
{
    // The server key of the fixtures, in libcrypto's numbers.
    const Bytes keyDer = ReadFixture("rsa-leaf-pkcs1.der");
    const unsigned char* kp = keyDer.data();
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &kp, long(keyDer.size())), EVP_PKEY_free);
    ASSERT_TRUE(key);
    auto param = [&](const char* name) { return NewBn(PkeyParam(key.get(), name)); };
    Bn n = param(OSSL_PKEY_PARAM_RSA_N), e = param(OSSL_PKEY_PARAM_RSA_E), d = param(OSSL_PKEY_PARAM_RSA_D);
    Bn p1 = param(OSSL_PKEY_PARAM_RSA_FACTOR1), q1 = param(OSSL_PKEY_PARAM_RSA_FACTOR2);
    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), BN_CTX_free);

    // e + 2 phi(n) acts as e, but lies above the modulus.
    Bn phi = NewBn(), bigE = NewBn();
    // From here on p1 and q1 hold p - 1 and q - 1, whose product is phi. Raising to phi gives 1,
    // so adding multiples of it to e changes nothing. With p = 5, q = 11 and e = 3, phi is 40 and
    // the new exponent 83, above the modulus 55.
    BN_sub_word(p1.get(), 1);
    BN_sub_word(q1.get(), 1);
    BN_mul(phi.get(), p1.get(), q1.get(), ctx.get());
    BN_lshift1(bigE.get(), phi.get());
    BN_add(bigE.get(), bigE.get(), e.get());

    // An even modulus 2p: with d = e^-1 mod (p - 1) the signature holds modulo 2p as well.
    Bn prime = NewBn(), even = NewBn(), pm1 = NewBn(), evenD = NewBn();
    // The inverse of e exists only if e and p - 1 have no common factor, so another prime is drawn
    // until it does. Modulo 2 the power keeps the parity of the number, which is why working
    // modulo p - 1 is enough for 2p.
    do {
        ASSERT_EQ(BN_generate_prime_ex(prime.get(), 512, 0, nullptr, nullptr, nullptr), 1);
        BN_copy(pm1.get(), prime.get());
        BN_sub_word(pm1.get(), 1);
    } while (!BN_mod_inverse(evenD.get(), e.get(), pm1.get(), ctx.get()));
    BN_lshift1(even.get(), prime.get());

    struct Case {
        const char* what;
        const BIGNUM* n;
        const BIGNUM* e;
        const BIGNUM* d;
        bool valid;
    } cases[] = {
        {"the key as it is", n.get(), e.get(), d.get(), true},
        {"an exponent above the modulus", n.get(), bigE.get(), d.get(), false},
        {"an even modulus", even.get(), e.get(), evenD.get(), false},
    };
    for (const auto& c : cases) {
        bool holds = false;
        const Bytes der = SelfSignedWithRawKey(c.n, c.e, c.d, holds);
        // Guards the table: if the arithmetic failed, a refusal below would prove nothing about
        // the key.
        ASSERT_TRUE(holds) << c.what;
        TScX509Certificate cert;
        Load(cert, der);
        EXPECT_EQ(cert.ValidateSelfSigned(), c.valid) << c.what;
        X509Ptr x(der);
        ASSERT_TRUE(x.get()) << c.what;
        EXPECT_EQ(X509_verify(x.get(), X509_get0_pubkey(x.get())) == 1, c.valid) << c.what;
    }
}

TEST(X509Certificate, ASignaturePlusTheModulusIsRefusedAsLibcryptoRefusesIt)
{
    // A modulus of 1020 bits leaves room in its 128 bytes for s + n, which raised to e gives the same
    // block as s: only a check that the signature lies below the modulus refuses it.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(1020), EVP_PKEY_free);
    ASSERT_TRUE(key);
    auto param = [&](const char* name) { return NewBn(PkeyParam(key.get(), name)); };
    Bn n = param(OSSL_PKEY_PARAM_RSA_N), e = param(OSSL_PKEY_PARAM_RSA_E), d = param(OSSL_PKEY_PARAM_RSA_D);
    bool holds = false;
    const Bytes der = SelfSignedWithRawKey(n.get(), e.get(), d.get(), holds);
    ASSERT_TRUE(holds);
    const std::size_t k = std::size_t(BN_num_bytes(n.get()));
    ASSERT_EQ(k, 128u);
    // The signature is the last k bytes of the certificate. Both s and n are below 2^1020, so
    // their sum is below 2^1021 and still fits in 128 bytes; the assertion confirms that the
    // length has not changed.
    Bn s = NewBn(Bytes(der.end() - std::ptrdiff_t(k), der.end())), sn = NewBn();
    BN_add(sn.get(), s.get(), n.get());
    ASSERT_EQ(BN_num_bytes(sn.get()), int(k));
    Bytes forged = der;
    const Bytes snBytes = BnPadded(sn.get(), int(k));
    std::copy(snBytes.begin(), snBytes.end(), forged.end() - std::ptrdiff_t(k));
    // The untouched certificate goes through the same steps first, so the refusal of the second
    // can only come from the added modulus.
    for (const auto& [what, bytes, valid] : {std::tuple{"s", der, true}, std::tuple{"s + n", forged, false}}) {
        TScX509Certificate cert;
        Load(cert, bytes);
        EXPECT_EQ(cert.ValidateSelfSigned(), valid) << what;
        X509Ptr x(bytes);
        ASSERT_TRUE(x.get()) << what;
        EXPECT_EQ(X509_verify(x.get(), X509_get0_pubkey(x.get())) == 1, valid) << what;
    }
}

// A positive INTEGER's content octets as DER has them: the fewest bytes, a 00 before a set top bit.
Bytes DerInt(const BIGNUM* b)
{
    // One byte more than needed is written, so the result starts with 00, which is then dropped if
    // the next byte is below 80: 7f is left as 7f, 80 as 00 80. For zero there is no next byte to
    // look at, and the single 00 is already right.
    const int n = BN_num_bytes(b);
    Bytes out = BnPadded(b, n + 1);
    if (n > 0 && out[1] < 0x80)
        out.erase(out.begin());
    return out;
}

TEST(X509Certificate, DSAParametersOutsideTheStandardSizesAreRefusedAsLibcryptoRefusesThem)
{
    const Bytes oidDSA = FromHex("2a8648ce380401"), oidDSASHA1 = FromHex("2a8648ce380403");
    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), BN_CTX_free);
    for (int qBits : {160, 512}) {
        SCOPED_TRACE(qBits);
        // q prime, p = kq + 1 prime, g of order q, key x and y = g^x.
        Bn q = NewBn(), p = NewBn(), e = NewBn(), g = NewBn(), h = NewBn(), x = NewBn(), y = NewBn();
        // With q as the step and no remainder given, the second call looks for a prime that leaves
        // 1 when divided by q. That makes p - 1 a multiple of q, as the division below requires.
        ASSERT_EQ(BN_generate_prime_ex(q.get(), qBits, 0, nullptr, nullptr, nullptr), 1);
        ASSERT_EQ(BN_generate_prime_ex(p.get(), 1024, 0, q.get(), nullptr, nullptr), 1);
        BN_sub(e.get(), p.get(), BN_value_one());
        BN_div(e.get(), nullptr, e.get(), q.get(), ctx.get());
        BN_set_word(h.get(), 2);
        // Raising 2 to (p - 1) / q gives an element whose q-th power is 1. Since q is prime its
        // order is q, unless the result is 1 itself, which the next assertion rules out.
        BN_mod_exp(g.get(), h.get(), e.get(), p.get(), ctx.get());
        ASSERT_FALSE(BN_is_one(g.get()));
        do
            BN_rand_range(x.get(), q.get());
        while (BN_is_zero(x.get()));
        BN_mod_exp(y.get(), g.get(), x.get(), p.get(), ctx.get());

        CertParts parts;
        // Unlike the RSA identifiers, the DSA signature algorithm has no parameters, not even
        // NULL. Both copies are set together.
        parts.sigAlg = parts.outerAlg = Tlv(0x30, {Tlv(0x06, {oidDSASHA1})});
        // p, q and g are parameters of the algorithm; the BIT STRING holds y alone. DerInt is used
        // so that the encoding is the shortest and only the size of q can cause a refusal.
        parts.spki = Tlv(0x30, {Tlv(0x30, {Tlv(0x06, {oidDSA}), Tlv(0x30, {Tlv(0x02, {DerInt(p.get())}),
                                                                          Tlv(0x02, {DerInt(q.get())}),
                                                                          Tlv(0x02, {DerInt(g.get())})})}),
                                Tlv(0x03, {Bytes{0}, Tlv(0x02, {DerInt(y.get())})})});
        parts.issuer = parts.subject;
        const Bytes tbs = parts.Tbs();
        TSHA1Digest sha;
        SHA1OfBuffer(tbs.data(), std::uint32_t(tbs.size()), sha);

        // r = (g^k mod p) mod q, s = k^-1 (H + x r) mod q
        Bn k = NewBn(), r = NewBn(), s = NewBn(), kInv = NewBn(), t = NewBn();
        // The digest has 160 bits and q has at least as many, so the whole digest enters the
        // formula and nothing is cut off.
        Bn digest = NewBn(Bytes(sha.begin(), sha.end()));
        do
            BN_rand_range(k.get(), q.get());
        while (BN_is_zero(k.get()));
        // t is reused: it holds g^k mod p, then x r, then x r + H, so the order of these steps
        // matters.
        BN_mod_exp(t.get(), g.get(), k.get(), p.get(), ctx.get());
        BN_nnmod(r.get(), t.get(), q.get(), ctx.get());
        BN_mod_inverse(kInv.get(), k.get(), q.get(), ctx.get());
        BN_mod_mul(t.get(), x.get(), r.get(), q.get(), ctx.get());
        BN_mod_add(t.get(), t.get(), digest.get(), q.get(), ctx.get());
        BN_mod_mul(s.get(), kInv.get(), t.get(), q.get(), ctx.get());
        parts.signature = Tlv(0x03, {Bytes{0}, Tlv(0x30, {Tlv(0x02, {DerInt(r.get())}), Tlv(0x02, {DerInt(s.get())})})});
        const Bytes der = parts.Der();

        // The signature holds arithmetically either way; only the standard sizes make a DSA key.
        const bool valid = qBits == 160;
        TScX509Certificate cert;
        Load(cert, der);
        EXPECT_EQ(cert.ValidateSelfSigned(), valid);
        X509Ptr xc(der);
        ASSERT_TRUE(xc.get());
        EXPECT_EQ(X509_verify(xc.get(), X509_get0_pubkey(xc.get())) == 1, valid);
    }
}

TEST(X509Certificate, LongPublicExponentsOfLongModuliAreRefusedAsLibcryptoRefusesThem)
{
    // Moduli made of many 512-bit primes, so that keys of any size and exponent come quickly; the
    // signatures hold arithmetically in every case. Above 3,072 bits of modulus an exponent may have
    // at most 64 bits: checking a long one would cost as much as a private-key operation per check.
    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), BN_CTX_free);
    struct Case {
        int primes;
        int exponentBits;  // 0: as long as the modulus allows
        bool valid;
    } cases[] = {
        {6, 0, true},     // 3,072 bits: any exponent below the modulus
        {8, 17, true},    // 4,096 bits, 65537-sized
        {8, 64, true},
        {8, 65, false},
        {24, 0, false},   // 12,288 bits with an exponent of nearly as many
    };
    for (const auto& c : cases) {
        Bn n = NewBn(), phi = NewBn(), prime = NewBn(), pm1 = NewBn();
        // Both products start at 1. For different primes phi(n) is the product of all p - 1, which
        // gives a private exponent for a modulus of many factors just as for one of two.
        BN_one(n.get());
        BN_one(phi.get());
        for (int i = 0; i < c.primes; ++i) {
            ASSERT_EQ(BN_generate_prime_ex(prime.get(), 512, 0, nullptr, nullptr, nullptr), 1);
            BN_mul(n.get(), n.get(), prime.get(), ctx.get());
            BN_copy(pm1.get(), prime.get());
            BN_sub_word(pm1.get(), 1);
            BN_mul(phi.get(), phi.get(), pm1.get(), ctx.get());
        }
        // One bit less than the modulus is the longest exponent certain to lie below it.
        const int bits = c.exponentBits ? c.exponentBits : BN_num_bits(n.get()) - 1;
        SCOPED_TRACE(std::to_string(BN_num_bits(n.get())) + "-bit modulus, " + std::to_string(bits) + "-bit exponent");
        Bn e = NewBn(), d = NewBn();
        // The top bit is set so that the length is exact, which matters between 64 and 65 bits.
        // The number is odd because phi is even and an even exponent has no inverse; other common
        // factors lead to a new draw.
        do
            ASSERT_EQ(BN_rand(e.get(), bits, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ODD), 1);
        while (!BN_mod_inverse(d.get(), e.get(), phi.get(), ctx.get()));
        bool holds = false;
        const Bytes der = SelfSignedWithRawKey(n.get(), e.get(), d.get(), holds);
        ASSERT_TRUE(holds);
        TScX509Certificate cert;
        Load(cert, der);
        EXPECT_EQ(cert.ValidateSelfSigned(), c.valid);
        X509Ptr x(der);
        ASSERT_TRUE(x.get());
        EXPECT_EQ(X509_verify(x.get(), X509_get0_pubkey(x.get())) == 1, c.valid);
    }
}

TEST(X509Certificate, SignaturesInAnyButTheirCanonicalEncodingAreRefusedAsLibcryptoRefusesThem)
{
    // A certificate with another signature value: the signed part and the algorithm as they were.
    auto withSignature = [](const Bytes& der, const TScX509Certificate& c, const Bytes& signature) {
        const std::size_t tbsEnd = std::size_t(c.SignedPartOffset() + c.SignedPartLength());
        // Found from the end: the signature is the last element, so encoding it again gives its
        // size and thereby its start. The algorithm is what lies between the signed part and that
        // point. The outer header is built anew, as the length may change.
        const std::size_t bitString = der.size() - Tlv(0x03, {Bytes{0}, c.Signature()}).size();
        const Bytes tbs(der.begin() + c.SignedPartOffset(), der.begin() + long(tbsEnd));
        const Bytes algorithm(der.begin() + long(tbsEnd), der.begin() + long(bitString));
        return Tlv(0x30, {tbs, algorithm, Tlv(0x03, {Bytes{0}, signature})});
    };
    const Bytes rsaDer = ReadFixture("rsa-ca.der");
    const Bytes dsaDer = ReadFixture("dsa-self.der");
    TScX509Certificate rsa, dsa;
    Load(rsa, rsaDer);
    Load(dsa, dsaDer);
    Bytes r(32), s(32);
    int rs = 32, ss = 32;
    ASSERT_TRUE(dsa.GetDSSSignature(r.data(), rs, s.data(), ss));
    // Cut to the bytes written but with any sign byte left in place, so that wrapping them again
    // gives the canonical encoding.
    r.resize(std::size_t(rs));
    s.resize(std::size_t(ss));
    const Bytes zero{0};
    auto dsaSignature = [](const Bytes& rc, const Bytes& sc) { return Tlv(0x30, {Tlv(0x02, {rc}), Tlv(0x02, {sc})}); };
    const Bytes canonical = dsaSignature(r, s);
    Bytes longLength = canonical;  // the SEQUENCE's length in the long form it does not need
    // Puts 81 between the tag and the length, so for example 30 2c becomes 30 81 2c. The value is
    // unchanged, but DER uses this form only for lengths of 128 and more.
    longLength.insert(longLength.begin() + 1, 0x81);

    struct Case {
        // The certificate bytes and the object are held by reference, so rsaDer, dsaDer, rsa and
        // dsa must outlive the table. The signature is the case's own copy.
        const char* what;
        const Bytes& der;
        const TScX509Certificate& cert;
        Bytes signature;
        bool valid;
    } cases[] = {
        {"RSA as signed", rsaDer, rsa, rsa.Signature(), true},
        {"RSA with a zero byte in front", rsaDer, rsa, Cat({zero, rsa.Signature()}), false},
        {"RSA without its first byte", rsaDer, rsa, Bytes(rsa.Signature().begin() + 1, rsa.Signature().end()), false},
        {"DSA as signed", dsaDer, dsa, canonical, true},
        {"DSA r with a redundant zero", dsaDer, dsa, dsaSignature(Cat({zero, r}), s), false},
        {"DSA s with a redundant zero", dsaDer, dsa, dsaSignature(r, Cat({zero, s})), false},
        {"DSA with a byte after the signature", dsaDer, dsa, Cat({canonical, zero}), false},
        {"DSA with a third number", dsaDer, dsa, Tlv(0x30, {Tlv(0x02, {r}), Tlv(0x02, {s}), Tlv(0x02, {Bytes{1}})}),
         false},
        {"DSA with a long-form length", dsaDer, dsa, longLength, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes der = withSignature(c.der, c.cert, c.signature);
        TScX509Certificate cert;
        Load(cert, der);
        EXPECT_EQ(cert.ValidateSelfSigned(), c.valid);
        X509Ptr x(der);
        // libcrypto also loads each of these, so its refusal comes from verifying and not from
        // parsing.
        ASSERT_TRUE(x.get());
        EXPECT_EQ(X509_verify(x.get(), X509_get0_pubkey(x.get())) == 1, c.valid);
    }
}

// Each named algorithm is combined with each digest used, 16 certificates in all. Six must verify:
// the four where both agree, and the two that swap the two SHA-1 identifiers, which differ in name
// only.
TEST(X509Certificate, RSASignaturesOfEachDigestAreCheckedWithTheDigestTheyName)
{
    // MD2 is gone from libcrypto's default provider: the digests come from nettle, the RSA operation with the
    // CA key from libcrypto, and each certificate names the digest its signature was made with.
    using DigestFn = Bytes (*)(const Bytes&);
    // The lambda captures nothing and so converts to a plain function pointer. The comparison of
    // named.fn with made.fn relies on that.
    const DigestFn md2 = [](const Bytes& m) {
        md2_ctx c;
        md2_init(&c);
        md2_update(&c, m.size(), m.data());
        Bytes d(MD2_DIGEST_SIZE);
        md2_digest(&c, d.size(), d.data());
        return d;
    };
    const DigestFn md5 = [](const Bytes& m) {
        md5_ctx c;
        md5_init(&c);
        md5_update(&c, m.size(), m.data());
        Bytes d(MD5_DIGEST_SIZE);
        md5_digest(&c, d.size(), d.data());
        return d;
    };
    const DigestFn sha1 = [](const Bytes& m) {
        sha1_ctx c;
        sha1_init(&c);
        sha1_update(&c, m.size(), m.data());
        Bytes d(SHA1_DIGEST_SIZE);
        sha1_digest(&c, d.size(), d.data());
        return d;
    };
    struct Digest {
        const char* oid;  // signature algorithm
        const char* info; // DigestInfo in front of the digest
        DigestFn fn;
        std::uint16_t id;
    } digests[] = {
        {"2a864886f70d010102", "3020300c06082a864886f70d020205000410", md2, SC_X509_ALG_MD2_RSA},
        {"2a864886f70d010104", "3020300c06082a864886f70d020505000410", md5, SC_X509_ALG_MD5_RSA},
        {"2a864886f70d010105", "3021300906052b0e03021a05000414", sha1, SC_X509_ALG_SHA1_RSA},
        {"2b0e03021d", "3021300906052b0e03021a05000414", sha1, SC_X509_ALG_SHA1_RSA},
    };
    TScX509Certificate ca;
    Load(ca, ReadFixture("rsa-ca.der"));
    const Bytes caKey = ReadFixture("rsa-ca-pkcs1.der");
    const std::size_t k = NoSign(ca.RSAModulus()).size();
    for (const auto& named : digests) {
        for (const auto& made : digests) {
            CertParts p;
            // The name of the algorithm is itself part of the signed data, so it is set before the
            // digest is taken.
            p.sigAlg = p.outerAlg = Tlv(0x30, {Tlv(0x06, {FromHex(named.oid)}), Tlv(0x05, {})});
            const Bytes digest = made.fn(p.Tbs());
            const Bytes block = SignatureBlock(k, {0, 1}, 0xFF, FromHex(made.info), digest);
            p.signature = Tlv(0x03, {Bytes{0}, RawPrivate(caKey, block)});
            TScX509Certificate c;
            Load(c, p.Der());
            EXPECT_EQ(c.SignatureAlgorithm(), named.id);
            EXPECT_EQ(c.ValidateWithCA(&ca), named.fn == made.fn && std::string(named.info) == made.info)
                << named.oid << " signed as " << made.oid;
        }
    }
}

TEST(X509Certificate, PrivateKeysLoadSaveAndClone)
{
    const Bytes keyDer = ReadFixture("rsa-leaf-pkcs1.der");
    TScX509Certificate c;
    Load(c, ReadFixture("rsa-leaf.der"));
    EXPECT_FALSE(c.HasPrivateKey());

    // Forms that are not a PKCS#1 or DSA key change nothing on an RSA certificate.
    for (const Bytes& other : {ReadFixture("rsa-leaf-pkcs8.der"), FromHex("01 02 03 04 05")}) {
        c.LoadPrivateKeyFromBuffer(other.data(), int(other.size()));
        EXPECT_FALSE(c.HasPrivateKey());
    }

    c.LoadPrivateKeyFromBuffer(keyDer.data(), int(keyDer.size()));
    ASSERT_TRUE(c.HasPrivateKey());
    Bytes n(200), e(8), d(200);
    int ns = 200, es = 8, ds = 200;
    // Decodes the key independently of the certificate; the value kept there must be the private
    // exponent d, not the modulus or the whole file.
    ASSERT_TRUE(DecodeRSAPrivateKey(keyDer.data(), int(keyDer.size()), n.data(), ns, e.data(), es, d.data(), ds));
    EXPECT_EQ(c.PrivateKeyValue(), Bytes(d.begin(), d.begin() + ds));

    int size = 0;
    // Asking with a null buffer and size 0 returns false but fills in the size needed. The second
    // call uses it and gives back the key file byte for byte.
    EXPECT_FALSE(c.SavePrivateKeyToBuffer(nullptr, size));
    EXPECT_EQ(size, int(keyDer.size()));
    Bytes saved(static_cast<std::size_t>(size));
    ASSERT_TRUE(c.SavePrivateKeyToBuffer(saved.data(), size));
    EXPECT_EQ(saved, keyDer);

    TScX509Certificate without, with, assigned;
    // The flag decides whether the private key goes along. Assign below has no such flag and
    // copies the key.
    c.Clone(&without, false);
    EXPECT_FALSE(without.HasPrivateKey());
    EXPECT_EQ(without.RawData(), c.RawData());
    EXPECT_EQ(without.SubjectName().CommonName, c.SubjectName().CommonName);
    c.Clone(&with, true);
    EXPECT_TRUE(with.HasPrivateKey());
    EXPECT_EQ(with.PrivateKeyValue(), c.PrivateKeyValue());
    assigned.Assign(&c);
    EXPECT_TRUE(assigned.HasPrivateKey());
    EXPECT_EQ(assigned.Extensions().SubjectAlternativeName->Content->DNSName,
              c.Extensions().SubjectAlternativeName->Content->DNSName);
    TScRelativeDistinguishedName notACertificate;
    // Assigning to an object of an unrelated class raises the conversion error instead of copying
    // what happens to fit.
    EXPECT_THROW(notACertificate.Assign(&c), EConvertError);

    // An empty buffer is the way to remove a key, and both the flag and the value have to go.
    c.LoadPrivateKeyFromBuffer(nullptr, 0);
    EXPECT_FALSE(c.HasPrivateKey());
    EXPECT_TRUE(c.PrivateKeyValue().empty());

    // DSA: x is the key value.
    const Bytes dsaKey = ReadFixture("dsa-key.der");
    TScX509Certificate dsa;
    Load(dsa, ReadFixture("dsa-self.der"));
    dsa.LoadPrivateKeyFromBuffer(dsaKey.data(), int(dsaKey.size()));
    EXPECT_TRUE(dsa.HasPrivateKey());
    EXPECT_EQ(dsa.PrivateKeyValue().size(), 20u);
}

TEST(X509Certificate, DiffieHellmanKeysAndParameters)
{
    CertParts p;
    // Tiny numbers: 23, 5 and 11 as parameters and 9 as the public value. GetDHParams hands out
    // the first two and the public value.
    p.spki = Tlv(0x30, {Tlv(0x30, {Tlv(0x06, {OidDH}), Tlv(0x30, {Tlv(0x02, {Bytes{0x17}}), Tlv(0x02, {Bytes{5}}),
                                                                   Tlv(0x02, {Bytes{0x0b}})})}),
                        Tlv(0x03, {Bytes{0}, Tlv(0x02, {Bytes{0x09}})})});
    TScX509Certificate c;
    Load(c, p.Der());
    EXPECT_EQ(c.GetPublicKeyAlgorithm(), SC_X509_ALG_DH);
    Bytes pb(4), gb(4), yb(4);
    int ps = 4, gs = 4, ys = 4;
    ASSERT_TRUE(c.GetDHParams(pb.data(), ps, gb.data(), gs, yb.data(), ys));
    EXPECT_EQ(ps, 1);
    EXPECT_EQ(pb[0], 0x17);
    EXPECT_EQ(gb[0], 5);
    EXPECT_EQ(yb[0], 9);
    // A Diffie-Hellman key agrees on secrets and cannot verify a signature, so the answer is false
    // even though the algorithm named is an RSA one.
    EXPECT_FALSE(c.ValidateSelfSigned());

    // A raw private value: not BER, taken as it is.
    const Bytes raw = FromHex("ff 01 02");
    c.LoadPrivateKeyFromBuffer(raw.data(), 3);
    EXPECT_TRUE(c.HasPrivateKey());
    EXPECT_EQ(c.PrivateKeyValue(), raw);

    TScX509Certificate rsa;
    Load(rsa, ReadFixture("rsa-leaf.der"));
    // Nonzero at the start, to show that a refusal for the wrong kind of key clears all three
    // sizes.
    int a = 9, b = 9, d = 9;
    EXPECT_FALSE(rsa.GetDHParams(nullptr, a, nullptr, b, nullptr, d));
    EXPECT_EQ(a + b + d, 0);
}

// Tag 21 is a BOOLEAN (01) with the constructed bit (20), and its content 01 00 would be another
// BOOLEAN without a value. The error raised while reading this one extension must reach the caller
// and not be swallowed.
TEST(X509Certificate, ConstructedBooleanInAnExtensionEndsTheLoad)
{
    // Signed by openssl, well-formed but for the basicConstraints value 30 04 21 02 01 00.
    const Bytes der = ReadFixture("bc-constructed-boolean.der");
    TScX509Certificate c;
    EXPECT_THROW(c.LoadFromBuffer(der.data(), int(der.size())), EASN1Error);
}

TEST(X509Certificate, HostileInputEndsInTheDefinedErrors)
{
    TScX509Certificate ca;
    Load(ca, ReadFixture("rsa-ca.der"));
    // A fixed seed makes every run try the same inputs, so a failure can be repeated.
    Random rnd(20261212);
    for (const char* file : {"rsa-leaf.der", "names.der", "dsa-self.der"}) {
        const Bytes der = ReadFixture(file);
        // Tells whether the load and the checks after it ran to the end. The size is separate from
        // the buffer, so cutting needs no copy. The three exception classes caught are the
        // permitted outcomes; any other one leaves the function and fails the test.
        auto attempt = [&](const Bytes& input, int size) {
            TScX509Certificate c;
            try {
                c.LoadFromBuffer(input.data(), size);
                (void)c.ValidateWithCA(&ca);
                (void)c.ValidateSelfSigned();
                // Called for RSA certificates too, where the signature is not a pair of numbers
                // and the reader has to cope with that.
                Bytes r(64), s(64);
                int rs = 64, ss = 64;
                (void)c.GetDSSSignature(r.data(), rs, s.data(), ss);
                return true;
            } catch (const EScCertificateException&) {
            } catch (const EASN1Error&) {
            } catch (const EASN1ReadError&) {
            }
            return false;
        };
        // Every truncation fails.
        for (std::size_t n = 0; n < der.size(); ++n)
            EXPECT_FALSE(attempt(der, int(n))) << file << " cut at " << n;
        // Random changes of a few bytes, and lengths made huge.
        for (int i = 0; i < 1500; ++i) {
            Bytes m = der;
            const int edits = 1 + int(rnd.Below(3));
            for (int k = 0; k < edits; ++k) {
                const std::size_t at = rnd.Below(std::uint32_t(m.size()));
                // A quarter of the edits write 80 to 87. Where a length is expected these announce
                // up to seven further length bytes, which quickly leads to enormous sizes.
                m[at] = rnd.Below(4) == 0 ? std::uint8_t(0x80 | rnd.Below(8)) : std::uint8_t(rnd.Below(256));
            }
            // The result is ignored because a changed byte may well leave a loadable certificate.
            // Only a wrong exception or a crash counts here.
            attempt(m, int(m.size()));
        }
    }
}

TEST(X509Certificate, MutatedPrivateKeysNeverRaiseAndLoadOnlyWhatDecodes)
{
    // Private keys come from files the user picks: a damaged one is simply no key of the certificate.
    Random rnd(4242);
    struct Pair {
        const char* cert;
        const char* key;
    } pairs[] = {{"rsa-leaf.der", "rsa-leaf-pkcs1.der"}, {"dsa-self.der", "dsa-key.der"}};
    for (const auto& pr : pairs) {
        TScX509Certificate c;
        Load(c, ReadFixture(pr.cert));
        const Bytes key = ReadFixture(pr.key);
        for (int i = 0; i < 1500; ++i) {
            Bytes m = key;
            const int edits = 1 + int(rnd.Below(3));
            for (int k = 0; k < edits; ++k)
                m[rnd.Below(std::uint32_t(m.size()))] = std::uint8_t(rnd.Below(256));
            // Some keys are also cut short, to between one byte and their full length. An empty
            // one does not occur, since that would mean removing the key.
            if (rnd.Below(4) == 0)
                m.resize(1 + rnd.Below(std::uint32_t(m.size())));
            // Takes away the key of the round before; otherwise HasPrivateKey could be answering
            // for that one.
            c.LoadPrivateKeyFromBuffer(nullptr, 0);
            ASSERT_NO_THROW(c.LoadPrivateKeyFromBuffer(m.data(), int(m.size()))) << pr.key << " " << i;
            if (!c.HasPrivateKey())
                continue;
            // A key taken is saved again as the buffer it came in.
            int size = 0;
            c.SavePrivateKeyToBuffer(nullptr, size);
            // One byte more than reported, so the buffer has an address even for a size of 0. It
            // is trimmed again before the comparison.
            Bytes saved(std::size_t(size) + 1);
            ASSERT_TRUE(c.SavePrivateKeyToBuffer(saved.data(), size));
            saved.resize(std::size_t(size));
            EXPECT_EQ(saved, m) << pr.key << " " << i;
        }
    }
}

} // namespace
