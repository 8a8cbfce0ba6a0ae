/*
 * Checks certificates against stored ones, finds their issuers, builds paths and moves a store's
 * content in and out as PKCS#12 blobs. The base class reaches its list only through the virtual
 * GetCount, GetCertificate, Add and Remove, so its searches, Clear and ExportTo work for a derived
 * store that supplies the list. A search holds the lock for its whole loop while the nested calls
 * take it again, which is why the lock must be recursive. BuildPath picks likely issuers by name,
 * key identifier and key kind without checking a signature, whereas ValidateCertificate does check
 * signatures. Loading and saving pass through the certificate store of a temporary PKCS#12
 * message.
 */
#include "crypto/ScCustomCertStorage.h"

#include "crypto/ScPKCS12.h"

#include <algorithm>
#include <chrono>

using zv::TScLockSection;

namespace {

// The current moment as a date-time in UTC, the time base of certificate validity.
TDateTime UTCNow()
{
    using namespace std::chrono;
    const double seconds = duration<double>(system_clock::now().time_since_epoch()).count();
    // Date-times count days, and 25569 is the day number of 1 January 1970, where the system clock
    // starts. For example, 43200 seconds after that start give 25569.5, which is noon of that day.
    return 25569.0 + seconds / 86400.0;
}

// The kind of key a signature method needs: the key algorithm's object identifier (content octets),
// or "" for a method not known here.
std::string KeyOfSignatureMethod(const TBytes& method)
{
    static const std::string rsa("\x2A\x86\x48\x86\xF7\x0D\x01\x01\x01", 9);
    static const std::string pss("\x2A\x86\x48\x86\xF7\x0D\x01\x01\x0A", 9);
    static const std::string dsa("\x2A\x86\x48\xCE\x38\x04\x01", 7);
    static const std::string ec("\x2A\x86\x48\xCE\x3D\x02\x01", 7);
    const std::string m(method.begin(), method.end());
    // Methods of this family share their first eight bytes with the key identifier, so the last
    // byte alone decides. An ending of 0B, for example, yields the key identifier ending in 01,
    // while an ending not listed yields the empty string.
    if (m.size() == 9 && m.compare(0, 8, rsa, 0, 8) == 0) {
        const std::uint8_t last = std::uint8_t(m[8]);
        if (last == 0x02 || last == 0x03 || last == 0x04 || last == 0x05 || (last >= 0x0B && last <= 0x0E))
            return rsa;
        return last == 0x0A ? pss : std::string();
    }
    if (m == std::string("\x2B\x0E\x03\x02\x1D", 5))
        return rsa;
    if (m == std::string("\x2A\x86\x48\xCE\x38\x04\x03", 7) ||
        (m.size() == 9 && m.compare(0, 8, std::string("\x60\x86\x48\x01\x65\x03\x04\x03", 8)) == 0 &&
         (m[8] == 0x01 || m[8] == 0x02)))
        return dsa;
    if (m == std::string("\x2A\x86\x48\xCE\x3D\x04\x01", 7) ||
        (m.size() == 8 && m.compare(0, 7, std::string("\x2A\x86\x48\xCE\x3D\x04\x03", 7)) == 0 && m[7] >= 0x01 &&
         m[7] <= 0x04))
        return ec;
    if (m == std::string("\x2B\x65\x70", 3) || m == std::string("\x2B\x65\x71", 3))
        return m;  // the Edwards curves name key and method alike
    // ScLikelyIssued treats the empty string as "no match", so a method missing from these lists
    // can never connect a certificate to an issuer. A new signature method has to be added here
    // before BuildPath can follow it.
    return std::string();
}

// The same attributes with the same values, whatever string type each value was written in.
bool SameNameValues(const TScRelativeDistinguishedName& a, const TScRelativeDistinguishedName& b)
{
    // Both directions are needed even when the counts agree: the values A, A are all found in A,
    // B, but B is not found in A, A.
    return a.Count() == b.Count() && DistinguishedNameValuesIn(a, b) && DistinguishedNameValuesIn(b, a);
}

// Both ends of the validity period count as valid.
bool ValidAt(const TScX509Certificate& certificate, TDateTime moment)
{
    return certificate.ValidFrom() <= moment && moment <= certificate.ValidTo();
}

// Of the candidates, the first valid at the moment, else the one that expires last.
template <typename Candidates>
const TScX509Certificate* Preferred(const Candidates& candidates, TDateTime moment)
{
    const TScX509Certificate* best = nullptr;
    // A valid candidate ends the search at once, so among valid ones the order of the list
    // decides. With none valid, expiry days 10 and 20 at moment 30 give the second; on equal
    // expiry the earlier candidate stays. An empty list gives nullptr.
    for (const TScX509Certificate* c : candidates) {
        if (ValidAt(*c, moment))
            return c;
        if (!best || c->ValidTo() > best->ValidTo())
            best = c;
    }
    return best;
}

} // namespace

