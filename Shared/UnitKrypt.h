// The layers around the program's data files: zlib compression, an MD5 digest and AES-256 in
// CBC mode. Two kinds of file use them:
//  - pass-phrase files (the marketplace parameters and the product data): the XML text
//    zlib-compressed, the 16-byte MD5 digest of the compressed bytes in front of it, the whole
//    encrypted under a key derived from a pass phrase;
//  - record files (the proxy credentials): a short block of typed values encrypted under a fixed
//    key, inside a length-prefixed frame of typed values.
// Every operation works in place on a memory stream and leaves its position at 0.
//
// The cipher stream, as stored (all sizes in bytes):
//
//   pass-phrase key:  salt (16) | IV (16) | AES-256-CBC ciphertext with PKCS#7 padding
//   fixed key:                    IV (16) | AES-256-CBC ciphertext with PKCS#7 padding
//
// The pass-phrase key is PBKDF2-HMAC-SHA256 over the pass phrase's bytes with the stored salt,
// KryptKdfIterations rounds and 32 bytes of output. Salt and IV are fresh random bytes for every
// encryption, so encrypting the same data twice gives different files of the same length. The
// ciphertext is never empty: PKCS#7 always adds 1 to 16 bytes, so a stream whose cipher part is
// empty, not a multiple of 16 bytes or badly padded is refused.
#pragma once

#include "Shared/Exceptions.h"
#include "Shared/Streams.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

ZV_DECLARE_EXCEPTION(EKryptError, Exception);
ZV_DECLARE_EXCEPTION(EKryptHashError, EKryptError);
ZV_DECLARE_EXCEPTION(EZCompressionError, Exception);
ZV_DECLARE_EXCEPTION(EZDecompressionError, Exception);

inline constexpr int KryptKdfIterations = 20000;
inline constexpr int KryptSaltSize = 16;
inline constexpr int KryptIVSize = 16;
inline constexpr int KryptBlockSize = 16;

using TKryptKey = std::array<std::uint8_t, 32>;
using TMD5Digest = std::array<std::uint8_t, 16>;

enum class TCompressionLevel { clNone, clFastest, clDefault, clMax };

class TStreamCompression {
public:
    // Replaces the whole stream by its zlib stream (header, deflate data, Adler-32).
    static void Compress(TStream& stream, TCompressionLevel level);
    // Replaces the whole stream by the data its zlib stream holds; the position is left at the end.
    // A stream that is not a complete zlib stream, or that unpacks to more than maxSize bytes, raises
    // EZDecompressionError (the stream is then unchanged).
    static void Decompress(TStream& stream, std::size_t maxSize = MaxDecompressedSize);
    // Far above any data file of ours, and low enough that a small crafted file cannot make the
    // program take gigabytes.
    static constexpr std::size_t MaxDecompressedSize = std::size_t(64) << 20;
};

class TKryptHelperBase {
public:
    virtual ~TKryptHelperBase() = default;
    TKryptHelperBase(const TKryptHelperBase&) = delete;
    TKryptHelperBase& operator=(const TKryptHelperBase&) = delete;

    // Both replace the whole stream; a cipher stream that cannot be decrypted raises EKryptError.
    virtual void EncryptStream(TMemoryStream& stream);
    virtual void DecryptStream(TMemoryStream& stream);
    virtual const char* ClassName() const { return "TKryptHelperBase"; }

protected:
    TKryptHelperBase() = default;
    // The bytes in front of the IV and the key they stand for: fresh ones for a new stream,
    // and the key that belongs to the stored ones.
    virtual int KeyHeaderSize() const = 0;
    virtual TKryptKey NewKey(std::uint8_t* header) const = 0;
    virtual TKryptKey KeyFromHeader(const std::uint8_t* header) const = 0;
};

class TKryptHelperPassPhrase : public TKryptHelperBase {
public:
    // An empty pass phrase (not trimmed) raises EKryptError.
    explicit TKryptHelperPassPhrase(const std::string& passPhrase);
    const char* ClassName() const override { return "TKryptHelperPassPhrase"; }

protected:
    int KeyHeaderSize() const override { return KryptSaltSize; }
    TKryptKey NewKey(std::uint8_t* header) const override;
    TKryptKey KeyFromHeader(const std::uint8_t* header) const override;

private:
    std::string passPhrase_;
};

class TKryptHelperKey : public TKryptHelperBase {
public:
    explicit TKryptHelperKey(const TKryptKey& key) : key_(key) {}
    const char* ClassName() const override { return "TKryptHelperKey"; }

protected:
    int KeyHeaderSize() const override { return 0; }
    TKryptKey NewKey(std::uint8_t*) const override { return key_; }
    TKryptKey KeyFromHeader(const std::uint8_t*) const override { return key_; }

private:
    TKryptKey key_;
};

class THashing {
public:
    // The MD5 digest of the whole stream.
    static TMD5Digest HashStream(TStream& stream);
};

class TKryptUtils {
public:
    static void DecryptStreamWithKey(TMemoryStream& stream, const TKryptKey& key);
    static void EncryptStreamWithKey(TMemoryStream& stream, const TKryptKey& key);
    // Decrypts with the pass phrase, takes off the 16-byte digest and checks it against the rest:
    // a mismatch raises EKryptHashError. The stream then holds the payload.
    static void DecryptStreamWithHash(TMemoryStream& stream, const std::string& passPhrase);
};

class TKryptCompressionUtils {
public:
    // Decrypt, check and decompress: the stream then holds the file's XML text.
    static void DecryptAndDecompress(TMemoryStream& stream, const std::string& passPhrase);
};

// Typed values as the record files store them: one type byte, then the value.
class TWriter {
public:
    explicit TWriter(TStream& stream) : stream_(stream) {}
    void WriteListBegin();
    void WriteListEnd();
    // The smallest of one, two or four bytes that holds the value (eight beyond 32 bits).
    void WriteInteger(std::int64_t value);
    void WriteString(const std::string& value);

private:
    TStream& stream_;
};

class TReader {
public:
    explicit TReader(TStream& stream) : stream_(stream) {}
    // Each raises EReadError when the next value is not of the expected type or is cut short.
    void ReadListBegin();
    void ReadListEnd();
    // Accepts the one-, two- and four-byte integer types.
    std::int32_t ReadInteger();
    std::string ReadString();

private:
    std::uint8_t ReadType();
    TStream& stream_;
};

// A record file's content: the plain field block or, after Encrypt, the cipher block.
class TEncryptStreamBase : public TMemoryStream {
public:
    // The longest cipher block a record file may hold.
    static constexpr std::int64_t MaxEncryptedLength = 8193;

    virtual const char* ClassName() const { return "TEncryptStreamBase"; }

    virtual TKryptKey GetKey() const;
    virtual void Encrypt();
    virtual void Decrypt();
    virtual void WriteEncryptedFieldsTo(TStream& dest);
    virtual void ReadEncryptedFieldsFrom(TStream& source);
    virtual void ReadFields();
    virtual void WriteFields();
    virtual void WriteFieldsToWriter(TWriter& writer) = 0;
    virtual void ReadFieldsFromReader(TReader& reader) = 0;
    virtual void SaveToStreamEncrypted(TStream& dest);
    virtual void LoadFromStreamEncrypted(TStream& source);
};
