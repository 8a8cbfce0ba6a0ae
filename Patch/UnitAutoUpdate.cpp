#include "Patch/UnitAutoUpdate.h"

#include "Patch/FileMapping.h"
#include "Patch/UnitAutoUpdatePaths.h"
#include "Patch/UnitAutoUpdateSteps.h"
#include "Patch/UnitAutoUpdateXML.h"
#include "Shared/Exceptions.h"
#include "Shared/Streams.h"
#include "Shared/UnitFileUtils.h"
#include "Shared/UnitInternet.h"
#include "Shared/UnitLinuxUtils.h"
#include "Shared/UnitProgressHandler.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace zv {

namespace {
// Without an announced size: far above any file the program ships, far below a full disk.
constexpr std::int64_t kUnannouncedLimit = 256LL * 1024 * 1024;
} // namespace

std::int64_t UpdateDownloadLimit(std::int64_t sizeInKB)
{
    if (sizeInKB <= 0)
        return kUnannouncedLimit;
    const std::int64_t announced = std::min<std::int64_t>(sizeInKB, kUnannouncedLimit / 1024) * 1024;
    return announced + announced / 4 + 64 * 1024;
}

long UpdateDownloadDeadlineMs(std::int64_t maxBytes)
{
    // Ten minutes, plus a second for every 16 KiB (a line slower than that is no line).
    return 10L * 60 * 1000 + static_cast<long>(std::max<std::int64_t>(maxBytes, 0) / 16);
}

bool IsLocalUpdateAddress(const std::string& address)
{
    const std::string lower = LowerCase(address);
    return lower.find("://") == std::string::npos && lower.find("/home/") != std::string::npos;
}

} // namespace zv

