// The selection of an update check: which files, packs and patches the installation needs, given
// the installed state and the server's description. Three steps run in this order: files missing on
// disk, files present on disk, and patches that follow a file about to be downloaded. A file is
// fetched whole (possibly out of a pack) or reached by a chain of binary patches starting at the
// CRC of what is on disk.
#pragma once

#include "Patch/UnitAutoUpdateParameter.h"

#include <cstdint>
#include <string>

class TStepDetermineFilesToDownloadBase {
public:
    virtual ~TStepDetermineFilesToDownloadBase() = default;
    virtual bool Execute(TAutoUpdateParameter& parameters) = 0;
};

class TStepDetermineFilesToDownloadFilesBase : public TStepDetermineFilesToDownloadBase {
public:
    // The pack holding the highest version of rec's file, when one is higher than rec's own entry:
    // then pack and rec point into that pack. pack starts as null.
    static void FindFileInPacks(TAutoUpdateParameter& parameters, const TRecUpdateInfoPack*& pack,
                                const TRecUpdateInfoFile*& rec);
    // False when the file names affiliations of which none exists (the file is then skipped).
    static bool CheckAffiliations(TAutoUpdateParameter& parameters, const TRecUpdateInfoFile& rec);
};

class TStepDetermineFilesToDownloadFilesNew : public TStepDetermineFilesToDownloadFilesBase {
public:
    bool Execute(TAutoUpdateParameter& parameters) override;
};

class TStepDetermineFilesToDownloadFilesUpdate : public TStepDetermineFilesToDownloadFilesBase {
public:
    bool Execute(TAutoUpdateParameter& parameters) override;

private:
    static void UpdateFile(TAutoUpdateParameter& parameters, const TRecUpdateInfoFile& file);
};

class TStepDeterminePatchesToDownloadBase : public TStepDetermineFilesToDownloadBase {};

class TStepDetermineFilesToDownloadPatchesForDownloadedFiles : public TStepDeterminePatchesToDownloadBase {
public:
    bool Execute(TAutoUpdateParameter& parameters) override;
};

namespace zv {

// Patch chains over a file's patch list (the chain does not own its patches). From the current CRC
// the patch of highest destination version above the current version is taken (the first of equal
// ones), until none starts at the current CRC.
void PatchChainByCRC(const TRecUpdateInfoFile& file, std::uint32_t crc, TLstUpdateInfoPatch& chain);
void PatchChainByVersion(const TRecUpdateInfoFile& file, std::uint32_t crc, const std::string& version,
                         TLstUpdateInfoPatch& chain);
// The chain that continues a download task: from its CRC_DOWNLOAD and version; empty when the server
// does not list the task's file.
void PatchChainForTask(const TUpdateInfo& server, const TRecTask& task, TLstUpdateInfoPatch& chain);

// Runs the three steps on a cleared task list.
void DetermineFiles(TAutoUpdateParameter& parameters);

} // namespace zv
