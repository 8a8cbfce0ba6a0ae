/*
 * Describes the SSL/TLS cipher suites in constant tables and runs the bulk ciphers that records
 * pass through. The list kSuites carries two orderings, and BuildTable turns it into the SSL 3.0
 * or the TLS table the first time that table is asked for. The offered lists are filtered copies
 * that keep the table order, and the Find functions search a table by its wire code. A row holds
 * the cipher identifier and lengths in the terms TScBulkCipher uses: Init puts a keyed context
 * into a variant, and Process runs whichever algorithm that context belongs to.
 */
#include "tls/ScCipherSuites.h"

#include <algorithm>
#include <cstring>

namespace {

// One suite together with its place in both protocol tables. The values of ssl3Pos must be a
// permutation of 0..39, and so must those of tlsPos.
struct SuiteDef {
    std::uint8_t no;
    std::uint16_t code; // 0xFFFF: SSL 2.0 only
    // In the export rows that encrypt, keyLen is 5 and counts the secret bytes only. DES needs a
    // key of 8, so the key has to be expanded before it reaches Init.
    std::uint8_t exp, cipher, mac, kx, macLen, keyLen, ivLen, ssl3Pos, tlsPos;
};

constexpr std::uint8_t N = SC_CIPHER_NONE, R4 = SC_CIPHER_RC4, R2 = SC_CIPHER_RC2, D = SC_CIPHER_DES,
                       D3 = SC_CIPHER_3DES, I = SC_CIPHER_IDEA, A1 = SC_CIPHER_AES128, A2 = SC_CIPHER_AES256;
constexpr std::uint8_t M5 = SC_MAC_MD5, S1 = SC_MAC_SHA1;
constexpr std::uint8_t RSA = SC_KX_RSA, DH = SC_KX_DH, DHE = SC_KX_DHE, ANON = SC_KX_DH_ANON;

// Numbers 5, 6, 8 and 10 are absent because they exist only as SSL 2.0 kinds, while 3, 35 and 36
// stand here and in SSL2KindTable. Rows such as 14 and 18 agree in all algorithm fields and differ
// only in code and position, so a suite has to be told apart by its number or code.
constexpr SuiteDef kSuites[] = {
    {0, 0x0000, 1, N, SC_MAC_NONE, SC_KX_NONE, 0, 0, 0, 39, 39},
    {1, 0x0001, 1, N, M5, RSA, 16, 0, 0, 25, 37},
    {2, 0x0002, 1, N, S1, RSA, 20, 0, 0, 26, 38},
    {3, 0x0004, 0, R4, M5, RSA, 16, 16, 0, 0, 0},
    {4, 0x0005, 0, R4, S1, RSA, 20, 16, 0, 2, 2},
    {7, 0x0007, 0, I, S1, RSA, 20, 16, 8, 4, 4},
    {9, 0x0009, 0, D, S1, RSA, 20, 8, 8, 6, 6},
    {11, 0x000A, 0, D3, S1, RSA, 20, 24, 8, 7, 7},
    {12, 0x002F, 0, A1, S1, RSA, 20, 16, 16, 27, 13},
    {13, 0x0035, 0, A2, S1, RSA, 20, 32, 16, 28, 14},
    {14, 0x000C, 0, D, S1, DH, 20, 8, 8, 23, 24},
    {15, 0x000D, 0, D3, S1, DH, 20, 24, 8, 24, 25},
    {16, 0x0030, 0, A1, S1, DH, 20, 16, 16, 29, 17},
    {17, 0x0036, 0, A2, S1, DH, 20, 32, 16, 30, 19},
    {18, 0x000F, 0, D, S1, DH, 20, 8, 8, 18, 27},
    {19, 0x0010, 0, D3, S1, DH, 20, 24, 8, 20, 28},
    {20, 0x0031, 0, A1, S1, DH, 20, 16, 16, 31, 18},
    {21, 0x0037, 0, A2, S1, DH, 20, 32, 16, 32, 20},
    {22, 0x0012, 0, D, S1, DHE, 20, 8, 8, 11, 11},
    {23, 0x0013, 0, D3, S1, DHE, 20, 24, 8, 12, 12},
    {24, 0x0032, 0, A1, S1, DHE, 20, 16, 16, 33, 16},
    {25, 0x0038, 0, A2, S1, DHE, 20, 32, 16, 34, 21},
    {26, 0x0015, 0, D, S1, DHE, 20, 8, 8, 8, 8},
    {27, 0x0016, 0, D3, S1, DHE, 20, 24, 8, 9, 9},
    {28, 0x0033, 0, A1, S1, DHE, 20, 16, 16, 35, 15},
    {29, 0x0039, 0, A2, S1, DHE, 20, 32, 16, 36, 22},
    {30, 0x0018, 0, R4, M5, ANON, 16, 16, 0, 13, 31},
    {31, 0x001A, 0, D, S1, ANON, 20, 8, 8, 16, 33},
    {32, 0x001B, 0, D3, S1, ANON, 20, 24, 8, 17, 34},
    {33, 0x0034, 0, A1, S1, ANON, 20, 16, 16, 37, 35},
    {34, 0x003A, 0, A2, S1, ANON, 20, 32, 16, 38, 36},
    {35, 0x0006, 1, R2, M5, RSA, 16, 5, 8, 3, 3},
    {36, 0x0003, 1, R4, M5, RSA, 16, 5, 0, 1, 1},
    {37, 0x0008, 1, D, S1, RSA, 20, 5, 8, 5, 5},
    {38, 0x000B, 1, D, S1, DH, 20, 5, 8, 22, 23},
    {39, 0x000E, 1, D, S1, DH, 20, 5, 8, 19, 26},
    {40, 0x0011, 1, D, S1, DHE, 20, 5, 8, 21, 29},
    {41, 0x0014, 1, D, S1, DHE, 20, 5, 8, 10, 10},
    {42, 0x0017, 1, R4, M5, ANON, 16, 5, 0, 14, 30},
    {43, 0x0019, 1, D, S1, ANON, 20, 5, 8, 15, 32},
};
// BuildTable fills one slot per row, so a missing row would leave a slot that reads as suite 0
// with code 0000. A position used twice is not caught here.
static_assert(sizeof kSuites / sizeof kSuites[0] == ScSSL3SuiteCount);

TScSuiteRow RowOf(const SuiteDef& d)
{
    TScSuiteRow r;
    r.Suite = d.no;
    // The high byte comes first, as on the wire: 0x002F becomes 0x00, 0x2F, which is the order
    // FindSuiteByCode compares.
    r.Code[0] = std::uint8_t(d.code >> 8);
    r.Code[1] = std::uint8_t(d.code);
    r.Export = d.exp;
    r.Cipher = d.cipher;
    r.MAC = d.mac;
    r.KeyExchange = d.kx;
    r.MACLength = d.macLen;
    r.KeyLength = d.keyLen;
    r.IVLength = d.ivLen;
    return r;
}

// Places each row by its position for the protocol, not by its place in the list: suite 12 lands
// at index 27 for SSL 3.0 and at 13 for TLS. A position above 39 raises through at(), but a
// repeated one would silently overwrite the earlier row.
std::array<TScSuiteRow, ScSSL3SuiteCount> BuildTable(bool tls)
{
    std::array<TScSuiteRow, ScSSL3SuiteCount> table{};
    for (const SuiteDef& d : kSuites)
        table.at(tls ? d.tlsPos : d.ssl3Pos) = RowOf(d);
    return table;
}

} // namespace

