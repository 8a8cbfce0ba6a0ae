/*
 * Builds PKCS#7 messages byte by byte or reads them from fixtures, loads them into TScPKCS7Message
 * and checks the result code, the fields read and the bytes written back. The small builders nest
 * into one another, so a test case can spoil one element of an otherwise regular message. Messages
 * then pass between this class and libcrypto in both directions: libcrypto's output is read here,
 * and what Save returns is parsed, verified or decrypted by libcrypto. A message object is often
 * loaded several times in a row, so the tests also rely on a load replacing what the previous one
 * left. The last test feeds damaged and oversized input and accepts nothing but known result
 * codes.
 */
#include "crypto/ScPKCS7.h"
#include "crypto/ScSHA.h"
#include "crypto/tests/CertFixtures.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/rsa.h>

namespace {

using namespace zv::test;

// Object identifiers are kept as bare contents octets, without tag and length; the builders wrap
// them in a 06 element. For example 2a is 1.2, 86 48 is 840 and 86 f7 0d is 113549, so these
// constants begin with 1.2.840.113549 and the last byte of the first six selects the content type.
const Bytes OidData = FromHex("2a864886f70d010701");
const Bytes OidSigned = FromHex("2a864886f70d010702");
const Bytes OidEnveloped = FromHex("2a864886f70d010703");
const Bytes OidSignedEnveloped = FromHex("2a864886f70d010704");
const Bytes OidDigested = FromHex("2a864886f70d010705");
const Bytes OidEncrypted = FromHex("2a864886f70d010706");
const Bytes OidAuthenticated = FromHex("2a864886f70d0109100102");
const Bytes OidSHA1 = FromHex("2b0e03021a");
const Bytes OidRSA = FromHex("2a864886f70d010101");
const Bytes OidDES3 = FromHex("2a864886f70d0307");
// The fixtures carry exactly this text. The CR LF at the end belongs to it, so digests and
// comparisons go wrong if line ends are converted anywhere.
const std::string Message = "Zandrovik signed text\r\n";

// Returns the result code unchanged: 0 for a message that was read, otherwise one of the 0x1Exx
// codes listed in the table below.
int Load(TScPKCS7Message& m, const Bytes& der)
{
    return m.LoadFromBuffer(der.data(), int(der.size()));
}

// Gets the encoding in three calls and checks the size contract on the way: a null buffer and a
// buffer that is too small both return false and put the needed length into the size argument, and
// a large enough buffer returns true with the length used.
Bytes Save(TScPKCS7Message& m)
{
    int size = 0;
    EXPECT_FALSE(m.SaveToBuffer(nullptr, size));
    // Three spare bytes make the capacity differ from the message length, so the last call has to
    // lower room from size + 3 to size. The 0xEE filling shows whether the refused call touched
    // the buffer, as an encoding starts with 0x30.
    Bytes out(size_t(size) + 3, 0xEE);
    int room = size - 1;
    EXPECT_FALSE(m.SaveToBuffer(out.data(), room)); // one byte too few: nothing written
    EXPECT_EQ(room, size);
    EXPECT_EQ(out[0], 0xEE);
    room = int(out.size());
    EXPECT_TRUE(m.SaveToBuffer(out.data(), room));
    EXPECT_EQ(room, size);
    // Drops the spare bytes, so callers can compare the result byte for byte.
    out.resize(size_t(size));
    return out;
}

// SEQUENCE { OID, [0] { content } }, the outer shell of a PKCS#7 message. The content is inserted
// as an encoded element and not checked, which lets a case put the wrong type inside.
Bytes ContentInfo(const Bytes& oid, const Bytes& content)
{
    return Tlv(0x30, {Tlv(0x06, {oid}), Tlv(0xA0, {content})});
}

// Takes the contents octets and not a number, so the table can hold unusual encodings such as 01
// 00 or 00 01, which an integer argument could not express.
Bytes Int(std::initializer_list<uint8_t> b)
{
    return Tlv(0x02, {Bytes(b)});
}

// Parameters default to NULL (05 00). A caller with other parameters passes them as a complete
// element, as the IV in ECI.
Bytes Alg(const Bytes& oid, const Bytes& params = Tlv(0x05, {}))
{
    return Tlv(0x30, {Tlv(0x06, {oid}), params});
}

// A name with the single attribute CN=CA as UTF8String, followed by the serial number 01 02. The
// nesting is Name, SET, then a SEQUENCE of type and value.
Bytes IssuerAndSerial()
{
    return Tlv(0x30, {Tlv(0x30, {Tlv(0x31, {Tlv(0x30, {Tlv(0x06, {FromHex("550403")}), Tlv(0x0C, {B("CA")})})})}),
                      Int({0x01, 0x02})});
}

// Version and key come in as finished elements, so a case can replace either one and leave the
// remaining fields regular.
Bytes Recipient(const Bytes& version, const Bytes& key = Tlv(0x04, {B("key")}))
{
    return Tlv(0x30, {version, IssuerAndSerial(), Alg(OidRSA), key});
}

// Encrypted content info: the type of the inner content, the cipher with an 8-byte IV as OCTET
// STRING, and the ciphertext. The ciphertext has tag 0x80 because the [0] is implicit and
// primitive here, unlike the constructed 0xA0 in ContentInfo.
Bytes ECI()
{
    return Tlv(0x30, {Tlv(0x06, {OidData}), Alg(OidDES3, Tlv(0x04, {Bytes(8, 1)})), Tlv(0x80, {B("secret!!")})});
}

// A signer without attributes. Authenticated ones would stand between the two algorithms as an
// 0xA0 element, which is how the malformed attributes case builds its own signer.
Bytes Signer(const Bytes& version)
{
    return Tlv(0x30, {version, IssuerAndSerial(), Alg(OidSHA1), Alg(OidRSA), Tlv(0x04, {B("sig")})});
}

TEST(PKCS7Message, StructureErrorsGiveTheirCodes)
{
    // A content info without its [0] part. It loads with code 0 by itself and also serves as the
    // inner content of the signed, digested and authenticated cases.
    const Bytes dataInfo = Tlv(0x30, {Tlv(0x06, {OidData})});
    // Each row pairs an encoding with the code that Load must return. In the truncated row, for
    // example, the SEQUENCE announces 5 bytes and 2 follow, which gives 0x1E01. The short rows
    // leave out elements, the version rows change the version bytes, and the two rows with code 0
    // mark shapes that have to stay acceptable.
    struct Case {
        const char* name;
        Bytes der;
        int code;
    } cases[] = {
        {"nothing", {}, 0x1E02},
        {"truncated", Bytes{0x30, 0x05, 0x06, 0x03}, 0x1E01},
        {"primitive ContentInfo", Tlv(0x04, {B("x")}), 0x1E03},
        {"no OID first", Tlv(0x30, {Int({1})}), 0x1E03},
        {"primitive [0]", Tlv(0x30, {Tlv(0x06, {OidData}), Tlv(0x80, {B("x")})}), 0x1E03},
        {"empty [0]", Tlv(0x30, {Tlv(0x06, {OidData}), Tlv(0xA0, {})}), 0x1E03},
        {"unknown type", ContentInfo(FromHex("2a864886f70d010709"), Tlv(0x04, {})), 0x1E04},
        {"data as INTEGER", ContentInfo(OidData, Int({5})), 0x1E05},
        {"data without content", dataInfo, 0},
        {"enveloped, two elements", ContentInfo(OidEnveloped, Tlv(0x30, {Int({0}), ECI()})), 0x1E06},
        {"enveloped version 2", ContentInfo(OidEnveloped, Tlv(0x30, {Int({2}), Tlv(0x31, {}), ECI()})), 0x1E07},
        {"enveloped version 01 00 passes", ContentInfo(OidEnveloped, Tlv(0x30, {Int({1, 0}), Tlv(0x31, {}), ECI()})), 0},
        {"recipients no SET", ContentInfo(OidEnveloped, Tlv(0x30, {Int({0}), Tlv(0x30, {}), ECI()})), 0x1E09},
        {"recipient short", ContentInfo(OidEnveloped, Tlv(0x30, {Int({0}), Tlv(0x31, {Tlv(0x30, {Int({0})})}), ECI()})),
         0x1E0A},
        {"recipient version 2",
         ContentInfo(OidEnveloped, Tlv(0x30, {Int({0}), Tlv(0x31, {Recipient(Int({2}))}), ECI()})), 0x1E0B},
        {"encrypted key INTEGER",
         ContentInfo(OidEnveloped, Tlv(0x30, {Int({0}), Tlv(0x31, {Recipient(Int({0}), Int({7}))}), ECI()})), 0x1E0C},
        {"issuer without serial",
         ContentInfo(OidEnveloped,
                     Tlv(0x30, {Int({0}),
                                Tlv(0x31, {Tlv(0x30, {Int({0}), Tlv(0x30, {Tlv(0x30, {})}), Alg(OidRSA),
                                                      Tlv(0x04, {})})}),
                                ECI()})),
         0x1E0D},
        {"content info short",
         ContentInfo(OidEnveloped, Tlv(0x30, {Int({0}), Tlv(0x31, {}), Tlv(0x30, {Tlv(0x06, {OidData})})})), 0x1E08},
        {"algorithm of three",
         ContentInfo(OidDigested, Tlv(0x30, {Int({0}), Tlv(0x30, {Tlv(0x06, {OidSHA1}), Tlv(0x05, {}), Tlv(0x05, {})}),
                                             ContentInfo(OidData, Tlv(0x04, {})), Tlv(0x04, {})})),
         0x1E0E},
        {"signed short", ContentInfo(OidSigned, Tlv(0x30, {Int({1}), Tlv(0x31, {}), dataInfo})), 0x1E0F},
        {"signed version 3",
         ContentInfo(OidSigned, Tlv(0x30, {Int({3}), Tlv(0x31, {}), dataInfo, Tlv(0x31, {})})), 0x1E10},
        {"signer infos primitive",
         ContentInfo(OidSigned, Tlv(0x30, {Int({1}), Tlv(0x31, {}), dataInfo, Tlv(0x04, {})})), 0x1E11},
        {"signer version 3",
         ContentInfo(OidSigned, Tlv(0x30, {Int({1}), Tlv(0x31, {}), dataInfo, Tlv(0x31, {Signer(Int({3}))})})), 0x1E12},
        {"signer version 00 01",
         ContentInfo(OidSigned, Tlv(0x30, {Int({1}), Tlv(0x31, {}), dataInfo, Tlv(0x31, {Signer(Int({0, 1}))})})),
         0x1E12},
        {"signer short",
         ContentInfo(OidSigned, Tlv(0x30, {Int({1}), Tlv(0x31, {}), dataInfo, Tlv(0x31, {Tlv(0x30, {Int({1})})})})),
         0x1E13},
        {"attributes malformed",
         ContentInfo(OidSigned,
                     Tlv(0x30, {Int({1}), Tlv(0x31, {}), dataInfo,
                                Tlv(0x31, {Tlv(0x30, {Int({1}), IssuerAndSerial(), Alg(OidSHA1),
                                                      Tlv(0xA0, {Tlv(0x30, {Tlv(0x06, {OidData})})}), Alg(OidRSA),
                                                      Tlv(0x04, {})})})})),
         0x1E15},
        {"digested short", ContentInfo(OidDigested, Tlv(0x30, {Int({0})})), 0x1E16},
        {"digested version 1",
         ContentInfo(OidDigested, Tlv(0x30, {Int({1}), Alg(OidSHA1), dataInfo, Tlv(0x04, {})})), 0x1E17},
        {"encrypted three", ContentInfo(OidEncrypted, Tlv(0x30, {Int({0}), ECI(), ECI()})), 0x1E18},
        {"encrypted version 1", ContentInfo(OidEncrypted, Tlv(0x30, {Int({1}), ECI()})), 0x1E19},
        {"signed-and-enveloped short", ContentInfo(OidSignedEnveloped, Tlv(0x30, {Int({1})})), 0x1E1A},
        {"signed-and-enveloped version 0",
         ContentInfo(OidSignedEnveloped,
                     Tlv(0x30, {Int({0}), Tlv(0x31, {}), Tlv(0x31, {}), ECI(), Tlv(0x31, {})})),
         0x1E1B},
        {"authenticated short", ContentInfo(OidAuthenticated, Tlv(0x30, {Int({0})})), 0x1E1C},
        {"authenticated version 1",
         ContentInfo(OidAuthenticated,
                     Tlv(0x30, {Int({1}), Tlv(0x31, {}), Alg(OidSHA1), dataInfo, Tlv(0x04, {})})),
         0x1E1D},
    };
    for (const auto& c : cases) {
        // A fresh message per case, so no result depends on what an earlier row left behind.
        TScPKCS7Message m;
        EXPECT_EQ(Load(m, c.der), c.code) << c.name;
    }
}

// Plain data messages: reading indefinite lengths, pieces and missing content, then writing both
// length forms and having libcrypto read them.
TEST(PKCS7Message, DataMessagesInBothLengthForms)
{
    // Indefinite lengths, with bytes after the message.
    TScPKCS7Message m;
    // 30 80 opens the SEQUENCE and a0 80 the [0], both without a length. The OCTET STRING holds
    // "abc", the first 0000 closes the [0] and the second the SEQUENCE. The final ffff lies
    // outside the message and must not turn the load into an error.
    const Bytes ber = Cat({FromHex("30 80 06 09"), OidData, FromHex("a0 80 04 03 616263 0000 0000 ffff")});
    EXPECT_EQ(Load(m, ber), 0);
    EXPECT_EQ(m.ContentType, PKCS7_DATA);
    EXPECT_EQ(Str(m.Data), "abc");
    // A constructed OCTET STRING in pieces.
    EXPECT_EQ(Load(m, ContentInfo(OidData, Tlv(0x24, {Tlv(0x04, {B("ab")}), Tlv(0x04, {B("cd")})}))), 0);
    EXPECT_EQ(Str(m.Data), "abcd");
    // No content: empty data.
    EXPECT_EQ(Load(m, Tlv(0x30, {Tlv(0x06, {OidData})})), 0);
    // The same object held "abcd" a moment ago, so this also shows that a load without content
    // clears the old data.
    EXPECT_TRUE(m.Data.empty());

    // ContentType is still PKCS7_DATA from the load above, so setting Data is enough to have a
    // message to write.
    m.Data = B("hello");
    const Bytes written = Save(m);
    // Indefinite lengths are in effect here without being asked for. The encoding starts with 30
    // 80 and ends in two end-of-contents pairs, one for the [0] and one for the outer SEQUENCE.
    EXPECT_EQ(ToHex(Bytes(written.begin(), written.begin() + 2)), "3080");
    EXPECT_EQ(ToHex(Bytes(written.end() - 4, written.end())), "00000000");
    // With definite lengths there is a single expected encoding, so the whole output can be
    // compared with the builder's.
    m.UseUndefSize = false;
    EXPECT_EQ(Save(m), ContentInfo(OidData, Tlv(0x04, {B("hello")})));

    // libcrypto reads both forms.
    for (const Bytes& der : {written, Save(m)}) {
        // d2i_PKCS7 moves the pointer it is given past what it read, so it gets a copy and der
        // stays usable.
        const unsigned char* p = der.data();
        PKCS7* p7 = d2i_PKCS7(nullptr, &p, long(der.size()));
        ASSERT_NE(p7, nullptr);
        ASSERT_TRUE(PKCS7_type_is_data(p7));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(p7->d.data->data), size_t(p7->d.data->length)), "hello");
        PKCS7_free(p7);
    }
}

