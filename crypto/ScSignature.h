// Checking an RSA or DSA signature over a digest with a public key: the one check behind certificate
// signatures and the TLS server key exchange.
//
// Keys and signatures come from peers, so the check refuses what it would be unwise to compute: keys
// beyond the sizes a certificate has (a long RSA modulus with a long public exponent costs a second of
// arithmetic per check), and signatures in any but their one canonical encoding, as libcrypto does.
#pragma once

#include "crypto/ScUtils.h"

#include <cstdint>

// The largest keys checked. RSA: the long integers' modulus capacity, and above 3,072 bits of modulus
// a public exponent of at most 64 bits. DSA: p of at most 3,072 bits, q of 160, 224 or 256 bits.
constexpr int ScMaxRSAModulusBits = LIntMaxModulusLimbs * 32;
constexpr int ScRSASmallModulusBits = 3072;
constexpr int ScMaxRSAPublicExponentBits = 64;
constexpr int ScMaxDSAModulusBits = 3072;

// A public key as big-endian numbers (leading zero bytes allowed).
struct TScPublicKey {
    enum class TKind { RSA, DSA };
    TKind Kind = TKind::RSA;
    TBytes Modulus, Exponent;  // RSA
    TBytes P, Q, G, Y;         // DSA
};

// Whether an RSA public key is one the checks compute with: an odd modulus of at most
// ScMaxRSAModulusBits, an odd exponent above 1 and below the modulus, of at most
// ScMaxRSAPublicExponentBits above ScRSASmallModulusBits of modulus. Leading zero bytes are allowed.
bool ScRSAPublicKeyUsable(const TBytes& Modulus, const TBytes& Exponent);
// The number of significant bits of a big-endian number.
int ScBitLength(const TBytes& Number);

// True when Signature is a valid signature over Digest with Key. RSA: the signature is exactly as long
// as the modulus and opens to the PKCS #1 block 00 01 FF.. 00 followed by exactly Digest (a DigestInfo
// with the hash, or bare hashes). DSA: the signature is one DER SEQUENCE { INTEGER r, INTEGER s } in
// minimal form with nothing after it, and Digest is the hash (its leftmost bits up to q's length
// count). Never raises.
bool ScVerifyDigestSignature(const TScPublicKey& Key, const TBytes& Digest, const std::uint8_t* Signature,
                             int SignatureLength);
