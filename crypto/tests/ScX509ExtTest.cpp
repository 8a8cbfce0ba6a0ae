/*
 * Checks how X.509 extension values are read into typed members, and how general names are read
 * and written. Most tests feed hand-written DER as hex through AddExtension, which picks the
 * member by object identifier, parses the value into it and sets that kind's bit in Included.
 * Others drive the parser or the tree reader directly. The later tests take real certificates from
 * fixture files: one compares each member with what libcrypto decodes from the same bytes, the
 * other damages the values and accepts no exception but the two ASN.1 errors.
 */
#include "crypto/ScExtensionParser.h"
#include "crypto/ScX509Ext.h"
#include "crypto/tests/CertTestUtil.h"

#include <gtest/gtest.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

using namespace zv::test;

// Gives raw bytes in a std::string, the form in which identifiers and values are passed to the
// extension classes. The hex may contain spaces.
std::string S(const std::string& hex)
{
    return Str(FromHex(hex));
}

// Identifiers appear as content octets without tag and length. The first octet joins two arcs,
// 0x55 = 85 = 2 * 40 + 5, so 55 1d 11 is 2.5.29.17.
const std::string OidSAN = S("55 1d 11");

// Reads one value as an extension of the given OID into a fresh set.
struct Ext {
    TScCertificateExtensions set;
    // Parsing happens inside this constructor, so an ASN.1 error in the value would leave it as an
    // exception.
    Ext(const std::string& oidHex, const std::string& valueHex, bool critical = false)
    {
        set.AddExtension(S(oidHex), critical, S(valueHex));
    }
};

TEST(CertificateExtensions, KeyUsageBitsInOrder)
{
    // Bits count from the top of the first content byte after the unused-bit count: a0 is 1010
    // 0000 and sets the first and third usage, 06 is 0000 0110 and sets the sixth and seventh. The
    // ninth usage, DecipherOnly, is the top bit of a second byte, as in ff 80.
    struct Case {
        const char* value;
        const char* expected; // DigitalSignature .. DecipherOnly as 0/1
    } cases[] = {
        {"03 02 05 a0", "101000000"}, // the unused-bit count is not looked at
        {"03 02 01 06", "000001100"},
        {"03 03 07 ff 80", "111111111"},
        {"03 01 00", "000000000"},
        {"04 01 ff", "000000000"}, // not a BIT STRING
    };
    for (const auto& c : cases) {
        Ext e("55 1d 0f", c.value, true);
        const auto& k = *e.set.KeyUsage;
        // The empty string in front makes each plus append a character; without it the chars would
        // be added up as integers.
        const std::string got = std::string() + char('0' + k.DigitalSignature) + char('0' + k.NonRepudiation) +
                                char('0' + k.KeyEncipherment) + char('0' + k.DataEncipherment) +
                                char('0' + k.KeyAgreement) + char('0' + k.KeyCertSign) + char('0' + k.CRLSign) +
                                char('0' + k.EncipherOnly) + char('0' + k.DecipherOnly);
        EXPECT_EQ(got, c.expected) << c.value;
        EXPECT_TRUE(k.Critical);
        // The bit says that the extension was present, not that its value made sense: it is set
        // for the value that is no BIT STRING as well.
        EXPECT_EQ(e.set.Included, 1u << ekKeyUsage);
    }
}

TEST(CertificateExtensions, BasicConstraints)
{
    // HasPathLenConstraint tells a missing limit from a limit of 0, as PathLenConstraint is 0 in
    // both cases: 30 03 01 01 ff has none, while 30 06 01 01 ff 02 01 00 allows no further
    // authority below. A BOOLEAN without content (01 00) reads as false instead of raising.
    struct Case {
        const char* oid;
        const char* value;
        bool ca;
        int pathLen;
        bool hasPathLen;
    } cases[] = {
        {"55 1d 13", "30 03 01 01 ff", true, 0, false},
        // An explicit FALSE (what DER leaves out) is no authority.
        {"55 1d 13", "30 03 01 01 00", false, 0, false},
        {"55 1d 13", "30 06 01 01 ff 02 01 03", true, 3, true},
        {"55 1d 13", "30 06 01 01 ff 02 01 00", true, 0, true},
        {"55 1d 13", "30 03 02 01 05", false, 5, true},
        {"55 1d 13", "30 00", false, 0, false},
        {"55 1d 13", "30 02 01 00", false, 0, false},
        {"55 1d 13", "30 07 01 01 ff 02 02 01 00", true, 256, true},
        {"55 1d 13", "30 0a 01 01 ff 02 05 01 00 00 00 00", true, 0x7FFFFFFF, true}, // beyond 32 bits: saturated
        {"55 1d 0a", "30 03 01 01 ff", true, 0, false},                                // the old identifier
        {"55 1d 13", "31 03 01 01 ff", false, 0, false},                               // not a SEQUENCE
    };
    for (const auto& c : cases) {
        Ext e(c.oid, c.value);
        EXPECT_EQ(e.set.BasicConstraints->CA, c.ca) << c.value;
        EXPECT_EQ(e.set.BasicConstraints->PathLenConstraint, c.pathLen) << c.value;
        EXPECT_EQ(e.set.BasicConstraints->HasPathLenConstraint, c.hasPathLen) << c.value;
        // Both identifiers, 55 1d 13 and the old 55 1d 0a, have to end at the same kind, so this
        // check is the same for each row.
        EXPECT_EQ(e.set.Included, 1u << ekBasicConstraints);
    }
}

