#include "Shared/IdIOHandler.h"

#include "Shared/Thread.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

std::string ErrorText(int error)
{
    char buffer[256];
    // The GNU variant returns the text, which need not be in the buffer.
    return strerror_r(error, buffer, sizeof buffer);
}

[[noreturn]] void RaiseSocketError(int error, const std::string& what)
{
    throw EIdSocketError(error, "Socket-Fehler # " + std::to_string(error) + " " + what + ": " + ErrorText(error));
}

struct AddrInfoDeleter {
    void operator()(addrinfo* info) const { freeaddrinfo(info); }
};

// The longest single wait: a worker told to stop notices it within this time.
constexpr int PollSliceMs = 100;

// Waits for the events on the socket; EINTR restarts with the time left. A worker thread that was
// told to stop ends the wait with a socket error (ECANCELED).
int PollFor(int fd, short events, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (CurrentThreadTerminated())
            RaiseSocketError(ECANCELED, "poll");
        pollfd p{fd, events, 0};
        const int left = timeoutMs < 0 ? PollSliceMs
                                       : static_cast<int>(std::max<std::int64_t>(
                                             0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                    deadline - Clock::now())
                                                    .count()));
        const int wait = std::min(left, PollSliceMs);
        int rc = ::poll(&p, 1, wait);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc < 0)
            RaiseSocketError(errno, "poll");
        if (rc > 0)
            return p.revents;
        if (timeoutMs >= 0 && left <= PollSliceMs)
            return 0;
    }
}

std::atomic<TAddrInfoLookup> addrInfoLookup{&::getaddrinfo};

using TAddresses = std::unique_ptr<addrinfo, AddrInfoDeleter>;

// A name lookup that its caller may give up. It runs in a thread of its own, which holds this state
// together with the caller: what it asks is copied here, and an answer nobody waits for any more is
// freed by the lookup's thread itself.
struct TPendingLookup {
    std::string host;
    std::string service;
    addrinfo hints{};
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false;
    int rc = 0;
    addrinfo* result = nullptr;
};

