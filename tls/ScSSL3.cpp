// The SSL 3.0 and TLS 1.0 engines of the secure client. Both share one structure; where they differ
// (MAC, key derivation, Finished, key exchange format, alerts) the Tls flag decides.
#include "tls/ScClient.h"

#include "crypto/ScHMAC.h"
#include "crypto/ScRSA.h"
#include "crypto/ScSignature.h"
#include "tls/ScTlsHelpers.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace {

// Runs the client side of SSL 3.0 and TLS 1.0, from building and encrypting records to the
// handshake and key derivation. Incoming records enter at ProcessSSL3Record, which decrypts and
// checks them and passes handshake bytes on to be joined into messages; HandleSSL3Message tests
// each message against the current state and calls its handler. ServerHelloDone sets off the
// client's flight: key exchange, master secret, new write keys, Finished. Each engine has its own
// state, but the transcript hashes, the reassembly buffer, the server's key values and the abort
// flag are shared, so a new connection must start from ResetSSL3Engine.
constexpr std::uint8_t kHelloRequest = 0, kClientHello = 1, kServerHello = 2, kCertificate = 11,
                       kServerKeyExchange = 12, kCertificateRequest = 13, kServerHelloDone = 14,
                       kCertificateVerify = 15, kClientKeyExchange = 16, kFinished = 20;
// Limit for the plaintext of one record, before MAC and padding are added. SendSSL3Handshake
// splits longer messages at this size and SendSSL3Record refuses anything above it.
constexpr int kMaxFragment = 16384;

// Also serves as the length of the MAC secret, which equals the digest length for both hashes.
// Zero means the suite has no MAC, and the record code then skips the computation.
int MACSize(std::uint8_t mac) { return mac == SC_MAC_MD5 ? 16 : mac == SC_MAC_SHA1 ? 20 : 0; }

// Expands the secret by chained HMACs and XORs the stream into out instead of storing it. TlsPRF
// depends on that to combine the MD5 and SHA-1 streams in one buffer, so out must be zeroed before
// the first of the two calls.
void PHash(bool sha1, const std::uint8_t* secret, int secretLength, const std::vector<std::uint8_t>& seed,
           std::uint8_t* out, int outLength)
{
    const std::string key(reinterpret_cast<const char*>(secret), std::size_t(secretLength));
    std::vector<std::uint8_t> a = seed, buf;
    int done = 0;
    while (done < outLength) {
        std::uint8_t block[20];
        int size;
        if (sha1) {
            TSHA1Digest d;
            HMACSHA1OfBuffer(a.data(), std::uint32_t(a.size()), key, d);
            // The chain value moves on before it is used: A(1) is the HMAC of the seed, A(2) the
            // HMAC of A(1). The output block is a second HMAC over A(i) followed by the seed, so
            // the chain value itself is not output.
            a.assign(d.begin(), d.end());
            buf = a;
            buf.insert(buf.end(), seed.begin(), seed.end());
            HMACSHA1OfBuffer(buf.data(), std::uint32_t(buf.size()), key, d);
            std::memcpy(block, d.data(), 20);
            size = 20;
        } else {
            TMD5Digest d;
            HMACMD5OfBuffer(a.data(), std::uint32_t(a.size()), key, d);
            a.assign(d.begin(), d.end());
            buf = a;
            buf.insert(buf.end(), seed.begin(), seed.end());
            HMACMD5OfBuffer(buf.data(), std::uint32_t(buf.size()), key, d);
            std::memcpy(block, d.data(), 16);
            size = 16;
        }
        // The last block is cut to fit. For 48 bytes SHA-1 contributes 20 + 20 + 8 and MD5 three
        // blocks of 16.
        for (int i = 0; i < size && done < outLength; ++i)
            out[done++] ^= block[i];
    }
}

} // namespace

using namespace zv::tls;

// Joins label and seed, then XORs an MD5 stream keyed with the first half of the secret and a
// SHA-1 stream keyed with the second half. The old content of Out is lost.
void TlsPRF(const std::uint8_t* Secret, int SecretLength, const std::string& Label, const std::uint8_t* Seed,
            int SeedLength, std::uint8_t* Out, int OutLength)
{
    std::vector<std::uint8_t> seed(Label.begin(), Label.end());
    seed.insert(seed.end(), Seed, Seed + SeedLength);
    std::memset(Out, 0, std::size_t(OutLength));
    // Rounded up, so the halves of an odd secret share the middle byte: 5 bytes give bytes 0 to 2
    // and 2 to 4. A 48-byte master secret splits cleanly into 24 and 24.
    const int half = (SecretLength + 1) / 2;
    PHash(false, Secret, half, seed, Out, OutLength);
    PHash(true, Secret + (SecretLength - half), half, seed, Out, OutLength);
}

// The SSL 3.0 counterpart of TlsPRF. Each round yields 16 bytes, MD5(secret + SHA1(salt + secret +
// seed)), and only the salt changes between rounds. The last round may be used in part.
void SSL3Expand(const std::uint8_t* Secret, int SecretLength, const std::uint8_t* Seed, int SeedLength,
                std::uint8_t* Out, int OutLength)
{
    int done = 0;
    for (int round = 1; done < OutLength; ++round) {
        // The salt is "A" in round 1, "BB" in round 2, "CCC" in round 3. A 48-byte master secret
        // takes three rounds, the largest key block of 136 bytes takes nine.
        const std::string salt(std::size_t(round), char('A' + round - 1));
        TSHA1Context sha;
        SHA1Init(sha);
        SHA1Update(sha, salt.data(), std::uint32_t(salt.size()));
        SHA1Update(sha, Secret, std::uint32_t(SecretLength));
        SHA1Update(sha, Seed, std::uint32_t(SeedLength));
        const TSHA1Digest inner = SHA1Final(sha);
        TMD5Context md5;
        MD5Init(md5);
        MD5Update(md5, Secret, std::uint32_t(SecretLength));
        MD5Update(md5, inner.data(), 20);
        const TMD5Digest block = MD5Final(md5);
        const int take = std::min(16, OutLength - done);
        std::memcpy(Out + done, block.data(), std::size_t(take));
        done += take;
    }
}

namespace {

// hash(secret + pad2 + hash(secret + pad1 + header + data)), with MD5's 48 or SHA-1's 40 pad bytes.
template <class Context, class Digest>
void PaddedMac(void (*init)(Context&), void (*update)(Context&, const void*, std::uint32_t),
               Digest (*finish)(Context&), std::uint32_t padLength, const std::uint8_t* Secret, int SecretLength,
               const std::uint8_t* header, const std::uint8_t* Data, int Length, std::uint8_t* Out)
{
    // Both arrays have MD5's size; for SHA-1 only the first 40 bytes are fed in through padLength.
    std::uint8_t pad1[48], pad2[48];
    std::memset(pad1, 0x36, sizeof pad1);
    std::memset(pad2, 0x5C, sizeof pad2);
    Context c;
    init(c);
    update(c, Secret, std::uint32_t(SecretLength));
    update(c, pad1, padLength);
    // The 11 bytes are the sequence number (8), the content type (1) and the length (2), as
    // SSL3RecordMAC lays them out.
    update(c, header, 11);
    update(c, Data, std::uint32_t(Length));
    const Digest inner = finish(c);
    init(c);
    update(c, Secret, std::uint32_t(SecretLength));
    update(c, pad2, padLength);
    update(c, inner.data(), std::uint32_t(inner.size()));
    const Digest outer = finish(c);
    std::memcpy(Out, outer.data(), outer.size());
}

} // namespace

// Builds the header and picks the hash. The protocol version is not part of this header, unlike in
// the TLS branch of ComputeMAC. Any value other than MD5 is treated as SHA-1, so callers must
// leave out suites without a MAC first. Out receives 16 or 20 bytes.
void SSL3RecordMAC(std::uint8_t MAC, const std::uint8_t* Secret, int SecretLength, std::uint64_t Sequence,
                   std::uint8_t Type, const std::uint8_t* Data, int Length, std::uint8_t* Out)
{
    std::uint8_t header[11];
    // Most significant byte first: sequence 258 ends in the bytes 1 and 2.
    for (int i = 0; i < 8; ++i)
        header[i] = std::uint8_t(Sequence >> (56 - 8 * i));
    header[8] = Type;
    header[9] = std::uint8_t(Length >> 8);
    header[10] = std::uint8_t(Length);
    if (MAC == SC_MAC_MD5)
        PaddedMac(MD5Init, MD5Update, MD5Final, 48, Secret, SecretLength, header, Data, Length, Out);
    else
        PaddedMac(SHA1Init, SHA1Update, SHA1Final, 40, Secret, SecretLength, header, Data, Length, Out);
}

