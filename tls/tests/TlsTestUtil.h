// Helpers of the secure-client tests: keys and certificates made at test time, a TLS server from
// OpenSSL's libssl that talks to the client through memory buffers, and a client wired to it.
#pragma once

#include "tls/ScClient.h"

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zv::test {

using Bytes = std::vector<std::uint8_t>;

// A key pair and a self-signed certificate for it, made once per test program.
struct TestIdentity {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;

    explicit TestIdentity(int bits, const char* commonName = "localhost", long validDays = 30,
                          const TestIdentity* issuer = nullptr)
    {
        key = EVP_RSA_gen(unsigned(bits));
        cert = X509_new();
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 4711);
        X509_gmtime_adj(X509_getm_notBefore(cert), validDays >= 0 ? 0 : validDays * 2 * 86400L);
        X509_gmtime_adj(X509_getm_notAfter(cert), validDays * 86400L);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
        X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer->cert) : name);
        X509_sign(cert, issuer ? issuer->key : key, EVP_sha1());
    }
    ~TestIdentity()
    {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
    TestIdentity(const TestIdentity&) = delete;
    TestIdentity& operator=(const TestIdentity&) = delete;

    Bytes CertDER() const
    {
        unsigned char* p = nullptr;
        int n = i2d_X509(cert, &p);
        Bytes out(p, p + n);
        OPENSSL_free(p);
        return out;
    }
    // PKCS#1 RSAPrivateKey.
    Bytes KeyDER() const
    {
        unsigned char* p = nullptr;
        int n = i2d_PrivateKey(key, &p);
        Bytes out(p, p + n);
        OPENSSL_free(p);
        return out;
    }
    void WritePEM(const std::string& certPath, const std::string& keyPath) const
    {
        FILE* f = fopen(certPath.c_str(), "w");
        PEM_write_X509(f, cert);
        fclose(f);
        f = fopen(keyPath.c_str(), "w");
        PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
        fclose(f);
    }
};

inline const TestIdentity& ServerIdentity()
{
    static const TestIdentity identity(2048);
    return identity;
}

// A TLS 1.0 server of libssl that reads what the client sends from memory and writes its answer to
// memory. Tests may look at and change the bytes in between.
class MemoryTlsServer {
public:
    explicit MemoryTlsServer(const std::string& ciphers, const std::function<void(SSL_CTX*)>& configure = {})
    {
        ctx_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_set_security_level(ctx_, 0);
        SSL_CTX_set_min_proto_version(ctx_, TLS1_VERSION);
        SSL_CTX_set_max_proto_version(ctx_, TLS1_VERSION);
        if (SSL_CTX_set_cipher_list(ctx_, (ciphers + ":@SECLEVEL=0").c_str()) != 1)
            throw std::runtime_error("cipher list refused: " + ciphers);
        SSL_CTX_use_certificate(ctx_, ServerIdentity().cert);
        SSL_CTX_use_PrivateKey(ctx_, ServerIdentity().key);
        SSL_CTX_set_dh_auto(ctx_, 1);
        SSL_CTX_set_session_id_context(ctx_, reinterpret_cast<const unsigned char*>("zv"), 2);
        if (configure)
            configure(ctx_);
        NewConnection();
    }
    ~MemoryTlsServer()
    {
        SSL_free(ssl_);
        SSL_CTX_free(ctx_);
    }
    MemoryTlsServer(const MemoryTlsServer&) = delete;
    MemoryTlsServer& operator=(const MemoryTlsServer&) = delete;

    // A fresh connection on the same context (its session cache survives).
    void NewConnection()
    {
        if (ssl_)
            SSL_free(ssl_);
        ssl_ = SSL_new(ctx_);
        in_ = BIO_new(BIO_s_mem());
        out_ = BIO_new(BIO_s_mem());
        BIO_set_mem_eof_return(in_, -1);
        SSL_set_bio(ssl_, in_, out_);
        SSL_set_accept_state(ssl_);
        toClient.clear();
        received.clear();
        closeNotifySeen = false;
        alertSeen = -1;
    }

    SSL* Ssl() const { return ssl_; }

    // Bytes from the client.
    void Feed(const void* data, int size) { BIO_write(in_, data, size); }

    // Lets the server work on what it has: the handshake, then reading application data.
    void Step()
    {
        if (!SSL_is_init_finished(ssl_)) {
            int rc = SSL_do_handshake(ssl_);
            if (rc <= 0)
                NoteError(rc);
        }
        if (SSL_is_init_finished(ssl_)) {
            unsigned char buf[20000];
            for (;;) {
                int n = SSL_read(ssl_, buf, sizeof buf);
                if (n <= 0) {
                    NoteError(n);
                    break;
                }
                received.insert(received.end(), buf, buf + n);
            }
        }
        Drain();
    }