// Messages that only transport certificates: signed data with no signers and no content, read from
// fixtures and then written from a certificate store.
TEST(PKCS7Message, CertificateBagsOfOpenSSL)
{
    const Bytes ca = ReadFixture("rsa-ca.der");
    const Bytes leaf = ReadFixture("rsa-leaf.der");
    TScPKCS7Message m;
    ASSERT_EQ(Load(m, ReadFixture("p7-certs.der")), 0);
    EXPECT_EQ(m.ContentType, PKCS7_SIGNED_DATA);
    // An assertion that ends the test, because the next lines index the store by position.
    ASSERT_EQ(m.SignedData->Certificates->GetCount(), 2);
    EXPECT_EQ(m.SignedData->Certificates->GetCertificate(0)->RawData(), ca);
    EXPECT_EQ(m.SignedData->Certificates->GetCertificate(1)->RawData(), leaf);
    EXPECT_EQ(m.SignedData->Signers.Count(), 0);
    EXPECT_EQ(m.SignedData->ContentType, OidData);
    EXPECT_TRUE(m.SignedData->Content.empty());

    // The revocation list is passed over; a second load replaces what the first one read.
    ASSERT_EQ(Load(m, ReadFixture("p7-certs-crl.der")), 0);
    ASSERT_EQ(m.SignedData->Certificates->GetCount(), 1);
    EXPECT_EQ(m.SignedData->Certificates->GetCertificate(0)->RawData(), leaf);

    // What we write from a store, libcrypto reads back, in both length forms.
    TScPKCS7Message out;
    out.ContentType = PKCS7_SIGNED_DATA;
    // The pointer comes from a temporary that ends with this statement, while the saves in the
    // loop still need the certificate. The store therefore must not depend on that temporary.
    out.SignedData->Certificates->Add(LoadCert(ca).get(), false);
    out.SignedData->Certificates->Add(LoadCert(leaf).get(), false);
    for (bool undef : {true, false}) {
        out.UseUndefSize = undef;
        const Bytes der = Save(out);
        const unsigned char* p = der.data();
        PKCS7* p7 = d2i_PKCS7(nullptr, &p, long(der.size()));
        ASSERT_NE(p7, nullptr);
        ASSERT_TRUE(PKCS7_type_is_signed(p7));
        STACK_OF(X509)* certs = p7->d.sign->cert;
        ASSERT_EQ(sk_X509_num(certs), 2);
        // A null pointer makes i2d_X509 allocate the output itself, hence the OPENSSL_free further
        // down.
        unsigned char* raw = nullptr;
        // Index 1 is the leaf because it was added second, so this checks the order of the
        // certificates as well as their bytes.
        const int n = i2d_X509(sk_X509_value(certs, 1), &raw);
        EXPECT_EQ(Bytes(raw, raw + n), leaf);
        OPENSSL_free(raw);
        PKCS7_free(p7);
        TScPKCS7Message again;
        ASSERT_EQ(Load(again, der), 0);
        EXPECT_EQ(again.SignedData->Certificates->GetCount(), 2);
    }
}