// Each test can only reject. Names come first, then whatever the authority key identifier states,
// and last the kind of key. Parts that the extension leaves empty are not held against the issuer.
bool ScLikelyIssued(const TScX509Certificate& Issuer, const TScX509Certificate& Subject)
{
    if (!SameDistinguishedName(Subject.Issuer(), Issuer.Subject()))
        return false;
    const TScCertificateExtensions& x = Subject.Extensions();
    if (x.Included & (1u << ekAuthorityKeyIdentifier)) {
        const TScAuthorityKeyIdentifierExtension& aki = *x.AuthorityKeyIdentifier;
        const std::string& ski = Issuer.Extensions().SubjectKeyIdentifier->KeyIdentifier;
        // Key identifiers are compared only when both sides have one, since an issuer without a
        // subject key identifier may still be the right one.
        if (!aki.KeyIdentifier.empty() && !ski.empty() &&
            std::string(aki.KeyIdentifier.begin(), aki.KeyIdentifier.end()) != ski)
            return false;
        const TBytes& serial = Issuer.SerialNumber();
        if (!aki.AuthorityCertSerial.empty() && aki.AuthorityCertSerial != std::string(serial.begin(), serial.end()))
            return false;
        // The extension points at the issuer's certificate by that certificate's own issuer name
        // and serial number. The name is therefore compared with Issuer.Issuer(), not with
        // Issuer.Subject().
        const TScRelativeDistinguishedName& named = *aki.AuthorityCertIssuer->DirectoryName;
        if (named.Count() > 0 && !SameNameValues(named, Issuer.Issuer()))
            return false;
    }
    const std::string key = KeyOfSignatureMethod(Subject.SignatureAlgorithmOID());
    const TBytes& issuerKey = Issuer.PublicKeyAlgorithmOID();
    // The test for an empty key keeps an unknown signature method from matching a certificate
    // whose key algorithm is empty too.
    return !key.empty() && key == std::string(issuerKey.begin(), issuerKey.end());
}

bool ScSelfIssued(const TScX509Certificate& Certificate)
{
    return SameDistinguishedName(Certificate.Issuer(), Certificate.Subject());
}

// The certificate plays both roles, so equal names are not enough: if its authority key identifier
// differs from its own subject key identifier, it is not taken as self-signed and BuildPath goes
// on looking for an issuer.
bool ScSelfSigned(const TScX509Certificate& Certificate)
{
    return ScLikelyIssued(Certificate, Certificate);
}

// ---- TScCustomCertStorage ----

TScCustomCertStorage::TScCustomCertStorage(TComponent* AOwner)
    : TScBaseCertStorage(AOwner), lock_(std::make_unique<TScSharedResource>())
{
}

// Withdraws the registration with the list, which may outlive the store and would otherwise notify
// a destroyed object.
TScCustomCertStorage::~TScCustomCertStorage()
{
    SetCRL(nullptr);
}

void TScCustomCertStorage::SetCRL(TScCertificateRevocationList* Value)
{
    // Setting the same list again must not register a second time.
    if (Value == crl_)
        return;
    if (crl_ && !crl_->Destroying())
        crl_->RemoveFreeNotification(this);
    crl_ = Value;
    if (crl_)
        crl_->FreeNotification(this);
}

// When the list is freed before the store, this drops the pointer, so that ValidateCertificate
// does not consult a destroyed list.
void TScCustomCertStorage::Notification(TComponent* AComponent, TOperation Operation)
{
    TScBaseCertStorage::Notification(AComponent, Operation);
    if (Operation == TOperation::opRemove && AComponent == crl_)
        crl_ = nullptr;
}

// The base store is empty, so the loops over it end at once. A derived class that overrides this
// must also override Remove so that the count falls, because Clear repeats Remove(0) until the
// count is 0.
int TScCustomCertStorage::GetCount()
{
    return 0;
}

TScX509Certificate* TScCustomCertStorage::GetCertificate(int)
{
    return nullptr;
}

void TScCustomCertStorage::Add(const TScX509Certificate*, bool) {}

void TScCustomCertStorage::Remove(int) {}