TEST(CertificateExtensions, AlternativeNameFillsOneNameObject)
{
    // rfc822Name, dNSName, URI, then a second dNSName: the last one stays.
    Ext e("55 1d 11", "30 31 81 0b 61 40 65 78 61 6d 70 6c 65 2e 6f 82 05 61 2e 6f 72 67"
                      "   86 14 68 74 74 70 73 3a 2f 2f 78 2e 6f 72 67 2f 3f 61 3d 62 2c 63"
                      "   82 05 62 2e 6f 72 67");
    // Content is one object with one field per kind of name. That is why b.org replaces a.org
    // while the mail address and the URI, being other kinds, stay beside it.
    const TScGeneralName& n = *e.set.SubjectAlternativeName->Content;
    EXPECT_EQ(n.RFC822Name, "a@example.o");
    EXPECT_EQ(n.DNSName, "b.org");
    // A URI with a query and a comma is still a URI.
    EXPECT_EQ(n.UniformResourceIdentifier, "https://x.org/?a=b,c");
    EXPECT_EQ(e.set.SubjectAlternativeName->GetOID(), OidSAN);

    // An IP address is the name's IP address, and a following DNS name is a DNS name.
    Ext ip("55 1d 12", "30 0b 87 04 c0 00 02 07 82 03 61 2e 62");
    // The address is the four raw content bytes, not text, so it is compared as hex.
    const TScGeneralName& m = *ip.set.IssuerAlternativeName->Content;
    EXPECT_EQ(ToHex(B(m.IPAddress)), "c0000207");
    EXPECT_EQ(m.DNSName, "a.b");
    EXPECT_EQ(m.DirectoryName->Count(), 0);
    EXPECT_EQ(ip.set.Included, 1u << ekIssuerAlternativeName);

    // A directory name, a registered id (implicit, as usually encoded) and an otherName whose value
    // becomes a directory-name attribute of its type.
    Ext d("55 1d 11", "30 2c a4 0f 30 0d 31 0b 30 09 06 03 55 04 03 0c 02 64 6e 88 03 2a 03 04"
                      "   a0 14 06 0a 2b 06 01 04 01 82 37 14 02 03 a0 06 0c 04 75 70 6e 31");
    const TScGeneralName& dn = *d.set.SubjectAlternativeName->Content;
    // Two attributes from two different names: the first comes out of the directory name, the
    // second is the otherName, stored with its type as the identifier and its inner string as the
    // value.
    ASSERT_EQ(dn.DirectoryName->Count(), 2);
    EXPECT_EQ(dn.DirectoryName->GetOID(0), S("55 04 03"));
    EXPECT_EQ(dn.DirectoryName->GetValue(0), "dn");
    // The value was encoded as a UTF8String (0c), but this reader records tag 4. ReadGeneralNames,
    // tested further down, keeps 0x0C for the same kind of input, so code that looks at the tag
    // depends on which reader filled the name.
    EXPECT_EQ(dn.DirectoryName->GetTag(0), 4);
    EXPECT_EQ(dn.DirectoryName->GetOID(1), S("2b 06 01 04 01 82 37 14 02 03"));
    EXPECT_EQ(dn.DirectoryName->GetValue(1), "upn1");
    EXPECT_EQ(ToHex(B(dn.RegisteredID)), "2a0304");
}

TEST(CertificateExtensions, AuthorityKeyIdentifierTellsADNSNameFromTheSerial)
{
    // keyIdentifier [0], authorityCertIssuer [1] { dNSName [2] "a.b", directoryName [4] { CN "ca" } },
    // authorityCertSerialNumber [2], then another [2]: a [2] inside the names is a name, at the top the serial.
    Ext e("55 1d 23", "30 23 80 02 01 02 a1 16 82 03 61 2e 62 a4 0f 30 0d 31 0b 30 09 06 03 55 04 03 0c 02 63 61"
                      "   82 02 00 ff 82 01 07");
    // The tag byte 82 occurs at two depths here. Inside a1 it is the DNS name, and directly inside
    // the outer SEQUENCE it is the serial, so the reader has to know its depth and cannot go by
    // the tag alone.
    const auto& aki = *e.set.AuthorityKeyIdentifier;
    EXPECT_EQ(ToHex(aki.KeyIdentifier), "0102");
    EXPECT_EQ(aki.AuthorityCertIssuer->DNSName, "a.b");
    ASSERT_EQ(aki.AuthorityCertIssuer->DirectoryName->Count(), 1);
    EXPECT_EQ(aki.AuthorityCertIssuer->DirectoryName->GetValue(0), "ca");
    // The serial as encoded; it ends the reading, so the [2] behind it changes nothing.
    EXPECT_EQ(ToHex(B(aki.AuthorityCertSerial)), "00ff");

    // The key identifier explicitly tagged: an OCTET STRING inside a constructed [0].
    Ext wrapped("55 1d 23", "30 06 a0 04 04 02 0a 0b");
    // Just the inner content 0a 0b may remain; keeping the inner header would give 04 02 0a 0b and
    // no longer match a subject key identifier.
    EXPECT_EQ(ToHex(wrapped.set.AuthorityKeyIdentifier->KeyIdentifier), "0a0b");
}

TEST(CertificateExtensions, PrivateKeyUsagePeriodImplicitAndExplicit)
{
    // An empty expected text stands for a time that was not set. In the implicit form the 15
    // characters follow tag 80 or 81 directly; in the explicit form a0 wraps a whole
    // GeneralizedTime with its own tag 18.
    struct Case {
        const char* value;
        const char* notBefore;
        const char* notAfter;
    } cases[] = {
        // [0] and [1] implicitly tagged, as encoded in practice
        {"30 22 80 0f 32 30 32 34 30 31 30 32 30 33 30 34 30 35 5a 81 0f 32 30 33 30 30 36 30 37 30 38 30 39 31 30 5a",
         "2024-01-02 03:04:05", "2030-06-07 08:09:10"},
        // [0] holding a GeneralizedTime; no [1]
        {"30 13 a0 11 18 0f 32 30 32 34 30 31 30 32 30 33 30 34 30 35 5a", "2024-01-02 03:04:05", ""},
        // an impossible month: nothing read, nothing raised
        {"30 11 80 0f 32 30 32 34 31 33 30 32 30 33 30 34 30 35 5a", "", ""},
    };
    for (const auto& c : cases) {
        Ext e("55 1d 10", c.value);
        const auto& p = *e.set.PrivateKeyUsagePeriod;
        // A TDateTime of 0 means that no time was read. It is turned into an empty text here,
        // since formatting it would print a real date.
        auto text = [](TDateTime t) { return t == 0 ? std::string() : FormatDateTime("yyyy-mm-dd hh:nn:ss", t); };
        EXPECT_EQ(text(p.NotBefore), c.notBefore) << c.value;
        EXPECT_EQ(text(p.NotAfter), c.notAfter) << c.value;
    }
}

TEST(CertificateExtensions, ExtendedKeyUsageMatchesWholeIdentifiers)
{
    // The third identifier, 2b 06 01, is the beginning of the one for server authentication, and
    // the fourth is a single byte. A comparison over the shorter length would take either for a
    // known usage.
    Ext e("55 1d 25", "30 1e 06 08 2b 06 01 05 05 07 03 01 06 0a 2b 06 01 04 01 82 37 0a 03 03"
                      "   06 03 2b 06 01 06 01 2b");
    const auto& k = *e.set.ExtendedKeyUsage;
    EXPECT_TRUE(k.ServerAuthentication);
    EXPECT_FALSE(k.ClientAuthentication);
    // A shortened identifier is no server authentication but a usage of its own.
    ASSERT_EQ(k.CustomUsages.Count(), 3);
    // Usages without a flag of their own are kept in the order of the certificate, as raw content
    // octets.
    EXPECT_EQ(k.CustomUsages[0], S("2b 06 01 04 01 82 37 0a 03 03"));
    EXPECT_EQ(k.CustomUsages[1], S("2b 06 01"));

    Ext all("55 1d 25", "30 32 06 08 2b 06 01 05 05 07 03 02 06 08 2b 06 01 05 05 07 03 03"
                        "   06 08 2b 06 01 05 05 07 03 04 06 08 2b 06 01 05 05 07 03 08 06 08 2b 06 01 05 05 07 03 09");
    const auto& a = *all.set.ExtendedKeyUsage;
    EXPECT_FALSE(a.ServerAuthentication);
    // These four usages have flags. The fifth identifier in the value differs from the one for
    // time stamping only in its last byte, 09 instead of 08, and has to land among the custom
    // ones.
    EXPECT_TRUE(a.ClientAuthentication && a.CodeSigning && a.EmailProtection && a.TimeStamping);
    EXPECT_EQ(a.CustomUsages.Count(), 1); // OCSP signing
}

