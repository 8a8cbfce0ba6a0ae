/*
 * Sends a single HTTP or HTTPS POST over an I/O handler, directly or through a proxy, and copies
 * the answer's body into a stream. Post first parses the address and builds the complete request
 * as text, so a bad address or header raises before a connection is opened. Connect then sets up
 * the handler, with OpenTunnel asking the proxy for a tunnel when the address is https. WriteAll
 * sends the text, and ReadMessage feeds received bytes to a Beast parser, for the proxy's answer
 * as well as the server's. Failures are raised as exceptions, and the handler is closed on every
 * way out.
 */
#include "Shared/IdHTTP.h"

#include "Shared/Streams.h"
#include "Shared/SysUtils.h"

#include <boost/beast/core/detail/base64.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <array>
#include <climits>
#include <chrono>
#include <optional>
#include <sstream>

namespace http = boost::beast::http;

namespace {

constexpr int ReadChunk = 16384;

bool HasLineBreak(const std::string& text)
{
    return text.find_first_of("\r\n") != std::string::npos;
}

// The Proxy-Authorization value of basic authentication.
std::string BasicCredentials(const TIdProxyConnectionInfo& proxy)
{
    const std::string text = proxy.ProxyUsername + ":" + proxy.ProxyPassword;
    // Sized for the padded result and then cut to the length encode reports. For example "u:p" has
    // 3 bytes and becomes the 4 characters dTpw.
    std::string out(boost::beast::detail::base64::encoded_size(text.size()), '\0');
    out.resize(boost::beast::detail::base64::encode(out.data(), text.data(), text.size()));
    return "Basic " + out;
}

// Feeds what the handler delivers into the parser until the message is complete. Bytes the parser
// did not take stay in `pending`.
template <class Parser>
void ReadMessage(TIdIOHandler& handler, Parser& parser, int readWait, std::string& pending,
                 std::chrono::steady_clock::time_point deadline)
{
    std::array<char, ReadChunk> chunk{};
    boost::beast::error_code ec;
    for (;;) {
        // One call may take only part of the bytes, so feeding goes on until the message is
        // complete or the parser wants more.
        while (!pending.empty() && !parser.is_done()) {
            const std::size_t used = parser.put(boost::asio::buffer(pending), ec);
            pending.erase(0, used);
            // Not a failure: what is left is an incomplete piece, such as half a header. It stays
            // in pending, and the next bytes received are appended to it.
            if (ec == http::error::need_more) {
                ec = {};
                break;
            }
            if (ec == http::error::body_limit)
                throw EIdResponseTooLarge("Die Antwort ist zu groß.");
            if (ec)
                throw EIdException("Ungültige HTTP-Antwort: " + ec.message());
            // Without progress and without an error another call would change nothing, and the
            // loop would never end.
            if (used == 0)
                break;
        }
        if (parser.is_done())
            return;
        // Each wait ends at the deadline at the latest.
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            throw EIdDeadline("Die Antwort kam nicht in der vorgesehenen Zeit.");
        // With a read wait of 5000 ms and 1200 ms left, the wait is 1200 and running out means the
        // deadline; with 8000 ms left it is 5000 and running out means the read time-out. A
        // negative read wait leaves only the deadline, capped because the handler takes an int.
        const auto untilDeadline = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        const int wait = readWait < 0 ? static_cast<int>(std::min<long long>(untilDeadline, INT_MAX))
                                      : static_cast<int>(std::min<long long>(readWait, untilDeadline));
        // A wait cut short by the deadline ends at the deadline, give or take the clock's rounding to
        // whole milliseconds: when it runs out, that is the deadline, not the read time-out.
        const bool deadlineBound = readWait < 0 || untilDeadline <= readWait;
        if (!handler.Readable(wait)) {
            if (deadlineBound || std::chrono::steady_clock::now() >= deadline)
                throw EIdDeadline("Die Antwort kam nicht in der vorgesehenen Zeit.");
            throw EIdReadTimeout("Zeitüberschreitung beim Lesen");
        }
        const int n = handler.Recv(chunk.data(), static_cast<int>(chunk.size()));
        if (n <= 0) {
            // The peer closed: complete for an answer that runs until the close, else cut short.
            if (!parser.got_some())
                throw EIdConnClosedGracefully("Die Verbindung wurde ohne Antwort geschlossen.");
            // Tells the parser that no more bytes follow. A body with neither a length nor chunks
            // is complete now; one that is shorter than announced gives an error.
            parser.put_eof(ec);
            if (ec)
                throw EIdConnClosedGracefully("Die Verbindung wurde erfolgreich geschlossen.");
            return;
        }
        pending.append(chunk.data(), static_cast<std::size_t>(n));
    }
}

} // namespace

