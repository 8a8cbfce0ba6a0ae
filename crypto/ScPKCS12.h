// PKCS#12 personal-information-exchange files (PFX, RFC 7292): password-protected containers of X.509
// certificates and their private keys. Loading fills a memory store and gives each certificate the key
// that matches its public key; saving writes the store's certificates with their keys. The password-based
// encryption of PKCS#12 with SHA-1 and RC4, triple DES or RC2, and the HMAC-SHA1 integrity check are
// implemented here. Results are numeric codes, 0 for success.
#pragma once

#include "crypto/ScCustomCertStorage.h"
#include "crypto/ScRandom.h"
#include "crypto/ScUtils.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum : int {
    PKCS12_OK = 0,
    PKCS12_ERR_LOAD = 0x1F01,
    PKCS12_ERR_NOT_ONE_ELEMENT = 0x1F02,
    PKCS12_ERR_PFX = 0x1F03,
    PKCS12_ERR_VERSION = 0x1F04,
    PKCS12_ERR_AUTH_SAFE = 0x1F05,
    PKCS12_ERR_AUTH_SAFE_ELEMENT = 0x1F06,
    PKCS12_ERR_MAC_DATA = 0x1F07,
    PKCS12_ERR_SAFE_CONTENTS = 0x1F08,
    PKCS12_ERR_SAFE_BAG = 0x1F09,
    PKCS12_ERR_SHROUDED_KEY_BAG = 0x1F0A,
    PKCS12_ERR_UNKNOWN_PBE = 0x1F0B,
    PKCS12_ERR_PBE_KEY_LENGTH = 0x1F0C,
    PKCS12_ERR_PBE_PARAMS = 0x1F0D,
    PKCS12_ERR_CERT_BAG = 0x1F0E,
    PKCS12_ERR_CERT_TYPE = 0x1F0F,
    PKCS12_ERR_PRIVATE_KEY_INFO = 0x1F10,
    PKCS12_ERR_MAC = 0x1F11,
    PKCS12_ERR_NOTHING_TO_WRITE = 0x1F12,
    PKCS12_ERR_DECRYPTION = 0x1F13,
    PKCS12_ERR_BUFFER_TOO_SMALL = 0x1F14,
};

// Hash algorithms of the key derivation.
constexpr std::uint16_t SC_ALG_HASH_SHA1 = 0x7101;
constexpr std::uint16_t SC_ALG_HASH_MD5 = 0x7102;

// The key derivation of RFC 7292, appendix B.2 (v = 64; u = 20 for SHA-1, 16 for MD5; any other hash
// gives an empty key). Id: 1 key, 2 IV, 3 MAC key. An iteration count below 2 hashes once.
// Files with more iterations than this are refused (PBE parameters 0x1F0D, MacData 0x1F07): each
// iteration is a hash, and a file must not hold the reader for minutes.
constexpr std::int32_t ScMaxPKCS12Iterations = 100000;
TBytes PKCS12DeriveKey(const std::string& Password, const TBytes& Salt, int KeyLength, int Iterations,
                       std::uint16_t Hash, std::uint8_t Id);

class TScPKCS12Message {
public:
    TScPKCS12Message();
    ~TScPKCS12Message();
    TScPKCS12Message(const TScPKCS12Message&) = delete;
    TScPKCS12Message& operator=(const TScPKCS12Message&) = delete;

    // Private-key blobs found while loading: PKCS#1 RSA keys, or DSA private values.
    std::vector<TBytes> Keys;
    TBytes MacAlgorithm;
    TBytes MacAlgorithmParams;
    TBytes Mac;
    TBytes MacSalt;
    std::string Password; // 8-bit characters
    std::int32_t Iterations = 2048;
    std::unique_ptr<TScMemoryCertStorage> Certificates;
    // PBE algorithms of keys and certificates when writing (SC_ALG_PBE_*); 0 until the caller sets them.
    std::uint16_t KeyEncryptionAlgorithm = 0;
    std::uint16_t CertEncryptionAlgorithm = 0;
    TScRandom Random;
    std::uint32_t LocalKeyId = 0x01000001;

    // Empties Certificates and Keys and reads the file. A failing MAC (0x1F11) leaves the certificates and
    // keys read; keys are given to their certificates only when everything succeeded.
    int LoadFromBuffer(const void* Buffer, int Size);
    // On entry Size is the room in Buffer; 0x1F14 with the size needed when it is too small.
    int SaveToBuffer(void* Buffer, int& Size);
    // The file as bytes of their own size: one build, for callers that do not know the size beforehand
    // (every build draws new salts and encrypts everything again).
    int SaveToBytes(TBytes& Out);

private:
    int LoadSafeContents(const TBytes& Data);
    void AttachKeys();
    int Build(TBytes& Out);
};
