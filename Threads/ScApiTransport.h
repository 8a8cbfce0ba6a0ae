// The secure transport of the eBay API requests: every request runs over its own secure I/O handler
// (ScIndyIOHandler.h) that accepts a server only when its certificate chain leads to a trusted
// certificate and the server's own certificate names the host the request is meant for. The
// requests carry the user's credentials, so a server that cannot prove to be that host is refused
// before anything is sent.
#pragma once

#include "crypto/ScCustomCertStorage.h"
#include "tls/ScIndyIOHandler.h"
#include "Threads/UnitAPICall.h"

#include <memory>
#include <string>

// The server's certificate is not trusted for the host asked for.
ZV_DECLARE_EXCEPTION(EScServerCertificateError, EIdException);

namespace zv {

// Adds the PEM certificates of a file, or of every *.pem and *.crt file in a directory, to the
// storage; certificates it holds already and blocks that do not decode are left out. Returns the
// number added.
int LoadTrustedCertificates(const std::string& path, TScCustomCertStorage& storage);

// The system's trusted certificates ("/etc/ssl/certs"), read on first use and kept for the process.
TScCustomCertStorage& SystemTrustStorage();

// Whether the certificate names the host: its subject alternative names (DNS names, with a wildcard
// allowed for the leftmost label only; IP addresses for an address), or its subject's common name
// when it has no such names. Case does not matter.
bool CertificateMatchesHost(const TScX509Certificate& certificate, const std::string& host);

// The smallest Diffie-Hellman group the API requests accept, in bits.
constexpr int ApiMinDHGroupBits = 2048;

// The handler of one API request: the trusted certificates as its storage, every certificate of the
// server's chain checked against them (an intermediate that a trusted certificate vouched for may
// vouch for the next), dates enforced, and the server's certificate matched against the request's host.
// It speaks TLS 1.0 only and offers only suites with at least 128-bit encryption and an authenticated
// server.
class TScApiSSLIOHandlerSocket : public TScIndySSLIOHandlerSocket {
public:
    // The storage is shared with other handlers and must outlive this one.
    explicit TScApiSSLIOHandlerSocket(TScCustomCertStorage& trusted);
    ~TScApiSSLIOHandlerSocket() override;

protected:
    void SessionEstablished() override;

private:
    void CheckCertificate(TScSecureClient& client, TScX509Certificate* certificate, bool& validate);

    TScCustomCertStorage& trusted_;
    // Intermediate authorities of the server's chain that passed, for the certificates below them.
    TScMemoryCertStorage chain_;
    // The last certificate that passed: after the handshake, the server's own.
    std::unique_ptr<TScX509Certificate> serverCertificate_;
};

// A handler for one API request; trusted nullptr: the system's trusted certificates.
std::unique_ptr<TIdSSLIOHandlerSocket> NewSecureApiHandler(TScCustomCertStorage* trusted = nullptr);

// Makes every eBay API request of the process run over the program's own TLS client. Call it once at
// program start, before any search runs. A storage given replaces the system's trusted certificates and
// must stay alive while requests run.
inline void InstallSecureApiTransport(TScCustomCertStorage* trusted = nullptr)
{
    TAPICallBase::SetSSLIOHandlerFactory([trusted] { return NewSecureApiHandler(trusted); });
}

} // namespace zv
