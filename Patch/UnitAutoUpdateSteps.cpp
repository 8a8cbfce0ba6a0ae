/*
 * Decides which files, packs and patches an update has to fetch, and enters them in the task list.
 * DetermineFiles runs three steps over the same parameters: missing files, files already on disk,
 * then patches on top of the files just chosen for download. The steps compare the server's file
 * list with the disk and, for existing files, with the local list; whether patches fit is settled
 * by the CRC of the content they start from. They share Tasks->List, and the last step reads what
 * the first two left there.
 */
#include "Patch/UnitAutoUpdateSteps.h"

#include "Patch/FileMapping.h"
#include "Patch/UnitAutoUpdatePaths.h"
#include "Shared/CheckedInt.h"

namespace zv {

void PatchChainByVersion(const TRecUpdateInfoFile& file, std::uint32_t crc, const std::string& version,
                         TLstUpdateInfoPatch& chain)
{
    chain.Clear();
    std::string v = version;
    std::uint32_t current = crc;
    for (;;) {
        TRecUpdateInfoPatch* picked = nullptr;
        for (int i = 0; i < file.Patches->GetCount(); ++i) {
            TRecUpdateInfoPatch* p = file.Patches->Items(i);
            // Raising v inside the loop makes later candidates beat the best so far; of two equal
            // ones the first stays. As each link must raise the version, the outer loop ends even
            // if the CRCs form a circle.
            if (p->CRC_SOURCE == current && CompareVersions(p->VERSION_DESTINATION, v) > 0) {
                picked = p;
                v = p->VERSION_DESTINATION;
            }
        }
        if (!picked)
            return;
        chain.AddRef(picked);
        current = picked->CRC_DESTINATION;
    }
}

// For files whose installed version is unknown: the content alone selects the first patch, and
// after that the versions must still rise from link to link.
void PatchChainByCRC(const TRecUpdateInfoFile& file, std::uint32_t crc, TLstUpdateInfoPatch& chain)
{
    PatchChainByVersion(file, crc, "", chain);
}

// The chain starts from the state the file will have after its download, so it uses the task's CRC
// and version and not those of the file on disk. A file missing from the server's list yields an
// empty chain.
void PatchChainForTask(const TUpdateInfo& server, const TRecTask& task, TLstUpdateInfoPatch& chain)
{
    chain.Clear();
    const int i = server.Files->IndexOfFile(task.FILENAME, task.FILEPATH);
    if (i < 0)
        return;
    PatchChainByVersion(*server.Files->Items(i), task.CRC_DOWNLOAD, task.VERSION_DESTINATION, chain);
}

void DetermineFiles(TAutoUpdateParameter& parameters)
{
    // Clearing first keeps a repeated run from piling up tasks. The third step must stay last,
    // because it walks the tasks entered by the other two.
    parameters.Tasks->List->Clear();
    TStepDetermineFilesToDownloadFilesNew().Execute(parameters);
    TStepDetermineFilesToDownloadFilesUpdate().Execute(parameters);
    TStepDetermineFilesToDownloadPatchesForDownloadedFiles().Execute(parameters);
}

} // namespace zv

namespace {

const char* const PatchLine = "%d Patches für Datei \"%s\" gefunden (Ausgangsversion: %s / höchste Zielversion: %s)";

// Logs the chain that leads the file on disk (`fullName`) from `sourceVersion` up, and adds its patch
// tasks for the file at `index` in the task list (-1: at the end).
void AddPatchChain(TAutoUpdateParameter& parameters, const TLstUpdateInfoPatch& chain, const std::string& fullName,
                   const std::string& sourceVersion, const std::string& fileName, int index = -1)
{
    // The chain must not be empty, since Last() is read for the log line; callers test GetCount()
    // first.
    parameters.LogFmt(PatchLine, {chain.GetCount(), fullName, sourceVersion, chain.Last()->VERSION_DESTINATION});
    parameters.AddPatchTasks(chain, fileName, index);
}

std::uint32_t FileCRC(const std::string& fileName)
{
    return TFileMappingAsByteArray(fileName).GetCRC32();
}

std::string FullPath(const TAutoUpdateParameter& p, const TRecUpdateInfoFile& f)
{
    return p.ExpandPath(f.CLIENTFILENAME, f.CLIENTFILEPATH);
}

std::int64_t ChainSizeInKB(const TLstUpdateInfoPatch& chain)
{
    std::int64_t sum = 0;
    for (int i = 0; i < chain.GetCount(); ++i)
        sum = zv::CheckedAdd<std::int64_t>(sum, chain.Items(i)->SIZEINKB);
    return sum;
}

} // namespace

