#include "updater/UnitPatching.h"

#include "Shared/SysUtils.h"
#include "Shared/UnitCmdLineOptions.h"
#include "updater/UnitStream.h"

#include <cstring>

#include <cerrno>
#include <chrono>
#include <cstdio>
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

// ---- patch packages ------------------------------------------------------------------------------

namespace {

constexpr int kPatchAttempts = 30;

std::string ErrorText(int err)
{
    return std::strerror(err);
}

} // namespace

void TPatchExeExchange::LoadFromPackage(const std::string& packageName)
{
    PackageName = packageName;
    TFileCompression::ExtractPackage(packageName, AppDir, ExtractedFiles);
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
    for (const auto& f : ExtractedFiles.Lines())
        TFileHelper::DeleteFileRetry(f, kPatchAttempts);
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
    PatchedFile = SourceFile;
    SourceFile = ChangeFileExt(PatchedFile, ".pbk");
    DoLog("--------- Starte Patch \"" + Shown(Patch->FileName) + "\" (Quelldatei: " + Shown(SourceFile) +
              " / Zieldatei: " + Shown(TargetFile) + ") ----------",
          false);
    int retries = 0;
    // A backup without its file is the previous version of a run that was cut off after moving the
    // file aside: it is put back before anything else, never deleted.
    if (!FileExists(PatchedFile) && FileExists(SourceFile)) {
        DoLog("Stelle Vorversion wieder her [" + Shown(SourceFile) + " -> " + Shown(PatchedFile) + "]", false);
        if (!TFileHelper::RenameFileRetry(SourceFile, PatchedFile, retries, kPatchAttempts))
            RaiseRenameFailed(errno, SourceFile, PatchedFile);
    }
    if (!FileExists(PatchedFile))
        RaiseRenameFailed(ENOENT, PatchedFile, SourceFile);
    DeleteBackup(SourceFile, true);
    if (!TFileHelper::RenameFileRetry(PatchedFile, SourceFile, retries, kPatchAttempts))
        RaiseRenameFailed(errno, PatchedFile, SourceFile);
    backupMade_ = true;
    if (retries > 0)
        DoLog("Datei nach " + std::to_string(retries) + " Wiederholungen umbenannt [" + Shown(PatchedFile) + " -> " +
                  Shown(SourceFile) + "]",
              false);
    // The new version is written beside the file and takes its name only once its CRC is right, so
    // the file's name never holds a half-written version, whenever the run is cut off.
    TargetFile = PatchedFile + ".pnew";
}

void TPatchFileExeExchange::CheckTargetCRC()
{
    TPatchFile::CheckTargetCRC();
    int retries = 0;
    if (!TFileHelper::RenameFileRetry(TargetFile, PatchedFile, retries, kPatchAttempts))
        RaiseRenameFailed(errno, TargetFile, PatchedFile);
}

void TPatchFileExeExchange::LogSuccess()
{
    DeleteBackup(SourceFile, false);
    backupMade_ = false;
    TPatchFile::LogSuccess();
}

void TPatchFileExeExchange::LogFailure()
{
    // Without a backup the file was never touched (the move aside itself failed): nothing to restore,
    // and deleting "the partly written target" would delete the only copy.
    if (backupMade_) {
        const std::string backup = SourceFile;
        DoLog("Stelle Vorversion wieder her [" + Shown(backup) + " -> " + Shown(PatchedFile) + "]", false);
        int retries = 0;
        if (TargetFile != PatchedFile && FileExists(TargetFile))
            TFileHelper::DeleteFileRetry(TargetFile, kPatchAttempts);
        if (FileExists(PatchedFile)) {
            if (!TFileHelper::DeleteFileRetry(PatchedFile, kPatchAttempts, retries))
                DoLog("Wiederherstellen der Vorversion: Löschen von Datei \"" + Shown(PatchedFile) +
                          "\" fehlgeschlagen [Fehlermeldung: " + ErrorText(errno) + "]",
                      true);
            else if (retries > 0)
                DoLog("Wiederherstellen der Vorversion: Löschen von Datei \"" + Shown(PatchedFile) + "\" nach " +
                          std::to_string(retries) + " Wiederholungen erfolgreich",
                      false);
        }
        if (FileExists(backup)) {
            if (!TFileHelper::RenameFileRetry(backup, PatchedFile, retries, kPatchAttempts))
                DoLog("Wiederherstellen der Vorversion: Umbenennen von Datei fehlgeschlagen [Fehlermeldung: " +
                          ErrorText(errno) + "]",
                      true);
            else if (retries > 0)
                DoLog("Wiederherstellen der Vorversion: Umbenennen von Datei nach " + std::to_string(retries) +
                          " Wiederholungen erfolgreich",
                      false);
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

void TPatchingExeExchange::LogLine(const std::string& message, bool isError)
{
    Logging.Log(message, isError ? 2 : 0);
    if (OnLogLine)
        OnLogLine(message, isError);
}

bool TPatchingExeExchange::Run(const std::string& packageName)
{
    bool result = false;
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
                LogLine(ExceptionClassName(e) + ": " + e.what(), true);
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
        try {
            PatchFile.Execute(AppDir + name, AppDir + name, *patch);
            result = true;
        } catch (const std::exception& e) {
            if (!dynamic_cast<const EExceptionPatchBase*>(&e) && !dynamic_cast<const ERangeError*>(&e))
                LogLine(ExceptionClassName(e) + ": " + e.what(), true);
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
