// The SSL 2.0 engine of the secure client, and the SSL 2.0-format hello with which a client that also
// speaks SSL 3.0 or TLS 1.0 opens its sessions.
#include "tls/ScClient.h"
#include "tls/ScTlsHelpers.h"

#include <algorithm>
#include <cstring>

namespace {

// First byte of every SSL 2.0 message built or dispatched in this file. The three client types are
// only sent; when one arrives, HandleSSL2Message drops it in its default branch.
constexpr std::uint8_t kError = 0, kClientHello = 1, kClientMasterKey = 2, kClientFinished = 3,
                       kServerHello = 4, kServerVerify = 5, kServerFinished = 6, kRequestCertificate = 7,
                       kClientCertificate = 8;

// One 16-byte block of key material: MD5 over the master key, the digit, the 16 challenge bytes
// and the connection id, in that order. The digit goes in as a character, so '0' hashes as the
// byte 0x30 and not as zero. Both ends must hash the same sequence or the first protected record
// fails its MAC.
TMD5Digest KeyMaterial(const std::vector<std::uint8_t>& master, char digit, const std::uint8_t* challenge,
                       const std::vector<std::uint8_t>& connectionId)
{
    TMD5Context c;
    MD5Init(c);
    MD5Update(c, master.data(), std::uint32_t(master.size()));
    MD5Update(c, &digit, 1);
    MD5Update(c, challenge, 16);
    MD5Update(c, connectionId.data(), std::uint32_t(connectionId.size()));
    return MD5Final(c);
}

} // namespace

using namespace zv::tls;

// Puts the engine back to the start of a handshake but carries over the session id, master key and
// cipher kind, because a resumed session derives its keys from them without a new master key
// exchange.
void TScSecureClient::ResetSSL2Engine()
{
    TScSSL2EngineState fresh;
    fresh.SessionId = ssl2_.SessionId;
    fresh.MasterKey = ssl2_.MasterKey;
    fresh.Kind = ssl2_.Kind;
    ssl2_ = std::move(fresh);
    // Has to follow the move above, which replaces the whole state and would wipe a list built
    // earlier.
    ssl2_.Offered = BuildOfferedKinds(enabledSuites_);
    ssl3_.HandshakeState = TScHandshakeState::Idle;
    tls_.HandshakeState = TScHandshakeState::Idle;
    framingFamily_ = TScFramingFamily::SSL2;
    framingMode_ = TScFramingMode::Records;
    recordPhase_ = 0;
    fill_ = 0;
    needed_ = 2;
    version_ = TScVersion::scSSL2;
    serverKeyTaken_ = false;
    serverCertificate_.reset();
    handshake_.clear();
}

