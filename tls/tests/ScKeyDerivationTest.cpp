// The key derivations and the SSL 3.0 record MAC, recomputed by implementations nobody here wrote:
// OpenSSL's TLS1-PRF, and Python's hmac and hashlib.
#include "tls/tests/SocketTestUtil.h"

using namespace zv::test;

namespace {

// Checks TlsPRF, SSL3Expand and SSL3RecordMAC by giving them fixed byte patterns and comparing the
// output exactly with that of an outside implementation. One test compares byte vectors with
// OpenSSL inside the process. The other two paste their inputs as hexadecimal into a Python
// program, run it as a child process and compare its printed text with the local results, written
// in the same lower-case hexadecimal and joined in the order the program prints them.
std::string Hex(const std::uint8_t* p, std::size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// Runs a Python program that prints hexadecimal text and returns it without white space (the program's
// lines are read in pieces, so it may print long values whole).
std::string Python(const std::string& program)
{
    ScratchDir dir;
    const std::string path = dir.WriteFile("calc.py", program);
    PeerProcess p({"python3", path});
    std::string text = p.FirstLine();
    // An empty line ends the loop, so a program must not print a blank line between its results.
    for (std::string more = p.NextLine(); !more.empty(); more = p.NextLine())
        text += more;
    // Python's print puts a space between values; without it the text equals plainly joined Hex
    // strings, so "0a ff" becomes "0aff".
    std::string compact;
    for (char c : text)
        if (c != ' ')
            compact += c;
    return compact;
}

TEST(KeyDerivation, TlsPRFMatchesOpenSSLForEvenAndOddSecrets)
{
    // An odd secret is split into halves that share the middle byte: 47 bytes give two halves of
    // 24 that both hold byte 23, and a single byte serves as both halves.
    for (std::size_t secretLength : {48u, 47u, 1u, 0u, 16u, 5u}) {
        const Bytes secret = PatternBytes(secretLength, unsigned(secretLength));
        const Bytes seed = PatternBytes(64, 77);
        // These lengths cut the two hash streams at different places: 104 bytes take 6.5 MD5
        // digests of 16 bytes but 5.2 SHA-1 digests of 20.
        for (std::size_t n : {12u, 48u, 104u, 136u, 1u}) {
            Bytes ours(n);
            TlsPRF(secret.data(), int(secret.size()), "key expansion", seed.data(), int(seed.size()), ours.data(),
                   int(n));
            if (secretLength == 0)
                continue; // OpenSSL refuses an empty secret; Python checks that case below
            EXPECT_EQ(ours, OpenSSLPRF(secret, "key expansion", seed, n)) << secretLength << " " << n;
        }
    }
}

TEST(KeyDerivation, TlsPRFMatchesPythonHmac)
{
    const Bytes secret = PatternBytes(47, 3);
    const Bytes seed = PatternBytes(64, 4);
    std::uint8_t ours[40], empty[16];
    TlsPRF(secret.data(), 47, "master secret", seed.data(), 64, ours, 40);
    TlsPRF(nullptr, 0, "IV block", seed.data(), 64, empty, 16);
    // For 40 bytes the MD5 stream runs three rounds and is cut from 48, while SHA-1 needs exactly
    // two. With the empty secret half is 0, so both HMAC keys are empty.
    const std::string program = R"(import hmac, hashlib
def p(h, secret, seed, n):
    out, a = b'', seed
    while len(out) < n:
        a = hmac.new(secret, a, h).digest()
        out += hmac.new(secret, a + seed, h).digest()
    return out[:n]
def prf(secret, label, seed, n):
    half = (len(secret) + 1) // 2
    x = p(hashlib.md5, secret[:half], label + seed, n)
    y = p(hashlib.sha1, secret[len(secret) - half:], label + seed, n)
    return bytes(a ^ b for a, b in zip(x, y))
secret = bytes.fromhex(')" + Hex(secret.data(), 47) + R"(')
seed = bytes.fromhex(')" + Hex(seed.data(), 64) + R"(')
print(prf(secret, b'master secret', seed, 40).hex() + ' ' + prf(b'', b'IV block', seed, 16).hex())
)";
    EXPECT_EQ(Python(program), Hex(ours, 40) + Hex(empty, 16));
}

TEST(KeyDerivation, SSL3KeyBlockAndMACMatchPythonHashlib)
{
    const Bytes master = PatternBytes(48, 8);
    const Bytes seed = PatternBytes(64, 9);
    std::uint8_t block[144];
    // Round i hashes a salt of i copies of the character 64 + i ("A", "BB", "CCC"), and 144 bytes
    // take nine MD5 digests, up to nine times "I".
    SSL3Expand(master.data(), 48, seed.data(), 64, block, 144);
    const Bytes content = PatternBytes(1000, 10);
    const Bytes secret = PatternBytes(20, 11);
    std::uint8_t macSHA[20], macMD5[16];
    // The eight bytes of the sequence number all differ, so a wrong byte order changes the MAC.
    // The length 1000 (0x03E8) does the same for the two-byte length field.
    SSL3RecordMAC(SC_MAC_SHA1, secret.data(), 20, 0x0102030405060708ull, 23, content.data(), 1000, macSHA);
    // MD5 takes the first 16 bytes of the shared secret, which the program matches with
    // secret[:16], and 48 pad bytes where SHA-1 takes 40.
    SSL3RecordMAC(SC_MAC_MD5, secret.data(), 16, 7, 22, content.data(), 1000, macMD5);
    const std::string program = R"(import hashlib, struct
def expand(secret, seed, n):
    out, i = b'', 1
    while len(out) < n:
        salt = bytes([64 + i]) * i
        out += hashlib.md5(secret + hashlib.sha1(salt + secret + seed).digest()).digest()
        i += 1
    return out[:n]
def mac(name, secret, seq, t, data):
    n = 48 if name == 'md5' else 40
    inner = hashlib.new(name, secret + b'\x36' * n + struct.pack('>QBH', seq, t, len(data)) + data).digest()
    return hashlib.new(name, secret + b'\x5c' * n + inner).digest()
master = bytes.fromhex(')" + Hex(master.data(), 48) + R"(')
seed = bytes.fromhex(')" + Hex(seed.data(), 64) + R"(')
content = bytes.fromhex(')" + Hex(content.data(), 1000) + R"(')
secret = bytes.fromhex(')" + Hex(secret.data(), 20) + R"(')
print(expand(master, seed, 144).hex(), mac('sha1', secret, 0x0102030405060708, 23, content).hex(),
      mac('md5', secret[:16], 7, 22, content).hex())
)";
    EXPECT_EQ(Python(program), Hex(block, 144) + Hex(macSHA, 20) + Hex(macMD5, 16));
}

} // namespace
