// The proxy user name and password, kept apart from the plain settings in an encrypted record file
// ("proxy.dat" in the data directory).
#pragma once

#include "Shared/UnitKrypt.h"

#include <memory>
#include <string>

// The record: the user name, then the password, each a text value, then a digest of both that
// tells a damaged record from a sound one (a wrong one is refused). A record of the two values alone
// (the layout before the digest) is read as it is, when the file says it may hold one, and written
// with the digest.
class TEncryptStreamProxy : public TEncryptStreamBase {
public:
    const char* ClassName() const override { return "TEncryptStreamProxy"; }
    void WriteFieldsToWriter(TWriter& writer) override;
    void ReadFieldsFromReader(TReader& reader) override;

    std::string UserName;
    std::string Password;
    // Set by the file reader: false only for a file of the builds before the layout mark, which may
    // hold the two values alone.
    bool DigestRequired = true;

private:
    // The field list ends at the reading position and nothing follows it.
    bool AtLastEndOfFields();
};

class TProxyDat {
public:
    // The longest user name and password, in characters of the input fields (UTF-16 units, at most
    // three bytes of UTF-8 each), that the settings dialog takes: both together always fit one record.
    static constexpr int MaxValueLength = 1000;

    TProxyDat();
    virtual ~TProxyDat() = default;
    TProxyDat(const TProxyDat&) = delete;
    TProxyDat& operator=(const TProxyDat&) = delete;

    virtual std::string GetPassword() const;
    virtual std::string GetUserName() const;
    virtual void SetPassword(const std::string& value);
    virtual void SetUserName(const std::string& value);

    // Raises Exception "Datei <name> nicht gefunden" when there is no such file, and the record's
    // read or decryption errors for a damaged one; after an error both values are empty.
    void LoadFromFile(const std::string& fileName);
    // Replaces the file as a whole. A new file is readable by its owner only: it holds a password.
    // A record that would not read back as it is (too long for the reader) raises and is not written.
    void SaveToFile(const std::string& fileName);

private:
    std::unique_ptr<TEncryptStreamProxy> record_;
};

// Loads its file when created (a damaged or foreign file leaves both values empty) and, with
// AutoSave, rewrites it with both values after every change. A file that is there but cannot be
// read is renamed aside (zv::SetFileAside) when AutoSave would write over it.
class TProxyDatAutoLoad : public TProxyDat {
public:
    TProxyDatAutoLoad(const std::string& fileName, bool autoSave);

    // The German message for the user when the file could not be read: empty when it was read or
    // was not there.
    const std::string& LoadReport() const { return loadReport_; }

    void SetPassword(const std::string& value) override;
    void SetUserName(const std::string& value) override;

    const std::string& FileName() const { return fileName_; }
    bool AutoSave() const { return autoSave_; }

private:
    std::string fileName_;
    bool autoSave_;
    std::string loadReport_;
};