TScCertificateStatus TScCustomCertStorage::ValidateCertificate(const TScX509Certificate* Certificate,
                                                               TScCertificateStatusSet& Reason,
                                                               TDateTime ValidityMoment)
{
    // The issuer counts as not found until a later step clears the bit. A null certificate returns
    // with just this bit set.
    Reason = csrIssuerNotFound;
    if (!Certificate)
        return csInvalid;
    TScCertificateStatus result = csValid;
    if (ValidityMoment == 0)
        ValidityMoment = UTCNow();

    // The result set by the date checks holds only if no later step returns first. An expired
    // certificate with a good issuer in the store starts with 0x20, gains 0x08 and returns csValid
    // with Reason 0x08, so a caller who cares about dates must look at Reason.
    if (Certificate->ValidFrom() > ValidityMoment) {
        Reason |= csrNotYetValid;
        result = csInvalid;
    }
    if (ValidityMoment > Certificate->ValidTo()) {
        Reason |= csrExpired;
        result = csInvalid;
    }

    if (Certificate->IsSelfSigned()) {
        // The complement is computed as an int, and the cast brings it back to the eight bits of
        // the set: ~0x20 becomes 0xDF.
        Reason &= TScCertificateStatusSet(~csrIssuerNotFound);
        if (Certificate->ValidateSelfSigned())
            return csSelfSigned; // the date bits stay in Reason
        result = csInvalid;
        Reason |= csrBadSignature;
    }

    // Revocation is decided before the store is searched, so the bit for a missing issuer can
    // remain: a certificate within its dates that is not self-signed returns Reason 0x22.
    if (crl_ && crl_->IsPresent(Certificate)) {
        Reason |= csrRevoked;
        return csInvalid;
    }

    {
        // The read section spans the whole loop, so the count, the indexes and the stored pointers
        // stay consistent while signatures are checked.
        TScLockSection section(Lock(), false);
        for (int i = 0; i < GetCount(); ++i) {
            const TScX509Certificate* stored = GetCertificate(i);
            if (!stored)
                continue;
            if (SameDistinguishedName(Certificate->Issuer(), stored->Subject())) {
                if (Certificate->ValidateWithCA(stored)) {
                    Reason &= TScCertificateStatusSet(~(csrBadSignature | csrIssuerNotFound));
                    return csValid;
                }
                // A failed signature does not end the search, because another stored certificate
                // may carry the same name with a different key. If a later one verifies, both this
                // bit and the bit for a missing issuer are cleared.
                Reason |= csrBadSignature;
                Reason &= TScCertificateStatusSet(~csrIssuerNotFound);
                result = csInvalid;
            } else if (stored->RawData() == Certificate->RawData()) {
                Reason &= TScCertificateStatusSet(~(csrBadSignature | csrIssuerNotFound));
                return csValid;
            }
        }
    }

    if (Reason & csrIssuerNotFound)
        result = csInvalid;
    return result;
}

void TScCustomCertStorage::ExportTo(TScCustomCertStorage* Storage)
{
    // Exporting a store to itself would add a certificate on each pass and so raise the count the
    // loop runs to.
    if (!Storage || Storage == this)
        return;
    TScLockSection section(Lock(), false);
    for (int i = 0; i < GetCount(); ++i)
        Storage->Add(GetCertificate(i), true);
}

int TScCustomCertStorage::IndexOf(const TScX509Certificate* Certificate)
{
    if (!Certificate)
        return -1;
    TScLockSection section(Lock(), false);
    for (int i = 0; i < GetCount(); ++i) {
        const TScX509Certificate* stored = GetCertificate(i);
        if (stored && stored->RawData() == Certificate->RawData())
            return i;
    }
    return -1;
}

void TScCustomCertStorage::Clear()
{
    // One write section around the whole loop keeps other threads from seeing a half-cleared
    // store.
    TScLockSection section(Lock(), true);
    while (GetCount() > 0)
        Remove(0);
}

int TScCustomCertStorage::IndexOfIssuer(const TScX509Certificate* Certificate)
{
    if (!Certificate)
        return -1;
    const TScRelativeDistinguishedName& issuer = Certificate->Issuer();
    const TBytes& aki = Certificate->Extensions().AuthorityKeyIdentifier->KeyIdentifier;
    const TMD5Digest hash = Certificate->GetHashMD5();
    TScLockSection section(Lock(), false);
    for (int i = 0; i < GetCount(); ++i) {
        const TScX509Certificate* s = GetCertificate(i);
        if (!s)
            continue;
        const TScRelativeDistinguishedName& subject = s->Subject();
        // With equal counts, the issuer's values are looked up in the subject in one direction
        // only, unlike SameNameValues.
        if (issuer.Count() != subject.Count() || !DistinguishedNameValuesIn(issuer, subject))
            continue;
        const std::string& ski = s->Extensions().SubjectKeyIdentifier->KeyIdentifier;
        if (!aki.empty() && !ski.empty() && std::string(aki.begin(), aki.end()) != ski)
            continue;
        // Skips the certificate itself, recognised by its MD5 hash; otherwise a stored self-signed
        // certificate would be returned as its own issuer.
        if (s->GetHashMD5() == hash)
            continue;
        return i;
    }
    return -1;
}

