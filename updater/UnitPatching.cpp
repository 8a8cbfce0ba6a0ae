#include "updater/UnitPatching.h"

#include "Shared/SysUtils.h"
#include "Shared/UnitCmdLineOptions.h"
#include "updater/UnitStream.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace {

template <class Op>
bool Retry(Op op, int attempts, int& retries)
{
    retries = 0;
    if (attempts < 1)
        attempts = 1;
    for (int i = 0; i < attempts; ++i) {
        if (i > 0) {
            ++retries;
            const int err = errno;
            std::this_thread::sleep_for(std::chrono::milliseconds(TFileHelper::RetryPauseMs));
            errno = err;
        }
        if (op())
            return true;
    }
    return false;
}

} // namespace

bool TFileHelper::Retry(const std::function<bool()>& op, int attempts, int& retries)
{
    return ::Retry(op, attempts, retries);
}

bool TFileHelper::DeleteFileRetry(const std::string& name, int attempts, int& retries)
{
    return Retry([&] { return ::unlink(name.c_str()) == 0; }, attempts, retries);
}

bool TFileHelper::DeleteFileRetry(const std::string& name, int attempts)
{
    int retries = 0;
    return DeleteFileRetry(name, attempts, retries);
}

bool TFileHelper::RenameFileRetry(const std::string& oldName, const std::string& newName, int& retries, int attempts)
{
    return Retry([&] { return std::rename(oldName.c_str(), newName.c_str()) == 0; }, attempts, retries);
}

bool TFileHelper::RenameFileRetry(const std::string& oldName, const std::string& newName, int attempts)
{
    int retries = 0;
    return RenameFileRetry(oldName, newName, retries, attempts);
}

