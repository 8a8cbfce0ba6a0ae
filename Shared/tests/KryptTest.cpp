/*
 * Drives two storage formats from both ends through memory streams that each operation rewrites in
 * place, so a test fills a stream, runs one call and inspects the same stream afterwards. Pack
 * builds a packed file by compressing, prefixing a digest and encrypting, and Unpack runs the way
 * back. Later tests pin the exact bytes of typed values and then the record frames that carry such
 * values as an encrypted block. A Python script in a separate process reads what the C++ code
 * writes and the other way round, because a mistake made alike in writing and reading would pass
 * every round trip.
 */
#include "Shared/UnitKrypt.h"
#include "testsupport/PeerProcess.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

using zv::test::ReadWholeFile;
using zv::test::RunProgram;
using zv::test::ScratchDir;

namespace {

const std::string PassPhrase = "{0F3C6A1E-9B24-4D7E-A5C8-31E7B96D2F40}";
// The umlauts take two bytes each in UTF-8, so a character conversion anywhere on the way would
// show up as a difference.
const std::string Xml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Marktplaetze><Marktplatz ID=\"1\" Name=\"Grüße\"/></Marktplaetze>\n";
const std::string Oracle = std::string(ZV_TEST_DATA_DIR) + "/krypt_oracle.py";

// Takes ints so that values above 0x7F can stand in braces without a narrowing error. Zero bytes
// are kept, which a string built from a plain literal would lose.
std::string Bytes(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s += static_cast<char>(b);
    return s;
}

// Emptying first keeps the tail of a longer earlier text from surviving behind a shorter one. The
// position goes back to 0 because the operations under test read on from where the stream stands.
void Fill(TMemoryStream& s, const std::string& data)
{
    s.SetSize(0);
    s.SetPosition(0);
    s.WriteString(data);
    s.SetPosition(0);
}

// What the packing tool does: compress, put the digest in front, encrypt.
std::string Pack(const std::string& xml, const std::string& passPhrase)
{
    TMemoryStream s;
    Fill(s, xml);
    TStreamCompression::Compress(s, TCompressionLevel::clMax);
    // The digest covers the compressed bytes, not the XML, so it can only be taken after Compress.
    TMD5Digest digest = THashing::HashStream(s);
    TMemoryStream plain;
    plain.WriteBuffer(digest.data(), static_cast<std::int64_t>(digest.size()));
    plain.WriteString(s.DataString());
    // Encrypts in place: afterwards the stream holds salt, IV and cipher blocks instead of the
    // digest and payload.
    TKryptHelperPassPhrase(passPhrase).EncryptStream(plain);
    return plain.DataString();
}

// Errors pass through to the caller. The position is checked with EXPECT because the ASSERT macros
// return without a value and so cannot be used in a function that returns a string.
std::string Unpack(const std::string& file, const std::string& passPhrase)
{
    TMemoryStream s;
    Fill(s, file);
    TKryptCompressionUtils::DecryptAndDecompress(s, passPhrase);
    EXPECT_EQ(s.Position(), 0);
    return s.DataString();
}

// Writes two lower-case digits per byte, high half first: 0xA7 gives "a7". This is the form in
// which the key goes to the script on its command line.
std::string Hex(const TKryptKey& key)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (auto b : key) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

}  // namespace

TEST(StreamCompressionTest, RoundTripsAtEveryLevelAndSize)
{
    std::string big;
    // The values step by 138 modulo 251 (0, 138, 25, ...) and repeat after 251 bytes, so the data
    // has zero bytes and bytes above 0x7F and still compresses.
    for (int i = 0; i < 20000; ++i)
        big += static_cast<char>((i * 7919) % 251);
    for (const std::string& data : {std::string(), std::string("x"), Xml, big}) {
        for (auto level : {TCompressionLevel::clNone, TCompressionLevel::clFastest, TCompressionLevel::clDefault,
                           TCompressionLevel::clMax}) {
            TMemoryStream s;
            Fill(s, data);
            TStreamCompression::Compress(s, level);
            // Applies to clNone and to empty data as well: both still get the zlib wrapper.
            EXPECT_EQ(static_cast<unsigned char>(s.DataString()[0]) & 0x0F, 8);  // zlib header: deflate
            TStreamCompression::Decompress(s);
            EXPECT_EQ(s.DataString(), data);
            // Decompress leaves the position at the end, whereas DecryptAndDecompress leaves it at
            // 0. Whoever calls Decompress directly has to rewind before reading.
            EXPECT_EQ(s.Position(), s.Size());
        }
    }
}

