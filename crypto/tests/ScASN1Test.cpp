/*
 * Runs the streaming ASN.1 parser and the tag tree over hand-written byte strings, malformed input
 * and real certificates. EventLog feeds a parser through OnRead and turns its OnTag calls into a
 * line of text, which is compared with the expected one. The tree tests load bytes into a
 * TScASN1ConstrainedTag, inspect its children and encode them again. The table badCases goes
 * through both readers, and OurWalk flattens a tree so that it can be compared with OpenSSL's view
 * element by element.
 */
#include "crypto/ScASN1.h"
#include "crypto/ScASN1Tree.h"
#include "crypto/tests/CertTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace zv::test;

// Feeds a byte string to a parser and records every tag event as text.
struct EventLog {
    Bytes data;
    std::size_t pos = 0;
    std::vector<std::string> events;
    TScASN1Parser parser;
    // Optional: which events (by number) the handler silences.
    std::function<bool(int)> silence;

    explicit EventLog(const Bytes& d, bool reportEoc = false) : data(d)
    {
        parser.ReportEndOfContents = reportEoc;
        // Both handlers hold this, so an EventLog has to stay where it was built; the parser in a
        // copy would still use the old object.
        parser.OnRead = [this](TScASN1Parser*, void* buf, int& size) {
            // size comes in as the number of bytes wanted and goes out as the number delivered,
            // which is smaller near the end of the data and 0 at the end.
            const int n = std::min<int>(size, int(data.size() - pos));
            std::memcpy(buf, data.data() + pos, std::size_t(n));
            pos += std::size_t(n);
            size = n;
        };
        parser.OnTag = [this](TScASN1Parser*, std::uint8_t cls, bool cons, const std::uint8_t* tag, int tagSize,
                              int size, const std::uint8_t* content, std::uint8_t bitRest, bool& cont) {
            // Class, cons or prim, tag number in hex and size, then content and unused bits if
            // there are any: BIT STRING 03 02 07 80 becomes "c0 prim t03 s1 d80 b7". A null tag
            // pointer prints as t-.
            std::string e = "c" + std::to_string(cls) + (cons ? " cons" : " prim");
            e += " t" + (tag ? ToHex(tag, std::size_t(tagSize)) : std::string("-"));
            e += " s" + std::to_string(size);
            if (content)
                e += " d" + ToHex(content, std::size_t(size));
            if (bitRest)
                e += " b" + std::to_string(bitRest);
            // The number of events so far is the index of this one, counted from 0. A silenced
            // event is still logged itself.
            if (silence && silence(int(events.size())))
                cont = false;
            events.push_back(e);
        };
    }
    std::string Run()
    {
        parser.Parse();
        std::string all;
        for (const auto& e : events)
            all += (all.empty() ? "" : " | ") + e;
        return all;
    }
};

TEST(ASN1Parser, ReportsTagsAsTheReaderSeesThem)
{
    // In the expected text "c0 prim t- s0" is the end of a definite SEQUENCE; an empty SEQUENCE
    // gets no such event. An end-of-contents marker shows up as class 4, a value that the two
    // class bits of a real tag can't produce.
    struct Case {
        const char* der;
        bool reportEoc;
        const char* events;
    } cases[] = {
        // INTEGER content reaches the event least significant byte first.
        {"02 02 01 00", false, "c0 prim t02 s2 d0001"},
        // BIT STRING: the unused-bit count is split off.
        {"03 02 07 80", false, "c0 prim t03 s1 d80 b7"},
        // Only the universal INTEGER is reversed; a context-specific [2] arrives as encoded.
        {"82 03 61 62 63", false, "c2 prim t02 s3 d616263"},
        // A SEQUENCE reports its children, then its end.
        {"30 06 02 01 05 04 01 41", false, "c0 cons t10 s6 | c0 prim t02 s1 d05 | c0 prim t04 s1 d41 | c0 prim t- s0"},
        // Indefinite length: the children follow as further tags; the end marker only when asked for.
        {"30 80 02 01 05 00 00", false, "c0 cons t10 s0 | c0 prim t02 s1 d05"},
        {"30 80 02 01 05 00 00", true, "c0 cons t10 s0 | c0 prim t02 s1 d05 | c4 prim t00 s0"},
        // Empty primitive and empty constructed tags; an empty BIT STRING reads no byte of the next tag.
        {"05 00 30 00 03 00 01 01 ff", false, "c0 prim t05 s0 | c0 cons t10 s0 | c0 prim t03 s0 | c0 prim t01 s1 dff"},
        // Long length forms, up to four length bytes.
        {"04 81 01 41 04 84 00 00 00 01 42", false, "c0 prim t04 s1 d41 | c0 prim t04 s1 d42"},
        // A tag number of 31 and more in the high-tag-number form: 0x81 0x00 is 128.
        {"9f 81 00 01 07 bf 1f 00", false, "c2 prim t80 s1 d07 | c2 cons t1f s0"},
        // Application and private classes.
        {"41 01 01 c2 00", false, "c1 prim t01 s1 d01 | c3 prim t02 s0"},
    };
    for (const auto& c : cases) {
        EventLog log(FromHex(c.der), c.reportEoc);
        EXPECT_EQ(log.Run(), c.events) << c.der;
    }
}