// libcrypto's signature check of a signed-data encoding, without a chain, over the content inside.
bool OpenSSLVerifies(const Bytes& der, const Bytes* detached = nullptr)
{
    // The certificate list and the store passed to PKCS7_verify are both null, so the signer's
    // certificate has to be inside the message. An encoding that cannot be parsed counts as not
    // verified.
    const unsigned char* p = der.data();
    PKCS7* p7 = d2i_PKCS7(nullptr, &p, long(der.size()));
    if (!p7)
        return false;
    // The memory BIO reads the caller's bytes in place, so detached has to live until the BIO is
    // freed. With no detached content the BIO stays null, libcrypto takes the content from the
    // message, and BIO_free accepts the null.
    BIO* in = detached ? BIO_new_mem_buf(detached->data(), int(detached->size())) : nullptr;
    // PKCS7_NOVERIFY skips the check of the certificate chain but not that of the signature.
    // PKCS7_BINARY prevents text conversion of the content.
    const int ok = PKCS7_verify(p7, nullptr, nullptr, in, nullptr, PKCS7_NOVERIFY | PKCS7_BINARY);
    BIO_free(in);
    PKCS7_free(p7);
    return ok == 1;
}

TEST(PKCS7Message, SignedDataOfOpenSSLIsReadAndWrittenSoThatItStillVerifies)
{
    const auto leaf = FixtureCert("rsa-leaf.der");
    const auto ca = FixtureCert("rsa-ca.der");
    const Bytes signedDer = ReadFixture("p7-signed.der");
    // Checks the fixture itself first, so that a later failure points to the reading or writing
    // and not to the input.
    ASSERT_TRUE(OpenSSLVerifies(signedDer));

    TScPKCS7Message m;
    ASSERT_EQ(Load(m, signedDer), 0);
    // s and the signer below refer to objects inside m. Loading the detached message replaces
    // those contents, so from there on the test goes through m again.
    const TScPKCS7SignedData& s = *m.SignedData;
    EXPECT_EQ(Str(s.Content), Message);
    EXPECT_EQ(s.Certificates->GetCount(), 2);
    ASSERT_EQ(s.Signers.Count(), 1);
    const TScPKCS7Signer& signer = *s.Signers.GetItem(0);
    EXPECT_EQ(signer.Issuer.SerialNumber, leaf->SerialNumber());
    EXPECT_TRUE(SameDistinguishedName(*signer.Issuer.Issuer, ca->Subject()));
    EXPECT_EQ(signer.DigestAlgorithm, OidSHA1);
    EXPECT_EQ(signer.DigestEncryptionAlgorithm, OidRSA);
    // An RSA signature is as long as the modulus. The stored modulus may begin with a zero byte
    // that keeps the INTEGER positive, and that byte is not counted: a 2048-bit key stored in 257
    // bytes gives a signature of 256.
    EXPECT_EQ(signer.EncryptedDigest.size(), leaf->RSAModulus().size() - (leaf->RSAModulus()[0] == 0));
    EXPECT_EQ(signer.UnauthenticatedAttributes.Count(), 0);
    // contentType, signingTime, S/MIME capabilities, messageDigest; the digest is that of the content.
    ASSERT_GE(signer.AuthenticatedAttributes.Count(), 3);
    TSHA1Digest digest;
    SHA1OfString(Message, digest);
    // The comparison sits inside a condition, so without this flag a message lacking the digest
    // attribute would pass unnoticed.
    bool digestFound = false;
    for (int i = 0; i < signer.AuthenticatedAttributes.Count(); ++i) {
        const auto& a = signer.AuthenticatedAttributes.GetItem(i);
        if (a.Type == FromHex("2a864886f70d010904")) {
            ASSERT_EQ(a.Values.size(), 1u);
            // Attribute values are kept as complete encoded elements, so the expected value is 04
            // 14 followed by the 20 digest bytes.
            EXPECT_EQ(a.Values[0], Tlv(0x04, {Bytes(digest.begin(), digest.end())}));
            digestFound = true;
        }
    }
    EXPECT_TRUE(digestFound);

    // The plain form is what the signature covers: libcrypto checks the digest with the server's key.
    EXPECT_EQ(signer.AuthenticatedAttributesPlain[0], 0x31);
    // x has to outlive the verification, since X509_get0_pubkey hands out a key that still belongs
    // to the certificate.
    const X509Ptr x = OpenSSLCert(leaf->RawData());
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Inside the message the attributes stand under a [0] tag, but the signature is computed over
    // their encoding as a SET. That is why the plain form must begin with 0x31 and goes into the
    // check unchanged.
    ASSERT_EQ(EVP_DigestVerifyInit(ctx, nullptr, EVP_sha1(), nullptr, X509_get0_pubkey(x.get())), 1);
    EXPECT_EQ(EVP_DigestVerify(ctx, signer.EncryptedDigest.data(), signer.EncryptedDigest.size(),
                               signer.AuthenticatedAttributesPlain.data(), signer.AuthenticatedAttributesPlain.size()),
              1);
    EVP_MD_CTX_free(ctx);

    // Written again, in both length forms, the signature still verifies in libcrypto.
    for (bool undef : {true, false}) {
        // The signature covers the attributes, and through the digest the content bytes, but not
        // the lengths of the surrounding elements. Changing the length form must therefore leave
        // it valid.
        m.UseUndefSize = undef;
        EXPECT_TRUE(OpenSSLVerifies(Save(m))) << undef;
    }

    // Without attributes and content (detached): the signature is over the content itself.
    const Bytes detachedDer = ReadFixture("p7-signed-detached.der");
    // Kept in a variable because the memory BIO in OpenSSLVerifies reads from it without copying.
    const Bytes content = B(Message);
    ASSERT_EQ(Load(m, detachedDer), 0);
    EXPECT_TRUE(m.SignedData->Content.empty());
    ASSERT_EQ(m.SignedData->Signers.Count(), 1);
    EXPECT_EQ(m.SignedData->Signers.GetItem(0)->AuthenticatedAttributes.Count(), 0);
    EXPECT_TRUE(m.SignedData->Signers.GetItem(0)->AuthenticatedAttributesPlain.empty());
    EXPECT_TRUE(OpenSSLVerifies(Save(m), &content));
}

