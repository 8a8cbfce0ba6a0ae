#include "updater/UnitPatching.h"

#include "Patch/UnitElevatedStart.h"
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

bool TFileHelper::DeleteFileRetryAt(int dir, const std::string& name, int attempts, int& retries)
{
    return Retry([&] { return ::unlinkat(dir, name.c_str(), 0) == 0; }, attempts, retries);
}

bool TFileHelper::RenameFileRetryAt(int fromDir, const std::string& from, int toDir, const std::string& to, int& retries,
                                    int attempts)
{
    return Retry([&] { return ::renameat(fromDir, from.c_str(), toDir, to.c_str()) == 0; }, attempts, retries);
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
    if (!tempName_.empty())
        zv::updater::RemovePrivateDir(app_, tempName_, temp_);
}

void TPatchExeExchange::LoadFromPackage(const std::string& packageName)
{
    PackageName = packageName;
    // Entries are named by whoever made the package: unpacked among the installed files, one named
    // like an installed file would replace it and then be deleted with the other temporary files.
    // The private directory is reached only through its handle: the program directory may be
    // writable by others, who could swap the directory's name for a link while we work.
    app_ = zv::updater::TDirHandle::OpenTrusted(IncludeTrailingPathDelimiter(AppDir));
    temp_ = zv::updater::MakePrivateDir(app_, ".patch-", tempName_);
    TempDir = IncludeTrailingPathDelimiter(AppDir) + tempName_;
    {
        const zv::updater::TConfinedFile package = zv::updater::ResolveConfined(packageName, {AppDir});
        zv::updater::TFileHandle fd = zv::updater::OpenFileAt(package.Dir.Fd(), package.Name, O_RDONLY);
        if (!fd.Valid())
            throw EFOpenError("Datei " + packageName + " kann nicht geöffnet werden: " + std::strerror(errno));
        TFileStream stream(fd.Release(), packageName);
        TFileCompression::ExtractPackage(stream, packageName, temp_, TempDir, ExtractedFiles);
    }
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
    TFileStream infoStream = OpenExtracted(info);
    InfoLines.LoadFromStream(infoStream);
    FileName = patchFile;
}

TFileStream TPatchExeExchange::OpenExtracted(const std::string& path) const
{
    const std::string prefix = IncludeTrailingPathDelimiter(TempDir);
    if (path.compare(0, prefix.size(), prefix) != 0)
        throw EFOpenError("Datei " + path + " kann nicht geöffnet werden");
    const zv::updater::TConfinedFile file = zv::updater::ResolveBelow(temp_, path.substr(prefix.size()), path);
    zv::updater::TFileHandle fd = zv::updater::OpenFileAt(file.Dir.Fd(), file.Name, O_RDONLY);
    if (!fd.Valid())
        throw EFOpenError("Datei " + path + " kann nicht geöffnet werden: " + std::strerror(errno));
    return TFileStream(fd.Release(), path);
}

void TPatchExeExchange::Open()
{
    bool opened = false;
    try {
        TFileStream file = OpenExtracted(FileName);
        opened = true;
        Data = std::make_unique<TFileMappingAsByteArray>(file, FileName);
    } catch (const EStreamError&) {
        if (opened)
            throw;
        RaisePatchError<EExceptionPatchFileExists>("Datei nicht gefunden: " + FileName);
    }
    CheckPatchHeader();
}

void TPatchExeExchange::DeleteTempFiles(bool deletePackage)
{
    if (!tempName_.empty()) {
        zv::updater::RemovePrivateDir(app_, tempName_, temp_);
        tempName_.clear();
        TempDir.clear();
    }
    ExtractedFiles.Clear();
    if (deletePackage && !PackageName.empty()) {
        try {
            const zv::updater::TConfinedFile package = zv::updater::ResolveConfined(PackageName, {AppDir});
            int retries = 0;
            TFileHelper::DeleteFileRetryAt(package.Dir.Fd(), package.Name, kPatchAttempts, retries);
        } catch (const Exception&) {
        }
    }
}

std::string TPatchExeExchange::FileToPatch() const
{
    return InfoLines.Count() >= 3 ? InfoLines[2] : std::string();
}

std::string TPatchFileExeExchange::Shown(const std::string& name) const
{
    return Verbose ? name : ExtractFileName(name);
}