TEST(ASN1Parser, SilencedTagHidesItsChildrenAndItsEnd)
{
    EventLog log(FromHex("30 08 30 03 02 01 01 02 01 02"));
    log.silence = [](int n) { return n == 1; }; // the inner SEQUENCE
    // The inner SEQUENCE is event 1 and stays in the text. Its INTEGER 1 and its end event are
    // gone, while INTEGER 2 belongs to the outer SEQUENCE and is reported.
    EXPECT_EQ(log.Run(), "c0 cons t10 s8 | c0 cons t10 s3 | c0 prim t02 s1 d02 | c0 prim t- s0");
}

TEST(ASN1Parser, ParseTagReturnsTheBytesOfOneTag)
{
    EventLog log(FromHex("30 06 02 01 05 04 01 41 00 00 05 00"));
    // The result covers header and content, 2 + 6 = 8 for the SEQUENCE. The end marker 00 00 and
    // the NULL 05 00 take 2 each, and -1 says that no data is left.
    EXPECT_EQ(log.parser.ParseTag(true), 8);
    EXPECT_EQ(log.parser.ParseTag(true), 2);
    EXPECT_EQ(log.parser.ParseTag(true), 2);
    EXPECT_EQ(log.parser.ParseTag(true), -1);
}

// One malformed input with the error it must cause. For 30 02 02 01 05 the two readers differ: the
// parser sees a 3-byte INTEGER run past a 2-byte SEQUENCE, while the tree gets only 02 01 and
// finds the content byte missing.
struct BadCase {
    const char* der;
    const char* message;
    bool readError; // EASN1ReadError rather than EASN1Error
    // The tree loads a constructed tag's content on its own, within the claimed length, so an overrun
    // shows there as a short read.
    const char* treeMessage = nullptr;
    // Counts only when treeMessage is set; otherwise the tree has to fail with the same message
    // and type as the parser.
    bool treeReadError = false;
};

const BadCase badCases[] = {
    {"04 80 00 00", "Invalid ASN1 sequence", false},
    {"00 01", "Invalid ASN1 Sequence", false},
    {"04 85 00 00 00 00 01 00", "Block size too large", false},
    // A four-byte length beyond a signed 32-bit size would turn negative.
    {"04 84 80 00 00 00", "Block size too large", false},
    {"30 84 ff ff ff ff", "Block size too large", false},
    {"30 04 02 01 05", "Unexpected stream end", false},
    {"30 02 02 01 05", "Invalid stream data", false, "Invalid ASN1 sequence", true},
    {"02 05 01 02", "Invalid ASN1 sequence", true},
    {"02", "Invalid ASN1 sequence", true},
    {"1f 81", "Invalid ASN1 sequence", true},
    {"04 82 01", "Invalid ASN1 sequence", true},
    // A huge claimed length with a few bytes behind it: a short read, not a huge allocation.
    {"04 84 7f ff ff ff 41 42", "Invalid ASN1 sequence", true},
    // Types that exist only in primitive form: a constructed one has no content to read.
    {"21 03 01 01 ff", "Invalid ASN1 sequence", false},
    {"30 04 21 02 01 00", "Invalid ASN1 sequence", false},
    {"22 03 02 01 05", "Invalid ASN1 sequence", false},
    {"25 00", "Invalid ASN1 sequence", false},
    {"26 03 04 01 2a", "Invalid ASN1 sequence", false},
    {"2a 00", "Invalid ASN1 sequence", false},
};

