// The HTTP client of the API requests: addresses, the ways an answer can be framed, error statuses,
// time-outs, proxies (plain and tunnelled) and refused header lines, against a scripted local peer
// that records the raw bytes it received.
#include "Shared/IdHTTP.h"
#include "Shared/Streams.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Answers the requests of its connections with the scripted answers, in order: each request is read
// whole (head and the body its Content-Length announces), then the next answer is written. An answer
// of "" closes the connection without a word, "#silent" leaves it open and mute.
class ScriptedPeer {
public:
    // Listens before the thread starts, so a client may connect as soon as the constructor
    // returns: its connection waits in the backlog until Serve accepts it. The thread comes last
    // because it uses fd_ at once.
    explicit ScriptedPeer(std::vector<std::string> answers) : answers_(std::move(answers))
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays zero, which lets the system pick a free one; getsockname then reads back
        // which it was, so that tests running side by side do not collide.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 8);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    // The order matters: the flag lets the thread leave its waits, the join makes sure it is gone,
    // and then the listening socket it was polling can be closed. A waiting thread notices the
    // flag after at most one poll step of 20 ms.
    ~ScriptedPeer()
    {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }

    int Port() const { return port_; }
    // Returns a copy made under the lock, because the serving thread may be appending meanwhile.
    std::vector<std::string> Requests() const
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    // Waits for readability in small steps so that the destructor can stop the peer.
    bool WaitReadable(int fd)
    {
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            // poll also reports a closed or broken connection as an event, so true does not
            // promise data; the recv in ReadSome then finds the end.
            if (::poll(&p, 1, 20) > 0)
                return true;
        }
        return false;
    }

    // Takes one connection after another, and on each of them one request after another. The index
    // of the next answer runs on across connections, so a script may be used up on one connection,
    // as the tunnel test does, or spread over several. Once the script is used up the connection
    // is closed, which is also what ends a body sent without a length.
    void Serve()
    {
        std::size_t next = 0;
        while (!stop_ && next < answers_.size()) {
            if (!WaitReadable(fd_))
                return;
            const int conn = ::accept(fd_, nullptr, nullptr);
            // Bytes received but not yet consumed. It outlives the single request, since one recv
            // may bring the start of the next request along with the end of this one.
            std::string pending;
            bool open = true;
            while (open && next < answers_.size()) {
                // One whole request.
                std::size_t headEnd;
                // Looks before it reads, so a head already left in pending is taken without
                // waiting for more bytes.
                while ((headEnd = pending.find("\r\n\r\n")) == std::string::npos && ReadSome(conn, pending)) {
                }
                if (headEnd == std::string::npos)
                    break;
                // Stays 0 for a request that announces no body. The match must lie before the end
                // of the head, otherwise the same words inside a body would count; 16 is the
                // length of the searched text, so the number starts right behind it.
                std::size_t length = 0;
                const std::size_t cl = pending.find("Content-Length: ");
                if (cl != std::string::npos && cl < headEnd)
                    length = std::stoul(pending.substr(cl + 16));
                // The 4 is the blank line's two line breaks, which headEnd points at. A body of 9
                // bytes therefore needs headEnd + 13 bytes in pending.
                while (pending.size() < headEnd + 4 + length && ReadSome(conn, pending)) {
                }
                {
                    // The request is recorded before its answer goes out, so a test whose Post has
                    // returned with that answer finds it in Requests().
                    std::lock_guard lock(mutex_);
                    requests_.push_back(pending.substr(0, headEnd + 4 + length));
                }
                pending.erase(0, headEnd + 4 + length);
                const std::string& answer = answers_[next++];
                if (answer == "#silent") {
                    WaitReadable(conn);  // until the client gives up and closes, or the peer stops
                    open = false;
                } else if (answer.empty()) {
                    open = false;
                } else {
                    ::send(conn, answer.data(), answer.size(), MSG_NOSIGNAL);
                }
            }
            ::close(conn);
        }
    }

    // Appends whatever one recv delivers, at most 4096 bytes. False means that the peer is
    // stopping, the client has closed or the read failed; the loops in Serve end on it.
    bool ReadSome(int conn, std::string& into)
    {
        if (!WaitReadable(conn))
            return false;
        char buffer[4096];
        const ssize_t n = ::recv(conn, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        into.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    std::vector<std::string> answers_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
};

// The length is counted in bytes, not letters: an umlaut in UTF-8 counts as two.
std::string Ok(const std::string& body)
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(IdURI, PartsOfAnAddress)
{
    struct Case {
        const char* url;
        const char* protocol;
        const char* host;
        int port;
        const char* path;
        const char* hostHeader;
    };
    // Together the rows fix these rules: the protocol is lowered, an absent path becomes "/", and
    // a fragment or user part is dropped. The Host header names the port when it is not the
    // protocol's default, so 8080 appears but 443 for https does not. An IPv6 address loses its
    // brackets in Host and keeps them in the header.
    const std::vector<Case> cases = {
        {"http://api.example.com/ws/api.dll", "http", "api.example.com", 80, "/ws/api.dll", "api.example.com"},
        {"HTTPS://api.example.com", "https", "api.example.com", 443, "/", "api.example.com"},
        {"http://127.0.0.1:8080/a?b=c#frag", "http", "127.0.0.1", 8080, "/a?b=c", "127.0.0.1:8080"},
        {"https://h:443?q", "https", "h", 443, "/?q", "h"},
        {"http://[::1]:81/x", "http", "::1", 81, "/x", "[::1]:81"},
        {"http://user:pw@h/x", "http", "h", 80, "/x", "h"},
    };
    for (const Case& c : cases) {
        const TIdURI uri = TIdURI::Parse(c.url);
        EXPECT_EQ(uri.Protocol, c.protocol) << c.url;
        EXPECT_EQ(uri.Host, c.host) << c.url;
        EXPECT_EQ(uri.Port, c.port) << c.url;
        EXPECT_EQ(uri.Path, c.path) << c.url;
        EXPECT_EQ(uri.HostHeader(), c.hostHeader) << c.url;
    }
    // Refused are another or no protocol, a missing host, ports outside 1 to 65535 or not made of
    // digits, blanks and line breaks in the path, and a bracket left open.
    for (const char* bad : {"ftp://h/x", "h/x", "http://", "http://h:0/", "http://h:65536/", "http://h:8a/",
                            "http://h:-1/", "http://h/a b", "http://h/a\r\nX-Evil: 1", "http://[::1/x"})
        EXPECT_THROW(TIdURI::Parse(bad), EIdException) << bad;
}

TEST(IdHTTP, RequestAsWritten)
{
    ScriptedPeer peer({Ok("antwort")});
    TIdHTTP http;
    http.ReadTimeout = 5000;
    http.ContentType = "text/xml";
    // The custom lines must go out as given and in this order, even the name with the leading "&",
    // which does not replace the Content-Type set above, and the one with an empty value.
    http.CustomHeaders = {{"X-One", "1"}, {"&Content-Type", "text/xml"}, {"X-Empty", ""}};
    TMemoryStream response;
    EXPECT_EQ(http.Post("http://127.0.0.1:" + std::to_string(peer.Port()) + "/api?x=1", "<a>ä</a>", response), 200);
    EXPECT_EQ(response.DataString(), "antwort");
    const std::string port = std::to_string(peer.Port());
    // Fatal, because the next line indexes the first request.
    ASSERT_EQ(peer.Requests().size(), 1u);
    const std::string request = peer.Requests()[0];
    EXPECT_EQ(request.substr(0, request.find("\r\n")), "POST /api?x=1 HTTP/1.1");
    // The length of 9 is in bytes: 3 for the opening tag, 2 for the umlaut, 4 for the closing tag.
    for (const std::string& line : {"\r\nHost: 127.0.0.1:" + port + "\r\n", std::string("\r\nContent-Type: text/xml\r\n"),
                                   std::string("\r\nX-One: 1\r\n&Content-Type: text/xml\r\nX-Empty: \r\n"),
                                   std::string("\r\nContent-Length: 9\r\n"), std::string("\r\nConnection: close\r\n")})
        EXPECT_NE(request.find(line), std::string::npos) << line;
    EXPECT_EQ(request.substr(request.find("\r\n\r\n") + 4), "<a>ä</a>");
}

TEST(IdHTTP, AnswersHoweverFramed)
{
    struct Case {
        const char* name;
        std::string answer;
        int status;
        std::string body;
    };
    // The chunk sizes 4 and 5 cover "<a>x" and "</a>" with its line break, joined without the
    // framing. The second answer has no length and ends when the peer, its script used up, closes.
    // The interim head arrives in one piece with the real answer and must be skipped. The redirect
    // is handed back with its own status and body instead of being followed, and 204 ends at its
    // head.
    const std::vector<Case> cases = {
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\n<a>x\r\n5\r\n</a>\n\r\n0\r\n\r\n", 200,
         "<a>x</a>\n"},
        {"until the close", "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n<a>bis zum Ende</a>", 200,
         "<a>bis zum Ende</a>"},
        {"interim answer first", "HTTP/1.1 100 Continue\r\n\r\n" + Ok("<a/>"), 200, "<a/>"},
        {"redirect is an answer", "HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 2\r\n\r\nhi", 302, "hi"},
        {"no content", "HTTP/1.1 204 No Content\r\n\r\n", 204, ""},
    };
    for (const Case& c : cases) {
        // A fresh peer for each row, since its script holds a single answer.
        ScriptedPeer peer({c.answer});
        TIdHTTP http;
        http.ReadTimeout = 5000;
        TMemoryStream response;
        EXPECT_EQ(http.Post("http://127.0.0.1:" + std::to_string(peer.Port()) + "/", "x", response), c.status) << c.name;
        EXPECT_EQ(response.DataString(), c.body) << c.name;
        EXPECT_EQ(http.ResponseCode(), c.status) << c.name;
    }
}