// ---- engine life cycle ----

void TScSecureClient::ResetSSL3Engine(bool Tls)
{
    TScSSL3EngineState& e = Engine(Tls);
    // A session that may be resumed keeps its identifier, master secret and suite.
    TScSSL3EngineState fresh;
    std::memcpy(fresh.SessionId, e.SessionId, sizeof fresh.SessionId);
    fresh.SessionIdLength = e.SessionIdLength;
    std::memcpy(fresh.Master, e.Master, sizeof fresh.Master);
    fresh.Suite = e.Suite;
    // Replacing the whole object puts ciphers, sequence numbers, randoms and the key flags back to
    // their initial values, so no key of an earlier connection stays active.
    e = std::move(fresh);
    e.Offered = BuildOfferedSuites(Tls ? TLSSuiteTable() : SSL3SuiteTable(), enabledSuites_);
    // Both engines go idle, whichever one is being reset, because a connection may start with both
    // waiting and end with one.
    ssl3_.HandshakeState = TScHandshakeState::Idle;
    tls_.HandshakeState = TScHandshakeState::Idle;
    framingFamily_ = TScFramingFamily::SSL3;
    framingMode_ = Tls ? TScFramingMode::TlsRecords : TScFramingMode::Records;
    TranscriptReset();
    handshake_.clear();
    recordPhase_ = 0;
    fill_ = 0;
    // Five bytes are a record header: type, two version bytes and two length bytes, the same ones
    // SendSSL3Record writes.
    needed_ = 5;
    version_ = Tls ? TScVersion::scTLS1 : TScVersion::scSSL3;
    serverKeyTaken_ = false;
    serverCertificate_.reset();
}

void TScSecureClient::SendSSL3ClientHello(bool Tls, bool AskForTls)
{
    TScSSL3EngineState& e = Engine(Tls);
    if (AskForTls) {
        // Both engines wait for the answer; the record version of the answer picks one.
        TScSSL3EngineState& t = tls_;
        TScSSL3EngineState fresh;
        std::memcpy(fresh.SessionId, t.SessionId, sizeof fresh.SessionId);
        fresh.SessionIdLength = t.SessionIdLength;
        std::memcpy(fresh.Master, t.Master, sizeof fresh.Master);
        fresh.Suite = t.Suite;
        t = std::move(fresh);
        t.Offered = BuildOfferedSuites(TLSSuiteTable(), enabledSuites_);
    }
    std::uint8_t random[32];
    int start = 0;
    if (Tls) {
        // Seconds since 1970 by the local clock, as the wall clock shows them.
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        // tm_gmtoff is the zone's distance from UTC in seconds, so a clock two hours ahead adds
        // 7200. The sum is cut to 32 bits and written most significant byte first; the other 28
        // bytes are random. SSL 3.0 hellos have no time and use 32 random bytes.
        const std::uint32_t t = std::uint32_t(now + local.tm_gmtoff);
        random[0] = std::uint8_t(t >> 24);
        random[1] = std::uint8_t(t >> 16);
        random[2] = std::uint8_t(t >> 8);
        random[3] = std::uint8_t(t);
        start = 4;
    }
    for (int i = start; i < 32; ++i)
        random[i] = std::uint8_t(GlobalRandomBelow(0));
    // Kept because the master secret, the key block and the check of the server's key signature
    // all hash this value again.
    std::memcpy(e.ClientRandom, random, 32);
    if (AskForTls)
        std::memcpy(tls_.ClientRandom, random, 32);

    std::vector<std::uint8_t> body;
    body.push_back(3);
    body.push_back((Tls || AskForTls) ? 1 : 0);
    body.insert(body.end(), random, random + 32);
    const TScSSL3EngineState& idOwner = AskForTls ? tls_ : e;
    // The identifier must come from the engine that would resume the session, which is the TLS one
    // when TLS is asked for. A zero length byte instead requests a new session with a full
    // handshake.
    if (resumeRequested_ && idOwner.SessionIdLength > 0) {
        body.push_back(std::uint8_t(idOwner.SessionIdLength));
        body.insert(body.end(), idOwner.SessionId, idOwner.SessionId + idOwner.SessionIdLength);
    } else {
        body.push_back(0);
    }
    // The field counts bytes, two per suite: ten suites are announced as 20.
    Put16(body, e.Offered.size() * 2);
    for (const TScSuiteRow& row : e.Offered) {
        body.push_back(row.Code[0]);
        body.push_back(row.Code[1]);
    }
    // A list with one entry, method 0, which is no compression. HandleServerHello accepts no other
    // answer.
    body.push_back(1);
    body.push_back(0);
    SendSSL3Handshake(Tls, kClientHello, body.data(), int(body.size()));
    e.HandshakeState = TScHandshakeState::ClientHelloSent;
    if (AskForTls) {
        tls_.HandshakeState = TScHandshakeState::ClientHelloSent;
        // Set after sending, so that the next record header is read for its version before an
        // engine is chosen.
        framingMode_ = TScFramingMode::AwaitVersion;
    }
}

// ---- sending ----

void TScSecureClient::SendSSL3Record(bool Tls, TScContentType ContentType, const std::uint8_t* Data, int Length)
{
    TScSSL3EngineState& e = Engine(Tls);
    // The record is built in place in send_: five header bytes, the data, then MAC and padding,
    // all encrypted together except the header. The buffer must therefore have room for a full
    // fragment plus these additions.
    std::uint8_t* out = send_.data();
    if (Length < 0 || Length > kMaxFragment)
        throw EScSecureClientError("Invalid record size");
    // A move rather than a copy, so Data may overlap the send buffer.
    std::memmove(out + 5, Data, std::size_t(Length));
    int total = Length;
    // Until ActivateWriteKeys has run, records leave in the clear and are not counted. That covers
    // the first hello up to and including the first ChangeCipherSpec.
    if (e.WriteActive) {
        const TScSuiteRow& row = e.WriteSuite;
        const int macLength = MACSize(row.MAC);
        if (macLength > 0) {
            // The MAC covers the plaintext and is taken before padding and encryption.
            // ProcessSSL3Record undoes the steps in the reverse order.
            ComputeMAC(Tls, row, e.ClientMACSecret, e.WriteSequence, ContentType, out + 5, Length,
                       out + 5 + Length);
            total += macLength;
        }
        const int block = e.WriteCipher.BlockSize();
        if (block > 0) {
            // At least one byte is added, because the last byte must tell the receiver the padding
            // length. With 8-byte blocks a total of 21 gets three bytes of value 2; a total of 24
            // gets eight bytes of value 7.
            const int pad = block - total % block;
            std::memset(out + 5 + total, pad - 1, std::size_t(pad));
            total += pad;
        }
        e.WriteCipher.Process(out + 5, std::uint32_t(total));
        // The number is never transmitted. Both sides count records under the current keys, so
        // skipping or repeating a step here would make the server's next MAC check fail.
        ++e.WriteSequence;
    }
    out[0] = std::uint8_t(ContentType);
    out[1] = 3;
    // The SSL 3.0 engine writes 3.0 on every record, also when its hello asks for TLS.
    out[2] = Tls ? 1 : 0;
    // The length on the wire includes MAC and padding, while the length inside the MAC is that of
    // the data alone.
    out[3] = std::uint8_t(total >> 8);
    out[4] = std::uint8_t(total);
    SendRaw(out, 5 + total);
}

// Adds the 4-byte message header, hashes the message and sends it in one or more records.
void TScSecureClient::SendSSL3Handshake(bool Tls, std::uint8_t Type, const std::uint8_t* Body, int Length)
{
    std::vector<std::uint8_t> msg;
    msg.reserve(std::size_t(Length) + 4);
    msg.push_back(Type);
    Put24(msg, std::size_t(Length));
    msg.insert(msg.end(), Body, Body + Length);
    // The transcript takes the whole message once, without record headers, so splitting does not
    // affect it. For a Finished message this happens after its value has been computed, so the
    // message does not cover itself.
    TranscriptAppend(msg.data(), int(msg.size()));
    // A body of 20000 bytes makes a message of 20004, sent as records of 16384 and 3620 bytes.
    for (std::size_t pos = 0; pos < msg.size(); pos += kMaxFragment) {
        const int n = int(std::min<std::size_t>(kMaxFragment, msg.size() - pos));
        SendSSL3Record(Tls, TScContentType::Handshake, msg.data() + pos, n);
    }
}

