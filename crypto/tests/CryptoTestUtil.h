// Helpers shared by the crypto tests: hex text and reproducible random bytes.
#pragma once

#include <openssl/provider.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace zv::test {

using Bytes = std::vector<uint8_t>;

inline Bytes FromHex(const std::string& hex)
{
    Bytes out;
    int hi = -1;
    for (char c : hex) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            continue; // spaces group the digits
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(uint8_t(hi * 16 + v));
            hi = -1;
        }
    }
    return out;
}

template <typename Container>
std::string ToHex(const Container& data)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : data) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

inline std::string ToHex(const uint8_t* data, size_t size)
{
    return ToHex(Bytes(data, data + size));
}

// Single DES, RC2 and RC4 live in OpenSSL's legacy provider. Loading one provider by hand means
// the default one must be loaded by hand too; both stay loaded until the program ends, because
// unloading them earlier would leave later tests without any.
inline bool LoadOpenSSLProviders()
{
    struct Providers {
        OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
        OSSL_PROVIDER* standard = OSSL_PROVIDER_load(nullptr, "default");
        ~Providers()
        {
            if (legacy)
                OSSL_PROVIDER_unload(legacy);
            if (standard)
                OSSL_PROVIDER_unload(standard);
        }
    };
    static const Providers providers;
    return providers.legacy && providers.standard;
}

// Fixed seeds keep every randomised comparison reproducible.
class Random {
public:
    explicit Random(uint32_t seed) : engine_(seed) {}
    uint32_t Below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(engine_); }
    Bytes Fill(size_t size)
    {
        Bytes out(size);
        for (auto& b : out)
            b = uint8_t(engine_());
        return out;
    }
    std::string Text(size_t size)
    {
        Bytes b = Fill(size);
        return std::string(b.begin(), b.end());
    }

private:
    std::mt19937 engine_;
};

// A damaged copy of a good encoding, for the readers' hostile-input tests: kind 0 cuts it short,
// 1 replaces one byte, 2 turns a byte among the first `headerBytes` (where the tags and lengths
// sit) into a huge or long-form length byte, 3 flips four bits.
inline Bytes Damaged(const Bytes& good, int kind, size_t headerBytes, Random& rnd)
{
    Bytes v = good;
    switch (kind) {
    case 0:
        v.resize(rnd.Below(unsigned(v.size())));
        break;
    case 1:
        v[rnd.Below(unsigned(v.size()))] = uint8_t(rnd.Below(256));
        break;
    case 2:
        v[rnd.Below(unsigned(std::min(v.size(), headerBytes)))] = uint8_t(0x80 | rnd.Below(6));
        break;
    default:
        for (int k = 0; k < 4; ++k)
            v[rnd.Below(unsigned(v.size()))] ^= uint8_t(1 << rnd.Below(8));
        break;
    }
    return v;
}

} // namespace zv::test