// ---- TIdURI ---------------------------------------------------------------------------------

TIdURI TIdURI::Parse(const std::string& url)
{
    TIdURI uri;
    const std::size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos)
        throw EIdException("Ungültige Adresse: " + url);
    uri.Protocol = LowerCase(url.substr(0, schemeEnd));
    if (uri.Protocol == "http")
        uri.Port = 80;
    else if (uri.Protocol == "https")
        uri.Port = 443;
    else
        throw EIdException("Nicht unterstütztes Protokoll: " + uri.Protocol);
    const std::size_t hostStart = schemeEnd + 3;
    // The host part ends at the first slash, question mark or hash, so an address may go straight
    // from the host to a query.
    const std::size_t pathStart = url.find_first_of("/?#", hostStart);
    std::string authority = url.substr(hostStart, pathStart == std::string::npos ? std::string::npos : pathStart - hostStart);
    // Drops user name and password. The last @ counts, so one inside the password does not end up
    // in the host.
    if (const std::size_t at = authority.rfind('@'); at != std::string::npos)
        authority.erase(0, at + 1);
    std::string portText;
    // An IPv6 address contains colons itself and must stand in brackets, so that the colon before
    // the port can be told apart. Host keeps it without the brackets.
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string::npos)
            throw EIdException("Ungültige Adresse: " + url);
        uri.Host = authority.substr(1, close - 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':')
                throw EIdException("Ungültige Adresse: " + url);
            portText = authority.substr(close + 2);
        }
    } else {
        const std::size_t colon = authority.find(':');
        uri.Host = authority.substr(0, colon);
        if (colon != std::string::npos)
            portText = authority.substr(colon + 1);
    }
    if (uri.Host.empty() || HasLineBreak(uri.Host) || uri.Host.find_first_of(" \t") != std::string::npos)
        throw EIdException("Ungültige Adresse: " + url);
    // A colon with nothing behind it keeps the scheme's port. The digits test also refuses signed
    // forms such as +80, whatever the conversion makes of them.
    if (!portText.empty()) {
        std::int32_t port = 0;
        if (!TryStrToInt(portText, port) || port < 1 || port > 65535 ||
            portText.find_first_not_of("0123456789") != std::string::npos)
            throw EIdException("Ungültiger Port in " + url);
        // Port still holds the scheme's port here, so the comparison must come before the
        // assignment: https with :443 is the default, http with :443 is not.
        uri.DefaultPort = port == uri.Port;
        uri.Port = static_cast<std::uint16_t>(port);
    }
    if (pathStart == std::string::npos) {
        uri.Path = "/";
    } else {
        uri.Path = url.substr(pathStart);
        // The fragment is not sent to the server. If the path was nothing but a fragment it is
        // empty now and becomes a single slash below; a bare ?x becomes /?x.
        if (const std::size_t hash = uri.Path.find('#'); hash != std::string::npos)
            uri.Path.erase(hash);
        if (uri.Path.empty() || uri.Path.front() != '/')
            uri.Path.insert(0, "/");
    }
    if (HasLineBreak(uri.Path) || uri.Path.find_first_of(" \t") != std::string::npos)
        throw EIdException("Ungültige Adresse: " + url);
    return uri;
}

