// A small HTTP/1.1 client for the requests that post data (the eBay XML API): one request per
// connection, requests written and answers read with Boost.Beast's message layer, the bytes moved
// by an I/O handler (IdIOHandler.h). Plain http runs over a socket handler of the client's own;
// https needs a secure handler (TIdSSLIOHandlerSocket) given with SetIOHandler, and without one an
// https request fails before anything is sent.
//
// Through an HTTP proxy a plain request names the full address; an https request first asks the
// proxy for a tunnel (CONNECT) with the handler in pass-through, and switches it to secure once the
// tunnel stands.
#pragma once

#include "Shared/IdIOHandler.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TStream;

// An answer with a status of 400 or more: its status and body.
class EIdHTTPProtocolException : public EIdException {
public:
    EIdHTTPProtocolException(int errorCode, std::string message, std::string errorMessage)
        : EIdException(std::move(message)), errorCode_(errorCode), errorMessage_(std::move(errorMessage))
    {
    }
    const char* ClassName() const noexcept override { return "EIdHTTPProtocolException"; }
    int ErrorCode() const { return errorCode_; }
    // The body of the answer.
    const std::string& ErrorMessage() const { return errorMessage_; }

private:
    int errorCode_;
    std::string errorMessage_;
};

// An answer larger than the client takes.
class EIdResponseTooLarge : public EIdException {
public:
    using EIdException::EIdException;
    const char* ClassName() const noexcept override { return "EIdResponseTooLarge"; }
};

// A request that did not end within its overall deadline.
class EIdDeadline : public EIdException {
public:
    using EIdException::EIdException;
    const char* ClassName() const noexcept override { return "EIdDeadline"; }
};

// The parts of an http or https address. Raises EIdException for anything else.
struct TIdURI {
    std::string Protocol;  // "http" or "https", lower case
    std::string Host;      // without the brackets of an IPv6 address
    std::uint16_t Port = 0;
    std::string Path;      // path and query, at least "/"
    bool DefaultPort = true;

    static TIdURI Parse(const std::string& url);
    // The Host header: the host, with the port when it is not the protocol's default.
    std::string HostHeader() const;
};

struct TIdProxyConnectionInfo {
    std::string ProxyServer;  // empty: no proxy
    int ProxyPort = 80;
    bool BasicAuthentication = false;
    std::string ProxyUsername;
    std::string ProxyPassword;
};

class TIdHTTP {
public:
    TIdHTTP();
    ~TIdHTTP();
    TIdHTTP(const TIdHTTP&) = delete;
    TIdHTTP& operator=(const TIdHTTP&) = delete;

    // The handler for the next request, not owned (nullptr: the client's own plain handler).
    void SetIOHandler(TIdIOHandler* handler) { ioHandler_ = handler; }
    TIdIOHandler* IOHandler() const { return ioHandler_; }

    // POSTs the body to the address and appends the answer's body to the response. Returns the
    // status of the answer; a status of 400 or more raises EIdHTTPProtocolException. A read that
    // waits longer than ReadTimeout raises EIdReadTimeout, a connect that long EIdConnectTimeout;
    // the connection's failures raise the handler's exceptions.
    int Post(const std::string& url, const std::string& body, TStream& response);

    int ResponseCode() const { return responseCode_; }

    // Milliseconds the connect and every read may wait; 0 or less waits without limit.
    int ReadTimeout = 0;
    // Milliseconds the answer may take as a whole, however steadily it comes (EIdDeadline); 0 or
    // less: no limit.
    int Deadline = 120000;
    TIdProxyConnectionInfo ProxyParams;
    std::string ContentType;
    // Further request headers, name and value, in their order.
    std::vector<std::pair<std::string, std::string>> CustomHeaders;

    // The largest answer body accepted, as for a web page; a longer one raises EIdResponseTooLarge
    // before it is held.
    static constexpr std::uint64_t MaxResponseSize = 16ull * 1024 * 1024;

private:
    void Connect(const TIdURI& uri, TIdIOHandler& handler);
    void OpenTunnel(const TIdURI& uri, TIdIOHandler& handler);
    void WriteAll(TIdIOHandler& handler, const std::string& bytes);
    int ReadWait() const { return ReadTimeout > 0 ? ReadTimeout : -1; }

    TIdIOHandler* ioHandler_ = nullptr;
    int responseCode_ = 0;
};
