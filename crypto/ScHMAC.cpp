/*
 * Computes HMAC with MD5 or SHA-1. The four public functions differ only in digest and input form;
 * each ends in one template, which takes the digest's init, update, final and one-call routines as
 * arguments and runs the inner hash over the message, then the outer hash over the inner result.
 * Contexts are local, so calls share no state and nothing has to be set up first.
 */
#include "crypto/ScHMAC.h"

#include <cstring>

namespace {

constexpr size_t kBlock = 64;

// Feeds a buffer of any size to an update routine that takes 32-bit sizes.
template <typename Context, typename Update>
void UpdateAll(Context& context, Update update, const void* buffer, size_t size)
{
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    while (size > 0) {
        // Pieces are capped at 1 GiB so the cast to 32 bits loses nothing: 0x50000000 bytes go as
        // 0x40000000 and then 0x10000000.
        uint32_t piece = size > 0x40000000u ? 0x40000000u : uint32_t(size);
        update(context, p, piece);
        p += piece;
        size -= piece;
    }
}

// K0: the key itself when it fits the block, else its digest; zero-filled to the block size.
template <typename Digest, typename OfString>
void BlockKey(const std::string& key, OfString ofString, uint8_t (&k0)[kBlock])
{
    std::memset(k0, 0, kBlock);
    if (key.size() <= kBlock) {
        if (!key.empty())
            std::memcpy(k0, key.data(), key.size());
    } else {
        // A 65-byte key becomes its digest, with the rest of k0 left zero by the memset; a key of
        // exactly 64 bytes is used as it is.
        Digest keyDigest;
        ofString(key, keyDigest);
        std::memcpy(k0, keyDigest.data(), keyDigest.size());
    }
}

template <typename Digest, typename Context, typename Init, typename Update, typename Final,
          typename OfString>
void Hmac(const void* buffer, size_t size, const std::string& key, Digest& digest, Init init,
          Update update, Final final, OfString ofString)
{
    uint8_t k0[kBlock];
    BlockKey<Digest>(key, ofString, k0);
    uint8_t pad[kBlock];
    for (size_t i = 0; i < kBlock; ++i)
        pad[i] = uint8_t(k0[i] ^ 0x36);

    Context context;
    init(context);
    update(context, pad, uint32_t(kBlock));
    UpdateAll(context, update, buffer, size);
    Digest inner = final(context);

    for (size_t i = 0; i < kBlock; ++i)
        pad[i] = uint8_t(k0[i] ^ 0x5C);
    // The context is reused, so it must be initialised again after final; the inner digest already
    // sits in its own variable.
    init(context);
    update(context, pad, uint32_t(kBlock));
    update(context, inner.data(), uint32_t(inner.size()));
    // Written last, after message and key have been read, so digest may overlap the message
    // buffer.
    digest = final(context);
}

void HmacMD5(const void* buffer, size_t size, const std::string& key, TMD5Digest& digest)
{
    Hmac<TMD5Digest, TMD5Context>(buffer, size, key, digest, MD5Init, MD5Update, MD5Final,
                                  MD5OfString);
}

void HmacSHA1(const void* buffer, size_t size, const std::string& key, TSHA1Digest& digest)
{
    Hmac<TSHA1Digest, TSHA1Context>(buffer, size, key, digest, SHA1Init, SHA1Update, SHA1Final,
                                    SHA1OfString);
}

} // namespace

void HMACMD5OfBuffer(const void* buffer, uint32_t size, const std::string& key, TMD5Digest& digest)
{
    HmacMD5(buffer, size, key, digest);
}

void HMACMD5OfString(const std::string& message, const std::string& key, TMD5Digest& digest)
{
    HmacMD5(message.data(), message.size(), key, digest);
}

void HMACSHA1OfBuffer(const void* buffer, uint32_t size, const std::string& key, TSHA1Digest& digest)
{
    HmacSHA1(buffer, size, key, digest);
}

void HMACSHA1OfString(const std::string& message, const std::string& key, TSHA1Digest& digest)
{
    HmacSHA1(message.data(), message.size(), key, digest);
}
