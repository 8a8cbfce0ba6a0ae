/*
 * Checks small helpers against fixed examples and, for object identifiers and UTF-16 text, against
 * an independent reference: OpenSSL encodes the identifiers and iconv converts the same text. The
 * remaining cases pin down what happens at the edges, such as odd lengths, lone surrogates,
 * impossible dates and the ownership of list items. The tests share no state, so they can run in
 * any order.
 */
#include "crypto/ScUtils.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <openssl/objects.h>

#include <random>
#include <string>
#include <vector>

namespace {

TEST(ScUtils, ByteOrderHelpers)
{
    EXPECT_EQ(SwapUInt32(0x01020304u), 0x04030201u);
    std::uint8_t odd[5] = {1, 2, 3, 4, 5};
    // Bytes swap in pairs, so of five the last has no partner and stays: 1 2 3 4 5 becomes 2 1 4 3
    // 5. A size of 1 therefore changes nothing.
    SwapBytes16(odd, 5);
    EXPECT_EQ(TBytes(odd, odd + 5), (TBytes{2, 1, 4, 3, 5}));
    SwapBytes16(odd, 1);
    SwapBytes16(nullptr, 0);
    EXPECT_EQ(odd[0], 2);

    const TBytes a{1, 2, 3};
    EXPECT_TRUE(SameBuffer(CloneBuffer(a), a));
    EXPECT_FALSE(SameBuffer(a, TBytes{1, 2}));
    EXPECT_TRUE(EmptyBuffer().empty());
}

// The identifiers' content octets agree with OpenSSL's encoding of the dotted forms.
TEST(ScUtils, AlgorithmIdentifiersMatchTheirObjectIdentifiers)
{
    // OBJ_get0_data points into the object and covers the content octets without tag and length,
    // so they are copied before the object is freed.
    auto encoded = [](const char* dotted) {
        ASN1_OBJECT* obj = OBJ_txt2obj(dotted, 1);
        const unsigned char* data = OBJ_get0_data(obj);
        TBytes r(data, data + OBJ_length(obj));
        ASN1_OBJECT_free(obj);
        return r;
    };
    struct Case {
        std::uint16_t id;
        const char* oid;
    };
    // The last arc cannot be worked out from the number: 0x7203 ends in 3 but 0x7204 ends in 5,
    // and the identifier ending in 4 is unknown (0x7FFF).
    for (const Case& c : {Case{0x7201, "1.2.840.113549.1.12.1.1"}, Case{0x7202, "1.2.840.113549.1.12.1.2"},
                          Case{0x7203, "1.2.840.113549.1.12.1.3"}, Case{0x7204, "1.2.840.113549.1.12.1.5"},
                          Case{0x7205, "1.2.840.113549.1.12.1.6"}}) {
        EXPECT_EQ(GetOIDByPBEAlgorithm(c.id), encoded(c.oid)) << c.oid;
        EXPECT_EQ(GetPBEAlgorithmByOID(encoded(c.oid)), c.id) << c.oid;
    }
    EXPECT_EQ(GetOIDByPKAlgorithm(0), encoded("1.2.840.113549.1.1.1"));
    EXPECT_EQ(GetOIDByPKAlgorithm(4), encoded("1.2.840.10040.4.1"));
    EXPECT_EQ(GetOIDByPKAlgorithm(6), encoded("1.2.840.10046.2.1"));
    EXPECT_TRUE(GetOIDByPKAlgorithm(1).empty());
    EXPECT_TRUE(GetOIDByPBEAlgorithm(0x7FFF).empty());
    EXPECT_EQ(GetPBEAlgorithmByOID(encoded("1.2.840.113549.1.12.1.4")), 0x7FFF);
    EXPECT_EQ(GetPBEAlgorithmByOID({}), 0x7FFF);
}

TEST(ScUtils, Utf16ConversionEdgeCases)
{
    struct Case {
        std::u16string source;
        bool lenient;
        bool bom;
        std::string expected;
        int result;
    };
    const std::vector<Case> cases = {
        {u"A\u00E4\u20AC", false, false, "A\xC3\xA4\xE2\x82\xAC", 0},
        {{0xD83D, 0xDE00}, false, false, "\xF0\x9F\x98\x80", 0},
        {{0xD800}, false, false, "\xED\xA0\x80", 0},        // high surrogate last: as it stands
        {{0x41, 0xDC00, 0x42}, false, false, "A", 3},        // lone low surrogate ends the conversion
        {{0x41, 0xD800, 0x42}, false, false, "A", 3},        // high surrogate without its partner
        {{0xDC00}, true, false, "\xED\xB0\x80", 0},
        {{0xD800, 0x42}, true, false, "\xED\xA0\x80" "B", 0},
        {u"x", false, true, "\xEF\xBB\xBFx", 0},
        {{0xFEFF, 0x78}, false, true, "\xEF\xBB\xBFx", 0},  // already starts with the mark
        {u"", false, false, "", 0},
    };
    for (const Case& c : cases) {
        // Starting with text in the target shows that it is replaced, not appended to, even by an
        // empty source. On result 3 it holds what came before the bad unit.
        std::string target = "old";
        EXPECT_EQ(ConvertUTF16ToUTF8(c.source, target, c.lenient, c.bom), c.result) << c.expected;
        EXPECT_EQ(target, c.expected);
    }
}

TEST(ScUtils, Utf16ConversionAgreesWithIconv)
{
    // The explicit LE name makes iconv read the units as they lie in memory on a little-endian
    // machine, without expecting a byte order mark.
    iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
    ASSERT_NE(cd, iconv_t(-1));
    std::mt19937 rng(31);
    for (int n = 0; n < 500; ++n) {
        std::u16string s;
        const int len = int(rng() % 40);
        for (int i = 0; i < len; ++i) {
            switch (rng() % 4) {
            case 0: s += char16_t(rng() % 0x80); break;
            case 1: s += char16_t(0x80 + rng() % 0x780); break;
            case 2: {
                char16_t c = char16_t(0x800 + rng() % 0xF800);
                if (c >= 0xD800 && c <= 0xDFFF)
                    c = 0xE000;
                s += c;
                break;
            }
            default: {
                // Example: 0x1F600 less 0x10000 is 0xF600; its upper ten bits 0x3D give 0xD83D and
                // its lower ten 0x200 give 0xDE00.
                const std::uint32_t cp = 0x10000 + rng() % 0x100000;
                s += char16_t(0xD800 + ((cp - 0x10000) >> 10));
                s += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
            }
            }
        }
        std::string ours;
        ASSERT_EQ(ConvertUTF16ToUTF8(s, ours, false, false), 0);
        std::string in(reinterpret_cast<const char*>(s.data()), s.size() * 2);
        // Four bytes per unit is more than UTF-8 can need, so iconv does not run out of room; what
        // it leaves unused is cut off below.
        std::string out(s.size() * 4 + 4, '\0');
        char* ip = in.data();
        char* op = out.data();
        std::size_t il = in.size(), ol = out.size();
        ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), std::size_t(-1));
        out.resize(out.size() - ol);
        ASSERT_EQ(ours, out) << n;
    }
    iconv_close(cd);
}