TEST(CertificateExtensions, PolicyConstraintsReadOnlyExplicitIntegers)
{
    Ext implicitTags("55 1d 24", "30 03 80 01 00");
    EXPECT_EQ(implicitTags.set.PolicyConstraints->RequireExplicitPolicy, 0);
    // The context tag wraps a complete INTEGER: a0 03 holds 02 01 02, which gives 2, and a1 03
    // holds 02 01 04, which gives 4.
    Ext explicitTags("55 1d 24", "30 0a a0 03 02 01 02 a1 03 02 01 04");
    EXPECT_EQ(explicitTags.set.PolicyConstraints->RequireExplicitPolicy, 2);
    EXPECT_EQ(explicitTags.set.PolicyConstraints->InhibitPolicyMapping, 4);
}

TEST(CertificateExtensions, DistributionPoints)
{
    // [0] { [0] { URI } }: one name; reasons default to all.
    Ext one("55 1d 1f", "30 12 30 10 a0 0e a0 0c 86 0a 68 74 74 70 3a 2f 2f 63 2f 78");
    // Three layers surround the name: the outer a0 is the distribution point field, the inner a0
    // its full name, and 86 the URI itself.
    const auto& dp = *one.set.CRLDistributionPoints;
    ASSERT_EQ(dp.Count(), 1);
    ASSERT_EQ(dp.GetItem(0)->DistributionPoint->Count(), 1);
    EXPECT_EQ(dp.GetItem(0)->DistributionPoint->GetItem(0)->UniformResourceIdentifier, "http://c/x");
    // Without a reasons field the point covers all reasons, and 0x077F is the mask for that. The
    // same value is checked for newly made points below.
    EXPECT_EQ(dp.GetItem(0)->ReasonFlags, 0x077F);
    // The extension also keeps its value exactly as it came in, next to the parsed points.
    EXPECT_EQ(dp.GetValue(), S("30 12 30 10 a0 0e a0 0c 86 0a 68 74 74 70 3a 2f 2f 63 2f 78"));

    // Reasons, implicitly (as encoded in practice) and explicitly tagged, and a CRL issuer DNS name.
    Ext reasons("55 1d 1f", "30 1a 30 0e 81 02 01 60 a2 08 82 06 63 2e 74 65 73 74 30 06 a1 04 03 02 00 82"
                            " 30 00");
    const auto& r = *reasons.set.CRLDistributionPoints;
    ASSERT_EQ(r.Count(), 3);
    // The content byte 60 is 0110 0000, so bits 1 and 2 are set: key compromise and CA compromise.
    // The 01 before it is the unused-bit count.
    EXPECT_EQ(r.GetItem(0)->ReasonFlags, crfKeyCompromise | crfCACompromise);
    ASSERT_EQ(r.GetItem(0)->CRLIssuer->Count(), 1);
    EXPECT_EQ(r.GetItem(0)->CRLIssuer->GetItem(0)->DNSName, "c.test");
    // Here a1 wraps a complete BIT STRING, 03 02 00 82. The byte 82 is 1000 0010, so bits 0 and 6
    // are set: unused and certificate hold.
    EXPECT_EQ(r.GetItem(1)->ReasonFlags, crfUnused | crfCertificateHold);
    // The third point is an empty SEQUENCE; it still counts as a point and keeps the default
    // reasons.
    EXPECT_EQ(r.GetItem(2)->ReasonFlags, 0x077F);

    // More than three fields: the point is kept but left empty; a non-SEQUENCE point stops the list.
    Ext many("55 1d 1f", "30 14 30 10 a0 02 a0 00 a0 02 a0 00 a0 02 a0 00 a0 02 a0 00 04 00");
    // The first point has four fields, one too many. The 04 00 behind it is no SEQUENCE, so no
    // second point is added.
    EXPECT_EQ(many.set.CRLDistributionPoints->Count(), 1);
    EXPECT_EQ(many.set.CRLDistributionPoints->GetItem(0)->DistributionPoint->Count(), 0);
}

TEST(CertificateExtensions, PoliciesAndMappingsAppendEntries)
{
    // Each inner SEQUENCE is a pair whose order matters: the issuer's policy comes first, the
    // subject's second.
    Ext pm("55 1d 21", "30 18 30 0a 06 03 2a 03 04 06 03 2a 03 05 30 0a 06 03 2a 03 06 06 03 2a 03 07");
    ASSERT_EQ(pm.set.PolicyMappings->Count(), 2);
    EXPECT_EQ(pm.set.PolicyMappings->GetItem(1)->IssuerDomainPolicy, S("2a 03 06"));
    EXPECT_EQ(pm.set.PolicyMappings->GetItem(1)->SubjectDomainPolicy, S("2a 03 07"));

    Ext cp("55 1d 20", "30 0a 30 03 06 01 2a 30 03 06 01 2b");
    ASSERT_EQ(cp.set.CertificatePolicies->Count(), 2);
    EXPECT_EQ(cp.set.CertificatePolicies->GetItem(1)->PolicyIdentifier, S("2b"));

    // An unknown qualifier ends the reading: the second policy is never added.
    Ext stop("55 1d 20", "30 19 30 12 06 01 2a 30 0d 30 0b 06 03 2a 03 04 16 04 74 65 78 74 30 03 06 01 2b");
    // The first policy stays in the list because it was added before its qualifier was read.
    EXPECT_EQ(stop.set.CertificatePolicies->Count(), 1);
}

TEST(CertificateExtensions, UserNoticeNumbersAreBoundsChecked)
{
    TScUserNotice n;
    n.AddNoticeNumber(7);
    n.AddNoticeNumber(9);
    EXPECT_EQ(n.GetNoticeNumber(1), 9);
    // Two numbers were added, so the valid indexes are 0 and 1; 2 is the first one past the end.
    for (int bad : {2, -1}) {
        // Caught by hand because EXPECT_THROW would check the type but not the text. This class
        // raises the certificate exception, where the object lists raise EListError.
        try {
            n.GetNoticeNumber(bad);
            FAIL();
        } catch (const EScCertificateException& e) {
            EXPECT_EQ(e.Message(), "List index out of bounds");
        }
        EXPECT_THROW(n.SetNoticeNumber(bad, 1), EScCertificateException);
    }
}

