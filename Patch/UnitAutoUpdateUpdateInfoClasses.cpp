/*
 * Builds and resets the object tree of an update description. A TUpdateInfo owns a file list and a
 * pack list, a pack owns a file list of its own, and a file owns its update info and its patches.
 * The constructors create these nested objects, so a reader can fill them without testing for
 * null, and Clear empties them in place.
 */
#include "Patch/UnitAutoUpdateUpdateInfoClasses.h"

#include "Shared/SysUtils.h"

void TRecUpdateInfoAbout::Clear()
{
    DESCRIPTION.clear();
    REASONFORUPDATE.clear();
}

void TRecUpdateInfoAbout::Assign(const TRecUpdateInfoAbout& source)
{
    DESCRIPTION = source.DESCRIPTION;
    REASONFORUPDATE = source.REASONFORUPDATE;
}

TRecUpdateInfoBase::TRecUpdateInfoBase()
    : AFFILIATIONS(std::make_unique<TStringList>()), About(std::make_unique<TRecUpdateInfoAbout>())
{
}

void TRecUpdateInfoBase::Clear()
{
    CRC_DOWNLOAD = 0;
    VERSION_DESTINATION.clear();
    FileActions.Clear();
    AFFILIATIONS->Clear();
    About->Clear();
    SIZEINKB = 0;
}

void TRecUpdateInfo::Clear()
{
    TRecUpdateInfoBase::Clear();
    TEMPDOWNLOADEXTENSION.clear();
}

void TRecUpdateInfoPatch::Clear()
{
    TRecUpdateInfoBase::Clear();
    CRC_SOURCE = 0;
    CRC_DESTINATION = 0;
    SERVERFILENAME.clear();
}

TRecUpdateInfoPatch* TLstUpdateInfoPatch::Add(std::unique_ptr<TRecUpdateInfoPatch> rec)
{
    // A null argument asks for a new record, so a reader can call list.Add() and fill what it
    // returns.
    if (!rec)
        rec = std::make_unique<TRecUpdateInfoPatch>();
    return AddItem(std::move(rec));
}

TRecUpdateInfoFile::TRecUpdateInfoFile()
    : Patches(std::make_unique<TLstUpdateInfoPatch>()), UpdateInfo(std::make_unique<TRecUpdateInfo>())
{
}

TRecUpdateInfoFile* TLstUpdateInfoFile::Add(std::unique_ptr<TRecUpdateInfoFile> rec)
{
    if (!rec)
        rec = std::make_unique<TRecUpdateInfoFile>();
    return AddItem(std::move(rec));
}

int TLstUpdateInfoFile::IndexOfFile(const std::string& name, const std::string& path) const
{
    // Name and path have to match in the same record: a file with an empty path is not found under
    // a path such as "bin", even when the names are equal.
    for (int i = 0; i < GetCount(); ++i) {
        const TRecUpdateInfoFile* rec = Items(i);
        if (SameText(rec->CLIENTFILENAME, name) && SameText(rec->CLIENTFILEPATH, path))
            return i;
    }
    return -1;
}

TRecUpdateInfoPack::TRecUpdateInfoPack()
    : About(std::make_unique<TRecUpdateInfoAbout>()), Files(std::make_unique<TLstUpdateInfoFile>())
{
}

TRecUpdateInfoPack* TLstUpdateInfoPack::Add(std::unique_ptr<TRecUpdateInfoPack> rec)
{
    if (!rec)
        rec = std::make_unique<TRecUpdateInfoPack>();
    return AddItem(std::move(rec));
}

TUpdateInfo::TUpdateInfo()
    : Files(std::make_unique<TLstUpdateInfoFile>()), Packs(std::make_unique<TLstUpdateInfoPack>())
{
}

void TUpdateInfo::Clear()
{
    UpdateTypes.Clear();
    VERSION_DESTINATION.clear();
    Files->Clear();
    Packs->Clear();
}
