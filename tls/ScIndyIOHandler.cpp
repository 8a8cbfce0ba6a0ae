#include "tls/ScIndyIOHandler.h"

#include <algorithm>
#include <cstring>

TScIndySSLIOHandlerSocket::TScIndySSLIOHandlerSocket() : client_(std::make_unique<TScSecureClient>())
{
    client_->OnData = [this](TScSecureClient*, const void* buffer, int size) { HandleClientData(buffer, size); };
    client_->OnReceive = [this](TScSecureClient*, void* buffer, int maxSize, int& written) {
        HandleClientReceive(buffer, maxSize, written);
    };
    client_->OnSend = [this](TScSecureClient*, const void* buffer, int size) { WriteRawData(buffer, size); };
    client_->OnCloseConnection = [this](TScSecureClient*, TScCloseReason reason) { HandleClientClose(reason); };
}

TScIndySSLIOHandlerSocket::~TScIndySSLIOHandlerSocket()
{
    // The socket goes with the base class; the client must not keep a storage it no longer serves.
    client_->SetCertStorage(nullptr);
}

void TScIndySSLIOHandlerSocket::ConnectClient(const std::string& host, std::uint16_t port, int timeoutMs)
{
    overflow_.clear();
    transportClosed_ = false;
    established_ = false;
    connectTimeout_ = std::max(timeoutMs, 0);
    connectedHost_ = host;
    StartHandshakeClock();
    {
        // Plain bytes only while the connection is set up, also when that fails: the SOCKS
        // negotiation reads and writes the socket through this handler.
        securePath_ = false;
        struct SecureAgain {
            bool& flag;
            ~SecureAgain() { flag = true; }
        } again{securePath_};
        if (socksInfo_.Enabled()) {
            RawConnectClient(socksInfo_.Host, socksInfo_.Port, timeoutMs);
            handshaking_ = true;
            struct Negotiated {
                bool& flag;
                ~Negotiated() { flag = false; }
            } negotiated{handshaking_};
            socksInfo_.MakeSocksConnection(*this, host, port);
        } else {
            RawConnectClient(host, port, timeoutMs);
        }
    }
    // Whatever ran on an earlier connection is over; a session starts only below.
    if (client_->Active())
        client_->Close(true);

    TScIndySSLIOHandlerSocket* source = nullptr;
    if (OnBeforeConnection)
        OnBeforeConnection(this, source);

    client_->SetEnabled(false);
    SetPassthrough(Passthrough());
    if (source) {
        client_->AssignSession(&source->SecureClient());
        client_->Renegotiate();
    } else {
        client_->Open();
    }
    PumpHandshake();
}

void TScIndySSLIOHandlerSocket::StartHandshakeClock()
{
    handshakeDeadlineSet_ = connectTimeout_ > 0;
    if (handshakeDeadlineSet_)
        handshakeDeadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(connectTimeout_);
}

void TScIndySSLIOHandlerSocket::PumpHandshake()
{
    handshaking_ = true;
    struct HandshakeOver {
        bool& flag;
        ~HandshakeOver() { flag = false; }
    } over{handshaking_};
    // A client with nothing left to ask for would never call back: the loop ends with it too.
    while (!client_->Active() && !transportClosed_ && !client_->Aborted() && client_->BytesNeeded() > 0)
        client_->PumpIncomingData();
    if (client_->Active()) {
        if (client_->Enabled()) {
            established_ = true;
            SessionEstablished();
        }
        NotifySslEstablished();
    }
}

void TScIndySSLIOHandlerSocket::NotifySslEstablished()
{
    if (OnSSLEstablished)
        OnSSLEstablished(this, client_->Version(), client_->CurrentCipherSuite());
}

void TScIndySSLIOHandlerSocket::Open()
{
    if (client_->Active())
        client_->Close(false);
}

void TScIndySSLIOHandlerSocket::AfterAccept()
{
    securePath_ = true;
    overflow_.clear();
    transportClosed_ = false;
    connectTimeout_ = 0;
    handshakeDeadlineSet_ = false;
    if (client_->Active())
        client_->Close(true);
    client_->Open();
    PumpHandshake();
}

void TScIndySSLIOHandlerSocket::Close()
{
    if (Connected())
        client_->Close(true);
    transportClosed_ = false;
    TIdSSLIOHandlerSocket::Close();
}

bool TScIndySSLIOHandlerSocket::Readable(int timeoutMs)
{
    if (!overflow_.empty())
        return true;
    return SocketReadable(timeoutMs);
}