    void Write(const void* data, int size)
    {
        ASSERT_EQ(SSL_write(ssl_, data, size), size);
        Drain();
    }
    void Shutdown()
    {
        SSL_shutdown(ssl_);
        Drain();
    }
    void Drain()
    {
        char buf[4096];
        int n;
        while ((n = BIO_read(out_, buf, sizeof buf)) > 0)
            toClient.insert(toClient.end(), buf, buf + n);
    }

    std::deque<std::uint8_t> toClient; // what the server sent and the client has not read yet
    Bytes received;                    // application data the server read
    bool closeNotifySeen = false;
    int alertSeen = -1;                // description of a fatal alert from the client
    bool failed = false;

private:
    void NoteError(int rc)
    {
        int err = SSL_get_error(ssl_, rc);
        if (err == SSL_ERROR_ZERO_RETURN)
            closeNotifySeen = true;
        else if (err == SSL_ERROR_SSL) {
            failed = true;
            unsigned long e = ERR_peek_last_error();
            if (ERR_GET_LIB(e) == ERR_LIB_SSL) {
                int reason = ERR_GET_REASON(e);
                if (reason >= SSL_AD_REASON_OFFSET)
                    alertSeen = reason - SSL_AD_REASON_OFFSET;
            }
            ERR_clear_error();
        }
    }

    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
    BIO* in_ = nullptr;
    BIO* out_ = nullptr;
};

// What a client reported through its events.
struct ClientLog {
    Bytes data;
    std::vector<TScCloseReason> closes;
    int opens = 0;
    std::vector<Bytes> sentRecords; // every OnSend call
};

// Wires the client's events to a server's byte queues. Reads hand out what the server has sent, at most
// what the client asks for; an empty queue reads 0 bytes.
inline void Connect(TScSecureClient& client, MemoryTlsServer& server, ClientLog& log)
{
    client.OnSend = [&server, &log](TScSecureClient*, const void* buf, int size) {
        const auto* p = static_cast<const std::uint8_t*>(buf);
        log.sentRecords.emplace_back(p, p + size);
        server.Feed(buf, size);
    };
    client.OnReceive = [&server](TScSecureClient*, void* buf, int maxSize, int& written) {
        int n = std::min<int>(maxSize, int(server.toClient.size()));
        auto* out = static_cast<std::uint8_t*>(buf);
        for (int i = 0; i < n; ++i) {
            out[i] = server.toClient.front();
            server.toClient.pop_front();
        }
        written = n;
    };
    client.OnData = [&log](TScSecureClient*, const void* buf, int size) {
        const auto* p = static_cast<const std::uint8_t*>(buf);
        log.data.insert(log.data.end(), p, p + size);
    };
    client.OnCloseConnection = [&log](TScSecureClient*, TScCloseReason reason) { log.closes.push_back(reason); };
    client.OnOpenConnection = [&log](TScSecureClient*) { ++log.opens; };
}

// Runs server and client in turn until Done() holds or nothing moves any more.
inline void RunUntil(TScSecureClient& client, MemoryTlsServer& server, const std::function<bool()>& done)
{
    for (int round = 0; round < 100000 && !done(); ++round) {
        server.Step();
        if (server.toClient.empty())
            break;
        while (!server.toClient.empty() && !done()) {
            const std::size_t before = server.toClient.size();
            client.PumpIncomingData();
            if (server.toClient.size() == before)
                break;
        }
    }
    server.Step();
}

inline Bytes PatternBytes(std::size_t n, unsigned seed = 1)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = std::uint8_t((i * 31 + seed * 7 + (i >> 8)) & 0xFF);
    return b;
}

// TLS 1.0's pseudo-random function as OpenSSL computes it: the oracle of the key derivations.
inline Bytes OpenSSLPRF(const Bytes& secret, const std::string& label, const Bytes& seed, std::size_t n)
{
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "TLS1-PRF", nullptr);
    EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
    EVP_KDF_free(kdf);
    Bytes labelSeed(label.begin(), label.end());
    labelSeed.insert(labelSeed.end(), seed.begin(), seed.end());
    char digest[] = "MD5-SHA1";
    Bytes s = secret;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SECRET, s.data(), s.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SEED, labelSeed.data(), labelSeed.size()),
        OSSL_PARAM_construct_end()};
    Bytes out(n);
    EXPECT_EQ(EVP_KDF_derive(ctx, out.data(), n, params), 1);
    EVP_KDF_CTX_free(ctx);
    return out;
}

} // namespace zv::test