TEST(CertificateExtensions, KnownAndUnknownExtensionsAndClear)
{
    TScCertificateExtensions set;
    // Two extensions of one known OID read into the same member; 2.5.29.1 is the authority key id.
    set.AddExtension(S("55 1d 20"), false, S("30 05 30 03 06 01 2a"));
    set.AddExtension(S("55 1d 20"), false, S("30 05 30 03 06 01 2b"));
    EXPECT_EQ(set.CertificatePolicies->Count(), 2);
    set.AddExtension(S("55 1d 01"), false, S("30 06 80 04 01 02 03 04"));
    EXPECT_EQ(ToHex(set.AuthorityKeyIdentifier->KeyIdentifier), "01020304");
    // One bit per kind, however often the kind occurs: the two policy extensions set the same bit,
    // though both added an entry.
    EXPECT_EQ(set.Included, (1u << ekCertificatePolicies) | (1u << ekAuthorityKeyIdentifier));

    // An identifier that matches no known kind is kept as a custom extension, with identifier,
    // critical flag and raw value unparsed.
    set.AddExtension(S("2a 03 04"), true, S("04 02 ab cd"));
    ASSERT_EQ(set.OtherExtensions.Count(), 1);
    TScCustomExtension* other = set.OtherExtensions.GetItem(0);
    EXPECT_EQ(other->GetOID(), S("2a 03 04"));
    EXPECT_TRUE(other->Critical);
    EXPECT_EQ(other->GetValue(), S("04 02 ab cd"));

    // Critical is set on this and the next extension so that the checks after Clear can see both
    // flags fall back to false.
    set.AddExtension(S("55 1d 0f"), true, S("03 02 05 a0"));
    set.AddExtension(S("60 86 48 01 86 f8 42 01 0d"), true, S("16 03 61 62 63"));
    set.AddExtension(S("60 86 48 01 86 f8 42 01 01"), false, S("03 02 07 a0"));
    EXPECT_EQ(set.NetscapeComment->Content, "abc");
    // The content byte a0 is 1010 0000: the top bit is the SSL client and the third is S/MIME.
    EXPECT_EQ(set.NetscapeCertType->CertType, nctSSLClient | nctSMIME);

    set.Clear();
    EXPECT_EQ(set.Included, 0u);
    EXPECT_EQ(set.OtherExtensions.Count(), 0);
    EXPECT_EQ(set.CertificatePolicies->Count(), 0);
    EXPECT_TRUE(set.AuthorityKeyIdentifier->KeyIdentifier.empty());
    // Nothing of an earlier certificate survives, the Netscape members included.
    EXPECT_EQ(set.NetscapeComment->Content, "");
    EXPECT_EQ(set.NetscapeCertType->CertType, 0);
    EXPECT_FALSE(set.KeyUsage->Critical);
    EXPECT_FALSE(set.NetscapeComment->Critical);
}

TEST(CertificateExtensions, NetscapeTypesAndStrings)
{
    // Each bit of the first content byte, from the top: SSL client, SSL server, S/MIME, object signing,
    // (reserved), SSL CA, S/MIME CA, object-signing CA.
    const std::uint8_t expected[8] = {nctSSLClient, nctSSLServer, nctSMIME, nctObjectSigning,
                                      0,            nctSSLCA,     nctSMIMECA, nctObjectSigningCA};
    for (int bit = 0; bit < 8; ++bit) {
        TScCertificateExtensions set;
        // The length 3 has to be given because the third byte is zero, at which a plain C string
        // would end. The shifted bit is the only content byte: 0x80 for bit 0, 0x40 for bit 1,
        // down to 0x01 for bit 7.
        set.AddExtension(S("60 86 48 01 86 f8 42 01 01"), false, std::string("\x03\x02\x00", 3) + char(0x80 >> bit));
        EXPECT_EQ(set.NetscapeCertType->CertType, expected[bit]) << bit;
    }

    // Strings: IA5, Visible or Printable, the last one wins; the common name takes PrintableStrings only.
    TScCertificateExtensions set;
    // Three strings with three accepted tags, 16, 1a and 13. Each one read replaces the one
    // before, so the last, "cd", is left.
    set.AddExtension(S("60 86 48 01 86 f8 42 01 02"), false, S("30 0a 16 01 61 1a 01 62 13 02 63 64"));
    EXPECT_EQ(set.NetscapeBaseURL->Content, "cd");
    set.AddExtension(S("60 86 48 01 86 f8 42 01 0c"), false, S("30 06 16 01 61 0c 01 62"));
    EXPECT_EQ(set.NetscapeServerName->Content, "a"); // a UTF8String is not taken
    // The identifier is that of the common name attribute, used here as an extension. The second
    // string has tag 16 and is passed over, so unlike above the first one stays.
    set.AddExtension(S("55 04 03"), false, S("30 06 13 01 61 16 01 62"));
    EXPECT_EQ(set.CommonName->Content, "a");
    EXPECT_EQ(set.CommonName->GetValue(), S("30 06 13 01 61 16 01 62"));
    EXPECT_EQ(set.Included, (1u << ekNetscapeBaseURL) | (1u << ekNetscapeServerName) | (1u << ekCommonName));
}

TEST(CertificateExtensions, SaveToTagWritesTheCriticalFlagAlways)
{
    TScCustomExtension e;
    e.SetOID(S("2a 03"));
    e.SetValue(S("05 00"));
    TScASN1ConstrainedTag t;
    e.SaveToTag(&t);
    // The middle element 01 01 00 is critical = FALSE. DER would leave out this default, so a
    // strict comparison with another encoder's output differs in these three bytes. The raw value
    // 05 00 is wrapped in an OCTET STRING, 04 02.
    EXPECT_EQ(ToHex(t.Encode()), ToHex(FromHex("30 0b 06 02 2a 03 01 01 00 04 02 05 00")));
    e.Critical = true;
    TScASN1ConstrainedTag c;
    e.SaveToTag(&c);
    EXPECT_EQ(ToHex(c.Encode()), ToHex(FromHex("30 0b 06 02 2a 03 01 01 ff 04 02 05 00")));
    e.Clear();
    EXPECT_EQ(e.GetOID(), "");

    // A specific class writes its fixed identifier and keeps no raw value.
    TScBasicConstraintsExtension bc;
    // Neither call has an effect on such a class: the identifier read back is still its own, and
    // the value is empty.
    bc.SetOID(S("2a"));
    bc.SetValue(S("30 00"));
    EXPECT_EQ(bc.GetOID(), S("55 1d 13"));
    EXPECT_EQ(bc.GetValue(), "");
}