TEST(StreamCompressionTest, RefusesWhatIsNoCompleteZlibStream)
{
    TMemoryStream s;
    Fill(s, Xml);
    TStreamCompression::Compress(s, TCompressionLevel::clDefault);
    const std::string packed = s.DataString();
    // The last case keeps all the compressed data and replaces only the final four bytes, where
    // zlib stores its checksum. Unpacking succeeds there and only the comparison at the end can
    // fail. An empty stream is an error too, not empty data.
    for (const std::string& bad : {std::string(), std::string("plain text"), packed.substr(0, packed.size() / 2),
                                   packed.substr(0, packed.size() - 4) + "XXXX"}) {
        Fill(s, bad);
        EXPECT_THROW(TStreamCompression::Decompress(s), EZDecompressionError) << bad.size();
    }
}

// A few hundred bytes of zlib stream can unpack to gigabytes: the unpacked size has a ceiling, and a
// stream beyond it is refused before it is all in memory, leaving the stream as it was.
TEST(StreamCompressionTest, UnpackingStopsAtItsCeiling)
{
    struct Case {
        std::size_t unpacked;
        std::size_t ceiling;
        bool refused;
    };
    const std::size_t defaultCeiling = TStreamCompression::MaxDecompressedSize;
    // The ceiling itself is still allowed: 4096 bytes pass at 4096 and 4097 do not. The last case
    // goes one byte past the built-in limit.
    for (const Case& c : {Case{4096, 4096, false}, Case{4097, 4096, true}, Case{1 << 20, 65536, true},
                          Case{defaultCeiling + 1, defaultCeiling, true}}) {
        TMemoryStream s;
        Fill(s, std::string(c.unpacked, '\0'));
        TStreamCompression::Compress(s, TCompressionLevel::clFastest);
        const std::string packed = s.DataString();
        if (c.refused) {
            EXPECT_THROW(TStreamCompression::Decompress(s, c.ceiling), EZDecompressionError) << c.unpacked;
            // A refusal must not leave half-unpacked data behind, so the stream still has to hold
            // the packed bytes.
            EXPECT_EQ(s.DataString(), packed) << c.unpacked;
        } else {
            TStreamCompression::Decompress(s, c.ceiling);
            EXPECT_EQ(s.Size(), std::int64_t(c.unpacked));
        }
    }
}

TEST(PassPhraseFileTest, DecryptsWhatWasPackedToTheXmlAtPositionZero)
{
    const std::string file = Pack(Xml, PassPhrase);
    EXPECT_EQ(Unpack(file, PassPhrase), Xml);
    // Fresh salt and IV every time: same length, other bytes.
    const std::string again = Pack(Xml, PassPhrase);
    EXPECT_EQ(again.size(), file.size());
    EXPECT_NE(again, file);
    // Behind salt and IV there are only whole cipher blocks.
    EXPECT_EQ((file.size() - KryptSaltSize - KryptIVSize) % KryptBlockSize, 0u);
}

TEST(PassPhraseFileTest, EveryChangedByteGivesAnErrorNeverOtherXml)
{
    const std::string file = Pack(Xml, PassPhrase);
    for (size_t i = 0; i < file.size(); ++i) {
        std::string damaged = file;
        // Flips the top bit at even offsets and the lowest bit at odd ones, so the byte is sure to
        // change. The loop runs over the whole file, salt and IV included, and whichever step
        // notices the damage has to report it as an EKryptError.
        damaged[i] = static_cast<char>(damaged[i] ^ (i % 2 ? 0x01 : 0x80));
        TMemoryStream s;
        Fill(s, damaged);
        EXPECT_THROW(TKryptCompressionUtils::DecryptAndDecompress(s, PassPhrase), EKryptError) << "byte " << i;
    }
}

