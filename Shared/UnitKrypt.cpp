/*
 * Packs, encrypts and frames small data streams in place and undoes it again. Reading a
 * pass-phrase file runs from TKryptCompressionUtils through TKryptUtils to the pass-phrase helper,
 * then past the MD5 check to inflation. A record file lives in a TEncryptStreamBase, which holds
 * first the typed fields and then, in the same memory, their cipher block, so its steps must run
 * in the order SaveToStreamEncrypted and LoadFromStreamEncrypted give. The helper base class owns
 * the cipher layout; its subclasses supply the key and the bytes stored in front of the IV.
 */
#include "Shared/UnitKrypt.h"

#include "Shared/TextSearch.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <zlib.h>

#include <cstring>
#include <vector>

namespace {

constexpr std::int64_t ChunkSize = 4096;

// Lets unique_ptr free the OpenSSL context on the early returns and throws of RunCipher as well as
// at its normal end.
struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Copies the content from the start, wherever the position stood. Callers work on this copy, so
// they can write their result back into the same stream, and a failure before that leaves the old
// content in place.
std::vector<std::uint8_t> WholeStream(TStream& stream)
{
    std::vector<std::uint8_t> data(static_cast<size_t>(stream.Size()));
    stream.SetPosition(0);
    if (!data.empty())
        stream.ReadBuffer(data.data(), static_cast<std::int64_t>(data.size()));
    return data;
}

// The size goes to 0 first because a shorter result would otherwise keep the old tail: 40 bytes
// written over 100 would leave 60 stale ones behind. The data must not point into the stream
// itself.
void ReplaceContent(TStream& stream, const std::uint8_t* data, size_t size)
{
    stream.SetSize(0);
    stream.SetPosition(0);
    if (size > 0)
        stream.WriteBuffer(data, static_cast<std::int64_t>(size));
}

// AES-256-CBC over one buffer. Returns false where the data cannot be deciphered (bad padding).
bool RunCipher(bool encrypt, const TKryptKey& key, const std::uint8_t* iv, const std::uint8_t* in, size_t inSize,
               std::vector<std::uint8_t>& out)
{
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter> ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv, encrypt ? 1 : 0) != 1)
        throw EKryptError("AES-256-CBC is not available");
    // Encryption adds up to one block of padding, so this is the most either direction can
    // produce. 20 bytes of plain text get a 36-byte buffer, of which 32 are used in the end.
    out.resize(inSize + KryptBlockSize);
    int n1 = 0, n2 = 0;
    // EVP takes int lengths; the data files are far below that, but refuse rather than truncate.
    if (inSize > static_cast<size_t>(INT32_MAX - KryptBlockSize))
        return false;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &n1, in, static_cast<int>(inSize)) != 1)
        return false;
    // When decrypting, this step checks and strips the padding, so a wrong key mostly shows up
    // here. It can by chance still yield well-formed padding; a true result therefore does not
    // prove the key right, which is what the digest in DecryptStreamWithHash is for.
    if (EVP_CipherFinal_ex(ctx.get(), out.data() + n1, &n2) != 1)
        return false;
    // Cuts the buffer to the bytes really written: the whole blocks from the update plus the last
    // block from the final step.
    out.resize(static_cast<size_t>(n1) + static_cast<size_t>(n2));
    return true;
}

// The record key is not stored as it is: each byte of the table is one constant too high.
constexpr std::uint8_t RecordKeyTable[32] = {
    0xA2, 0x48, 0x61, 0x5C, 0xA9, 0x66, 0xB8, 0x40, 0x62, 0x6C, 0x6C, 0xF6, 0xFA, 0x66, 0x79, 0xB4,
    0x3B, 0x46, 0xDD, 0xD7, 0xE0, 0x40, 0x94, 0x6D, 0x45, 0x78, 0xEC, 0x44, 0x97, 0x66, 0x44, 0xA8,
};
constexpr std::uint8_t RecordKeyConstant = 0x37;

