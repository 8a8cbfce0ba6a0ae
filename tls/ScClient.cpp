/*
 * Drives the client side of an SSL 2.0, SSL 3.0 or TLS 1.0 session over transport events that the
 * owner supplies. Open and Renegotiate reset an engine and send a hello; after that the owner
 * calls PumpIncomingData again and again, which asks for just the bytes still missing and lets
 * ParseIncomingRecords hand a complete record to the engine. framingFamily_, framingMode_ and
 * recordPhase_ say how the next bytes are to be read, fill_ and needed_ how far the reading has
 * come. Server certificates are loaded, validated and searched for a usable key in
 * HandleServerChain. Fatal faults found here go through FailSession, which sets abort_ and raises
 * the close event. With enabled_ off, data passes unchanged between the events.
 */
#include "tls/ScClient.h"

#include "tls/ScCertStorageLink.h"
#include "crypto/ScCustomCertStorage.h"
#include "crypto/ScSignature.h"

#include <algorithm>
#include <cstring>

namespace {

// Marks a record as being processed for as long as it is, also when processing raises.
struct RecordInProgress {
    explicit RecordInProgress(bool& flag) : flag_(flag) { flag_ = true; }
    ~RecordInProgress() { flag_ = false; }
    RecordInProgress(const RecordInProgress&) = delete;
    RecordInProgress& operator=(const RecordInProgress&) = delete;

private:
    bool& flag_;
};

// One alert as each protocol numbers it. TScAlert serves as the index into kAlerts, so the rows
// must keep the order of that enumeration.
struct AlertForms {
    std::uint8_t tls;
    std::int16_t ssl3; // -1: the protocol has no such alert, nothing is sent
    std::uint8_t ssl2;
};

// Row 14, for example, is 48, -1, 0: TLS sends the alert as 48 and SSL 3.0 has no number for it.
constexpr AlertForms kAlerts[24] = {
    {0, 0, 0},      {10, 10, 1},   {20, 20, 1},  {21, -1, 1},  {22, -1, 0},  {30, 30, 0},
    {40, 40, 1},    {41, 41, 2},   {42, 42, 4},  {43, 43, 6},  {44, 44, 0},  {45, 45, 4},
    {46, 46, 4},    {47, 47, 0},   {48, -1, 0},  {49, -1, 0},  {50, -1, 0},  {51, -1, 0},
    {60, -1, 0},    {70, -1, 0},   {71, 71, 0x47}, {80, -1, 0}, {90, -1, 0},  {100, -1, 0},
};

const AlertForms& Alert(TScAlert code)
{
    // An unknown code is reported as an internal error rather than read past the table.
    const auto index = std::size_t(code);
    return index < 24 ? kAlerts[index] : kAlerts[std::size_t(TScAlert::InternalError)];
}

} // namespace

// Both ends of the validity period share one alert because the protocol has only one for it.
// Reasons without a case of their own, None and Unreadable among them, become BadCertificate.
TScAlert RefusalAlert(TScRefusal Reason)
{
    switch (Reason) {
    case TScRefusal::Expired:
    case TScRefusal::NotYetValid:
        return TScAlert::CertificateExpired;
    case TScRefusal::UnknownIssuer:
        return TScAlert::UnknownCa;
    case TScRefusal::WeakKey:
        return TScAlert::InsufficientSecurity;
    case TScRefusal::Unsupported:
    case TScRefusal::UnsupportedSignature:
        return TScAlert::UnsupportedCertificate;
    case TScRefusal::Revoked:
        return TScAlert::CertificateRevoked;
    default:
        return TScAlert::BadCertificate;
    }
}

int TlsAlertDescription(TScAlert Code) { return Alert(Code).tls; }
// May return -1, so the result has to be tested before it is written into an alert.
int SSL3AlertDescription(TScAlert Code) { return Alert(Code).ssl3; }
int SSL2ErrorCode(TScAlert Code) { return Alert(Code).ssl2; }

TScSecureClient::TScSecureClient(TComponent* AOwner) : TComponent(AOwner)
{
    // All 44 suites start enabled; SetCipherSuiteEnabled has to narrow the set before Open builds
    // a hello.
    enabledSuites_.fill(true);
    // These numbers live as long as the client and are reused by later sessions; the destructor
    // pairs each LCreate with an LDestroy.
    LCreate(rsaModulus_);
    LCreate(rsaExponent_);
    LCreate(dhP_);
    LCreate(dhG_);
    LCreate(dhYs_);
    LZero(rsaModulus_);
    LZero(rsaExponent_);
    LZero(dhP_);
    LZero(dhG_);
    LZero(dhYs_);
    LRandomSeed(random_);
    recv_.assign(BufferSize, 0);
    // Header, the largest plaintext fragment, MAC and padding of one record.
    send_.assign(BufferSize + 64, 0);
    TranscriptReset();
}