TEST(PassPhraseFileTest, WrongOrEmptyPassPhraseAndCutStreams)
{
    const std::string file = Pack(Xml, PassPhrase);
    TMemoryStream s;
    Fill(s, file);
    EXPECT_THROW(TKryptCompressionUtils::DecryptAndDecompress(s, PassPhrase + "x"), EKryptError);

    // The empty pass phrase is refused before the stream is touched; blanks are a pass phrase.
    Fill(s, file);
    // Written out instead of EXPECT_THROW because the message matters too. FAIL returns from the
    // test and throws nothing, so the handler cannot swallow it.
    try {
        TKryptUtils::DecryptStreamWithHash(s, "");
        FAIL() << "no error";
    } catch (const EKryptError& e) {
        EXPECT_EQ(e.Message(), "TKryptHelperPassPhrase.Create: Passphrase is empty");
    }
    EXPECT_EQ(s.DataString(), file);
    EXPECT_THROW(TKryptHelperPassPhrase(""), EKryptError);
    EXPECT_NO_THROW(TKryptHelperPassPhrase(" "));

    // The lengths lie on and just below multiples of 16, such as 31 and 32. The last one takes a
    // single byte off a good file, which leaves its final cipher block incomplete.
    for (size_t size : {size_t(0), size_t(16), size_t(31), size_t(32), size_t(47), file.size() - 1}) {
        Fill(s, file.substr(0, size));
        EXPECT_THROW(TKryptUtils::DecryptStreamWithHash(s, PassPhrase), EKryptError) << size;
    }
}

TEST(PassPhraseFileTest, DigestMismatchHasItsOwnError)
{
    // A valid cipher stream whose digest does not fit its payload.
    TMemoryStream s;
    // Sixteen zero bytes stand where the digest belongs. Encryption and padding are valid, so
    // decryption succeeds and only the digest comparison can object.
    Fill(s, std::string(16, '\0') + "payload");
    TKryptHelperPassPhrase(PassPhrase).EncryptStream(s);
    try {
        TKryptUtils::DecryptStreamWithHash(s, PassPhrase);
        FAIL() << "no error";
    } catch (const EKryptHashError& e) {
        EXPECT_EQ(e.Message(), "TKryptUtils.DecryptStreamWithHash: Wrong Hash");
    }
    // Shorter than a digest.
    Fill(s, "short");
    TKryptHelperPassPhrase(PassPhrase).EncryptStream(s);
    // Five decrypted bytes cannot hold a 16-byte digest. This too counts as a hash error, not as a
    // read error.
    EXPECT_THROW(TKryptUtils::DecryptStreamWithHash(s, PassPhrase), EKryptHashError);
}

TEST(PassPhraseFileTest, IndependentReaderAndWriterAgree)
{
    ScratchDir dir;
    // Ours read by the independent script.
    std::string ours = dir.WriteFile("ours.dat", Pack(Xml, PassPhrase));
    std::string out = dir.WriteFile("ours.xml", "");
    // ASSERT, because the output file means nothing if the script failed.
    ASSERT_EQ(RunProgram({"python3", Oracle, "unpack", PassPhrase, ours, out}), 0);
    EXPECT_EQ(ReadWholeFile(out), Xml);
    // With a wrong pass phrase the script has to end with a non-zero exit code; which one does not
    // matter.
    ASSERT_EQ(RunProgram({"python3", Oracle, "unpack", PassPhrase + "x", ours, out}) == 0, false);

    // The script's read by ours.
    std::string xml = dir.WriteFile("theirs.xml", Xml);
    std::string theirs = dir.WriteFile("theirs.dat", "");
    ASSERT_EQ(RunProgram({"python3", Oracle, "pack", PassPhrase, xml, theirs}), 0);
    EXPECT_EQ(Unpack(ReadWholeFile(theirs), PassPhrase), Xml);
}

// ---- typed values -------------------------------------------------------------------------------

