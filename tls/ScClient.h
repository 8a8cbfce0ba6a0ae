// The secure client: an SSL 2.0, SSL 3.0 and TLS 1.0 client that never touches a socket. It asks for
// incoming bytes through OnReceive, hands bytes to send to OnSend and delivers decrypted application
// data through OnData; whoever owns the socket pumps it (PumpIncomingData) until the session is up and
// then whenever data is wanted.
#pragma once

#include "crypto/ScMD.h"
#include "crypto/ScMath.h"
#include "crypto/ScSHA.h"
#include "crypto/ScUtils.h"
#include "crypto/ScX509.h"
#include "tls/ScCipherSuites.h"

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

enum class TScVersion : std::uint8_t { scSSL2, scSSL3, scTLS1 };

class TScVersions {
public:
    constexpr TScVersions() = default;
    constexpr TScVersions(std::initializer_list<TScVersion> versions)
    {
        for (TScVersion v : versions)
            bits_ |= Bit(v);
    }
    constexpr bool Contains(TScVersion v) const { return (bits_ & Bit(v)) != 0; }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr bool operator==(const TScVersions&) const = default;

private:
    static constexpr std::uint8_t Bit(TScVersion v) { return std::uint8_t(1u << unsigned(v)); }
    std::uint8_t bits_ = 0;
};

enum class TScCloseReason { crError, crClose };
enum class TClientCertificateType { ccRSA, ccDSS, ccRSADH, ccDSSDH };

// The certificate storage that validates server certificates (crypto/ScCustomCertStorage.h); the client
// asks it through ScValidateWithStorage (ScCertStorageLink.h).
class TScCustomCertStorage;

// Validation results of a server certificate.
enum : std::uint8_t { SC_CERT_VALID = 0, SC_CERT_SELF_SIGNED = 1, SC_CERT_INVALID = 2, SC_CERT_NOT_VALIDATED = 3 };

// The alert codes the engines name; each framing maps them to its own wire form.
enum class TScAlert : std::uint8_t {
    CloseNotify = 0,
    UnexpectedMessage = 1,
    BadRecordMac = 2,
    DecryptionFailed = 3,
    RecordOverflow = 4,
    DecompressionFailure = 5,
    HandshakeFailure = 6,
    NoCertificate = 7,
    BadCertificate = 8,
    UnsupportedCertificate = 9,
    CertificateRevoked = 10,
    CertificateExpired = 11,
    CertificateUnknown = 12,
    IllegalParameter = 13,
    UnknownCa = 14,
    AccessDenied = 15,
    DecodeError = 16,
    DecryptError = 17,
    ExportRestriction = 18,
    ProtocolVersion = 19,
    InsufficientSecurity = 20,
    InternalError = 21,
    UserCanceled = 22,
    NoRenegotiation = 23,
};
// Why the client refused a server, for whoever tells the user: a certificate of the chain (its dates,
// its issuer, its signature or a signature method not supported here, the limits its issuers set, the
// host it names, an encoding that cannot be read), the server's key, or an answer that ended without
// the server's close_notify.
enum class TScRefusal : std::uint8_t {
    None,
    Expired,
    NotYetValid,
    UnknownIssuer,
    WrongHost,
    WeakKey,
    BadSignature,
    ConstraintBroken,
    Unsupported,
    Revoked,
    CutAnswer,
    UnsupportedSignature,
    Unreadable,
};
// The alert that tells the server why its certificate or key was refused.
TScAlert RefusalAlert(TScRefusal Reason);

// The content types of SSL 3.0 and TLS records.
enum class TScContentType : std::uint8_t { ChangeCipherSpec = 20, Alert = 21, Handshake = 22, ApplicationData = 23 };

