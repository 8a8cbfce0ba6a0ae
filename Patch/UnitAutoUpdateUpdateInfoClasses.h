// The update information: a set of files with versions, CRCs, patches and packs. The server's
// update.xml and the installed localupdate.xml both read into it.
#pragma once

#include "Patch/UnitEnumSet.h"
#include "Shared/StringList.h"
#include "Shared/UnitBaseClasses.h"

#include <cstdint>
#include <memory>
#include <string>

enum class TUpdateType : std::uint8_t { FORCED };
using TUpdateTypes = TEnumSet<TUpdateType>;

// Bits 0..3 in this order.
enum class TFileAction : std::uint8_t { SILENT, RESTART, OPTIONAL, RUNONCE };
using TFileActions = TEnumSet<TFileAction>;

class TRecUpdateInfoAbout {
public:
    virtual ~TRecUpdateInfoAbout() = default;
    virtual void Clear();
    void Assign(const TRecUpdateInfoAbout& source);

    std::string DESCRIPTION;
    std::string REASONFORUPDATE;
};

// What a file's update info and a patch have in common.
class TRecUpdateInfoBase {
public:
    TRecUpdateInfoBase();
    virtual ~TRecUpdateInfoBase() = default;
    TRecUpdateInfoBase(const TRecUpdateInfoBase&) = delete;
    TRecUpdateInfoBase& operator=(const TRecUpdateInfoBase&) = delete;

    virtual void Clear();

    std::uint32_t CRC_DOWNLOAD = 0;  // 0 = not given
    std::string VERSION_DESTINATION;
    TFileActions FileActions;
    std::unique_ptr<TStringList> AFFILIATIONS;
    std::unique_ptr<TRecUpdateInfoAbout> About;
    std::int32_t SIZEINKB = 0;
};

// The update info of one file.
class TRecUpdateInfo : public TRecUpdateInfoBase {
public:
    void Clear() override;

    std::string TEMPDOWNLOADEXTENSION;  // with its dot
};

class TRecUpdateInfoPatch : public TRecUpdateInfoBase {
public:
    void Clear() override;

    std::uint32_t CRC_SOURCE = 0;
    std::uint32_t CRC_DESTINATION = 0;
    std::string SERVERFILENAME;
};

class TLstUpdateInfoPatch : public TLstBase<TRecUpdateInfoPatch> {
public:
    explicit TLstUpdateInfoPatch(bool ownsItems = true) : TLstBase(ownsItems) {}

    TRecUpdateInfoPatch* Items(int index) const { return GetItem(index); }
    TRecUpdateInfoPatch* Last() const { return GetItem(GetCount() - 1); }
    // Appends the record (a new empty one when none is given) and returns it.
    virtual TRecUpdateInfoPatch* Add(std::unique_ptr<TRecUpdateInfoPatch> rec = nullptr);
    // For a list that does not own its records (a patch chain).
    TRecUpdateInfoPatch* AddRef(TRecUpdateInfoPatch* rec) { return AddItem(rec); }
};

class TRecUpdateInfoFile {
public:
    TRecUpdateInfoFile();
    virtual ~TRecUpdateInfoFile() = default;
    TRecUpdateInfoFile(const TRecUpdateInfoFile&) = delete;
    TRecUpdateInfoFile& operator=(const TRecUpdateInfoFile&) = delete;

    std::string CLIENTFILENAME;
    std::string CLIENTFILEPATH;  // empty = program directory
    std::unique_ptr<TLstUpdateInfoPatch> Patches;
    std::unique_ptr<TRecUpdateInfo> UpdateInfo;
};

class TLstUpdateInfoFile : public TLstBase<TRecUpdateInfoFile> {
public:
    TLstUpdateInfoFile() : TLstBase(true) {}

    TRecUpdateInfoFile* Items(int index) const { return GetItem(index); }
    virtual TRecUpdateInfoFile* Add(std::unique_ptr<TRecUpdateInfoFile> rec = nullptr);
    // The first record whose client file name and path both equal these (ASCII case folded); -1 when none.
    virtual int IndexOfFile(const std::string& name, const std::string& path) const;
};

class TRecUpdateInfoPack {
public:
    TRecUpdateInfoPack();
    virtual ~TRecUpdateInfoPack() = default;
    TRecUpdateInfoPack(const TRecUpdateInfoPack&) = delete;
    TRecUpdateInfoPack& operator=(const TRecUpdateInfoPack&) = delete;

    std::string SERVERFILENAME;
    std::uint32_t CRC = 0;  // no reader fills it
    std::int32_t SIZEINKB = 0;
    std::unique_ptr<TRecUpdateInfoAbout> About;  // never filled
    std::unique_ptr<TLstUpdateInfoFile> Files;   // the files the pack holds
};

class TLstUpdateInfoPack : public TLstBase<TRecUpdateInfoPack> {
public:
    TLstUpdateInfoPack() : TLstBase(true) {}

    TRecUpdateInfoPack* Items(int index) const { return GetItem(index); }
    virtual TRecUpdateInfoPack* Add(std::unique_ptr<TRecUpdateInfoPack> rec = nullptr);
};

class TUpdateInfo {
public:
    TUpdateInfo();
    virtual ~TUpdateInfo() = default;
    TUpdateInfo(const TUpdateInfo&) = delete;
    TUpdateInfo& operator=(const TUpdateInfo&) = delete;

    virtual void Clear();

    TUpdateTypes UpdateTypes;
    std::string VERSION_DESTINATION;  // of the whole update
    std::unique_ptr<TLstUpdateInfoFile> Files;
    std::unique_ptr<TLstUpdateInfoPack> Packs;
};
