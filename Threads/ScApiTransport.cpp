#include "Threads/ScApiTransport.h"

#include "Shared/SysUtils.h"

#include <boost/beast/core/detail/base64.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

namespace {

// Registering a client with a storage changes the storage's list of clients, and the trusted storage
// serves the handlers of every worker thread.
std::mutex& StorageLinkLock()
{
    static std::mutex lock;
    return lock;
}

// The bytes of a base64 text; white space is skipped, anything else that is no base64 fails.
bool DecodeBase64(const std::string& text, std::vector<std::uint8_t>& out)
{
    namespace base64 = boost::beast::detail::base64;
    std::string plain;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            plain.push_back(c);
    // Padding may only close the text; the decoder stops at anything else, a '=' within included.
    while (!plain.empty() && plain.back() == '=')
        plain.pop_back();
    out.resize(plain.size() * 3 / 4 + 3);  // decoded_size() counts only whole groups of four
    const auto [written, read] = base64::decode(out.data(), plain.data(), plain.size());
    out.resize(written);
    return read == plain.size() && !out.empty();
}

int AddPemCertificates(const std::string& text, TScCustomCertStorage& storage)
{
    static const std::string begin = "-----BEGIN CERTIFICATE-----";
    static const std::string end = "-----END CERTIFICATE-----";
    int added = 0;
    std::size_t pos = 0;
    std::vector<std::uint8_t> der;
    for (;;) {
        const std::size_t start = text.find(begin, pos);
        if (start == std::string::npos)
            break;
        const std::size_t stop = text.find(end, start + begin.size());
        if (stop == std::string::npos)
            break;
        pos = stop + end.size();
        if (!DecodeBase64(text.substr(start + begin.size(), stop - start - begin.size()), der) ||
            der.size() > std::size_t(X509MaxCertificateSize))
            continue;
        TScX509Certificate certificate;
        try {
            certificate.LoadFromBuffer(der.data(), int(der.size()));
        } catch (const Exception&) {
            continue;
        }
        if (storage.IndexOf(&certificate) >= 0)
            continue;
        storage.Add(&certificate, false);
        ++added;
    }
    return added;
}

// What protects the credentials: encryption of at least 128 bits under a server that proved its
// key. No NULL, export, anonymous, RC4 or single-DES suite; no SSL 2.0-only kind.
bool StrongSuite(const TScSuiteRow& row)
{
    const bool cipher = row.Cipher == SC_CIPHER_3DES || row.Cipher == SC_CIPHER_IDEA ||
                        row.Cipher == SC_CIPHER_AES128 || row.Cipher == SC_CIPHER_AES256;
    const bool authenticated =
        row.KeyExchange == SC_KX_RSA || row.KeyExchange == SC_KX_DH || row.KeyExchange == SC_KX_DHE;
    return row.Export == 0 && cipher && authenticated;
}


std::string Quoted(const TScX509Certificate& certificate)
{
    const std::string& name = certificate.SubjectName().CommonName;
    return "\"" + (name.empty() ? std::string("ohne Namen") : name) + "\"";
}

bool Has(const TScCertificateExtensions& extensions, int kind) { return (extensions.Included & (1u << kind)) != 0; }

// The authorities a certificate allows below it by its own path length; -1: no limit.
int OwnPathLength(const TScCertificateExtensions& x)
{
    return Has(x, ekBasicConstraints) && x.BasicConstraints->HasPathLenConstraint
               ? std::max(x.BasicConstraints->PathLenConstraint, 0)
               : -1;
}

// Whether a certificate may issue others, as OpenSSL judges an authority: when it lists its key's
// uses, signing certificates must be one of them; it must say it is an authority in its basic
// constraints. The topmost, trusted certificate may instead say so by older means: a self-signed
// version 1 certificate has no way to say it, a key allowed to sign certificates says it well enough,
// and so does a Netscape type that makes it an authority for TLS.
const char* AuthorityFault(const TScX509Certificate& issuer, bool anchor)
{
    const TScCertificateExtensions& x = issuer.Extensions();
    if (Has(x, ekKeyUsage) && !x.KeyUsage->KeyCertSign)
        return "Der Schlüssel seines Ausstellers darf keine Zertifikate signieren.";
    static const char* const notAnAuthority = "Sein Aussteller ist keine Zertifizierungsstelle.";
    if (Has(x, ekBasicConstraints))
        return x.BasicConstraints->CA ? nullptr : notAnAuthority;
    if (!anchor)
        return notAnAuthority;
    if (issuer.Version() == 0 && ScSelfSigned(issuer))
        return nullptr;
    if (Has(x, ekKeyUsage))
        return nullptr;
    constexpr std::uint8_t sslCA = 0x10, anyCA = 0x70;
    if (Has(x, ekNetscapeCertType) && (x.NetscapeCertType->CertType & anyCA))
        return (x.NetscapeCertType->CertType & sslCA) ? nullptr
                                                       : "Sein Aussteller ist keine Zertifizierungsstelle für TLS-Server.";
    return notAnAuthority;
}

// A critical extension that OpenSSL's verifier does not handle: what it limits cannot be kept. The
// kinds it handles are those whose limits bind a path (usages, names, constraints, policies) and the
// distribution points; the rest, the key identifiers among them, may not be critical.
bool HasUnhandledCriticalExtension(const TScCertificateExtensions& x)
{
    // Two more it knows: the limit on the any-policy (the path's policies are not judged, by OpenSSL
    // neither), and the mark of an OCSP responder that needs no revocation check.
    static const std::string inhibitAnyPolicy("\x55\x1D\x36", 3);
    static const std::string ocspNoCheck("\x2B\x06\x01\x05\x05\x07\x30\x01\x05", 9);
    for (int i = 0; i < x.OtherExtensions.Count(); ++i) {
        const TScCustomExtension& e = *x.OtherExtensions.GetItem(i);
        if (e.Critical && e.GetOID() != inhibitAnyPolicy && e.GetOID() != ocspNoCheck)
            return true;
    }
    constexpr std::uint32_t handled = (1u << ekKeyUsage) | (1u << ekCertificatePolicies) | (1u << ekPolicyMappings) |
                                      (1u << ekSubjectAlternativeName) | (1u << ekBasicConstraints) |
                                      (1u << ekNameConstraints) | (1u << ekPolicyConstraints) |
                                      (1u << ekExtendedKeyUsage) | (1u << ekCRLDistributionPoints) |
                                      (1u << ekNetscapeCertType);
    for (int kind = 0; kind <= ekCommonName; ++kind)
        if (Has(x, kind) && !(handled & (1u << kind)) && x.Member(kind) && x.Member(kind)->Critical)
            return true;
    return false;
}

// Whether the extended key usage admits a TLS server: server authentication, or one of the two
// server-gated cryptography usages that stood for it in older certificates.
bool ForServers(const TScExtendedKeyUsageExtension& usage)
{
    static const std::string microsoftSGC("\x2B\x06\x01\x04\x01\x82\x37\x0A\x03\x03", 10);
    static const std::string netscapeSGC("\x60\x86\x48\x01\x86\xF8\x42\x04\x01", 9);
    if (usage.ServerAuthentication)
        return true;
    for (int i = 0; i < usage.CustomUsages.Count(); ++i)
        if (usage.CustomUsages[i] == microsoftSGC || usage.CustomUsages[i] == netscapeSGC)
            return true;
    return false;
}

// Whether the server certificate is one for servers, and its listed key uses allow the one use the
// negotiated key exchange needs: decrypting the premaster secret for RSA key exchange, signing the
// ephemeral group for DHE, agreeing a key for fixed Diffie-Hellman. A certificate that lists no uses
// allows them all.
const char* ServerKeyUsageFault(const TScCertificateExtensions& x, std::uint8_t keyExchange)
{
    if (Has(x, ekNetscapeCertType) && !(x.NetscapeCertType->CertType & 0x02))
        return "Es ist nicht für TLS-Server ausgestellt.";
    if (!Has(x, ekKeyUsage))
        return nullptr;
    const TScKeyUsageExtension& ku = *x.KeyUsage;
    if (keyExchange == SC_KX_RSA && !ku.KeyEncipherment)
        return "Sein Schlüssel darf keine Sitzungsschlüssel verschlüsseln.";
    if (keyExchange == SC_KX_DHE && !ku.DigitalSignature)
        return "Sein Schlüssel darf nicht signieren.";
    if (keyExchange == SC_KX_DH && !ku.KeyAgreement)
        return "Sein Schlüssel darf keine Schlüssel vereinbaren.";
    return nullptr;
}

// The key exchange of the suite the server chose; the certificate arrives after its choice.
std::uint8_t NegotiatedKeyExchange(const TScSecureClient& client)
{
    const TScCipherSuite suite = client.CurrentCipherSuite();
    for (const TScSuiteRow& row : TLSSuiteTable())
        if (row.Suite == suite)
            return row.KeyExchange;
    return SC_KX_NONE;
}

// The current moment as a date-time in UTC, the time base of certificate validity.
TDateTime UTCNow()
{
    using namespace std::chrono;
    const double seconds = duration<double>(system_clock::now().time_since_epoch()).count();
    return 25569.0 + seconds / 86400.0;
}

} // namespace