// These bytes are the stored format, so a changed value makes existing files unreadable. vaNull
// doubles as the end mark of a list. WriteString never produces vaWString; ReadString accepts it
// all the same.
enum ValueType : std::uint8_t {
    vaNull = 0x00,
    vaList = 0x01,
    vaInt8 = 0x02,
    vaInt16 = 0x03,
    vaInt32 = 0x04,
    vaString = 0x06,
    vaLString = 0x0C,
    vaWString = 0x12,
    vaInt64 = 0x13,
    vaUTF8String = 0x14,
};

}  // namespace

// ---- compression ------------------------------------------------------------------------------

void TStreamCompression::Compress(TStream& stream, TCompressionLevel level)
{
    int zlevel = level == TCompressionLevel::clNone      ? Z_NO_COMPRESSION
                 : level == TCompressionLevel::clFastest ? Z_BEST_SPEED
                 : level == TCompressionLevel::clMax     ? Z_BEST_COMPRESSION
                                                         : Z_DEFAULT_COMPRESSION;
    std::vector<std::uint8_t> in = WholeStream(stream);
    z_stream z{};
    if (deflateInit(&z, zlevel) != Z_OK)
        throw EZCompressionError("deflateInit failed");
    std::vector<std::uint8_t> out;
    std::uint8_t chunk[ChunkSize];
    z.next_in = in.data();
    z.avail_in = static_cast<uInt>(in.size());
    int rc;
    // All the input is in memory, so Z_FINISH is passed from the first call on. As long as the
    // output does not fit the chunk, deflate returns Z_OK and is called again with an emptied
    // chunk; Z_STREAM_END means the checksum is written too. Empty input still gives a valid,
    // short zlib stream.
    do {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        rc = deflate(&z, Z_FINISH);
        if (rc == Z_STREAM_ERROR) {
            deflateEnd(&z);
            throw EZCompressionError("deflate failed");
        }
        out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
    } while (rc != Z_STREAM_END);
    deflateEnd(&z);
    ReplaceContent(stream, out.data(), out.size());
}

void TStreamCompression::Decompress(TStream& stream, std::size_t maxSize)
{
    std::vector<std::uint8_t> in = WholeStream(stream);
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        throw EZDecompressionError("inflateInit failed");
    std::vector<std::uint8_t> out;
    std::uint8_t chunk[ChunkSize];
    z.next_in = in.data();
    z.avail_in = static_cast<uInt>(in.size());
    int rc;
    for (;;) {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        // The last chunk is usually only partly filled; avail_out tells how much of it is unused.
        const std::size_t produced = sizeof chunk - z.avail_out;
        // Checked before appending, so out never grows past maxSize and the subtraction cannot
        // wrap. With a limit of 10000 and 8192 bytes collected, 1808 are left, and a third full
        // chunk of 4096 is refused.
        if (produced > maxSize - out.size()) {
            inflateEnd(&z);
            throw EZDecompressionError("Decompress: unpacked data exceed " + std::to_string(maxSize) + " bytes");
        }
        out.insert(out.end(), chunk, chunk + produced);
        if (rc == Z_STREAM_END)
            break;
        // Z_BUF_ERROR with the input used up: the stream stops before its end.
        if (rc != Z_OK) {
            std::string msg = z.msg ? z.msg : (rc == Z_BUF_ERROR ? "unexpected end of data" : "data error");
            inflateEnd(&z);
            throw EZDecompressionError("Decompress: " + msg);
        }
    }
    // The stream is replaced only here, after the end mark was reached and the checksum verified
    // by inflate; the throws above leave its content as it was.
    inflateEnd(&z);
    ReplaceContent(stream, out.data(), out.size());
}

// ---- cipher ------------------------------------------------------------------------------------

