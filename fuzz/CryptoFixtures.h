// Certificates the crypto targets hold fixed: the test authority, a server certificate it signed and
// a self-signed DSA certificate, loaded once from the test fixtures.
#pragma once

#include "crypto/ScCustomCertStorage.h"
#include "crypto/ScX509.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace zv::fuzz {

// Reads DER files from the source tree and builds from them one set of certificates per process,
// plus a memory store over two of them. Get builds the set on its first call and returns the same
// object afterwards. A missing or empty file aborts in ReadCryptoFixture, before a certificate is
// made from it.
inline std::vector<std::uint8_t> ReadCryptoFixture(const std::string& name)
{
    std::ifstream in(std::string(ZV_SOURCE_DIR) + "/crypto/tests/data/" + name, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.empty())
        std::abort();
    return bytes;
}

inline std::unique_ptr<TScX509Certificate> LoadCryptoFixture(const std::string& name)
{
    const auto der = ReadCryptoFixture(name);
    auto cert = std::make_unique<TScX509Certificate>();
    cert->LoadFromBuffer(der.data(), int(der.size()));
    return cert;
}

struct CryptoFixtures {
    std::unique_ptr<TScX509Certificate> ca = LoadCryptoFixture("rsa-ca.der");
    std::unique_ptr<TScX509Certificate> leaf = LoadCryptoFixture("rsa-leaf.der");
    std::unique_ptr<TScX509Certificate> dsa = LoadCryptoFixture("dsa-self.der");
    // Members are initialised in declaration order, so ca and dsa must stay above store, whose
    // initialiser reads them through this. leaf is not added.
    std::unique_ptr<TScMemoryCertStorage> store = [this] {
        auto s = std::make_unique<TScMemoryCertStorage>();
        s->Add(ca.get(), false);
        s->Add(dsa.get(), false);
        return s;
    }();

    static CryptoFixtures& Get()
    {
        static CryptoFixtures fixtures;
        return fixtures;
    }
};

} // namespace zv::fuzz
