// Deleting and renaming files with retries (a file another process still holds open for a moment,
// the main program just ending, often goes away a little later), and applying patch packages.
#pragma once

#include "Shared/StringList.h"
#include "updater/UnitConfinedPath.h"
#include "updater/UnitDelta2Bin.h"
#include "updater/UnitLogging.h"

#include <functional>
#include <memory>
#include <string>

class TFileHelper {
public:
    // Up to `attempts` attempts (at least one), pausing RetryPauseMs before every attempt but the
    // first; `retries` counts those pauses. True when the file was deleted. After a failure errno
    // holds the error of the last attempt.
    static bool DeleteFileRetry(const std::string& name, int attempts, int& retries);
    static bool DeleteFileRetry(const std::string& name, int attempts);
    // The same for a rename; the new name is replaced when it exists (one atomic step).
    static bool RenameFileRetry(const std::string& oldName, const std::string& newName, int& retries, int attempts);
    static bool RenameFileRetry(const std::string& oldName, const std::string& newName, int attempts);

    // Runs `op` up to `attempts` times in the same way; true at its first success.
    static bool Retry(const std::function<bool()>& op, int attempts, int& retries);
    // Delete and rename of a name in an open directory (never following a link: a link there is
    // itself deleted or renamed), with the same retries.
    static bool DeleteFileRetryAt(int dir, const std::string& name, int attempts, int& retries);
    static bool RenameFileRetryAt(int fromDir, const std::string& from, int toDir, const std::string& to, int& retries,
                                  int attempts);

    // Milliseconds between attempts.
    static inline int RetryPauseMs = 100;

    // Flush a file's data, or a directory's entries, to the disk; false when that failed.
    static bool SyncFile(const std::string& name);
    static bool SyncDirectory(const std::string& directory);
};

namespace zv::updater {

// A step after which the program directory is in a state a cut-off run may leave behind. With
// ZV_UPDATER_PAUSE_POINTS in the environment the program stops itself here (SIGSTOP), so a test can
// look at the directory and kill the program at exactly this point; otherwise it does nothing.
void PausePoint();

// Set from the handler of SIGTERM and SIGINT (async-signal-safe): the run stops at the next point
// where it can, restores what it had started and leaves the task file for the next run.
void RequestTerminate();
bool TerminateRequested();
// Clears the request (tests).
void ResetTerminate();

} // namespace zv::updater

// ---- patch packages ------------------------------------------------------------------------------
//
// A patch package is an update package holding an info file (".nfo": line 1 the version reached,
// line 3 the name of the file to patch, taken from the program directory) and a patch file (".pch").
// The package is unpacked into a private temporary directory, never into the program directory.
// The file itself never leaves its name: the backup (".pbk") is a second link to it, the patch writes
// the new version beside it (".pnew"), which is flushed to the disk, checked and renamed over the
// file in one step before the directory is synced. Whenever the run is cut off, the file's name
// holds the old or the new version.

ZV_DECLARE_EXCEPTION(EExceptionPatchNoInfoFileInZIP, EExceptionPatchBase);
ZV_DECLARE_EXCEPTION(EExceptionPatchNoPatchFileInZIP, EExceptionPatchBase);
ZV_DECLARE_EXCEPTION(EExceptionPatchRenamingFailed, EExceptionPatchBase);
// The program was asked to end while it patched.
ZV_DECLARE_EXCEPTION(EExceptionPatchTerminated, EExceptionPatchBase);

class TPatchExeExchange : public TPatch {
public:
    // The package is unpacked into a temporary directory made inside `appDir` (the same file system).
    explicit TPatchExeExchange(std::string appDir) : AppDir(std::move(appDir)) {}
    ~TPatchExeExchange() override;
    const char* ClassName() const override { return "TPatchExeExchange"; }

    virtual void LoadFromPackage(const std::string& packageName);
    // Deletes the temporary directory with what was unpacked into it and, when asked, the package
    // (30 attempts); failures are ignored. Nothing outside the temporary directory is touched.
    virtual void DeleteTempFiles(bool deletePackage);
    // Line 3 of the info file; empty when it has fewer lines.
    std::string FileToPatch() const;
    // Reads the patch file through the handle of the private directory.
    void Open() override;

    std::string AppDir;
    TStringList InfoLines;
    TStringList ExtractedFiles;
    std::string PackageName;
    // The private directory the package was unpacked into; empty before and after.
    std::string TempDir;

private:
    // The file `path` (one of ExtractedFiles) opened through the private directory's handle.
    TFileStream OpenExtracted(const std::string& path) const;

    zv::updater::TDirHandle app_;
    zv::updater::TDirHandle temp_;
    std::string tempName_;
};

class TPatchFileExeExchange : public TPatchFile {
public:
    const char* ClassName() const override { return "TPatchFileExeExchange"; }

    // Opens the file to patch and links the backup to it (first putting back the backup of an older
    // run that moved the file aside); the patch then reads the opened file and writes the new
    // version beside it.
    void LogStart() override;
    // Reads the file opened in LogStart and creates the new version as a new file of our own.
    void OpenFiles() override;
    // Renames the checked new version (on the disk already) over the file.
    void CheckTargetCRC() override;
    // Deletes the backup link.
    void LogSuccess() override;
    // Deletes what was written; the file itself was never touched.
    void LogFailure() override;
    void SetProgress(std::int64_t position) override;

    std::string PatchedFile;
    // Full paths in the log lines instead of bare file names.
    bool Verbose = false;

private:
    std::string Shown(const std::string& name) const;
    // Raises the failed rename of `from` to `to` with the text of the error number.
    [[noreturn]] void RaiseRenameFailed(int error, const std::string& from, const std::string& to);
    void DeleteBackup(const std::string& backup, bool moveAsideOnFailure);

    void DeleteTarget();
    bool Exists(const std::string& name) const;

    // The directory of the file, and the names of the file, its backup and its new version there.
    zv::updater::TDirHandle dir_;
    std::string name_, backupName_, newName_;
    // The file to patch as it was checked and opened.
    zv::updater::TFileHandle source_;
    bool backupMade_ = false;
    std::int64_t pauseStep_ = -1;
};

class TPatchingExeExchange {
public:
    // Packages are unpacked into, and files patched in, `appDir`; the log goes to appDir + "patch.log".
    explicit TPatchingExeExchange(std::string appDir);
    virtual ~TPatchingExeExchange() = default;

    // Applies the patch package; true when the patch was applied. Never raises for a bad package
    // or a failed patch: the previous version of the file stays in place.
    bool Run(const std::string& packageName);
    // Removes what a run that was cut off left: temporary directories and, while `patchedFile` is
    // in place (empty: none), its backup and its unfinished new version.
    void RemoveLeftovers(const std::string& patchedFile);

    std::string AppDir;
    TLstPatch Patches;
    TPatchFileExeExchange PatchFile;
    zv::updater::TLogging Logging;
    // Every line also goes here (the update window shows them).
    std::function<void(const std::string& message, bool isError)> OnLogLine;
    bool Verbose = false;

private:
    void LogLine(const std::string& message, bool isError);
    void RemoveLeftoversAt(const zv::updater::TDirHandle& app, const std::string& patchedFile);
};