void TScSecureClient::SendSSL3Alert(bool Tls, bool Fatal, TScAlert Code)
{
    // The two protocols have different alert sets. A negative number means this one has no such
    // alert; nothing is sent then, but the close below still applies.
    const int description = Tls ? TlsAlertDescription(Code) : SSL3AlertDescription(Code);
    if (description >= 0) {
        const std::uint8_t alert[2] = {std::uint8_t(Fatal ? 2 : 1), std::uint8_t(description)};
        SendSSL3Record(Tls, TScContentType::Alert, alert, 2);
    }
    // A close_notify warning ends the connection from this side as soon as it has been sent. Fatal
    // alerts leave the closing to the caller.
    if (!Fatal && Code == TScAlert::CloseNotify)
        DoCloseConnection(TScCloseReason::crClose);
}

void TScSecureClient::SendSSL3ChangeCipherSpec(bool Tls)
{
    TScSSL3EngineState& e = Engine(Tls);
    const std::uint8_t one = 1;
    // This record must go out under the old write state, since it tells the server that the next
    // one uses the new keys. It is not a handshake message and stays out of the transcript.
    SendSSL3Record(Tls, TScContentType::ChangeCipherSpec, &one, 1);
    e.HandshakeState = TScHandshakeState::ChangeCipherSpecSent;
    // In a resumed handshake HandleServerChangeCipherSpec has already derived the keys, because
    // there the server switches first. SendClientFlight clears the flag, so a full handshake
    // derives them here.
    if (!e.KeysDerived)
        DeriveKeys(Tls);
    ActivateWriteKeys(Tls);
}

// Must follow SendSSL3ChangeCipherSpec, so that Finished is the first message under the new keys.
// The buffer fits both forms: 12 bytes for TLS, 16 + 20 = 36 for SSL 3.0.
void TScSecureClient::SendSSL3Finished(bool Tls)
{
    std::uint8_t finished[36];
    int length = 0;
    ComputeFinished(Tls, false, finished, length);
    SendSSL3Handshake(Tls, kFinished, finished, length);
}

// ---- key material ----

void TScSecureClient::ComputeMAC(bool Tls, const TScSuiteRow& Row, const std::uint8_t* Secret,
                                 std::uint64_t Sequence, TScContentType Type, const std::uint8_t* Data, int Length,
                                 std::uint8_t* Out)
{
    const int secretLength = MACSize(Row.MAC);
    if (!Tls) {
        SSL3RecordMAC(Row.MAC, Secret, secretLength, Sequence, std::uint8_t(Type), Data, Length, Out);
        return;
    }
    // The HMAC functions take one contiguous buffer, so header and data are joined in a member
    // that keeps its storage between records. The 13 bytes are sequence (8), type (1), version 3.1
    // (2) and length (2).
    macInput_.resize(13 + std::size_t(Length));
    for (int i = 0; i < 8; ++i)
        macInput_[std::size_t(i)] = std::uint8_t(Sequence >> (56 - 8 * i));
    macInput_[8] = std::uint8_t(Type);
    macInput_[9] = 3;
    macInput_[10] = 1;
    // Length of the plaintext without MAC and padding. When reading, it is therefore known only
    // after the padding has been removed.
    macInput_[11] = std::uint8_t(Length >> 8);
    macInput_[12] = std::uint8_t(Length);
    std::memcpy(macInput_.data() + 13, Data, std::size_t(Length));
    const std::string key(reinterpret_cast<const char*>(Secret), std::size_t(secretLength));
    if (Row.MAC == SC_MAC_MD5) {
        TMD5Digest d;
        HMACMD5OfBuffer(macInput_.data(), std::uint32_t(macInput_.size()), key, d);
        std::memcpy(Out, d.data(), 16);
    } else {
        TSHA1Digest d;
        HMACSHA1OfBuffer(macInput_.data(), std::uint32_t(macInput_.size()), key, d);
        std::memcpy(Out, d.data(), 20);
    }
}

void TScSecureClient::DeriveMasterSecret(bool Tls)
{
    TScSSL3EngineState& e = Engine(Tls);
    std::uint8_t seed[64];
    // Client random first here, server random first in DeriveKeys. Both sides must use the same
    // order, or their secrets differ and the Finished check fails.
    std::memcpy(seed, e.ClientRandom, 32);
    std::memcpy(seed + 32, e.ServerRandom, 32);
    if (Tls)
        TlsPRF(e.PreMaster.data(), int(e.PreMaster.size()), "master secret", seed, 64, e.Master, 48);
    else
        SSL3Expand(e.PreMaster.data(), int(e.PreMaster.size()), seed, 64, e.Master, 48);
    // The pre-master secret has served its purpose.
    std::fill(e.PreMaster.begin(), e.PreMaster.end(), 0);
}

void TScSecureClient::DeriveKeys(bool Tls)
{
    // Needs the master secret, both randoms and the chosen suite. The results are parked in the
    // New fields, so records already under way keep their old keys until ActivateWriteKeys or
    // ActivateReadKeys switches one direction.
    TScSSL3EngineState& e = Engine(Tls);
    const TScSuiteRow& row = e.Suite;
    const int macLength = MACSize(row.MAC);
    const int keyLength = row.KeyLength;
    const int ivLength = row.IVLength;
    const int size = 2 * (macLength + keyLength + ivLength);
    // Room for the largest case, a 20-byte MAC secret, a 32-byte key and a 16-byte IV for each
    // side, 136 bytes. SHA-1 with a 16-byte key and an 8-byte IV uses 2 * (20 + 16 + 8) = 88 of
    // them.
    std::uint8_t block[2 * (20 + 32 + 16)];
    std::uint8_t seed[64];
    std::memcpy(seed, e.ServerRandom, 32);
    std::memcpy(seed + 32, e.ClientRandom, 32);
    if (Tls)
        TlsPRF(e.Master, 48, "key expansion", seed, 64, block, size);
    else
        SSL3Expand(e.Master, 48, seed, 64, block, size);
    // The block is cut in a fixed order: MAC secrets, keys, IVs, with the client's part before the
    // server's in each pair. Lengths of zero just take nothing.
    const std::uint8_t* p = block;
    std::memcpy(e.NewClientMAC, p, std::size_t(macLength));
    p += macLength;
    std::memcpy(e.NewServerMAC, p, std::size_t(macLength));
    p += macLength;
    std::memcpy(e.NewClientKey, p, std::size_t(keyLength));
    p += keyLength;
    std::memcpy(e.NewServerKey, p, std::size_t(keyLength));
    p += keyLength;
    std::memcpy(e.NewClientIV, p, std::size_t(ivLength));
    p += ivLength;
    std::memcpy(e.NewServerIV, p, std::size_t(ivLength));
    e.NewKeyLength = keyLength;

    // Export suites take only a short key from the block and stretch it to 16 bytes together with
    // the public randoms. The IVs cut above are replaced too.
    if (row.Export) {
        std::uint8_t crsr[64], srcr[64];
        std::memcpy(crsr, e.ClientRandom, 32);
        std::memcpy(crsr + 32, e.ServerRandom, 32);
        std::memcpy(srcr, e.ServerRandom, 32);
        std::memcpy(srcr + 32, e.ClientRandom, 32);
        std::uint8_t clientKey[16], serverKey[16];
        if (Tls) {
            TlsPRF(e.NewClientKey, keyLength, "client write key", crsr, 64, clientKey, 16);
            TlsPRF(e.NewServerKey, keyLength, "server write key", crsr, 64, serverKey, 16);
            std::uint8_t ivs[32];
            // The secret is empty, so these IVs depend on the public randoms alone. Client and
            // server halves are cut from one output of twice the IV length.
            TlsPRF(nullptr, 0, "IV block", crsr, 64, ivs, 2 * ivLength);
            std::memcpy(e.NewClientIV, ivs, std::size_t(ivLength));
            std::memcpy(e.NewServerIV, ivs + ivLength, std::size_t(ivLength));
        } else {
            // SSL 3.0 stretches with a plain MD5 of the short key and the randoms. The client's
            // values use client random first, the server's the opposite order, while the TLS
            // branch uses one order and tells the sides apart by label.
            auto md5Of = [](const std::uint8_t* a, int an, const std::uint8_t* b, int bn) {
                TMD5Context c;
                MD5Init(c);
                MD5Update(c, a, std::uint32_t(an));
                MD5Update(c, b, std::uint32_t(bn));
                return MD5Final(c);
            };
            const TMD5Digest ck = md5Of(e.NewClientKey, keyLength, crsr, 64);
            const TMD5Digest sk = md5Of(e.NewServerKey, keyLength, srcr, 64);
            std::memcpy(clientKey, ck.data(), 16);
            std::memcpy(serverKey, sk.data(), 16);
            // The second part is empty, so this hashes just the randoms.
            const TMD5Digest civ = md5Of(crsr, 64, nullptr, 0);
            const TMD5Digest siv = md5Of(srcr, 64, nullptr, 0);
            std::memcpy(e.NewClientIV, civ.data(), std::size_t(std::min(ivLength, 16)));
            std::memcpy(e.NewServerIV, siv.data(), std::size_t(std::min(ivLength, 16)));
        }
        // The stretched keys are 16 bytes long in both branches, but a DES cipher takes only the
        // first 8. The length set here, not the suite's short one, is what the ciphers are started
        // with.
        e.NewKeyLength = row.Cipher == SC_CIPHER_DES ? 8 : 16;
        std::memcpy(e.NewClientKey, clientKey, 16);
        std::memcpy(e.NewServerKey, serverKey, 16);
    }
    e.KeysDerived = true;
}