// How the client cuts the incoming bytes into records: SSL 2.0 framing, or SSL 3.0/TLS framing.
enum class TScFramingFamily : std::uint8_t { SSL2 = 2, SSL3 = 3 };
// Within a family: its plain records (SSL 3.0 records in the SSL 3.0 family), TLS records; waiting for
// the first record header of the answer to a hello that offered SSL 3.0 and TLS 1.0; waiting for the
// first byte of the answer to an SSL 2.0-format hello that offered SSL 3.0 only, or TLS.
enum class TScFramingMode : std::uint8_t {
    Records = 0,
    TlsRecords = 1,
    AwaitVersion = 11,
    AwaitSSL2HelloAnswerSSL3 = 30,
    AwaitSSL2HelloAnswerTls = 31,
};

// The handshake of the SSL 3.0 and TLS engines, by what happened last.
enum class TScHandshakeState : std::uint8_t {
    Idle = 0,
    ClientHelloSent = 1,
    ServerHelloReceived = 2,
    ServerCertificateReceived = 3,
    ServerKeyExchangeReceived = 4,
    ChangeCipherSpecSent = 8,
    FinishedSent = 9,
    ServerChangeCipherSpecReceived = 10,
    ServerFinishedVerified = 11,
    Established = 12,
    ServerHelloDoneReceived = 13,
};

// The handshake of the SSL 2.0 engine (4 is a state the message checks accept but no step enters).
enum class TScSSL2State : std::uint8_t {
    Idle = 0,
    ClientHelloSent = 1,
    ServerHelloReceived = 2,
    ClientMasterKeySent = 3,
    Intermediate = 4,
    ClientFinishedSent = 5,
    Established = 7,
};

// Wire forms of an alert code: TLS description, SSL 3.0 description (-1: not sent), SSL 2.0 error code.
int TlsAlertDescription(TScAlert Code);
int SSL3AlertDescription(TScAlert Code);
int SSL2ErrorCode(TScAlert Code);

// The TLS 1.0 pseudo-random function: P_MD5 over the first half of the secret XOR P_SHA-1 over the second
// (the halves share the middle byte of an odd-length secret).
void TlsPRF(const std::uint8_t* Secret, int SecretLength, const std::string& Label, const std::uint8_t* Seed,
            int SeedLength, std::uint8_t* Out, int OutLength);
// The SSL 3.0 expansion behind master secret and key block: MD5(secret + SHA-1(salt + secret + seed)) for
// the salts "A", "BB", "CCC", ... until OutLength bytes are made.
void SSL3Expand(const std::uint8_t* Secret, int SecretLength, const std::uint8_t* Seed, int SeedLength,
                std::uint8_t* Out, int OutLength);
// The SSL 3.0 record MAC with MD5 (16 bytes) or SHA-1 (20 bytes) over sequence number, content type,
// length and content.
void SSL3RecordMAC(std::uint8_t MAC, const std::uint8_t* Secret, int SecretLength, std::uint64_t Sequence,
                   std::uint8_t Type, const std::uint8_t* Data, int Length, std::uint8_t* Out);

class TScSecureClient;

using TScSendEvent = std::function<void(TScSecureClient* Sender, const void* Buffer, int Size)>;
using TScReceiveEvent = std::function<void(TScSecureClient* Sender, void* Buffer, int MaxSize, int& Written)>;
using TScDataEvent = std::function<void(TScSecureClient* Sender, const void* Buffer, int Size)>;
using TScCloseConnectionEvent = std::function<void(TScSecureClient* Sender, TScCloseReason CloseReason)>;
using TScOpenConnectionEvent = std::function<void(TScSecureClient* Sender)>;
using TScValidateCertificateEvent =
    std::function<void(TScSecureClient* Sender, TScX509Certificate* Certificate, bool& Validate)>;
using TScChooseCertificateEvent = std::function<void(
    TScSecureClient* Sender, const std::vector<TScX509Certificate*>& Certificates, int& CertificateIndex)>;
using TScCertificateNeededEvent =
    std::function<void(TScSecureClient* Sender, void* CertificateBuffer, int& CertificateSize,
                       void* PrivateKeyBuffer, int& PrivateKeySize, TClientCertificateType CertificateType)>;
using TScCertificateNeededExEvent = std::function<void(TScSecureClient* Sender, TScX509Certificate*& Certificate)>;

