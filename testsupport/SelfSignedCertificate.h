// A key and a self-signed certificate for localhost, made by `openssl` at test time: an HTTPS server
// with the right name that no authority of the system vouches for, as an intercepting proxy shows.
#pragma once

#include "testsupport/PeerProcess.h"

#include <stdexcept>
#include <string>

namespace zv::test {

struct SelfSignedCertificate {
    // Writes cert.pem and key.pem into `dir` (with a trailing "/").
    explicit SelfSignedCertificate(const std::string& dir) : cert(dir + "cert.pem"), key(dir + "key.pem")
    {
        if (RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days",
                        "2", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost"}) != 0)
            throw std::runtime_error("openssl could not make a certificate");
    }

    std::string cert;
    std::string key;
};

} // namespace zv::test