// Each turn of the loop either puts one certificate on top of the path or ends the search. A leaf,
// one sent intermediate and a stored root give three entries in Certificates, one in FromStore,
// and Trusted set.
void TScCustomCertStorage::BuildPath(const TScX509Certificate& Leaf,
                                     const std::vector<const TScX509Certificate*>& Sent, TDateTime Moment,
                                     TScCertificatePath& Path)
{
    // A bound far above any real path: a loop of certificates that name each other cannot run on.
    constexpr std::size_t MaxDepth = 100;
    if (Moment == 0)
        Moment = UTCNow();
    // The path stores plain pointers to Leaf and to certificates from Sent, so these must outlive
    // it. Only the copies in FromStore belong to the path.
    Path.Certificates.assign(1, &Leaf);
    Path.FromStore.clear();
    Path.Trusted = false;
    std::vector<const TScX509Certificate*> unused;
    for (const TScX509Certificate* c : Sent)
        if (c && c != &Leaf)
            unused.push_back(c);
    bool fromSent = true;
    TScLockSection section(Lock(), false);
    // The bound is tested before a certificate is added, so a path can reach 101 entries. One
    // stopped by the bound leaves Trusted false.
    while (Path.Certificates.size() <= MaxDepth) {
        const TScX509Certificate& top = *Path.Certificates.back();
        const bool selfSigned = ScSelfSigned(top);
        std::vector<const TScX509Certificate*> candidates;
        for (int i = 0; i < GetCount(); ++i)
            if (const TScX509Certificate* stored = GetCertificate(i); stored && ScLikelyIssued(*stored, top))
                candidates.push_back(stored);
        // The store's certificate is copied, without its private key, because the stored object
        // may be removed once the lock is released.
        if (const TScX509Certificate* trusted = Preferred(candidates, Moment)) {
            auto copy = std::make_unique<TScX509Certificate>();
            trusted->Clone(copy.get(), false);
            if (selfSigned) {
                // Only the very certificate of the store is trusted: a look-alike with the same name
                // and key identifier is nobody's word.
                if (trusted->RawData() != top.RawData())
                    break;
                // The store's copy takes the place of the identical certificate on top, so the
                // path does not grow.
                Path.Certificates.back() = copy.get();
                Path.FromStore.push_back(std::move(copy));
                Path.Trusted = true;
                break;
            }
            // The plain pointer is taken before the owner moves into FromStore; moving the owner
            // does not move the certificate.
            Path.Certificates.push_back(copy.get());
            Path.FromStore.push_back(std::move(copy));
            // Once the store answered, the way up goes on through the store alone.
            fromSent = false;
            if (ScSelfSigned(*Path.Certificates.back())) {
                Path.Trusted = true;
                break;
            }
            continue;
        }
        // Sent certificates are tried only while the store has supplied nothing, and a self-signed
        // top has no issuer above it to look for.
        if (!fromSent || selfSigned)
            break;
        candidates.clear();
        for (const TScX509Certificate* c : unused)
            if (ScLikelyIssued(*c, top))
                candidates.push_back(c);
        const TScX509Certificate* next = Preferred(candidates, Moment);
        if (!next)
            break;
        // Removing the chosen certificate means it is used only once, so sent certificates that
        // name each other cannot repeat. The candidates came from this list, so the search always
        // finds it.
        unused.erase(std::find(unused.begin(), unused.end(), next));
        Path.Certificates.push_back(next);
    }
}

void TScCustomCertStorage::AssignTo(TPersistent* Dest) const
{
    if (auto* d = dynamic_cast<TScCustomCertStorage*>(Dest)) {
        // ExportTo is not const, though it only reads this store, hence the cast.
        auto* self = const_cast<TScCustomCertStorage*>(this);
        if (d != self)
            self->ExportTo(d);
        return;
    }
    TScBaseCertStorage::AssignTo(Dest);
}

// ---- TScMemoryCertStorage ----

TScMemoryCertStorage::TScMemoryCertStorage(TComponent* AOwner) : TScCustomCertStorage(AOwner) {}

TScMemoryCertStorage::~TScMemoryCertStorage() = default;