TScSecureClient::~TScSecureClient()
{
    // Withdraws the free notification, so a storage that outlives the client does not report its
    // end to a destroyed object.
    SetCertStorage(nullptr);
    LDestroy(rsaModulus_);
    LDestroy(rsaExponent_);
    LDestroy(dhP_);
    LDestroy(dhG_);
    LDestroy(dhYs_);
}

void TScSecureClient::SetCertStorage(TScCustomCertStorage* Value)
{
    if (Value == certStorage_)
        return;
    // The registration with the old storage has to go before the pointer is replaced, since
    // afterwards nothing here would know where to withdraw it. The storage itself is not owned.
    if (certStorageComponent_)
        certStorageComponent_->RemoveFreeNotification(this);
    certStorage_ = Value;
    certStorageComponent_ = Value;
    // A storage that goes away first tells this client, which then forgets it.
    if (certStorageComponent_)
        certStorageComponent_->FreeNotification(this);
}

void TScSecureClient::Notification(TComponent* AComponent, TOperation Operation)
{
    // Compared as the component it was registered as: by the time a storage reports its end, only
    // that part of it is left.
    if (Operation == TOperation::opRemove && AComponent && AComponent == certStorageComponent_) {
        certStorage_ = nullptr;
        certStorageComponent_ = nullptr;
    }
}

bool TScSecureClient::GetCipherSuiteEnabled(TScCipherSuite Index) const
{
    // The range is tested while the index is still signed; after the conversion below, -1 would be
    // a huge index.
    if (Index < 0 || Index >= ScCipherSuiteCount)
        throw EScSecureClientError("Invalid cipher suite index [" + std::to_string(Index) + "]");
    return enabledSuites_[std::size_t(Index)];
}

void TScSecureClient::SetCipherSuiteEnabled(TScCipherSuite Index, bool Value)
{
    if (Index < 0 || Index >= ScCipherSuiteCount)
        throw EScSecureClientError("Invalid cipher suite index [" + std::to_string(Index) + "]");
    enabledSuites_[std::size_t(Index)] = Value;
}

// ---- event dispatchers ----

void TScSecureClient::DoReceive(void* Buffer, int MaxSize, int& Written)
{
    // Without a handler Written keeps the 0 the caller put there, which PumpIncomingData takes as
    // nothing having arrived.
    if (OnReceive)
        OnReceive(this, Buffer, MaxSize, Written);
}

void TScSecureClient::DoSend(const void* Buffer, int Size)
{
    if (OnSend)
        OnSend(this, Buffer, Size);
}

void TScSecureClient::DoData(const void* Buffer, int Size)
{
    if (OnData)
        OnData(this, Buffer, Size);
}

void TScSecureClient::DoCloseConnection(TScCloseReason CloseReason)
{
    // Cleared before the handler runs, so the handler sees a closed client. It also makes a
    // Close(false) that follows FailSession return at once in StartOrStopSession.
    active_ = false;
    if (OnCloseConnection)
        OnCloseConnection(this, CloseReason);
}

void TScSecureClient::DoOpenConnection()
{
    // The read state is put in order before the event because the handler may pump or send data
    // from inside it.
    recordInProgress_ = false;
    fill_ = 0;
    if (OnOpenConnection)
        OnOpenConnection(this);
}

void TScSecureClient::DoCertificateValidate(TScX509Certificate* Certificate, bool& Validate)
{
    // Without a storage nothing was checked and the certificate is taken; with one, only what the
    // storage found valid is taken unless the handler decides otherwise.
    Validate = certStorage_ == nullptr || lastValidationResult_ == SC_CERT_VALID;
    if (OnCertificateValidate)
        OnCertificateValidate(this, Certificate, Validate);
}

void TScSecureClient::DoCertificateChoose(const std::vector<TScX509Certificate*>& Certificates,
                                          int& CertificateIndex)
{
    // With no handler, or one that leaves the value alone, -1 stands for no certificate chosen.
    CertificateIndex = -1;
    if (OnCertificateChoose)
        OnCertificateChoose(this, Certificates, CertificateIndex);
}

