// Keys and certificates for the tests that talk TLS, made by `openssl` at test time in a directory of
// their own: a test authority and server certificates it signed.
#pragma once

#include "testsupport/PeerProcess.h"
#include "testsupport/ScratchDir.h"

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace zv::test {

// A test authority, an intermediate authority it signed, and server certificates (all with SHA-1
// signatures, the newest the certificate code verifies), made once for the program. Cert() is one
// certificate, Chain() what its server presents: the certificate and the issuers below the authority.
class TestPki {
public:
    TestPki()
    {
        for (const char* key : {"ca", "inter", "server", "leaf"})
            Run({"openssl", "genpkey", "-quiet", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out",
                 Key(key)});
        Run({"openssl", "req", "-x509", "-sha1", "-key", Key("ca"), "-out", Cert("ca"), "-days", "2", "-subj",
             "/CN=Zandrovik Test CA", "-addext", "basicConstraints=critical,CA:TRUE"});
        Sign("inter", "ca", "/CN=Zandrovik Test Intermediate", "basicConstraints=critical,CA:TRUE");
        Sign("localhost", "ca", "/CN=localhost", "subjectAltName=DNS:localhost");
        Sign("other", "ca", "/CN=localhost", "subjectAltName=DNS:other.example");
        Sign("wildcard", "ca", "/CN=ignored.example", "subjectAltName=DNS:*.example.com,DNS:api.example.net,IP:127.0.0.1");
        Sign("cnonly", "ca", "/CN=Api.Example.Org", "");
        // Through the intermediate authority, and through a server certificate that is no authority:
        // one with a key and a subject of its own, so that only the missing authority mark refuses it.
        Sign("viainter", "inter", "/CN=localhost", "subjectAltName=DNS:localhost", {"inter"});
        Sign("server", "ca", "/CN=Zandrovik Test Server", "subjectAltName=DNS:server.example");
        Sign("viaserver", "server", "/CN=localhost", "subjectAltName=DNS:localhost", {"server"});
        // Signed by the authority, but its time is over.
        Sign("expired", "ca", "/CN=localhost", "subjectAltName=DNS:localhost", {}, -1);
        // The authority itself sent along.
        Chain("withroot", {"localhost", "ca"});
        // Self-signed, the right name but nobody's word for it.
        Run({"openssl", "req", "-x509", "-sha1", "-key", Key("stranger"), "-out", Cert("stranger"), "-days", "2",
             "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost"});
        Chain("stranger", {"stranger"});
    }
    std::string File(const std::string& name) const { return dir_.Path(name); }
    std::string Cert(const std::string& name) const { return File(name + ".pem"); }
    std::string Chain(const std::string& name) const { return File(name + "-chain.pem"); }
    // The authorities and "server" have keys of their own; every other server certificate shares one.
    std::string Key(const std::string& name) const
    {
        return File((name == "ca" || name == "inter" || name == "server" ? name : std::string("leaf")) + ".key");
    }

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
    void Sign(const std::string& name, const std::string& issuer, const std::string& subject,
              const std::string& extension, const std::vector<std::string>& issuers = {}, int days = 2)
    {
        Run({"openssl", "req", "-new", "-key", Key(name), "-subj", subject, "-out", File(name + ".csr")});
        {
            std::ofstream ext(File(name + ".ext"));
            if (extension.find("basicConstraints") == std::string::npos)
                ext << "basicConstraints=CA:FALSE\n";
            ext << extension << "\n";
        }
        Run({"openssl", "x509", "-req", "-sha1", "-in", File(name + ".csr"), "-CA", Cert(issuer), "-CAkey",
             Key(issuer), "-set_serial", std::to_string(++serial_), "-days", std::to_string(days), "-extfile", File(name + ".ext"),
             "-out", Cert(name)});
        std::vector<std::string> chain{name};
        chain.insert(chain.end(), issuers.begin(), issuers.end());
        Chain(name, chain);
    }
    void Chain(const std::string& name, const std::vector<std::string>& certificates)
    {
        std::ofstream out(Chain(name));
        for (const std::string& c : certificates)
            out << std::ifstream(Cert(c)).rdbuf();
    }
    int serial_ = 100;
    ScratchDir dir_;
};

} // namespace zv::test