namespace zv {

int LoadTrustedCertificates(const std::string& path, TScCustomCertStorage& storage)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<fs::path> files;
    if (fs::is_directory(path, ec)) {
        for (const auto& entry : fs::directory_iterator(path, ec)) {
            const std::string extension = LowerCase(entry.path().extension().string());
            if ((extension == ".pem" || extension == ".crt") && entry.is_regular_file(ec))
                files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
    } else if (fs::is_regular_file(path, ec)) {
        files.emplace_back(path);
    }
    int added = 0;
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in)
            continue;
        std::ostringstream text;
        text << in.rdbuf();
        added += AddPemCertificates(text.str(), storage);
    }
    return added;
}

TScCustomCertStorage& SystemTrustStorage()
{
    static TScMemoryCertStorage* storage = [] {
        auto* s = new TScMemoryCertStorage;
        LoadTrustedCertificates("/etc/ssl/certs", *s);
        return s;
    }();
    return *storage;
}

std::string RefusalMessage(TScRefusal reason, const std::string& detail)
{
    switch (reason) {
    case TScRefusal::Expired:
        return "Das Zertifikat " + detail + " ist abgelaufen.";
    case TScRefusal::NotYetValid:
        return "Das Zertifikat " + detail + " ist noch nicht gültig.";
    case TScRefusal::UnknownIssuer:
        return "Der Aussteller des Zertifikats " + detail + " ist nicht vertrauenswürdig oder unbekannt.";
    case TScRefusal::WrongHost:
        return "Das Zertifikat des Servers gilt nicht für " + detail + ".";
    case TScRefusal::WeakKey:
        return detail.empty() ? "Der Schlüssel des Servers ist zu schwach." : detail;
    case TScRefusal::BadSignature:
        return "Die Signatur des Zertifikats " + detail + " ist ungültig.";
    case TScRefusal::ConstraintBroken:
        return "Das Zertifikat " + detail + " überschreitet, was sein Aussteller erlaubt.";
    case TScRefusal::Unsupported:
        return "Das Zertifikat " + detail + " ist für einen TLS-Server nicht zugelassen.";
    case TScRefusal::Revoked:
        return "Das Zertifikat " + detail + " wurde widerrufen.";
    case TScRefusal::UnsupportedSignature:
        return "Das Zertifikat " + detail + " ist mit einem nicht unterstützten Verfahren signiert.";
    case TScRefusal::Unreadable:
        return "Das Zertifikat " + detail + " kann nicht gelesen werden.";
    case TScRefusal::CutAnswer:
        return "Die Verbindung wurde ohne Abschluss beendet; die Antwort ist unvollständig.";
    case TScRefusal::None:
        break;
    }
    return "Die sichere Verbindung zum Server ist gescheitert.";
}

