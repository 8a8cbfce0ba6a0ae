// The cipher suites the secure client knows: their numbers, the constant tables that describe them for
// SSL 2.0, SSL 3.0 and TLS 1.0, the offered lists built from a set of enabled suites, and the bulk
// cipher that protects records with the algorithm a suite names.
#pragma once

#include "crypto/SB3DES.h"
#include "crypto/ScAES.h"
#include "crypto/ScDES.h"
#include "crypto/ScIDEA.h"
#include "crypto/ScRC2.h"
#include "crypto/ScRC4.h"

#include "Shared/Exceptions.h"

#include <array>
#include <cstdint>
#include <variant>
#include <vector>

// Failures the secure client raises itself.
ZV_DECLARE_EXCEPTION(EScSecureClientError, Exception);

// 0..43; the numbers are stable and name the same suite in every table.
using TScCipherSuite = int;
constexpr int ScCipherSuiteCount = 44;
using TScEnabledSuites = std::array<bool, ScCipherSuiteCount>;

// Algorithm identifiers of the table rows.
enum : std::uint8_t {
    SC_CIPHER_NONE = 0,
    SC_CIPHER_RC4 = 1,
    SC_CIPHER_RC2 = 2,
    SC_CIPHER_DES = 3,
    SC_CIPHER_3DES = 4,
    SC_CIPHER_IDEA = 5,
    SC_CIPHER_AES128 = 6,
    SC_CIPHER_AES256 = 7,
};
enum : std::uint8_t { SC_MAC_NONE = 0, SC_MAC_MD5 = 1, SC_MAC_SHA1 = 2 };
enum : std::uint8_t { SC_KX_NONE = 0, SC_KX_RSA = 1, SC_KX_DH = 2, SC_KX_DHE = 3, SC_KX_DH_ANON = 4 };

// One suite as SSL 3.0 and TLS negotiate it; a session keeps the negotiated row.
struct TScSuiteRow {
    std::uint8_t Suite = 0;
    std::uint8_t Code[2] = {0, 0};
    std::uint8_t Export = 0;
    std::uint8_t Cipher = SC_CIPHER_NONE;
    std::uint8_t MAC = SC_MAC_NONE;
    std::uint8_t KeyExchange = SC_KX_NONE;
    std::uint8_t Spare = 0;
    std::uint8_t MACLength = 0;
    std::uint8_t KeyLength = 0;
    std::uint8_t IVLength = 0;
};

// One SSL 2.0 cipher kind; the MAC is always MD5.
struct TScSSL2KindRow {
    std::uint8_t Suite = 0;
    std::uint8_t Kind[3] = {0, 0, 0};
    std::uint8_t Cipher = SC_CIPHER_NONE;
    std::uint8_t MAC = SC_MAC_MD5;
    std::uint8_t Export = 0;
    std::uint8_t MACLength = 16;
    std::uint8_t KeyLength = 0;
};

constexpr int ScSSL3SuiteCount = 40;
constexpr int ScSSL2KindCount = 7;

// The tables in the order in which each protocol offers them.
const std::array<TScSuiteRow, ScSSL3SuiteCount>& SSL3SuiteTable();
const std::array<TScSuiteRow, ScSSL3SuiteCount>& TLSSuiteTable();
const std::array<TScSSL2KindRow, ScSSL2KindCount>& SSL2KindTable();

// The rows of Table whose suites are enabled, in table order (possibly none).
std::vector<TScSuiteRow> BuildOfferedSuites(const std::array<TScSuiteRow, ScSSL3SuiteCount>& Table,
                                            const TScEnabledSuites& Enabled);
std::vector<TScSSL2KindRow> BuildOfferedKinds(const TScEnabledSuites& Enabled);

// The row of Table with this code, or nullptr.
const TScSuiteRow* FindSuiteByCode(const std::array<TScSuiteRow, ScSSL3SuiteCount>& Table, std::uint8_t Code1,
                                   std::uint8_t Code2);
const TScSSL2KindRow* FindSSL2Kind(const std::uint8_t Kind[3]);

// "Unknown SSL/TLS cipher suite code [..]" with the code in lower-case hexadecimal.
[[noreturn]] void RaiseUnknownCipherSuiteCode(const std::uint8_t* Code, int Size);

// Block size of a cipher identifier: 8 or 16 for the block ciphers, 0 for RC4 and none.
int CipherBlockSize(std::uint8_t Cipher);

// One direction of a record cipher. Process works in place; block ciphers need whole blocks and keep
// their chaining value from record to record, RC4 keeps its key stream, none copies nothing.
class TScBulkCipher {
public:
    // KeyLength bytes of Key; IV must hold the cipher's block size (ignored for RC4 and none).
    void Init(std::uint8_t Cipher, const std::uint8_t* Key, int KeyLength, const std::uint8_t* IV, bool Encrypt);
    void Clear() { context_ = std::monostate{}; cipher_ = SC_CIPHER_NONE; }
    std::uint8_t Cipher() const { return cipher_; }
    int BlockSize() const { return CipherBlockSize(cipher_); }
    // Size must be a multiple of the block size.
    void Process(std::uint8_t* Data, std::uint32_t Size);

private:
    std::uint8_t cipher_ = SC_CIPHER_NONE;
    bool encrypt_ = true;
    std::variant<std::monostate, TRC4Context, TRC2Context, TDESContext, TTripleDESContext, TIDEAContext,
                 TAES128Context, TAES256Context>
        context_;
};
