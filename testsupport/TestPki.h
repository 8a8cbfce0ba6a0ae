// Keys and certificates for the tests that talk TLS, made by `openssl` at test time in a directory of
// their own: a test authority and server certificates it signed.
#pragma once

#include "testsupport/PeerProcess.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace zv::test {

// A test authority and server certificates it signed, made once for the program.
class TestPki {
public:
    TestPki()
    {
        NewKey("ca");
        Run({"openssl", "req", "-x509", "-sha1", "-key", Key("ca"), "-out", Cert("ca"), "-days", "2", "-subj",
             "/CN=Zandrovik Test CA"});
        Leaf("localhost", "/CN=localhost", "subjectAltName=DNS:localhost");
        Leaf("other", "/CN=localhost", "subjectAltName=DNS:other.example");
        Leaf("wildcard", "/CN=ignored.example", "subjectAltName=DNS:*.example.com,DNS:api.example.net,IP:127.0.0.1");
        Leaf("cnonly", "/CN=Api.Example.Org", "");
        Leaf("stranger", "/CN=localhost", "subjectAltName=DNS:localhost", "stranger");
    }
    std::string File(const std::string& name) const { return dir_.path + "/" + name; }
    std::string Cert(const std::string& name) const { return File(name + ".pem"); }
    std::string Key(const std::string& name) const { return File(name + ".key"); }

    static const TestPki& Get()
    {
        static const TestPki pki;
        return pki;
    }

private:
    static void Run(const std::vector<std::string>& argv)
    {
        if (RunProgram(argv) != 0)
            throw std::runtime_error("openssl failed: " + argv[1]);
    }
    void NewKey(const std::string& name)
    {
        Run({"openssl", "genpkey", "-quiet", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out",
             Key(name)});
    }
    // Signed by the test authority (with SHA-1, the newest signature the certificate code verifies),
    // or self-signed with selfSigned.
    void Leaf(const std::string& name, const std::string& subject, const std::string& extension,
              const std::string& selfSigned = "")
    {
        NewKey(name);
        std::vector<std::string> argv{"openssl", "req", "-x509", "-sha1", "-key", Key(name), "-out", Cert(name),
                                      "-days", "2", "-subj", subject};
        if (selfSigned.empty())
            argv.insert(argv.end(), {"-CA", File("ca.pem"), "-CAkey", File("ca.key")});
        if (!extension.empty())
            argv.insert(argv.end(), {"-addext", extension});
        Run(argv);
    }
    struct Dir {
        Dir()
        {
            char pattern[] = "/tmp/zv-pki-XXXXXX";
            path = mkdtemp(pattern);
        }
        ~Dir() { std::filesystem::remove_all(path); }
        std::string path;
    } dir_;
};

} // namespace zv::test