// ---- TScApiSSLIOHandlerSocket ---------------------------------------------------------------

TScApiSSLIOHandlerSocket::TScApiSSLIOHandlerSocket(TScCustomCertStorage& trusted) : trusted_(trusted)
{
    // TLS 1.0 alone, in its own record format: no SSL 2.0-format hello that a server in between
    // could answer with a weaker protocol, and only the strong suites.
    SetVersions({TScVersion::scTLS1});
    TScSecureClient& client = SecureClient();
    for (TScCipherSuite suite = 0; suite < ScCipherSuiteCount; ++suite)
        client.SetCipherSuiteEnabled(suite, false);
    for (const TScSuiteRow& row : TLSSuiteTable())
        client.SetCipherSuiteEnabled(row.Suite, StrongSuite(row));
    client.SetMinDHGroupBits(ApiMinDHGroupBits);
    client.SetMinServerKeyBits(ApiMinServerKeyBits);
    // A new handshake would bring a new certificate after the host was checked: the server keeps the
    // one it proved.
    client.SetRenegotiationAllowed(false);
    // The path is built from what can be read; a certificate it would have needed is named then.
    client.SetSkipUnreadableIssuers(true);
    {
        std::lock_guard lock(StorageLinkLock());
        SetCertStorage(&trusted_);
    }
    SetOnCertificateValidate([this](TScSecureClient* sender, TScX509Certificate* certificate, bool& validate) {
        CheckCertificate(*sender, certificate, validate);
    });
}