// Sends one hello that an SSL 2.0, SSL 3.0 or TLS 1.0 server can answer. Which engine carries on
// is known only from the answer, so all three are left in ClientHelloSent and the framing waits in
// a mode of its own.
void TScSecureClient::SendSSL2CompatibleHello()
{
    const bool tls = versions_.Contains(TScVersion::scTLS1);
    // Every engine the answer may pick starts afresh with its own list of what was offered.
    if (versions_.Contains(TScVersion::scSSL3))
        ResetSSL3Engine(false);
    if (tls)
        ResetSSL3Engine(true);
    TScSSL3EngineState& e = Engine(tls);
    std::vector<std::uint8_t> body;
    body.push_back(kClientHello);
    body.push_back(3);
    body.push_back(tls ? 1 : 0);
    // Length in bytes of the cipher list, three per entry: 3 SSL 2.0 kinds and 5 suites give 24.
    // Next come a session id length of zero, since this hello never asks to resume, and the
    // challenge length.
    Put16(body, 3 * (ssl2_.Offered.size() + e.Offered.size()));
    Put16(body, 0);
    Put16(body, 16);
    for (const TScSSL2KindRow& kind : ssl2_.Offered)
        body.insert(body.end(), kind.Kind, kind.Kind + 3);
    // Suite codes have two bytes but the list takes three per entry, so a leading zero fills each
    // one up.
    for (const TScSuiteRow& row : e.Offered) {
        body.push_back(0);
        body.push_back(row.Code[0]);
        body.push_back(row.Code[1]);
    }
    for (std::uint8_t& b : ssl2_.Challenge)
        b = RandomByte();
    body.insert(body.end(), ssl2_.Challenge, ssl2_.Challenge + 16);
    // The newer protocols expect a 32-byte client random while this hello carries only 16 bytes of
    // challenge: the challenge becomes the right half, with zeros before it. It must equal what
    // went out, or the two sides derive different keys.
    std::memset(e.ClientRandom, 0, 16);
    std::memcpy(e.ClientRandom + 16, ssl2_.Challenge, 16);
    // The server may still choose SSL 3.0 after a TLS 1.0 offer, and that engine then needs the
    // same random.
    if (tls)
        std::memcpy(ssl3_.ClientRandom, e.ClientRandom, 32);
    ssl2_.HandshakeState = TScSSL2State::ClientHelloSent;
    ssl3_.HandshakeState = TScHandshakeState::ClientHelloSent;
    tls_.HandshakeState = TScHandshakeState::ClientHelloSent;
    // The transcript takes the message without the two-byte record header that SendSSL2Record puts
    // in front.
    TranscriptAppend(body.data(), int(body.size()));
    SendSSL2Record(body.data(), int(body.size()));
    framingFamily_ = TScFramingFamily::SSL2;
    framingMode_ = tls ? TScFramingMode::AwaitSSL2HelloAnswerTls : TScFramingMode::AwaitSSL2HelloAnswerSSL3;
    recordPhase_ = 0;
    fill_ = 0;
    // The answer may come in either record format, so just one byte is asked for before the
    // framing is settled.
    needed_ = 1;
    version_ = TScVersion::scSSL2;
}

// The pure SSL 2.0 hello: nine bytes of type, version and lengths, then the kinds, the optional
// session id and the challenge in the order of their lengths. With 3 kinds and no session id that
// makes 9 + 9 + 16 = 34 bytes.
void TScSecureClient::SendSSL2Hello()
{
    std::vector<std::uint8_t> body;
    body.push_back(kClientHello);
    body.push_back(0);
    body.push_back(2);
    Put16(body, 3 * ssl2_.Offered.size());
    // A session id that is empty or longer than 16 bytes cannot be offered; the handshake then
    // runs in full.
    const bool resume = resumeRequested_ && !ssl2_.SessionId.empty() && ssl2_.SessionId.size() <= 16;
    Put16(body, resume ? ssl2_.SessionId.size() : 0);
    Put16(body, 16);
    for (const TScSSL2KindRow& kind : ssl2_.Offered)
        body.insert(body.end(), kind.Kind, kind.Kind + 3);
    if (resume)
        body.insert(body.end(), ssl2_.SessionId.begin(), ssl2_.SessionId.end());
    TLRandomContext local{};
    LRandomSeed(local);
    for (std::uint8_t& b : ssl2_.Challenge)
        b = LRandomByte(local);
    body.insert(body.end(), ssl2_.Challenge, ssl2_.Challenge + 16);
    // HandleSSL2Message reads this flag to tell a resumed handshake from a full one, so it must
    // not stay set when no session id was sent.
    if (!resume)
        resumeRequested_ = false;
    ssl2_.HandshakeState = TScSSL2State::ClientHelloSent;
    SendSSL2Record(body.data(), int(body.size()));
}