void TScSecureClient::DoCertificateNeeded(void* CertificateBuffer, int& CertificateSize, void* PrivateKeyBuffer,
                                          int& PrivateKeySize, TClientCertificateType CertificateType)
{
    if (OnCertificateNeeded) {
        OnCertificateNeeded(this, CertificateBuffer, CertificateSize, PrivateKeyBuffer, PrivateKeySize,
                            CertificateType);
    } else {
        // Zero sizes tell the caller that there is no certificate, so the values it passed in
        // cannot be mistaken for a result.
        CertificateSize = 0;
        PrivateKeySize = 0;
    }
}

void TScSecureClient::DoCertificateNeededEx(TScX509Certificate*& Certificate)
{
    if (OnCertificateNeededEx)
        OnCertificateNeededEx(this, Certificate);
}

// ---- operations ----

void TScSecureClient::Refuse(TScRefusal Reason, const std::string& Text)
{
    // Only records the reason. Ending the session is left to the caller, and HandleServerChain
    // later derives its alert from refusal_.
    refusal_ = Reason;
    refusalText_ = Text;
}

void TScSecureClient::Open()
{
    // What an earlier session left behind is dropped before the hello goes out. Clearing
    // resumeRequested_ is what separates this from Renegotiate, which sets it.
    refusal_ = TScRefusal::None;
    refusalText_.clear();
    closeNotifyReceived_ = false;
    renegotiating_ = false;
    openPending_ = false;
    resumeRequested_ = false;
    clientCertificates_.Clear();
    if (enabled_) {
        abort_ = false;
        // Does nothing if the session is already active: no second hello is sent.
        StartOrStopSession(true);
    } else {
        active_ = true;
        DoOpenConnection();
    }
}

void TScSecureClient::Close(bool Silent)
{
    // A silent close sends no alert and raises the close event. The orderly close of an enabled
    // client goes through StartOrStopSession, which sends the alert but does not raise that event
    // itself.
    if (Silent) {
        // Only a session that completed its handshake can be taken up again.
        sessionResumable_ = !abort_ && active_;
        DoCloseConnection(TScCloseReason::crClose);
    } else if (enabled_) {
        StartOrStopSession(false);
    } else {
        DoCloseConnection(TScCloseReason::crClose);
    }
}

void TScSecureClient::StartOrStopSession(bool Open)
{
    // Asking for the state the client is already in is ignored, so a repeated Close sends no
    // second alert.
    if (Open == active_)
        return;
    if (versions_.Empty())
        throw EScSecureClientError("Invalid SSL version");
    if (Open) {
        // A hello names only its highest version, so a server could answer with SSL 3.0, the
        // version left out between the two.
        if (versions_ == TScVersions{TScVersion::scSSL2, TScVersion::scTLS1})
            throw Exception("Cannot support SSL2 and TLS1 and not support SSL3");
        recordInProgress_ = false;
        const bool ssl3 = versions_.Contains(TScVersion::scSSL3);
        const bool tls = versions_.Contains(TScVersion::scTLS1);
        // If SSL 2.0 is allowed, the hello has to be in its format, because a server that knows
        // nothing newer could not read another. The first byte of the answer then settles the
        // protocol in ParseIncomingRecords.
        if (versions_.Contains(TScVersion::scSSL2)) {
            ResetSSL2Engine();
            if (ssl3 || tls)
                SendSSL2CompatibleHello();
            else
                SendSSL2Hello();
        } else if (ssl3) {
            ResetSSL3Engine(false);
            SendSSL3ClientHello(false, tls);
        } else {
            ResetSSL3Engine(true);
            SendSSL3ClientHello(true, false);
        }
        // active_ stays false here: the handshake has only begun, and SendApplicationData refuses
        // data until it is set.
        return;
    }
    // An aborted session must not be resumed, and it gets no closing alert either. SSL 2.0 is left
    // out below because it has no close_notify.
    sessionResumable_ = !abort_;
    if (version_ != TScVersion::scSSL2 && !abort_)
        SendAlertForProtocol(false, TScAlert::CloseNotify);
    active_ = false;
}

