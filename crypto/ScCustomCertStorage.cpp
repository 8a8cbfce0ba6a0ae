#include "crypto/ScCustomCertStorage.h"

#include "crypto/ScPKCS12.h"

#include <chrono>

using zv::TScLockSection;

namespace {

// The current moment as a date-time in UTC, the time base of certificate validity.
TDateTime UTCNow()
{
    using namespace std::chrono;
    const double seconds = duration<double>(system_clock::now().time_since_epoch()).count();
    return 25569.0 + seconds / 86400.0;
}

} // namespace

// ---- TScCustomCertStorage ----

TScCustomCertStorage::TScCustomCertStorage(TComponent* AOwner)
    : TScBaseCertStorage(AOwner), lock_(std::make_unique<TScSharedResource>())
{
}

TScCustomCertStorage::~TScCustomCertStorage()
{
    SetCRL(nullptr);
}

void TScCustomCertStorage::SetCRL(TScCertificateRevocationList* Value)
{
    if (Value == crl_)
        return;
    if (crl_ && !crl_->Destroying())
        crl_->RemoveFreeNotification(this);
    crl_ = Value;
    if (crl_)
        crl_->FreeNotification(this);
}

void TScCustomCertStorage::Notification(TComponent* AComponent, TOperation Operation)
{
    TScBaseCertStorage::Notification(AComponent, Operation);
    if (Operation == TOperation::opRemove && AComponent == crl_)
        crl_ = nullptr;
}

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
    Reason = csrIssuerNotFound;
    if (!Certificate)
        return csInvalid;
    TScCertificateStatus result = csValid;
    if (ValidityMoment == 0)
        ValidityMoment = UTCNow();

    if (Certificate->ValidFrom() > ValidityMoment) {
        Reason |= csrNotYetValid;
        result = csInvalid;
    }
    if (ValidityMoment > Certificate->ValidTo()) {
        Reason |= csrExpired;
        result = csInvalid;
    }

    if (Certificate->IsSelfSigned()) {
        Reason &= TScCertificateStatusSet(~csrIssuerNotFound);
        if (Certificate->ValidateSelfSigned())
            return csSelfSigned; // the date bits stay in Reason
        result = csInvalid;
        Reason |= csrBadSignature;
    }

    if (crl_ && crl_->IsPresent(Certificate)) {
        Reason |= csrRevoked;
        return csInvalid;
    }

    {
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
        if (issuer.Count() != subject.Count() || !DistinguishedNameValuesIn(issuer, subject))
            continue;
        const std::string& ski = s->Extensions().SubjectKeyIdentifier->KeyIdentifier;
        if (!aki.empty() && !ski.empty() && std::string(aki.begin(), aki.end()) != ski)
            continue;
        if (s->GetHashMD5() == hash)
            continue;
        return i;
    }
    return -1;
}

void TScCustomCertStorage::AssignTo(TPersistent* Dest) const
{
    if (auto* d = dynamic_cast<TScCustomCertStorage*>(Dest)) {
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
    if (result == PKCS12_OK)
        message.Certificates->ExportTo(this);
    return result;
}

void TScCustomCertStorage::PreparePFX(TScPKCS12Message& Message, const std::string& Password,
                                      std::uint16_t KeyEncryptionAlgorithm, std::uint16_t CertEncryptionAlgorithm)
{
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
    const std::int32_t n = std::int32_t(blob.size());
    Stream.WriteBuffer(&n, sizeof n);
    Stream.WriteBuffer(blob.data(), n);
}

void TScCustomCertStorage::ReadBinaryCertificates(TStream& Stream)
{
    std::int32_t size = 0;
    Stream.ReadBuffer(&size, sizeof size);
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
