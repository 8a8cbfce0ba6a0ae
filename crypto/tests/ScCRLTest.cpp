/*
 * Checks how the extensions of certificate revocation lists are read and written, and how a list
 * decides whether a certificate is on it. Extension values travel as raw octets in std::string:
 * CrlExtensionValue takes them from lists that libcrypto has parsed and SetValue reads them, while
 * the output of GetValue goes back through libcrypto's decoders or into a second object. The last
 * test fills lists with an issuer and serials and asks IsPresent, which needs both to match.
 */
#include "crypto/ScCRL.h"
#include "crypto/tests/CertFixtures.h"

#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/x509v3.h>

namespace {

using namespace zv::test;

std::string S(const std::string& hex)
{
    return Str(FromHex(hex));
}

// The value octets of the extension with that OID (dotted text) in a libcrypto CRL.
std::string CrlExtensionValue(const X509_CRL* crl, const char* oid)
{
    ASN1_OBJECT* obj = OBJ_txt2obj(oid, 1);
    const int at = X509_CRL_get_ext_by_OBJ(crl, obj, -1);
    ASN1_OBJECT_free(obj);
    // A missing extension gives an empty string, which the number extensions ignore, so a caller
    // sees an unchanged number.
    if (at < 0)
        return {};
    // The octets belong to the CRL and may contain zeros, so they are copied out by length.
    const ASN1_OCTET_STRING* v = X509_EXTENSION_get_data(X509_CRL_get_ext(crl, at));
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(v)), size_t(ASN1_STRING_length(v)));
}

TEST(CRLExtensions, NumbersReadOnlyShortFormIntegersThatAreThere)
{
    struct Case {
        const char* value;
        std::uint32_t expected; // 7: unchanged
    } cases[] = {
        {"02 01 05", 5},
        {"02 02 01 00", 256},
        {"02 00", 0},
        {"02 04 ff ff ff ff", 0xFFFFFFFFu},
        {"02 05 01 02 03 04 05", 0x02030405u}, // only the low 32 bits are kept
        {"04 01 05", 7},                       // not an INTEGER
        {"", 7},
        {"02", 7},
        {"02 03 01 02", 7},    // fewer content bytes than the length says
        {"02 81 01 05", 7},    // long-form length
    };
    for (const auto& c : cases) {
        TScCRLNumberCRLExtension number;
        TScDeltaCRLIndicatorCRLExtension delta;
        // Starting from 7 tells an ignored value from one that was read, even from one read as 0,
        // as 02 00 is.
        number.SetNumber(7);
        delta.SetBaseCRLNumber(7);
        number.SetValue(S(c.value));
        delta.SetValue(S(c.value));
        EXPECT_EQ(number.Number(), c.expected) << c.value;
        EXPECT_EQ(delta.BaseCRLNumber(), c.expected) << c.value;
    }
}

// Always four content bytes: a strict DER decoder such as libcrypto refuses the padded small numbers and
// reads a number with the top bit set as negative.
TEST(CRLExtensions, NumbersAreWrittenAsFourByteIntegers)
{
    // 00 00 00 05 begins with zero bytes that the value doesn't need, so libcrypto refuses it,
    // whereas 12 34 56 78 uses all four bytes and is read.
    struct Case {
        std::uint32_t number;
        const char* encoding;
        bool libcryptoReads;
        long libcrypto; // the value libcrypto sees
    } cases[] = {
        {5, "02 04 00 00 00 05", false, 0},
        {0x1234, "02 04 00 00 12 34", false, 0},
        {0x12345678u, "02 04 12 34 56 78", true, 0x12345678L},
        {0x80000000u, "02 04 80 00 00 00", true, -2147483648L},
    };
    for (const auto& c : cases) {
        TScCRLNumberCRLExtension e;
        e.SetNumber(c.number);
        const std::string v = e.GetValue();
        EXPECT_EQ(v, S(c.encoding));
        // d2i moves the pointer it is given past what it has read, so it works on p and leaves v
        // alone.
        const unsigned char* p = reinterpret_cast<const unsigned char*>(v.data());
        ASN1_INTEGER* i = d2i_ASN1_INTEGER(nullptr, &p, long(v.size()));
        ASSERT_EQ(i != nullptr, c.libcryptoReads) << c.encoding;
        if (i) {
            EXPECT_EQ(ASN1_INTEGER_get(i), c.libcrypto);
        }
        ASN1_INTEGER_free(i);
    }
    // The OID is compared in its encoded form: 55 stands for 2 * 40 + 5, 1d is 29 and 14 is 20,
    // which together is 2.5.29.20.
    EXPECT_EQ(TScCRLNumberCRLExtension().GetOID(), S("551d14"));
    EXPECT_EQ(TScDeltaCRLIndicatorCRLExtension().GetOID(), S("551d1b"));
    EXPECT_EQ(TScAuthorityKeyIdentifierCRLExtension().GetOID(), S("551d23"));
}