// Decrypts with libcrypto: the key from the recipient's encrypted key (server key), the content with
// triple DES and the IV of the parameters.
std::string OpenSSLDecrypt(const Bytes& key, const TScPKCS7EncryptedContent& e)
{
    // Parameters: OCTET STRING IV.
    if (e.ContentEncryptionAlgorithm != OidDES3 || e.ContentEncryptionAlgorithmParams.size() != 10)
        return "(parameters)";
    // The 10 bytes checked above are the header 04 08 and the 8-byte IV, so the IV starts at
    // offset 2.
    const uint8_t* iv = e.ContentEncryptionAlgorithmParams.data() + 2;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // key is passed as a bare pointer and triple DES reads 24 bytes from it, so callers must
    // supply that many.
    EVP_DecryptInit_ex(ctx, EVP_des_ede3_cbc(), nullptr, key.data(), iv);
    // Decryption may need up to one block more than the input length, and 16 spare bytes cover the
    // 8-byte block.
    Bytes out(e.EncryptedContent.size() + 16);
    int n = 0, m = 0;
    EVP_DecryptUpdate(ctx, out.data(), &n, e.EncryptedContent.data(), int(e.EncryptedContent.size()));
    // The last block is released and its padding checked here, so n and m together give the length
    // of the text. On failure a marker in brackets is returned, which cannot equal the expected
    // message.
    const int ok = EVP_DecryptFinal_ex(ctx, out.data() + n, &m);
    EVP_CIPHER_CTX_free(ctx);
    return ok == 1 ? std::string(out.begin(), out.begin() + n + m) : "(padding)";
}