// Checks both the type and the text of the error. Finishing without an exception is a failure, and
// an exception of another type passes through to gtest, which fails the test.
template <class F>
void ExpectBad(const BadCase& c, F run)
{
    try {
        run();
        ADD_FAILURE() << c.der << ": no error";
    } catch (const EASN1ReadError& e) {
        EXPECT_TRUE(c.readError) << c.der;
        EXPECT_EQ(e.Message(), c.message) << c.der;
    } catch (const EASN1Error& e) {
        EXPECT_FALSE(c.readError) << c.der;
        EXPECT_EQ(e.Message(), c.message) << c.der;
    }
}

TEST(ASN1Parser, MalformedInputEndsInTheDefinedError)
{
    for (const auto& c : badCases) {
        ExpectBad(c, [&] { EventLog(FromHex(c.der)).Run(); });
        BadCase tc = c;
        if (c.treeMessage) {
            tc.message = c.treeMessage;
            tc.readError = c.treeReadError;
        }
        ExpectBad(tc, [&] {
            TScASN1ConstrainedTag t;
            const Bytes d = FromHex(c.der);
            t.LoadFromBuffer(d.data(), int(d.size()));
        });
    }
}

TEST(ASN1Parser, OverlongTagNumberIsRefused)
{
    // 1f opens the high-tag-number form and each ff says that more digits follow, so the number
    // takes 201 bytes. The closing 01 and the length 00 keep the rest well formed, which leaves
    // the size of the number as the reason to refuse it.
    Bytes d{0x1f};
    d.insert(d.end(), 200, 0xff);
    d.push_back(0x01);
    d.push_back(0x00);
    try {
        EventLog(d).Run();
        FAIL();
    } catch (const EASN1Error& e) {
        EXPECT_EQ(e.Message(), "Tag size too large");
    }
}

Bytes Nested(int levels, bool indefinite)
{
    // levels SEQUENCEs around an INTEGER, definite lengths built from the inside out.
    Bytes d = FromHex("02 01 05");
    for (int i = 0; i < levels; ++i) {
        // Each round wraps the result so far: the indefinite form adds 4 bytes, 30 80 before and
        // 00 00 after, and the definite form adds 6. With levels 0 the bare INTEGER comes back.
        Bytes outer{0x30};
        if (indefinite) {
            outer.push_back(0x80);
            outer.insert(outer.end(), d.begin(), d.end());
            outer.push_back(0);
            outer.push_back(0);
        } else {
            const std::size_t n = d.size();
            // The length always takes four bytes, highest first, even when it is small: the first
            // level has n = 3 and becomes 30 84 00 00 00 03 02 01 05.
            outer.insert(outer.end(), {0x84, std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8),
                                       std::uint8_t(n)});
            outer.insert(outer.end(), d.begin(), d.end());
        }
        d = std::move(outer);
    }
    return d;
}

TEST(ASN1Parser, DeepNestingIsRefusedNotRecursedInto)
{
    for (bool indefinite : {false, true}) {
        const Bytes ok = Nested(ASN1MaxNesting, indefinite);
        TScASN1ConstrainedTag fine;
        EXPECT_TRUE(fine.LoadFromBuffer(ok.data(), int(ok.size())));

        // 3000 has to lie above ASN1MaxNesting; raising that constant past it would make this case
        // load.
        const Bytes deep = Nested(3000, indefinite);
        TScASN1ConstrainedTag t;
        try {
            t.LoadFromBuffer(deep.data(), int(deep.size()));
            ADD_FAILURE() << "no error, indefinite " << indefinite;
        } catch (const EASN1Error& e) {
            EXPECT_EQ(e.Message(), "Nesting too deep");
        }
    }
    // The streaming reader alone keeps no state for indefinite lengths and needs no limit there.
    const Bytes deep = Nested(3000, true);
    EXPECT_NO_THROW(EventLog(deep).Run());
    const Bytes deepDefinite = Nested(3000, false);
    EXPECT_THROW(EventLog(deepDefinite).Run(), EASN1Error);
}