// Frames one message and sends it, in the clear until DeriveSSL2Keys has set KeysActive, then with
// MAC and encryption. The sequence number also counts the clear records, so the first protected
// record does not start at zero: in a full handshake the hello and the master key message come
// before it.
void TScSecureClient::SendSSL2Record(const std::uint8_t* Data, int Length)
{
    std::uint8_t* out = send_.data();
    if (!ssl2_.KeysActive) {
        if (Length > 0x7FFF)
            throw EScSecureClientError("Invalid record size");
        // The high bit marks a two-byte header, which leaves 15 bits for the length: 34 bytes give
        // 0x80 0x22.
        out[0] = std::uint8_t(0x80 | (Length >> 8));
        out[1] = std::uint8_t(Length);
        std::memmove(out + 2, Data, std::size_t(Length));
        ++ssl2_.SendSequence;
        SendRaw(out, 2 + Length);
        return;
    }
    const int block = ssl2_.WriteCipher.BlockSize();
    // Since the MAC fills 16 bytes, rounding data plus padding up to 8 aligns the whole record. 20
    // bytes of data get 4 of padding and a total of 40; 16 bytes get a full 8 and also end at 40.
    const int padding = block > 0 ? 8 - Length % 8 : 0;
    const int total = 16 + Length + padding;
    const int header = block > 0 ? 3 : 2;
    if (Length > MaxPlainPiece * 4)
        throw EScSecureClientError("Invalid record size");
    std::uint8_t* p = out + header;
    std::memmove(p + 16, Data, std::size_t(Length));
    for (int i = 0; i < padding; ++i)
        p[16 + Length + i] = std::uint8_t(GlobalRandomBelow(255));
    std::uint8_t seq[4] = {std::uint8_t(ssl2_.SendSequence >> 24), std::uint8_t(ssl2_.SendSequence >> 16),
                           std::uint8_t(ssl2_.SendSequence >> 8), std::uint8_t(ssl2_.SendSequence)};
    // The MAC covers the write key, the data with its padding and the big-endian sequence number.
    // It is taken over plain bytes and placed in front of them, so it must be finished before the
    // cipher runs over the record.
    TMD5Context c;
    MD5Init(c);
    MD5Update(c, ssl2_.WriteKey.data(), std::uint32_t(ssl2_.WriteKey.size()));
    MD5Update(c, p + 16, std::uint32_t(Length + padding));
    MD5Update(c, seq, 4);
    const TMD5Digest mac = MD5Final(c);
    std::memcpy(p, mac.data(), 16);
    ssl2_.WriteCipher.Process(p, std::uint32_t(total));
    if (header == 2) {
        out[0] = std::uint8_t(0x80 | (total >> 8));
        out[1] = std::uint8_t(total);
    } else {
        // A clear high bit marks the three-byte header, whose third byte tells the receiver how
        // much padding to drop. A total of 40 with 4 of padding gives 0x00 0x28 0x04.
        out[0] = std::uint8_t((total >> 8) & 0x3F);
        out[1] = std::uint8_t(total);
        out[2] = std::uint8_t(padding);
    }
    ++ssl2_.SendSequence;
    SendRaw(out, header + total);
}

// Goes out through SendSSL2Record, so the error is encrypted like any other message once the keys
// are active.
void TScSecureClient::SendSSL2Error(TScAlert Code)
{
    const int code = SSL2ErrorCode(Code);
    const std::uint8_t msg[3] = {kError, std::uint8_t(code >> 8), std::uint8_t(code)};
    SendSSL2Record(msg, 3);
}