// Puts the brackets back around an IPv6 host and names the port only when it is not the scheme's
// own: ::1 with port 8080 gives [::1]:8080.
std::string TIdURI::HostHeader() const
{
    const std::string host = Host.find(':') != std::string::npos ? "[" + Host + "]" : Host;
    return DefaultPort ? host : host + ":" + std::to_string(Port);
}

// ---- TIdHTTP --------------------------------------------------------------------------------

TIdHTTP::TIdHTTP() = default;
TIdHTTP::~TIdHTTP() = default;

void TIdHTTP::WriteAll(TIdIOHandler& handler, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // At most 1048576 bytes per call, which keeps the length within an int. Send may take
        // fewer, so the position advances by what it reports.
        const int piece = static_cast<int>(std::min<std::size_t>(bytes.size() - sent, 1 << 20));
        const int n = handler.Send(bytes.data() + sent, piece);
        if (n <= 0)
            throw EIdConnClosedGracefully("Die Verbindung wurde erfolgreich geschlossen.");
        sent += static_cast<std::size_t>(n);
    }
}

// Runs on the connection to the proxy while the handler still passes bytes through unencrypted. On
// return the proxy relays to the target and the handler can switch to TLS.
void TIdHTTP::OpenTunnel(const TIdURI& uri, TIdIOHandler& handler)
{
    http::request<http::empty_body> connect{http::verb::connect, uri.Host + ":" + std::to_string(uri.Port), 11};
    connect.set(http::field::host, uri.Host + ":" + std::to_string(uri.Port));
    if (ProxyParams.BasicAuthentication)
        connect.set(http::field::proxy_authorization, BasicCredentials(ProxyParams));
    std::ostringstream text;
    text << connect;
    WriteAll(handler, text.str());

    http::response_parser<http::empty_body> parser;
    parser.skip(true);  // the answer to CONNECT has no body
    std::string pending;
    const auto deadline = Deadline > 0 ? std::chrono::steady_clock::now() + std::chrono::milliseconds(Deadline)
                                       : std::chrono::steady_clock::time_point::max();
    ReadMessage(handler, parser, ReadWait(), pending, deadline);
    const int status = static_cast<int>(parser.get().result_int());
    // Only 200 opens the tunnel. The proxy's status is also stored as the response code, as no
    // server answer will follow.
    if (status != 200) {
        responseCode_ = status;
        throw EIdHTTPProtocolException(status, "Der Proxy hat den Tunnel abgelehnt (" + std::to_string(status) + ")", {});
    }
    // Bytes behind the proxy's answer were already taken from the handler, so the TLS layer would
    // never see them; the connection cannot go on.
    if (!pending.empty())
        throw EIdException("Ungültige Antwort des Proxys");
}

void TIdHTTP::Connect(const TIdURI& uri, TIdIOHandler& handler)
{
    auto* secure = dynamic_cast<TIdSSLIOHandlerSocket*>(&handler);
    const bool https = uri.Protocol == "https";
    // Never in clear text: an https address needs a handler that can carry it.
    if (https && !secure)
        throw EIdIOHandlerPropInvalid("Für https-Adressen ist kein SSL-I/O-Handler gesetzt");
    const bool viaProxy = !Trim(ProxyParams.ProxyServer).empty();
    const int connectWait = ReadTimeout > 0 ? ReadTimeout : 0;
    // The name of the server being addressed, even when the connection goes to a proxy.
    if (secure)
        secure->SetTargetHost(uri.Host);
    if (!viaProxy) {
        if (secure)
            secure->SetPassthrough(!https);
        handler.ConnectClient(uri.Host, uri.Port, connectWait);
        return;
    }
    // A port outside 1 to 65535 falls back to 80; the check also makes the narrowing cast below
    // lossless.
    const int proxyPort = ProxyParams.ProxyPort > 0 && ProxyParams.ProxyPort <= 65535 ? ProxyParams.ProxyPort : 80;
    // The proxy itself is spoken to in clear text. For https, encryption must stay off until the
    // tunnel stands, because the proxy has to read the CONNECT request.
    if (secure)
        secure->SetPassthrough(true);
    handler.ConnectClient(Trim(ProxyParams.ProxyServer), static_cast<std::uint16_t>(proxyPort), connectWait);
    if (https) {
        OpenTunnel(uri, handler);
        secure->SetPassthrough(false);
    }
}