TEST(IdHTTP, FailuresRaiseTheirExceptions)
{
    {
        // An error status raises, and the body travels in the exception's message; the response
        // stream stays empty, so a caller cannot take an error page for an answer.
        ScriptedPeer peer({"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 6\r\n\r\nkaputt"});
        TIdHTTP http;
        TMemoryStream response;
        try {
            http.Post("http://127.0.0.1:" + std::to_string(peer.Port()) + "/", "x", response);
            FAIL() << "no exception";
        } catch (const EIdHTTPProtocolException& e) {
            EXPECT_EQ(e.ErrorCode(), 500);
            EXPECT_EQ(e.ErrorMessage(), "kaputt");
        }
        EXPECT_EQ(response.Size(), 0);
    }
    struct Case {
        const char* name;
        std::string answer;
    };
    // None of these yields a whole answer, so each must raise: no bytes at all, 12 of the 100
    // announced bytes, and a head without a status line.
    for (const Case& c : std::vector<Case>{{"closed without a word", ""},
                                           {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nnur ein Teil"},
                                           {"garbage", "Das ist kein HTTP\r\n\r\n"}}) {
        ScriptedPeer peer({c.answer.empty() ? std::string() : c.answer + std::string()});
        TIdHTTP http;
        http.ReadTimeout = 2000;
        TMemoryStream response;
        // A cut-short answer comes to its end only when the peer closes; the scripted peer closes
        // when its script is done.
        EXPECT_THROW(http.Post("http://127.0.0.1:" + std::to_string(peer.Port()) + "/", "x", response), EIdException)
            << c.name;
    }
    {
        ScriptedPeer peer({"#silent"});
        TIdHTTP http;
        // The peer holds the connection open without a word, so nothing but this limit can end the
        // call. The bound of 1500 ms below leaves room for a slow machine and still shows that the
        // 200 ms were applied.
        http.ReadTimeout = 200;
        TMemoryStream response;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_THROW(http.Post("http://127.0.0.1:" + std::to_string(peer.Port()) + "/", "x", response), EIdReadTimeout);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    }
}

TEST(IdHTTP, HeaderLinesCannotSmuggleHeaders)
{
    ScriptedPeer peer({Ok("x")});
    // A line break in a name or value would start a further header line, and an empty name or a
    // colon within it would make the line read differently from what was set. Each is refused with
    // an exception.
    for (const auto& header : std::vector<std::pair<std::string, std::string>>{
             {"X-Evil", "1\r\nX-Injected: 2"}, {"X-Evil\n", "1"}, {"", "1"}, {"X:Evil", "1"}}) {
        TIdHTTP http;
        http.CustomHeaders = {header};
        TMemoryStream response;
        EXPECT_THROW(http.Post("http://127.0.0.1:" + std::to_string(peer.Port()) + "/", "x", response), EIdException);
    }
    // One peer serves all four attempts, and its answer is never used up: no whole request reached
    // it.
    EXPECT_TRUE(peer.Requests().empty());
}

// A secure handler that records how the client sets it up and carries the bytes plain.
class RecordingSecureHandler : public TIdSSLIOHandlerSocket {
public:
    void SetPassthrough(bool value) override
    {
        settings.push_back(value);
        TIdSSLIOHandlerSocket::SetPassthrough(value);
    }
    // One entry per call, in order: true for bytes passed through plain, false for the secure side
    // being switched on.
    std::vector<bool> settings;
};

// A plain request to a proxy carries the full address in its first line, while the Host line still
// names the target. The target's name ends in .invalid, which never resolves, so the test passes
// only when the client connects to the proxy and leaves the name to it.
TEST(IdHTTP, PlainRequestThroughAProxy)
{
    ScriptedPeer proxy({Ok("über den Proxy")});
    TIdHTTP http;
    http.ProxyParams.ProxyServer = "127.0.0.1";
    http.ProxyParams.ProxyPort = proxy.Port();
    http.ProxyParams.BasicAuthentication = true;
    http.ProxyParams.ProxyUsername = "user";
    http.ProxyParams.ProxyPassword = "pass";
    RecordingSecureHandler handler;
    http.SetIOHandler(&handler);
    TMemoryStream response;
    EXPECT_EQ(http.Post("http://api.example.invalid:8080/ws?x=1", "x", response), 200);
    EXPECT_EQ(response.DataString(), "über den Proxy");
    const std::string request = proxy.Requests().at(0);
    EXPECT_EQ(request.substr(0, request.find("\r\n")), "POST http://api.example.invalid:8080/ws?x=1 HTTP/1.1");
    EXPECT_NE(request.find("\r\nHost: api.example.invalid:8080\r\n"), std::string::npos);
    // Basic authentication joins user name and password with a colon and encodes them in Base64.
    EXPECT_NE(request.find("\r\nProxy-Authorization: Basic dXNlcjpwYXNz\r\n"), std::string::npos);
    // Even with a secure handler in place an http address stays plain: passthrough is set once and
    // never switched off. Afterwards the connection is closed.
    EXPECT_EQ(handler.settings, std::vector<bool>{true});
    EXPECT_FALSE(handler.Connected());
}

// Both scripted answers are served on one connection: the first accepts the CONNECT, the second
// answers the request sent through the tunnel. Inside the tunnel the client talks to the host
// itself, so the first line holds just the path, whereas CONNECT names host and port, here the
// https default 443.
TEST(IdHTTP, HttpsThroughAProxyTunnel)
{
    ScriptedPeer proxy({"HTTP/1.1 200 Connection established\r\n\r\n", Ok("getunnelt")});
    TIdHTTP http;
    http.ProxyParams.ProxyServer = "127.0.0.1";
    http.ProxyParams.ProxyPort = proxy.Port();
    RecordingSecureHandler handler;
    http.SetIOHandler(&handler);
    TMemoryStream response;
    EXPECT_EQ(http.Post("https://api.example.invalid/ws", "<x/>", response), 200);
    EXPECT_EQ(response.DataString(), "getunnelt");
    const std::vector<std::string> requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n")), "CONNECT api.example.invalid:443 HTTP/1.1");
    // No credentials go out, because BasicAuthentication was not turned on.
    EXPECT_EQ(requests[0].find("Proxy-Authorization"), std::string::npos);
    EXPECT_EQ(requests[1].substr(0, requests[1].find("\r\n")), "POST /ws HTTP/1.1");
    // Plain while the proxy is asked, secure once the tunnel stands.
    EXPECT_EQ(handler.settings, (std::vector<bool>{true, false}));
    // The certificate to expect is the host's, not the proxy's.
    EXPECT_EQ(handler.TargetHost(), "api.example.invalid");

    ScriptedPeer refusing({"HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n"});
    http.ProxyParams.ProxyPort = refusing.Port();
    // Client and handler are used again with a proxy that refuses; the record is emptied so that
    // it shows the second attempt alone.
    handler.settings.clear();
    try {
        http.Post("https://api.example.invalid/ws", "<x/>", response);
        FAIL() << "no exception";
    } catch (const EIdHTTPProtocolException& e) {
        EXPECT_EQ(e.ErrorCode(), 407);
    }
    // The secure side never started.
    EXPECT_EQ(handler.settings, std::vector<bool>{true});
}

// An https address must not fall back to plain transport: without a handler, and with one that has
// no secure side, Post raises, and no request reaches the peer.
TEST(IdHTTP, HttpsNeedsASecureHandler)
{
    ScriptedPeer peer({Ok("x")});
    TIdHTTP http;
    TMemoryStream response;
    EXPECT_THROW(http.Post("https://127.0.0.1:" + std::to_string(peer.Port()) + "/", "x", response),
                 EIdIOHandlerPropInvalid);
    TIdIOHandlerSocket plain;
    http.SetIOHandler(&plain);
    EXPECT_THROW(http.Post("https://127.0.0.1:" + std::to_string(peer.Port()) + "/", "x", response),
                 EIdIOHandlerPropInvalid);
    EXPECT_TRUE(peer.Requests().empty());
}

} // namespace
