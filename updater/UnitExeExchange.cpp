#include "updater/UnitExeExchange.h"

#include "Patch/FileMapping.h"
#include "Patch/UnitAutoUpdatePaths.h"
#include "Patch/UnitAutoUpdateUpdateInfoClasses.h"
#include "Patch/UnitAutoUpdateXML.h"
#include "Shared/Streams.h"
#include "Shared/SysUtils.h"
#include "Shared/UnitLinuxUtils.h"
#include "Shared/UnitUtils.h"
#include "Shared/UnitFileUtils.h"
#include "updater/UnitConfinedPath.h"
#include "updater/UnitStream.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QProgressBar>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

extern char** environ;

using zv::updater::EConfinedPathError;
using zv::updater::ResolveConfined;
using zv::updater::TConfinedFile;
using zv::updater::TDirHandle;
using zv::updater::TFileHandle;
using zv::updater::TLeafKind;
using zv::updater::TLogging;

namespace {

const std::string kSeparator(84, '-');

// A file name the update program gives a file it takes out of a pack: "yyyymmddhhnnsszzz.tmp".
bool IsPackMemberTempName(const std::string& name)
{
    if (name.size() != 21 || name.compare(17, 4, ".tmp") != 0)
        return false;
    return std::all_of(name.begin(), name.begin() + 17, [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

TExeExchange::TExeExchange(std::string localFile, std::string taskFile, std::string appDir)
    : AppDir(IncludeTrailingPathDelimiter(appDir.empty() ? GetAppDir() : appDir)),
      User(zv::InvokingUser()),
      HomeDir(User ? User->Home : std::string()),
      LocalFile(std::move(localFile)),
      TaskFile(std::move(taskFile))
{
    Patching = std::make_unique<TPatchingExeExchange>(AppDir);
}

void TExeExchange::Init()
{
    if (!Logging)
        Logging = CreateLogging();
}

std::unique_ptr<TLogging> TExeExchange::CreateLogging()
{
    return std::make_unique<TLogging>(1, AppDir + "updater.log", zv::updater::LogTargetSet(zv::updater::ltFile));
}

void TExeExchange::Log(const std::string& message, bool isError)
{
    if (Logging)
        Logging->Log(message, isError ? 2 : 0);
}

void TExeExchange::LogFmt(const std::string& format, std::initializer_list<FormatArg> args, bool isError)
{
    Log(Format(format, args), isError);
}

void TExeExchange::LogException(const std::exception& e, const std::string& context)
{
    Log(Trim(e.what()) + " / " + context, true);
}

void TExeExchange::LoadTasks()
{
    TUpdateTaskParserXML parser;
    TFileStream file = OpenConfined(AppDir + TaskFile);
    parser.LoadFromStream(file, Tasks);
    ForcedVersion = parser.ForcedVersion;
}

TFileStream TExeExchange::OpenConfined(const std::string& path) const
{
    const TConfinedFile file = ResolveConfined(path, Roots());
    TFileHandle fd = zv::updater::OpenFileAt(file.Dir.Fd(), file.Name, O_RDONLY);
    if (!fd.Valid())
        throw EFOpenError("Datei " + path + " kann nicht geöffnet werden: " + std::strerror(errno));
    return TFileStream(fd.Release(), path);
}

std::string TExeExchange::ExpandPath(const std::string& name, const std::string& path) const
{
    return zv::ExpandUpdatePath(AppDir, HomeDir, name, path);
}

bool TExeExchange::DeleteWithRetries(const std::string& name)
{
    int retries = 0;
    TConfinedFile file;
    try {
        file = ResolveConfined(name, Roots());
    } catch (const EConfinedPathError& e) {
        LogFmt("Datei \"%s\" konnte nicht gelöscht werden: %s", {name, Trim(e.what())}, true);
        return false;
    }
    if (TFileHelper::DeleteFileRetryAt(file.Dir.Fd(), file.Name, Attempts, retries)) {
        if (retries > 0)
            LogFmt("Datei \"%s\" nach %d von %d Versuchen gelöscht", {name, retries, Attempts}, false);
        return true;
    }
    LogFmt("Datei \"%s\" konnte nach %d Versuchen nicht gelöscht werden: %s",
           {name, Attempts, "(" + std::to_string(errno) + ")"}, true);
    return false;
}

bool TExeExchange::RenameWithRetries(const std::string& oldName, const std::string& newName)
{
    try {
        return RenameWithRetries(ResolveConfined(oldName, Roots()), ResolveConfined(newName, Roots()));
    } catch (const EConfinedPathError& e) {
        errno = EINVAL;
        return LogRename(false, oldName, newName, 0);
    }
}

bool TExeExchange::RenameWithRetries(const TConfinedFile& from, const TConfinedFile& to)
{
    int retries = 0;
    const bool ok = TFileHelper::Retry(
        [&] { return ::renameat(from.Dir.Fd(), from.Name.c_str(), to.Dir.Fd(), to.Name.c_str()) == 0; }, Attempts,
        retries);
    return LogRename(ok, from.Path, to.Path, retries);
}

bool TExeExchange::LogRename(bool ok, const std::string& oldName, const std::string& newName, int retries)
{
    if (ok) {
        if (retries > 0)
            LogFmt("Umbennenen von Datei (\"%s\" -> \"%s\") nach %d von %d Versuchen gelöscht",
                   {oldName, newName, retries, Attempts}, false);
        return true;
    }
    LogFmt("Umbennenen von Datei (\"%s\" -> \"%s\") konnte nach %d Versuchen nicht gelöscht werden: %s",
           {oldName, newName, Attempts, "(" + std::to_string(errno) + ")"}, true);
    return false;
}

std::string TExeExchange::TempFileName() const
{
    // Two tasks within one millisecond must not share a file: a run-once file waiting for its turn
    // would be overwritten by the next one.
    TDateTime t = Now();
    for (;;) {
        const std::string name = FormatDateTime("yyyymmddhhnnsszzz", t) + ".tmp";
        if (!FileExists(AppDir + name))
            return name;
        t = IncMilliSecond(t, 1);
    }
}

void TExeExchange::RemoveLeftovers()
{
    TFileCompression::CompleteInterruptedUnpacks(AppDir, [this](const std::string& line) { Log(line, true); });
    Patching->RemoveLeftovers({});
    for (const std::string& saved : {LocalFile, TaskFile, std::string("patch.log")})
        zv::RemoveAtomicSaveLeftovers(AppDir + saved);
    // Files taken out of a pack by a run that was cut off: the next run takes them out again.
    try {
        const TDirHandle app = TDirHandle::OpenTrusted(AppDir);
        for (const auto& name : zv::updater::ListDir(app.Fd())) {
            struct stat st {};
            if (IsPackMemberTempName(name) && ::fstatat(app.Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                !S_ISDIR(st.st_mode))
                ::unlinkat(app.Fd(), name.c_str(), 0);
        }
    } catch (const EConfinedPathError&) {
    }
}

void TExeExchange::RunTasks()
{
    Init();
    FailedTasks.clear();
    ForcedVersion.reset();
    Terminated = false;
    Log(kSeparator, false);
    RemoveLeftovers();
    const std::string taskFile = AppDir + TaskFile;
    if (!FileExists(taskFile)) {
        LogFmt("Datei (%s) nicht vorhanden -> keine offenen Tasks gefunden", {taskFile}, true);
        return;
    }
    LogFmt("Lade Tasks (%s)", {taskFile}, false);
    try {
        LoadTasks();
    } catch (const std::exception& e) {
        LogFmt("Die Aufgabenliste konnte nicht gelesen werden (%s): %s", {taskFile, Trim(e.what())}, true);
        // A list that cannot be read now never will be; set aside, it does not stop every later run.
        RenameWithRetries(taskFile, taskFile + ".defekt");
        FailedTasks.push_back("Aufgabenliste " + ExtractFileName(taskFile));
        return;
    }
    LogFmt("%d Tasks erfolgreich geladen (%s)", {Tasks.GetCount(), taskFile}, false);
    if (Tasks.GetCount() == 0) {
        Log("Keine Tasks in Datei gefunden -> Fertig", true);
        return;
    }
    for (int i = 0; i < Tasks.GetCount(); ++i) {
        TRecTask& task = *Tasks.Items(i);
        bool ok = false;
        try {
            ok = RunTask(task);
        } catch (const std::exception& e) {
            if (!zv::updater::TerminateRequested())
                LogFmt("Task (%s) fehlgeschlagen: %s", {task.FILENAME, Trim(e.what())}, true);
        }
        if (zv::updater::TerminateRequested()) {
            Terminated = true;
            Log("Update wird beendet, die offenen Tasks werden beim nächsten Start ausgeführt", true);
            return;
        }
        if (!ok) {
            LogFmt("Task (%s) fehlgeschlagen, die weiteren Tasks werden ausgeführt", {task.FILENAME}, true);
            FailedTasks.push_back(task.FILENAME);
        }
        zv::updater::PausePoint();
    }
    RunOnceFiles();
    if (Terminated)
        return;
    if (!FailedTasks.empty()) {
        std::string joined;
        for (const auto& f : FailedTasks)
            joined += (joined.empty() ? "" : ", ") + f;
        LogFmt("Fehlgeschlagene Tasks: %s", {joined}, true);
    } else if (ForcedVersion) {
        // Only a forced update installed whole stops forcing; after a failure it is offered,
        // and forced, again.
        RecordForcedUpdate();
    }
    DeleteWithRetries(taskFile);
}

bool TExeExchange::RunTask(TRecTask& task)
{
    LogFmt("---- Neuer Task (%s) --------------------", {task.FILENAME}, false);
    const TTaskActions& actions = task.TaskActions;
    std::string file = task.FILENAME;
    // Where the task's file is now: the download, or the file taken out of a pack.
    std::string current = ExpandPath(task.FILENAME, task.FILEPATH);
    std::string tempFile;  // taken out of a pack, deleted at the end unless it waits to be run

    const auto cleanUp = [&] {
        if (!tempFile.empty() && FileExists(tempFile))
            DeleteWithRetries(tempFile);
    };
    try {
        const bool ok = [&]() -> bool {
            if (!Trim(task.PACKFILENAME).empty()) {
                if (!zv::IsPlainFileName(task.PACKFILENAME)) {
                    LogFmt("Ungültiger Name des Packs (%s)", {task.PACKFILENAME}, true);
                    return false;
                }
                const std::string package = AppDir + Trim(task.PACKFILENAME);
                if (!FileExists(package)) {
                    LogFmt("Pack %s nicht gefunden. Enthaltene Datei %s kann nicht bearbeitet werden",
                           {package, task.FILENAME}, true);
                    return false;
                }
                // Straight into a file of our own, never through a link and never whole in memory.
                TFileStream pack = OpenConfined(package);
                file = TempFileName();
                tempFile = AppDir + file;
                const TDirHandle app = TDirHandle::OpenTrusted(AppDir);
                zv::updater::RaceWindow("pack-member", app.Fd(), file);
                TFileHandle fd = zv::updater::CreateFileAt(app.Fd(), file, 0666);
                if (!fd.Valid()) {
                    const int err = errno;
                    tempFile.clear();
                    throw EFCreateError("Datei " + AppDir + file + " kann nicht erstellt werden: " + std::strerror(err));
                }
                bool found = false;
                {
                    TFileStream entry(fd.Release(), tempFile);
                    found = TFileCompression::ExtractPackageEntry(pack, package, task.FILENAME, entry);
                    // Complete on the disk, or the task fails: a cut file is never moved into place.
                    TFileHandle written(entry.Release());
                    zv::updater::FinishWrittenFile(written, tempFile);
                }
                if (!found) {
                    LogFmt("Die Datei %s konnte nicht in Pack %s gefunden werden", {task.FILENAME, package}, true);
                    return false;
                }
                current = tempFile;
            }
            if (actions.Contains(TTaskAction::UNPACK)) {
                TStringList written;
                TFileStream package = OpenConfined(current);
                TFileCompression::ExtractPackage(package, current, TDirHandle::OpenTrusted(AppDir), AppDir, written);
                std::string joined;
                for (int k = 0; k < written.Count(); ++k)
                    joined += (k ? "|" : "") + written[k];
                LogFmt("Unpack: Datei \"%s\" entpackt. %d erhaltene Datei(en): %s", {current, written.Count(), joined},
                       false);
            }
            if (actions.Contains(TTaskAction::RENAME)) {
                std::string source = current;
                if (!Trim(task.TEMPDOWNLOADEXTENSION).empty() && tempFile.empty())
                    source = ChangeFileExt(current, Trim(task.TEMPDOWNLOADEXTENSION));
                const std::string target = ExpandPath(task.FILENAME, task.FILEPATH);
                TConfinedFile to, from;
                try {
                    if (!zv::IsSafeUpdateTarget(target, AppDir, HomeDir))
                        throw EConfinedPathError("Ungültiges Ziel " + target);
                    to = ResolveConfined(target, Roots());
                    if (to.Kind() == TLeafKind::Link)
                        to.RequireFile(true);
                    from = ResolveConfined(source, Roots());
                    from.RequireFile(true);
                } catch (const EConfinedPathError& e) {
                    LogFmt("Ungültiges Ziel (%s): %s", {target, Trim(e.what())}, true);
                    return false;
                }
                const TLeafKind toKind = to.Kind();
                if (toKind != TLeafKind::None)
                    LogFmt("Rename: Lösche vorhandene Datei (%s)", {target}, false);
                struct stat old {};
                const bool keepMode =
                    toKind == TLeafKind::File && ::fstatat(to.Dir.Fd(), to.Name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
                // The rename replaces the old file in one step: deleting it first would leave no
                // file at all when the rename then fails.
                if (from.Kind() == TLeafKind::None && AlreadyRenamed(task, source, target)) {
                    LogFmt("Rename: Datei bereits ersetzt (%s)", {target}, false);
                } else {
                    zv::updater::RaceWindow("rename-check", from.Dir.Fd(), from.Name);
                    // From here on the download is the file we opened: its name may be swapped
                    // for a link, the permission change goes to the file itself.
                    const TFileHandle download = zv::updater::OpenFileAt(from.Dir.Fd(), from.Name, O_RDONLY);
                    if (!download.Valid()) {
                        if (errno != ENOENT) {
                            LogFmt("Ungültiges Ziel (%s): %s", {source, std::string(std::strerror(errno))}, true);
                            return false;
                        }
                        return RenameWithRetries(from, to);  // logs the missing download
                    }
                    // The new version keeps the permission bits of the file it replaces: a program
                    // downloaded beside itself must stay executable once it is moved into place.
                    struct stat own {};
                    const bool onlyName = ::fstat(download.Fd(), &own) == 0 && own.st_nlink == 1;
                    if (keepMode && onlyName)
                        ::fchmod(download.Fd(), old.st_mode & 07777);
                    // With root rights the file gets the owner of its new place: in the user's home the
                    // user, so that the user's own updates can replace it. Only a download with no
                    // other name: a change of owner would reach every name of the file.
                    const std::optional<zv::TFileOwner> owner =
                        zv::OwnerForNewFile(to.Dir.Fd(), ExtractFileDir(target), User);
                    if (owner && (!onlyName || !zv::GiveToOwner(download.Fd(), owner))) {
                        LogFmt("Besitzer von Datei %s kann nicht gesetzt werden", {source}, true);
                        return false;
                    }
                    zv::updater::RaceWindow("rename-source", from.Dir.Fd(), from.Name);
                    if (!RenameWithRetries(from, to))
                        return false;
                    // What took the target's name must be the download we opened and changed.
                    if (!zv::updater::IsSameFile(to.Dir.Fd(), to.Name, download.Fd())) {
                        LogFmt("Rename: Download wurde während des Umbenennens ausgetauscht (%s)", {source}, true);
                        return false;
                    }
                }
                if (source == tempFile)
                    tempFile.clear();
                current = target;
            }
            if (actions.Contains(TTaskAction::PATCH) && AlreadyPatched(task, file)) {
                LogFmt("Patch: Datei bereits gepatcht (%s)", {file}, false);
                if (FileExists(AppDir + Trim(file)))
                    DeleteWithRetries(AppDir + Trim(file));
                Patching->RemoveLeftovers(AppDir + ExtractFileName(task.FILETOPATCH));
            } else if (actions.Contains(TTaskAction::PATCH)) {
                LogFmt("Patch: Führe Patch aus: %s", {file}, false);
                const bool applied = zv::IsPlainFileName(file) && Patching->Run(AppDir + Trim(file));
                if (!applied) {
                    LogFmt("Patch: Patch fehlgeschlagen (%s)", {file}, true);
                    return false;
                }
                LogFmt("Patch: Patch erfolgreich (%s)", {file}, false);
            }
            if (actions.Contains(TTaskAction::RUNONCE)) {
                // The file is made executable and run, possibly as root: only within the program
                // and home directories, where the update check places its files.
                try {
                    if (!zv::IsSafeUpdateTarget(current, AppDir, HomeDir))
                        throw EConfinedPathError("Ungültiges Ziel " + current);
                    ResolveConfined(current, Roots()).RequireFile(true);
                } catch (const EConfinedPathError& e) {
                    LogFmt("Ungültiges Ziel (%s): %s", {current, Trim(e.what())}, true);
                    return false;
                }
                LogFmt("RunOnce: Datei für Ausführung markiert (%s)", {file}, false);
                RunOnceList.Add(current + "=" + (tempFile.empty() ? "run" : "temp"));
                tempFile.clear();  // deleted after it has run
            }
            UpdateLocalInfo(task);
            return true;
        }();
        cleanUp();
        return ok;
    } catch (...) {
        cleanUp();
        throw;
    }
}

bool TExeExchange::AlreadyPatched(const TRecTask& task, const std::string& file) const
{
    // A run cut off after the patch took effect but before the task was recorded: the file already
    // is what the patch makes of it (and the package may be gone).
    const std::string target = ExtractFileName(task.FILETOPATCH);
    if (target.empty() || task.CRC_DESTINATION == 0 || !zv::IsPlainFileName(file))
        return false;
    try {
        TFileStream stream = OpenConfined(AppDir + target);
        return TFileMappingAsByteArray(stream, AppDir + target).GetCRC32() == task.CRC_DESTINATION;
    } catch (const std::exception&) {
        return false;
    }
}

bool TExeExchange::AlreadyRenamed(const TRecTask& task, const std::string& source, const std::string& target) const
{
    if (task.CRC_DOWNLOAD == 0 || FileExists(source) || !FileExists(target))
        return false;
    try {
        TFileStream stream = OpenConfined(target);
        return TFileMappingAsByteArray(stream, target).GetCRC32() == task.CRC_DOWNLOAD;
    } catch (const std::exception&) {
        return false;
    }
}

void TExeExchange::UpdateLocalInfo(const TRecTask& task)
{
    const std::string localFile = AppDir + LocalFile;
    TUpdateInfo info;
    LoadLocalInfo(info);
    const std::string name = task.FILETOPATCH.empty() ? task.FILENAME : task.FILETOPATCH;
    const int index = info.Files->IndexOfFile(name, task.FILEPATH);
    TRecUpdateInfoFile* rec = index >= 0 ? info.Files->Items(index) : info.Files->Add();
    rec->CLIENTFILENAME = name;
    rec->CLIENTFILEPATH = task.FILEPATH;
    rec->UpdateInfo->VERSION_DESTINATION = task.VERSION_DESTINATION;
    SaveLocalInfo(info);
}

void TExeExchange::LoadLocalInfo(TUpdateInfo& info) const
{
    const std::string localFile = AppDir + LocalFile;
    if (!FileExists(localFile))
        return;
    TFileStream stream = OpenConfined(localFile);
    TUpdateInfoParserXML(true).LoadFromStream(stream, info);
}

void TExeExchange::SaveLocalInfo(const TUpdateInfo& info) const
{
    TStringStream text;
    TUpdateInfoSaveXML().SaveToStream(text, info);
    const TConfinedFile file = ResolveConfined(AppDir + LocalFile, Roots());
    zv::updater::SaveFileAtomicallyAt(file.Dir, file.Name, text.DataString(), AppDir + LocalFile);
}

void TExeExchange::RecordForcedUpdate()
{
    const std::string localFile = AppDir + LocalFile;
    try {
        TUpdateInfo info;
        LoadLocalInfo(info);
        info.UpdateTypes.Include(TUpdateType::FORCED);
        info.VERSION_DESTINATION = ForcedVersion.value_or("");
        SaveLocalInfo(info);
        LogFmt("Erzwungenes Update auf Version %s installiert", {info.VERSION_DESTINATION}, false);
    } catch (const std::exception& e) {
        LogException(e, "Erzwungenes Update eintragen");
    }
}

void TExeExchange::RunOnceFiles()
{
    for (int i = 0; i < RunOnceList.Count(); ++i) {
        // Split at the last "=": the path may hold one, the kind never does.
        const std::string& line = RunOnceList[i];
        const auto eq = line.rfind('=');
        const std::string path = line.substr(0, eq);
        const std::string kind = eq == std::string::npos ? std::string() : line.substr(eq + 1);
        if (zv::updater::TerminateRequested()) {
            Terminated = true;
            Log("Update wird beendet, die offenen Tasks werden beim nächsten Start ausgeführt", true);
            return;
        }
        LogFmt("RunOnce: Starte Datei %s", {path}, false);
        if (!RunOnceProgram(path) && !Terminated)
            FailedTasks.push_back(ExtractFileName(path));
        if (kind == "temp")
            DeleteWithRetries(path);
        if (Terminated)
            return;
    }
}

pid_t TExeExchange::SpawnChecked(int fd, const TConfinedFile& file, const std::string& path)
{
    // Its own process group, so that a time-out ends whatever it started too.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    struct TAttr {
        posix_spawnattr_t* a;
        ~TAttr() { posix_spawnattr_destroy(a); }
    } attrGuard{&attr};
    pid_t pid = 0;
    // Started directly with its path as the only argument: no shell sees the name.
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    char magic[4] = {};
    const bool elf = ::pread(fd, magic, sizeof magic, 0) == static_cast<ssize_t>(sizeof magic) &&
                     std::memcmp(magic, "\x7f" "ELF", 4) == 0;
    if (elf) {
        // A program of its own is started from the very file we opened and checked.
        const std::string byHandle = "/proc/self/fd/" + std::to_string(fd);
        const int rc = posix_spawn(&pid, byHandle.c_str(), nullptr, &attr, argv, environ);
        if (rc == 0)
            return pid;
        if (rc != ENOENT)
            throw EOSError("posix_spawn: " + std::string(std::strerror(rc)));
    }
    // A script is read again by its interpreter, through its name (its own path in $0 is how the
    // scripts we ship find their files): started only while that name is still the file we opened,
    // checked through the directory's handle right before the start.
    if (!zv::updater::IsSameFile(file.Dir.Fd(), file.Name, fd))
        throw EOSError("Datei wurde vor dem Start ausgetauscht");
    int rc = posix_spawn(&pid, path.c_str(), nullptr, &attr, argv, environ);
    if (rc == ENOEXEC) {
        // A script without an interpreter line is a shell script, as for the shell's exec;
        // its path stays an argument.
        char shell[] = "/bin/sh";
        char* shellArgv[] = {shell, const_cast<char*>(path.c_str()), nullptr};
        rc = posix_spawn(&pid, shell, nullptr, &attr, shellArgv, environ);
    }
    if (rc != 0)
        throw EOSError("posix_spawn: " + std::string(std::strerror(rc)));
    return pid;
}

bool TExeExchange::RunOnceProgram(const std::string& path)
{
    pid_t pid = 0;
    try {
        // Checked again right before the start: the file and every directory above it must still be
        // ours. From the check on, the program is the file we opened: the permission change goes to
        // it, and it is started through its handle, never through its name again.
        const TConfinedFile file = ResolveConfined(path, Roots());
        file.RequireFile(false);
        zv::updater::RaceWindow("runonce-check", file.Dir.Fd(), file.Name);
        const TFileHandle program = zv::updater::OpenFileAt(file.Dir.Fd(), file.Name, O_RDONLY);
        if (!program.Valid())
            throw EOSError("open: " + std::string(std::strerror(errno)));
        struct stat st {};
        if (::fstat(program.Fd(), &st) != 0 || st.st_nlink != 1)
            throw EOSError("open: " + std::string(std::strerror(st.st_nlink != 1 ? EMLINK : errno)));
        if (::fchmod(program.Fd(), 0744) != 0)
            throw EOSError("chmod: " + std::string(std::strerror(errno)));
        zv::updater::RaceWindow("runonce-start", file.Dir.Fd(), file.Name);
        pid = SpawnChecked(program.Fd(), file, path);
    } catch (const std::exception& e) {
        LogFmt("RunOnce: Start von Datei %s fehlgeschlagen: %s", {path, Trim(e.what())}, true);
        return false;
    }
    // Waited for in small steps: a program that never ends must not keep the update program (and
    // the restart of the main program) waiting for ever, nor a request to end.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(static_cast<std::int64_t>(RunOnceTimeoutMinutes * 60000.0));
    int status = 0;
    for (;;) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            break;
        if (r < 0 && errno != EINTR) {
            LogFmt("RunOnce: Warten auf Datei %s fehlgeschlagen", {path}, true);
            return false;
        }
        const bool timedOut = std::chrono::steady_clock::now() >= deadline;
        if (timedOut || zv::updater::TerminateRequested()) {
            if (timedOut)
                LogFmt("RunOnce: Datei %s nach %s Minuten ohne Ende abgebrochen",
                       {path, FloatToStr(RunOnceTimeoutMinutes)}, true);
            else
                Terminated = true;
            ::kill(-pid, SIGTERM);
            for (int k = 0; k < 20 && waitpid(pid, &status, WNOHANG) == 0; ++k)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ::kill(-pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            if (Terminated)
                Log("Update wird beendet, die offenen Tasks werden beim nächsten Start ausgeführt", true);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        LogFmt("RunOnce: Datei %s mit Fehler beendet (Status %d)", {path, WIFEXITED(status) ? WEXITSTATUS(status) : -1},
               true);
        return false;
    }
    return true;
}

// ---- TExeExchangeLogging -------------------------------------------------------------------------

TExeExchangeLogging::TExeExchangeLogging(std::string localFile, std::string taskFile, QPlainTextEdit* memo,
                                         std::string appDir, QProgressBar* progress)
    : TExeExchange(std::move(localFile), std::move(taskFile), std::move(appDir)), Memo(memo), Progress(progress)
{
    // The patch runner's lines belong in the window too, so it shows what the log file holds.
    Patching->OnLogLine = [this](const std::string& message, bool) { Show(message); };
    // A large package takes a while: the window shows how far it has got.
    if (Progress)
        TFileCompression::OnProgress = [this](int step, int done, int total) { ShowProgress(step, done, total); };
}

TExeExchangeLogging::~TExeExchangeLogging()
{
    if (Progress)
        TFileCompression::OnProgress = nullptr;
}

void TExeExchangeLogging::ShowProgress(int step, int done, int total)
{
    // Two steps, each entry once on the disk and once in place, on one bar.
    const int value = (step == 1 ? 0 : total) + done;
    const int maximum = 2 * total;
    // Redrawn at every hundredth part of the way (and at the ends), not at every entry.
    const bool redraw = value == 1 || value == maximum || value * 100 / maximum != (value - 1) * 100 / maximum;
    Progress->setMaximum(maximum);
    Progress->setValue(value);
    Progress->setVisible(value < maximum);
    if (redraw)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TExeExchangeLogging::Show(const std::string& message)
{
    if (!Memo)
        return;
    Memo->appendPlainText(QString::fromStdString(message));
    Memo->repaint();
    // The tasks run in the GUI thread: let the window system see the new line (and redraw a
    // window that was covered), but take no input meanwhile.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TExeExchangeLogging::Log(const std::string& message, bool isError)
{
    TExeExchange::Log(message, isError);
    Show(message);
}

std::unique_ptr<TLogging> TExeExchangeLogging::CreateLogging()
{
    // In the program directory, beside the patch runner's lines in the same file, whatever the
    // working directory the main program left us in.
    auto logging = std::make_unique<TLogging>(1, AppDir + "patch.log", zv::updater::LogTargetSet(zv::updater::ltFile));
    // A log that cannot be written safely is said where the user's program logs its updates.
    logging->OnFileUnusable = [this, name = logging->FileName](const std::string& reason) {
        zv::updater::AppendToUpdateLog(HomeDir, User,
                                       "Das Update-Protokoll " + name + " kann nicht geschrieben werden (" + reason +
                                           "); die Zeilen dieses Updates fehlen dort.");
    };
    return logging;
}