// Copies the suite as well as the keys: during a renegotiation Suite already holds the new choice
// while records still go out under WriteSuite.
void TScSecureClient::ActivateWriteKeys(bool Tls)
{
    TScSSL3EngineState& e = Engine(Tls);
    e.WriteSuite = e.Suite;
    std::memcpy(e.ClientMACSecret, e.NewClientMAC, sizeof e.ClientMACSecret);
    e.WriteCipher.Init(e.Suite.Cipher, e.NewClientKey, e.NewKeyLength, e.NewClientIV, true);
    // Counting restarts with each new set of keys, so the Finished message that follows is record
    // 0.
    e.WriteSequence = 0;
    e.WriteActive = true;
}

// The reading side switches on its own, when the server's ChangeCipherSpec arrives. The server's
// keys are used and the cipher is set up to decrypt.
void TScSecureClient::ActivateReadKeys(bool Tls)
{
    TScSSL3EngineState& e = Engine(Tls);
    e.ReadSuite = e.Suite;
    std::memcpy(e.ServerMACSecret, e.NewServerMAC, sizeof e.ServerMACSecret);
    e.ReadCipher.Init(e.Suite.Cipher, e.NewServerKey, e.NewKeyLength, e.NewServerIV, false);
    e.ReadSequence = 0;
    e.ReadActive = true;
}

void TScSecureClient::ComputeFinished(bool Tls, bool Server, std::uint8_t* Out, int& OutLength)
{
    TScSSL3EngineState& e = Engine(Tls);
    if (Tls) {
        // Finishing a hash ends its context, so copies are used here and in the SSL 3.0 branch.
        // The running transcript must go on, because later messages are added to it.
        TMD5Context md5 = transcriptMD5_;
        TSHA1Context sha = transcriptSHA1_;
        std::uint8_t seed[36];
        const TMD5Digest m = MD5Final(md5);
        const TSHA1Digest s = SHA1Final(sha);
        std::memcpy(seed, m.data(), 16);
        std::memcpy(seed + 16, s.data(), 20);
        // The different labels keep one side's Finished from being accepted as the other's.
        TlsPRF(e.Master, 48, Server ? "server finished" : "client finished", seed, 36, Out, 12);
        OutLength = 12;
        return;
    }
    // Four characters are hashed, without the terminating zero.
    const char* sender = Server ? "SRVR" : "CLNT";
    std::uint8_t pad1[48], pad2[48];
    std::memset(pad1, 0x36, sizeof pad1);
    std::memset(pad2, 0x5C, sizeof pad2);
    // The value is hash(master + pad2 + hash(transcript + sender + master + pad1)), computed once
    // with MD5 and once with SHA-1 and joined to 36 bytes.
    TMD5Context md5 = transcriptMD5_;
    MD5Update(md5, sender, 4);
    MD5Update(md5, e.Master, 48);
    MD5Update(md5, pad1, 48);
    const TMD5Digest innerMD5 = MD5Final(md5);
    MD5Init(md5);
    MD5Update(md5, e.Master, 48);
    MD5Update(md5, pad2, 48);
    MD5Update(md5, innerMD5.data(), 16);
    const TMD5Digest outerMD5 = MD5Final(md5);
    TSHA1Context sha = transcriptSHA1_;
    SHA1Update(sha, sender, 4);
    SHA1Update(sha, e.Master, 48);
    // SHA-1 takes 40 pad bytes where MD5 takes 48, the same rule as in the record MAC.
    SHA1Update(sha, pad1, 40);
    const TSHA1Digest innerSHA = SHA1Final(sha);
    SHA1Init(sha);
    SHA1Update(sha, e.Master, 48);
    SHA1Update(sha, pad2, 40);
    SHA1Update(sha, innerSHA.data(), 20);
    const TSHA1Digest outerSHA = SHA1Final(sha);
    std::memcpy(Out, outerMD5.data(), 16);
    std::memcpy(Out + 16, outerSHA.data(), 20);
    OutLength = 36;
}

// ---- receiving ----

void TScSecureClient::MACFailure(bool Tls)
{
    // The alert goes first, while the connection can still carry it. The abort flag is set before
    // the throw, so a later record only leads to closing.
    SendSSL3Alert(Tls, true, TScAlert::BadRecordMac);
    abort_ = true;
    openPending_ = false;
    if (Tls)
        active_ = false;
    else
        DoCloseConnection(TScCloseReason::crError);
    // ProcessSSL3Record relies on this throw: it has no return after its calls and would otherwise
    // go on with unchecked lengths.
    throw EScSecureClientError("Invalid MAC");
}

void TScSecureClient::ProcessSSL3Record(bool Tls, std::uint8_t* Body, int Length, TScContentType Type)
{
    if (abort_) {
        DoCloseConnection(TScCloseReason::crError);
        Close(false);
        return;
    }
    TScSSL3EngineState& e = Engine(Tls);
    const std::uint8_t* content = Body;
    int contentLength = Length;
    if (e.ReadActive) {
        const TScSuiteRow& row = e.ReadSuite;
        const int block = e.ReadCipher.BlockSize();
        // An empty record must be refused here too, because the padding length is read from
        // Body[Length - 1].
        if (block > 0 && (Length == 0 || Length % block != 0))
            MACFailure(Tls); // cannot even be decrypted
        // Decrypts in place, so content, which points to the same bytes, now shows the plaintext.
        e.ReadCipher.Process(Body, std::uint32_t(Length));
        int padding = 0;
        if (block > 0) {
            // Counts the length byte itself: a last byte of 2 means three bytes of padding. SSL
            // 3.0 allows at most one block, TLS up to 256 bytes. Without a block cipher padding
            // stays 0.
            padding = Body[Length - 1] + 1;
            if (!Tls && padding > block) {
                SendSSL3Alert(Tls, true, TScAlert::CloseNotify);
                abort_ = true;
                DoCloseConnection(TScCloseReason::crError);
                throw EScSecureClientError("Decryption error");
            }
        }
        const int macLength = MACSize(row.MAC);
        // Keeps the content length from going negative. With a 20-byte MAC and 24 decrypted bytes,
        // padding of 4 leaves an empty record and 5 is refused.
        if (Length < macLength + padding)
            MACFailure(Tls);
        contentLength = Length - macLength - padding;
        // The verdicts are collected, so the MAC is computed even when the TLS padding is wrong
        // and both faults end in the same alert.
        bool good = true;
        if (Tls) {
            // Every padding byte repeats the padding length.
            for (int i = Length - padding; i < Length; ++i)
                good &= Body[i] == Body[Length - 1];
        }
        if (macLength > 0) {
            std::uint8_t mac[20];
            ComputeMAC(Tls, row, e.ServerMACSecret, e.ReadSequence, Type, Body,
                       contentLength, mac);
            good &= SameBytes(mac, Body + contentLength, macLength);
        }
        if (!good)
            MACFailure(Tls);
        ++e.ReadSequence;
    }
    switch (Type) {
    case TScContentType::ChangeCipherSpec:
        // A handshake message may not straddle the change of keys, so unfinished bytes in the
        // reassembly buffer are an error, as is anything but a single byte of value 1.
        if (contentLength != 1 || content[0] != 1 || !handshake_.empty()) {
            FailSession(TScAlert::UnexpectedMessage);
            return;
        }
        HandleServerChangeCipherSpec(Tls);
        break;
    case TScContentType::Alert: {
        const bool warning = contentLength >= 1 && content[0] == 1;
        // Under SSL 3.0 too, the server's close_notify is the orderly end of its data: servers end
        // every answer that runs until the close with it, and an error there would fail them all.
        const bool closeNotify = warning && contentLength >= 2 && content[1] == 0;
        closeNotifyReceived_ = closeNotify;
        // An alert of either level ends the session here. The level decides only how the close is
        // reported: under TLS a warning counts as orderly, under SSL 3.0 only close_notify does.
        abort_ = true;
        openPending_ = false;
        DoCloseConnection((Tls && warning) || closeNotify ? TScCloseReason::crClose : TScCloseReason::crError);
        break;
    }
    case TScContentType::Handshake:
        ProcessSSL3Handshake(Tls, content, contentLength);
        break;
    case TScContentType::ApplicationData: // only inside an established session
        // While a renegotiation runs the state is no longer Established, yet the server may still
        // send data under the current keys, hence the second flag.
        if (!active_ || (e.HandshakeState != TScHandshakeState::Established && !renegotiating_)) {
            FailSession(TScAlert::UnexpectedMessage);
            return;
        }
        // An empty record is legal and has passed the MAC check and been counted; there is just
        // nothing to deliver.
        if (contentLength > 0)
            DoData(content, contentLength);
        break;
    }
}