// Takes the body of one record, header removed, with Length still counting MAC and padding. The
// body is decrypted in place, so the caller's buffer changes. Data reaches DoData or
// HandleSSL2Message only after the MAC has matched.
void TScSecureClient::ProcessSSL2Record(std::uint8_t* Body, int Length, int Padding)
{
    if (abort_) {
        DoCloseConnection(TScCloseReason::crError);
        Close(false);
        return;
    }
    const std::uint8_t* data = Body;
    int length = Length;
    if (ssl2_.KeysActive) {
        const int block = ssl2_.ReadCipher.BlockSize();
        // Throws at its end, so none of the checks below falls through to the code after it.
        auto invalid = [&] {
            abort_ = true;
            Close(false);
            active_ = false;
            throw EScSecureClientError("Invalid MAC");
        };
        if (block > 0 && Length % block != 0)
            invalid();
        // Keeps the data length computed below from going negative when the header claims more
        // padding than the record holds.
        if (Length < 16 + Padding)
            invalid();
        ssl2_.ReadCipher.Process(Body, std::uint32_t(Length));
        std::uint8_t seq[4] = {std::uint8_t(ssl2_.ReceiveSequence >> 24),
                               std::uint8_t(ssl2_.ReceiveSequence >> 16),
                               std::uint8_t(ssl2_.ReceiveSequence >> 8), std::uint8_t(ssl2_.ReceiveSequence)};
        TMD5Context c;
        MD5Init(c);
        MD5Update(c, ssl2_.ReadKey.data(), std::uint32_t(ssl2_.ReadKey.size()));
        // The padding is part of the MAC and is cut off only afterwards: a body of 40 with 4 of
        // padding is hashed over 24 bytes and yields 20 bytes of data.
        MD5Update(c, Body + 16, std::uint32_t(Length - 16));
        MD5Update(c, seq, 4);
        const TMD5Digest mac = MD5Final(c);
        if (!SameBytes(mac.data(), Body, 16))
            invalid();
        data = Body + 16;
        length = Length - 16 - Padding;
    }
    // Counts clear records too, in step with the sender's counter, and moves only after the MAC
    // check has used the old value.
    ++ssl2_.ReceiveSequence;
    // Once the session stands, record contents are application data and are no longer parsed as
    // messages; an empty record is dropped.
    if (ssl2_.HandshakeState == TScSSL2State::Established) {
        if (length > 0)
            DoData(data, length);
        return;
    }
    HandleSSL2Message(data, length);
}

