#include "Shared/UnitProxyDat.h"

#include "Shared/Streams.h"
#include "Shared/UnitFileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void TEncryptStreamProxy::WriteFieldsToWriter(TWriter& writer)
{
    writer.WriteString(UserName);
    writer.WriteString(Password);
}

void TEncryptStreamProxy::ReadFieldsFromReader(TReader& reader)
{
    UserName = reader.ReadString();
    Password = reader.ReadString();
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
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    record_->LoadFromStreamEncrypted(file);
}

void TProxyDat::SaveToFile(const std::string& fileName)
{
    TMemoryStream content;
    record_->SaveToStreamEncrypted(content);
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