// Takes the three types through the same steps: load the fixture, check the fields, write the
// message again. Enveloped data is opened with the leaf's private key, encrypted data with a fixed
// key, and digested data is compared with a freshly computed hash.
TEST(PKCS7Message, EnvelopedEncryptedAndDigestedDataOfOpenSSL)
{
    const auto leaf = FixtureCert("rsa-leaf.der");
    const auto ca = FixtureCert("rsa-ca.der");
    const Bytes leafKey = ReadFixture("rsa-leaf-pkcs1.der");
    const unsigned char* kp = leafKey.data();
    EVP_PKEY* pkey = d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &kp, long(leafKey.size()));
    ASSERT_NE(pkey, nullptr);

    TScPKCS7Message m;
    ASSERT_EQ(Load(m, ReadFixture("p7-enveloped.der")), 0);
    EXPECT_EQ(m.ContentType, PKCS7_ENVELOPED_DATA);
    ASSERT_EQ(m.EnvelopedData->Recipients.Count(), 1);
    const TScPKCS7Recipient& r = *m.EnvelopedData->Recipients.GetItem(0);
    EXPECT_EQ(r.Issuer.SerialNumber, leaf->SerialNumber());
    EXPECT_TRUE(SameDistinguishedName(*r.Issuer.Issuer, ca->Subject()));
    EXPECT_EQ(r.KeyEncryptionAlgorithm, OidRSA);
    // Algorithm parameters are stored with tag and length, so NULL appears as 05 00 and not as an
    // empty value.
    EXPECT_EQ(r.KeyEncryptionAlgorithmParams, FromHex("0500"));
    // The content key, unwrapped by libcrypto, opens the content we read.
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new(pkey, nullptr);
    EVP_PKEY_decrypt_init(pctx);
    EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING);
    Bytes key(256);
    // keyLen carries the buffer's capacity into the call and the length of the unwrapped key out
    // of it; the resize afterwards cuts the buffer to that length.
    size_t keyLen = key.size();
    ASSERT_EQ(EVP_PKEY_decrypt(pctx, key.data(), &keyLen, r.EncryptedKey.data(), r.EncryptedKey.size()), 1);
    EVP_PKEY_CTX_free(pctx);
    key.resize(keyLen);
    EXPECT_EQ(m.EnvelopedData->EncryptedContent.ContentType, OidData);
    EXPECT_EQ(OpenSSLDecrypt(key, m.EnvelopedData->EncryptedContent), Message);

    // Written again, libcrypto decrypts it for the server certificate.
    const Bytes written = Save(m);
    const unsigned char* p = written.data();
    PKCS7* p7 = d2i_PKCS7(nullptr, &p, long(written.size()));
    ASSERT_NE(p7, nullptr);
    const X509Ptr x = OpenSSLCert(leaf->RawData());
    BIO* out = BIO_new(BIO_s_mem());
    // The certificate is passed along so that libcrypto can pick the recipient entry by issuer and
    // serial number. Those fields must therefore have survived the writing too.
    EXPECT_EQ(PKCS7_decrypt(p7, pkey, x.get(), out, PKCS7_BINARY), 1);
    char* text = nullptr;
    // text points into the BIO's own memory, so the comparison has to take place before BIO_free.
    const long n = BIO_get_mem_data(out, &text);
    EXPECT_EQ(std::string(text, size_t(n)), Message);
    BIO_free(out);
    PKCS7_free(p7);
    EVP_PKEY_free(pkey);

    ASSERT_EQ(Load(m, ReadFixture("p7-encrypted.der")), 0);
    EXPECT_EQ(m.ContentType, PKCS7_ENCRYPTED_DATA);
    // Encrypted data names no recipients, so there is no wrapped key to open and the test supplies
    // the 24-byte content key itself.
    EXPECT_EQ(OpenSSLDecrypt(FromHex("000102030405060708090a0b0c0d0e0f1011121314151617"),
                             m.EncryptedData->EncryptedContent),
              Message);
    TScPKCS7Message encrypted;
    ASSERT_EQ(Load(encrypted, Save(m)), 0);
    EXPECT_EQ(encrypted.EncryptedData->EncryptedContent.EncryptedContent, m.EncryptedData->EncryptedContent.EncryptedContent);
    EXPECT_EQ(encrypted.EncryptedData->EncryptedContent.ContentEncryptionAlgorithmParams,
              m.EncryptedData->EncryptedContent.ContentEncryptionAlgorithmParams);

    ASSERT_EQ(Load(m, ReadFixture("p7-digested.der")), 0);
    EXPECT_EQ(m.ContentType, PKCS7_DIGESTED_DATA);
    EXPECT_EQ(Str(m.DigestedData->Content), Message);
    TSHA1Digest digest;
    SHA1OfString(Message, digest);
    EXPECT_EQ(m.DigestedData->Digest, Bytes(digest.begin(), digest.end()));
    EXPECT_EQ(m.DigestedData->DigestAlgorithm, OidSHA1);
    const Bytes digested = Save(m);
    p = digested.data();
    p7 = d2i_PKCS7(nullptr, &p, long(digested.size()));
    ASSERT_NE(p7, nullptr);
    EXPECT_TRUE(PKCS7_type_is_digest(p7));
    PKCS7_free(p7);
}