TScApiSSLIOHandlerSocket::~TScApiSSLIOHandlerSocket()
{
    std::lock_guard lock(StorageLinkLock());
    SetCertStorage(nullptr);
}

TScRefusal TScApiSSLIOHandlerSocket::Judge(TScSecureClient& client, const TScX509Certificate& server,
                                           const TScX509Certificate*& blamed, std::string& detail)
{
    detail.clear();
    std::vector<const TScX509Certificate*> sent;
    for (const auto& c : sent_)
        sent.push_back(c.get());
    const TDateTime now = UTCNow();
    TScCertificatePath& path = path_;
    trusted_.BuildPath(server, sent, now, path);
    const std::vector<const TScX509Certificate*>& chain = path.Certificates;
    const std::size_t n = chain.size();
    // Without a trusted end, the topmost certificate is the one whose issuer is unknown.
    blamed = chain.back();
    if (!path.Trusted) {
        // A certificate the server sent that could not be read may have been the missing issuer.
        if (!client.UnreadableIssuer().empty()) {
            detail = client.UnreadableIssuer();
            return TScRefusal::Unreadable;
        }
        return TScRefusal::UnknownIssuer;
    }

    // What each certificate is and may do, from the server's own up to the trusted one, which answers
    // for all it allows as much as any other.
    int authoritiesBelow = 0;  // issuers below the current one, self-issued ones not counted
    for (std::size_t i = 0; i < n; ++i) {
        const TScX509Certificate& c = *chain[i];
        const TScCertificateExtensions& x = c.Extensions();
        blamed = &c;
        if (HasUnhandledCriticalExtension(x)) {
            detail = "Es hat eine unbekannte kritische Erweiterung.";
            return TScRefusal::Unsupported;
        }
        if (i > 0) {
            // The limits an issuer sets are broken by the certificate below it.
            if (const char* fault = AuthorityFault(c, i + 1 == n)) {
                blamed = chain[i - 1];
                detail = fault;
                return TScRefusal::ConstraintBroken;
            }
        }
        if (Has(x, ekExtendedKeyUsage) && !ForServers(*x.ExtendedKeyUsage)) {
            detail = "Es ist nicht für TLS-Server ausgestellt.";
            return TScRefusal::Unsupported;
        }
        if (i == 0) {
            if (const char* fault = ServerKeyUsageFault(x, NegotiatedKeyExchange(client))) {
                detail = fault;
                return TScRefusal::Unsupported;
            }
            continue;
        }
        const int own = OwnPathLength(x);
        if (own >= 0 && authoritiesBelow > own) {
            blamed = chain[i - 1];
            detail = "Die Pfadlänge seines Ausstellers ist überschritten.";
            return TScRefusal::ConstraintBroken;
        }
        // A certificate an authority issued to itself (a new key under the old name) is no step down.
        if (!ScSelfIssued(c))
            ++authoritiesBelow;
    }

    const std::string host = TargetHost().empty() ? ConnectedHost() : TargetHost();
    blamed = &server;
    if (!CertificateMatchesHost(server, host)) {
        detail = host;
        return TScRefusal::WrongHost;
    }

    if (const TScCertificateRevocationList* crl = trusted_.CRL())
        for (const TScX509Certificate* c : chain)
            if (crl->IsPresent(c)) {
                blamed = c;
                return TScRefusal::Revoked;
            }

    // Signatures and dates from the top down. The trusted certificate's own signature proves nothing
    // and is not checked; its dates are.
    for (std::size_t k = n; k-- > 0;) {
        const TScX509Certificate& c = *chain[k];
        blamed = &c;
        if (k + 1 < n) {
            if (!X509SignatureSupported(c.SignatureAlgorithm())) {
                detail = X509SignatureMethodName(c.SignatureAlgorithmOID());
                return TScRefusal::UnsupportedSignature;
            }
            if (!c.ValidateWithCA(chain[k + 1]))
                return TScRefusal::BadSignature;
        }
        if (c.ValidFrom() > now)
            return TScRefusal::NotYetValid;
        if (now > c.ValidTo())
            return TScRefusal::Expired;
    }

    // The names below every issuer that sets name constraints, the trusted one included; a
    // certificate an authority issued to itself is only bound by them as the server's own.
    zv::TScNameConstraintSet constraints;
    for (std::size_t k = n; k-- > 0;) {
        const TScX509Certificate& c = *chain[k];
        blamed = &c;
        if (k + 1 < n) {
            const std::string fault = constraints.Fault(c, k == 0);
            if (!fault.empty()) {
                detail = fault;
                return TScRefusal::ConstraintBroken;
            }
        }
        if (!constraints.Add(c)) {
            detail = "Seine Namensbeschränkungen sind nicht lesbar.";
            return TScRefusal::Unsupported;
        }
    }
    return TScRefusal::None;
}