// The state of the SSL 3.0 engine and, with its own instance, of the TLS 1.0 engine.
struct TScSSL3EngineState {
    TScHandshakeState HandshakeState = TScHandshakeState::Idle;
    bool CertificateRequested = false;
    std::vector<TScSuiteRow> Offered;
    TScSuiteRow Suite;         // negotiated by the running handshake
    TScSuiteRow ReadSuite;     // protects what the server sends now
    TScSuiteRow WriteSuite;    // protects what the client sends now
    bool ReadActive = false;   // records from the server are protected
    bool WriteActive = false;  // records to the server are protected
    bool KeysDerived = false;  // the running handshake has derived its keys
    std::uint8_t ClientRandom[32] = {};
    std::uint8_t ServerRandom[32] = {};
    std::vector<std::uint8_t> PreMaster;
    std::uint8_t Master[48] = {};
    std::uint8_t SessionId[32] = {};
    int SessionIdLength = 0;
    std::uint8_t ClientMACSecret[20] = {};
    std::uint8_t ServerMACSecret[20] = {};
    // Key material of the running handshake; each direction takes it up at its ChangeCipherSpec, so
    // during a renegotiation the old keys stay in use until then.
    std::uint8_t NewClientMAC[20] = {};
    std::uint8_t NewServerMAC[20] = {};
    std::uint8_t NewClientKey[32] = {};
    std::uint8_t NewServerKey[32] = {};
    std::uint8_t NewClientIV[16] = {};
    std::uint8_t NewServerIV[16] = {};
    int NewKeyLength = 0;
    TScBulkCipher WriteCipher, ReadCipher;
    std::uint64_t WriteSequence = 0;
    std::uint64_t ReadSequence = 0;
};

// The state of the SSL 2.0 engine.
struct TScSSL2EngineState {
    TScSSL2State HandshakeState = TScSSL2State::Idle;
    std::vector<TScSSL2KindRow> Offered;
    TScSSL2KindRow Kind;
    std::uint8_t Challenge[16] = {};
    std::vector<std::uint8_t> ConnectionId;
    std::vector<std::uint8_t> SessionId;
    std::vector<std::uint8_t> ServerCertificate;
    std::vector<std::uint8_t> MasterKey;
    std::vector<std::uint8_t> ReadKey, WriteKey;
    std::vector<std::uint8_t> CertificateChallenge;
    bool CertificateRequested = false;
    bool KeysActive = false;
    TScBulkCipher ReadCipher, WriteCipher;
    std::uint32_t SendSequence = 0;
    std::uint32_t ReceiveSequence = 0;
};

class TScSecureClient : public TComponent {
public:
    static constexpr int BufferSize = 65536;
    static constexpr int MaxPlainPiece = 4096;
    // The longest server key or Diffie-Hellman value (bytes, leading zeros included) the long integers
    // can raise to a power: 12288 bits.
    static constexpr int MaxServerKeyBytes = LIntMaxModulusLimbs * 4;

    explicit TScSecureClient(TComponent* AOwner = nullptr);
    ~TScSecureClient() override;
    const char* ClassName() const override { return "TScSecureClient"; }