// Both messages are filled in by hand, written and read back by the same class, so this checks
// that writer and reader agree and does not involve libcrypto's view of them.
TEST(PKCS7Message, AuthenticatedAndSignedEnvelopedDataRoundTrip)
{
    TScPKCS7Message m;
    m.ContentType = PKCS7_AUTHENTICATED_DATA;
    TScPKCS7AuthenticatedData& a = *m.AuthenticatedData;
    TScPKCS7Recipient* r = a.Recipients.Add();
    // The attribute type is given as contents octets in a string, and 0x0C makes the value a
    // UTF8String.
    r->Issuer.Issuer->Add(Str(FromHex("550403")), "CA", 0x0C);
    r->Issuer.SerialNumber = FromHex("0102");
    r->KeyEncryptionAlgorithm = OidRSA;
    r->EncryptedKey = B("wrapped");
    a.MacAlgorithm = FromHex("2b06010505080102"); // HMAC-SHA1
    a.DigestAlgorithm = OidSHA1;
    a.ContentType = OidData;
    a.Content = B("content");
    a.AuthenticatedAttributes.Add(FromHex("2a864886f70d010903"), {Tlv(0x06, {OidData})});
    // A placeholder of 20 bytes, the length of an HMAC-SHA1 value. Loading does not compare it
    // with the content, otherwise the code could not be 0.
    a.Mac = B("0123456789abcdefghij");
    TScPKCS7Message back;
    ASSERT_EQ(Load(back, Save(m)), 0);
    const TScPKCS7AuthenticatedData& b = *back.AuthenticatedData;
    EXPECT_EQ(back.ContentType, PKCS7_AUTHENTICATED_DATA);
    ASSERT_EQ(b.Recipients.Count(), 1);
    EXPECT_EQ(b.Recipients.GetItem(0)->EncryptedKey, B("wrapped"));
    EXPECT_EQ(b.Recipients.GetItem(0)->Issuer.SerialNumber, FromHex("0102"));
    EXPECT_EQ(b.Recipients.GetItem(0)->Issuer.Issuer->GetValue(0), "CA");
    EXPECT_EQ(b.MacAlgorithm, a.MacAlgorithm);
    // The MAC parameters were left empty on the writing side and come back as 05 00: the writer
    // puts NULL where an algorithm has no parameters set.
    EXPECT_EQ(b.MacAlgorithmParams, FromHex("0500"));
    EXPECT_EQ(b.DigestAlgorithm, OidSHA1);
    EXPECT_EQ(b.Content, a.Content);
    ASSERT_EQ(b.AuthenticatedAttributes.Count(), 1);
    EXPECT_EQ(b.AuthenticatedAttributes.GetItem(0).Values[0], Tlv(0x06, {OidData}));
    EXPECT_EQ(b.Mac, a.Mac);

    TScPKCS7Message se;
    se.ContentType = PKCS7_SIGNED_AND_ENVELOPED_DATA;
    // The test sets just the encrypted key of this recipient and leaves its issuer and algorithm
    // unset. What Save writes for such gaps must still be readable.
    se.SignedAndEnvelopedData->Recipients.Add()->EncryptedKey = B("k");
    se.SignedAndEnvelopedData->EncryptedContent.ContentEncryptionAlgorithm = OidDES3;
    se.SignedAndEnvelopedData->EncryptedContent.EncryptedContent = B("cipher");
    TScPKCS7Signer* signer = se.SignedAndEnvelopedData->Signers.Add();
    signer->DigestAlgorithm = OidSHA1;
    signer->DigestEncryptionAlgorithm = FromHex("2a8648ce380401"); // DSA: written without parameters
    // Set on purpose although they must not be written. After the round trip the parameters are
    // expected to be empty, which shows that the DSA rule outranks the stored value.
    signer->DigestEncryptionAlgorithmParams = FromHex("0500");
    signer->EncryptedDigest = B("sig");
    se.SignedAndEnvelopedData->Certificates->Add(FixtureCert("dsa-self.der").get(), false);
    TScPKCS7Message back2;
    ASSERT_EQ(Load(back2, Save(se)), 0);
    const TScPKCS7SignedAndEnvelopedData& s2 = *back2.SignedAndEnvelopedData;
    EXPECT_EQ(s2.EncryptedContent.EncryptedContent, B("cipher"));
    ASSERT_EQ(s2.Signers.Count(), 1);
    EXPECT_EQ(s2.Signers.GetItem(0)->EncryptedDigest, B("sig"));
    EXPECT_TRUE(s2.Signers.GetItem(0)->DigestEncryptionAlgorithmParams.empty());
    EXPECT_EQ(s2.Certificates->GetCount(), 1);
}