void TScApiSSLIOHandlerSocket::CheckCertificate(TScSecureClient& client, TScX509Certificate* certificate,
                                                bool& validate)
{
    validate = false;
    if (!certificate)
        return;
    if (!client.ValidatingServerCertificate()) {
        // An issuer the server sent: it counts once the server's own certificate shows where it leads.
        // They come from the last sent to the first; kept in the order sent, since of two that could
        // be an issuer the first sent is taken.
        auto copy = std::make_unique<TScX509Certificate>();
        certificate->Clone(copy.get(), false);
        sent_.insert(sent_.begin(), std::move(copy));
        validate = true;
        return;
    }
    const TScX509Certificate* blamed = certificate;
    std::string detail;
    const TScRefusal refusal = Judge(client, *certificate, blamed, detail);
    if (refusal != TScRefusal::None) {
        std::string text;
        if (refusal == TScRefusal::WrongHost) {
            text = RefusalMessage(refusal, detail);
        } else if (refusal == TScRefusal::Unreadable) {
            text = detail;
        } else if (refusal == TScRefusal::UnsupportedSignature) {
            text = "Das Zertifikat " + Quoted(*blamed) + " ist mit einem nicht unterstützten Verfahren signiert (" +
                   detail + ").";
        } else {
            text = RefusalMessage(refusal, Quoted(*blamed));
            if (!detail.empty())
                text += " " + detail;
        }
        client.Refuse(refusal, text);
        return;
    }
    validate = true;
    serverCertificate_ = std::make_unique<TScX509Certificate>();
    certificate->Clone(serverCertificate_.get(), false);
}

void TScApiSSLIOHandlerSocket::ConnectClient(const std::string& host, std::uint16_t port, int timeoutMs)
{
    sent_.clear();
    serverCertificate_.reset();
    TScIndySSLIOHandlerSocket::ConnectClient(host, port, timeoutMs);
}

void TScApiSSLIOHandlerSocket::SessionEstablished()
{
    std::unique_ptr<TScX509Certificate> certificate = std::move(serverCertificate_);
    const std::string host = TargetHost().empty() ? ConnectedHost() : TargetHost();
    if (!certificate || !CertificateMatchesHost(*certificate, host))
        throw EScServerCertificateError(RefusalMessage(TScRefusal::WrongHost, host));
}

void TScApiSSLIOHandlerSocket::SessionFailed()
{
    const TScSecureClient& client = SecureClient();
    if (client.Refusal() != TScRefusal::None)
        throw EScServerCertificateError(client.RefusalText());
    throw EIdConnClosedGracefully(RefusalMessage(TScRefusal::None));
}

void TScApiSSLIOHandlerSocket::SessionEndedWithoutCloseNotify()
{
    throw EIdConnClosedGracefully(RefusalMessage(TScRefusal::CutAnswer));
}

std::unique_ptr<TIdSSLIOHandlerSocket> NewSecureApiHandler(TScCustomCertStorage* trusted)
{
    return std::make_unique<TScApiSSLIOHandlerSocket>(trusted ? *trusted : SystemTrustStorage());
}

} // namespace zv