void TScSecureClient::HandleServerChangeCipherSpec(bool Tls)
{
    TScSSL3EngineState& e = Engine(Tls);
    // Only where the server's keys can exist: after the client's Finished, or right after a hello that
    // resumed a session.
    const bool resuming = resumeRequested_ && e.HandshakeState == TScHandshakeState::ServerHelloReceived;
    if (e.HandshakeState != TScHandshakeState::FinishedSent && !resuming) {
        FailSession(TScAlert::UnexpectedMessage);
        return;
    }
    // When resuming, the server changes its cipher before the client does, so the keys must be
    // made now, from the kept master secret and the new randoms. In a full handshake the client's
    // own ChangeCipherSpec has made them.
    if (resuming)
        DeriveKeys(Tls);
    ActivateReadKeys(Tls);
    e.HandshakeState = TScHandshakeState::ServerChangeCipherSpecReceived;
}

// Joins handshake bytes across records, since one record may hold several messages and one message
// may span several records. An incomplete tail waits in handshake_ for the next call.
void TScSecureClient::ProcessSSL3Handshake(bool Tls, const std::uint8_t* Data, int Length)
{
    if (handshake_.size() + std::size_t(Length) > std::size_t(BufferSize)) {
        handshake_.clear();
        FailSession(TScAlert::HandshakeFailure);
        return;
    }
    handshake_.insert(handshake_.end(), Data, Data + Length);
    std::size_t pos = 0;
    while (handshake_.size() - pos >= 4) {
        const std::uint8_t* m = handshake_.data() + pos;
        // The length has three bytes and excludes the 4-byte header: 0, 1, 2 means 258.
        const std::size_t length = (std::size_t(m[1]) << 16) | (std::size_t(m[2]) << 8) | m[3];
        // Refused as soon as the header is known, as a message this long could never be completed
        // within the buffer limit.
        if (length > std::size_t(BufferSize) - 4) {
            handshake_.clear();
            FailSession(TScAlert::HandshakeFailure);
            return;
        }
        if (handshake_.size() - pos - 4 < length)
            break;
        // The message is handled from a copy: handling may send, fail or start over.
        const std::vector<std::uint8_t> message(m, m + 4 + length);
        pos += 4 + length;
        const bool goOn = HandleSSL3Message(Tls, message[0], message.data() + 4, int(length), message.data(),
                                            int(message.size()));
        // False means the handler has failed the session or finished the handshake. Bytes still
        // waiting belong to no valid next step and are dropped.
        if (!goOn || abort_) {
            handshake_.clear();
            return;
        }
    }
    // Removes only what was handled; pos is the start of the first incomplete message.
    handshake_.erase(handshake_.begin(), handshake_.begin() + std::ptrdiff_t(pos));
}

bool TScSecureClient::HandleSSL3Message(bool Tls, std::uint8_t Type, const std::uint8_t* Body, int Length,
                                        const std::uint8_t* Whole, int WholeLength)
{
    // The return value tells ProcessSSL3Handshake whether to go on with the next message. Each
    // case first checks the state, so a message out of order never reaches its handler.
    TScSSL3EngineState& e = Engine(Tls);
    const TScHandshakeState state = e.HandshakeState;
    // Relies on the states being declared in handshake order. Before the server's hello the wish
    // to resume is not yet an agreement; HandleServerHello clears the flag if the server declines.
    const bool resuming = resumeRequested_ && state >= TScHandshakeState::ServerHelloReceived;
    auto unexpected = [&] {
        FailSession(TScAlert::UnexpectedMessage);
        return false;
    };
    // Hashed before handling, so the client's flight sent from within ServerHelloDone already
    // covers that message. The server's Finished has to be checked against the transcript without
    // itself, and a HelloRequest never counts.
    if (Type != kFinished && Type != kHelloRequest)
        TranscriptAppend(Whole, WholeLength);
    switch (Type) {
    case kHelloRequest:
        // Honoured only in an established session; during a handshake it means nothing.
        if (state == TScHandshakeState::Established && active_ && !renegotiating_) {
            if (!renegotiationAllowed_) {
                // The SSL 3.0 engine ends the session on a refused request. TLS has a warning for
                // it, and the session goes on.
                if (!Tls) {
                    FailSession(TScAlert::HandshakeFailure);
                    return false;
                }
                SendSSL3Alert(Tls, false, TScAlert::NoRenegotiation);
                return true;
            }
            renegotiating_ = true;
            // The new handshake hashes only its own messages, starting with the hello sent below.
            // The active read and write keys stay in use until each side sends its
            // ChangeCipherSpec.
            TranscriptReset();
            e.KeysDerived = false;
            e.CertificateRequested = false;
            serverKeyTaken_ = false;
            serverCertificate_.reset();
            SendSSL3ClientHello(Tls, false);
        }
        return true;
    case kServerHello:
        if (state != TScHandshakeState::ClientHelloSent)
            return unexpected();
        return HandleServerHello(Tls, Body, Length);
    case kCertificate: {
        if (state != TScHandshakeState::ServerHelloReceived || resuming || e.Suite.KeyExchange == SC_KX_DH_ANON || e.Suite.KeyExchange == SC_KX_NONE)
            return unexpected();
        e.HandshakeState = TScHandshakeState::ServerCertificateReceived;
        if (Length < 3)
            return unexpected();
        // The list has its own 3-byte length and must fill the message exactly. One certificate of
        // 500 bytes gives a list length of 503 and a message length of 506.
        const int total = (Body[0] << 16) | (Body[1] << 8) | Body[2];
        if (total != Length - 3) {
            FailSession(TScAlert::BadCertificate);
            return false;
        }
        // The entries point into the message and are not copied, so they are valid only while Body
        // is.
        std::vector<std::pair<const std::uint8_t*, int>> chain;
        int pos = 3;
        while (pos < Length) {
            if (Length - pos < 3) {
                FailSession(TScAlert::BadCertificate);
                return false;
            }
            const int size = (Body[pos] << 16) | (Body[pos + 1] << 8) | Body[pos + 2];
            pos += 3;
            if (size > Length - pos) {
                FailSession(TScAlert::BadCertificate);
                return false;
            }
            chain.emplace_back(Body + pos, size);
            pos += size;
        }
        return HandleServerChain(chain);
    }
    case kServerKeyExchange:
        // Signed parameters need the certificate first; only anonymous ones come right after the hello.
        if (resuming || state != (e.Suite.KeyExchange == SC_KX_DH_ANON ? TScHandshakeState::ServerHelloReceived : TScHandshakeState::ServerCertificateReceived))
            return unexpected();
        return HandleServerKeyExchange(Tls, Body, Length);
    case kCertificateRequest:
        // The request may follow the certificate directly or come after the server's key exchange.
        // It does not change the state, so ServerHelloDone is accepted next from either.
        if ((state != TScHandshakeState::ServerCertificateReceived && state != TScHandshakeState::ServerKeyExchangeReceived) || resuming)
            return unexpected();
        return HandleCertificateRequest(Tls, Body, Length);
    case kServerHelloDone:
        // Accepted straight after the hello for suites that need neither certificate nor key
        // message. For an RSA suite BuildPreMasterAndKeyExchange then fails the session, because
        // no server key was taken.
        if ((state != TScHandshakeState::ServerHelloReceived && state != TScHandshakeState::ServerCertificateReceived && state != TScHandshakeState::ServerKeyExchangeReceived) || resuming)
            return unexpected();
        e.HandshakeState = TScHandshakeState::ServerHelloDoneReceived;
        return SendClientFlight(Tls);
    case kFinished:
        // Reaching this state takes a valid ChangeCipherSpec, so the message has been read under
        // the new keys.
        if (state != TScHandshakeState::ServerChangeCipherSpecReceived)
            return unexpected();
        HandleServerFinished(Tls, Body, Length);
        return false;
    default:
        if (!Tls) {
            FailSession(TScAlert::HandshakeFailure);
            return false;
        }
        SendSSL3Alert(Tls, true, TScAlert::UnexpectedMessage);
        abort_ = true;
        active_ = false;
        throw Exception("Can not connect to server, bad SSL handshake");
    }
}