void TKryptHelperBase::EncryptStream(TMemoryStream& stream)
{
    std::vector<std::uint8_t> plain = WholeStream(stream);
    const size_t headerSize = static_cast<size_t>(KeyHeaderSize());
    // One buffer for everything in front of the ciphertext: the key header, then the IV. It is 32
    // bytes long with a pass phrase and 16 with a fixed key, whose header is empty.
    std::vector<std::uint8_t> header(headerSize + KryptIVSize);
    // NewKey also fills the key header, here with the fresh salt, so the stored bytes and the key
    // belong together.
    TKryptKey key = NewKey(header.data());
    if (RAND_bytes(header.data() + headerSize, KryptIVSize) != 1)
        throw EKryptError(std::string(ClassName()) + ".EncryptStream: no random bytes");
    std::vector<std::uint8_t> cipher;
    if (!RunCipher(true, key, header.data() + headerSize, plain.data(), plain.size(), cipher))
        throw EKryptError(std::string(ClassName()) + ".EncryptStream: encryption failed");
    // A plain memset on a variable that is not read again may be optimised away; OPENSSL_cleanse
    // is not.
    OPENSSL_cleanse(key.data(), key.size());
    header.insert(header.end(), cipher.begin(), cipher.end());
    ReplaceContent(stream, header.data(), header.size());
    stream.SetPosition(0);
}

void TKryptHelperBase::DecryptStream(TMemoryStream& stream)
{
    std::vector<std::uint8_t> data = WholeStream(stream);
    // Unlike in EncryptStream, this size includes the IV, which is why the IV is found at
    // headerSize - KryptIVSize below.
    const size_t headerSize = static_cast<size_t>(KeyHeaderSize()) + KryptIVSize;
    // The size test comes first, since the subtraction after it would wrap on a shorter stream.
    // The shortest stream accepted is 48 bytes with a pass phrase and 32 with a fixed key.
    if (data.size() < headerSize + KryptBlockSize || (data.size() - headerSize) % KryptBlockSize != 0)
        throw EKryptError(std::string(ClassName()) + ".DecryptStream: invalid length of the cipher stream");
    TKryptKey key = KeyFromHeader(data.data());
    std::vector<std::uint8_t> plain;
    bool ok = RunCipher(false, key, data.data() + headerSize - KryptIVSize, data.data() + headerSize,
                        data.size() - headerSize, plain);
    // Wiped before the result is looked at, so that the key is cleared after a failed decryption
    // too.
    OPENSSL_cleanse(key.data(), key.size());
    if (!ok)
        throw EKryptError(std::string(ClassName()) + ".DecryptStream: wrong key or damaged data");
    ReplaceContent(stream, plain.data(), plain.size());
    stream.SetPosition(0);
}

TKryptHelperPassPhrase::TKryptHelperPassPhrase(const std::string& passPhrase) : passPhrase_(passPhrase)
{
    // While the constructor runs, the virtual ClassName resolves to this class, so the message
    // names it even if a derived object is being built.
    if (passPhrase.empty())
        throw EKryptError(std::string(ClassName()) + ".Create: Passphrase is empty");
}

// Draws a new salt into the header and derives the key through KeyFromHeader, the same path
// decryption takes, so both sides get the same key from the same salt.
TKryptKey TKryptHelperPassPhrase::NewKey(std::uint8_t* header) const
{
    if (RAND_bytes(header, KryptSaltSize) != 1)
        throw EKryptError(std::string(ClassName()) + ".EncryptStream: no random bytes");
    return KeyFromHeader(header);
}

// The result depends on the pass phrase, the salt, the round count and the hash. Only the salt is
// stored, so a change to any of the others makes existing files undecipherable.
TKryptKey TKryptHelperPassPhrase::KeyFromHeader(const std::uint8_t* header) const
{
    TKryptKey key{};
    if (PKCS5_PBKDF2_HMAC(passPhrase_.data(), static_cast<int>(passPhrase_.size()), header, KryptSaltSize,
                          KryptKdfIterations, EVP_sha256(), static_cast<int>(key.size()), key.data()) != 1)
        throw EKryptError(std::string(ClassName()) + ".GenerateKey: key derivation failed");
    return key;
}

// Reads from the start in chunks and leaves the position at the end, so a caller that goes on
// reading has to rewind.
TMD5Digest THashing::HashStream(TStream& stream)
{
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1)
        throw EKryptError("THashing.HashStream: MD5 is not available");
    stream.SetPosition(0);
    std::uint8_t chunk[ChunkSize];
    for (;;) {
        std::int64_t n = stream.Read(chunk, ChunkSize);
        if (n <= 0)
            break;
        EVP_DigestUpdate(ctx.get(), chunk, static_cast<size_t>(n));
    }
    TMD5Digest digest{};
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), digest.data(), &len);
    return digest;
}