void TScSecureClient::SendAlertForProtocol(bool Fatal, TScAlert Code)
{
    // Decided by the framing, not by version_, which may still be unsettled while the answer to
    // the hello is awaited. SSL 2.0 errors have no level, so Fatal is dropped.
    if (framingFamily_ == TScFramingFamily::SSL2) {
        SendSSL2Error(Code);
        return;
    }
    // Within the SSL 3.0 family, Records stands for SSL 3.0 itself and the other modes count as
    // TLS. The same test chooses the engine wherever records are sent or processed.
    SendSSL3Alert(framingMode_ != TScFramingMode::Records, Fatal, Code);
}

void TScSecureClient::SendApplicationData(const void* Buffer, int Size)
{
    if (!enabled_) {
        DoSend(Buffer, Size);
        return;
    }
    if (Size <= 0)
        return;
    // Data never leaves in the clear: without an established session there are no keys to protect it.
    if (!active_ || abort_)
        throw EScSecureClientError("No secure session");
    const std::uint8_t* p = static_cast<const std::uint8_t*>(Buffer);
    std::vector<std::uint8_t> piece;
    // Sends the data in order in pieces of at most MaxPlainPiece bytes; one byte more than that
    // gives two pieces, the second holding a single byte. If sending raises midway, the earlier
    // pieces are already out.
    while (Size > 0) {
        const int n = std::min(Size, MaxPlainPiece);
        piece.assign(p, p + n);
        if (framingFamily_ == TScFramingFamily::SSL2)
            SendSSL2Record(piece.data(), n);
        else
            SendSSL3Record(framingMode_ != TScFramingMode::Records, TScContentType::ApplicationData, piece.data(), n);
        p += n;
        Size -= n;
    }
}

void TScSecureClient::Renegotiate()
{
    refusal_ = TScRefusal::None;
    refusalText_.clear();
    closeNotifyReceived_ = false;
    clientCertificates_.Clear();
    openPending_ = false;
    renegotiating_ = false;
    if (!enabled_) {
        active_ = true;
        DoOpenConnection();
        return;
    }
    // The flag comes from closing an established session or from AssignSession, so one of these
    // has to come first.
    if (!sessionResumable_)
        throw EScSecureClientError("Cannot renegotiate");
    resumeRequested_ = true;
    abort_ = false;
    // The new handshake is hashed from its own hello on; messages of the previous one would spoil
    // the digests both sides compare.
    TranscriptReset();
    // Only the version negotiated before is offered, whatever else versions_ allows, because a
    // stored session belongs to one protocol version.
    switch (version_) {
    case TScVersion::scSSL2:
        ResetSSL2Engine();
        SendSSL2Hello();
        break;
    case TScVersion::scSSL3:
        ResetSSL3Engine(false);
        SendSSL3ClientHello(false, false);
        break;
    case TScVersion::scTLS1:
        ResetSSL3Engine(true);
        SendSSL3ClientHello(true, false);
        break;
    }
}

void TScSecureClient::AssignSession(TScSecureClient* Source)
{
    if (!Source)
        return;
    version_ = Source->version_;
    versions_ = Source->versions_;
    framingFamily_ = Source->framingFamily_;
    framingMode_ = Source->framingMode_;
    // Set without looking at the state of Source, so Source must hold the result of a completed
    // handshake. Renegotiate on this client then asks to resume it.
    sessionResumable_ = true;
    enabledSuites_ = Source->enabledSuites_;
    switch (version_) {
    case TScVersion::scSSL2:
        ResetSSL2Engine();
        ssl2_.SessionId = Source->ssl2_.SessionId;
        ssl2_.MasterKey = Source->ssl2_.MasterKey;
        ssl2_.Kind = Source->ssl2_.Kind;
        break;
    case TScVersion::scSSL3:
    case TScVersion::scTLS1: {
        const bool tls = version_ == TScVersion::scTLS1;
        TScSSL3EngineState& mine = Engine(tls);
        const TScSSL3EngineState& theirs = Source->Engine(tls);
        // The session values are copied before the reset below, so ResetSSL3Engine has to leave
        // the identifier, master secret and suite alone. For SSL 2.0 the order is the reverse.
        std::memcpy(mine.SessionId, theirs.SessionId, sizeof mine.SessionId);
        mine.SessionIdLength = theirs.SessionIdLength;
        std::memcpy(mine.Master, theirs.Master, sizeof mine.Master);
        mine.Suite = theirs.Suite;
        ResetSSL3Engine(tls);
        break;
    }
    }
}