TEST(CRLExtensions, ValuesOfOpenSSLListsAreRead)
{
    const auto ca = FixtureCert("rsa-ca.der");
    const std::string caKeyId = ca->Extensions().SubjectKeyIdentifier->KeyIdentifier;
    // Without this check the comparisons with caKeyId below could pass on two empty strings.
    ASSERT_EQ(caKeyId.size(), 20u);

    const CrlPtr full = OpenSSLCrl(ReadFixture("crl-revoked.der"));
    ASSERT_TRUE(full);
    TScCRLExtensions e;
    e.CRLNumber->SetValue(CrlExtensionValue(full.get(), "2.5.29.20"));
    EXPECT_EQ(e.CRLNumber->Number(), 4660u);
    e.AuthorityKeyIdentifier->SetValue(CrlExtensionValue(full.get(), "2.5.29.35"));
    EXPECT_EQ(e.AuthorityKeyIdentifier->KeyIdentifier, caKeyId);
    EXPECT_EQ(e.AuthorityKeyIdentifier->AuthorityCertSerial, "");
    EXPECT_FALSE(e.AuthorityKeyIdentifier->IssuerSet);

    const CrlPtr delta = OpenSSLCrl(ReadFixture("crl-delta.der"));
    ASSERT_TRUE(delta);
    TScCRLExtensions d;
    d.CRLNumber->SetValue(CrlExtensionValue(delta.get(), "2.5.29.20"));
    d.DeltaCRLIndicator->SetValue(CrlExtensionValue(delta.get(), "2.5.29.27"));
    EXPECT_EQ(d.CRLNumber->Number(), 4661u);
    // The delta list refers back to the full one: its base is 4660, the number read from the full
    // list above, and its own number is one higher.
    EXPECT_EQ(d.DeltaCRLIndicator->BaseCRLNumber(), 4660u);
    // keyid, [1] issuer and [2] serial (the CA's serial 0x80): the constructed issuer element is
    // passed over, the serial keeps its encoded bytes.
    d.AuthorityKeyIdentifier->SetValue(CrlExtensionValue(delta.get(), "2.5.29.35"));
    EXPECT_EQ(d.AuthorityKeyIdentifier->KeyIdentifier, caKeyId);
    EXPECT_EQ(ToHex(B(d.AuthorityKeyIdentifier->AuthorityCertSerial)), "0080");
    EXPECT_FALSE(d.AuthorityKeyIdentifier->IssuerSet);
}

TEST(CRLExtensions, AuthorityKeyIdentifierRoundTripsAndLibcryptoReadsIt)
{
    TScAuthorityKeyIdentifierCRLExtension empty;
    EXPECT_EQ(empty.GetValue(), S("3000"));

    TScAuthorityKeyIdentifierCRLExtension serialOnly;
    // A value with only the [2] element must be accepted. Three different bytes also show up a
    // reversed serial, which equal ones would hide.
    serialOnly.SetValue(S("30 05 82 03 01 02 03"));
    EXPECT_EQ(serialOnly.AuthorityCertSerial, S("010203"));

    TScAuthorityKeyIdentifierCRLExtension a;
    a.KeyIdentifier = S("0a0b0c0d");
    a.AuthorityCertSerial = S("0123456789");
    const std::string v = a.GetValue();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(v.data());
    AUTHORITY_KEYID* k = d2i_AUTHORITY_KEYID(nullptr, &p, long(v.size()));
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(ToHex(ASN1_STRING_get0_data(k->keyid), size_t(ASN1_STRING_length(k->keyid))), "0a0b0c0d");
    ASSERT_NE(k->serial, nullptr);
    EXPECT_EQ(ToHex(ASN1_STRING_get0_data(k->serial), size_t(ASN1_STRING_length(k->serial))), "0123456789");
    AUTHORITY_KEYID_free(k);

    // The flag is set by hand here, but b has to get it from the encoded bytes alone, together
    // with the issuer names.
    a.IssuerSet = true;
    a.AuthorityCertIssuer->DNSName = "ca.example.org";
    a.AuthorityCertIssuer->DirectoryName->Add(S("550403"), "Zandrovik Test CA", 0x0C);
    TScAuthorityKeyIdentifierCRLExtension b;
    b.SetValue(a.GetValue());
    EXPECT_EQ(b.KeyIdentifier, a.KeyIdentifier);
    EXPECT_EQ(b.AuthorityCertSerial, a.AuthorityCertSerial);
    EXPECT_TRUE(b.IssuerSet);
    EXPECT_EQ(b.AuthorityCertIssuer->DNSName, "ca.example.org");
    ASSERT_EQ(b.AuthorityCertIssuer->DirectoryName->Count(), 1);
    EXPECT_EQ(b.AuthorityCertIssuer->DirectoryName->GetValue(0), "Zandrovik Test CA");

    // An empty value changes nothing; another shape empties both strings; Clear starts afresh.
    b.SetValue("");
    EXPECT_EQ(b.KeyIdentifier, a.KeyIdentifier);
    // A SET in place of the SEQUENCE: its [0] element isn't taken as the key identifier, and the
    // old strings are dropped as well.
    b.SetValue(S("31 03 80 01 05"));
    EXPECT_EQ(b.KeyIdentifier, "");
    EXPECT_EQ(b.AuthorityCertSerial, "");
    b.Clear();
    EXPECT_FALSE(b.IssuerSet);
    EXPECT_EQ(b.AuthorityCertIssuer->DNSName, "");
}

