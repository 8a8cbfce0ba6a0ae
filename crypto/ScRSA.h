// RSA private keys: the numbers of a DER-encoded PKCS#1 RSAPrivateKey.
#pragma once

// Blob must hold one SEQUENCE of nine INTEGERs with version 0. On entry the sizes are the buffers'
// capacities; for a valid key they become the content lengths of modulus, public and private exponent
// (a leading 00 byte is kept and counted), and the three values are copied big-endian only when every
// buffer is large enough (true). Any other shape gives false with the sizes unchanged. Malformed BER
// raises EASN1Error or EASN1ReadError.
bool DecodeRSAPrivateKey(const void* Blob, int BlobSize, void* Modulus, int& ModulusSize, void* PublicExponent,
                         int& PublicExponentSize, void* PrivateExponent, int& PrivateExponentSize);