namespace {

bool IsPackMember(const TRecTask& task)
{
    return !task.PACKFILENAME.empty();
}

bool IsSilent(const TRecTask& task)
{
    return task.TaskActions.Contains(TTaskAction::SILENT);
}

// The mode a replaced file keeps, or the one a new file gets under the process's umask.
mode_t TargetMode(const std::string& target)
{
    struct stat st {};
    if (stat(target.c_str(), &st) == 0)
        return st.st_mode & 07777;
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

} // namespace

// ---- TThreadAutoUpdate -----------------------------------------------------------------------

TThreadAutoUpdate::TThreadAutoUpdate(std::unique_ptr<TAutoUpdate> autoUpdate) : AutoUpdate(std::move(autoUpdate)) {}

TThreadAutoUpdate::~TThreadAutoUpdate() = default;

void TThreadAutoUpdate::Execute()
{
    if (Terminated())
        return;
    try {
        ResultCode = AutoUpdate->Check();
    } catch (...) {
        ResultCode = aurException;
    }
}

// ---- TAutoUpdate -----------------------------------------------------------------------------

TAutoUpdate::TAutoUpdate() : Parameters(std::make_unique<TAutoUpdateParameter>()) {}

TAutoUpdate::~TAutoUpdate()
{
    if (!Thread)
        return;
    // The worker's end must not reach this object any more, and the worker stops: its download
    // sees the terminate flag within a fraction of a second.
    Thread->OnTerminate = nullptr;
    Thread->Terminate();
    // Waited for in short steps, so a worker stuck where no flag reaches it costs this bounded time
    // only; it then frees itself later, with nothing left to call back into. The worker is freed
    // only in this (the GUI) thread, so it cannot go away while it is looked at here.
    const auto deadline = std::chrono::steady_clock::now() + WorkerStopWait;
    while (!Thread->Finished() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (Thread->Finished()) {
        Thread->SetFreeOnTerminate(false);
        delete Thread;
    }
    Thread = nullptr;
}

void TAutoUpdate::Assign(const TAutoUpdate& source)
{
    if (&source == this)
        return;
    OnConfirm = source.OnConfirm;
    Parameters->Assign(*source.Parameters);
}

void TAutoUpdate::StartThread(TFinishedEvent onFinished)
{
    OnFinished = std::move(onFinished);
    auto copy = std::make_unique<TAutoUpdate>();
    copy->Assign(*this);
    auto thread = std::make_unique<TThreadAutoUpdate>(std::move(copy));
    thread->SetFreeOnTerminate(true);
    thread->OnTerminate = [this](TThread* sender) { FinishFromThread(sender); };
    thread->Start();
    Thread = thread.release();
}

void TAutoUpdate::RunSync(TAutoUpdateResult& result)
{
    result = TAutoUpdateResult{};
    result.Code = Check();
    if (!CheckEndsBeforeDownloads(result.Code))
        DownloadAndWriteTasks(result);
}

void TAutoUpdate::FinishFromThread(TThread* sender)
{
    try {
        if (sender != Thread)
            throw EInvalidOperation("TAutoUpdate.FinishFromThread: Unbekannter Thread");
        TAutoUpdateResult result;
        Parameters->Tasks->Assign(*Thread->AutoUpdate->Parameters->Tasks);
        if (CheckEndsBeforeDownloads(Thread->ResultCode))
            result.Code = Thread->ResultCode;
        else
            DownloadAndWriteTasks(result);
        if (OnFinished) {
            TFinishedEvent finished = OnFinished;
            finished(this, result);
        }
    } catch (...) {
        // The GUI half has no one to report to; the driver then gets no result.
    }
    OnFinished = nullptr;
    Thread = nullptr;
}

std::uint8_t TAutoUpdate::Check()
{
    LoadLocalUpdateInfo();
    if (!DownloadUpdateInfoFromServer()) {
        // A refused certificate is not "no connection": someone answered in the server's name.
        if (CertificateRejected)
            return aurCertificateRejected;
        // No connection is what the user can do something about; say so rather than "an error".
        return ServerUnreachable ? aurException : aurError;
    }
    DetermineForced();
    DetermineFiles();
    return Parameters->Tasks->List->GetCount() > 0 ? aurTasksFound : aurNoUpdates;
}

void TAutoUpdate::DetermineFiles()
{
    zv::DetermineFiles(*Parameters);
    DropUnsafeTasks();
}

void TAutoUpdate::DropUnsafeTasks()
{
    TAutoUpdateParameter& p = *Parameters;
    TLstTaskAutoUpdate& list = *p.Tasks->List;
    for (int i = list.GetCount() - 1; i >= 0; --i) {
        const TRecTaskAutoUpdate& task = *list.Items(i);
        const std::string target = p.ExpandPath(task.FILENAME, task.FILEPATH);
        // Packs and patch packages land in the program directory under their own name.
        const bool packageTask =
            task.TaskActions.Contains(TTaskAction::PATCH) || task.TaskActions.Contains(TTaskAction::UNPACK);
        const bool safe = zv::IsSafeUpdateTarget(target, p.AppDir, p.HomeDir) &&
                          (!packageTask || zv::IsPlainFileName(task.FILENAME)) &&
                          (task.PACKFILENAME.empty() || zv::IsPlainFileName(task.PACKFILENAME)) &&
                          (task.TEMPDOWNLOADEXTENSION.find('/') == std::string::npos) &&
                          (task.FILETOPATCH.empty() ||
                           zv::IsSafeUpdateTarget(p.ExpandPath(task.FILETOPATCH, ""), p.AppDir, p.HomeDir));
        if (!safe) {
            p.LogFmt("Unsafe target \"%s\" -> task ignored", {target}, 2);
            list.Delete(i);
        }
    }
}

void TAutoUpdate::LoadLocalUpdateInfo()
{
    TAutoUpdateParameter& p = *Parameters;
    const std::string fileName = p.LocalFileName();
    // A save of the update program that was cut off leaves its temporary file beside the real one.
    zv::RemoveAtomicSaveLeftovers(fileName);
    try {
        p.LocalInfo->Clear();
        p.LogFmt("Loading local updateinfo-file (%s)", {fileName});
        if (FileExists(fileName)) {
            TUpdateInfoParserXML().LoadFromFile(fileName, *p.LocalInfo);
            p.LogFmt("Loading local updateinfo-file succeeded (%s)", {fileName});
        } else {
            p.LogFmt("Loading local updateinfo-file failed. File does not exist (%s)", {fileName});
        }
    } catch (const std::exception& e) {
        Exception wrapped(Format("Loading local updateinfo-file failed (%s)", {std::string(e.what())}));
        LogException(wrapped, "LoadLocalUpdateInfo");
        throw wrapped;
    }
}

bool TAutoUpdate::DownloadUpdateInfoFromServer()
{
    TAutoUpdateParameter& p = *Parameters;
    ServerUnreachable = false;
    CertificateRejected = false;
    try {
        p.ServerInfo->Clear();
        const std::string address = p.ServerFileURL();
        p.LogFmt("Downloading server updateinfo-file (%s)", {address});
        TMemoryStream stream;
        if (zv::IsLocalUpdateAddress(address)) {
            stream.LoadFromFile(address);
        } else {
            TInternetIndy http;
            const TInternetResult code = http.DownloadToStream(p.Proxy.get(), address, stream);
            stream.SetPosition(0);
            CertificateRejected = code == iyCertificateRejected;
            ServerUnreachable = !InternetResultIsSuccess(code) && !http.Answered() && code != iyCancelled &&
                                !CertificateRejected;
            if (!InternetResultIsSuccess(code))
                throw Exception(Format("Indy-Code %d (%s)", {static_cast<int>(code), InternetResultNames.at(code)}));
        }
        if (stream.Size() == 0)
            throw EStreamError("Empty Stream");
        stream.SetPosition(0);
        TUpdateInfoParserXML().LoadFromStream(stream, *p.ServerInfo);
        p.Log("Downloading server updateinfo-file succeeded");
        return true;
    } catch (const std::exception& e) {
        const Exception wrapped(Format("Downloading server updateinfo-file failed (%s)", {std::string(e.what())}));
        LogException(wrapped, "DownloadUpdateInfoFromServer");
        return false;
    }
}

void TAutoUpdate::DetermineForced()
{
    TAutoUpdateParameter& p = *Parameters;
    p.Tasks->Forced = false;
    p.Tasks->ForcedVersion.clear();
    if (!p.ServerInfo->UpdateTypes.Contains(TUpdateType::FORCED))
        return;
    p.Tasks->ForcedVersion = p.ServerInfo->VERSION_DESTINATION;
    if (p.LocalInfo->UpdateTypes.Contains(TUpdateType::FORCED))
        p.Tasks->Forced = CompareVersions(p.LocalInfo->VERSION_DESTINATION, p.ServerInfo->VERSION_DESTINATION) < 0;
    else
        p.Tasks->Forced = true;
}

void TAutoUpdate::DownloadAndWriteTasks(TAutoUpdateResult& result)
{
    TAutoUpdateParameter& p = *Parameters;
    TLstTaskAutoUpdate& list = *p.Tasks->List;
    result = TAutoUpdateResult{};
    if (list.GetCount() == 0) {
        result.Code = aurNoUpdates;
        return;
    }

    bool cont = true;
    {
        TAutoUpdateTasks shown;
        shown.Forced = p.Tasks->Forced;
        for (int i = 0; i < list.GetCount(); ++i) {
            const TRecTaskAutoUpdate& task = *list.Items(i);
            if (!IsSilent(task) && !IsPackMember(task))
                shown.List->AddCopy(task);
        }
        if (OnConfirm && shown.List->GetCount() > 0 && !NoPrompt)
            OnConfirm(this, shown, cont);
    }
    if (!cont) {
        result.Code = aurDeclined;
        return;
    }

    for (int i = 0; i < list.GetCount(); ++i) {
        const TRecTaskAutoUpdate& task = *list.Items(i);
        const std::string target = p.ExpandPath(task.FILENAME, task.FILEPATH);
        const std::string dir = ExtractFileDir(target);
        if (FileExists(target) && !CheckFileAccess(target, true, true, false))
            result.Code = aurNeedsRoot;
        if (!task.FILEPATH.empty() && !DirectoryExists(dir) && !ForceDirectories(dir))
            result.Code = aurNeedsRoot;
        if (!CheckFileAccess(dir, true, true, false))
            result.Code = aurNeedsRoot;
        if (result.Code == aurNeedsRoot)
            return;
    }

    DownloadAll();
    if (DownloadsCancelled) {
        // Half an update is no update: nothing is handed to the update program. What arrived
        // stays and is not fetched again next time (its CRC matches).
        Log("Download cancelled by user");
        result.Code = aurDeclined;
        return;
    }
    if (!FailedDownloads.empty()) {
        std::string joined;
        for (const auto& f : FailedDownloads)
            joined += (joined.empty() ? "" : ", ") + f;
        result.Message = joined;
    }
    if (RestartLevel == 1)
        result.Code = aurSilentTasks;
    else if (RestartLevel == 2)
        result.Code = aurRestart;
    else
        result.Code = aurDownloaded;
    // A forced update counts as installed only when all of it is: with every file in place now
    // it is recorded here, otherwise the update program records it once its tasks have all
    // succeeded. A failed download or install leaves it forced.
    const bool forcedComplete = p.Tasks->Forced && FailedDownloads.empty();
    if (list.GetCount() > 0)
        TUpdateTaskWriterXML().SaveToFile(p.TaskFileName(), list,
                                          forcedComplete ? std::optional(p.Tasks->ForcedVersion) : std::nullopt);
    else if (forcedComplete)
        RecordForcedUpdate();
}

void TAutoUpdate::RecordForcedUpdate()
{
    // Without this record the same forced update would force every later dialog, also for
    // ordinary updates long after it was installed.
    TAutoUpdateParameter& p = *Parameters;
    try {
        LoadLocalUpdateInfo();
        p.LocalInfo->UpdateTypes.Include(TUpdateType::FORCED);
        p.LocalInfo->VERSION_DESTINATION = p.Tasks->ForcedVersion;
        TUpdateInfoSaveXML().SaveToFile(p.LocalFileName(), *p.LocalInfo);
        LogFmt("Forced update to version %s recorded", {p.Tasks->ForcedVersion});
    } catch (const std::exception& e) {
        LogException(e, "RecordForcedUpdate");
    }
}

bool TAutoUpdate::DownloadAll()
{
    const TLstTaskAutoUpdate& list = *Parameters->Tasks->List;
    bool anyMember = false;
    bool allMembersSilent = true;
    for (int i = 0; i < list.GetCount(); ++i) {
        if (IsPackMember(*list.Items(i))) {
            anyMember = true;
            allMembersSilent = allMembersSilent && IsSilent(*list.Items(i));
        }
    }
    TProgressHandlerBase* handler = Parameters->ProgressHandler;
    if ((anyMember && allMembersSilent) || !handler)
        DownloadFiles(handler);
    else
        handler->Run([this](TProgressHandlerBase* sender) {
            // In the dialog's worker thread: the dialog stays painted and can cancel.
            inDialog_ = true;
            struct Reset {
                bool& flag;
                ~Reset() { flag = false; }
            } reset{inDialog_};
            DownloadFiles(sender);
        });
    return true;
}

void TAutoUpdate::DownloadFiles(TProgressHandlerBase* sender)
{
    FailedDownloads.clear();
    DownloadsCancelled = false;
    TLstTaskAutoUpdate& list = *Parameters->Tasks->List;
    TProgressHandlerBase* handler = Parameters->ProgressHandler;
    if (handler) {
        int silentMembers = 0;
        for (int i = 0; i < list.GetCount(); ++i)
            if (IsPackMember(*list.Items(i)) && IsSilent(*list.Items(i)))
                ++silentMembers;
        handler->TotalMax = list.GetCount() - silentMembers;
    }
    int n = 0;
    int i = 0;
    while (i <= list.GetCount() - 1) {
        ++n;
        TRecTaskAutoUpdate& task = *list.Items(i);
        if (IsPackMember(task)) {
            ++i;
            continue;
        }
        if (handler && !IsSilent(task))
            handler->SetTotalPosition(n);
        if (inDialog_ && sender && !sender->Continue()) {
            DownloadsCancelled = true;
            break;
        }
        if (DownloadTask(task))
            ++i;
        else
            list.Delete(i);
    }
}

bool TAutoUpdate::FetchFile(const std::string& address, const std::string& target, std::uint32_t crc,
                            std::int64_t sizeInKB)
{
    TAutoUpdateParameter& p = *Parameters;
    std::string temp = target + ".part-XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        LogFmt("Failed downloading file \"%s\". Code: %d(%s)",
               {address, static_cast<int>(iyFailedTargetFileWrite), InternetResultNames.at(iyFailedTargetFileWrite)});
        return false;
    }
    close(fd);
    struct TempGuard {
        std::string name;
        ~TempGuard()
        {
            if (!name.empty())
                DeleteFile(name);
        }
    } guard{temp};