TEST(ScUtils, CertificateTimes)
{
    struct Case {
        const char* text;
        bool generalized;
        TDateTime expected;
    };
    // The two-digit year 49 means 2049 and 50 means 1950. Zone offsets and fractions are not
    // applied: 12:00 with +0100 stays 12:00. An unreadable year counts as 00, and a UTCTime too
    // short for a date gives 0.
    const std::vector<Case> cases = {
        {"491231235959Z", false, EncodeDateTime(2049, 12, 31, 23, 59, 59, 0)},
        {"500101000000Z", false, EncodeDateTime(1950, 1, 1, 0, 0, 0, 0)},
        {"9912311200+0100", false, EncodeDateTime(1999, 12, 31, 12, 0, 0, 0)},  // no seconds: 0
        {"0102", false, 0},
        {"xx0203", false, EncodeDate(2000, 2, 3)},
        {"20380119031408Z", true, EncodeDateTime(2038, 1, 19, 3, 14, 8, 0)},
        {"20380119031408.123Z", true, EncodeDateTime(2038, 1, 19, 3, 14, 8, 0)},
        {"19991231", true, EncodeDate(1999, 12, 31)},
    };
    for (const Case& c : cases) {
        const TDateTime got = c.generalized ? GeneralizedTimeToDateTime(c.text) : UTCTimeToDateTime(c.text);
        EXPECT_DOUBLE_EQ(got, c.expected) << c.text;
    }
    // Impossible dates and times from a certificate end with the conversion error.
    for (const char* bad : {"491332000000Z", "490230000000Z", "491231250000Z", "491231236000Z"})
        EXPECT_THROW(UTCTimeToDateTime(bad), EConvertError) << bad;
    EXPECT_THROW(GeneralizedTimeToDateTime(""), EConvertError);
    EXPECT_THROW(GeneralizedTimeToDateTime("20381301000000Z"), EConvertError);
}

// Keeps a count of living instances in the caller's variable, so a leaked item leaves it above
// zero and one freed twice takes it too low.
struct Tracked {
    explicit Tracked(int& alive) : alive_(alive) { ++alive_; }
    ~Tracked() { --alive_; }
    int& alive_;
};

TEST(ScObjectList, FreesItemsOnlyWhileOwningThem)
{
    int alive = 0;
    {
        TScObjectList<Tracked> list;
        EXPECT_TRUE(list.OwnsObjects);
        EXPECT_EQ(list.Add(new Tracked(alive)), 0);
        EXPECT_EQ(list.Add(new Tracked(alive)), 1);
        list.Add(new Tracked(alive));
        list.Delete(1);
        EXPECT_EQ(alive, 2);
        EXPECT_EQ(list.Count(), 2);
        EXPECT_THROW(list.GetItem(2), EListError);
        EXPECT_THROW(list.Delete(-1), EListError);

        Tracked kept(alive);
        // The item lives on the stack, so the list must not own it while it is added and removed;
        // ownership comes back only once it is out, for the destructor to free the two heap items.
        list.OwnsObjects = false;
        list.Add(&kept);
        list.Delete(2);
        EXPECT_EQ(alive, 3);
        list.OwnsObjects = true;
    }
    EXPECT_EQ(alive, 0);

    Tracked* obj = new Tracked(alive);
    FreeAndNilObject(obj);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(alive, 0);
}

} // namespace