// The requirement is that loading comes back with a known code, whatever the bytes are; which code
// it is matters only in the two built cases at the end.
TEST(PKCS7Message, HostileInputEndsInResultCodes)
{
    const char* fixtures[] = {"p7-signed.der", "p7-enveloped.der", "p7-certs-crl.der", "p7-digested.der",
                              "p7-encrypted.der"};
    // A constant seed, so a failing round can be repeated.
    Random rnd(117);
    for (const char* name : fixtures) {
        const Bytes good = ReadFixture(name);
        for (int round = 0; round < 400; ++round) {
            TScPKCS7Message m;
            // round % 4 switches between four kinds of damage, 100 rounds of each per fixture.
            const int code = Load(m, Damaged(good, round % 4, 64, rnd));
            // 0 is allowed as well, because damage may hit bytes such as ciphertext that loading
            // does not interpret.
            EXPECT_TRUE(code == 0 || (code >= 0x1E01 && code <= 0x1E1D)) << name << " " << code;
        }
    }
    // Many elements where one is expected, and nesting beyond any format.
    Bytes many;
    // 50000 empty SEQUENCEs, 100000 bytes in total, take the place of the recipients. An empty one
    // is too short for a recipient, so the result is the same 0x1E0A as in the table.
    for (int i = 0; i < 50000; ++i)
        many.insert(many.end(), {0x30, 0x00});
    TScPKCS7Message m;
    EXPECT_EQ(Load(m, ContentInfo(OidEnveloped, Tlv(0x30, {Int({0}), Tlv(0x31, {many}), ECI()}))), 0x1E0A);
    Bytes deep = Tlv(0x04, {});
    // 200 levels of SEQUENCE around an empty OCTET STRING. The expected 0x1E01 is the code of
    // unreadable encoding and not 0x1E0F for a short signed-data structure, so the depth has to be
    // refused before the structure is examined.
    for (int i = 0; i < 200; ++i)
        deep = Tlv(0x30, {deep});
    EXPECT_EQ(Load(m, ContentInfo(OidSigned, deep)), 0x1E01);
}

} // namespace