int TScIndySSLIOHandlerSocket::Recv(void* buffer, int length)
{
    if (!securePath_)
        return RecvEnc(buffer, length);
    if (length <= 0)
        return 0;
    if (!overflow_.empty()) {
        const int n = static_cast<int>(std::min<std::size_t>(overflow_.size(), static_cast<std::size_t>(length)));
        std::memcpy(buffer, overflow_.data(), static_cast<std::size_t>(n));
        overflow_.erase(0, static_cast<std::size_t>(n));
        return n;
    }
    dataArrived_ = false;
    pending_ = static_cast<char*>(buffer);
    pendingCapacity_ = length;
    pendingDelivered_ = 0;
    struct PendingReset {
        TScIndySSLIOHandlerSocket& h;
        ~PendingReset()
        {
            h.pending_ = nullptr;
            h.pendingCapacity_ = 0;
        }
    } reset{*this};
    // No session (never established, ended by the server's close alert, or failed) and a client that
    // waits for nothing would never deliver: that ends the read like a closed connection.
    while (!dataArrived_ && Connected() && client_->Active() && !client_->Aborted() &&
           (!client_->Enabled() || client_->BytesNeeded() > 0))
        client_->PumpIncomingData();
    if (pendingDelivered_ == 0 && established_ && client_->Enabled() && !client_->CloseNotifyReceived())
        SessionEndedWithoutCloseNotify();
    return pendingDelivered_;
}

int TScIndySSLIOHandlerSocket::Send(const void* buffer, int length)
{
    if (!securePath_) {
        WriteRawData(buffer, length);
        return length;
    }
    if (!client_->Active())
        return 0;
    client_->SendApplicationData(buffer, length);
    return length;
}

void TScIndySSLIOHandlerSocket::SetPassthrough(bool value)
{
    TIdSSLIOHandlerSocket::SetPassthrough(value);
    const bool wasActive = client_->Active();
    if (wasActive)
        client_->Close(true);
    client_->SetEnabled(!value);
    if (wasActive) {
        StartHandshakeClock();
        client_->Open();
        if (client_->Enabled())
            PumpHandshake();
    }
}

void TScIndySSLIOHandlerSocket::WaitReadable()
{
    int wait = EffectiveReadTimeout();
    bool deadlineFirst = false;
    // Each read of a handshake may wait its read time-out, but a server that sends a little now and
    // then must not hold the connection beyond the deadline.
    if (handshaking_ && handshakeDeadlineSet_) {
        using namespace std::chrono;
        const auto left = duration_cast<milliseconds>(handshakeDeadline_ - steady_clock::now()).count();
        if (left <= 0)
            throw EIdConnectTimeout("Zeitüberschreitung beim Verbindungsaufbau");
        if (wait <= 0 || left < wait) {
            wait = int(left);
            deadlineFirst = true;
        }
    }
    if (wait > 0 && !SocketReadable(wait)) {
        if (deadlineFirst)
            throw EIdConnectTimeout("Zeitüberschreitung beim Verbindungsaufbau");
        throw EIdReadTimeout("Zeitüberschreitung beim Lesen");
    }
}

int TScIndySSLIOHandlerSocket::RecvEnc(void* buffer, int length)
{
    WaitReadable();
    const int n = RawRecv(buffer, length);
    transportClosed_ = n == 0;
    return n;
}

void TScIndySSLIOHandlerSocket::HandleClientReceive(void* buffer, int maxSize, int& written)
{
    written = 0;
    if (!Connected() || maxSize <= 0) {
        transportClosed_ = true;
        dataArrived_ = true;
        return;
    }
    WaitReadable();
    const int n = RawRecv(buffer, maxSize);
    if (n <= 0) {
        transportClosed_ = true;
        // Without the rest of the record the data before it may be cut anywhere: whoever waits for
        // it must not take what came as the whole answer.
        if (client_->RecordIncomplete())
            throw EIdConnClosedGracefully("Die Verbindung endete mitten in einem Datensatz.");
        // A receive that waits ends with nothing: the peer has gone.
        dataArrived_ = true;
        return;
    }
    written = n;
}

void TScIndySSLIOHandlerSocket::HandleClientData(const void* buffer, int size)
{
    if (size <= 0)
        return;
    const auto* bytes = static_cast<const char*>(buffer);
    const int room = pending_ ? std::max(pendingCapacity_ - pendingDelivered_, 0) : 0;
    const int taken = std::min(size, room);
    if (taken > 0) {
        std::memcpy(pending_ + pendingDelivered_, bytes, static_cast<std::size_t>(taken));
        pendingDelivered_ += taken;
    }
    // What does not fit waits for the next receive, behind anything that waits already.
    if (taken < size)
        overflow_.append(bytes + taken, static_cast<std::size_t>(size - taken));
    dataArrived_ = true;
}

void TScIndySSLIOHandlerSocket::HandleClientClose(TScCloseReason reason)
{
    if (reason == TScCloseReason::crError)
        SessionFailed();
}

void TScIndySSLIOHandlerSocket::SessionFailed()
{
    throw EIdConnClosedGracefully("Error while receiving. Connection closed.");
}
