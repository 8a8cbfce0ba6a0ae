// Deleting and renaming files with retries (a file another process still holds open for a moment,
// the main program just ending, often goes away a little later), and applying patch packages.
#pragma once

#include "Shared/StringList.h"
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

    // Milliseconds between attempts.
    static inline int RetryPauseMs = 100;
};

// ---- patch packages ------------------------------------------------------------------------------
//
// A patch package is an update package holding an info file (".nfo": line 1 the version reached,
// line 3 the name of the file to patch, taken from the program directory) and a patch file (".pch").
// The file is moved aside to a backup (".pbk") before the patch writes the new version beside it
// (".pnew"), which takes the file's name once its CRC is right; success deletes the backup, failure
// deletes the new file and moves the backup back.

ZV_DECLARE_EXCEPTION(EExceptionPatchNoInfoFileInZIP, EExceptionPatchBase);
ZV_DECLARE_EXCEPTION(EExceptionPatchNoPatchFileInZIP, EExceptionPatchBase);
ZV_DECLARE_EXCEPTION(EExceptionPatchRenamingFailed, EExceptionPatchBase);

class TPatchExeExchange : public TPatch {
public:
    // The package is unpacked into `appDir`.
    explicit TPatchExeExchange(std::string appDir) : AppDir(std::move(appDir)) {}
    const char* ClassName() const override { return "TPatchExeExchange"; }

    virtual void LoadFromPackage(const std::string& packageName);
    // Deletes the unpacked files and, when asked, the package (30 attempts each); failures are ignored.
    virtual void DeleteTempFiles(bool deletePackage);
    // Line 3 of the info file; empty when it has fewer lines.
    std::string FileToPatch() const;

    std::string AppDir;
    TStringList InfoLines;
    TStringList ExtractedFiles;
    std::string PackageName;
};

class TPatchFileExeExchange : public TPatchFile {
public:
    const char* ClassName() const override { return "TPatchFileExeExchange"; }

    // Moves the file to its backup (first putting back the backup of a run that was cut off); the
    // patch then reads the backup and writes the new version beside the file.
    void LogStart() override;
    // Deletes the backup.
    void LogSuccess() override;
    // Gives the checked new version the file's name.
    void CheckTargetCRC() override;
    // Puts the backup back in place of whatever was written.
    void LogFailure() override;

    std::string PatchedFile;
    // Full paths in the log lines instead of bare file names.
    bool Verbose = false;

private:
    std::string Shown(const std::string& name) const;
    // Raises the failed rename of `from` to `to` with the text of the error number.
    [[noreturn]] void RaiseRenameFailed(int error, const std::string& from, const std::string& to);
    void DeleteBackup(const std::string& backup, bool moveAsideOnFailure);

    bool backupMade_ = false;
};

class TPatchingExeExchange {
public:
    // Packages are unpacked into, and files patched in, `appDir`; the log goes to appDir + "patch.log".
    explicit TPatchingExeExchange(std::string appDir);
    virtual ~TPatchingExeExchange() = default;

    // Applies the patch package; true when the patch was applied. Never raises for a bad package
    // or a failed patch: the previous version of the file stays in place.
    bool Run(const std::string& packageName);

    std::string AppDir;
    TLstPatch Patches;
    TPatchFileExeExchange PatchFile;
    zv::updater::TLogging Logging;
    // Every line also goes here (the update window shows them).
    std::function<void(const std::string& message, bool isError)> OnLogLine;
    bool Verbose = false;

private:
    void LogLine(const std::string& message, bool isError);
};