// Drives the handshake, one message per record. A full run goes from server hello to master key,
// server verify, client finished and server finished; a resumed one sends client finished straight
// after the server hello. A server message that arrives in the wrong state raises.
void TScSecureClient::HandleSSL2Message(const std::uint8_t* Data, int Length)
{
    if (Length < 1)
        return;
    const std::uint8_t type = Data[0];
    const TScSSL2State state = ssl2_.HandshakeState;
    auto unknown = [&] {
        static const char digits[] = "0123456789ABCDEF";
        throw EScSecureClientError(std::string("Unknown SSL/TLS message [") + digits[type >> 4] + digits[type & 15] +
                                   "]");
    };
    switch (type) {
    case kError: {
        // Accepts a two-byte code, a one-byte code or none at all; the last counts as 0 and ends
        // as an unknown error.
        const int code = Length >= 3 ? (Data[1] << 8) | Data[2] : Length >= 2 ? Data[1] : 0;
        // Set before the throw, so that a record arriving later makes ProcessSSL2Record close the
        // connection instead of handling it.
        abort_ = true;
        switch (code) {
        case 1:
            throw EScSecureClientError("No cipher");
        case 2:
            throw EScSecureClientError("No certificate");
        case 4:
            throw EScSecureClientError("Bad certificate");
        case 6:
            throw EScSecureClientError("Unsupported certificate type");
        default:
            throw EScSecureClientError("Unknown error");
        }
    }
    case kServerHello: {
        if (state != TScSSL2State::ClientHelloSent)
            unknown();
        // hit, certificate type, version, certificate length, kinds length, connection id length
        if (Length < 11) {
            FailSession(TScAlert::IllegalParameter);
            return;
        }
        const bool hit = Data[1] != 0;
        const int version = (Data[3] << 8) | Data[4];
        const int certLength = (Data[5] << 8) | Data[6];
        const int kindsLength = (Data[7] << 8) | Data[8];
        const int idLength = (Data[9] << 8) | Data[10];
        // The three lengths come from the server and must fit the message before the pointers
        // below are formed. A certificate of 700 bytes, 3 of kinds and a 16-byte id need at least
        // 730.
        if (11 + certLength + kindsLength + idLength > Length || idLength > 32 || idLength < 1) {
            FailSession(TScAlert::IllegalParameter);
            return;
        }
        const std::uint8_t* cert = Data + 11;
        const std::uint8_t* kinds = cert + certLength;
        const std::uint8_t* id = kinds + kindsLength;
        // The server did not recognise the offered session: from here on the handshake runs as a
        // full one, with certificate and new master key.
        if (resumeRequested_ && !hit)
            resumeRequested_ = false;
        if (version == 0x0001) {
            FailSession(TScAlert::InsufficientSecurity);
            return;
        }
        // A resumed session reuses the stored kind and master key, so a certificate or cipher list
        // contradicts the hit.
        if (resumeRequested_ && (certLength > 0 || kindsLength > 0)) {
            FailSession(TScAlert::HandshakeFailure);
            return;
        }
        // Must be stored before either branch below, as it enters the key derivation and is echoed
        // in the client finished message.
        ssl2_.ConnectionId.assign(id, id + idLength);
        if (!resumeRequested_) {
            ssl2_.ServerCertificate.assign(cert, cert + certLength);
            if (!HandleServerChain({{cert, certLength}}))
                return;
            if (kindsLength < 3) {
                abort_ = true;
                DoCloseConnection(TScCloseReason::crError);
                Close(false);
                return;
            }
            // Only the first kind in the server's list is considered, and it must be one that the
            // hello offered.
            const TScSSL2KindRow* kind = FindSSL2Kind(kinds);
            if (!kind)
                RaiseUnknownCipherSuiteCode(kinds, 3);
            const bool offered = std::any_of(ssl2_.Offered.begin(), ssl2_.Offered.end(),
                                             [&](const TScSSL2KindRow& k) { return k.Suite == kind->Suite; });
            if (!offered) {
                FailSession(TScAlert::HandshakeFailure);
                return;
            }
            ssl2_.Kind = *kind;
        }
        // Has to precede the calls below, which move the state further on themselves; set
        // afterwards, it would undo their step.
        ssl2_.HandshakeState = TScSSL2State::ServerHelloReceived;
        if (!resumeRequested_) {
            SendSSL2ClientMasterKey();
        } else {
            // The kept master key is hashed with this connection's challenge and connection id, so
            // a resumed session still gets new keys.
            DeriveSSL2Keys();
            SendSSL2ClientFinished();
        }
        return;
    }
    case kServerVerify:
        if (state != TScSSL2State::ClientMasterKeySent && state != TScSSL2State::ClientFinishedSent)
            unknown();
        // The keys are active in both permitted states, so the challenge comes back under
        // encryption: a match shows that the server arrived at the same keys.
        if (Length - 1 != 16 || std::memcmp(Data + 1, ssl2_.Challenge, 16) != 0) {
            abort_ = true;
            throw EScSecureClientError("Server verification failed");
        }
        // In a resumed handshake client finished already went out right after the server hello and
        // must not be sent twice.
        if (!resumeRequested_)
            SendSSL2ClientFinished();
        return;
    case kServerFinished:
        if (state != TScSSL2State::Intermediate && state != TScSSL2State::ClientFinishedSent)
            unknown();
        // Everything behind the type byte is the session id. It outlives ResetSSL2Engine, which
        // lets a later SendSSL2Hello offer it.
        ssl2_.SessionId.assign(Data + 1, Data + Length);
        ssl2_.HandshakeState = TScSSL2State::Established;
        active_ = true;
        sessionResumable_ = true;
        openPending_ = true;
        return;
    case kRequestCertificate:
        if (state != TScSSL2State::Intermediate && state != TScSSL2State::ClientFinishedSent)
            unknown();
        if (Length < 2)
            return;
        if (Data[1] != 1)
            SendSSL2Error(TScAlert::HandshakeFailure);
        // The bytes after the type and authentication bytes are the challenge that
        // SendSSL2ClientCertificate signs over.
        ssl2_.CertificateChallenge.assign(Data + 2, Data + Length);
        ssl2_.CertificateRequested = true;
        SendSSL2ClientCertificate();
        return;
    default:
        return; // client messages and unknown types are ignored
    }
}

