/*
 * Asks a SOCKS 4, 4A or 5 server, over a handler already connected to it, to open a connection to
 * the target host; afterwards the same handler carries the host's own bytes. The public method
 * picks the handshake by the configured version. Each handshake builds a message in a byte vector,
 * sends it whole and reads a reply of exactly known length before going on. No state outlives a
 * call, and a refusal or a closed connection surfaces as an exception.
 */
#include "tls/IdSocksInfo.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Send may take only part of the data, so the loop resumes at the first unsent byte: if 4 of 9
// bytes go out, the next call offers 5 from offset 4.
void WriteAll(TIdIOHandler& io, const Bytes& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const int n = io.Send(bytes.data() + sent, int(bytes.size() - sent));
        if (n <= 0)
            throw EIdConnClosedGracefully("Die Verbindung zum SOCKS-Server wurde geschlossen.");
        sent += std::size_t(n);
    }
}

// Never asks for more than count bytes, because whatever follows a reply in the stream belongs to
// the next step or to the host.
Bytes ReadExactly(TIdIOHandler& io, std::size_t count)
{
    Bytes bytes(count);
    std::size_t got = 0;
    while (got < count) {
        const int n = io.Recv(bytes.data() + got, int(count - got));
        if (n <= 0)
            throw EIdConnClosedGracefully("Die Verbindung zum SOCKS-Server wurde geschlossen.");
        got += std::size_t(n);
    }
    return bytes;
}

// High byte first, as the protocol wants it: 8080 (0x1F90) becomes 0x1F, 0x90.
void PutPort(Bytes& out, std::uint16_t port)
{
    out.push_back(std::uint8_t(port >> 8));
    out.push_back(std::uint8_t(port));
}

// A length-prefixed field of SOCKS 5: at most 255 bytes.
void PutShortText(Bytes& out, const std::string& text, const char* what)
{
    // The length must fit the single byte written below; 256 would wrap to 0 and the server would
    // take the text for the fields that follow.
    if (text.empty() || text.size() > 255)
        throw EIdSocksError(std::string("SOCKS: ") + what + " ist leer oder länger als 255 Zeichen.");
    out.push_back(std::uint8_t(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

void Socks4(TIdIOHandler& io, const TIdSocksInfo& info, const std::string& host, std::uint16_t port)
{
    const bool byName = info.Version == TSocksVersion::svSocks4A;
    Bytes request{4, 1};
    PutPort(request, port);
    if (byName) {
        // 0.0.0.x: the server resolves the name that follows the user id.
        request.insert(request.end(), {0, 0, 0, 1});
    } else {
        // Plain SOCKS 4 carries only an IPv4 address, so the name is resolved here. AF_INET makes
        // the sockaddr_in cast valid, and the address is already in network order.
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
            throw EIdSocketError(0, "Der Rechner " + host + " ist unbekannt.");
        const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
        const auto* octets = reinterpret_cast<const std::uint8_t*>(&address->sin_addr);
        request.insert(request.end(), octets, octets + 4);
        freeaddrinfo(found);
    }
    // A zero byte ends each text in the request, so one inside would cut the field short and shift
    // what follows.
    if (info.Username.find('\0') != std::string::npos || host.find('\0') != std::string::npos)
        throw EIdSocksError("SOCKS: ungültiger Name.");
    request.insert(request.end(), info.Username.begin(), info.Username.end());
    request.push_back(0);
    if (byName) {
        request.insert(request.end(), host.begin(), host.end());
        request.push_back(0);
    }
    WriteAll(io, request);
    const Bytes reply = ReadExactly(io, 8);
    if (reply[0] != 0)
        throw EIdSocksError("SOCKS: ungültige Antwort des Servers.");
    if (reply[1] != 90)
        throw EIdSocksError("SOCKS: der Server verweigert die Verbindung (Code " + std::to_string(reply[1]) + ").");
}

void Socks5(TIdIOHandler& io, const TIdSocksInfo& info, const std::string& host, std::uint16_t port)
{
    const bool withPassword = info.Authentication == TSocksAuthentication::saUsernamePassword;
    Bytes greeting{5};
    if (withPassword)
        greeting.insert(greeting.end(), {2, 0, 2});
    else
        greeting.insert(greeting.end(), {1, 0});
    WriteAll(io, greeting);
    const Bytes method = ReadExactly(io, 2);
    if (method[0] != 5)
        throw EIdSocksError("SOCKS: ungültige Antwort des Servers.");
    // The server may choose 0 although a password was offered, and the login is then skipped.
    // Method 2 without an offer is refused below.
    if (method[1] == 2 && withPassword) {
        Bytes login{1};
        PutShortText(login, info.Username, "Der Benutzername");
        PutShortText(login, info.Password, "Das Passwort");
        WriteAll(io, login);
        const Bytes status = ReadExactly(io, 2);
        if (status[1] != 0)
            throw EIdSocksError("SOCKS: Benutzername oder Passwort wurden abgelehnt.");
    } else if (method[1] != 0) {
        throw EIdSocksError("SOCKS: der Server nimmt keine der angebotenen Anmeldungen an.");
    }

    // Literal addresses go in binary form; anything else is sent as a name for the server to
    // resolve, "example.org" as 3, 11 and its bytes.
    Bytes request{5, 1, 0};
    std::uint8_t address[16];
    if (inet_pton(AF_INET, host.c_str(), address) == 1) {
        request.push_back(1);
        request.insert(request.end(), address, address + 4);
    } else if (inet_pton(AF_INET6, host.c_str(), address) == 1) {
        request.push_back(4);
        request.insert(request.end(), address, address + 16);
    } else {
        request.push_back(3);
        PutShortText(request, host, "Der Rechnername");
    }
    PutPort(request, port);
    WriteAll(io, request);

    const Bytes reply = ReadExactly(io, 4);
    if (reply[0] != 5)
        throw EIdSocksError("SOCKS: ungültige Antwort des Servers.");
    if (reply[1] != 0)
        throw EIdSocksError("SOCKS: der Server verweigert die Verbindung (Code " + std::to_string(reply[1]) + ").");
    // The address the server bound: read and dropped, so that the next byte is the host's.
    std::size_t rest = 0;
    switch (reply[3]) {
    case 1: rest = 4; break;
    case 4: rest = 16; break;
    case 3: rest = ReadExactly(io, 1)[0]; break;
    default: throw EIdSocksError("SOCKS: ungültige Antwort des Servers.");
    }
    // The 2 extra bytes are the port, so an IPv4 reply leaves 6 to drop.
    ReadExactly(io, rest + 2);
}

} // namespace

void TIdSocksInfo::MakeSocksConnection(TIdIOHandler& io, const std::string& host, std::uint16_t port) const
{
    switch (Version) {
    case TSocksVersion::svNoSocks:
        return;
    case TSocksVersion::svSocks4:
    case TSocksVersion::svSocks4A:
        Socks4(io, *this, host, port);
        return;
    case TSocksVersion::svSocks5:
        Socks5(io, *this, host, port);
        return;
    }
}