TEST(ASN1Tree, StoresAndWritesBackTheReaderTransformations)
{
    // The tree adjusts content by tag number, also for context-specific tags. For number 2 it
    // reverses the bytes, which restores an INTEGER but turns [2] 61 62 63 into 63 62 61. For
    // number 3 it puts a 0 byte in front, so an unused-bit count of 7 is written back as 0 and [3]
    // 01 02 grows to three bytes.
    struct Case {
        const char* der;
        const char* content; // of the first child
        const char* written;
    } cases[] = {
        {"02 02 01 00", "0100", "02 02 01 00"},
        {"03 02 07 80", "0080", "03 02 00 80"},
        {"82 03 61 62 63", "636261", "82 03 63 62 61"},
        {"83 02 01 02", "000102", "83 03 00 01 02"},
        {"04 00", "", "04 00"},
    };
    for (const auto& c : cases) {
        const Bytes in = FromHex(c.der);
        TScASN1ConstrainedTag t;
        ASSERT_TRUE(t.LoadFromBuffer(in.data(), int(in.size())));
        ASSERT_EQ(t.Count(), 1) << c.der;
        ASSERT_NE(t.GetSimple(0), nullptr);
        EXPECT_EQ(ToHex(t.GetSimple(0)->Content()), c.content) << c.der;
        EXPECT_EQ(t.GetField(0)->Parent, &t);
        EXPECT_EQ(ToHex(t.GetField(0)->Encode()), ToHex(FromHex(c.written))) << c.der;
    }
}

TEST(ASN1Tree, IndefiniteLengthRoundTrips)
{
    const Bytes in = FromHex("30 80 02 01 05 00 00");
    TScASN1ConstrainedTag t;
    ASSERT_TRUE(t.LoadFromBuffer(in.data(), int(in.size())));
    ASSERT_EQ(t.Count(), 1);
    auto* seq = t.GetConstrained(0);
    ASSERT_NE(seq, nullptr);
    EXPECT_TRUE(seq->UndefSize);
    EXPECT_EQ(seq->TagId, 0x30);
    ASSERT_EQ(seq->Count(), 1);
    EXPECT_EQ(seq->GetField(0)->Parent, seq);
    EXPECT_EQ(seq->Encode(), in);

    // Nested indefinite inside definite inside indefinite, with siblings after each.
    const Bytes mixed = FromHex("30 80 31 09 a0 80 05 00 00 00 01 01 00 04 01 41 00 00 02 01 07");
    // The first top-level SEQUENCE takes 18 bytes and holds a SET with 9 content bytes and an
    // OCTET STRING. The SET holds [0] with a NULL inside, then a BOOLEAN. The INTEGER 02 01 07 is
    // the second top-level element.
    TScASN1ConstrainedTag m;
    ASSERT_TRUE(m.LoadFromBuffer(mixed.data(), int(mixed.size())));
    ASSERT_EQ(m.Count(), 2);
    EXPECT_EQ(m.GetConstrained(0)->Count(), 2);
    EXPECT_EQ(m.GetConstrained(0)->GetConstrained(0)->GetConstrained(0)->Count(), 1);
    EXPECT_EQ(m.GetConstrained(0)->GetConstrained(0)->Count(), 2);
    int size = 0;
    // Without a buffer the call returns false and leaves the needed number of bytes in size, here
    // 18.
    EXPECT_FALSE(m.GetField(0)->SaveToBuffer(nullptr, size));
    Bytes out(std::size_t(size) + m.GetField(1)->Encode().size());
    ASSERT_TRUE(m.GetField(0)->SaveToBuffer(out.data(), size));
    const Bytes second = m.GetField(1)->Encode();
    std::memcpy(out.data() + size, second.data(), second.size());
    EXPECT_EQ(out, mixed);
}

TEST(ASN1Tree, LongTagNumbersRoundTrip)
{
    const Bytes in = FromHex("9f 81 00 01 07 bf 1f 03 02 01 01 5f 9f ff ff 7f 00");
    TScASN1ConstrainedTag t;
    ASSERT_TRUE(t.LoadFromBuffer(in.data(), int(in.size())));
    ASSERT_EQ(t.Count(), 3);
    // 0x1F is only the marker for a long number. The number itself is in LongTagNumber, lowest
    // byte first, so the digits 81 00 are stored as the single byte 80.
    EXPECT_EQ(t.GetField(0)->TagNum(), 0x1F);
    EXPECT_EQ(ToHex(t.GetField(0)->LongTagNumber), "80");
    EXPECT_EQ(ToHex(t.GetField(2)->LongTagNumber), "ffffff03"); // 0x3ffffff, little-endian
    Bytes out;
    for (int i = 0; i < t.Count(); ++i) {
        const Bytes e = t.GetField(i)->Encode();
        out.insert(out.end(), e.begin(), e.end());
    }
    EXPECT_EQ(ToHex(out), ToHex(in));
}