    // ---- properties ----
    bool Active() const { return active_; }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool Value) { enabled_ = Value; }
    TScVersion Version() const { return version_; }
    TScVersions Versions() const { return versions_; }
    void SetVersions(TScVersions Value) { versions_ = Value; }
    TScCustomCertStorage* CertStorage() const { return certStorage_; }
    void SetCertStorage(TScCustomCertStorage* Value);
    // The storage tells its clients when it goes away (opRemove): the property becomes nil.
    void Notification(TComponent* AComponent, TOperation Operation) override;
    std::uint8_t LastValidationResult() const { return lastValidationResult_; }
    std::uint8_t LastValidationReason() const { return lastValidationReason_; }
    // The smallest Diffie-Hellman prime (bits) the client computes a shared secret in; 0: any. A
    // smaller group from the server's key exchange or certificate ends the handshake.
    int MinDHGroupBits() const { return minDHGroupBits_; }
    void SetMinDHGroupBits(int Value) { minDHGroupBits_ = Value < 0 ? 0 : Value; }
    // The smallest RSA modulus and DSA prime (bits) the client accepts from a server, wherever the key
    // comes from: the server's certificate (the key of an RSA key exchange, or the key that signs the
    // key exchange), a temporary RSA key in the key exchange, or an SSL 2.0 server certificate. 0: any.
    // A smaller key ends the handshake with insufficient_security and the refusal WeakKey.
    int MinServerKeyBits() const { return minServerKeyBits_; }
    void SetMinServerKeyBits(int Value) { minServerKeyBits_ = Value < 0 ? 0 : Value; }
    // Why the last session was refused (None: it was not, or for a fault of the protocol), in German.
    TScRefusal Refusal() const { return refusal_; }
    const std::string& RefusalText() const { return refusalText_; }
    // For a certificate validation handler that refuses: the reason, whose alert is then sent.
    void Refuse(TScRefusal Reason, const std::string& Text);
    // The certificate being validated is the server's own (the first of its chain).
    bool ValidatingServerCertificate() const { return validatingServerCertificate_; }
    // The server ended the session with its close_notify: whatever it sent before is complete.
    bool CloseNotifyReceived() const { return closeNotifyReceived_; }
    // Whether a server may start a new handshake in an established session (True at creation). Refused,
    // TLS answers with a no_renegotiation warning and keeps the session; SSL 3.0, which has no such
    // warning, ends it.
    bool RenegotiationAllowed() const { return renegotiationAllowed_; }
    void SetRenegotiationAllowed(bool Value) { renegotiationAllowed_ = Value; }
    // Whether a certificate the server sends above its own that cannot be read is left out of the
    // validation instead of ending the handshake (False at creation): for a validation that builds
    // its own path and, as a verifier does, passes over what the path does not need.
    bool SkipUnreadableIssuers() const { return skipUnreadableIssuers_; }
    void SetSkipUnreadableIssuers(bool Value) { skipUnreadableIssuers_ = Value; }
    // The reason, in German, why the first certificate left out of the last chain could not be used;
    // empty when none was left out.
    const std::string& UnreadableIssuer() const { return unreadableIssuer_; }
    bool GetCipherSuiteEnabled(TScCipherSuite Index) const;
    void SetCipherSuiteEnabled(TScCipherSuite Index, bool Value);

    TScSendEvent OnSend;
    TScReceiveEvent OnReceive;
    TScDataEvent OnData;
    TScCloseConnectionEvent OnCloseConnection;
    TScOpenConnectionEvent OnOpenConnection;
    TScValidateCertificateEvent OnCertificateValidate;
    TScChooseCertificateEvent OnCertificateChoose;
    TScCertificateNeededEvent OnCertificateNeeded;
    TScCertificateNeededExEvent OnCertificateNeededEx;

    // ---- operations ----
    // Starts a session: sends the hello of the versions set (disabled: relays from now on).
    void Open();
    // Silent: ends the session without a word to the server and keeps it for resumption. Otherwise a
    // running SSL 3.0 or TLS session ends with a close_notify. Both report crClose.
    void Close(bool Silent);
    // One receive step: a single OnReceive of at most BytesNeeded() bytes, and the handling of every
    // record that completes. Failures of the session come back through OnCloseConnection(crError) or as
    // EScSecureClientError (and "Can not connect to server, bad SSL handshake" from the TLS engine).
    void PumpIncomingData();
    // Sends records of at most 4096 plaintext bytes; raises EScSecureClientError when no session is
    // established (nothing ever leaves unprotected). Disabled: passes the bytes on unchanged.
    void SendApplicationData(const void* Buffer, int Size);
    // Asks to resume the session this client had, or that AssignSession copied from another.
    void Renegotiate();
    void AssignSession(TScSecureClient* Source);
    TScCipherSuite CurrentCipherSuite() const;
    int CollectClientCertificates();
    void StartOrStopSession(bool Open);
    void SendAlertForProtocol(bool Fatal, TScAlert Code);

    // Bytes the current receive phase still waits for: what the next socket read may ask for.
    int BytesNeeded() const { return needed_; }
    // Part of a record has arrived and the rest is still awaited: a connection that ends now was cut.
    bool RecordIncomplete() const { return enabled_ && (recordPhase_ != 0 || fill_ > 0); }
    // The session failed and takes no further records.
    bool Aborted() const { return abort_; }
    int ClientCertificateCount() const { return clientCertificates_.Count(); }

