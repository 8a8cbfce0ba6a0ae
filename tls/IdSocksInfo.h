// The SOCKS settings of a connection: a handler with a SOCKS version set connects to the SOCKS server
// instead of the host and asks it for the connection to the host (SOCKS 4 with the host's IPv4
// address resolved here, SOCKS 4a and 5 with the host's name resolved by the SOCKS server).
#pragma once

#include "Shared/IdIOHandler.h"

#include <cstdint>
#include <string>

// The SOCKS server refused the connection or answered something else than SOCKS.
ZV_DECLARE_EXCEPTION(EIdSocksError, EIdException);

enum class TSocksVersion { svNoSocks, svSocks4, svSocks4A, svSocks5 };
enum class TSocksAuthentication { saNoAuthentication, saUsernamePassword };

class TIdSocksInfo {
public:
    TSocksVersion Version = TSocksVersion::svNoSocks;
    std::string Host;
    std::uint16_t Port = 1080;
    // SOCKS 5: user name and password (RFC 1929) when asked for; SOCKS 4 and 4a send the user name
    // as their user id.
    TSocksAuthentication Authentication = TSocksAuthentication::saNoAuthentication;
    std::string Username;
    std::string Password;

    bool Enabled() const { return Version != TSocksVersion::svNoSocks; }

    // Asks the SOCKS server, to which io stands connected and whose bytes it reads and writes
    // unchanged, for a connection to host:port. Raises EIdSocksError when it is refused,
    // EIdConnClosedGracefully when the server closes, and whatever io's reads raise.
    void MakeSocksConnection(TIdIOHandler& io, const std::string& host, std::uint16_t port) const;
};