TEST(TypedValuesTest, IntegersTakeTheSmallestType)
{
    struct Case {
        std::int64_t value;
        std::string bytes;
    };
    // A type byte comes first, then the value with its low byte first. 127 still fits one signed
    // byte, 128 needs two (80 00). 8193 is 0x2001 and therefore stored as 01 20.
    const Case cases[] = {
        {0, Bytes({0x02, 0x00})},
        {-128, Bytes({0x02, 0x80})},
        {127, Bytes({0x02, 0x7F})},
        {128, Bytes({0x03, 0x80, 0x00})},
        {-32768, Bytes({0x03, 0x00, 0x80})},
        {32767, Bytes({0x03, 0xFF, 0x7F})},
        {32768, Bytes({0x04, 0x00, 0x80, 0x00, 0x00})},
        {8193, Bytes({0x03, 0x01, 0x20})},
        {INT32_MIN, Bytes({0x04, 0x00, 0x00, 0x00, 0x80})},
        {INT64_C(0x100000000), Bytes({0x13, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00})},
    };
    for (const auto& c : cases) {
        TMemoryStream s;
        TWriter(s).WriteInteger(c.value);
        EXPECT_EQ(s.DataString(), c.bytes) << c.value;
        s.SetPosition(0);
        // ReadInteger delivers 32 bits. A stored value outside that range must raise an error: cut
        // to its low half, 0x100000000 would come back as 0.
        if (c.value >= INT32_MIN && c.value <= INT32_MAX)
            EXPECT_EQ(TReader(s).ReadInteger(), c.value);
        else
            EXPECT_THROW(TReader(s).ReadInteger(), EReadError);
    }
}

TEST(TypedValuesTest, StringsByContentAndLength)
{
    struct Case {
        std::string text;
        std::string head;
    };
    // Plain ASCII gets a one-byte length up to 255 and a four-byte length from 256 on. Any other
    // text gets type 0x14 with a four-byte length even when short. That length counts bytes, not
    // characters: "Grüße" has five letters but 7 bytes.
    const Case cases[] = {
        {"", Bytes({0x06, 0x00})},
        {"abc", Bytes({0x06, 0x03})},
        {std::string(255, 'a'), Bytes({0x06, 0xFF})},
        {std::string(256, 'a'), Bytes({0x0C, 0x00, 0x01, 0x00, 0x00})},
        {"Grüße", Bytes({0x14, 0x07, 0x00, 0x00, 0x00})},
    };
    for (const auto& c : cases) {
        TMemoryStream s;
        TWriter(s).WriteString(c.text);
        EXPECT_EQ(s.DataString(), c.head + c.text);
        s.SetPosition(0);
        EXPECT_EQ(TReader(s).ReadString(), c.text);
    }

    // 16-bit characters become the program's text; a lone surrogate becomes U+FFFD.
    TMemoryStream s;
    // The length counts 16-bit units, so the first value has 4: G, ü and a surrogate pair. D83D
    // DE00 joins to U+1F600, which takes four bytes in UTF-8.
    Fill(s, Bytes({0x12, 0x04, 0, 0, 0, 'G', 0, 0xFC, 0, 0x3D, 0xD8, 0x00, 0xDE, 0x12, 0x01, 0, 0, 0, 0x00, 0xD8}));
    EXPECT_EQ(TReader(s).ReadString(), "Gü\xF0\x9F\x98\x80");
    // A second reader on the same stream finds the next value only if the first one left the
    // position right behind its own.
    EXPECT_EQ(TReader(s).ReadString(), "\xEF\xBF\xBD");
}

TEST(TypedValuesTest, WrongTypesAndShortDataAreReadErrors)
{
    // The third case announces 2147483647 characters with none following, and the fourth announces
    // two 16-bit units, four bytes, but has one. The empty stream lacks even the type byte.
    const std::string cases[] = {
        Bytes({0x02}),                          // integer cut short
        Bytes({0x06, 0x05, 'a', 'b'}),           // string cut short
        Bytes({0x0C, 0xFF, 0xFF, 0xFF, 0x7F}),   // length far beyond the data
        Bytes({0x12, 0x02, 0x00, 0x00, 0x00, 'a'}),
        Bytes({0x05, 0x00}),                    // a type that is not a text
        Bytes({0x04, 0x00}),
        "",
    };
    for (const auto& c : cases) {
        TMemoryStream s;
        Fill(s, c);
        s.SetPosition(0);
        EXPECT_THROW(TReader(s).ReadString(), EReadError) << c.size();
    }
    TMemoryStream s;
    // A complete empty string, read as three other things. The position is reset before each
    // attempt because a failed read may already have consumed the type byte.
    Fill(s, Bytes({0x06, 0x00}));
    s.SetPosition(0);
    EXPECT_THROW(TReader(s).ReadInteger(), EReadError);
    s.SetPosition(0);
    EXPECT_THROW(TReader(s).ReadListBegin(), EReadError);
    s.SetPosition(0);
    EXPECT_THROW(TReader(s).ReadListEnd(), EReadError);
}