const std::array<TScSuiteRow, ScSSL3SuiteCount>& SSL3SuiteTable()
{
    // Built once on the first call and kept until the program ends, so row pointers from
    // FindSuiteByCode into this table stay valid.
    static const auto table = BuildTable(false);
    return table;
}

const std::array<TScSuiteRow, ScSSL3SuiteCount>& TLSSuiteTable()
{
    static const auto table = BuildTable(true);
    return table;
}

const std::array<TScSSL2KindRow, ScSSL2KindCount>& SSL2KindTable()
{
    // The last two bytes of a kind give the key length in bits: 0x00C0 is 192, the 24 bytes of
    // 3DES. The export kinds also say 128 there, although only 5 bytes of their key are secret.
    static const std::array<TScSSL2KindRow, ScSSL2KindCount> table = {{
        {3, {0x01, 0x00, 0x80}, SC_CIPHER_RC4, SC_MAC_MD5, 0, 16, 16},
        {36, {0x02, 0x00, 0x80}, SC_CIPHER_RC4, SC_MAC_MD5, 1, 16, 5},
        {5, {0x03, 0x00, 0x80}, SC_CIPHER_RC2, SC_MAC_MD5, 0, 16, 16},
        {35, {0x04, 0x00, 0x80}, SC_CIPHER_RC2, SC_MAC_MD5, 1, 16, 5},
        {6, {0x05, 0x00, 0x80}, SC_CIPHER_IDEA, SC_MAC_MD5, 0, 16, 16},
        {8, {0x06, 0x00, 0x40}, SC_CIPHER_DES, SC_MAC_MD5, 0, 16, 8},
        {10, {0x07, 0x00, 0xC0}, SC_CIPHER_3DES, SC_MAC_MD5, 0, 16, 24},
    }};
    return table;
}

