// One update check of the main program. The first half (installed state, the server's description,
// the selection of what is needed) runs in a worker thread on a copy of the check object; the
// second half (confirmation, downloads with CRC checks, localupdate.xml and the task file for the
// update program) runs in the GUI thread, because it shows dialogs.
#pragma once

#include "Patch/UnitAutoUpdateParameter.h"
#include "Shared/Thread.h"
#include "Shared/UnitInternet.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Result codes of a check.
enum : std::uint8_t {
    aurException = 0,      // the check in the worker raised (no connection)
    aurError = 1,          // the server's description was not downloaded or not readable
    aurNoUpdates = 2,      // nothing to do
    aurTasksFound = 4,     // intermediate: tasks were found
    aurDownloaded = 5,     // downloads done, nothing needs the update program now
    aurRestart = 6,        // the update program must run now
    aurSilentTasks = 7,    // task file written for the update program's next run, no restart now
    aurDeclined = 8,       // the user declined the confirmation
    aurNeedsRoot = 10,     // a target cannot be written by the current user
    aurCertificateRejected = 11,  // the update server's HTTPS certificate was refused
};

// True for the results with which a check ends in its worker: nothing is downloaded after them.
inline bool CheckEndsBeforeDownloads(std::uint8_t code)
{
    return code < aurNoUpdates || code == aurCertificateRejected;
}

struct TAutoUpdateResult {
    std::uint8_t Code = aurError;
    std::string Message;
};

class TAutoUpdate;

class TThreadAutoUpdate : public TThread {
public:
    explicit TThreadAutoUpdate(std::unique_ptr<TAutoUpdate> autoUpdate);
    ~TThreadAutoUpdate() override;

    std::unique_ptr<TAutoUpdate> AutoUpdate;  // the worker's own copy
    std::uint8_t ResultCode = 0;

protected:
    void Execute() override;
};

class TAutoUpdate {
public:
    using TConfirmEvent = std::function<void(TAutoUpdate* sender, TAutoUpdateTasks& tasks, bool& cont)>;
    using TFinishedEvent = std::function<void(TAutoUpdate* sender, const TAutoUpdateResult& result)>;

    // How long the end of a check waits for its worker to stop.
    static constexpr std::chrono::milliseconds WorkerStopWait{2000};

    TAutoUpdate();
    // A check whose worker is still running stops it and drops the worker's end; a worker that does
    // not stop within WorkerStopWait frees itself later.
    virtual ~TAutoUpdate();
    TAutoUpdate(const TAutoUpdate&) = delete;
    TAutoUpdate& operator=(const TAutoUpdate&) = delete;

    // Starts the first half in a worker; the second half and OnFinished follow in the GUI thread.
    void StartThread(TFinishedEvent onFinished);
    // The whole check in the calling thread; exceptions propagate.
    void RunSync(TAutoUpdateResult& result);

    virtual void FinishFromThread(TThread* sender);
    virtual void Assign(const TAutoUpdate& source);
    virtual bool IsRunning() const { return Thread != nullptr; }
    virtual void DetermineForced();
    virtual bool DownloadTask(TRecTaskAutoUpdate& task);
    virtual void DownloadFiles(TProgressHandlerBase* sender);
    virtual bool DownloadAll();
    virtual void DownloadAndWriteTasks(TAutoUpdateResult& result);
    virtual std::uint8_t Check();
    virtual void DetermineFiles();
    virtual void Log(const std::string& message, std::uint8_t level = 0) { Parameters->Log(message, level); }
    virtual void LogFmt(const std::string& format, std::initializer_list<FormatArg> args, std::uint8_t level = 0)
    {
        Parameters->LogFmt(format, args, level);
    }
    virtual void LogException(const std::exception& e, const std::string& method)
    {
        Parameters->LogException(e, method);
    }
    virtual void LoadLocalUpdateInfo();

    bool NoPrompt = false;  // thread-driven mode: no confirmation
    TConfirmEvent OnConfirm;
    TFinishedEvent OnFinished;
    std::unique_ptr<TAutoUpdateParameter> Parameters;
    TThreadAutoUpdate* Thread = nullptr;  // the running worker
    std::uint8_t RestartLevel = 0;        // 0 none, 1 silent tasks remain, 2 the update program must run
    // Files (names as the user knows them) whose download failed in the last run of DownloadAll.
    std::vector<std::string> FailedDownloads;
    // The user cancelled the downloads of the last run of DownloadAll.
    bool DownloadsCancelled = false;
    // The last DownloadUpdateInfoFromServer failed because the server (or the proxy) could not be
    // reached at all, as opposed to an answer that was an error or unreadable.
    bool ServerUnreachable = false;
    // The last download of the server's description met a certificate that was refused.
    bool CertificateRejected = false;

protected:
    virtual bool DownloadUpdateInfoFromServer();
    // Drops the tasks whose names would reach outside the program and home directories.
    void DropUnsafeTasks();
    // Makes `dir` with every missing parent; a directory made with root rights gets the owner a
    // file there would get. False when a level cannot be made.
    bool MakeDirectories(const std::string& dir);
    // Fetches address into target through a temporary file beside it; with a CRC (not 0) the file
    // replaces the target only when its CRC matches. False (and the target untouched) otherwise.
    // `sizeInKB` is the size the update information announces (0: none); it limits the download.
    bool FetchFile(const std::string& address, const std::string& target, std::uint32_t crc, std::int64_t sizeInKB = 0);

    // Notes in the local update information that the forced update has been installed.
    void RecordForcedUpdate();

private:
    bool inDialog_ = false;  // DownloadFiles runs inside the progress dialog
};

namespace zv {

// True for an update address that names a directory of this machine: a plain path (no scheme)
// whose lower-case text holds "/home/". Such addresses are read from the file system.
bool IsLocalUpdateAddress(const std::string& address);

// What a download's result code means, in a German sentence for the update log.
std::string InternetResultText(TInternetResult code);

// The size limit of an update file the update information announces with `sizeInKB` (0: not
// announced): the announced size with a margin, so a slightly larger file still arrives but a
// server cannot fill the disk.
std::int64_t UpdateDownloadLimit(std::int64_t sizeInKB);
// The time a download of at most `maxBytes` may take as a whole: generous for a slow line, but a
// server that drips its data does not keep the update waiting for ever.
long UpdateDownloadDeadlineMs(std::int64_t maxBytes);

} // namespace zv