void TKryptUtils::DecryptStreamWithKey(TMemoryStream& stream, const TKryptKey& key)
{
    TKryptHelperKey(key).DecryptStream(stream);
}

void TKryptUtils::EncryptStreamWithKey(TMemoryStream& stream, const TKryptKey& key)
{
    TKryptHelperKey(key).EncryptStream(stream);
}

void TKryptUtils::DecryptStreamWithHash(TMemoryStream& stream, const std::string& passPhrase)
{
    TKryptHelperPassPhrase(passPhrase).DecryptStream(stream);
    std::vector<std::uint8_t> plain = WholeStream(stream);
    // Too short to hold a digest cannot hold the right one either.
    if (plain.size() < std::tuple_size_v<TMD5Digest>)
        throw EKryptHashError("TKryptUtils.DecryptStreamWithHash: Wrong Hash");
    // The digest is copied out of the plain data, since the next step removes it from the stream.
    TMD5Digest stored;
    std::memcpy(stored.data(), plain.data(), stored.size());
    // HashStream takes a whole stream, so the digest has to be gone before the check. On a
    // mismatch the stream therefore already holds the payload without its digest.
    ReplaceContent(stream, plain.data() + stored.size(), plain.size() - stored.size());
    if (THashing::HashStream(stream) != stored)
        throw EKryptHashError("TKryptUtils.DecryptStreamWithHash: Wrong Hash");
    stream.SetPosition(0);
}

void TKryptCompressionUtils::DecryptAndDecompress(TMemoryStream& stream, const std::string& passPhrase)
{
    // The digest covers the compressed bytes, so it is checked before anything is unpacked.
    TKryptUtils::DecryptStreamWithHash(stream, passPhrase);
    stream.SetPosition(0);
    TStreamCompression::Decompress(stream);
    // Decompress leaves the position at the end; the caller gets the text ready to be read from
    // its start.
    stream.SetPosition(0);
}

// ---- typed values ------------------------------------------------------------------------------

void TWriter::WriteListBegin()
{
    std::uint8_t b = vaList;
    stream_.WriteBuffer(&b, 1);
}

void TWriter::WriteListEnd()
{
    std::uint8_t b = vaNull;
    stream_.WriteBuffer(&b, 1);
}

void TWriter::WriteInteger(std::int64_t value)
{
    // One type byte and at most eight value bytes.
    std::uint8_t buf[9];
    int size;
    // The ranges are signed, so 200 no longer fits one byte and is stored as 03 C8 00, while -1 is
    // stored as 02 FF.
    if (value >= INT8_MIN && value <= INT8_MAX) {
        buf[0] = vaInt8;
        size = 1;
    } else if (value >= INT16_MIN && value <= INT16_MAX) {
        buf[0] = vaInt16;
        size = 2;
    } else if (value >= INT32_MIN && value <= INT32_MAX) {
        buf[0] = vaInt32;
        size = 4;
    } else {
        buf[0] = vaInt64;
        size = 8;
    }
    // Shifting the unsigned form gives the two's complement bytes, lowest first, whatever the byte
    // order of the machine.
    auto u = static_cast<std::uint64_t>(value);
    for (int i = 0; i < size; ++i)
        buf[1 + i] = static_cast<std::uint8_t>(u >> (8 * i));
    stream_.WriteBuffer(buf, 1 + size);
}

void TWriter::WriteString(const std::string& value)
{
    bool ascii = true;
    for (unsigned char c : value)
        ascii = ascii && c < 0x80;
    if (value.size() > UINT32_MAX)
        throw EWriteError("TWriter.WriteString: text too long");
    auto len = static_cast<std::uint32_t>(value.size());
    std::uint8_t head[5];
    int headSize;
    // The short form has a one-byte length and is for ASCII alone. "abc" becomes 06 03 and its
    // three bytes; 300 ASCII characters get 0C 2C 01 00 00 in front; a two-byte "ä" in UTF-8 takes
    // the long form as 14 02 00 00 00 C3 A4. The length counts bytes, not characters.
    if (ascii && len <= 255) {
        head[0] = vaString;
        head[1] = static_cast<std::uint8_t>(len);
        headSize = 2;
    } else {
        head[0] = ascii ? vaLString : vaUTF8String;
        for (int i = 0; i < 4; ++i)
            head[1 + i] = static_cast<std::uint8_t>(len >> (8 * i));
        headSize = 5;
    }
    stream_.WriteBuffer(head, headSize);
    if (len > 0)
        stream_.WriteBuffer(value.data(), len);
}