// Walks the table rather than the enabled set, so the table alone decides the preference: with
// suites 12 and 3 enabled, the TLS list is 3 (index 0), then 12 (index 13). The rows are copies.
std::vector<TScSuiteRow> BuildOfferedSuites(const std::array<TScSuiteRow, ScSSL3SuiteCount>& Table,
                                            const TScEnabledSuites& Enabled)
{
    std::vector<TScSuiteRow> offered;
    for (const TScSuiteRow& row : Table)
        if (Enabled.at(row.Suite))
            offered.push_back(row);
    return offered;
}

// Uses the same flags as BuildOfferedSuites, so switching off suite 3, 35 or 36 removes it from
// the SSL 2.0 offer as well.
std::vector<TScSSL2KindRow> BuildOfferedKinds(const TScEnabledSuites& Enabled)
{
    std::vector<TScSSL2KindRow> offered;
    for (const TScSSL2KindRow& row : SSL2KindTable())
        if (Enabled.at(row.Suite))
            offered.push_back(row);
    return offered;
}

// Searches the whole table it is given, so a match means that the suite is known, not that it is
// enabled or was offered. The pointer refers into Table and lives as long as it does.
const TScSuiteRow* FindSuiteByCode(const std::array<TScSuiteRow, ScSSL3SuiteCount>& Table, std::uint8_t Code1,
                                   std::uint8_t Code2)
{
    for (const TScSuiteRow& row : Table)
        if (row.Code[0] == Code1 && row.Code[1] == Code2)
            return &row;
    return nullptr;
}

// Kind must point to three readable bytes. As with FindSuiteByCode, a match says nothing about the
// suite being enabled.
const TScSSL2KindRow* FindSSL2Kind(const std::uint8_t Kind[3])
{
    for (const TScSSL2KindRow& row : SSL2KindTable())
        if (std::memcmp(row.Kind, Kind, 3) == 0)
            return &row;
    return nullptr;
}

void RaiseUnknownCipherSuiteCode(const std::uint8_t* Code, int Size)
{
    // Each byte gives two digits, high half first: the bytes 0x00, 0x2F are reported as [002f],
    // and a three-byte SSL 2.0 kind gives six digits.
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (int i = 0; i < Size; ++i) {
        hex += digits[Code[i] >> 4];
        hex += digits[Code[i] & 15];
    }
    throw EScSecureClientError("Unknown SSL/TLS cipher suite code [" + hex + "]");
}

int CipherBlockSize(std::uint8_t Cipher)
{
    switch (Cipher) {
    case SC_CIPHER_RC2:
    case SC_CIPHER_DES:
    case SC_CIPHER_3DES:
    case SC_CIPHER_IDEA:
        return 8;
    case SC_CIPHER_AES128:
    case SC_CIPHER_AES256:
        return 16;
    // Unknown identifiers also end here, so a caller that pads or divides by the block size has to
    // test for 0 first.
    default:
        return 0;
    }
}

namespace {

// Copies exactly as many bytes as the array type holds. Surplus bytes are ignored and too few
// raise, which keeps the copy from reading past a short key. For an IV the caller passes a
// constant length, so the buffer behind it must really hold that many bytes.
template <typename Arr>
Arr Take(const std::uint8_t* p, int available)
{
    Arr a{};
    if (available < int(a.size()))
        throw EScSecureClientError("Invalid key material");
    std::memcpy(a.data(), p, a.size());
    return a;
}

} // namespace