bool TFileHelper::SyncFile(const std::string& name)
{
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool TFileHelper::SyncDirectory(const std::string& directory)
{
    const int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

namespace {

volatile std::sig_atomic_t terminateRequested = 0;

} // namespace

void zv::updater::RequestTerminate()
{
    terminateRequested = 1;
}

bool zv::updater::TerminateRequested()
{
    return terminateRequested != 0;
}

void zv::updater::ResetTerminate()
{
    terminateRequested = 0;
}

void zv::updater::PausePoint()
{
    static const bool enabled = std::getenv("ZV_UPDATER_PAUSE_POINTS") != nullptr;
    if (enabled)
        ::raise(SIGSTOP);
}

// ---- patch packages ------------------------------------------------------------------------------

namespace {

constexpr int kPatchAttempts = 30;

std::string ErrorText(int err)
{
    return std::strerror(err);
}

} // namespace

TPatchExeExchange::~TPatchExeExchange()
{
    if (!TempDir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(TempDir, ec);
    }
}

void TPatchExeExchange::LoadFromPackage(const std::string& packageName)
{
    PackageName = packageName;
    // Entries are named by whoever made the package: unpacked among the installed files, one named
    // like an installed file would replace it and then be deleted with the other temporary files.
    std::string pattern = IncludeTrailingPathDelimiter(AppDir) + ".patch-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw EFCreateError("Temporäres Verzeichnis kann nicht angelegt werden: " + std::string(std::strerror(errno)));
    TempDir = pattern;
    TFileCompression::ExtractPackage(packageName, TempDir, ExtractedFiles);
    std::string info, patchFile;
    for (const auto& f : ExtractedFiles.Lines()) {
        if (info.empty() && SameText(ExtractFileExt(f), ".nfo"))
            info = f;
        if (patchFile.empty() && SameText(ExtractFileExt(f), ".pch"))
            patchFile = f;
    }
    if (info.empty())
        RaisePatchError<EExceptionPatchNoInfoFileInZIP>("ZIP-Datei enthält keine Infodatei [" + packageName + "]");
    if (patchFile.empty())
        RaisePatchError<EExceptionPatchNoPatchFileInZIP>("ZIP-Datei enthält keine Patchdatei [" + packageName + "]");
    InfoLines.LoadFromFile(info);
    FileName = patchFile;
}

void TPatchExeExchange::DeleteTempFiles(bool deletePackage)
{
    if (!TempDir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(TempDir, ec);
        TempDir.clear();
    }
    ExtractedFiles.Clear();
    if (deletePackage && !PackageName.empty())
        TFileHelper::DeleteFileRetry(PackageName, kPatchAttempts);
}

std::string TPatchExeExchange::FileToPatch() const
{
    return InfoLines.Count() >= 3 ? InfoLines[2] : std::string();
}

std::string TPatchFileExeExchange::Shown(const std::string& name) const
{
    return Verbose ? name : ExtractFileName(name);
}

void TPatchFileExeExchange::DeleteBackup(const std::string& backup, bool moveAsideOnFailure)
{
    if (!FileExists(backup) && !DirectoryExists(backup))
        return;
    DoLog("Lösche vorhandene Backupdatei [" + Shown(backup) + "]", false);
    int retries = 0;
    if (TFileHelper::DeleteFileRetry(backup, kPatchAttempts, retries)) {
        if (retries > 0)
            DoLog("Löschen vorhandener Backupdatei nach " + std::to_string(retries) + " Wiederholungen erfolgreich", false);
        return;
    }
    DoLog("Löschen vorhandener Backupdatei fehlgeschlagen [Fehlermeldung: " + ErrorText(errno) + "]", true);
    if (!moveAsideOnFailure)
        return;
    // Out of the way under its name without extension, unless that name is the file being patched
    // (a file without extension) or another existing file: those must never be overwritten.
    std::string aside = ChangeFileExt(backup, "");
    for (int n = 1; aside == PatchedFile || FileExists(aside) || DirectoryExists(aside); ++n)
        aside = backup + ".alt" + std::to_string(n);
    if (TFileHelper::RenameFileRetry(backup, aside, retries, kPatchAttempts)) {
        if (retries > 0)
            DoLog("Umbennenen vorhandener Backupdatei nach " + std::to_string(retries) + " Wiederholungen erfolgreich [" +
                      Shown(backup) + " -> " + Shown(aside) + "]",
                  false);
    } else {
        DoLog("Umbennenen vorhandener Backupdatei fehlgeschlagen [Fehlermeldung: " + ErrorText(errno) + "] [" +
                  Shown(backup) + " -> " + Shown(aside) + "]",
              true);
    }
}

void TPatchFileExeExchange::RaiseRenameFailed(int error, const std::string& from, const std::string& to)
{
    RaisePatchError<EExceptionPatchRenamingFailed>("Datei konnte nicht umbenannt werden [Fehlermeldung: " +
                                                   ErrorText(error) + "] [" + Shown(from) + " -> " + Shown(to) + "]");
}

void TPatchFileExeExchange::LogStart()
{
    backupMade_ = false;
    pauseStep_ = -1;
    PatchedFile = SourceFile;
    SourceFile = ChangeFileExt(PatchedFile, ".pbk");
    DoLog("--------- Starte Patch \"" + Shown(Patch->FileName) + "\" (Quelldatei: " + Shown(SourceFile) +
              " / Zieldatei: " + Shown(TargetFile) + ") ----------",
          false);
    int retries = 0;
    // A backup without its file is the previous version left by an older run that moved the file
    // aside: it is put back before anything else, never deleted.
    if (!FileExists(PatchedFile) && FileExists(SourceFile)) {
        DoLog("Stelle Vorversion wieder her [" + Shown(SourceFile) + " -> " + Shown(PatchedFile) + "]", false);
        if (!TFileHelper::RenameFileRetry(SourceFile, PatchedFile, retries, kPatchAttempts))
            RaiseRenameFailed(errno, SourceFile, PatchedFile);
        zv::updater::PausePoint();
    }
    if (!FileExists(PatchedFile))
        RaiseRenameFailed(ENOENT, PatchedFile, SourceFile);
    DeleteBackup(SourceFile, true);
    zv::updater::PausePoint();
    // The backup is a second name of the same file: the file keeps its name (and the main program
    // can start) whenever the run is cut off.
    if (::link(PatchedFile.c_str(), SourceFile.c_str()) != 0) {
        DoLog("Backup als Verknüpfung nicht möglich, Patch liest die Datei selbst [Fehlermeldung: " +
                  ErrorText(errno) + "]",
              false);
        SourceFile = PatchedFile;
    } else {
        backupMade_ = true;
    }
    zv::updater::PausePoint();
    TargetFile = PatchedFile + ".pnew";
    // Written afresh: a name left there (by an older run, or a link planted there) is not followed.
    ::unlink(TargetFile.c_str());
}

void TPatchFileExeExchange::SetProgress(std::int64_t position)
{
    TPatchFile::SetProgress(position);
    // A patch of a large file takes seconds: a request to end is not left waiting for it. The file
    // has not been touched yet, only what was written beside it is removed.
    if (zv::updater::TerminateRequested() && Position < Maximum)
        RaisePatchError<EExceptionPatchTerminated>("Patch abgebrochen, das Programm wird beendet");
    // A handful of stops spread over the patch, not one per command.
    const std::int64_t step = Maximum > 0 ? Position * 16 / Maximum : 0;
    if (step != pauseStep_) {
        pauseStep_ = step;
        zv::updater::PausePoint();
    }
}

void TPatchFileExeExchange::CheckTargetCRC()
{
    TPatchFile::CheckTargetCRC();
    // On the disk before it takes the file's name: after a power cut the name must not point at
    // a file whose data never arrived.
    if (!TFileHelper::SyncFile(TargetFile))
        DoLog("Zieldatei konnte nicht auf die Festplatte geschrieben werden [Fehlermeldung: " + ErrorText(errno) + "]",
              true);
    zv::updater::PausePoint();
    int retries = 0;
    if (!TFileHelper::RenameFileRetry(TargetFile, PatchedFile, retries, kPatchAttempts))
        RaiseRenameFailed(errno, TargetFile, PatchedFile);
    zv::updater::PausePoint();
    TFileHelper::SyncDirectory(ExtractFilePath(PatchedFile));
    zv::updater::PausePoint();
}

void TPatchFileExeExchange::DeleteTarget()
{
    if (!TargetFile.empty() && TargetFile != PatchedFile && FileExists(TargetFile))
        TFileHelper::DeleteFileRetry(TargetFile, kPatchAttempts);
}

void TPatchFileExeExchange::LogSuccess()
{
    if (backupMade_)
        DeleteBackup(SourceFile, false);
    backupMade_ = false;
    TFileHelper::SyncDirectory(ExtractFilePath(PatchedFile));
    zv::updater::PausePoint();
    TPatchFile::LogSuccess();
}

void TPatchFileExeExchange::LogFailure()
{
    DeleteTarget();
    // The file kept its name throughout; only the backup link goes. Should the file be missing
    // after all, the backup takes its name instead.
    if (backupMade_) {
        int retries = 0;
        if (FileExists(PatchedFile)) {
            DeleteBackup(SourceFile, false);
        } else if (FileExists(SourceFile)) {
            DoLog("Stelle Vorversion wieder her [" + Shown(SourceFile) + " -> " + Shown(PatchedFile) + "]", false);
            if (!TFileHelper::RenameFileRetry(SourceFile, PatchedFile, retries, kPatchAttempts))
                DoLog("Wiederherstellen der Vorversion: Umbenennen von Datei fehlgeschlagen [Fehlermeldung: " +
                          ErrorText(errno) + "]",
                      true);
        }
        backupMade_ = false;
    }
    TPatchFile::LogFailure();
}

TPatchingExeExchange::TPatchingExeExchange(std::string appDir)
    : AppDir(IncludeTrailingPathDelimiter(appDir)),
      Logging(1, AppDir + "patch.log", zv::updater::LogTargetSet(zv::updater::ltFile)),
      Verbose(HasCmdLineSwitch("verbose"))
{
    PatchFile.OnLog = [this](TPatchBase*, const std::string& m, bool isError) { LogLine(m, isError); };
}

void TPatchingExeExchange::RemoveLeftovers(const std::string& patchedFile)
{
    // Temporary directories of runs that were cut off are ours and of no use any more.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(AppDir, ec))
        if (e.path().filename().string().rfind(".patch-", 0) == 0 && e.is_directory(ec))
            std::filesystem::remove_all(e.path(), ec);
    // The backup only while the file itself is there: otherwise it is the only copy.
    if (!patchedFile.empty() && FileExists(patchedFile)) {
        for (const std::string& left : {ChangeFileExt(patchedFile, ".pbk"), patchedFile + ".pnew"})
            if (FileExists(left))
                TFileHelper::DeleteFileRetry(left, kPatchAttempts);
    }
    // An unfinished new version is never of use: the file keeps its name until the new version is
    // complete. A backup that is a second name of a file is a copy the file itself still holds.
    for (const auto& e : std::filesystem::directory_iterator(AppDir, ec)) {
        const std::string name = e.path().string();
        struct stat st {};
        if (::lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (SameText(ExtractFileExt(name), ".pnew") || (SameText(ExtractFileExt(name), ".pbk") && st.st_nlink > 1))
            TFileHelper::DeleteFileRetry(name, kPatchAttempts);
    }
}

void TPatchingExeExchange::LogLine(const std::string& message, bool isError)
{
    Logging.Log(message, isError ? 2 : 0);
    if (OnLogLine)
        OnLogLine(message, isError);
}

bool TPatchingExeExchange::Run(const std::string& packageName)
{
    bool result = false;
    RemoveLeftovers({});
    Patches.Clear();
    PatchFile.Verbose = Verbose;
    LogLine("Arbeitsverzeichnis: " + AppDir, false);
    {
        auto owned = std::make_unique<TPatchExeExchange>(AppDir);
        TPatchExeExchange* patch = owned.get();
        patch->OnLog = PatchFile.OnLog;
        Patches.Add(std::move(owned));
        try {
            patch->LoadFromPackage(packageName);
        } catch (const std::exception& e) {
            if (!dynamic_cast<const EExceptionPatchBase*>(&e))  // the patch errors are logged already
                LogLine(Trim(e.what()), true);
            patch->DeleteTempFiles(false);
            Patches.Delete(Patches.IndexOf(patch));
        }
    }
    for (int i = 0; i < Patches.GetCount(); ++i) {
        auto* patch = static_cast<TPatchExeExchange*>(Patches.Items(i));
        const std::string name = ExtractFileName(patch->FileToPatch());
        if (name.empty() || name == "." || name == "..") {
            // Without a file name the "file" would be the program directory itself.
            LogLine("Infodatei nennt keine zu patchende Datei [" + packageName + "]", true);
            result = false;
            continue;
        }
        // The file is read, moved and written as itself: a link there would lead the patch elsewhere.
        struct stat st {};
        if (::lstat((AppDir + name).c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            LogLine("Ungültiges Ziel [" + (Verbose ? AppDir + name : name) + "] (keine Datei)", true);
            result = false;
            continue;
        }
        try {
            PatchFile.Execute(AppDir + name, AppDir + name, *patch);
            result = true;
        } catch (const std::exception& e) {
            if (!dynamic_cast<const EExceptionPatchBase*>(&e) && !dynamic_cast<const ERangeError*>(&e))
                LogLine(Trim(e.what()), true);
            result = false;
        }
    }
    for (int i = 0; i < Patches.GetCount(); ++i) {
        try {
            static_cast<TPatchExeExchange*>(Patches.Items(i))->DeleteTempFiles(true);
        } catch (...) {
        }
    }
    return result;
}