TScCipherSuite TScSecureClient::CurrentCipherSuite() const
{
    // Meaningful only after a handshake or AssignSession has stored a row. The numbers are common
    // to all versions: RC4 with MD5 is 3 whether it came as an SSL 2.0 kind or as code 0x0004.
    switch (version_) {
    case TScVersion::scSSL2:
        return ssl2_.Kind.Suite;
    case TScVersion::scSSL3:
        return ssl3_.Suite.Suite;
    default:
        return tls_.Suite.Suite;
    }
}

int TScSecureClient::CollectClientCertificates()
{
    clientCertificates_.Clear();
    // The event is raised until it leaves the pointer null, so a handler has to stop supplying
    // certificates at some point or the loop does not end.
    for (;;) {
        TScX509Certificate* cert = nullptr;
        DoCertificateNeededEx(cert);
        if (!cert)
            break;
        // The list gets its own copy, and release hands that copy over to it; the handler's
        // certificate is not kept.
        auto copy = std::make_unique<TScX509Certificate>();
        cert->Clone(copy.get(), true);
        clientCertificates_.Add(copy.release());
    }
    // The first certificate is the one the client must prove it owns. Without its private key the
    // whole list is useless, so it is dropped and 0 returned.
    if (clientCertificates_.Count() > 0 && !clientCertificates_.GetItem(0)->HasPrivateKey())
        clientCertificates_.Clear();
    return clientCertificates_.Count();
}

void TScSecureClient::LoadClientCertificate(const void* Certificate, int CertificateSize, const void* Key,
                                            int KeySize)
{
    auto cert = std::make_unique<TScX509Certificate>();
    cert->LoadFromBuffer(Certificate, CertificateSize);
    cert->LoadPrivateKeyFromBuffer(Key, KeySize);
    // The old list is cleared only after certificate and key have loaded, so a load that raises
    // leaves it as it was.
    clientCertificates_.Clear();
    clientCertificates_.Add(cert.release());
}

// ---- receiving ----

void TScSecureClient::PumpIncomingData()
{
    if (!enabled_) {
        int written = 0;
        DoReceive(recv_.data(), BufferSize, written);
        // The count is capped at the buffer size, so a handler that reports too much cannot make
        // OnData read beyond it.
        if (written > 0)
            DoData(recv_.data(), std::min(written, int(BufferSize)));
        return;
    }
    if (needed_ <= 0)
        return;
    int written = 0;
    // Asks for the missing bytes only, so nothing of the following record is taken. If 2 bytes of
    // a 5-byte header arrive, fill_ becomes 2 and needed_ 3, and the next call continues there.
    DoReceive(recv_.data() + fill_, needed_, written);
    if (written < 0)
        return;
    // A larger count than was asked for would push needed_ below zero, and the record would never
    // be parsed.
    if (written > needed_)
        throw EScSecureClientError("Invalid receive size");
    fill_ += written;
    needed_ -= written;
    if (needed_ == 0)
        ParseIncomingRecords();
}