TEST(CertificateExtensions, HelperListsGrowAndShrink)
{
    TScDistributionPoint fresh;
    EXPECT_EQ(fresh.ReasonFlags, 0x077F);
    TScCRLDistributionPointsExtension dp;
    // Growing creates complete items with their name lists and default reasons, so callers can
    // fill them without creating anything themselves.
    dp.SetCount(3);
    EXPECT_EQ(dp.GetItem(2)->ReasonFlags, 0x077F);
    EXPECT_NE(dp.GetItem(2)->DistributionPoint, nullptr);
    dp.SetCount(1);
    EXPECT_EQ(dp.Count(), 1);
    // After shrinking to one item, index 1 is out of range again and raises instead of giving an
    // old item.
    EXPECT_THROW(dp.GetItem(1), EListError);
    TScNameConstraintsExtension nc;
    nc.Permitted.SetCount(2);
    EXPECT_NE(nc.Permitted.GetItem(1)->Base, nullptr);
}

TEST(CertificateExtensions, NameConstraintsAndAccessDescriptions)
{
    // permitted: dNSName .example.org with an explicit minimum 1 and maximum 4; excluded: a directory name
    Ext nc("55 1d 1e", "30 33 a0 1a 30 18 82 0c 2e 65 78 61 6d 70 6c 65 2e 6f 72 67 a0 03 02 01 01 a1 03 02 01 04"
                       "   a1 15 30 13 a4 11 30 0f 31 0d 30 0b 06 03 55 04 0a 0c 04 45 76 69 6c");
    // Both limits are explicitly tagged: a0 03 holds 02 01 01 for the minimum and a1 03 holds 02
    // 01 04 for the maximum. The base name stands before them without a wrapper, so its own tag 82
    // tells its kind.
    const auto& n = *nc.set.NameConstraints;
    ASSERT_EQ(n.Permitted.Count(), 1);
    EXPECT_EQ(n.Permitted.GetItem(0)->Base->DNSName, ".example.org");
    EXPECT_EQ(n.Permitted.GetItem(0)->Minimum, 1);
    EXPECT_EQ(n.Permitted.GetItem(0)->Maximum, 4);
    ASSERT_EQ(n.Excluded.Count(), 1);
    ASSERT_EQ(n.Excluded.GetItem(0)->Base->DirectoryName->Count(), 1);
    EXPECT_EQ(n.Excluded.GetItem(0)->Base->DirectoryName->GetValue(0), "Evil");

    Ext aia("2b 06 01 05 05 07 01 01", "30 1a 30 18 06 08 2b 06 01 05 05 07 30 01 86 0c 68 74 74 70 3a 2f 2f 6f 63 73 70 2f");
    ASSERT_EQ(aia.set.AuthorityInformationAccess->Count(), 1);
    // The method is kept as raw identifier octets; its end 30 01 stands for the arcs 48 and 1, the
    // OCSP access method.
    EXPECT_EQ(aia.set.AuthorityInformationAccess->GetItem(0)->AccessMethod, S("2b 06 01 05 05 07 30 01"));
    EXPECT_EQ(aia.set.AuthorityInformationAccess->GetItem(0)->AccessLocation->UniformResourceIdentifier,
              "http://ocsp/");
}

TEST(CertificateExtensions, MalformedValuesRaiseTheASN1ErrorsAndNothingElse)
{
    // The values go wrong in different ways: a length greater than what follows (30 05 with two
    // bytes), an indefinite length without its end mark (30 80), a length field cut short (04 85
    // 00), and inner elements that break off.
    const char* values[] = {"30 05 02 01", "30 80 02 01 05", "04 85 00", "30 03 01 01", "a4 05 30 03 31 01"};
    // Runs each value through the reader of each kind from 0 to ekCommonName. Calling the parser
    // with the kind directly makes the lookup by identifier unnecessary.
    for (int kind = 0; kind <= ekCommonName; ++kind) {
        for (const char* v : values) {
            TScCertificateExtensions set;
            const std::string value = S(v);
            // Returning normally is accepted as well, since some readers ignore a value they do
            // not recognise. Any other exception type escapes and fails the test.
            try {
                TScExtensionParser p;
                p.Parse(value, set.Member(kind), kind);
            } catch (const EASN1Error&) {
            } catch (const EASN1ReadError&) {
            }
        }
    }
}

// A BOOLEAN encoded constructed carries a size but no content bytes; the reader used to read the CA
// flag through the missing content.
TEST(CertificateExtensions, ConstructedBooleanInBasicConstraintsIsAnASN1Error)
{
    // Tag 21 is the BOOLEAN tag 01 with the constructed bit 20 added, so its two bytes 01 00 are
    // read as a child element and not as a flag. The error must also leave CA false.
    TScCertificateExtensions set;
    EXPECT_THROW(set.AddExtension(S("55 1d 13"), true, S("30 04 21 02 01 00")), EASN1Error);
    EXPECT_FALSE(set.BasicConstraints->CA);
}

TEST(GeneralNames, TreeReaderFillsOneNamePerChild)
{
    const Bytes der = FromHex("304c81036140628205642e6f7267a40f300d310b300906035504030c02646e8608687474703a2f2f75"
                              "87040a000001880506032a030488032a0304a00806012aa0030c0178a50781050c03656469");
    TScASN1ConstrainedTag root;
    // The root only holds what was decoded: the SEQUENCE of names becomes its first child, and
    // that child is what the reader expects.
    root.LoadFromBuffer(der.data(), int(der.size()));
    TScGeneralNames names;
    ReadGeneralNames(root.GetConstrained(0), &names);
    // One entry per child, in order, even for the otherName whose content is dropped. The indexes
    // below therefore match the positions in the encoding.
    ASSERT_EQ(names.Count(), 9);
    EXPECT_EQ(names.GetItem(0)->RFC822Name, "a@b");
    EXPECT_EQ(names.GetItem(1)->DNSName, "d.org");
    ASSERT_EQ(names.GetItem(2)->DirectoryName->Count(), 1);
    EXPECT_EQ(names.GetItem(2)->DirectoryName->GetValue(0), "dn");
    EXPECT_EQ(names.GetItem(2)->DirectoryName->GetTag(0), 0x0C);
    EXPECT_EQ(names.GetItem(3)->UniformResourceIdentifier, "http://u");
    EXPECT_EQ(ToHex(B(names.GetItem(4)->IPAddress)), "0a000001");
    // Encoded as 88 05 06 03 2a 03 04, with a complete identifier inside; its header 06 03 has to
    // be removed. The next name is 88 03 2a 03 04 and has none, so both give the same octets.
    EXPECT_EQ(ToHex(B(names.GetItem(5)->RegisteredID)), "2a0304"); // explicitly tagged
    EXPECT_EQ(ToHex(B(names.GetItem(6)->RegisteredID)), "2a0304"); // implicitly tagged
    const TScGeneralName* other = names.GetItem(7);                // otherName: not kept
    EXPECT_EQ(other->RFC822Name + other->DNSName + other->UniformResourceIdentifier, "");
    // Unlike the other names, this one keeps its whole element, including the header a5 07.
    EXPECT_EQ(ToHex(B(names.GetItem(8)->EdiPartyName)), "a50781050c03656469");
}