TEST(ASN1Tree, SaveToBufferAsksForRoomFirst)
{
    TScASN1ConstrainedTag root;
    // AddField returns the index of the new child, and the cast relies on false having made it a
    // simple tag.
    auto* s = static_cast<TScASN1SimpleTag*>(root.GetField(root.AddField(false)));
    s->TagId = 0x04;
    s->SetContent(Bytes(200, 0x5A));
    int size = 0;
    EXPECT_FALSE(s->SaveToBuffer(nullptr, size));
    // 200 is above 127, so the length needs the long form: 04 81 c8 and 200 content bytes make
    // 203.
    EXPECT_EQ(size, 203);

    Bytes out(203, 0xEE);
    size = 202;
    EXPECT_FALSE(s->SaveToBuffer(out.data(), size));
    EXPECT_EQ(size, 203);
    EXPECT_EQ(out, Bytes(203, 0xEE)) << "nothing is written when the room is short";
    size = 203;
    ASSERT_TRUE(s->SaveToBuffer(out.data(), size));
    EXPECT_EQ(ToHex(Bytes(out.begin(), out.begin() + 3)), "0481c8");

    // Lengths of 256 and more take two bytes; WriteHeader false writes the content alone.
    s->SetContent(Bytes(300, 1));
    const Bytes long300 = s->Encode();
    EXPECT_EQ(ToHex(Bytes(long300.begin(), long300.begin() + 4)), "0482012c");
    s->WriteHeader = false;
    EXPECT_EQ(s->Encode(), Bytes(300, 1));

    root.TagId = 0x30;
    // The child still has WriteHeader off, so the root holds 300 bare bytes behind its own header
    // 30 82 01 2c, which makes 304.
    EXPECT_EQ(root.Encode().size(), 304u);
}

TEST(ASN1Tree, EmptyBufferLoadsNothing)
{
    TScASN1ConstrainedTag t;
    EXPECT_TRUE(t.LoadFromBuffer(nullptr, 0));
    EXPECT_EQ(t.Count(), 0);
    EXPECT_EQ(t.GetField(0), nullptr);
    EXPECT_EQ(t.GetField(-1), nullptr);
}

TEST(ASN1Tree, ChildrenBeforeAnErrorStay)
{
    const Bytes in = FromHex("02 01 01 05 00 30 05 02 01 01");
    TScASN1ConstrainedTag t;
    EXPECT_THROW(t.LoadFromBuffer(in.data(), int(in.size())), EASN1Error);
    // The third element claims 5 bytes and has 3. Whether it stays as a partial child is left
    // open, so only the two complete ones are required.
    EXPECT_GE(t.Count(), 2);
    t.Clear();
    EXPECT_EQ(t.Count(), 0);
    // Loading again appends after what is there.
    const Bytes two = FromHex("05 00 05 00");
    t.LoadFromBuffer(two.data(), 4);
    t.LoadFromBuffer(two.data(), 4);
    EXPECT_EQ(t.Count(), 4);
}

TEST(ASN1Tree, SingleElementStopsAfterTheFirstElement)
{
    // used counts the bytes taken, with header and end marker: 30 80 02 01 05 00 00 is 7, and the
    // INTEGER behind it is not loaded. An empty buffer uses 0 bytes and adds no child.
    struct Case {
        const char* der;
        int used;
        int children;
    } cases[] = {
        {"30 03 02 01 05 30 00", 5, 1},
        {"30 80 02 01 05 00 00 02 01 07", 7, 1},
        {"02 01 05 02 01 07", 3, 1},
        {"30 00 05 00", 2, 1},
        {"", 0, 0},
    };
    for (const auto& c : cases) {
        const Bytes in = FromHex(c.der);
        TScASN1ConstrainedTag t;
        EXPECT_EQ(t.LoadFromBufferSingle(in.data(), int(in.size())), c.used) << c.der;
        EXPECT_EQ(t.Count(), c.children) << c.der;
    }
    const Bytes cut = FromHex("30 05 02 01");
    TScASN1ConstrainedTag t;
    EXPECT_THROW(t.LoadFromBufferSingle(cut.data(), int(cut.size())), EASN1Error);
}