bool TScSecureClient::HandleServerHello(bool Tls, const std::uint8_t* Body, int Length)
{
    TScSSL3EngineState& e = Engine(Tls);
    if (Length < 2) {
        FailSession(TScAlert::IllegalParameter);
        return false;
    }
    // The version must be exactly the engine's own. The older ones, 2.0 for the SSL 3.0 engine and
    // 3.0 for the TLS engine, get their own alert; anything else is an illegal parameter.
    const int version = (Body[0] << 8) | Body[1];
    if (!Tls && version == 0x0200) {
        FailSession(TScAlert::InsufficientSecurity);
        return false;
    }
    if (Tls && version == 0x0300) {
        FailSession(TScAlert::InsufficientSecurity);
        return false;
    }
    if (version != (Tls ? 0x0301 : 0x0300)) {
        FailSession(TScAlert::IllegalParameter);
        return false;
    }
    // version, random, identifier length, identifier, suite, compression method
    if (Length < 35 || Body[34] > 32 || Length < 35 + Body[34] + 3) {
        FailSession(TScAlert::IllegalParameter);
        return false;
    }
    // The length test has already covered the fields read from here on. The shortest hello is 35 +
    // 0 + 3 = 38 bytes with an empty identifier, the longest one needs 35 + 32 + 3 = 70.
    const int idLength = Body[34];
    const std::uint8_t* id = Body + 35;
    const std::uint8_t* code = id + idLength;
    const std::uint8_t compression = code[2];
    std::memcpy(e.ServerRandom, Body + 2, 32);
    // Another identifier, or none, means the server has not resumed the session. That is no error:
    // the handshake goes on as a full one, and the identifier is stored for next time.
    if (resumeRequested_ && (idLength != e.SessionIdLength || idLength == 0 ||
                             std::memcmp(id, e.SessionId, std::size_t(idLength)) != 0))
        resumeRequested_ = false;
    // Saved before Suite is overwritten, because a resumed session must continue with the suite it
    // was set up with.
    const TScSuiteRow previous = e.Suite;
    std::memcpy(e.SessionId, id, std::size_t(idLength));
    e.SessionIdLength = idLength;
    const TScSuiteRow* row = FindSuiteByCode(Tls ? TLSSuiteTable() : SSL3SuiteTable(), code[0], code[1]);
    if (!row) {
        // The flag is set first because the next call has to leave this function: row is null here
        // and is used below.
        abort_ = true;
        RaiseUnknownCipherSuiteCode(code, 2);
    }
    // The server must pick one of the suites offered (a resumed session keeps its own), must not pick
    // the suite without any protection and cannot ask for compression, which no engine has.
    const bool offered = std::any_of(e.Offered.begin(), e.Offered.end(),
                                     [&](const TScSuiteRow& r) { return r.Suite == row->Suite; });
    if (!offered || row->Suite == 0 || compression != 0 || (resumeRequested_ && previous.Suite != row->Suite)) {
        FailSession(TScAlert::IllegalParameter);
        return false;
    }
    e.Suite = *row;
    e.HandshakeState = TScHandshakeState::ServerHelloReceived;
    return true;
}

bool TScSecureClient::HandleServerKeyExchange(bool Tls, const std::uint8_t* Body, int Length)
{
    TScSSL3EngineState& e = Engine(Tls);
    int pos = 0;
    // Reads one number with a 2-byte length in front. It refuses an empty, zero or oversized value
    // and one that runs past the message. Afterwards pos stands behind the number, so at the end
    // it is also the length of the signed parameters.
    auto next = [&](PLInt& target) {
        if (Length - pos < 2)
            return false;
        const int n = (Body[pos] << 8) | Body[pos + 1];
        pos += 2;
        if (n == 0 || n > Length - pos || n > MaxServerKeyBytes)
            return false;
        BufferToLInt(target, Body + pos, n);
        pos += n;
        return !LNull(target);
    };
    const std::uint8_t kx = e.Suite.KeyExchange;
    bool ok = false;
    if (kx == SC_KX_DHE || kx == SC_KX_DH_ANON) {
        // The order is that of the message: prime, generator, server's public value. A failure
        // stops the reading at that point.
        ok = next(dhP_) && next(dhG_) && next(dhYs_);
        if (ok && !AcceptDHGroup(dhP_))
            return false;
        if (ok) {
            // Ys must lie strictly between 1 and P - 1, or the shared value is known to anybody.
            LIntHolder one, pMinusOne;
            LSub(dhP_, one.p, pMinusOne.p);
            ok = LGreater(dhYs_, one.p) && LGreater(pMinusOne.p, dhYs_);
        }
    } else if (kx == SC_KX_RSA) {
        // A temporary key of an export suite: held to the same rules as the certificate's.
        const int modulusAt = pos;
        ok = next(rsaModulus_) && next(rsaExponent_);
        if (ok) {
            // The raw bytes are picked out again for the key check. With a 64-byte modulus at
            // offset 0, the modulus is bytes 2 to 65, the exponent's length is at 66 and the
            // exponent starts at 4 + 64 = 68.
            const int modulusLength = (Body[modulusAt] << 8) | Body[modulusAt + 1];
            const TBytes n(Body + modulusAt + 2, Body + modulusAt + 2 + modulusLength);
            const TBytes e(Body + modulusAt + 4 + modulusLength, Body + pos);
            if (!AcceptRSAKey(n, e))
                return false;
        }
        // The temporary key has replaced the values in rsaModulus_ and rsaExponent_, so the
        // pre-master secret will be encrypted with it.
        serverKeyTaken_ = ok;
    }
    if (!ok) {
        FailSession(kx == SC_KX_DH ? TScAlert::UnexpectedMessage : TScAlert::IllegalParameter);
        return false;
    }
    // Parameters that are not signed by the certificate's key could come from anybody in between.
    if (kx != SC_KX_DH_ANON) {
        // Stays -1 when the length field is missing or promises more bytes than are left, and both
        // cases fail like a wrong signature.
        int sigLength = -1;
        if (Length - pos >= 2) {
            sigLength = (Body[pos] << 8) | Body[pos + 1];
            if (sigLength > Length - pos - 2)
                sigLength = -1;
        }
        if (sigLength < 0 || !VerifyServerKeySignature(Tls, Body, pos, Body + pos + 2, sigLength)) {
            FailSession(Tls ? TScAlert::DecryptError : TScAlert::HandshakeFailure);
            return false;
        }
    }
    e.HandshakeState = TScHandshakeState::ServerKeyExchangeReceived;
    return true;
}

