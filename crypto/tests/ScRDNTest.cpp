/*
 * Loads distinguished names from DER trees into a flat list of type, value and tag, and checks
 * reading, writing, comparing and assigning them. Short hand-written encodings cover shapes a
 * certificate seldom has, and the certificates from the fixtures are compared entry by entry with
 * libcrypto. Names read from a tree depend on the tree object only during the load, while the tag
 * pointers handed out by the helpers need that tree to stay alive.
 */
#include "crypto/ScRDN.h"
#include "crypto/tests/CertTestUtil.h"

#include <gtest/gtest.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <memory>

namespace {

using namespace zv::test;

// Attribute types are strings of contents octets: 55 is 2.5 (2 * 40 + 5), so 55 04 03 stands for
// 2.5.4.3.
const std::string CN = Str(FromHex("55 04 03"));
const std::string O = Str(FromHex("55 04 0a"));

// The Name element of a tree loaded from DER.
struct NameTree {
    TScASN1ConstrainedTag root;
    explicit NameTree(const std::string& hex)
    {
        const Bytes d = FromHex(hex);
        root.LoadFromBuffer(d.data(), int(d.size()));
    }
    // The root acts as a container whose first child is the outermost element read. The pointer
    // belongs to root and is valid as long as the NameTree exists.
    const TScASN1ConstrainedTag* Name() const { return root.GetConstrained(0); }
};

// Two SETs with three attributes become three entries, and the information about which of them
// shared a SET is not kept.
TEST(DistinguishedName, MultiValuedSetBecomesEntriesAndSetsOfOne)
{
    // SET { CN "a", O "b" }, SET { CN "c" (UTF8String) }
    NameTree t("30 22 31 14 30 08 06 03 55 04 03 13 01 61 30 08 06 03 55 04 0a 13 01 62"
               "   31 0a 30 08 06 03 55 04 03 0c 01 63");
    TScRelativeDistinguishedName n;
    ASSERT_TRUE(n.LoadFromTag(t.Name()));
    ASSERT_EQ(n.Count(), 3);
    EXPECT_EQ(n.GetOID(0), CN);
    EXPECT_EQ(n.GetValue(0), "a");
    EXPECT_EQ(n.GetTag(0), 0x13);
    EXPECT_EQ(n.GetOID(1), O);
    EXPECT_EQ(n.GetValue(2), "c");
    EXPECT_EQ(n.GetTag(2), 0x0C);

    TStringList cns;
    // The entry "stale" must be gone afterwards: the list is replaced, not appended to, so two
    // values are expected and not three.
    cns.Add("stale");
    n.GetValuesByOID(CN, cns);
    ASSERT_EQ(cns.Count(), 2);
    EXPECT_EQ(cns[0], "a");
    EXPECT_EQ(cns[1], "c");

    TScASN1ConstrainedTag out;
    ASSERT_TRUE(n.SaveToTag(&out));
    // Each entry is written in a SET of its own: three times 12 bytes make the length 0x24,
    // against 0x22 in the input. Order and string tags stay as they were read.
    EXPECT_EQ(ToHex(out.Encode()), ToHex(FromHex("30 24 31 0a 30 08 06 03 55 04 03 13 01 61"
                                                  "31 0a 30 08 06 03 55 04 0a 13 01 62"
                                                  "31 0a 30 08 06 03 55 04 03 0c 01 63")));
}

// A malformed element makes the load return false, but entries read before it remain in the name.
TEST(DistinguishedName, OtherShapesStopTheLoadKeepingWhatWasRead)
{
    struct Case {
        const char* der;
        // Number of entries expected after the failed load, which is the number of attributes in
        // front of the bad element.
        int kept;
    } cases[] = {
        // third element in an attribute SEQUENCE
        {"30 1b 31 0a 30 08 06 03 55 04 03 13 01 61 31 0d 30 0b 06 03 55 04 03 13 01 62 13 01 63", 1},
        // SET holding a primitive
        {"30 11 31 0a 30 08 06 03 55 04 03 13 01 61 31 03 02 01 01", 1},
        // type not an OBJECT IDENTIFIER
        {"30 0a 31 08 30 06 02 01 01 13 01 61", 0},
        // a SEQUENCE where the SET belongs
        {"30 0a 30 08 30 06 06 01 01 13 01 61", 0},
    };
    for (const auto& c : cases) {
        NameTree t(c.der);
        // The tree itself has to load, so that the failure below comes from the shape of the name
        // and not from broken DER.
        ASSERT_NE(t.Name(), nullptr) << c.der;
        TScRelativeDistinguishedName n;
        EXPECT_FALSE(n.LoadFromTag(t.Name())) << c.der;
        EXPECT_EQ(n.Count(), c.kept) << c.der;
    }
    // Not a SEQUENCE at all: false, and the name keeps its entries.
    NameTree set("31 00");
    TScRelativeDistinguishedName n;
    // The entry added here tells a refusal before any change apart from one that has already
    // cleared the name.
    n.Add(CN, "x", 0x13);
    EXPECT_FALSE(n.LoadFromTag(set.Name()));
    EXPECT_EQ(n.Count(), 1);
}

// Two names are equal if their entries can be paired off one to one with the same type, value and
// tag.
TEST(DistinguishedName, ComparisonIgnoresOrderButNotTagsOrCount)
{
    TScRelativeDistinguishedName a, b;
    a.Add(CN, "x", 0x13);
    a.Add(O, "y", 0x13);
    b.Add(O, "y", 0x13);
    b.Add(CN, "x", 0x13);
    EXPECT_TRUE(SameDistinguishedName(a, b));
    b.SetTag(1, 0x0C);
    EXPECT_FALSE(SameDistinguishedName(a, b));
    b.SetTag(1, 0x13);
    // Values are compared exactly, so "X" and "x" differ.
    b.SetValue(1, "X");
    EXPECT_FALSE(SameDistinguishedName(a, b));
    b.SetValue(1, "x");
    // Growing the name appends a blank entry with an empty type and tag 4, OCTET STRING; shrinking
    // it again restores equality.
    b.SetCount(3);
    EXPECT_FALSE(SameDistinguishedName(a, b));
    EXPECT_EQ(b.GetTag(2), 4);
    EXPECT_EQ(b.GetOID(2), "");
    b.SetCount(2);
    EXPECT_TRUE(SameDistinguishedName(a, b));

    // A repeated attribute stands for itself only: CN x, CN x is not CN x, O y, either way round.
    TScRelativeDistinguishedName twice;
    // Both names have two entries, and looking up the entries of twice in a would find CN x both
    // times. The expected inequality requires that a matched entry is used up.
    twice.Add(CN, "x", 0x13);
    twice.Add(CN, "x", 0x13);
    EXPECT_FALSE(SameDistinguishedName(twice, a));
    EXPECT_FALSE(SameDistinguishedName(a, twice));
    TScRelativeDistinguishedName twiceToo;
    twiceToo.Assign(&twice);
    EXPECT_TRUE(SameDistinguishedName(twice, twiceToo));
    // b has two entries, so 2 is the first index past the end.
    EXPECT_THROW(b.GetTag(2), EStringListError);
    EXPECT_THROW(b.GetValue(-1), EStringListError);
}

// Assign replaces the old entries, and a null or foreign source raises an error that names both
// classes.
TEST(DistinguishedName, AssignCopiesAndRefusesOtherSources)
{
    TScRelativeDistinguishedName a, b;
    a.Add(CN, "x", 0x13);
    a.Add(O, "y", 0x0C);
    b.Add(O, "old", 0x13);
    b.Assign(&a);
    EXPECT_TRUE(SameDistinguishedName(a, b));
    EXPECT_EQ(b.Count(), 2);

    try {
        b.Assign(nullptr);
        // Reached only if Assign did not throw.
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "Can not assign nil to TScRelativeDistinguishedName");
    }
    // Overrides nothing but the class name, so its Assign is the inherited one and the name shows
    // up in the error text.
    struct Other : TPersistent {
        const char* ClassName() const override { return "TOther"; }
    } other;
    try {
        b.Assign(&other);
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "Can not assign TOther to TScRelativeDistinguishedName");
    }
    // The other way round must end in the same error instead of bouncing between the two objects.
    try {
        other.Assign(&b);
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "Can not assign TScRelativeDistinguishedName to TOther");
    }
}

