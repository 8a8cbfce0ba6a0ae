// Helpers of the certificate tests: fixture files, hex, and an independent walk of DER by libcrypto.
#pragma once

#include "crypto/tests/CryptoTestUtil.h"

#include <openssl/asn1.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace zv::test {

inline Bytes ReadFixture(const std::string& name)
{
    const std::string path = std::string(ZV_TEST_DATA_DIR) + "/" + name;
    std::ifstream f(path, std::ios::binary);
    if (!f)
        throw std::runtime_error("missing fixture " + path);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline std::string Str(const Bytes& b)
{
    return std::string(b.begin(), b.end());
}

inline Bytes B(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// A DER element: tag, definite length, the parts one after another.
inline Bytes Tlv(uint8_t tag, std::initializer_list<Bytes> parts)
{
    Bytes c;
    for (const auto& p : parts)
        c.insert(c.end(), p.begin(), p.end());
    Bytes out{tag};
    if (c.size() < 128) {
        out.push_back(uint8_t(c.size()));
    } else {
        Bytes len;
        for (size_t n = c.size(); n; n >>= 8)
            len.insert(len.begin(), uint8_t(n));
        out.push_back(uint8_t(0x80 | len.size()));
        out.insert(out.end(), len.begin(), len.end());
    }
    out.insert(out.end(), c.begin(), c.end());
    return out;
}

inline Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes c;
    for (const auto& p : parts)
        c.insert(c.end(), p.begin(), p.end());
    return c;
}

// One element of a DER walk: nesting depth, offset, header length, content length, constructed.
struct DerNode {
    int depth;
    long offset;
    long header;
    long length;
    bool constructed;
    bool operator==(const DerNode&) const = default;
};

// Walks definite-length DER the way `openssl asn1parse` lists it, with libcrypto's own header decoder.
inline void OpenSSLWalk(const unsigned char* base, const unsigned char* p, long len, int depth,
                        std::vector<DerNode>& out)
{
    const unsigned char* end = p + len;
    while (p < end) {
        const unsigned char* start = p;
        long clen = 0;
        int tag = 0, cls = 0;
        const int r = ASN1_get_object(&p, &clen, &tag, &cls, end - start);
        if (r & 0x80)
            throw std::runtime_error("libcrypto cannot walk the fixture");
        const bool cons = (r & V_ASN1_CONSTRUCTED) != 0;
        out.push_back({depth, long(start - base), long(p - start), clen, cons});
        if (cons)
            OpenSSLWalk(base, p, clen, depth + 1, out);
        p += clen;
    }
}

} // namespace zv::test
