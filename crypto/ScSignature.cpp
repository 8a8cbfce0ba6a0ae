#include "crypto/ScSignature.h"

#include <algorithm>

namespace {

TBytes Magnitude(const TBytes& b)
{
    auto it = std::find_if(b.begin(), b.end(), [](std::uint8_t v) { return v != 0; });
    return TBytes(it, b.end());
}

int BitLength(const TBytes& magnitude)
{
    if (magnitude.empty())
        return 0;
    return int(magnitude.size() - 1) * 8 + (32 - __builtin_clz(unsigned(magnitude[0])));
}

void Load(TLIntHolder& holder, const TBytes& b)
{
    BufferToLInt(holder.p, b.data(), int(b.size()));
}

bool VerifyRSA(const TScPublicKey& key, const TBytes& digest, const std::uint8_t* signature, int length)
{
    if (!ScRSAPublicKeyUsable(key.Modulus, key.Exponent))
        return false;
    const TBytes n = Magnitude(key.Modulus);
    const TBytes e = Magnitude(key.Exponent);
    // Exactly the modulus' length: a signature with a zero byte in front is another encoding of the
    // same number, and libcrypto refuses it.
    const std::size_t k = n.size();
    if (signature == nullptr || length < 0 || std::size_t(length) != k)
        return false;
    const std::size_t t = digest.size();
    if (k < t + 11)
        return false;
    TLIntHolder N, E, S, M;
    Load(N, n);
    Load(E, e);
    BufferToLInt(S.p, signature, length);
    if (!LGreater(N.p, E.p) || !LGreater(N.p, S.p))
        return false;
    LModPower(S.p, E.p, N.p, M.p);
    TBytes block;
    int size = 0;
    LIntToBuffer(M.p, block, size);
    block = Magnitude(block);
    if (block.size() + 1 > k)
        return false;
    block.insert(block.begin(), k - block.size(), 0);
    // The whole block counts: compared on the digest alone, a signature is easily forged for a small
    // exponent.
    TBytes expected;
    expected.reserve(k);
    expected.push_back(0x00);
    expected.push_back(0x01);
    expected.insert(expected.end(), k - t - 3, 0xFF);
    expected.push_back(0x00);
    expected.insert(expected.end(), digest.begin(), digest.end());
    return expected == block;
}

} // namespace

int ScBitLength(const TBytes& Number) { return BitLength(Magnitude(Number)); }

bool ScRSAPublicKeyUsable(const TBytes& Modulus, const TBytes& Exponent)
{
    const TBytes n = Magnitude(Modulus);
    const TBytes e = Magnitude(Exponent);
    const int nBits = BitLength(n);
    const int eBits = BitLength(e);
    // An RSA modulus is odd; so is its exponent, which is more than 1 (1 leaves every number as it
    // is) and lies below the modulus.
    if (n.empty() || e.empty() || (n.back() & 1) == 0 || (e.back() & 1) == 0 || eBits < 2 ||
        nBits > ScMaxRSAModulusBits || e.size() > n.size() || (e.size() == n.size() && e >= n))
        return false;
    if (nBits > ScRSASmallModulusBits && eBits > ScMaxRSAPublicExponentBits)
        return false;
    return true;
}

namespace {

// A DER length in minimal form at p; false when it is not or runs past end.
bool ReadLength(const std::uint8_t*& p, const std::uint8_t* end, std::size_t& length)
{
    if (p >= end)
        return false;
    const std::uint8_t first = *p++;
    if (first < 0x80) {
        length = first;
    } else if (first == 0x81) {
        if (p >= end || *p < 0x80)
            return false;
        length = *p++;
    } else if (first == 0x82) {
        if (end - p < 2 || p[0] == 0)
            return false;
        length = (std::size_t(p[0]) << 8) | p[1];
        p += 2;
    } else {
        return false;
    }
    return length <= std::size_t(end - p);
}

// A positive DER INTEGER in minimal form: no redundant leading zero, no sign bit set.
bool ReadPositiveInteger(const std::uint8_t*& p, const std::uint8_t* end, TBytes& value)
{
    std::size_t length = 0;
    if (p >= end || *p++ != 0x02 || !ReadLength(p, end, length) || length == 0)
        return false;
    if (p[0] & 0x80)
        return false;
    if (p[0] == 0 && (length == 1 || (p[1] & 0x80) == 0))
        return false;
    value.assign(p, p + length);
    p += length;
    return true;
}

bool DecodeDSASignature(const std::uint8_t* signature, int length, TBytes& r, TBytes& s)
{
    if (signature == nullptr || length <= 0)
        return false;
    const std::uint8_t* p = signature;
    const std::uint8_t* end = signature + length;
    std::size_t sequence = 0;
    if (*p++ != 0x30 || !ReadLength(p, end, sequence) || p + sequence != end)
        return false;
    return ReadPositiveInteger(p, end, r) && ReadPositiveInteger(p, end, s) && p == end;
}

bool VerifyDSA(const TScPublicKey& key, const TBytes& digest, const std::uint8_t* signature, int length)
{
    const TBytes p = Magnitude(key.P), q = Magnitude(key.Q), g = Magnitude(key.G), y = Magnitude(key.Y);
    if (p.empty() || q.empty() || g.empty() || y.empty() || digest.empty())
        return false;
    // p a prime and q of a size libcrypto accepts; anything else is no DSA key.
    const int qBits = BitLength(q);
    if ((p.back() & 1) == 0 || BitLength(p) > ScMaxDSAModulusBits || (qBits != 160 && qBits != 224 && qBits != 256))
        return false;
    if (g.size() > p.size() || y.size() > p.size())
        return false;
    TBytes rb, sb;
    if (!DecodeDSASignature(signature, length, rb, sb))
        return false;
    TLIntHolder P, Q, G, Y, R, S;
    Load(P, p);
    Load(Q, q);
    Load(G, g);
    Load(Y, y);
    Load(R, rb);
    Load(S, sb);
    // 0 < r < q and 0 < s < q
    if (LNull(R.p) || LNull(S.p) || !LGreater(Q.p, R.p) || !LGreater(Q.p, S.p))
        return false;
    // A digest longer than q counts with its leftmost bits (q has whole bytes).
    const std::size_t used = std::min(digest.size(), std::size_t(qBits / 8));
    TLIntHolder H, Gcd, W, T, U1, U2, V, One;
    BufferToLInt(H.p, digest.data(), int(used));
    LGCD(S.p, Q.p, Gcd.p, W.p);
    if (!LEqual(Gcd.p, One.p))
        return false;
    LMult(H.p, W.p, T.p);
    LMod(T.p, Q.p, U1.p);
    LMult(R.p, W.p, T.p);
    LMod(T.p, Q.p, U2.p);
    // v = (g^u1 * y^u2 mod p) mod q, both powers in one chain of squares.
    LModPower2(G.p, U1.p, Y.p, U2.p, P.p, V.p);
    LMod(V.p, Q.p, T.p);
    return LEqual(T.p, R.p);
}

} // namespace

bool ScVerifyDigestSignature(const TScPublicKey& Key, const TBytes& Digest, const std::uint8_t* Signature,
                             int SignatureLength)
{
    try {
        if (Key.Kind == TScPublicKey::TKind::RSA)
            return VerifyRSA(Key, Digest, Signature, SignatureLength);
        return VerifyDSA(Key, Digest, Signature, SignatureLength);
    } catch (const Exception&) {
        // Numbers beyond what the long integers hold: no valid signature.
        return false;
    }
}