    TInternetResult code = iyOK;
    if (zv::IsLocalUpdateAddress(address)) {
        try {
            TMemoryStream data;
            data.LoadFromFile(address);
            try {
                data.SaveToFile(temp);
            } catch (const std::exception&) {
                code = iyFailedTargetFileWrite;
            }
        } catch (const std::exception&) {
            code = iyNotFound;
        }
    } else {
        // Only inside the progress dialog can the user cancel; elsewhere the listener has no say.
        TProgressHandlerBase* listener = inDialog_ ? p.ProgressHandler : nullptr;
        TInternetIndy http(listener);
        const std::int64_t limit = zv::UpdateDownloadLimit(sizeInKB);
        http.SetDeadlineMs(zv::UpdateDownloadDeadlineMs(limit));
        if (listener)
            http.SetCancel([listener] { return !listener->Continue(); });
        code = http.DownloadToFile(p.Proxy.get(), address, temp, limit);
        // The download class ends its file bar at a fixed 100; this bar counts bytes.
        if (listener && InternetResultIsSuccess(code))
            listener->SetFilePosition(listener->FileMax);
        if (code == iyCancelled) {
            DownloadsCancelled = true;
            LogFmt("Download of file \"%s\" cancelled", {address});
            return false;
        }
    }
    if (!InternetResultIsSuccess(code)) {
        LogFmt("Failed downloading file \"%s\". Code: %d(%s)",
               {address, static_cast<int>(code), InternetResultNames.at(code)});
        return false;
    }
    LogFmt("Successfull downloading file \"%s\" -> \"%s\"", {address, target});
    if (crc != 0) {
        const std::uint32_t found = TFileMappingAsByteArray(temp).GetCRC32();
        if (found != crc) {
            // The bad download is removed; whatever stood at the target stays as it was.
            LogFmt("Failed downloading file \"%s\". Invalid CRC (expected: %d / found: %d)", {address, crc, found});
            return false;
        }
    }
    chmod(temp.c_str(), TargetMode(target));
    if (!RenameFile(temp, target)) {
        LogFmt("Failed downloading file \"%s\". Code: %d(%s)",
               {address, static_cast<int>(iyFailedTargetFileWrite), InternetResultNames.at(iyFailedTargetFileWrite)});
        return false;
    }
    guard.name.clear();
    return true;
}