// Looks for a newer copy of the file inside the packs; rec is both input and result. If one is
// found, rec points to the pack's record, otherwise it is unchanged and pack is null. Version and
// CRC of the later task therefore come from whichever record won.
void TStepDetermineFilesToDownloadFilesBase::FindFileInPacks(TAutoUpdateParameter& parameters,
                                                             const TRecUpdateInfoPack*& pack,
                                                             const TRecUpdateInfoFile*& rec)
{
    pack = nullptr;
    const TLstUpdateInfoPack& packs = *parameters.ServerInfo->Packs;
    const std::string name = rec->CLIENTFILENAME;
    const std::string path = rec->CLIENTFILEPATH;
    for (int i = 0; i < packs.GetCount(); ++i) {
        const TRecUpdateInfoPack* candidate = packs.Items(i);
        for (int j = 0; j < candidate->Files->GetCount(); ++j) {
            const TRecUpdateInfoFile* f = candidate->Files->Items(j);
            // The comparison is against the current rec, so the highest version wins: for a file
            // at 1.2 and packs holding 1.2, 1.4 and 1.3, the 1.4 is taken. An equal version does
            // not switch to a pack, which leaves the file to be loaded singly.
            if (SameText(f->CLIENTFILENAME, name) && SameText(f->CLIENTFILEPATH, path) &&
                CompareVersions(f->UpdateInfo->VERSION_DESTINATION, rec->UpdateInfo->VERSION_DESTINATION) > 0) {
                pack = candidate;
                rec = f;
            }
        }
    }
}

// A file with affiliations is wanted only if at least one of them exists on this machine. Each
// name is tried in the program directory and then, if the file has a path of its own, in that
// path.
bool TStepDetermineFilesToDownloadFilesBase::CheckAffiliations(TAutoUpdateParameter& parameters,
                                                               const TRecUpdateInfoFile& rec)
{
    const TStringList& affiliations = *rec.UpdateInfo->AFFILIATIONS;
    if (affiliations.Count() == 0)
        return true;
    const std::string full = FullPath(parameters, rec);
    try {
        for (int i = 0; i < affiliations.Count(); ++i) {
            const std::string& a = affiliations.Strings(i);
            std::string found = parameters.ExpandPath(a, "");
            if (FileExists(found)) {
                parameters.LogFmt("Zugehörigkeit für Datei \"%s\" gefunden: %s", {full, found});
                return true;
            }
            if (!Trim(rec.CLIENTFILEPATH).empty()) {
                found = parameters.ExpandPath(a, rec.CLIENTFILEPATH);
                if (FileExists(found)) {
                    parameters.LogFmt("Zugehörigkeit für Datei \"%s\" gefunden: %s", {full, found});
                    return true;
                }
            }
        }
    } catch (const std::exception& e) {
        // A check that fails counts as passed, so an error here does not keep the file from being
        // updated.
        parameters.LogFmt("Prüfen der Zugehörigkeiten von Datei (%s) fehlgeschlagen: %s", {full, zv::LogText(e)}, 2);
        return true;
    }
    parameters.LogFmt("Keine Zugehörigkeit für Datei \"%s\" gefunden -> Datei übergangen", {full});
    return false;
}