// The host's addresses. The system's resolver cannot be interrupted and a slow name server holds it
// for its whole time-out, so the lookup runs beside the caller, which waits in the same slices as a
// socket wait and gives it up (ECANCELED) when its worker thread is told to stop.
TAddresses LookUpAddresses(const std::string& host, const std::string& service, const addrinfo& hints)
{
    // An address written as digits needs no name server.
    addrinfo numeric = hints;
    numeric.ai_flags |= AI_NUMERICHOST;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), service.c_str(), &numeric, &found) == 0)
        return TAddresses(found);

    const TAddrInfoLookup lookup = addrInfoLookup.load();
    auto pending = std::make_shared<TPendingLookup>();
    pending->host = host;
    pending->service = service;
    pending->hints = hints;
    try {
        std::thread([pending, lookup] {
            addrinfo* result = nullptr;
            const int rc = lookup(pending->host.c_str(), pending->service.c_str(), &pending->hints, &result);
            const std::lock_guard<std::mutex> lock(pending->mutex);
            if (pending->abandoned) {
                if (rc == 0)
                    freeaddrinfo(result);
            } else {
                pending->rc = rc;
                pending->result = rc == 0 ? result : nullptr;
            }
            pending->done = true;
            pending->finished.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the lookup runs here, and cannot be stopped.
        pending->rc = lookup(host.c_str(), service.c_str(), &hints, &pending->result);
        pending->done = true;
    }
    std::unique_lock<std::mutex> lock(pending->mutex);
    while (!pending->done) {
        if (CurrentThreadTerminated()) {
            pending->abandoned = true;
            lock.unlock();
            RaiseSocketError(ECANCELED, "getaddrinfo");
        }
        pending->finished.wait_for(lock, std::chrono::milliseconds(PollSliceMs));
    }
    if (pending->rc != 0)
        throw EIdSocketError(0, "Host " + host + " nicht gefunden: " + gai_strerror(pending->rc));
    return TAddresses(pending->result);
}

// One connect attempt to one address; the socket on success, -1 with errno set otherwise.
int ConnectTo(const addrinfo& address, int timeoutMs, bool& timedOut)
{
    timedOut = false;
    int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC, address.ai_protocol);
    if (fd < 0)
        return -1;
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int rc = ::connect(fd, address.ai_addr, address.ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
        const int events = PollFor(fd, POLLOUT, timeoutMs > 0 ? timeoutMs : -1);
        if (events == 0) {
            ::close(fd);
            timedOut = true;
            errno = ETIMEDOUT;
            return -1;
        }
        int error = 0;
        socklen_t len = sizeof error;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
        rc = error == 0 ? 0 : -1;
        errno = error;
    }
    if (rc != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    ::fcntl(fd, F_SETFL, flags);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

} // namespace

TAddrInfoLookup SetAddrInfoLookup(TAddrInfoLookup lookup)
{
    return addrInfoLookup.exchange(lookup);
}

TIdIOHandlerSocket::~TIdIOHandlerSocket()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void TIdIOHandlerSocket::ConnectClient(const std::string& host, std::uint16_t port, int timeoutMs)
{
    RawConnectClient(host, port, timeoutMs);
}

void TIdIOHandlerSocket::RawConnectClient(const std::string& host, std::uint16_t port, int timeoutMs)
{
    Close();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    const TAddresses addresses = LookUpAddresses(host, std::to_string(port), hints);
    int lastError = ECONNREFUSED;
    bool timedOut = false;
    for (const addrinfo* a = addresses.get(); a; a = a->ai_next) {
        const int fd = ConnectTo(*a, timeoutMs, timedOut);
        if (fd >= 0) {
            // A peer that stops reading must not hold a write for ever either.
            if (timeoutMs > 0) {
                timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
                ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
            }
            fd_ = fd;
            return;
        }
        lastError = errno;
    }
    if (timedOut)
        throw EIdConnectTimeout("Zeitüberschreitung beim Verbinden mit " + host + ":" + std::to_string(port));
    RaiseSocketError(lastError, "connect");
}

void TIdIOHandlerSocket::AdoptHandle(int fd)
{
    Close();
    fd_ = fd;
}

void TIdIOHandlerSocket::Close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool TIdIOHandlerSocket::SocketReadable(int timeoutMs) const
{
    if (fd_ < 0)
        return false;
    return PollFor(fd_, POLLIN, timeoutMs < 0 ? -1 : timeoutMs) != 0;
}

bool TIdIOHandlerSocket::Readable(int timeoutMs)
{
    return SocketReadable(timeoutMs);
}

int TIdIOHandlerSocket::RawRecv(void* buffer, int length)
{
    if (fd_ < 0 || length <= 0)
        return 0;
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer, static_cast<std::size_t>(length), 0);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno == EINTR)
            continue;
        // A reset by the peer ends the connection like a close; the caller sees the data so far.
        if (errno == ECONNRESET)
            return 0;
        RaiseSocketError(errno, "recv");
    }
}

int TIdIOHandlerSocket::Recv(void* buffer, int length)
{
    return RawRecv(buffer, length);
}

void TIdIOHandlerSocket::WriteRawData(const void* buffer, int length)
{
    const auto* bytes = static_cast<const char*>(buffer);
    int sent = 0;
    while (sent < length) {
        if (fd_ < 0)
            throw EIdConnClosedGracefully("Die Verbindung wurde erfolgreich geschlossen.");
        // No SIGPIPE when the peer has gone: the error comes back as EPIPE instead.
        const ssize_t n = ::send(fd_, bytes + sent, static_cast<std::size_t>(length - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            Close();
            if (error == EPIPE || error == ECONNRESET)
                throw EIdConnClosedGracefully("Die Verbindung wurde erfolgreich geschlossen.");
            if (error == EAGAIN || error == EWOULDBLOCK)
                throw EIdReadTimeout("Zeitüberschreitung beim Schreiben");
            RaiseSocketError(error, "send");
        }
        sent += static_cast<int>(n);
    }
}

int TIdIOHandlerSocket::Send(const void* buffer, int length)
{
    WriteRawData(buffer, length);
    return length;
}
