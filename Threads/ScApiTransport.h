// The secure transport of the eBay API requests: every request runs over its own secure I/O handler
// (ScIndyIOHandler.h) that accepts a server only when its certificate chain leads to a trusted
// certificate and the server's own certificate names the host the request is meant for. The
// requests carry the user's credentials, so a server that cannot prove to be that host is refused
// before anything is sent.
#pragma once

#include "crypto/ScCustomCertStorage.h"
#include "Threads/ScApiNames.h"
#include "tls/ScIndyIOHandler.h"
#include "Threads/UnitAPICall.h"

#include <memory>
#include <string>
#include <vector>

// The server's certificate is not trusted for the host asked for.
ZV_DECLARE_EXCEPTION(EScServerCertificateError, EIdException);

namespace zv {

// Adds the PEM certificates of a file, or of every *.pem and *.crt file in a directory, to the
// storage; certificates it holds already and blocks that do not decode are left out. Returns the
// number added.
int LoadTrustedCertificates(const std::string& path, TScCustomCertStorage& storage);

// The system's trusted certificates ("/etc/ssl/certs"), read on first use and kept for the process.
TScCustomCertStorage& SystemTrustStorage();

// The smallest Diffie-Hellman group and the smallest RSA or DSA key of a server that the API
// requests accept, in bits.
constexpr int ApiMinDHGroupBits = 2048;
constexpr int ApiMinServerKeyBits = 2048;

// The German text of a refusal, as the user reads it.
std::string RefusalMessage(TScRefusal reason, const std::string& detail = "");

// The handler of one API request: the trusted certificates as its storage; the path from the server's
// certificate to a trusted self-signed one built as OpenSSL builds it (from the certificates the server
// sent, in any order, and the trusted ones, which are preferred) and every certificate on it judged
// alike, the trusted one included: dates, signatures, the limits every issuer sets (authority mark and
// path length, key usage, name constraints), the purpose for a TLS server and every critical extension
// understood; and the server's certificate matched against the request's host. It speaks TLS 1.0 only,
// offers only suites with at least 128-bit encryption and an authenticated server, takes no weak
// server key, and takes an answer that runs until the connection closes only when the server ended it
// with its close_notify. Every refusal raises with its reason in German: EScServerCertificateError for
// the certificates and the server's key, EIdConnClosedGracefully for a cut answer or a failed session.
class TScApiSSLIOHandlerSocket : public TScIndySSLIOHandlerSocket {
public:
    // The storage is shared with other handlers and must outlive this one.
    explicit TScApiSSLIOHandlerSocket(TScCustomCertStorage& trusted);
    ~TScApiSSLIOHandlerSocket() override;
    void ConnectClient(const std::string& host, std::uint16_t port, int timeoutMs) override;

protected:
    void SessionEstablished() override;
    void SessionFailed() override;
    void SessionEndedWithoutCloseNotify() override;

private:
    void CheckCertificate(TScSecureClient& client, TScX509Certificate* certificate, bool& validate);
    // The reason the path from the server's certificate to a trusted one is refused, None when it
    // passes; blamed is the certificate the reason names.
    TScRefusal Judge(TScSecureClient& client, const TScX509Certificate& server, const TScX509Certificate*& blamed,
                     std::string& detail);

    TScCustomCertStorage& trusted_;
    // The certificates the server sent above its own, in the order they came; the path to a trusted
    // certificate is built from them (and the trusted ones) when the server's own arrives.
    std::vector<std::unique_ptr<TScX509Certificate>> sent_;
    // The path judged last, kept while its reason is told.
    TScCertificatePath path_;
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