bool TStepDetermineFilesToDownloadFilesNew::Execute(TAutoUpdateParameter& parameters)
{
    const TLstUpdateInfoFile& files = *parameters.ServerInfo->Files;
    for (int i = 0; i < files.GetCount(); ++i) {
        const TRecUpdateInfoFile* f = files.Items(i);
        const std::string full = FullPath(parameters, *f);
        // Existing files are left to the update step, so the two steps never handle the same file
        // while the disk stays unchanged.
        if (FileExists(full))
            continue;
        parameters.LogFmt("Datei \"%s\" nicht auf dem lokalen Laufwerk gefunden -> Datei wird geladen", {full});
        const TRecUpdateInfoPack* pack = nullptr;
        const TRecUpdateInfoFile* rec = f;
        FindFileInPacks(parameters, pack, rec);
        if (!CheckAffiliations(parameters, *rec))
            continue;
        if (pack) {
            parameters.LogFmt("Datei \"%s\" (Version: %s) auf dem Server gefunden (Pack: %s), aber nicht lokal (%s). -> "
                              "Datei und Pack zum Laden vorgemerkt",
                              {rec->CLIENTFILENAME, rec->UpdateInfo->VERSION_DESTINATION, pack->SERVERFILENAME, full});
            // Both calls insert at the front, so the file task ends up ahead of its pack task. A
            // pack already entered for another file keeps its place.
            parameters.AddPackTask(*pack);
            parameters.AddFileTask(*rec, pack->SERVERFILENAME);
        } else {
            parameters.LogFmt("Datei \"%s\" (Version: %s) auf dem Server gefunden, aber nicht lokal (%s). -> Datei zum Laden vorgemerkt",
                              {rec->CLIENTFILENAME, rec->UpdateInfo->VERSION_DESTINATION, full});
            parameters.AddFileTask(*rec, "");
        }
    }
    return true;
}

// Chooses between patching the file on disk and loading it whole, either singly or in a pack. The
// file must exist, because its CRC is computed here.
void TStepDetermineFilesToDownloadFilesUpdate::UpdateFile(TAutoUpdateParameter& parameters,
                                                          const TRecUpdateInfoFile& file)
{
    const TRecUpdateInfoPack* pack = nullptr;
    const TRecUpdateInfoFile* rec = &file;
    FindFileInPacks(parameters, pack, rec);
    if (!CheckAffiliations(parameters, *rec))
        return;
    const std::string full = FullPath(parameters, *rec);
    TLstUpdateInfoPatch chain(false);
    // The chain is looked for in the file's own patch list (a pack's file record carries none).
    zv::PatchChainByCRC(file, FileCRC(full), chain);
    if (chain.GetCount() > 0) {
        // A file from a pack costs the whole pack, so the pack's size is what the patches compete
        // with.
        const std::int64_t whole = pack ? pack->SIZEINKB : rec->UpdateInfo->SIZEINKB;
        // Patches are taken only if they reach the wanted version, which may be the pack's higher
        // one, and are no larger in sum: patches of 300 and 400 KB win against a file of 5000 KB
        // but lose against one of 600. Equal sizes go to the patches.
        if (CompareVersions(chain.Last()->VERSION_DESTINATION, rec->UpdateInfo->VERSION_DESTINATION) >= 0 &&
            whole >= ChainSizeInKB(chain)) {
            AddPatchChain(parameters, chain, full, "unbekannt", file.CLIENTFILENAME);
            return;
        }
    }
    if (pack) {
        parameters.LogFmt("Datei \"%s\" (Version: %s) auf dem Server gefunden (Pack: %s). -> Datei und Pack zum Laden vorgemerkt",
                          {rec->CLIENTFILENAME, rec->UpdateInfo->VERSION_DESTINATION, pack->SERVERFILENAME});
        parameters.AddPackTask(*pack);
        parameters.AddFileTask(*rec, pack->SERVERFILENAME);
    } else {
        parameters.LogFmt("Datei \"%s\" (Version: %s) auf dem Server gefunden. -> Datei zum Laden vorgemerkt",
                          {rec->CLIENTFILENAME, rec->UpdateInfo->VERSION_DESTINATION});
        parameters.AddFileTask(*rec, "");
    }
}