// ---- record files -------------------------------------------------------------------------------

namespace {

// A minimal record with one text and one number. The base class is itself a stream: it holds the
// field block, first plain and then encrypted, so tests can fill a record or ask for its size
// directly.
class TestRecord : public TEncryptStreamBase {
public:
    // The name opens the error text that FrameLengthLimit compares, so the two must change
    // together.
    const char* ClassName() const override { return "TestRecord"; }
    // Writes the values alone. The 0x01 and 0x00 marks around the field block come from the base
    // class.
    void WriteFieldsToWriter(TWriter& w) override
    {
        w.WriteString(Name);
        w.WriteInteger(Number);
    }
    // Must read in the order of WriteFieldsToWriter: values carry a type but no name, so swapped
    // reads would meet the wrong type.
    void ReadFieldsFromReader(TReader& r) override
    {
        Name = r.ReadString();
        Number = r.ReadInteger();
    }
    std::string Name;
    std::int32_t Number = 0;
};

std::string Save(TestRecord& r)
{
    TMemoryStream out;
    r.SaveToStreamEncrypted(out);
    return out.DataString();
}

// Builds a frame by hand: list begin, length, body, list end. lengthBytes includes its own type
// byte, so a test can announce a wrong type or size. With length bytes 0x02 and 32 and a 32-byte
// body the frame has 1 + 2 + 32 + 1 = 36 bytes.
std::string Frame(const std::string& lengthBytes, const std::string& body, bool end = true)
{
    return Bytes({0x01}) + lengthBytes + body + (end ? Bytes({0x00}) : "");
}

}  // namespace

TEST(RecordFileTest, SavesAndLoadsItsFields)
{
    TestRecord r;
    r.Name = "Grüße aus Köln";
    // Below -32768, so the number needs the four-byte form.
    r.Number = -70000;
    const std::string file = Save(r);
    EXPECT_EQ(file.front(), 0x01);
    EXPECT_EQ(file.back(), 0x00);

    TestRecord back;
    TMemoryStream in;
    // Bytes behind the frame must be neither read nor taken for an error, so that a frame can be
    // followed by other data.
    Fill(in, file + "trailing");
    in.SetPosition(0);
    back.LoadFromStreamEncrypted(in);
    EXPECT_EQ(back.Name, r.Name);
    EXPECT_EQ(back.Number, r.Number);
    EXPECT_EQ(in.Position(), static_cast<std::int64_t>(file.size()));  // just after the frame
}

TEST(RecordFileTest, CipherBlockFollowsTheFieldsAndOnlyThem)
{
    TestRecord r;
    // The plain block has 1 + 5 + 300 + 2 + 1 = 309 bytes, padded to 320. With the IV that makes
    // 336, which needs a two-byte length, so the file has 1 + 3 + 336 + 1 = 341 bytes.
    r.Name = std::string(300, 'x');
    const size_t longSize = Save(r).size();
    r.Name = "kurz";
    // The same object is saved again with a shorter name. Anything left in its buffer from the
    // long one would enlarge this file.
    const std::string shortFile = Save(r);
    EXPECT_LT(shortFile.size(), longSize);
    // Field block 0x01, 0x06 0x04 "kurz", 0x02 0x00, 0x00 = 10 bytes: IV and one padded block.
    EXPECT_EQ(shortFile.size(), 1u + 2u + 16u + 16u + 1u);
    // Repeated saves must not add up in the record's buffer.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Save(r).size(), shortFile.size());
}