// Replaces the whole context, so key stream and chaining start afresh. The alternative held by
// context_, not cipher_, decides what Process runs, and encrypt_ has to agree with the direction
// the context was set up for.
void TScBulkCipher::Init(std::uint8_t Cipher, const std::uint8_t* Key, int KeyLength, const std::uint8_t* IV,
                         bool Encrypt)
{
    cipher_ = Cipher;
    encrypt_ = Encrypt;
    switch (Cipher) {
    case SC_CIPHER_NONE:
        context_ = std::monostate{};
        break;
    case SC_CIPHER_RC4: {
        TRC4Context c;
        // RC4 takes all KeyLength bytes, as RC2 does below, whereas the other ciphers have a fixed
        // key size. IV is not touched here and may be null.
        RC4Init(c, TRC4Key(Key, Key + KeyLength));
        context_ = c;
        break;
    }
    case SC_CIPHER_RC2: {
        TRC2Context c;
        auto iv = Take<TRC2IV>(IV, 8);
        if (Encrypt)
            RC2InitEncrypt(c, TRC2Key(Key, Key + KeyLength), iv);
        else
            RC2InitDecrypt(c, TRC2Key(Key, Key + KeyLength), iv);
        context_ = c;
        break;
    }
    case SC_CIPHER_DES: {
        TDESContext c;
        auto key = Take<TDESKey>(Key, KeyLength);
        auto iv = Take<TDESIV>(IV, 8);
        Encrypt ? DESInitEncrypt(c, key, iv) : DESInitDecrypt(c, key, iv);
        context_ = c;
        break;
    }
    case SC_CIPHER_3DES: {
        TTripleDESContext c;
        auto key = Take<TTripleDESKey>(Key, KeyLength);
        auto iv = Take<TDESIV>(IV, 8);
        Encrypt ? TripleDESInitEncrypt(c, key, iv) : TripleDESInitDecrypt(c, key, iv);
        context_ = c;
        break;
    }
    case SC_CIPHER_IDEA: {
        TIDEAContext c;
        auto key = Take<TIDEAKey>(Key, KeyLength);
        auto iv = Take<TIDEAIV>(IV, 8);
        Encrypt ? IDEAInitEncrypt(c, key, iv) : IDEAInitDecrypt(c, key, iv);
        context_ = c;
        break;
    }
    case SC_CIPHER_AES128: {
        TAES128Context c;
        auto key = Take<TAES128Key>(Key, KeyLength);
        auto iv = Take<TAESIV>(IV, 16);
        Encrypt ? AES128InitEncrypt(c, key, iv) : AES128InitDecrypt(c, key, iv);
        context_ = c;
        break;
    }
    case SC_CIPHER_AES256: {
        TAES256Context c;
        auto key = Take<TAES256Key>(Key, KeyLength);
        auto iv = Take<TAESIV>(IV, 16);
        Encrypt ? AES256InitEncrypt(c, key, iv) : AES256InitDecrypt(c, key, iv);
        context_ = c;
        break;
    }
    default:
        throw EScSecureClientError("Invalid cipher");
    }
}

void TScBulkCipher::Process(std::uint8_t* Data, std::uint32_t Size)
{
    if (Size == 0)
        return;
    // Preset to the full size because RC4 and the empty context report no output length and still
    // have to pass the check at the end.
    std::uint32_t out = Size;
    bool ok = true;
    // The lambda is compiled once per alternative and each branch exists only for its own context
    // type. The monostate matches none of them, so without a cipher the data stays as it is.
    std::visit(
        [&](auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, TRC4Context>) {
                ok = encrypt_ ? RC4Encrypt(c, Data, Data, int32_t(Size)) : RC4Decrypt(c, Data, Data, int32_t(Size));
            } else if constexpr (std::is_same_v<C, TRC2Context>) {
                ok = encrypt_ ? RC2Encrypt(c, Data, Size, out, Data) : RC2Decrypt(c, Data, Size, out, Data);
            } else if constexpr (std::is_same_v<C, TDESContext>) {
                ok = encrypt_ ? DESEncrypt(c, Data, Size, out, Data) : DESDecrypt(c, Data, Size, out, Data);
            } else if constexpr (std::is_same_v<C, TTripleDESContext>) {
                ok = encrypt_ ? TripleDESEncrypt(c, Data, Size, out, Data) : TripleDESDecrypt(c, Data, Size, out, Data);
            } else if constexpr (std::is_same_v<C, TIDEAContext>) {
                ok = encrypt_ ? IDEAEncrypt(c, Data, Size, out, Data) : IDEADecrypt(c, Data, Size, out, Data);
            } else if constexpr (std::is_same_v<C, TAES128Context>) {
                ok = encrypt_ ? AES128Encrypt(c, Data, Size, out, Data) : AES128Decrypt(c, Data, Size, out, Data);
            } else if constexpr (std::is_same_v<C, TAES256Context>) {
                ok = encrypt_ ? AES256Encrypt(c, Data, Size, out, Data) : AES256Decrypt(c, Data, Size, out, Data);
            }
        },
        context_);
    // Callers hand whole blocks; anything else would leave bytes behind in the chaining state.
    if (!ok || out != Size)
        throw EScSecureClientError("Decryption error");
}
