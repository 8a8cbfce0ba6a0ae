#include "Shared/UnitProxyDat.h"

#include "Shared/Streams.h"
#include "Shared/UnitFileUtils.h"

#include <cerrno>
#include <cstring>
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

// A digest as CheckOf writes it. A file without the layout mark whose second value is one of these
// is a record of the digest layout whose user name was damaged (a longer length swallows the
// password, and the digest takes its place), not a password of the two-value layout.
bool LooksLikeCheck(const std::string& value)
{
    return value.size() == 32 &&
           value.find_first_not_of("0123456789abcdef") == std::string::npos;
}

} // namespace

void TEncryptStreamProxy::WriteFieldsToWriter(TWriter& writer)
{
    writer.WriteString(UserName);
    writer.WriteString(Password);
    writer.WriteString(CheckOf(UserName, Password));
}

bool TEncryptStreamProxy::AtLastEndOfFields()
{
    // The reader reads this stream: a look at the next byte, put back at once.
    std::uint8_t next = 0xFF;
    if (Read(&next, 1) != 1)
        return false;
    SetPosition(Position() - 1);
    return next == 0x00 && Position() + 1 == Size();
}

void TEncryptStreamProxy::ReadFieldsFromReader(TReader& reader)
{
    std::string userName = reader.ReadString();
    std::string password = reader.ReadString();
    // Files of builds before the digest hold the two values alone; they are taken as they are and
    // get the digest with the next save. A damaged file of the digest layout may show a field end
    // where its digest began, but not as the record's last byte; and where a damaged user-name
    // length swallows the password field, what stands as the password is the digest.
    if ((DigestRequired || !AtLastEndOfFields() || LooksLikeCheck(password)) &&
        reader.ReadString() != CheckOf(userName, password))
        throw EReadError("TEncryptStreamProxy: Datensatz beschädigt");
    UserName = std::move(userName);
    Password = std::move(password);
}

namespace {

// Written after the encrypted record by every save since the two-value layout was given up. A file
// that ends with it holds the digest layout and nothing else, so no damage inside the record can
// make it pass for the two-value layout; damage to the mark itself leaves a sound record of the
// digest layout, which is read whole.
const std::string LayoutMark = "\nzv-proxy-2\n";

// The longest file a record can make: its frame (list marks and the length) around the longest
// cipher block, and the mark.
constexpr std::int64_t MaxFileSize = TEncryptStreamBase::MaxEncryptedLength + 16 + 12;

void ReadRecord(const std::string& bytes, TEncryptStreamProxy& into)
{
    const bool marked = bytes.size() >= LayoutMark.size() &&
                        bytes.compare(bytes.size() - LayoutMark.size(), LayoutMark.size(), LayoutMark) == 0;
    TMemoryStream source;
    const std::size_t recordSize = marked ? bytes.size() - LayoutMark.size() : bytes.size();
    if (recordSize > 0)
        source.WriteBuffer(bytes.data(), static_cast<std::int64_t>(recordSize));
    source.SetPosition(0);
    into.DigestRequired = marked;
    into.LoadFromStreamEncrypted(source);
    // The record reaches the mark exactly: a damaged length does not pass for a shorter record.
    if (marked && source.Position() != source.Size())
        throw EReadError("TEncryptStreamProxy: Datensatz beschädigt");
}

} // namespace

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
    std::string bytes;
    {
        TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
        if (file.Size() > MaxFileSize)
            throw EReadError("TEncryptStreamProxy: Datei zu groß");
        bytes.resize(static_cast<std::size_t>(file.Size()));
        if (!bytes.empty())
            file.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    }
    ReadRecord(bytes, *loaded);
    record_ = std::move(loaded);
}

void TProxyDat::SaveToFile(const std::string& fileName)
{
    TMemoryStream record;
    record_->SaveToStreamEncrypted(record);
    const std::string content = record.DataString() + LayoutMark;
    // A record the reader would refuse (too long for it) is not written over a readable file.
    try {
        TEncryptStreamProxy check;
        ReadRecord(content, check);
        if (check.UserName != record_->UserName || check.Password != record_->Password)
            throw Exception("Werte weichen ab");
    } catch (const std::exception& e) {
        throw Exception("Proxy-Zugangsdaten können nicht gespeichert werden: " + std::string(e.what()));
    }
    // Created owner-only before the first write; the replacement keeps the permissions it finds.
    int fd = open(fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        close(fd);
    zv::SaveFileAtomically(fileName, content);
}

TProxyDatAutoLoad::TProxyDatAutoLoad(const std::string& fileName, bool autoSave)
    : fileName_(fileName), autoSave_(autoSave)
{
    if (access(fileName.c_str(), F_OK) != 0)
        return;
    try {
        LoadFromFile(fileName);
    } catch (...) {
        // A damaged or foreign file: the values are empty and the next change writes a fresh file,
        // so the unread one is kept under another name.
        if (!autoSave_)
            return;
        loadReport_ = "Die Datei mit den Proxy-Zugangsdaten \"" + fileName + "\" ist beschädigt oder gehört nicht "
                      "zu diesem Programm.";
        const std::string aside = zv::SetFileAside(fileName);
        if (!aside.empty())
            loadReport_ += " Sie wurde in \"" + aside + "\" umbenannt;";
        else
            loadReport_ += " Sie konnte nicht umbenannt werden (" + std::string(std::strerror(errno)) + ");";
        loadReport_ += " Benutzername und Passwort für den Proxy-Server müssen neu eingegeben werden.";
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