TEST(CRLExtensions, MangledAuthorityKeyIdentifiersRaiseOnlyReaderErrors)
{
    TScAuthorityKeyIdentifierCRLExtension a;
    a.KeyIdentifier = S("0a0b0c0d0e");
    a.IssuerSet = true;
    a.AuthorityCertIssuer->RFC822Name = "ca@example.org";
    a.AuthorityCertSerial = S("7f01");
    // The value holds key identifier, issuer and serial, so the damage below can hit any of them.
    const std::string good = a.GetValue();
    Random rnd(116);
    for (int round = 0; round < 3000; ++round) {
        std::string v = good;
        switch (round % 3) {
        case 0:
            // Cuts off at least one byte and may leave nothing.
            v.resize(rnd.Below(unsigned(v.size())));
            break;
        case 1:
            v[rnd.Below(unsigned(v.size()))] = char(rnd.Below(256));
            break;
        default:
            v[rnd.Below(unsigned(v.size()))] ^= char(1 << rnd.Below(8));
            // 80 to 84 read as the tags [0] to [4] or, in the place of a length, as the indefinite
            // mark or a long form with one to four length bytes. This upsets the structure more
            // often than a random byte does.
            v[rnd.Below(unsigned(v.size()))] = char(0x80 | rnd.Below(5));
            break;
        }
        TScAuthorityKeyIdentifierCRLExtension b;
        try {
            // The outcome isn't checked, as damaged bytes may still decode. Another exception type
            // or a crash would fail the test.
            b.SetValue(v);
        } catch (const EASN1Error&) {
        } catch (const EASN1ReadError&) {
        }
    }
}

TEST(CertificateRevocationList, IssuerIsASubsetTestAndSerialsMatchExactly)
{
    const auto leaf = FixtureCert("rsa-leaf.der");   // serial 0123456789abcdef01, revoked
    const auto md5 = FixtureCert("rsa-leaf-md5.der"); // serial 07 of the same CA
    const auto names = FixtureCert("names.der");      // serial 01, another issuer

    TScCertificateRevocationList fresh;
    EXPECT_FALSE(fresh.IsPresent(leaf.get()));
    EXPECT_FALSE(fresh.IsPresent(nullptr));

    // Issuer and revoked serials as libcrypto reads them from the CA's list.
    const CrlPtr crl = OpenSSLCrl(ReadFixture("crl-revoked.der"));
    ASSERT_TRUE(crl);
    TScCertificateRevocationList list;
    FillFromOpenSSL(list, crl.get());
    // A list issuer with fewer attributes is easier to match, so the filled list has to be
    // complete before its answers mean anything.
    ASSERT_EQ(list.Issuer->Count(), 7);
    ASSERT_EQ(list.Items.Count(), 2);
    EXPECT_TRUE(list.IsPresent(leaf.get()));
    // The first certificate has the right issuer but another serial; the second comes from a
    // different issuer.
    EXPECT_FALSE(list.IsPresent(md5.get()));
    EXPECT_FALSE(list.IsPresent(names.get()));

    // Attributes of the list's issuer must each be found in the certificate's issuer, case aside.
    TScCertificateRevocationList partial;
    partial.Issuer->Add(S("550403"), "ZANDROVIK test ca", 0x0C);
    partial.Items.Add(new TScCRLEntry{leaf->SerialNumber()});
    EXPECT_TRUE(partial.IsPresent(leaf.get()));
    // One attribute that the certificate's issuer lacks is enough to refuse, though the first
    // attribute and the serial still match.
    partial.Issuer->Add(S("55040b"), "Another Unit", 0x0C);
    EXPECT_FALSE(partial.IsPresent(leaf.get()));

    // A serial of another issuer with the same number is not this CA's.
    TScCertificateRevocationList other;
    LoadName(X509_CRL_get_issuer(crl.get()), *other.Issuer);
    // The serial is taken from the certificate itself, so the false below can come only from the
    // issuer.
    other.Items.Add(new TScCRLEntry{names->SerialNumber()});
    EXPECT_FALSE(other.IsPresent(names.get()));

    list.Clear();
    EXPECT_EQ(list.Items.Count(), 0);
    EXPECT_FALSE(list.IsPresent(leaf.get()));
}

} // namespace
