#include "Shared/UnitProxyDat.h"

#include "Shared/Streams.h"
#include "Shared/UnitFileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The digest of both values, stored after them inside the encryption: a damaged file is found out
// instead of handing a garbled password to the proxy.
std::string CheckOf(const std::string& userName, const std::string& password)
{
    TMemoryStream data;
    const std::string text = "zv-proxy\x01" + std::to_string(userName.size()) + ":" + userName + password;
    data.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
    data.SetPosition(0);
    const TMD5Digest digest = THashing::HashStream(data);
    static const char* const hex = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : digest) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

} // namespace

void TEncryptStreamProxy::WriteFieldsToWriter(TWriter& writer)
{
    writer.WriteString(UserName);
    writer.WriteString(Password);
    writer.WriteString(CheckOf(UserName, Password));
}

bool TEncryptStreamProxy::AtEndOfFields()
{
    // The reader reads this stream: a look at the next byte, put back at once.
    std::uint8_t next = 0xFF;
    if (Read(&next, 1) != 1)
        return false;
    SetPosition(Position() - 1);
    return next == 0x00;
}

void TEncryptStreamProxy::ReadFieldsFromReader(TReader& reader)
{
    std::string userName = reader.ReadString();
    std::string password = reader.ReadString();
    // Files of builds before the digest hold the two values alone; they are taken as they are and
    // get the digest with the next save.
    if (!AtEndOfFields() && reader.ReadString() != CheckOf(userName, password))
        throw EReadError("TEncryptStreamProxy: Datensatz beschädigt");
    UserName = std::move(userName);
    Password = std::move(password);
}

TProxyDat::TProxyDat() : record_(std::make_unique<TEncryptStreamProxy>()) {}

std::string TProxyDat::GetPassword() const
{
    return record_->Password;
}

std::string TProxyDat::GetUserName() const
{
    return record_->UserName;
}

void TProxyDat::SetPassword(const std::string& value)
{
    record_->Password = value;
}

void TProxyDat::SetUserName(const std::string& value)
{
    record_->UserName = value;
}

void TProxyDat::LoadFromFile(const std::string& fileName)
{
    struct stat st{};
    if (stat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        throw Exception("Datei " + fileName + " nicht gefunden");
    // Both values or neither: a record that fails half-way leaves them empty.
    record_ = std::make_unique<TEncryptStreamProxy>();
    auto loaded = std::make_unique<TEncryptStreamProxy>();
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    loaded->LoadFromStreamEncrypted(file);
    record_ = std::move(loaded);
}

void TProxyDat::SaveToFile(const std::string& fileName)
{
    TMemoryStream content;
    record_->SaveToStreamEncrypted(content);
    // A record the reader would refuse (too long for it) is not written over a readable file.
    try {
        TEncryptStreamProxy check;
        content.SetPosition(0);
        check.LoadFromStreamEncrypted(content);
        if (check.UserName != record_->UserName || check.Password != record_->Password)
            throw Exception("Werte weichen ab");
    } catch (const std::exception& e) {
        throw Exception("Proxy-Zugangsdaten können nicht gespeichert werden: " + std::string(e.what()));
    }
    // Created owner-only before the first write; the replacement keeps the permissions it finds.
    int fd = open(fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        close(fd);
    zv::SaveFileAtomically(fileName, content.DataString());
}

TProxyDatAutoLoad::TProxyDatAutoLoad(const std::string& fileName, bool autoSave)
    : fileName_(fileName), autoSave_(autoSave)
{
    if (access(fileName.c_str(), F_OK) == 0) {
        try {
            LoadFromFile(fileName);
        } catch (...) {
            // A damaged or foreign file: the values stay as far as they were read, the next change
            // writes a fresh file.
        }
    }
}

void TProxyDatAutoLoad::SetPassword(const std::string& value)
{
    TProxyDat::SetPassword(value);
    if (autoSave_)
        SaveToFile(fileName_);
}

void TProxyDatAutoLoad::SetUserName(const std::string& value)
{
    TProxyDat::SetUserName(value);
    if (autoSave_)
        SaveToFile(fileName_);
}