void TScSecureClient::ParseIncomingRecords()
{
    // The largest record body TLS allows: 2^14 plaintext bytes plus what compression and protection add.
    constexpr int kMaxRecordBody = 16384 + 2048;
    // A step that needs more input sets needed_ above zero and so leaves the loop. A step that can
    // go on with the bytes at hand leaves it at 0, which also takes a record with an empty body
    // straight to processing.
    while (needed_ == 0) {
        std::uint8_t* b = recv_.data();
        if (framingFamily_ == TScFramingFamily::SSL2 && (framingMode_ == TScFramingMode::AwaitSSL2HelloAnswerSSL3 || framingMode_ == TScFramingMode::AwaitSSL2HelloAnswerTls)) {
            // One byte decides: with its top bit set it begins a two-byte SSL 2.0 header, so one
            // more is fetched; otherwise it is a content type such as 22, and four more complete
            // the five-byte header. fill_ stays at 1 to keep the byte already read.
            if (b[0] & 0x80) {
                framingMode_ = TScFramingMode::Records;
                recordPhase_ = 0;
                version_ = TScVersion::scSSL2;
                fill_ = 1;
                needed_ = 1;
            } else {
                version_ = TScVersion::scTLS1;
                if (framingMode_ == TScFramingMode::AwaitSSL2HelloAnswerSSL3) {
                    framingMode_ = TScFramingMode::Records;
                    version_ = TScVersion::scSSL3;
                } else if (versions_.Contains(TScVersion::scSSL3) && versions_.Contains(TScVersion::scTLS1)) {
                    // With both versions allowed, the header's version bytes have to decide. The
                    // hello went out before the engine was known, so the SSL 3.0 state takes over
                    // the randoms, sequence numbers and handshake state held for TLS.
                    framingMode_ = TScFramingMode::AwaitVersion;
                    std::memcpy(ssl3_.ClientRandom, tls_.ClientRandom, 32);
                    std::memcpy(ssl3_.ServerRandom, tls_.ServerRandom, 32);
                    ssl3_.ReadSequence = tls_.ReadSequence;
                    ssl3_.WriteSequence = tls_.WriteSequence;
                    ssl3_.HandshakeState = tls_.HandshakeState;
                } else {
                    framingMode_ = TScFramingMode::TlsRecords;
                }
                framingFamily_ = TScFramingFamily::SSL3;
                recordPhase_ = 0;
                fill_ = 1;
                needed_ = 4;
            }
            continue;
        }
        if (framingFamily_ == TScFramingFamily::SSL3 && framingMode_ == TScFramingMode::AwaitVersion) {
            // Bytes 1 and 2 are the major and minor version: 3, 0 is SSL 3.0, while everything
            // else, such as 3, 1 for TLS 1.0, goes to the TLS engine.
            if (b[1] == 3 && b[2] == 0) {
                framingMode_ = TScFramingMode::Records;
                version_ = TScVersion::scSSL3;
            } else {
                framingMode_ = TScFramingMode::TlsRecords;
                version_ = TScVersion::scTLS1;
            }
            fill_ = 0;
            continue; // the same header once more, now in its framing
        }
        if (framingFamily_ == TScFramingFamily::SSL3) {
            if (recordPhase_ == 0) {
                const int length = (int(b[3]) << 8) | b[4];
                const std::uint8_t type = b[0];
                // Checked before any of the body is awaited; the valid types are the four from 20
                // to 23.
                if (type < std::uint8_t(TScContentType::ChangeCipherSpec) || type > std::uint8_t(TScContentType::ApplicationData)) {
                    FailSession(TScAlert::BadRecordMac);
                    Close(false);
                    return;
                }
                // Two bytes can announce up to 65535, so the limit of 18432 has to be enforced
                // before needed_ lets the body into recv_.
                if (length > kMaxRecordBody) {
                    FailSession(TScAlert::RecordOverflow);
                    Close(false);
                    return;
                }
                recordType_ = TScContentType(type);
                recordPhase_ = 1;
                needed_ = length;
                fill_ = 0;
                continue;
            }
            const int length = fill_;
            // The next header is set up before the record is processed, so processing may raise or
            // change the read state without a half-finished one remaining.
            recordPhase_ = 0;
            needed_ = 5;
            fill_ = 0;
            const RecordInProgress inProgress{recordInProgress_};
            ProcessSSL3Record(framingMode_ != TScFramingMode::Records, recv_.data(), length, recordType_);
        } else {
            if (recordPhase_ == 0) {
                if (b[0] & 0x80) {
                    ssl2Padding_ = 0;
                    recordPhase_ = 1;
                    // The two-byte form has 15 bits of length: 0x80, 0x2E announces 46 bytes and
                    // no padding.
                    needed_ = ((b[0] & 0x7F) << 8) | b[1];
                    fill_ = 0;
                } else {
                    // With the top bit clear the header has a third byte, the padding count, which
                    // is fetched behind the two already held.
                    recordPhase_ = 2;
                    needed_ = 1;
                    fill_ = 2;
                }
                continue;
            }
            if (recordPhase_ == 2) {
                ssl2Padding_ = b[2];
                recordPhase_ = 1;
                // Only 14 bits are length in the three-byte form: 0x00, 0x28, 0x03 announces 40
                // bytes, 3 of them padding.
                needed_ = ((b[0] & 0x3F) << 8) | b[1];
                fill_ = 0;
                continue;
            }
            const int length = fill_;
            recordPhase_ = 0;
            needed_ = 2;
            fill_ = 0;
            const RecordInProgress inProgress{recordInProgress_};
            ProcessSSL2Record(recv_.data(), length, ssl2Padding_);
        }
        // At most one record is processed per call, so the owner gets control back between
        // records.
        break;
    }
    // The event waits until the record is finished and recordInProgress_ is cleared again. The
    // flag is reset first because the handler may pump more data and come back here.
    if (openPending_) {
        openPending_ = false;
        DoOpenConnection();
    }
}

