// DSA private keys: the numbers of a DER-encoded SEQUENCE { version, p, q, g, y, x }.
#pragma once

// Blob must hold one SEQUENCE of six INTEGERs with version 0. On entry the sizes are the buffers'
// capacities; for a valid key each becomes its value's length without the leading 00 byte of a positive
// INTEGER, and the values (without that byte) are copied big-endian only when every buffer is large
// enough (true). Any other shape gives false with the sizes unchanged. Malformed BER raises EASN1Error
// or EASN1ReadError.
bool DecodeDSAPrivateKey(const void* Blob, int BlobSize, void* P, int& PSize, void* Q, int& QSize, void* G,
                         int& GSize, void* Y, int& YSize, void* X, int& XSize);