// The byte is consumed even if the caller then rejects it, so after a type error the stream cannot
// simply be read again as another type.
std::uint8_t TReader::ReadType()
{
    std::uint8_t t;
    stream_.ReadBuffer(&t, 1);
    return t;
}

void TReader::ReadListBegin()
{
    if (ReadType() != vaList)
        throw EReadError("Ungültiger Wert im Datenstrom: Listenanfang erwartet");
}

void TReader::ReadListEnd()
{
    if (ReadType() != vaNull)
        throw EReadError("Ungültiger Wert im Datenstrom: Listenende erwartet");
}

// An eight-byte integer, which WriteInteger uses beyond 32 bits, is refused like any other type,
// because the result could not hold it.
std::int32_t TReader::ReadInteger()
{
    std::uint8_t buf[4] = {};
    switch (ReadType()) {
    case vaInt8:
        stream_.ReadBuffer(buf, 1);
        // The signed cast restores negative values: FF gives -1, not 255.
        return static_cast<std::int8_t>(buf[0]);
    case vaInt16:
        stream_.ReadBuffer(buf, 2);
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(buf[0] | (buf[1] << 8)));
    case vaInt32:
        stream_.ReadBuffer(buf, 4);
        // The bytes are widened before shifting because a top byte of 80 or more, shifted by 24 as
        // an int, would run into the sign bit.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(buf[0]) | (static_cast<std::uint32_t>(buf[1]) << 8) |
                                         (static_cast<std::uint32_t>(buf[2]) << 16) |
                                         (static_cast<std::uint32_t>(buf[3]) << 24));
    default:
        throw EReadError("Ungültiger Wert im Datenstrom: Ganzzahl erwartet");
    }
}

std::string TReader::ReadString()
{
    auto readLength4 = [this] {
        std::uint8_t b[4];
        stream_.ReadBuffer(b, 4);
        std::uint32_t n = static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
                          (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
        // A length beyond what is left is a damaged stream, not a reason to allocate gigabytes.
        if (n > stream_.Size() - stream_.Position())
            throw EReadError("Ungültiger Wert im Datenstrom: Text länger als die Daten");
        return n;
    };
    auto readBytes = [this](std::uint32_t n) {
        std::string s(n, '\0');
        if (n > 0)
            stream_.ReadBuffer(s.data(), n);
        return s;
    };
    switch (ReadType()) {
    case vaString: {
        std::uint8_t n;
        stream_.ReadBuffer(&n, 1);
        return readBytes(n);
    }
    case vaLString:
    case vaUTF8String:
        // Both long forms come back as the stored bytes, without any conversion.
        return readBytes(readLength4());
    case vaWString: {
        std::uint32_t count = readLength4();
        // Here the length counts 16-bit units, so it is held against half of the bytes left;
        // readLength4 has only compared it with the bytes themselves.
        if (count > (stream_.Size() - stream_.Position()) / 2)
            throw EReadError("Ungültiger Wert im Datenstrom: Text länger als die Daten");
        std::string units = readBytes(count * 2);
        std::string out;
        for (std::uint32_t i = 0; i < count; ++i) {
            // The units are stored low byte first. The casts to unsigned keep a byte of 80 or more
            // from being sign-extended into the upper bits.
            std::uint32_t u = static_cast<std::uint8_t>(units[2 * i]) | (static_cast<std::uint8_t>(units[2 * i + 1]) << 8);
            if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count) {
                std::uint32_t lo = static_cast<std::uint8_t>(units[2 * i + 2]) |
                                   (static_cast<std::uint8_t>(units[2 * i + 3]) << 8);
                if (lo >= 0xDC00 && lo <= 0xDFFF) {
                    // Joins a surrogate pair into one code point: D83D DE00 gives 10000 + F400 +
                    // 200 = 1F600 (hexadecimal). The extra increment skips the second half, which
                    // has been used up.
                    zv::AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                    ++i;
                    continue;
                }
            }
            // A lone surrogate has no 8-bit form.
            zv::AppendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
        }
        return out;
    }
    default:
        throw EReadError("Ungültiger Wert im Datenstrom: Text erwartet");
    }
}