int TScMemoryCertStorage::GetCount()
{
    TScLockSection section(Lock(), false);
    return int(list_.size());
}

TScX509Certificate* TScMemoryCertStorage::GetCertificate(int Index)
{
    TScLockSection section(Lock(), false);
    if (Index < 0 || std::size_t(Index) >= list_.size())
        return nullptr;
    // The list holds owning pointers, so a returned certificate keeps its address when Add makes
    // the list grow.
    return list_[std::size_t(Index)].get();
}

void TScMemoryCertStorage::Add(const TScX509Certificate* Certificate, bool CopyPrivateKey)
{
    if (!Certificate)
        return;
    // The copy is made outside the lock: parsing may raise, and it needs nothing of the list.
    auto copy = std::make_unique<TScX509Certificate>();
    Certificate->Clone(copy.get(), CopyPrivateKey);
    TScLockSection section(Lock(), true);
    list_.push_back(std::move(copy));
}

void TScMemoryCertStorage::Remove(int Index)
{
    {
        TScLockSection section(Lock(), true);
        if (Index >= 0) {
            if (std::size_t(Index) < list_.size())
                list_.erase(list_.begin() + Index);
            // Returns for an index past the end as well, so only a negative index reaches the
            // exception, which is raised after the lock has been released.
            return;
        }
    }
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
}

// ---- PKCS#12 blobs and property streaming ----

namespace {

const std::string StreamingPassword = "ZandrovikPfx";

} // namespace

int TScCustomCertStorage::LoadFromBufferPFX(const void* Buffer, int Size, const std::string& Password)
{
    TScPKCS12Message message;
    message.Password = Password;
    const int result = message.LoadFromBuffer(Buffer, Size);
    // The blob is read into the message's own store first, so a failed read leaves this store
    // unchanged. A successful one adds to the content already here and does not replace it.
    if (result == PKCS12_OK)
        message.Certificates->ExportTo(this);
    return result;
}

void TScCustomCertStorage::PreparePFX(TScPKCS12Message& Message, const std::string& Password,
                                      std::uint16_t KeyEncryptionAlgorithm, std::uint16_t CertEncryptionAlgorithm)
{
    // The message works on copies of the certificates, so the later encoding does not need this
    // store's lock.
    ExportTo(Message.Certificates.get());
    Message.Iterations = 2048;
    Message.Password = Password;
    Message.KeyEncryptionAlgorithm = KeyEncryptionAlgorithm;
    Message.CertEncryptionAlgorithm = CertEncryptionAlgorithm;
}

int TScCustomCertStorage::SaveToBufferPFX(void* Buffer, int& Size, const std::string& Password,
                                          std::uint16_t KeyEncryptionAlgorithm, std::uint16_t CertEncryptionAlgorithm)
{
    TScPKCS12Message message;
    PreparePFX(message, Password, KeyEncryptionAlgorithm, CertEncryptionAlgorithm);
    return message.SaveToBuffer(Buffer, Size);
}

void TScCustomCertStorage::WriteBinaryCertificates(TStream& Stream)
{
    // Built and encrypted once, straight into a blob of its own size.
    TScPKCS12Message message;
    PreparePFX(message, StreamingPassword, SC_ALG_PBE_SHA1_RC4_128, SC_ALG_PBE_SHA1_RC4_128);
    TBytes blob;
    if (message.SaveToBytes(blob) != PKCS12_OK)
        blob.clear(); // an empty store: an empty blob
    // The size goes first because the reader needs it to know how much to take; a size of 0 tells
    // it just to clear the store.
    const std::int32_t n = std::int32_t(blob.size());
    Stream.WriteBuffer(&n, sizeof n);
    Stream.WriteBuffer(blob.data(), n);
}

void TScCustomCertStorage::ReadBinaryCertificates(TStream& Stream)
{
    std::int32_t size = 0;
    Stream.ReadBuffer(&size, sizeof size);
    // The old content goes before the blob is checked, so an exception from here on does not bring
    // it back. A size of 500 with 100 bytes left in the stream, for example, raises EReadError and
    // leaves the store empty.
    Clear();
    if (size <= 0)
        return;
    // The size comes from the stream: never allocate more than the stream can deliver.
    if (size > Stream.Size() - Stream.Position())
        throw EReadError("Stream read error");
    std::vector<std::uint8_t> blob(static_cast<std::size_t>(size));
    Stream.ReadBuffer(blob.data(), size);
    const int result = LoadFromBufferPFX(blob.data(), size, StreamingPassword);
    if (result != PKCS12_OK)
        throw EScCertificateException("Invalid certificate data");
}