TEST(GeneralNames, SaveToTagAndLoadFromTagRoundTrip)
{
    TScGeneralName n;
    n.RFC822Name = "m@x.org";
    n.DNSName = "x.org";
    n.DirectoryName->Add(Str(FromHex("55 04 03")), "cn", 0x0C);
    n.UniformResourceIdentifier = "http://x.org/";
    n.IPAddress = Str(FromHex("c0 00 02 01"));
    n.RegisteredID = Str(FromHex("2a 03"));
    // Set on purpose although SaveToTag leaves it out: the loaded copy must have this field empty.
    n.EdiPartyName = "not written";
    TScASN1ConstrainedTag t;
    ASSERT_TRUE(n.SaveToTag(&t));
    const Bytes enc = t.Encode();
    // SaveToTag makes the tag it is given a SEQUENCE, which is what LoadFromTag asks for; the SET
    // at the end of this test is refused.
    EXPECT_EQ(enc[0], 0x30);

    TScASN1ConstrainedTag back;
    back.LoadFromBuffer(enc.data(), int(enc.size()));
    TScGeneralName m;
    // The encoded SEQUENCE sits under the root as its first child, so the child is loaded and not
    // the root.
    ASSERT_TRUE(m.LoadFromTag(back.GetConstrained(0)));
    EXPECT_EQ(m.RFC822Name, n.RFC822Name);
    EXPECT_EQ(m.DNSName, n.DNSName);
    EXPECT_TRUE(SameDistinguishedName(*m.DirectoryName, *n.DirectoryName));
    EXPECT_EQ(m.UniformResourceIdentifier, n.UniformResourceIdentifier);
    EXPECT_EQ(m.IPAddress, n.IPAddress);
    EXPECT_EQ(m.RegisteredID, n.RegisteredID);
    EXPECT_EQ(m.EdiPartyName, "");

    TScASN1ConstrainedTag set;
    set.TagId = 0x31;
    EXPECT_FALSE(m.LoadFromTag(&set));
}

TEST(GeneralNames, AuxiliaryReaderStopsAtAMultiValuedSet)
{
    TScRelativeDistinguishedName n;
    TScAuxiliaryASNParser aux;
    // The first SET (31 14) holds two attributes, "a" and "b". The reader takes the first and then
    // stops for good, so neither "b" nor the country in the next SET arrives.
    aux.Parse(S("30233114300806035504031301613008060355040a130162310b3009060355040613024445"), &n);
    ASSERT_EQ(n.Count(), 1);
    EXPECT_EQ(n.GetValue(0), "a");
    EXPECT_EQ(n.GetTag(0), 4);

    TScRelativeDistinguishedName all;
    TScAuxiliaryASNParser aux2;
    // With one attribute in each SET nothing stops the reader, and both are added.
    aux2.Parse(S("30 19 31 0a 30 08 06 03 55 04 03 13 01 61 31 0b 30 09 06 03 55 04 06 13 02 44 45"), &all);
    ASSERT_EQ(all.Count(), 2);
    EXPECT_EQ(all.GetValue(1), "DE");
}

// ---- against libcrypto's reading of real certificates ----

struct X509Ptr {
    // The deleter is part of the pointer's type and has to be passed at construction; X509_free
    // then runs when the wrapper goes out of scope.
    std::unique_ptr<X509, decltype(&X509_free)> p{nullptr, X509_free};
    // d2i_X509 moves the pointer it is given, hence the local copy. If the bytes are no
    // certificate the result is null, so callers should check get() before use.
    explicit X509Ptr(const Bytes& der)
    {
        const unsigned char* q = der.data();
        p.reset(d2i_X509(nullptr, &q, long(der.size())));
    }
    X509* get() const { return p.get(); }
};

// The length is passed along because the content may contain zero bytes. The result is a copy and
// stays valid after the OpenSSL object is freed.
std::string AsStr(const ASN1_STRING* s)
{
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)), std::size_t(ASN1_STRING_length(s)));
}

// Content octets without tag and length, which is the form AddExtension and KindOf compare with.
std::string ObjBytes(const ASN1_OBJECT* o)
{
    return std::string(reinterpret_cast<const char*>(OBJ_get0_data(o)), OBJ_length(o));
}

// Adds the extensions in certificate order. That order matters where a kind occurs twice, since
// both are read into the same member.
void LoadExtensions(X509* x, TScCertificateExtensions& set)
{
    for (int i = 0; i < X509_get_ext_count(x); ++i) {
        X509_EXTENSION* e = X509_get_ext(x, i);
        set.AddExtension(ObjBytes(X509_EXTENSION_get_object(e)), X509_EXTENSION_get_critical(e) > 0,
                         AsStr(X509_EXTENSION_get_data(e)));
    }
}

// The last name of each kind, as our single name object keeps it.
void ExpectSameNames(GENERAL_NAMES* names, const TScGeneralName& ours, const char* what)
{
    TScGeneralName expected;
    // Directory names are counted, not replaced: our object appends the attributes of each one to
    // a single DirectoryName, while the string kinds keep just the last.
    int dirAttributes = 0;
    for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
        GENERAL_NAME* g = sk_GENERAL_NAME_value(names, i);
        switch (g->type) {
        case GEN_EMAIL: expected.RFC822Name = AsStr(g->d.rfc822Name); break;
        case GEN_DNS: expected.DNSName = AsStr(g->d.dNSName); break;
        case GEN_URI: expected.UniformResourceIdentifier = AsStr(g->d.uniformResourceIdentifier); break;
        case GEN_IPADD: expected.IPAddress = AsStr(g->d.iPAddress); break;
        case GEN_RID: expected.RegisteredID = ObjBytes(g->d.registeredID); break;
        case GEN_DIRNAME: dirAttributes += X509_NAME_entry_count(g->d.directoryName); break;
        default: break;
        }
    }
    EXPECT_EQ(ours.RFC822Name, expected.RFC822Name) << what;
    EXPECT_EQ(ours.DNSName, expected.DNSName) << what;
    EXPECT_EQ(ours.UniformResourceIdentifier, expected.UniformResourceIdentifier) << what;
    EXPECT_EQ(ToHex(B(ours.IPAddress)), ToHex(B(expected.IPAddress))) << what;
    EXPECT_EQ(ToHex(B(ours.RegisteredID)), ToHex(B(expected.RegisteredID))) << what;
    EXPECT_EQ(ours.DirectoryName->Count(), dirAttributes) << what;
}