// Sorts each existing file by what is known of it. If the local list lacks it, the content on disk
// has to show its state; if it is listed, the recorded version decides first and the CRC only
// serves to find patches.
bool TStepDetermineFilesToDownloadFilesUpdate::Execute(TAutoUpdateParameter& parameters)
{
    const TLstUpdateInfoFile& files = *parameters.ServerInfo->Files;
    const TLstUpdateInfoFile& local = *parameters.LocalInfo->Files;
    for (int i = 0; i < files.GetCount(); ++i) {
        const TRecUpdateInfoFile& f = *files.Items(i);
        const std::string full = FullPath(parameters, f);
        if (!FileExists(full))
            continue;
        const std::string& serverVersion = f.UpdateInfo->VERSION_DESTINATION;
        const int li = local.IndexOfFile(f.CLIENTFILENAME, f.CLIENTFILEPATH);
        TLstUpdateInfoPatch chain(false);
        if (li < 0) {
            const std::string notListed = Format("Datei \"%s\" (Version: %s) auf dem Server gefunden, aber nicht in der lokalen Dateiliste.",
                                                 {f.CLIENTFILENAME, serverVersion});
            // Without a CRC from the server the content cannot be compared, so UpdateFile decides
            // at once.
            if (f.UpdateInfo->CRC_DOWNLOAD == 0) {
                parameters.Log(notListed);
                UpdateFile(parameters, f);
                continue;
            }
            const std::uint32_t crc = FileCRC(full);
            // The file on disk is already the one the server would send, so no download is needed
            // and only patches that lead beyond it count.
            if (crc == f.UpdateInfo->CRC_DOWNLOAD) {
                zv::PatchChainByCRC(f, crc, chain);
                if (chain.GetCount() > 0 && CheckAffiliations(parameters, f))
                    AddPatchChain(parameters, chain, full, "unbekannt", f.CLIENTFILENAME);
                continue;
            }
            // The content already equals the result of the last listed patch, so there is nothing
            // to do. The count is tested first because Last() needs an entry.
            if (f.Patches->GetCount() > 0 && f.Patches->Last()->CRC_DESTINATION == crc)
                continue;
            zv::PatchChainByCRC(f, crc, chain);
            // A chain that reaches the server's version is used here without comparing sizes; a
            // shorter one is discarded and UpdateFile decides.
            if (chain.GetCount() > 0 && CompareVersions(chain.Last()->VERSION_DESTINATION, serverVersion) >= 0) {
                if (CheckAffiliations(parameters, f))
                    AddPatchChain(parameters, chain, full, "unbekannt", f.CLIENTFILENAME);
                continue;
            }
            parameters.Log(notListed);
            UpdateFile(parameters, f);
            continue;
        }
        const TRecUpdateInfoFile& l = *local.Items(li);
        const std::string& localVersion = l.UpdateInfo->VERSION_DESTINATION;
        if (CompareVersions(serverVersion, localVersion) > 0) {
            parameters.LogFmt("Datei \"%s\" (Version: %s) auf dem Server gefunden. Niedrigere Version (Version: %s) in der lokalen Dateiliste.",
                              {f.CLIENTFILENAME, serverVersion, localVersion});
            UpdateFile(parameters, f);
            continue;
        }
        // The installed version is at least the server's full file, yet patches may go further:
        // with 3.0 on both sides, a patch to 3.1 still applies. If the content on disk matches no
        // patch's source CRC, the chain is empty and the file is left alone.
        zv::PatchChainByVersion(f, FileCRC(full), localVersion, chain);
        if (chain.GetCount() > 0 && CheckAffiliations(parameters, f))
            AddPatchChain(parameters, chain, full, localVersion, f.CLIENTFILENAME);
    }
    return true;
}

bool TStepDetermineFilesToDownloadPatchesForDownloadedFiles::Execute(TAutoUpdateParameter& parameters)
{
    TLstTaskAutoUpdate& list = *parameters.Tasks->List;
    int i = 0;
    while (i < list.GetCount()) {
        const TRecTaskAutoUpdate& task = *list.Items(i);
        // Patch tasks already come from a complete chain, and packs have no patches of their own,
        // so both are passed over.
        if (task.TaskActions.Contains(TTaskAction::PATCH) || task.TaskActions.Contains(TTaskAction::UNPACK)) {
            ++i;
            continue;
        }
        TLstUpdateInfoPatch chain(false);
        zv::PatchChainForTask(*parameters.ServerInfo, task, chain);
        if (chain.GetCount() == 0) {
            ++i;
            continue;
        }
        // The name is copied before AddPatchChain inserts into the list that task refers into.
        const std::string fileName = task.FILENAME;
        AddPatchChain(parameters, chain, parameters.ExpandPath(task.FILENAME, task.FILEPATH), task.VERSION_DESTINATION,
                      fileName, i);
        // Jumps over the file and the patches just inserted behind it: with the file at 0 and two
        // patches at 1 and 2, the walk goes on at 3, the task that was at 1 before.
        i += chain.GetCount() + 1;
    }
    return true;
}
