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

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace zv::test {

// A listening socket on 127.0.0.1 with a port of the system's choice, returned in `port`.
inline int ListenOnLoopback(int& port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 1) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
        if (fd >= 0)
            close(fd);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port = ntohs(addr.sin_port);
    return fd;
}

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
    int Fd() const { return fd_; }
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

// A relay on 127.0.0.1 in front of a server, what a listener on the wire sees: it takes one
// connection, copies both directions until either side closes and keeps every byte the client sent.
class TcpTap {
public:
    explicit TcpTap(int serverPort) : serverPort_(serverPort)
    {
        listener_ = ListenOnLoopback(port_);
        thread_ = std::thread([this] { Run(); });
    }
    ~TcpTap()
    {
        stop_ = true;
        shutdown(listener_, SHUT_RDWR);
        thread_.join();
        close(listener_);
    }
    TcpTap(const TcpTap&) = delete;
    TcpTap& operator=(const TcpTap&) = delete;

    int Port() const { return port_; }
    // What the client sent so far.
    Bytes Upstream() const
    {
        std::lock_guard lock(mutex_);
        return upstream_;
    }

private:
    void Run()
    {
        pollfd wait{listener_, POLLIN, 0};
        while (!stop_ && poll(&wait, 1, 100) == 0) {
        }
        if (stop_)
            return;
        const int client = accept(listener_, nullptr, nullptr);
        if (client < 0)
            return;
        SocketTransport server(serverPort_);
        const int fds[2] = {client, server.Fd()};
        std::uint8_t buffer[16384];
        bool open = true;
        while (open && !stop_) {
            pollfd p[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
            if (poll(p, 2, 100) <= 0)
                continue;
            for (int i = 0; i < 2 && open; ++i) {
                if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const ssize_t n = recv(fds[i], buffer, sizeof buffer, 0);
                if (n <= 0) {
                    open = false;
                    break;
                }
                if (i == 0) {
                    std::lock_guard lock(mutex_);
                    upstream_.insert(upstream_.end(), buffer, buffer + n);
                }
                if (send(fds[1 - i], buffer, std::size_t(n), MSG_NOSIGNAL) != n)
                    open = false;
            }
        }
        close(client);
    }

    int listener_ = -1;
    int port_ = 0;
    int serverPort_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    Bytes upstream_;
    std::thread thread_;
};

inline int PortOf(const PeerProcess& peer)
{
    const std::string& line = peer.FirstLine();
    return std::atoi(line.substr(line.find(' ') + 1).c_str());
}

} // namespace zv::test