TEST(CertificateExtensions, RealCertificatesReadAsLibcryptoReadsThem)
{
    for (const char* file : {"rsa-ca.der", "rsa-leaf.der", "names.der", "dsa-self.der"}) {
        SCOPED_TRACE(file);
        X509Ptr x(ReadFixture(file));
        ASSERT_TRUE(x.get());
        TScCertificateExtensions set;
        LoadExtensions(x.get(), set);

        // Which extensions are there, and their critical flags.
        std::uint32_t expectedIncluded = 0;
        for (int i = 0; i < X509_get_ext_count(x.get()); ++i) {
            X509_EXTENSION* e = X509_get_ext(x.get(), i);
            const int kind = TScCertificateExtensions::KindOf(ObjBytes(X509_EXTENSION_get_object(e)));
            // KindOf gives a negative number for an identifier it does not know. A fixture for
            // this test may therefore contain known extensions only; the shift below also needs a
            // valid bit number.
            ASSERT_GE(kind, 0);
            expectedIncluded |= 1u << kind;
            EXPECT_EQ(set.Member(kind)->Critical, X509_EXTENSION_get_critical(e) > 0);
        }
        EXPECT_EQ(set.Included, expectedIncluded);

        const std::uint32_t ku = X509_get_key_usage(x.get());
        // libcrypto reports UINT32_MAX when the certificate has no key usage extension, which
        // means unrestricted and would look like every bit set.
        if (ku != UINT32_MAX) {
            const auto& k = *set.KeyUsage;
            EXPECT_EQ(k.DigitalSignature, bool(ku & KU_DIGITAL_SIGNATURE));
            EXPECT_EQ(k.KeyEncipherment, bool(ku & KU_KEY_ENCIPHERMENT));
            EXPECT_EQ(k.KeyCertSign, bool(ku & KU_KEY_CERT_SIGN));
            EXPECT_EQ(k.CRLSign, bool(ku & KU_CRL_SIGN));
            EXPECT_EQ(k.NonRepudiation, bool(ku & KU_NON_REPUDIATION));
        }
        // X509_get_ext_d2i returns a newly decoded object, or null if the extension is absent, so
        // this and the similar blocks below are skipped for certificates without it. The caller
        // owns the object and has to free it with the function for its type.
        if (auto* bc = static_cast<BASIC_CONSTRAINTS*>(X509_get_ext_d2i(x.get(), NID_basic_constraints, nullptr,
                                                                          nullptr))) {
            EXPECT_EQ(set.BasicConstraints->CA, bc->ca != 0);
            // A missing limit is a null pointer in libcrypto and 0 on our side.
            EXPECT_EQ(set.BasicConstraints->PathLenConstraint, bc->pathlen ? int(ASN1_INTEGER_get(bc->pathlen)) : 0);
            BASIC_CONSTRAINTS_free(bc);
        }
        if (auto* eku = static_cast<EXTENDED_KEY_USAGE*>(X509_get_ext_d2i(x.get(), NID_ext_key_usage, nullptr,
                                                                            nullptr))) {
            const std::uint32_t xku = X509_get_extended_key_usage(x.get());
            EXPECT_EQ(set.ExtendedKeyUsage->ServerAuthentication, bool(xku & XKU_SSL_SERVER));
            EXPECT_EQ(set.ExtendedKeyUsage->ClientAuthentication, bool(xku & XKU_SSL_CLIENT));
            int custom = 0;
            for (int i = 0; i < sk_ASN1_OBJECT_num(eku); ++i) {
                const int nid = OBJ_obj2nid(sk_ASN1_OBJECT_value(eku, i));
                // Counts the usages that have no flag in our class. The list has to name exactly
                // those that do; when a new flag is added there, its NID belongs here too.
                custom += nid != NID_server_auth && nid != NID_client_auth && nid != NID_code_sign &&
                          nid != NID_email_protect && nid != NID_time_stamp;
            }
            EXPECT_EQ(set.ExtendedKeyUsage->CustomUsages.Count(), custom);
            // Frees the identifiers together with the stack; freeing just the stack would leak
            // them.
            sk_ASN1_OBJECT_pop_free(eku, ASN1_OBJECT_free);
        }
        if (auto* san = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(x.get(), NID_subject_alt_name, nullptr,
                                                                       nullptr))) {
            ExpectSameNames(san, *set.SubjectAlternativeName->Content, "subject alt name");
            GENERAL_NAMES_free(san);
        }
        // The X509_get0 functions lend a pointer into the certificate, so nothing is freed here or
        // in the next three checks, apart from the buffer the serial is encoded into.
        if (const ASN1_OCTET_STRING* ski = X509_get0_subject_key_id(x.get())) {
            EXPECT_EQ(ToHex(B(set.SubjectKeyIdentifier->KeyIdentifier)), ToHex(B(AsStr(ski))));
        }
        if (const ASN1_OCTET_STRING* akid = X509_get0_authority_key_id(x.get())) {
            EXPECT_EQ(ToHex(set.AuthorityKeyIdentifier->KeyIdentifier), ToHex(B(AsStr(akid))));
        }
        if (const GENERAL_NAMES* issuer = X509_get0_authority_issuer(x.get()))
            ExpectSameNames(const_cast<GENERAL_NAMES*>(issuer), *set.AuthorityKeyIdentifier->AuthorityCertIssuer,
                            "authority cert issuer");
        if (const ASN1_INTEGER* serial = X509_get0_authority_serial(x.get())) {
            // Ours is the content as encoded, with the sign byte; libcrypto keeps the magnitude.
            unsigned char* der = nullptr;
            // With a null pointer passed in, libcrypto allocates the buffer. Skipping two bytes
            // removes the tag and a one-byte length, which holds for serials of fewer than 128
            // content bytes: 02 02 00 ff leaves 00 ff.
            const int n = i2d_ASN1_INTEGER(serial, &der);
            EXPECT_EQ(ToHex(B(set.AuthorityKeyIdentifier->AuthorityCertSerial)), ToHex(Bytes(der + 2, der + n)));
            OPENSSL_free(der);
        }
        if (auto* dps = static_cast<CRL_DIST_POINTS*>(X509_get_ext_d2i(x.get(), NID_crl_distribution_points,
                                                                        nullptr, nullptr))) {
            ASSERT_EQ(set.CRLDistributionPoints->Count(), sk_DIST_POINT_num(dps));
            for (int i = 0; i < sk_DIST_POINT_num(dps); ++i) {
                DIST_POINT* d = sk_DIST_POINT_value(dps, i);
                // Type 0 is the full name. For a relative name the union below would hold another
                // member, so reading fullname is valid only after this check.
                ASSERT_TRUE(d->distpoint && d->distpoint->type == 0);
                GENERAL_NAMES* full = d->distpoint->name.fullname;
                const TScGeneralNames& ours = *set.CRLDistributionPoints->GetItem(i)->DistributionPoint;
                // Asserted, not just expected, because the loop below indexes both lists with the
                // same number.
                ASSERT_EQ(ours.Count(), sk_GENERAL_NAME_num(full));
                for (int k = 0; k < ours.Count(); ++k)
                    EXPECT_EQ(ours.GetItem(k)->UniformResourceIdentifier,
                              AsStr(sk_GENERAL_NAME_value(full, k)->d.uniformResourceIdentifier));
            }
            CRL_DIST_POINTS_free(dps);
        }
        if (auto* aia = static_cast<AUTHORITY_INFO_ACCESS*>(X509_get_ext_d2i(x.get(), NID_info_access, nullptr,
                                                                              nullptr))) {
            ASSERT_EQ(set.AuthorityInformationAccess->Count(), sk_ACCESS_DESCRIPTION_num(aia));
            for (int i = 0; i < sk_ACCESS_DESCRIPTION_num(aia); ++i) {
                ACCESS_DESCRIPTION* ad = sk_ACCESS_DESCRIPTION_value(aia, i);
                const TScAccessDescription* ours = set.AuthorityInformationAccess->GetItem(i);
                EXPECT_EQ(ours->AccessMethod, ObjBytes(ad->method));
                // Reads the union member for a URI without looking at the type, so each access
                // location in the fixtures has to be a URI.
                EXPECT_EQ(ours->AccessLocation->UniformResourceIdentifier,
                          AsStr(ad->location->d.uniformResourceIdentifier));
            }
            AUTHORITY_INFO_ACCESS_free(aia);
        }
        if (auto* pols = static_cast<CERTIFICATEPOLICIES*>(X509_get_ext_d2i(x.get(), NID_certificate_policies,
                                                                             nullptr, nullptr))) {
            ASSERT_EQ(set.CertificatePolicies->Count(), sk_POLICYINFO_num(pols));
            for (int i = 0; i < sk_POLICYINFO_num(pols); ++i) {
                POLICYINFO* pi = sk_POLICYINFO_value(pols, i);
                const TScSinglePolicyInformation* ours = set.CertificatePolicies->GetItem(i);
                EXPECT_EQ(ours->PolicyIdentifier, ObjBytes(pi->policyid));
                for (int q = 0; q < sk_POLICYQUALINFO_num(pi->qualifiers); ++q) {
                    POLICYQUALINFO* qi = sk_POLICYQUALINFO_value(pi->qualifiers, q);
                    // Whatever is not a CPS pointer is taken for a user notice. The fixtures must
                    // hold no third kind of qualifier, and their notices need both a text and a
                    // reference, since both are read without a null check.
                    if (OBJ_obj2nid(qi->pqualid) == NID_id_qt_cps) {
                        EXPECT_EQ(ours->CPSURI, AsStr(qi->d.cpsuri));
                    } else {
                        USERNOTICE* un = qi->d.usernotice;
                        EXPECT_EQ(ours->UserNotice->ExplicitText, AsStr(un->exptext));
                        EXPECT_EQ(ours->UserNotice->Organization, AsStr(un->noticeref->organization));
                        // The count has to agree before the loop, as GetNoticeNumber raises on an
                        // index past the end.
                        ASSERT_EQ(ours->UserNotice->NoticeNumbersCount(),
                                  sk_ASN1_INTEGER_num(un->noticeref->noticenos));
                        for (int k = 0; k < ours->UserNotice->NoticeNumbersCount(); ++k)
                            EXPECT_EQ(ours->UserNotice->GetNoticeNumber(k),
                                      ASN1_INTEGER_get(sk_ASN1_INTEGER_value(un->noticeref->noticenos, k)));
                    }
                }
            }
            sk_POLICYINFO_pop_free(pols, POLICYINFO_free);
        }
        if (auto* pkup = static_cast<PKEY_USAGE_PERIOD*>(X509_get_ext_d2i(x.get(), NID_private_key_usage_period,
                                                                           nullptr, nullptr))) {
            // The decoded object only shows that the extension is there; the expected times are
            // fixed. A fixture with this extension must therefore use exactly these two dates.
            EXPECT_EQ(DateTimeToStr(set.PrivateKeyUsagePeriod->NotBefore), DateTimeToStr(EncodeDateTime(2024, 1, 2, 3, 4, 5, 0)));
            EXPECT_EQ(DateTimeToStr(set.PrivateKeyUsagePeriod->NotAfter), DateTimeToStr(EncodeDateTime(2030, 6, 7, 8, 9, 10, 0)));
            PKEY_USAGE_PERIOD_free(pkup);
        }
        if (auto* ct = static_cast<ASN1_BIT_STRING*>(X509_get_ext_d2i(x.get(), NID_netscape_cert_type, nullptr,
                                                                        nullptr))) {
            std::uint8_t expected = 0;
            // ASN1_BIT_STRING_get_bit counts from the top bit, so 0 is the SSL client and 1 the
            // server. Further bits are not translated, and a fixture that sets one would fail the
            // comparison.
            if (ASN1_BIT_STRING_get_bit(ct, 0))
                expected |= nctSSLClient;
            if (ASN1_BIT_STRING_get_bit(ct, 1))
                expected |= nctSSLServer;
            EXPECT_EQ(set.NetscapeCertType->CertType, expected);
            ASN1_BIT_STRING_free(ct);
        }
        if (auto* c = static_cast<ASN1_IA5STRING*>(X509_get_ext_d2i(x.get(), NID_netscape_comment, nullptr, nullptr))) {
            EXPECT_EQ(set.NetscapeComment->Content, AsStr(c));
            ASN1_IA5STRING_free(c);
        }
    }
}