// ---- record files -----------------------------------------------------------------------------

TKryptKey TEncryptStreamBase::GetKey() const
{
    TKryptKey key;
    // Record files can be read only with the key they were written with, so the table and the
    // constant must keep giving the same 32 bytes.
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(RecordKeyTable[i] - RecordKeyConstant);
    return key;
}

void TEncryptStreamBase::Encrypt()
{
    TKryptUtils::EncryptStreamWithKey(*this, GetKey());
}

void TEncryptStreamBase::Decrypt()
{
    TKryptUtils::DecryptStreamWithKey(*this, GetKey());
}

// Expects the cipher block in this object, so Encrypt must have run. A field block of 10 bytes is
// padded to 16 and gets a 16-byte IV; the frame is then 01, the length as 02 20, the 32 bytes and
// 00, 36 bytes in all.
void TEncryptStreamBase::WriteEncryptedFieldsTo(TStream& dest)
{
    TWriter writer(dest);
    writer.WriteListBegin();
    writer.WriteInteger(Size());
    SaveToStream(dest);
    SetPosition(0);
    writer.WriteListEnd();
}

void TEncryptStreamBase::ReadEncryptedFieldsFrom(TStream& source)
{
    TReader reader(source);
    reader.ReadListBegin();
    std::int32_t length = reader.ReadInteger();
    // Both checks come before the buffer is allocated, so a damaged length can neither ask for
    // much memory nor turn into a huge size when cast to size_t.
    if (length > MaxEncryptedLength)
        throw Exception(std::string(ClassName()) + ".ReadEncryptedFieldsFrom(): LengthEncrypted > Length(Buffer)");
    if (length < 0)
        throw EReadError(std::string(ClassName()) + ".ReadEncryptedFieldsFrom(): negative length");
    std::vector<std::uint8_t> buffer(static_cast<size_t>(length));
    if (length > 0)
        source.ReadBuffer(buffer.data(), length);
    // The end mark is read before this object is touched, so a broken frame raises while the
    // former content is still there.
    reader.ReadListEnd();
    SetSize(0);
    SetPosition(0);
    if (length > 0)
        WriteBuffer(buffer.data(), length);
}

// Needs the decrypted block. ReadFieldsFromReader must take exactly the values WriteFieldsToWriter
// wrote, in the same order; one left over is met where the end mark is expected and raises
// EReadError.
void TEncryptStreamBase::ReadFields()
{
    SetPosition(0);
    TReader reader(*this);
    reader.ReadListBegin();
    ReadFieldsFromReader(reader);
    reader.ReadListEnd();
}

// Builds the block from nothing, dropping whatever the object held, be it old fields or a cipher
// block.
void TEncryptStreamBase::WriteFields()
{
    SetSize(0);
    SetPosition(0);
    TWriter writer(*this);
    writer.WriteListBegin();
    WriteFieldsToWriter(writer);
    writer.WriteListEnd();
}

// Afterwards this object holds the cipher block, not the fields. Saving again works because
// WriteFields starts afresh, but ReadFields needs a Decrypt first.
void TEncryptStreamBase::SaveToStreamEncrypted(TStream& dest)
{
    WriteFields();
    Encrypt();
    WriteEncryptedFieldsTo(dest);
}

// The exact reverse of saving. If a step raises, the later ones do not run, so the fields are not
// read from a block that failed to decrypt.
void TEncryptStreamBase::LoadFromStreamEncrypted(TStream& source)
{
    ReadEncryptedFieldsFrom(source);
    Decrypt();
    ReadFields();
}
