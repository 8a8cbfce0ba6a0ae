#include "Threads/ScApiTransport.h"

#include "Shared/SysUtils.h"

#include <boost/beast/core/detail/base64.hpp>

#include <algorithm>
#include <cstdint>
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

// Whether a certificate may issue others: it says it is an authority and, when it lists its key's
// uses, signing certificates is one of them. A trusted self-signed version 1 certificate has no way
// to say so and is an authority by being trusted; older roots are of that kind.
const char* AuthorityFault(const TScX509Certificate& issuer, bool anchor)
{
    const TScCertificateExtensions& x = issuer.Extensions();
    if (anchor && issuer.Version() == 0 && issuer.IsSelfSigned())
        return nullptr;
    if (!Has(x, ekBasicConstraints) || !x.BasicConstraints->CA)
        return "Sein Aussteller ist keine Zertifizierungsstelle.";
    if (Has(x, ekKeyUsage) && !x.KeyUsage->KeyCertSign)
        return "Der Schlüssel seines Ausstellers darf keine Zertifikate signieren.";
    return nullptr;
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
        return "Das Zertifikat des Servers gilt nicht für " + detail;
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

const TScApiSSLIOHandlerSocket::Link* TScApiSSLIOHandlerSocket::FindIssuer(const TScX509Certificate& certificate,
                                                                           Link& anchor, bool& signatureFailed) const
{
    signatureFailed = false;
    for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) {
        if (!SameDistinguishedName(certificate.Issuer(), it->certificate->Subject()))
            continue;
        if (certificate.ValidateWithCA(it->certificate.get()))
            return &*it;
        signatureFailed = true;
    }
    for (int i = 0; i < trusted_.GetCount(); ++i) {
        const TScX509Certificate* root = trusted_.GetCertificate(i);
        if (!root || !SameDistinguishedName(certificate.Issuer(), root->Subject()))
            continue;
        if (!certificate.ValidateWithCA(root)) {
            signatureFailed = true;
            continue;
        }
        // A trusted certificate is an anchor: its own limits count, nothing above it.
        anchor.certificate = std::make_unique<TScX509Certificate>();
        root->Clone(anchor.certificate.get(), false);
        const TScCertificateExtensions& x = root->Extensions();
        anchor.pathBudget = OwnPathLength(x);
        anchor.constraints = zv::TScNameConstraintSet();
        anchor.constraints.Add(*root);
        return &anchor;
    }
    return nullptr;
}

TScRefusal TScApiSSLIOHandlerSocket::Judge(TScSecureClient& client, const TScX509Certificate& certificate,
                                           std::string& detail)
{
    const bool server = client.ValidatingServerCertificate();
    const TScCertificateExtensions& x = certificate.Extensions();
    detail.clear();
    Link link;
    Link anchor;
    const Link* issuer = nullptr;
    if (trusted_.IndexOf(&certificate) >= 0) {
        // A trusted certificate sent along starts the chain itself.
        link.pathBudget = OwnPathLength(x);
    } else {
        bool signatureFailed = false;
        issuer = FindIssuer(certificate, anchor, signatureFailed);
        if (!issuer)
            return signatureFailed ? TScRefusal::BadSignature : TScRefusal::UnknownIssuer;
    }
    // The storage reports dates and revocation beside a good signature.
    const TScCertificateStatusSet reasons = client.LastValidationReason();
    if (reasons & csrRevoked)
        return TScRefusal::Revoked;
    if (reasons & csrExpired)
        return TScRefusal::Expired;
    if (reasons & csrNotYetValid)
        return TScRefusal::NotYetValid;
    // An extension that must be understood and is not: what it limits cannot be kept.
    for (int i = 0; i < x.OtherExtensions.Count(); ++i)
        if (x.OtherExtensions.GetItem(i)->Critical) {
            detail = "Es hat eine unbekannte kritische Erweiterung.";
            return TScRefusal::Unsupported;
        }
    if (Has(x, ekExtendedKeyUsage) && !ForServers(*x.ExtendedKeyUsage)) {
        detail = "Es ist nicht für TLS-Server ausgestellt.";
        return TScRefusal::Unsupported;
    }
    if (server) {
        if (const char* fault = ServerKeyUsageFault(x, NegotiatedKeyExchange(client))) {
            detail = fault;
            return TScRefusal::Unsupported;
        }
    }
    const bool authority = Has(x, ekBasicConstraints) && x.BasicConstraints->CA;
    if (issuer) {
        if (const char* fault = AuthorityFault(*issuer->certificate, issuer == &anchor)) {
            detail = fault;
            return TScRefusal::ConstraintBroken;
        }
        // An authority below the issuer uses up one step of the issuer's path length.
        if (authority && !server && issuer->pathBudget == 0) {
            detail = "Die Pfadlänge seines Ausstellers ist überschritten.";
            return TScRefusal::ConstraintBroken;
        }
        // The names the certificate holds, against the name constraints of every issuer above it.
        const std::string fault = issuer->constraints.Fault(certificate, server);
        if (!fault.empty()) {
            detail = fault;
            return TScRefusal::ConstraintBroken;
        }
        link.constraints = issuer->constraints;
        int budget = issuer->pathBudget;
        if (authority && budget > 0)
            --budget;
        const int own = authority ? OwnPathLength(x) : -1;
        if (own >= 0)
            budget = budget < 0 ? own : std::min(budget, own);
        link.pathBudget = budget;
    }
    if (!link.constraints.Add(certificate)) {
        detail = "Seine Namensbeschränkungen sind nicht lesbar.";
        return TScRefusal::Unsupported;
    }
    if (server) {
        const std::string host = TargetHost().empty() ? ConnectedHost() : TargetHost();
        if (!CertificateMatchesHost(certificate, host)) {
            detail = host;
            return TScRefusal::WrongHost;
        }
    }
    link.certificate = std::make_unique<TScX509Certificate>();
    certificate.Clone(link.certificate.get(), false);
    chain_.push_back(std::move(link));
    return TScRefusal::None;
}

void TScApiSSLIOHandlerSocket::CheckCertificate(TScSecureClient& client, TScX509Certificate* certificate,
                                                bool& validate)
{
    validate = false;
    if (!certificate)
        return;
    std::string detail;
    const TScRefusal refusal = Judge(client, *certificate, detail);
    if (refusal != TScRefusal::None) {
        std::string text = RefusalMessage(refusal, refusal == TScRefusal::WrongHost ? detail : Quoted(*certificate));
        if (refusal != TScRefusal::WrongHost && !detail.empty())
            text += " " + detail;
        client.Refuse(refusal, text);
        return;
    }
    validate = true;
    serverCertificate_ = std::make_unique<TScX509Certificate>();
    certificate->Clone(serverCertificate_.get(), false);
}

void TScApiSSLIOHandlerSocket::ConnectClient(const std::string& host, std::uint16_t port, int timeoutMs)
{
    chain_.clear();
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