TEST(RecordFileTest, CipherBlockIsIvAndAesUnderTheRecordKey)
{
    // Read by an independent AES implementation: IV, then CBC with PKCS#7 under the key.
    TestRecord r;
    r.Name = "zander";
    r.Number = 5;
    const std::string file = Save(r);
    ASSERT_EQ(file[1], 0x02);  // one-byte length
    const size_t n = static_cast<unsigned char>(file[2]);
    // Checked before cutting the block out: three bytes of mark and length, n bytes of block, one
    // end mark. Here the 12 plain bytes pad to 16, so n is 32 with the IV.
    ASSERT_EQ(file.size(), 3 + n + 1);
    ScratchDir dir;
    std::string in = dir.WriteFile("block", file.substr(3, n));
    std::string out = dir.WriteFile("plain", "");
    // The key is handed over as it is; no pass phrase takes part in record files.
    ASSERT_EQ(RunProgram({"python3", Oracle, "decrypt-key", Hex(r.GetKey()), in, out}), 0);
    EXPECT_EQ(ReadWholeFile(out), Bytes({0x01, 0x06, 0x06}) + "zander" + Bytes({0x02, 0x05, 0x00}));
}

TEST(RecordFileTest, FrameLengthLimit)
{
    TestRecord r;
    TMemoryStream in;
    // 8193 is the largest length accepted. The filler is no cipher text, which does not matter
    // here: ReadEncryptedFieldsFrom only moves the block into the record and leaves it encrypted.
    Fill(in, Frame(Bytes({0x03, 0x01, 0x20}), std::string(8193, 'c')));
    in.SetPosition(0);
    r.ReadEncryptedFieldsFrom(in);
    EXPECT_EQ(r.Size(), 8193);
    EXPECT_EQ(in.Position(), in.Size());

    TestRecord refused;
    // Known content in the record shows that the length is checked before anything is overwritten.
    Fill(refused, "untouched");
    Fill(in, Frame(Bytes({0x03, 0x02, 0x20}), std::string(8194, 'c')));
    in.SetPosition(0);
    // The EKryptError handler stands before the general one so that an attempt to decrypt the
    // oversized block can be told from the expected refusal.
    try {
        refused.LoadFromStreamEncrypted(in);
        FAIL() << "no error";
    } catch (const EKryptError&) {
        FAIL() << "decrypted";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "TestRecord.ReadEncryptedFieldsFrom(): LengthEncrypted > Length(Buffer)");
    }
    EXPECT_EQ(refused.DataString(), "untouched");
}

TEST(RecordFileTest, DamagedFramesAreReadErrors)
{
    const std::string body(32, 'c');
    // 0xF0 is -16 as a signed byte. The eight-byte length holds 32, which would fit, but its type
    // alone makes it an error.
    const std::string cases[] = {
        Bytes({0x02}) + Frame(Bytes({0x02, 32}), body).substr(1),   // first byte not list begin
        Frame(Bytes({0x02, 32}), body.substr(0, 31), false),        // fewer bytes than announced
        Frame(Bytes({0x02, 32}), body, false),                      // no list end
        Frame(Bytes({0x02, 32}), body + "X"),                       // something else after the block
        Frame(Bytes({0x13, 32, 0, 0, 0, 0, 0, 0, 0}), body),        // eight-byte length
        Frame(Bytes({0x06, 32}), body),                             // not an integer
        Frame(Bytes({0x02, 0xF0}), body),                           // negative length
        "",
    };
    for (const auto& c : cases) {
        TestRecord r;
        TMemoryStream in;
        Fill(in, c);
        in.SetPosition(0);
        EXPECT_THROW(r.ReadEncryptedFieldsFrom(in), EReadError) << c.size();
    }

    // A block under another key does not decrypt.
    TestRecord r;
    r.Name = "x";
    TMemoryStream other;
    // The steps of saving done singly, so that another key can be put in: fill the record's stream
    // with plain fields, encrypt it in place, then wrap it in a frame.
    r.WriteFields();
    TKryptKey key{};
    TKryptUtils::EncryptStreamWithKey(r, key);
    r.WriteEncryptedFieldsTo(other);
    other.SetPosition(0);
    TestRecord back;
    // Only the base class Exception is expected: with a wrong key the padding can come out valid
    // by chance, and then reading the fields fails instead.
    EXPECT_THROW(back.LoadFromStreamEncrypted(other), Exception);
}