int TIdHTTP::Post(const std::string& url, const std::string& body, TStream& response)
{
    // Reset first, so that a failure before any answer does not leave the status of an earlier
    // call.
    responseCode_ = 0;
    const TIdURI uri = TIdURI::Parse(url);
    const bool viaProxy = !Trim(ProxyParams.ProxyServer).empty();
    const bool https = uri.Protocol == "https";

    http::request<http::string_body> request;
    request.method(http::verb::post);
    // Through a proxy a plain request names the whole address; a tunnelled one its path.
    request.target(viaProxy && !https ? uri.Protocol + "://" + uri.HostHeader() + uri.Path : uri.Path);
    request.version(11);
    request.set(http::field::host, uri.HostHeader());
    if (!ContentType.empty())
        request.set(http::field::content_type, ContentType);
    for (const auto& [name, value] : CustomHeaders) {
        // A line break would smuggle further headers into the request.
        if (name.empty() || HasLineBreak(name) || HasLineBreak(value) || name.find(':') != std::string::npos)
            throw EIdException("Ungültige Kopfzeile: " + name);
        // insert adds a field beside an existing one of the same name, where set would replace it,
        // so a repeated custom header is sent repeatedly.
        request.insert(name, value);
    }
    // For https the credentials go out with CONNECT instead; in this request they would travel
    // through the tunnel to the server.
    if (viaProxy && !https && ProxyParams.BasicAuthentication)
        request.set(http::field::proxy_authorization, BasicCredentials(ProxyParams));
    request.set(http::field::connection, "close");
    request.body() = body;
    // Derives the Content-Length from the body, so it has to follow the assignment of the body.
    request.prepare_payload();
    std::ostringstream text;
    text << request;

    TIdIOHandlerSocket ownHandler;
    TIdIOHandler& handler = ioHandler_ ? *ioHandler_ : ownHandler;
    // Closes the handler on return and on any exception, including one from Connect. It is
    // declared after ownHandler and therefore destroyed before it. An exception leaving a
    // destructor would end the program, so errors while closing are swallowed.
    struct Closer {
        TIdIOHandler& handler;
        ~Closer()
        {
            try {
                handler.Close();
            } catch (...) {
            }
        }
    } closer{handler};

    Connect(uri, handler);
    WriteAll(handler, text.str());

    // Interim answers (100 Continue) come before the real one: each gets a fresh parser.
    std::optional<http::response_parser<http::string_body>> parser;
    std::string pending;
    // Starts once the request is sent and covers all interim answers together, not each one anew.
    const auto deadline = Deadline > 0 ? std::chrono::steady_clock::now() + std::chrono::milliseconds(Deadline)
                                       : std::chrono::steady_clock::time_point::max();
    // pending is kept between rounds, because the real answer may arrive in the same chunk as the
    // interim one. 101 ends the loop, since it is final.
    do {
        parser.emplace();
        parser->body_limit(MaxResponseSize);
        parser->eager(true);
        ReadMessage(handler, *parser, ReadWait(), pending, deadline);
    } while (parser->get().result_int() / 100 == 1 && parser->get().result_int() != 101);
    responseCode_ = static_cast<int>(parser->get().result_int());
    const std::string& answer = parser->get().body();
    // From 400 on the body travels in the exception and the response stream stays untouched. Lower
    // codes are returned with their body; a redirect is not followed.
    if (responseCode_ >= 400)
        throw EIdHTTPProtocolException(responseCode_, "HTTP/1.1 " + std::to_string(responseCode_) + " " +
                                                          std::string(parser->get().reason()),
                                       answer);
    response.WriteBuffer(answer.data(), static_cast<std::int64_t>(answer.size()));
    return responseCode_;
}