bool TAutoUpdate::DownloadTask(TRecTaskAutoUpdate& task)
{
    TAutoUpdateParameter& p = *Parameters;
    std::string target = p.ExpandPath(task.FILENAME, task.FILEPATH);
    if (!task.TEMPDOWNLOADEXTENSION.empty())
        target = ChangeFileExt(target, task.TEMPDOWNLOADEXTENSION);

    bool present = false;
    if (task.CRC_DOWNLOAD != 0 && FileExists(target)) {
        try {
            present = TFileMappingAsByteArray(target).GetCRC32() == task.CRC_DOWNLOAD;
        } catch (const std::exception&) {
            present = false;
        }
        if (present)
            LogFmt("Download skipped -> File \"%s\" with identical CRC (%d) already exists.", {target, task.CRC_DOWNLOAD});
    }
    if (!present && !FetchFile(p.BaseURL + task.FILENAME, target, task.CRC_DOWNLOAD, task.SIZEINKB)) {
        if (!DownloadsCancelled && !IsSilent(task))
            FailedDownloads.push_back(task.FILENAME);
        return false;
    }

    const TTaskActions needsUpdater{TTaskAction::RENAME, TTaskAction::UNPACK, TTaskAction::RUNONCE, TTaskAction::PATCH,
                                    TTaskAction::RESTART};
    std::uint8_t level = 0;
    if (task.TaskActions.Intersects(needsUpdater))
        level = IsSilent(task) ? 1 : 2;
    if (level > RestartLevel)
        RestartLevel = level;
    if (level > 0)
        return true;

    // The file is in its final place: record it as installed.
    LoadLocalUpdateInfo();
    TLstUpdateInfoFile& files = *p.LocalInfo->Files;
    const int index = files.IndexOfFile(task.FILENAME, task.FILEPATH);
    TRecUpdateInfoFile* rec = index >= 0 ? files.Items(index) : files.Add();
    rec->CLIENTFILENAME = task.FILENAME;
    rec->CLIENTFILEPATH = task.FILEPATH;
    rec->UpdateInfo->VERSION_DESTINATION = task.VERSION_DESTINATION;
    TUpdateInfoSaveXML().SaveToFile(p.LocalFileName(), *p.LocalInfo);
    return false;
}
