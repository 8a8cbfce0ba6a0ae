/*
 * Unpacks a DSA private key in two passes, measuring all five numbers before copying any, so a
 * buffer that is too small leaves every output buffer untouched.
 */
#include "crypto/ScDSA.h"

#include "crypto/ScKeyDecode.h"

#include <cstring>

bool DecodeDSAPrivateKey(const void* Blob, int BlobSize, void* P, int& PSize, void* Q, int& QSize, void* G,
                         int& GSize, void* Y, int& YSize, void* X, int& XSize)
{
    const std::vector<TBytes> v = zv::DecodeKeyIntegers(Blob, BlobSize, 6);
    if (v.empty())
        return false;
    void* const out[5] = {P, Q, G, Y, X};
    int* const sizes[5] = {&PSize, &QSize, &GSize, &YSize, &XSize};
    int skip[5];
    int len[5];
    bool fits = true;
    for (int i = 0; i < 5; ++i) {
        // Element 0 is the version, so p starts at 1.
        const TBytes& c = v[std::size_t(i) + 1];
        // The leading zero that keeps a positive INTEGER positive is not part of the number.
        skip[i] = !c.empty() && c[0] == 0 ? 1 : 0;
        len[i] = int(c.size()) - skip[i];
        fits = fits && *sizes[i] >= len[i];
    }
    // The sizes are reported even when the copy is refused, so a caller can allocate and call
    // again.
    for (int i = 0; i < 5; ++i)
        *sizes[i] = len[i];
    if (!fits)
        return false;
    for (int i = 0; i < 5; ++i)
        if (len[i] > 0)
            std::memcpy(out[i], v[std::size_t(i) + 1].data() + skip[i], std::size_t(len[i]));
    return true;
}