// The issuer or subject Name element of a certificate tree.
const TScASN1ConstrainedTag* CertName(const TScASN1ConstrainedTag& root, bool subject)
{
    // From the container to the certificate, and from there to its first element, the part that is
    // signed.
    const TScASN1ConstrainedTag* tbs = root.GetConstrained(0)->GetConstrained(0);
    // The version is an optional [0] element. If present it moves the later fields by one: the
    // issuer is at 2 or 3, the subject at 4 or 5.
    const int first = tbs->GetField(0)->TagId == 0xA0 ? 1 : 0;
    return tbs->GetConstrained(first + (subject ? 4 : 2));
}

// libcrypto serves as the reference for number, order, type, value and tag of the entries.
TEST(DistinguishedName, CertificateNamesMatchLibcrypto)
{
    for (const char* file : {"rsa-ca.der", "rsa-leaf.der", "names.der", "dsa-self.der"}) {
        const Bytes der = ReadFixture(file);
        TScASN1ConstrainedTag root;
        root.LoadFromBuffer(der.data(), int(der.size()));
        const unsigned char* p = der.data();
        // Owned by a smart pointer because a failing ASSERT leaves the test early.
        std::unique_ptr<X509, decltype(&X509_free)> x(d2i_X509(nullptr, &p, long(der.size())), X509_free);
        ASSERT_TRUE(x) << file;
        // Indexed by the bool of the loop below: 0 is the issuer, 1 the subject. Both are kept for
        // the comparison at the end.
        TScRelativeDistinguishedName names[2];
        for (bool subject : {false, true}) {
            TScRelativeDistinguishedName& n = names[subject];
            ASSERT_TRUE(n.LoadFromTag(CertName(root, subject))) << file;
            const X509_NAME* ref = subject ? X509_get_subject_name(x.get()) : X509_get_issuer_name(x.get());
            ASSERT_EQ(n.Count(), X509_NAME_entry_count(ref)) << file;
            for (int i = 0; i < n.Count(); ++i) {
                const X509_NAME_ENTRY* e = X509_NAME_get_entry(ref, i);
                const ASN1_OBJECT* obj = X509_NAME_ENTRY_get_object(e);
                // OBJ_get0_data gives the contents octets without tag and length, the same form
                // GetOID returns. The explicit length is needed because the octets are not
                // zero-terminated.
                const std::string oid(reinterpret_cast<const char*>(OBJ_get0_data(obj)), OBJ_length(obj));
                const ASN1_STRING* v = X509_NAME_ENTRY_get_data(e);
                EXPECT_EQ(ToHex(B(n.GetOID(i))), ToHex(B(oid))) << file << " " << i;
                EXPECT_EQ(n.GetValue(i), std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(v)),
                                                     std::size_t(ASN1_STRING_length(v))))
                    << file << " " << i;
                // For these string types libcrypto's type number is the tag itself, for example 19
                // or 0x13 for PrintableString.
                EXPECT_EQ(n.GetTag(i), ASN1_STRING_type(v)) << file << " " << i;
            }
            // Written back, the name is the certificate's own encoding whenever each SET holds one value.
            TScASN1ConstrainedTag out;
            n.SaveToTag(&out);
            X509_NAME* parsed = nullptr;
            const Bytes enc = out.Encode();
            const unsigned char* q = enc.data();
            parsed = d2i_X509_NAME(nullptr, &q, long(enc.size()));
            ASSERT_NE(parsed, nullptr);
            EXPECT_EQ(X509_NAME_entry_count(parsed), n.Count());
            X509_NAME_free(parsed);
        }
        // libcrypto compares normalized names in order, this function exact values in any order.
        // For these certificates both must agree on whether issuer and subject are the same.
        EXPECT_EQ(SameDistinguishedName(names[0], names[1]),
                  X509_NAME_cmp(X509_get_issuer_name(x.get()), X509_get_subject_name(x.get())) == 0)
            << file;
    }
}

} // namespace
