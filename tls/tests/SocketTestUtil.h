// A socket under a secure client for the tests that talk to server programs: what a thin I/O handler
// does (connect, pump until the session is up, write, read with a readiness check, close).
#pragma once

#include "testsupport/PeerProcess.h"
#include "testsupport/ScratchDir.h"
#include "tls/tests/TlsTestUtil.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace zv::test {

class SocketTransport {
public:
    explicit SocketTransport(int port)
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(std::uint16_t(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
                return;
            usleep(50000);
        }
        throw std::runtime_error("cannot connect");
    }
    ~SocketTransport() { close(fd_); }
    SocketTransport(const SocketTransport&) = delete;
    SocketTransport& operator=(const SocketTransport&) = delete;

    bool Closed() const { return closed_; }
    // Bytes that went over the wire, each direction in order, for transcripts.
    Bytes wireOut, wireIn;

    void Attach(TScSecureClient& client, ClientLog& log)
    {
        client.OnSend = [this, &log](TScSecureClient*, const void* buf, int size) {
            const auto* p = static_cast<const std::uint8_t*>(buf);
            log.sentRecords.emplace_back(p, p + size);
            wireOut.insert(wireOut.end(), p, p + size);
            while (size > 0) {
                ssize_t n = send(fd_, p, std::size_t(size), MSG_NOSIGNAL);
                if (n <= 0)
                    throw std::runtime_error("send failed");
                p += n;
                size -= int(n);
            }
        };
        client.OnReceive = [this](TScSecureClient*, void* buf, int maxSize, int& written) {
            written = 0;
            pollfd pfd{fd_, POLLIN, 0};
            if (poll(&pfd, 1, 10000) <= 0) {
                closed_ = true; // a silent server counts as gone
                return;
            }
            ssize_t n = recv(fd_, buf, std::size_t(maxSize), 0);
            if (n <= 0) {
                closed_ = true;
                return;
            }
            const auto* p = static_cast<const std::uint8_t*>(buf);
            wireIn.insert(wireIn.end(), p, p + n);
            written = int(n);
        };
        client.OnData = [&log](TScSecureClient*, const void* buf, int size) {
            const auto* p = static_cast<const std::uint8_t*>(buf);
            log.data.insert(log.data.end(), p, p + size);
        };
        client.OnCloseConnection = [&log](TScSecureClient*, TScCloseReason r) { log.closes.push_back(r); };
        client.OnOpenConnection = [&log](TScSecureClient*) { ++log.opens; };
    }

    // Pumps until Done() holds, the transport closed or the session failed.
    void PumpUntil(TScSecureClient& client, const std::function<bool()>& done)
    {
        while (!done() && !closed_ && !client.Aborted())
            client.PumpIncomingData();
    }

private:
    int fd_ = -1;
    bool closed_ = false;
};

inline int PortOf(const PeerProcess& peer)
{
    const std::string& line = peer.FirstLine();
    return std::atoi(line.substr(line.find(' ') + 1).c_str());
}

} // namespace zv::test