protected:
    virtual void DoReceive(void* Buffer, int MaxSize, int& Written);
    virtual void DoSend(const void* Buffer, int Size);
    virtual void DoData(const void* Buffer, int Size);
    virtual void DoCloseConnection(TScCloseReason CloseReason);
    virtual void DoOpenConnection();
    virtual void DoCertificateValidate(TScX509Certificate* Certificate, bool& Validate);
    virtual void DoCertificateChoose(const std::vector<TScX509Certificate*>& Certificates, int& CertificateIndex);
    virtual void DoCertificateNeeded(void* CertificateBuffer, int& CertificateSize, void* PrivateKeyBuffer,
                                     int& PrivateKeySize, TClientCertificateType CertificateType);
    virtual void DoCertificateNeededEx(TScX509Certificate*& Certificate);

private:
    // ---- core ----
    void ParseIncomingRecords();
    void FailSession(TScAlert AlertCode); // fatal alert, abort flag, close event with crError
    bool HandleServerChain(const std::vector<std::pair<const std::uint8_t*, int>>& Chain);
    bool ValidateOne(TScX509Certificate* Certificate);
    bool TakeServerKey(const TScX509Certificate& Certificate);
    // Whether a key the server offers is strong and well-formed enough; refuses the session when not.
    bool AcceptRSAKey(const TBytes& Modulus, const TBytes& Exponent);
    bool AcceptDSAKey(const TBytes& P);
    bool AcceptDHGroup(PLInt P);
    void RefuseWeakKey(const std::string& Text);
    void TranscriptReset();
    void TranscriptAppend(const std::uint8_t* Data, int Size);
    void SendRaw(const std::uint8_t* Data, int Size);
    std::uint8_t RandomByte(); // the client's own random stream
    void LoadClientCertificate(const void* Certificate, int CertificateSize, const void* Key, int KeySize);

    // ---- SSL 3.0 and TLS 1.0 engines ----
    TScSSL3EngineState& Engine(bool Tls) { return Tls ? tls_ : ssl3_; }
    void ResetSSL3Engine(bool Tls);
    void SendSSL3ClientHello(bool Tls, bool AskForTls);
    void ProcessSSL3Record(bool Tls, std::uint8_t* Body, int Length, TScContentType Type);
    void ProcessSSL3Handshake(bool Tls, const std::uint8_t* Data, int Length);
    bool HandleSSL3Message(bool Tls, std::uint8_t Type, const std::uint8_t* Body, int Length,
                           const std::uint8_t* Whole, int WholeLength);
    bool HandleServerHello(bool Tls, const std::uint8_t* Body, int Length);
    bool HandleServerKeyExchange(bool Tls, const std::uint8_t* Body, int Length);
    bool VerifyServerKeySignature(bool Tls, const std::uint8_t* Params, int ParamsLength,
                                  const std::uint8_t* Signature, int SignatureLength);
    bool HandleCertificateRequest(bool Tls, const std::uint8_t* Body, int Length);
    bool SendClientFlight(bool Tls);
    bool HandleServerFinished(bool Tls, const std::uint8_t* Body, int Length);
    void HandleServerChangeCipherSpec(bool Tls);
    void SendSSL3Record(bool Tls, TScContentType ContentType, const std::uint8_t* Data, int Length);
    void SendSSL3Handshake(bool Tls, std::uint8_t Type, const std::uint8_t* Body, int Length);
    void SendSSL3ChangeCipherSpec(bool Tls);
    void SendSSL3Finished(bool Tls);
    void SendSSL3Alert(bool Tls, bool Fatal, TScAlert Code);
    void DeriveMasterSecret(bool Tls);
    void DeriveKeys(bool Tls);
    void ActivateWriteKeys(bool Tls);
    void ActivateReadKeys(bool Tls);
    void MACFailure(bool Tls);
    void ComputeMAC(bool Tls, const TScSuiteRow& Row, const std::uint8_t* Secret, std::uint64_t Sequence,
                    TScContentType Type, const std::uint8_t* Data, int Length, std::uint8_t* Out);
    void ComputeFinished(bool Tls, bool Server, std::uint8_t* Out, int& OutLength);
    bool BuildPreMasterAndKeyExchange(bool Tls, std::vector<std::uint8_t>& Body);
    std::vector<std::uint8_t> SignWithClientKey(const std::uint8_t* Hash, int HashLength);

    // ---- SSL 2.0 engine ----
    void ResetSSL2Engine();
    void SendSSL2CompatibleHello();
    void SendSSL2Hello();
    void ProcessSSL2Record(std::uint8_t* Body, int Length, int Padding);
    void HandleSSL2Message(const std::uint8_t* Data, int Length);
    void SendSSL2ClientMasterKey();
    void DeriveSSL2Keys();
    void SendSSL2ClientFinished();
    void SendSSL2ClientCertificate();
    void SendSSL2Record(const std::uint8_t* Data, int Length);
    void SendSSL2Error(TScAlert Code);

    // ---- fields ----
    bool active_ = false;
    TScEnabledSuites enabledSuites_{};
    bool enabled_ = true;
    TScFramingFamily framingFamily_ = TScFramingFamily::SSL3;
    TScFramingMode framingMode_ = TScFramingMode::Records;
    TScVersion version_ = TScVersion::scTLS1;
    TScVersions versions_{TScVersion::scSSL2, TScVersion::scSSL3, TScVersion::scTLS1};
    bool openPending_ = false;
    TLRandomContext random_{};

    PLInt rsaModulus_ = nullptr;
    PLInt rsaExponent_ = nullptr;
    PLInt dhP_ = nullptr;
    PLInt dhG_ = nullptr;
    PLInt dhYs_ = nullptr;

    std::vector<std::uint8_t> recv_;
    int fill_ = 0;
    int needed_ = 0;
    int recordPhase_ = 0;
    TScContentType recordType_ = TScContentType::Handshake;
    int ssl2Padding_ = 0;
    std::vector<std::uint8_t> send_;
    std::vector<std::uint8_t> handshake_; // handshake messages of the server not yet complete
    std::vector<std::uint8_t> macInput_;  // sequence number, header and content of one MAC

    TMD5Context transcriptMD5_{};
    TSHA1Context transcriptSHA1_{};

    TScSSL2EngineState ssl2_;
    TScSSL3EngineState ssl3_;
    TScSSL3EngineState tls_;

    bool recordInProgress_ = false;
    bool serverKeyTaken_ = false;
    std::unique_ptr<TScX509Certificate> serverCertificate_; // of the running handshake
    bool abort_ = false;
    bool renegotiating_ = false;
    TScCustomCertStorage* certStorage_ = nullptr;
    TComponent* certStorageComponent_ = nullptr; // the same storage, as registered for its end
    std::uint8_t lastValidationResult_ = SC_CERT_NOT_VALIDATED;
    std::uint8_t lastValidationReason_ = 0;
    int minDHGroupBits_ = 0;
    int minServerKeyBits_ = 0;
    TScRefusal refusal_ = TScRefusal::None;
    std::string refusalText_;
    bool validatingServerCertificate_ = false;
    bool closeNotifyReceived_ = false;
    bool renegotiationAllowed_ = true;
    bool skipUnreadableIssuers_ = false;
    std::string unreadableIssuer_;
    bool sessionResumable_ = false;
    bool resumeRequested_ = false;
    TScObjectList<TScX509Certificate> clientCertificates_;
};