// Cuts the read and write keys out of consecutive KeyMaterial blocks, the client's read key first.
// Needs the master key, kind, challenge and connection id in place, and switches both directions
// to protected records at once.
void TScSecureClient::DeriveSSL2Keys()
{
    const std::vector<std::uint8_t>& m = ssl2_.MasterKey;
    const TMD5Digest k0 = KeyMaterial(m, '0', ssl2_.Challenge, ssl2_.ConnectionId);
    const std::uint8_t cipher = ssl2_.Kind.Cipher;
    if (cipher == SC_CIPHER_DES) {
        ssl2_.ReadKey.assign(k0.begin(), k0.begin() + 8);
        ssl2_.WriteKey.assign(k0.begin() + 8, k0.end());
    } else if (cipher == SC_CIPHER_3DES) {
        // Three blocks give 48 bytes: 0 to 23 become the read key and 24 to 47 the write key, so
        // the second block is split between them.
        const TMD5Digest k1 = KeyMaterial(m, '1', ssl2_.Challenge, ssl2_.ConnectionId);
        const TMD5Digest k2 = KeyMaterial(m, '2', ssl2_.Challenge, ssl2_.ConnectionId);
        ssl2_.ReadKey.assign(k0.begin(), k0.end());
        ssl2_.ReadKey.insert(ssl2_.ReadKey.end(), k1.begin(), k1.begin() + 8);
        ssl2_.WriteKey.assign(k1.begin() + 8, k1.end());
        ssl2_.WriteKey.insert(ssl2_.WriteKey.end(), k2.begin(), k2.end());
    } else {
        const TMD5Digest k1 = KeyMaterial(m, '1', ssl2_.Challenge, ssl2_.ConnectionId);
        ssl2_.ReadKey.assign(k0.begin(), k0.end());
        ssl2_.WriteKey.assign(k1.begin(), k1.end());
    }
    // Both ciphers start from this vector, which must stay equal to the key argument that
    // SendSSL2ClientMasterKey sends for block ciphers.
    const std::uint8_t iv[8] = {};
    ssl2_.ReadCipher.Init(cipher, ssl2_.ReadKey.data(), int(ssl2_.ReadKey.size()), iv, false);
    ssl2_.WriteCipher.Init(cipher, ssl2_.WriteKey.data(), int(ssl2_.WriteKey.size()), iv, true);
    ssl2_.KeysActive = true;
}

// Makes a new master key, encrypts its secret part with the server's RSA key and sends it. Depends
// on the server hello having stored the kind and the server's key; without a usable key the
// session fails before anything is sent.
void TScSecureClient::SendSSL2ClientMasterKey()
{
    const TScSSL2KindRow& kind = ssl2_.Kind;
    const int masterLength = kind.Cipher == SC_CIPHER_DES ? 8 : kind.Cipher == SC_CIPHER_3DES ? 24 : 16;
    ssl2_.MasterKey.resize(std::size_t(masterLength));
    for (std::uint8_t& b : ssl2_.MasterKey)
        b = std::uint8_t(1 + GlobalRandomBelow(254));
    // Export kinds send the first 11 bytes of the master key readable and encrypt the rest: 5
    // secret bytes out of 16.
    const int clearLength = kind.Export ? 11 : 0;
    const int secretLength = masterLength - clearLength;
    const int k = ByteLength(rsaModulus_);
    // The padding needs 11 bytes besides the secret, so a 16-byte secret requires a modulus of at
    // least 27 bytes.
    if (!serverKeyTaken_ || k < secretLength + 11 || LNull(rsaExponent_)) {
        FailSession(TScAlert::HandshakeFailure);
        return;
    }
    TLRandomContext local{};
    LRandomSeed(local);
    std::vector<std::uint8_t> block(static_cast<std::size_t>(k), 0);
    block[0] = 0;
    block[1] = 2;
    block[2] = kind.Export ? 0x45 : 0xE9;
    block[3] = kind.Export ? 0x21 : 0xE9;
    // The first zero after the leading two bytes marks where the secret starts, so the filler must
    // not contain one; the OR with 1 ensures that. With a 128-byte modulus and a 16-byte secret,
    // filler runs from 4 to 110, the zero sits at 111 and the secret begins at 112.
    for (int i = 4; i < k - secretLength - 1; ++i)
        block[std::size_t(i)] = std::uint8_t(LRandomByte(local) | 1);
    block[std::size_t(k - secretLength - 1)] = 0;
    std::memcpy(&block[std::size_t(k - secretLength)], ssl2_.MasterKey.data() + clearLength,
                std::size_t(secretLength));
    LIntHolder M, C;
    BufferToLInt(M.p, block.data(), k);
    LModPower(M.p, rsaExponent_, rsaModulus_, C.p);
    const std::vector<std::uint8_t> encrypted = FixedBytes(C.p, k);

    const int keyArgLength = kind.Cipher == SC_CIPHER_RC4 ? 0 : 8;
    std::vector<std::uint8_t> msg{kClientMasterKey, kind.Kind[0], kind.Kind[1], kind.Kind[2]};
    Put16(msg, std::size_t(clearLength));
    Put16(msg, encrypted.size());
    Put16(msg, std::size_t(keyArgLength));
    msg.insert(msg.end(), ssl2_.MasterKey.begin(), ssl2_.MasterKey.begin() + clearLength);
    msg.insert(msg.end(), encrypted.begin(), encrypted.end());
    msg.insert(msg.end(), std::size_t(keyArgLength), 0);
    SendSSL2Record(msg.data(), int(msg.size()));
    // Only after the send: with the keys already active, the message that carries the master key
    // would go out encrypted and the server could not read it.
    DeriveSSL2Keys();
    ssl2_.HandshakeState = TScSSL2State::ClientMasterKeySent;
}