TEST(CertificateExtensions, MutatedValuesReadOrRaiseOnlyTheASN1Errors)
{
    // A fixed seed repeats the same damage on each run, so a failure can be reproduced.
    Random rnd(77);
    for (const char* file : {"rsa-leaf.der", "names.der", "rsa-ca.der"}) {
        X509Ptr x(ReadFixture(file));
        for (int i = 0; i < X509_get_ext_count(x.get()); ++i) {
            X509_EXTENSION* e = X509_get_ext(x.get(), i);
            const std::string oid = ObjBytes(X509_EXTENSION_get_object(e));
            const std::string value = AsStr(X509_EXTENSION_get_data(e));
            for (int n = 0; n < 300; ++n) {
                std::string m = value;
                // One to three bytes are overwritten. Tags, lengths and content are hit alike, and
                // a byte may by chance get its old value again.
                const int edits = 1 + int(rnd.Below(3));
                for (int k = 0; k < edits; ++k)
                    m[rnd.Below(std::uint32_t(m.size()))] = char(rnd.Below(256));
                // About one value in four is also cut to a random shorter length, down to nothing,
                // so that declared lengths run past the end.
                if (rnd.Below(4) == 0)
                    m.resize(rnd.Below(std::uint32_t(m.size())));
                // A new set for each attempt, so that a half-read value cannot influence the next
                // one.
                TScCertificateExtensions set;
                // What was read is not checked, only how it ends: normally or with one of these
                // two errors. Another exception or a crash fails the test.
                try {
                    set.AddExtension(oid, false, m);
                } catch (const EASN1Error&) {
                } catch (const EASN1ReadError&) {
                }
            }
        }
    }
}

} // namespace