bool TPatchFileExeExchange::Exists(const std::string& name) const
{
    struct stat st {};
    return ::fstatat(dir_.Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

void TPatchFileExeExchange::DeleteBackup(const std::string& backup, bool moveAsideOnFailure)
{
    const std::string backupName = ExtractFileName(backup);
    if (!Exists(backupName))
        return;
    DoLog("Lösche vorhandene Backupdatei [" + Shown(backup) + "]", false);
    int retries = 0;
    if (TFileHelper::DeleteFileRetryAt(dir_.Fd(), backupName, kPatchAttempts, retries)) {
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
    for (int n = 1; aside == PatchedFile || Exists(ExtractFileName(aside)); ++n)
        aside = backup + ".alt" + std::to_string(n);
    if (TFileHelper::RenameFileRetryAt(dir_.Fd(), backupName, dir_.Fd(), ExtractFileName(aside), retries,
                                       kPatchAttempts)) {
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
    source_ = zv::updater::TFileHandle();
    PatchedFile = SourceFile;
    SourceFile = ChangeFileExt(PatchedFile, ".pbk");
    DoLog("--------- Starte Patch \"" + Shown(Patch->FileName) + "\" (Quelldatei: " + Shown(SourceFile) +
              " / Zieldatei: " + Shown(TargetFile) + ") ----------",
          false);
    // Every step below works in the file's directory through its handle, on names without a
    // directory part: the directory may be writable by others.
    dir_ = zv::updater::TDirHandle::OpenTrusted(ExtractFilePath(PatchedFile));
    name_ = ExtractFileName(PatchedFile);
    backupName_ = ExtractFileName(SourceFile);
    newName_ = name_ + ".pnew";
    int retries = 0;
    // A backup without its file is the previous version left by an older run that moved the file
    // aside: it is put back before anything else, never deleted.
    if (!Exists(name_) && Exists(backupName_)) {
        DoLog("Stelle Vorversion wieder her [" + Shown(SourceFile) + " -> " + Shown(PatchedFile) + "]", false);
        if (!TFileHelper::RenameFileRetryAt(dir_.Fd(), backupName_, dir_.Fd(), name_, retries, kPatchAttempts))
            RaiseRenameFailed(errno, SourceFile, PatchedFile);
        zv::updater::PausePoint();
    }
    // From here on the patch reads the file it opened, whatever its name leads to later.
    source_ = zv::updater::OpenFileAt(dir_.Fd(), name_, O_RDONLY);
    if (!source_.Valid())
        RaiseRenameFailed(errno == EINVAL ? EINVAL : errno, PatchedFile, SourceFile);
    DeleteBackup(SourceFile, true);
    zv::updater::PausePoint();
    zv::updater::RaceWindow("patch-backup", dir_.Fd(), name_);
    // The backup is a second name of the same file: the file keeps its name (and the main program
    // can start) whenever the run is cut off. A link made to anything but the opened file is undone.
    if (::linkat(dir_.Fd(), name_.c_str(), dir_.Fd(), backupName_.c_str(), 0) != 0) {
        DoLog("Backup als Verknüpfung nicht möglich, Patch liest die Datei selbst [Fehlermeldung: " +
                  ErrorText(errno) + "]",
              false);
    } else if (!zv::updater::IsSameFile(dir_.Fd(), backupName_, source_.Fd())) {
        ::unlinkat(dir_.Fd(), backupName_.c_str(), 0);
        RaiseRenameFailed(EBUSY, PatchedFile, SourceFile);
    } else {
        backupMade_ = true;
    }
    zv::updater::PausePoint();
    TargetFile = PatchedFile + ".pnew";
    // Written afresh: a name left there (by an older run, or a link planted there) is removed, and
    // the new version is created as a new file (OpenFiles), never opened through a name.
    ::unlinkat(dir_.Fd(), newName_.c_str(), 0);
}

void TPatchFileExeExchange::OpenFiles()
{
    DoLog("Öffne betroffene Dateien", false);
    Patch->Open();
    struct stat st {};
    if (::fstat(source_.Fd(), &st) != 0)
        throw EFOpenError("Datei " + PatchedFile + " kann nicht gelesen werden: " + ErrorText(errno));
    {
        TFileStream source(::fcntl(source_.Fd(), F_DUPFD_CLOEXEC, 0), PatchedFile);
        if (source.Handle() < 0)
            throw EFOpenError("Datei " + PatchedFile + " kann nicht gelesen werden: " + ErrorText(errno));
        Source = std::make_unique<TFileMappingAsByteArray>(source, PatchedFile);
    }
    zv::updater::RaceWindow("patch-new", dir_.Fd(), newName_);
    zv::updater::TFileHandle target = zv::updater::CreateFileAt(dir_.Fd(), newName_, 0600);
    if (!target.Valid())
        throw EFCreateError("Datei " + TargetFile + " kann nicht erstellt werden: " + ErrorText(errno));
    // With root rights the new version gets the owner of its directory, as an unpacked or renamed
    // file does: a program directory of the user's keeps only files the user can replace.
    if (!zv::GiveToOwner(target.Fd(), zv::OwnerForNewFile(dir_.Fd(), ExtractFileDir(PatchedFile), std::nullopt)))
        throw EFCreateError("Besitzer von Datei " + TargetFile + " kann nicht gesetzt werden: " + ErrorText(errno));
    // The new version keeps the permission bits of the old one: a patched program stays executable
    // (set after the owner, whose change clears the set-id bits).
    ::fchmod(target.Fd(), st.st_mode & 07777);
    Target = std::make_unique<TFileStream>(target.Release(), TargetFile);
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
    // Checked, and on the disk, before it takes the file's name: after a power cut the name must not
    // point at a file whose data never arrived.
    TPatchFile::CheckTargetCRC();
    zv::updater::PausePoint();
    zv::updater::RaceWindow("patch-install", dir_.Fd(), newName_);
    int retries = 0;
    if (!TFileHelper::RenameFileRetryAt(dir_.Fd(), newName_, dir_.Fd(), name_, retries, kPatchAttempts))
        RaiseRenameFailed(errno, TargetFile, PatchedFile);
    // What took the name must be what was written and checked, not something swapped in meanwhile.
    struct stat st {};
    if (::fstatat(dir_.Fd(), name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_dev != TargetStat.st_dev || st.st_ino != TargetStat.st_ino)
        RaiseRenameFailed(EBUSY, TargetFile, PatchedFile);
    zv::updater::PausePoint();
    zv::updater::SyncDir(dir_.Fd());
    zv::updater::PausePoint();
}

void TPatchFileExeExchange::DeleteTarget()
{
    if (dir_.Fd() >= 0 && !newName_.empty() && Exists(newName_)) {
        int retries = 0;
        TFileHelper::DeleteFileRetryAt(dir_.Fd(), newName_, kPatchAttempts, retries);
    }
}

void TPatchFileExeExchange::LogSuccess()
{
    if (backupMade_)
        DeleteBackup(SourceFile, false);
    backupMade_ = false;
    source_ = zv::updater::TFileHandle();
    zv::updater::SyncDir(dir_.Fd());
    zv::updater::PausePoint();
    TPatchFile::LogSuccess();
}

void TPatchFileExeExchange::LogFailure()
{
    DeleteTarget();
    // The file kept its name throughout; only the backup link goes. Should the name have lost the
    // file (gone, or something else put there), the backup, still the file itself, takes it back.
    if (backupMade_) {
        int retries = 0;
        const bool fileInPlace = source_.Valid() && zv::updater::IsSameFile(dir_.Fd(), name_, source_.Fd());
        if (fileInPlace || !source_.Valid()) {
            if (Exists(name_))
                DeleteBackup(SourceFile, false);
        } else if (zv::updater::IsSameFile(dir_.Fd(), backupName_, source_.Fd())) {
            DoLog("Stelle Vorversion wieder her [" + Shown(SourceFile) + " -> " + Shown(PatchedFile) + "]", false);
            if (!TFileHelper::RenameFileRetryAt(dir_.Fd(), backupName_, dir_.Fd(), name_, retries, kPatchAttempts))
                DoLog("Wiederherstellen der Vorversion: Umbenennen von Datei fehlgeschlagen [Fehlermeldung: " +
                          ErrorText(errno) + "]",
                      true);
        }
        backupMade_ = false;
    }
    source_ = zv::updater::TFileHandle();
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
    try {
        RemoveLeftoversAt(zv::updater::TDirHandle::OpenTrusted(AppDir), patchedFile);
    } catch (const Exception&) {
    }
}

void TPatchingExeExchange::RemoveLeftoversAt(const zv::updater::TDirHandle& app, const std::string& patchedFile)
{
    const auto isFile = [&](const std::string& name, struct stat& st) {
        return ::fstatat(app.Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
    };
    int retries = 0;
    // Temporary directories of runs that were cut off are ours and of no use any more; removed
    // without following a link, whoever put what there.
    for (const auto& name : zv::updater::ListDir(app.Fd())) {
        struct stat st {};
        if (name.rfind(".patch-", 0) == 0 && ::fstatat(app.Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(st.st_mode))
            zv::updater::RemoveTreeAt(app.Fd(), name);
    }
    // The backup only while the file itself is there: otherwise it is the only copy.
    const std::string patched = ExtractFileName(patchedFile);
    struct stat st {};
    if (!patched.empty() && isFile(patched, st)) {
        for (const std::string& left : {ExtractFileName(ChangeFileExt(patchedFile, ".pbk")), patched + ".pnew"})
            if (isFile(left, st))
                TFileHelper::DeleteFileRetryAt(app.Fd(), left, kPatchAttempts, retries);
    }
    // An unfinished new version is never of use: the file keeps its name until the new version is
    // complete. A backup that is a second name of a file is a copy the file itself still holds.
    for (const auto& name : zv::updater::ListDir(app.Fd())) {
        if (!isFile(name, st))
            continue;
        if (SameText(ExtractFileExt(name), ".pnew") || (SameText(ExtractFileExt(name), ".pbk") && st.st_nlink > 1))
            TFileHelper::DeleteFileRetryAt(app.Fd(), name, kPatchAttempts, retries);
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
        // (Checked here for the message; the patch itself opens it without following a link.)
        struct stat st {};
        if (::fstatat(AT_FDCWD, (AppDir + name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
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