// Hashes client random, server random and the raw parameter bytes. The randoms tie the signature
// to this handshake, so one recorded from another handshake does not fit. Without a certificate or
// signature the answer is false.
bool TScSecureClient::VerifyServerKeySignature(bool Tls, const std::uint8_t* Params, int ParamsLength,
                                               const std::uint8_t* Signature, int SignatureLength)
{
    TScSSL3EngineState& e = Engine(Tls);
    if (!serverCertificate_ || SignatureLength <= 0)
        return false;
    const TScX509Certificate& cert = *serverCertificate_;
    TMD5Context md5;
    MD5Init(md5);
    MD5Update(md5, e.ClientRandom, 32);
    MD5Update(md5, e.ServerRandom, 32);
    MD5Update(md5, Params, std::uint32_t(ParamsLength));
    TSHA1Context sha;
    SHA1Init(sha);
    SHA1Update(sha, e.ClientRandom, 32);
    SHA1Update(sha, e.ServerRandom, 32);
    SHA1Update(sha, Params, std::uint32_t(ParamsLength));
    const TMD5Digest md5Hash = MD5Final(md5);
    const TSHA1Digest shaHash = SHA1Final(sha);
    if (cert.GetPublicKeyAlgorithm() == SC_X509_ALG_RSA) {
        // PKCS #1 block type 1 over MD5 and SHA-1 of randoms and parameters, without an algorithm tag.
        TScPublicKey key;
        key.Kind = TScPublicKey::TKind::RSA;
        key.Modulus = cert.RSAModulus();
        key.Exponent = cert.RSAExponent();
        TBytes digest(md5Hash.begin(), md5Hash.end());
        // MD5 first, then SHA-1, 16 + 20 = 36 bytes. DSA signs the SHA-1 hash alone.
        digest.insert(digest.end(), shaHash.begin(), shaHash.end());
        return ScVerifyDigestSignature(key, digest, Signature, SignatureLength);
    }
    if (cert.GetPublicKeyAlgorithm() == SC_X509_ALG_DSA) {
        // DER SEQUENCE { INTEGER r, INTEGER s } over SHA-1 of randoms and parameters.
        TScPublicKey key;
        key.Kind = TScPublicKey::TKind::DSA;
        key.P = cert.DSAP();
        key.Q = cert.DSAQ();
        key.G = cert.DSAG();
        key.Y = cert.DSAY();
        return ScVerifyDigestSignature(key, TBytes(shaHash.begin(), shaHash.end()), Signature, SignatureLength);
    }
    // A certificate with any other kind of key cannot sign the parameters.
    return false;
}

bool TScSecureClient::HandleCertificateRequest(bool Tls, const std::uint8_t* Body, int Length)
{
    TScSSL3EngineState& e = Engine(Tls);
    // Only noted here. The certificates are sent by SendClientFlight once ServerHelloDone has
    // arrived.
    e.CertificateRequested = true;
    // This event takes precedence; when it is set, the single-certificate callback below is not
    // asked.
    if (OnCertificateNeededEx) {
        CollectClientCertificates();
        return true;
    }
    TClientCertificateType type = TClientCertificateType::ccRSA;
    if (Length >= 1) {
        // The count byte is limited to the bytes really present. Each entry overwrites the type,
        // so the last one decides: 2 followed by 1 gives ccRSA.
        const int count = std::min<int>(Body[0], Length - 1);
        for (int i = 0; i < count; ++i) {
            switch (Body[1 + i]) {
            case 2:
                type = TClientCertificateType::ccDSS;
                break;
            case 3:
                type = TClientCertificateType::ccRSADH;
                break;
            case 4:
                type = TClientCertificateType::ccDSSDH;
                break;
            default:
                type = TClientCertificateType::ccRSA;
                break;
            }
        }
    }
    std::vector<std::uint8_t> cert(4096), key(4096);
    // The sizes go in as capacities and come back as lengths. A certificate size of zero means
    // there is none to load.
    int certSize = 4096, keySize = 4096;
    DoCertificateNeeded(cert.data(), certSize, key.data(), keySize, type);
    // Checked before loading, so that a returned size beyond the 4096-byte buffers is never used
    // for reading, and a certificate without its key is refused.
    if (certSize > 0 && (keySize <= 0 || certSize > 4096 || keySize > 4096))
        throw EScSecureClientError("Invalid client certificate or private key");
    if (certSize > 0)
        LoadClientCertificate(cert.data(), certSize, key.data(), keySize);
    return true;
}

// Sets the pre-master secret and appends the matching message body for the chosen key exchange.
// After false the session has failed and the client's flight must stop.
bool TScSecureClient::BuildPreMasterAndKeyExchange(bool Tls, std::vector<std::uint8_t>& Body)
{
    TScSSL3EngineState& e = Engine(Tls);
    const std::uint8_t kx = e.Suite.KeyExchange;
    if (kx == SC_KX_RSA) {
        // The block has the modulus's own length; below 64 bytes there is no room for the padding.
        const int k = ByteLength(rsaModulus_);
        if (!serverKeyTaken_ || k < 64 || LNull(rsaExponent_)) {
            FailSession(TScAlert::HandshakeFailure);
            return false;
        }
        const std::uint8_t zeroFix = Tls ? 0xB0 : 0x11;
        e.PreMaster.assign(48, 0);
        // The first two bytes carry the engine's protocol version, the other 46 are random.
        e.PreMaster[0] = 3;
        e.PreMaster[1] = Tls ? 1 : 0;
        for (int i = 2; i < 48; ++i) {
            const std::uint8_t b = RandomByte();
            e.PreMaster[std::size_t(i)] = b ? b : zeroFix;
        }
        static const std::uint8_t padFix[4] = {0x2C, 0xBC, 0x01, 0xC9};
        std::vector<std::uint8_t> block(std::size_t(k), 0);
        // The layout is 0, 2, padding, 0, secret. For a 128-byte modulus the padding is bytes 2 to
        // 78, the separator is byte 79 and the secret bytes 80 to 127.
        block[0] = 0;
        block[1] = 2;
        block[2] = Tls ? 0x12 : 0xFE;
        block[3] = Tls ? 0x34 : 0xDC;
        for (int i = 4; i < k - 52; ++i) {
            const std::uint8_t b = RandomByte();
            // Padding must not contain a zero, because the receiver takes the first one as the
            // separator and would cut the secret in the wrong place.
            block[std::size_t(i)] = b ? b : padFix[(k - 1 - i) % 4];
        }
        const std::uint8_t tail[3] = {std::uint8_t(Tls ? 0xFF : 0x73), std::uint8_t(Tls ? 0x32 : 0x27),
                                      std::uint8_t(Tls ? 0x91 : 0x39)};
        std::memcpy(&block[std::size_t(k - 52)], tail, 3);
        block[std::size_t(k - 49)] = 0;
        std::memcpy(&block[std::size_t(k - 48)], e.PreMaster.data(), 48);
        LIntHolder m, c;
        BufferToLInt(m.p, block.data(), k);
        LModPower(m.p, rsaExponent_, rsaModulus_, c.p);
        // Kept at the modulus's full length, leading zeros included.
        const std::vector<std::uint8_t> encrypted = FixedBytes(c.p, k);
        // TLS puts a 2-byte length before the encrypted block; SSL 3.0 sends the block alone.
        if (Tls)
            Put16(Body, encrypted.size());
        Body.insert(Body.end(), encrypted.begin(), encrypted.end());
        return true;
    }
    // Diffie-Hellman: from the server key exchange, or the fixed values of the server's certificate.
    if (LNull(dhP_) || LNull(dhG_) || LNull(dhYs_)) {
        FailSession(TScAlert::HandshakeFailure);
        return false;
    }
    // Values that came from the server's certificate have not passed through
    // HandleServerKeyExchange, so the group is checked here as well.
    if (!AcceptDHGroup(dhP_))
        return false;
    // A private exponent of 48 bytes, new for each exchange. The byte copy is wiped once it has
    // been converted.
    std::uint8_t x[48];
    for (std::uint8_t& b : x) {
        const std::uint8_t r = RandomByte();
        b = r ? r : 0x11;
    }
    LIntHolder X, Yc, Z;
    BufferToLInt(X.p, x, 48);
    std::memset(x, 0, sizeof x);
    // The client's public value is G^x mod P and the shared value is Ys^x mod P.
    LModPower(dhG_, X.p, dhP_, Yc.p);
    LModPower(dhYs_, X.p, dhP_, Z.p);
    // Whole 32-bit words: a prime of 1024 bits takes 128 bytes, one of 1025 bits takes 132.
    const int pBytes = 4 * ((LBitCount(dhP_) + 31) / 32);
    // The shared value without leading zero bytes, as the peer computes the pre-master secret.
    std::vector<std::uint8_t> z = FixedBytes(Z.p, pBytes);
    std::size_t skip = 0;
    // One byte is always left, so the secret cannot become empty: 0, 0, 90 becomes 90.
    while (skip + 1 < z.size() && z[skip] == 0)
        ++skip;
    e.PreMaster.assign(z.begin() + std::ptrdiff_t(skip), z.end());
    std::fill(z.begin(), z.end(), 0);
    // TLS sends the public value padded to the prime's length, SSL 3.0 in the value's own length
    // rounded up to four bytes.
    const std::vector<std::uint8_t> yc = FixedBytes(Yc.p, Tls ? pBytes : 4 * ((LBitCount(Yc.p) + 31) / 32));
    Put16(Body, yc.size());
    Body.insert(Body.end(), yc.begin(), yc.end());
    return true;
}