void TScSecureClient::FailSession(TScAlert AlertCode)
{
    // The alert goes out for the first failure only, and before abort_ is set. From then on abort_
    // blocks application data and keeps the session from being resumed.
    if (!abort_)
        SendAlertForProtocol(true, AlertCode);
    abort_ = true;
    // A handshake that completed in the same record must not be announced as open after the
    // failure.
    openPending_ = false;
    DoCloseConnection(TScCloseReason::crError);
}

// ---- server certificates ----

bool TScSecureClient::ValidateOne(TScX509Certificate* Certificate)
{
    if (certStorage_) {
        // Result and reason are kept in members and set before the event, so the preset in
        // DoCertificateValidate relies on this certificate and not on the one before it.
        lastValidationReason_ = 0;
        lastValidationResult_ = ScValidateWithStorage(certStorage_, Certificate, lastValidationReason_);
    } else {
        lastValidationResult_ = SC_CERT_NOT_VALIDATED;
        lastValidationReason_ = 0;
    }
    bool validate = true;
    DoCertificateValidate(Certificate, validate);
    return validate;
}

// Loads the whole chain, validates it and then takes the server's key. On false the session has
// already been failed here, so the caller only has to stop.
bool TScSecureClient::HandleServerChain(const std::vector<std::pair<const std::uint8_t*, int>>& Chain)
{
    std::vector<std::unique_ptr<TScX509Certificate>> certs;
    unreadableIssuer_.clear();
    for (std::size_t index = 0; index < Chain.size(); ++index) {
        const auto& [data, size] = Chain[index];
        const bool own = index == 0;
        auto cert = std::make_unique<TScX509Certificate>();
        try {
            cert->LoadFromBuffer(data, size);
        } catch (const Exception&) {
            // Named by what was read of it before the fault, else by its place in the chain.
            const std::string& name = cert->SubjectName().CommonName;
            const std::string text =
                !name.empty() ? "Das Zertifikat \"" + name + "\" kann nicht gelesen werden."
                : own         ? std::string("Das Zertifikat des Servers kann nicht gelesen werden.")
                              : std::string("Ein Zertifikat der Kette des Servers kann nicht gelesen werden.");
            // Only an issuer may be left out, and the text of the first one is kept. The server's
            // own certificate is never skipped, so certs[0] is the server's once the loop is done.
            if (!own && skipUnreadableIssuers_) {
                if (unreadableIssuer_.empty())
                    unreadableIssuer_ = text;
                continue;
            }
            Refuse(TScRefusal::Unreadable, text);
            FailSession(TScAlert::BadCertificate);
            Close(false);
            return false;
        }
        certs.push_back(std::move(cert));
    }
    if (certs.empty()) {
        FailSession(TScAlert::BadCertificate);
        return false;
    }
    // The issuers from the top down, then the server's own; a refusal names its alert by its reason.
    for (std::size_t i = certs.size(); i-- > 0;) {
        // Tells code running inside the validation event whether the server's own certificate or
        // an issuer is being judged.
        validatingServerCertificate_ = i == 0;
        const bool validate = ValidateOne(certs[i].get());
        validatingServerCertificate_ = false;
        if (!validate) {
            // A reason recorded while validating picks the alert; a plain refusal without one is
            // sent as BadCertificate.
            FailSession(refusal_ == TScRefusal::None ? TScAlert::BadCertificate : RefusalAlert(refusal_));
            Close(false);
            return false;
        }
    }
    // The key is looked at only after the whole chain was accepted. TakeServerKey has already
    // ended the session when it returns false.
    if (!TakeServerKey(*certs[0]))
        return false;
    serverCertificate_ = std::move(certs[0]);
    return true;
}

void TScSecureClient::RefuseWeakKey(const std::string& Text)
{
    // Recorded before FailSession, so the reason and text are in place when the close event runs.
    Refuse(TScRefusal::WeakKey, Text);
    FailSession(TScAlert::InsufficientSecurity);
    Close(false);
}

