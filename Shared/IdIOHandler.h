// The connection layer under the HTTP client (IdHTTP.h): an I/O handler opens one connection to a
// host and port, writes bytes, tells whether bytes can be read within a time-out, reads what is
// available and closes. The HTTP client talks to its connection only through this interface, so a
// handler that encrypts (a TLS client) plugs in beneath it without the client changing.
//
// The contract, for whoever implements a handler:
//   ConnectClient(host, port, timeoutMs)
//       Opens the connection (name resolution included) and, for a secure handler, completes its
//       handshake before returning. timeoutMs bounds the plain connect and every later write (0: the
//       system's own limits).
//       Failure raises EIdSocketError (refused, unreachable, unknown host), EIdConnectTimeout, or
//       EIdConnClosedGracefully when the peer closes during a handshake.
//   Send(buffer, length) -> int
//       Sends up to length bytes and returns how many were taken; 0 or less means nothing can be
//       sent any more (the client then gives up with EIdConnClosedGracefully). May raise
//       EIdSocketError, EIdConnClosedGracefully, or EIdReadTimeout when the peer takes nothing within
//       the time-out.
//   Readable(timeoutMs) -> bool
//       True when Recv will return without waiting for the network: bytes are buffered in the
//       handler (decrypted data left over from an earlier Recv) or the socket has data or was
//       closed by the peer. Waits at most timeoutMs (0: no wait; the client always passes its read
//       time-out; a negative one waits without limit). False means nothing
//       arrived in time.
//   Recv(buffer, length) -> int
//       Copies at most length bytes of (decrypted) data into buffer and returns their number; 0
//       means the peer closed the connection. Called only after Readable answered True; a secure
//       handler may still read more than one record from the socket to produce data, and should
//       bound such reads itself when it has a time-out of its own.
//   Close()
//       Ends the connection; harmless when none is open. A handler can be connected again.
//   Connected() -> bool
//       A connection is open.
// A handler serves one thread at a time; the HTTP client creating it (one per request) is that
// thread's.
#pragma once

#include "Shared/Exceptions.h"

#include <cstdint>
#include <string>

struct addrinfo;

// How a connection looks up its host's addresses: getaddrinfo's signature, getaddrinfo itself unless
// replaced (tests put in one that stalls like a name server that never answers). What it returns is
// freed with freeaddrinfo. Returns the function it replaces.
using TAddrInfoLookup = int (*)(const char* host, const char* service, const addrinfo* hints, addrinfo** result);
TAddrInfoLookup SetAddrInfoLookup(TAddrInfoLookup lookup);

// The failures of the connection layer.
ZV_DECLARE_EXCEPTION(EIdException, Exception);
ZV_DECLARE_EXCEPTION(EIdConnClosedGracefully, EIdException);
ZV_DECLARE_EXCEPTION(EIdReadTimeout, EIdException);
ZV_DECLARE_EXCEPTION(EIdConnectTimeout, EIdException);
// An https address without a secure handler to carry it.
ZV_DECLARE_EXCEPTION(EIdIOHandlerPropInvalid, EIdException);

class EIdSocketError : public EIdException {
public:
    EIdSocketError(int lastError, std::string message) : EIdException(std::move(message)), lastError_(lastError) {}
    const char* ClassName() const noexcept override { return "EIdSocketError"; }
    // The errno of the failed call, 0 for a failed name resolution.
    int LastError() const { return lastError_; }

private:
    int lastError_;
};

class TIdIOHandler {
public:
    TIdIOHandler() = default;
    virtual ~TIdIOHandler() = default;
    TIdIOHandler(const TIdIOHandler&) = delete;
    TIdIOHandler& operator=(const TIdIOHandler&) = delete;

    virtual void ConnectClient(const std::string& host, std::uint16_t port, int timeoutMs) = 0;
    virtual void Close() = 0;
    virtual bool Connected() const = 0;
    virtual bool Readable(int timeoutMs) = 0;
    virtual int Recv(void* buffer, int length) = 0;
    virtual int Send(const void* buffer, int length) = 0;
};

// A plain TCP connection. Its raw operations are there for handlers that build on the socket.
class TIdIOHandlerSocket : public TIdIOHandler {
public:
    TIdIOHandlerSocket() = default;
    ~TIdIOHandlerSocket() override;

    void ConnectClient(const std::string& host, std::uint16_t port, int timeoutMs) override;
    void Close() override;
    bool Connected() const override { return fd_ >= 0; }
    bool Readable(int timeoutMs) override;
    int Recv(void* buffer, int length) override;
    int Send(const void* buffer, int length) override;
    // Takes over a connected socket that a listener accepted (closing any socket it had); the
    // handler closes it from now on.
    void AdoptHandle(int fd);

protected:
    // The socket connect alone, without anything a subclass adds on top of it.
    void RawConnectClient(const std::string& host, std::uint16_t port, int timeoutMs);
    // Whether the socket itself has bytes (or the peer's close) to read within the time-out.
    bool SocketReadable(int timeoutMs) const;
    // One read from the socket: up to length bytes; 0 when the peer closed.
    int RawRecv(void* buffer, int length);
    // Writes every byte or raises.
    void WriteRawData(const void* buffer, int length);
    int Handle() const { return fd_; }

private:
    int fd_ = -1;
};

// The base of every handler that carries https. With Passthrough set it relays plain bytes; the
// HTTP client sets it before connecting: False for an https address, True for a plain one and while
// it asks an HTTP proxy for a tunnel, and False again once the proxy has opened the tunnel (a secure
// handler then starts its handshake over the open connection).
class TIdSSLIOHandlerSocket : public TIdIOHandlerSocket {
public:
    bool Passthrough() const { return passthrough_; }
    virtual void SetPassthrough(bool value) { passthrough_ = value; }
    // The host the request is meant for, which the server's certificate must name; the HTTP client
    // sets it before connecting (through a proxy the connection itself goes to the proxy).
    const std::string& TargetHost() const { return targetHost_; }
    void SetTargetHost(std::string host) { targetHost_ = std::move(host); }

private:
    bool passthrough_ = true;
    std::string targetHost_;
};