// Walks our tree in document order the way the reference walk lists elements.
void OurWalk(const TScASN1ConstrainedTag& t, int depth, long& offset, std::vector<DerNode>& out)
{
    for (int i = 0; i < t.Count(); ++i) {
        const TScASN1CustomTag* c = t.GetField(i);
        const long total = long(c->Encode().size());
        long content;
        if (auto* ct = t.GetConstrained(i)) {
            Bytes all;
            for (int k = 0; k < ct->Count(); ++k) {
                const Bytes e = ct->GetField(k)->Encode();
                all.insert(all.end(), e.begin(), e.end());
            }
            content = long(all.size());
        } else {
            // For a BIT STRING this includes the count byte that the tree puts back in front, so
            // the length equals the one in the input: 03 02 07 80 gives 2.
            content = long(t.GetSimple(i)->Content().size());
        }
        // The header length is what remains of the total: for 30 03 02 01 05 that is 5 - 3 = 2.
        out.push_back({depth, offset, total - content, content, c->IsConstrained()});
        if (auto* ct = t.GetConstrained(i)) {
            // The children start right after the header. They advance this separate variable, so
            // the current level can still step on by total.
            long inner = offset + total - content;
            OurWalk(*ct, depth + 1, inner, out);
        }
        offset += total;
    }
}

TEST(ASN1Tree, RealCertificatesAndKeysMatchTheReferenceWalk)
{
    for (const char* name : {"rsa-ca.der", "rsa-leaf.der", "names.der", "dsa-self.der", "rsa-leaf-pkcs8.der",
                             "dsa-key.der", "rsa-ca-pkcs1.der"}) {
        const Bytes der = ReadFixture(name);
        std::vector<DerNode> ref;
        OpenSSLWalk(der.data(), der.data(), long(der.size()), 0, ref);

        TScASN1ConstrainedTag t;
        ASSERT_TRUE(t.LoadFromBuffer(der.data(), int(der.size()))) << name;
        std::vector<DerNode> ours;
        long offset = 0;
        OurWalk(t, 0, offset, ours);
        ASSERT_EQ(ours.size(), ref.size()) << name;
        for (std::size_t i = 0; i < ref.size(); ++i)
            EXPECT_EQ(ours[i], ref[i]) << name << " element " << i;
        // DER without primitive [2] tags outside OCTET STRINGs comes back byte for byte.
        EXPECT_EQ(t.GetField(0)->Encode(), der) << name;
    }
}

TEST(ASN1Tree, EveryTruncationOfACertificateIsAnError)
{
    const Bytes der = ReadFixture("rsa-leaf.der");
    // Starts at 1 because an empty buffer loads without error, and stops one byte short of the
    // whole certificate.
    for (std::size_t n = 1; n < der.size(); ++n) {
        TScASN1ConstrainedTag t;
        try {
            t.LoadFromBuffer(der.data(), int(n));
            ADD_FAILURE() << "prefix of " << n << " bytes loaded";
        } catch (const EASN1Error&) {
        } catch (const EASN1ReadError&) {
        }
        TScASN1ConstrainedTag s;
        EXPECT_ANY_THROW(s.LoadFromBufferSingle(der.data(), int(n)));
    }
}

} // namespace

namespace {

TEST(ASN1Tree, MutatedCertificatesLoadOrFailCleanly)
{
    const Bytes der = zv::test::ReadFixture("rsa-leaf.der");
    zv::test::Random rnd(0x5EED);
    for (int i = 0; i < 3000; ++i) {
        // Each round starts from the intact certificate, so at most four bytes differ, and the
        // fixed seed makes a failing round repeatable.
        Bytes m = der;
        const int edits = 1 + int(rnd.Below(4));
        for (int k = 0; k < edits; ++k)
            m[rnd.Below(std::uint32_t(m.size()))] = std::uint8_t(rnd.Below(256));
        TScASN1ConstrainedTag t;
        try {
            t.LoadFromBuffer(m.data(), int(m.size()));
            // Damaged bytes can still load, so the resulting tree must also survive being encoded.
            // The output isn't compared; a crash or another kind of exception is what fails here.
            for (int c = 0; c < t.Count(); ++c)
                (void)t.GetField(c)->Encode();
        } catch (const EASN1Error&) {
        } catch (const EASN1ReadError&) {
        }
    }
}

} // namespace