// Returns the server's connection id under the new keys, so the server can check them in turn.
void TScSecureClient::SendSSL2ClientFinished()
{
    std::vector<std::uint8_t> msg{kClientFinished};
    msg.insert(msg.end(), ssl2_.ConnectionId.begin(), ssl2_.ConnectionId.end());
    SendSSL2Record(msg.data(), int(msg.size()));
    ssl2_.HandshakeState = TScSSL2State::ClientFinishedSent;
}

// Answers a certificate request with the client certificate and a signature. The handshake state
// stays as it is, so the server finished message is still accepted afterwards.
void TScSecureClient::SendSSL2ClientCertificate()
{
    if (OnCertificateNeededEx) {
        if (CollectClientCertificates() == 0) {
            // The server hears why the session ends: ERROR with NO-CERTIFICATE.
            FailSession(TScAlert::NoCertificate);
            Close(false);
            return;
        }
    } else {
        std::vector<std::uint8_t> cert(4096), key(4096);
        int certSize = 4096, keySize = 4096;
        DoCertificateNeeded(cert.data(), certSize, key.data(), keySize, TClientCertificateType::ccRSA);
        // The sizes return from the handler; zero or less means no certificate, and more than 4096
        // would reach past the buffers.
        if (certSize <= 0 || keySize <= 0 || certSize > 4096 || keySize > 4096) {
            FailSession(TScAlert::NoCertificate);
            Close(false);
            return;
        }
        LoadClientCertificate(cert.data(), certSize, key.data(), keySize);
    }
    // The signed digest ties the answer to this session through its keys, the server's challenge
    // and the server's certificate. The order is fixed, as the server has to rebuild the same
    // digest.
    TMD5Context c;
    MD5Init(c);
    MD5Update(c, ssl2_.ReadKey.data(), std::uint32_t(ssl2_.ReadKey.size()));
    MD5Update(c, ssl2_.WriteKey.data(), std::uint32_t(ssl2_.WriteKey.size()));
    MD5Update(c, ssl2_.CertificateChallenge.data(), std::uint32_t(ssl2_.CertificateChallenge.size()));
    MD5Update(c, ssl2_.ServerCertificate.data(), std::uint32_t(ssl2_.ServerCertificate.size()));
    const TMD5Digest digest = MD5Final(c);
    const std::vector<std::uint8_t> response = SignWithClientKey(digest.data(), 16);
    // Only the first certificate is sent, so it must be the one that belongs to the signing key.
    const TBytes& der = clientCertificates_.GetItem(0)->RawData();
    std::vector<std::uint8_t> msg{kClientCertificate, 1};
    Put16(msg, der.size());
    Put16(msg, response.size());
    msg.insert(msg.end(), der.begin(), der.end());
    msg.insert(msg.end(), response.begin(), response.end());
    SendSSL2Record(msg.data(), int(msg.size()));
}
