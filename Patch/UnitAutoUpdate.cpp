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

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iterator>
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

std::string InternetResultText(TInternetResult code)
{
    // The HTTP statuses of the codes up to iyHTTPNotSupported, in their order.
    static const int statuses[] = {200, 201, 202, 203, 204, 205, 206, 301, 302, 303, 304, 305, 400, 401, 403, 404, 405,
                                   406, 407, 408, 409, 410, 411, 412, 413, 414, 415, 500, 501, 502, 503, 504, 505};
    switch (code) {
    case iyNotFound:
        return "Die Datei wurde auf dem Server nicht gefunden (HTTP-Status 404).";
    case iyProxyAuthenticationRequired:
        return "Der Proxy verlangt eine Anmeldung (HTTP-Status 407).";
    case iyProxy:
        return "Keine Verbindung zum Server oder zum Proxy.";
    case iyUnknown:
        return "Der Server hat nicht oder unverständlich geantwortet.";
    case iyFailedTargetFileWrite:
        return "Die Datei konnte nicht gespeichert werden.";
    case iyCancelled:
        return "Der Download wurde abgebrochen.";
    case iyTooLarge:
        return "Die Datei ist größer als erlaubt.";
    case iyDeadline:
        return "Der Server hat nicht rechtzeitig geantwortet.";
    case iyCertificateRejected:
        return "Das Zertifikat des Servers wurde abgelehnt.";
    default:
        break;
    }
    if (static_cast<std::size_t>(code) < std::size(statuses))
        return "Der Server hat mit HTTP-Status " + std::to_string(statuses[code]) + " geantwortet.";
    return "Unbekannter Fehler beim Download.";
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

bool TAutoUpdate::MakeDirectories(const std::string& dir)
{
    const std::string d = ExcludeTrailingPathDelimiter(dir);
    if (d.empty() || DirectoryExists(d))
        return !d.empty();
    const std::string parent = ExtractFileDir(d);
    if (parent == d || !MakeDirectories(parent))
        return false;
    if (::mkdir(d.c_str(), 0777) != 0 && errno != EEXIST)
        return false;
    // A directory made with root rights in the user's home belongs to the user, like the files in it.
    const int fd = ::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = zv::GiveToOwner(fd, zv::OwnerForNewFile(-1, parent, Parameters->User));
    ::close(fd);
    return ok;
}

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
            p.LogFmt("Unzulässiges Ziel \"%s\" -> Aufgabe übergangen", {target}, 2);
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
        p.LogFmt("Lade lokale Update-Information (%s)", {fileName});
        if (FileExists(fileName)) {
            TUpdateInfoParserXML().LoadFromFile(fileName, *p.LocalInfo);
            p.LogFmt("Lokale Update-Information geladen (%s)", {fileName});
        } else {
            p.LogFmt("Lokale Update-Information nicht vorhanden (%s)", {fileName});
        }
    } catch (const std::exception& e) {
        Exception wrapped(Format("Die lokale Update-Information konnte nicht gelesen werden: %s", {zv::LogText(e)}));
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
        p.LogFmt("Lade Update-Information vom Server (%s)", {address});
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
                throw Exception(zv::InternetResultText(code));
        }
        if (stream.Size() == 0)
            throw EStreamError("Die Antwort des Servers ist leer.");
        stream.SetPosition(0);
        TUpdateInfoParserXML().LoadFromStream(stream, *p.ServerInfo);
        p.Log("Update-Information vom Server geladen");
        return true;
    } catch (const std::exception& e) {
        const Exception wrapped(Format("Die Update-Information konnte nicht geladen werden: %s", {zv::LogText(e)}));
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
        if (!task.FILEPATH.empty() && !DirectoryExists(dir) && !MakeDirectories(dir))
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
        Log("Download vom Benutzer abgebrochen");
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
        LogFmt("Erzwungenes Update auf Version %s eingetragen", {p.Tasks->ForcedVersion});
    } catch (const std::exception& e) {
        LogFmt("Das erzwungene Update konnte nicht eingetragen werden: %s", {zv::LogText(e)}, 2);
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
        LogFmt("Datei \"%s\" konnte nicht geladen werden: %s", {address, zv::InternetResultText(iyFailedTargetFileWrite)});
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
            LogFmt("Download von Datei \"%s\" abgebrochen", {address});
            return false;
        }
    }
    if (!InternetResultIsSuccess(code)) {
        LogFmt("Datei \"%s\" konnte nicht geladen werden: %s", {address, zv::InternetResultText(code)});
        return false;
    }
    LogFmt("Datei \"%s\" geladen -> \"%s\"", {address, target});
    if (crc != 0) {
        const std::uint32_t found = TFileMappingAsByteArray(temp).GetCRC32();
        if (found != crc) {
            // The bad download is removed; whatever stood at the target stays as it was.
            LogFmt("Datei \"%s\" konnte nicht geladen werden: falsche Prüfsumme (erwartet: %d / gefunden: %d)", {address, crc, found});
            return false;
        }
    }
    // Mode and owner through the file itself: the directory may be the user's, who could put a link
    // in its place. With root rights a file for the user's home is the user's (and one for a program
    // directory the user owns is the user's too): the user's own updates must be able to replace it.
    {
        const int tempFd = ::open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        const bool ok = tempFd >= 0 && ::fstat(tempFd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
                        zv::GiveToOwner(tempFd, zv::OwnerForNewFile(-1, ExtractFileDir(target), p.User)) &&
                        ::fchmod(tempFd, TargetMode(target)) == 0;
        if (tempFd >= 0)
            ::close(tempFd);
        if (!ok) {
            LogFmt("Datei \"%s\" konnte nicht geladen werden: %s", {address, zv::InternetResultText(iyFailedTargetFileWrite)});
            return false;
        }
    }
    if (!RenameFile(temp, target)) {
        LogFmt("Datei \"%s\" konnte nicht geladen werden: %s", {address, zv::InternetResultText(iyFailedTargetFileWrite)});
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
            LogFmt("Download übersprungen -> Datei \"%s\" mit gleicher Prüfsumme (%d) bereits vorhanden.", {target, task.CRC_DOWNLOAD});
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