// Signs the bare hash with RSA, in a type 1 block without an algorithm tag. It uses the first
// client certificate, so the caller must have made sure there is one.
std::vector<std::uint8_t> TScSecureClient::SignWithClientKey(const std::uint8_t* Hash, int HashLength)
{
    TScX509Certificate* cert = clientCertificates_.GetItem(0);
    int blobSize = 0;
    // The first call, without a buffer, only asks for the size.
    cert->SavePrivateKeyToBuffer(nullptr, blobSize);
    std::vector<std::uint8_t> blob(std::size_t(std::max(blobSize, 1)));
    cert->SavePrivateKeyToBuffer(blob.data(), blobSize);
    blob.resize(std::size_t(blobSize));
    std::vector<std::uint8_t> n(8192), pub(8192), priv(8192);
    int nSize = 8192, pubSize = 8192, privSize = 8192;
    LIntHolder N, D, M, S;
    bool decoded = false;
    try {
        // The key may be a DER structure holding modulus and exponents. If it cannot be decoded,
        // the blob is taken as the bare private exponent and the modulus comes from the
        // certificate.
        decoded = DecodeRSAPrivateKey(blob.data(), int(blob.size()), n.data(), nSize, pub.data(), pubSize,
                                      priv.data(), privSize);
    } catch (const Exception&) {
        decoded = false;
    }
    if (decoded) {
        BufferToLInt(N.p, n.data(), nSize);
        BufferToLInt(D.p, priv.data(), privSize);
    } else {
        const TBytes& modulus = cert->RSAModulus();
        if (modulus.empty() || blob.empty())
            throw EScSecureClientError("Invalid client certificate or private key");
        BufferToLInt(N.p, modulus.data(), int(modulus.size()));
        BufferToLInt(D.p, blob.data(), int(blob.size()));
    }
    const int k = ByteLength(N.p);
    // The 11 bytes are 0, 1, at least eight 0xFF and the closing 0. A 36-byte hash thus needs a
    // modulus of 47 bytes or more.
    if (k < HashLength + 11)
        throw EScSecureClientError("Invalid client certificate or private key");
    std::vector<std::uint8_t> block(std::size_t(k), 0xFF);
    block[0] = 0;
    block[1] = 1;
    // With 128 bytes and a 36-byte hash, 0xFF fills bytes 2 to 90, the zero is byte 91 and the
    // hash starts at 92.
    block[std::size_t(k - HashLength - 1)] = 0;
    std::memcpy(&block[std::size_t(k - HashLength)], Hash, std::size_t(HashLength));
    BufferToLInt(M.p, block.data(), k);
    LModPower(M.p, D.p, N.p, S.p);
    return FixedBytes(S.p, k);
}

// Sends everything the client owes after ServerHelloDone. The order is fixed by the protocol, and
// each step also builds on the one before, since the later hashes cover the messages already sent.
bool TScSecureClient::SendClientFlight(bool Tls)
{
    TScSSL3EngineState& e = Engine(Tls);
    const std::uint8_t kx = e.Suite.KeyExchange;
    const bool authenticated = kx != SC_KX_NONE && kx != SC_KX_DH_ANON;
    // A request is answered even when there is no certificate; the message then holds an empty
    // list, three zero bytes.
    if (e.CertificateRequested && authenticated) {
        std::vector<std::uint8_t> list;
        for (int i = 0; i < clientCertificates_.Count(); ++i) {
            const TBytes& der = clientCertificates_.GetItem(i)->RawData();
            Put24(list, der.size());
            list.insert(list.end(), der.begin(), der.end());
        }
        std::vector<std::uint8_t> body;
        Put24(body, list.size());
        body.insert(body.end(), list.begin(), list.end());
        SendSSL3Handshake(Tls, kCertificate, body.data(), int(body.size()));
    }
    if (kx != SC_KX_NONE) {
        std::vector<std::uint8_t> body;
        if (!BuildPreMasterAndKeyExchange(Tls, body))
            return false;
        SendSSL3Handshake(Tls, kClientKeyExchange, body.data(), int(body.size()));
    } else {
        e.PreMaster.clear();
    }
    // Has to come after the key exchange and before CertificateVerify, whose SSL 3.0 hash includes
    // the master secret.
    DeriveMasterSecret(Tls);
    if (e.CertificateRequested && clientCertificates_.Count() > 0 && authenticated) {
        std::uint8_t hash[36];
        // At this point the transcript ends with ClientKeyExchange, which is what
        // CertificateVerify must cover. Copies are finished, so the transcript can go on.
        TMD5Context md5 = transcriptMD5_;
        TSHA1Context sha = transcriptSHA1_;
        if (Tls) {
            const TMD5Digest m = MD5Final(md5);
            const TSHA1Digest s = SHA1Final(sha);
            std::memcpy(hash, m.data(), 16);
            std::memcpy(hash + 16, s.data(), 20);
        } else {
            std::uint8_t pad1[48], pad2[48];
            std::memset(pad1, 0x36, sizeof pad1);
            std::memset(pad2, 0x5C, sizeof pad2);
            // The same nested form as in ComputeFinished, but without the sender's name.
            MD5Update(md5, e.Master, 48);
            MD5Update(md5, pad1, 48);
            const TMD5Digest im = MD5Final(md5);
            MD5Init(md5);
            MD5Update(md5, e.Master, 48);
            MD5Update(md5, pad2, 48);
            MD5Update(md5, im.data(), 16);
            const TMD5Digest om = MD5Final(md5);
            SHA1Update(sha, e.Master, 48);
            SHA1Update(sha, pad1, 40);
            const TSHA1Digest is = SHA1Final(sha);
            SHA1Init(sha);
            SHA1Update(sha, e.Master, 48);
            SHA1Update(sha, pad2, 40);
            SHA1Update(sha, is.data(), 20);
            const TSHA1Digest os = SHA1Final(sha);
            std::memcpy(hash, om.data(), 16);
            std::memcpy(hash + 16, os.data(), 20);
        }
        const std::vector<std::uint8_t> signature = SignWithClientKey(hash, 36);
        std::vector<std::uint8_t> body;
        Put16(body, signature.size());
        body.insert(body.end(), signature.begin(), signature.end());
        SendSSL3Handshake(Tls, kCertificateVerify, body.data(), int(body.size()));
    }
    // A new master secret exists now, so SendSSL3ChangeCipherSpec must not reuse keys derived
    // earlier.
    e.KeysDerived = false;
    SendSSL3ChangeCipherSpec(Tls);
    SendSSL3Finished(Tls);
    // HandleServerChangeCipherSpec accepts the server's switch only in this state.
    e.HandshakeState = TScHandshakeState::FinishedSent;
    return true;
}

bool TScSecureClient::HandleServerFinished(bool Tls, const std::uint8_t* Body, int Length)
{
    TScSSL3EngineState& e = Engine(Tls);
    std::uint8_t expected[36];
    int expectedLength = 0;
    // In a full handshake the transcript already holds the client's Finished, so the server's
    // value confirms that one too.
    ComputeFinished(Tls, true, expected, expectedLength);
    // The length is compared first, so the byte comparison cannot read past a short message.
    if (Length != expectedLength || !SameBytes(expected, Body, expectedLength)) {
        if (!Tls) {
            FailSession(TScAlert::HandshakeFailure);
            return false;
        }
        SendSSL3Alert(Tls, true, TScAlert::DecryptError);
        abort_ = true;
        active_ = false;
        throw Exception("Can not connect to server, bad SSL handshake");
    }
    const bool resumed = resumeRequested_;
    // When resuming, the server finishes first and the client's Finished must cover the server's.
    // HandleSSL3Message has left that message out, so it is rebuilt with its 4-byte header and
    // added before the reply.
    if (resumed) {
        std::vector<std::uint8_t> msg{kFinished};
        Put24(msg, std::size_t(Length));
        msg.insert(msg.end(), Body, Body + Length);
        TranscriptAppend(msg.data(), int(msg.size()));
        SendSSL3ChangeCipherSpec(Tls);
        SendSSL3Finished(Tls);
    }
    // Set after the reply, because SendSSL3ChangeCipherSpec changes the state as well. From here
    // on application data is accepted.
    e.HandshakeState = TScHandshakeState::Established;
    active_ = true;
    renegotiating_ = false;
    sessionResumable_ = true;
    openPending_ = true;
    return true;
}