bool TScSecureClient::AcceptRSAKey(const TBytes& Modulus, const TBytes& Exponent)
{
    const int bits = ScBitLength(Modulus);
    // Usability and size come before strength, so an oversized modulus is refused however strong
    // it would be.
    if (!ScRSAPublicKeyUsable(Modulus, Exponent) || Modulus.size() > std::size_t(MaxServerKeyBytes)) {
        RefuseWeakKey("Der RSA-Schlüssel des Servers ist unbrauchbar.");
        return false;
    }
    // The minimum itself is accepted: if it were 1024, a modulus of 1023 bits would be refused and
    // one of 1024 taken.
    if (bits < minServerKeyBits_) {
        RefuseWeakKey("Der RSA-Schlüssel des Servers ist zu schwach (" + std::to_string(bits) + " Bit, mindestens " +
                      std::to_string(minServerKeyBits_) + " Bit).");
        return false;
    }
    return true;
}

bool TScSecureClient::AcceptDSAKey(const TBytes& P)
{
    const int bits = ScBitLength(P);
    if (bits < minServerKeyBits_) {
        RefuseWeakKey("Der DSA-Schlüssel des Servers ist zu schwach (" + std::to_string(bits) + " Bit, mindestens " +
                      std::to_string(minServerKeyBits_) + " Bit).");
        return false;
    }
    return true;
}

bool TScSecureClient::AcceptDHGroup(PLInt P)
{
    // An even modulus is no prime: the exchange over it gives nothing away only by chance.
    const int bits = LBitCount(P);
    if (bits < 2 || LEven(P)) {
        RefuseWeakKey("Die Diffie-Hellman-Gruppe des Servers ist unbrauchbar.");
        return false;
    }
    // A small group lets whoever recorded the exchange compute the secret afterwards.
    if (bits < minDHGroupBits_) {
        RefuseWeakKey("Die Diffie-Hellman-Gruppe des Servers ist zu klein (" + std::to_string(bits) +
                      " Bit, mindestens " + std::to_string(minDHGroupBits_) + " Bit).");
        return false;
    }
    return true;
}

bool TScSecureClient::TakeServerKey(const TScX509Certificate& Certificate)
{
    // The key is taken by what the certificate holds; a key of another kind leaves the values alone.
    // Every key is checked before it is taken, whatever it will be used for.
    const std::size_t limit = MaxServerKeyBytes;
    const std::uint16_t key = Certificate.GetPublicKeyAlgorithm();
    if (key == SC_X509_ALG_RSA) {
        const TBytes& n = Certificate.RSAModulus();
        const TBytes& e = Certificate.RSAExponent();
        if (!AcceptRSAKey(n, e))
            return false;
        // Once an RSA key has been taken, a later one is still checked but does not replace it.
        if (!serverKeyTaken_) {
            BufferToLInt(rsaModulus_, n.data(), int(n.size()));
            BufferToLInt(rsaExponent_, e.data(), int(e.size()));
            serverKeyTaken_ = true;
        }
    } else if (key == SC_X509_ALG_DSA) {
        // Only the length of the prime is judged; nothing of a DSA key is stored here.
        if (!AcceptDSAKey(Certificate.DSAP()))
            return false;
    } else if (key == SC_X509_ALG_DH) {
        const TBytes& p = Certificate.DSAP();
        const TBytes& g = Certificate.DSAG();
        const TBytes& y = Certificate.DSAY();
        if (p.size() <= limit && g.size() <= limit && y.size() <= limit) {
            BufferToLInt(dhP_, p.data(), int(p.size()));
            BufferToLInt(dhG_, g.data(), int(g.size()));
            BufferToLInt(dhYs_, y.data(), int(y.size()));
            // Checked after the conversion because AcceptDHGroup works on the big number, not on
            // the bytes.
            if (!AcceptDHGroup(dhP_))
                return false;
        }
    }
    return true;
}

// ---- shared helpers ----

void TScSecureClient::TranscriptReset()
{
    // Both digests run side by side because the Finished messages of SSL 3.0 and TLS 1.0 combine
    // MD5 and SHA-1 over the handshake.
    MD5Init(transcriptMD5_);
    SHA1Init(transcriptSHA1_);
}

void TScSecureClient::TranscriptAppend(const std::uint8_t* Data, int Size)
{
    // Also protects the conversion below, where a size of -1 would become 4294967295.
    if (Size <= 0)
        return;
    MD5Update(transcriptMD5_, Data, std::uint32_t(Size));
    SHA1Update(transcriptSHA1_, Data, std::uint32_t(Size));
}

void TScSecureClient::SendRaw(const std::uint8_t* Data, int Size) { DoSend(Data, Size); }

// Continues the one sequence that the constructor seeded; sessions do not seed it anew here.
std::uint8_t TScSecureClient::RandomByte() { return LRandomByte(random_); }
