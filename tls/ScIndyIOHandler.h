// The I/O handler that carries the HTTP client's https requests over the program's own secure client:
// it owns one TScSecureClient, feeds it the bytes that arrive on the socket, hands the decrypted
// application data to the HTTP client and writes what the secure client produces. With Passthrough
// set it relays plain bytes (an http address, or the CONNECT request to a proxy before the tunnel
// stands); switching Passthrough off on an open connection starts the handshake over it.
#pragma once

#include "Shared/IdIOHandler.h"
#include "tls/IdSocksInfo.h"
#include "tls/ScClient.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TScIndySSLIOHandlerSocket;

// Fired once the plain connection stands; a handler returned in IOHandlerSocket donates its session,
// which the new connection then asks to resume.
using TScBeforeConnectionEvent =
    std::function<void(TScIndySSLIOHandlerSocket* Sender, TScIndySSLIOHandlerSocket*& IOHandlerSocket)>;
// Fired when the secure session becomes usable.
using TScSSLEstablishedEvent =
    std::function<void(TScIndySSLIOHandlerSocket* Sender, TScVersion Version, TScCipherSuite CipherSuite)>;

class TScIndySSLIOHandlerSocket : public TIdSSLIOHandlerSocket {
public:
    TScIndySSLIOHandlerSocket();
    ~TScIndySSLIOHandlerSocket() override;

    // The plain connect (through the SOCKS server when one is set), then the handshake pumped until
    // the session is up or the peer closed. The time-out bounds the whole of it, connect, SOCKS
    // negotiation and handshake together, whatever the server sends (EIdConnectTimeout); 0: no bound.
    void ConnectClient(const std::string& host, std::uint16_t port, int timeoutMs) override;
    // Ends the session without a word to the server (it stays resumable) and closes the socket.
    void Close() override;
    // Ends a session that still runs with a close alert, so that the server sees an orderly end
    // before whatever comes next on the connection.
    void Open();
    // For a connection a listener accepted (AdoptHandle): the secure path on and the handshake
    // pumped until the session is up or the peer closed. The secure client speaks the client's part
    // only, so the side that connected must take the server's.
    void AfterAccept();
    // True at once when decrypted bytes wait in the handler, else the socket's readiness.
    bool Readable(int timeoutMs) override;
    // Decrypted application data, at most length bytes; 0 when the peer closed. A connection that
    // ends in the middle of a record raises EIdConnClosedGracefully: the answer was cut, not complete.
    int Recv(void* buffer, int length) override;
    // Protected records on an established session (length taken), 0 on the secure path without one.
    int Send(const void* buffer, int length) override;
    // False: TLS; True: plain bytes. A change on an open session ends it silently and, when switched
    // to TLS, runs a new handshake over the connection before returning.
    void SetPassthrough(bool value) override;
    // One plain socket read of up to length bytes, after the readiness wait of ReadTimeout.
    int RecvEnc(void* buffer, int length);

    // Milliseconds every socket read of the handler may wait for bytes; 0: the time-out the HTTP
    // client gave the connect (and no limit when that is 0 too).
    int ReadTimeout() const { return readTimeout_; }
    void SetReadTimeout(int value) { readTimeout_ = value; }
    TScVersions Versions() const { return client_->Versions(); }
    void SetVersions(TScVersions value) { client_->SetVersions(value); }
    TScCustomCertStorage* CertStorage() const { return client_->CertStorage(); }
    void SetCertStorage(TScCustomCertStorage* value) { client_->SetCertStorage(value); }

    // The secure client's events of the same names.
    void SetOnCertificateValidate(TScValidateCertificateEvent event) { client_->OnCertificateValidate = std::move(event); }
    void SetOnCertificateChoose(TScChooseCertificateEvent event) { client_->OnCertificateChoose = std::move(event); }
    void SetOnCertificateNeeded(TScCertificateNeededEvent event) { client_->OnCertificateNeeded = std::move(event); }
    void SetOnCertificateNeededEx(TScCertificateNeededExEvent event)
    {
        client_->OnCertificateNeededEx = std::move(event);
    }

    TScBeforeConnectionEvent OnBeforeConnection;
    TScSSLEstablishedEvent OnSSLEstablished;

    // With a SOCKS version set, ConnectClient goes through that SOCKS server.
    TIdSocksInfo& SocksInfo() { return socksInfo_; }
    const TIdSocksInfo& SocksInfo() const { return socksInfo_; }

    TScSecureClient& SecureClient() { return *client_; }
    const TScSecureClient& SecureClient() const { return *client_; }

protected:
    // Runs once the session is usable, before OnSSLEstablished; a refusal raises and the connection
    // is not used.
    virtual void SessionEstablished() {}
    // The secure client gave the session up (a refused certificate or key, a fault of the protocol,
    // an alert from the server); raises what the caller sees.
    virtual void SessionFailed();
    // A session ended by the connection's close without the server's close_notify: whatever came
    // before may be cut anywhere after a whole record. The plain handler takes it as the end of the
    // data; a handler that must not take a cut answer as whole raises here.
    virtual void SessionEndedWithoutCloseNotify() {}
    // The host of the last connect (the proxy's when the connection goes through one).
    const std::string& ConnectedHost() const { return connectedHost_; }

private:
    void HandleClientReceive(void* buffer, int maxSize, int& written);
    void HandleClientData(const void* buffer, int size);
    void HandleClientClose(TScCloseReason reason);
    // Waits up to the read time-out for the socket to become readable; raises EIdReadTimeout, or
    // EIdConnectTimeout when a running handshake reaches its deadline first.
    void WaitReadable();
    // The handshake that starts now must be done within the connect time-out.
    void StartHandshakeClock();
    int EffectiveReadTimeout() const { return readTimeout_ > 0 ? readTimeout_ : connectTimeout_; }
    // Pumps until the session is up, the peer closed or the session failed; then reports it.
    void PumpHandshake();
    void NotifySslEstablished();

    std::string overflow_;
    bool dataArrived_ = false;
    char* pending_ = nullptr;
    int pendingCapacity_ = 0;
    int pendingDelivered_ = 0;
    int readTimeout_ = 0;
    int connectTimeout_ = 0;
    std::unique_ptr<TScSecureClient> client_;
    bool transportClosed_ = false;
    bool established_ = false; // a secure session was up on this connection
    bool securePath_ = true;
    std::string connectedHost_;
    TIdSocksInfo socksInfo_;
    bool handshaking_ = false;
    bool handshakeDeadlineSet_ = false;
    std::chrono::steady_clock::time_point handshakeDeadline_{};
};
