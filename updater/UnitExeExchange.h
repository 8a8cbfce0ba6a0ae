// Carrying out the task list that the main program's update check left in currenttasks.xml: files
// taken out of update packs, packages unpacked, downloads renamed into place, patch packages
// applied, programs run once; every finished task is recorded in localupdate.xml, and the task
// file is deleted at the end so a later run does not repeat it. A task that fails ends only
// itself: the others still run, and the task file goes all the same, so one bad task never
// blocks every later run. A request to end the program stops the run between two steps and
// leaves the task file: the next run repeats the tasks, and those already done count as done.
#pragma once

#include "Patch/UnitAutoUpdateUpdateInfoClasses.h"
#include "Patch/UnitAutoUpdateUpdateTaskClasses.h"
#include "Patch/UnitElevatedStart.h"
#include "Shared/Streams.h"
#include "Shared/StringList.h"
#include "updater/UnitConfinedPath.h"
#include "updater/UnitLogging.h"
#include "updater/UnitPatching.h"

#include <exception>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <string>
#include <vector>

class QPlainTextEdit;
class QProgressBar;

class TExeExchange {
public:
    // `localFile` and `taskFile` are relative to `appDir` (the program directory by default).
    TExeExchange(std::string localFile, std::string taskFile, std::string appDir = {});
    virtual ~TExeExchange() = default;
    TExeExchange(const TExeExchange&) = delete;
    TExeExchange& operator=(const TExeExchange&) = delete;

    virtual void Log(const std::string& message, bool isError);
    void LogFmt(const std::string& format, std::initializer_list<FormatArg> args, bool isError);
    // "<class>: <message> / <context>" as an error.
    void LogException(const std::exception& e, const std::string& context);
    // Reads the task file into Tasks.
    virtual void LoadTasks();
    // Where a task's file lives: the program directory in front of relative paths, "$(USERDIR)"
    // and "$(APPDIR)" expanded (the rule of the update check).
    virtual std::string ExpandPath(const std::string& name, const std::string& path) const;
    virtual std::unique_ptr<zv::updater::TLogging> CreateLogging();
    // Creates the log (through the overridable CreateLogging); RunTasks calls it when not done yet.
    void Init();
    // The whole run. Failures are logged and listed in FailedTasks; nothing is raised for them.
    // An unreadable task file is set aside under its name + ".defekt".
    virtual void RunTasks();

    std::string AppDir;
    // The user the update is for (with root rights: the one the program was started for, once
    // checked); nothing when that user could not be confirmed.
    std::optional<zv::TInvokingUser> User;
    // The user's home directory ("$(USERDIR)"), the other place a task may write to; empty (no such
    // place) without a confirmed user.
    std::string HomeDir;
    std::string LocalFile;
    std::string TaskFile;
    TLstTask Tasks;
    // Set by LoadTasks when the tasks complete a forced update: its version.
    std::optional<std::string> ForcedVersion;
    TStringList RunOnceList;  // full path = "temp" (delete after running) or "run"
    // The names of the tasks that failed in the last run, in German for the user.
    std::vector<std::string> FailedTasks;
    // The last run stopped at a request to end the program; the task file stays.
    bool Terminated = false;
    // Minutes a program run once may take before it is ended (fractions allowed).
    double RunOnceTimeoutMinutes = 10;
    std::unique_ptr<zv::updater::TLogging> Logging;
    std::unique_ptr<TPatchingExeExchange> Patching;

    // Attempts of every delete and rename of a task.
    static constexpr int Attempts = 5;

protected:
    // Runs one task; false when a step failed (the task is then not recorded).
    bool RunTask(TRecTask& task);
    void UpdateLocalInfo(const TRecTask& task);
    // Notes in localupdate.xml that the forced update of ForcedVersion is installed.
    void RecordForcedUpdate();
    // The patch task's file already has the CRC the patch leads to.
    bool AlreadyPatched(const TRecTask& task, const std::string& file) const;
    // The rename task's download is gone and its target already has the download's CRC.
    bool AlreadyRenamed(const TRecTask& task, const std::string& source, const std::string& target) const;
    void RunOnceFiles();
    // Runs one program to its end, its time-out or a request to end; true when it ended with 0.
    bool RunOnceProgram(const std::string& path);
    // Starts the checked program open as `fd` (the file `file`, shown as `path`); its process id.
    pid_t SpawnChecked(int fd, const zv::updater::TConfinedFile& file, const std::string& path);
    // Opens a file below the program or home directory for reading, without following a link.
    TFileStream OpenConfined(const std::string& path) const;
    // localupdate.xml, read (empty when missing) and replaced as a whole, through its directory's handle.
    void LoadLocalInfo(TUpdateInfo& info) const;
    void SaveLocalInfo(const TUpdateInfo& info) const;
    bool DeleteWithRetries(const std::string& name);
    bool RenameWithRetries(const std::string& oldName, const std::string& newName);
    bool RenameWithRetries(const zv::updater::TConfinedFile& from, const zv::updater::TConfinedFile& to);
    // Logs the outcome of a rename with retries; gives `ok`.
    bool LogRename(bool ok, const std::string& oldName, const std::string& newName, int retries);
    // A name for a file taken out of a pack, from the current time and unused in the program directory.
    std::string TempFileName() const;
    // Where a task may write, rename, change or run a file: the program and the home directory.
    std::vector<std::string> Roots() const { return {AppDir, HomeDir}; }
    // Removes what a run that was cut off left behind (private unpack directories are finished or
    // removed, patch temporaries, files taken out of packs, unfinished saves of the update files).
    void RemoveLeftovers();
};

// The variant the update window uses: every line also goes to the window's log view.
// A package being unpacked shows its progress in `Progress` (when given), visible only meanwhile.
class TExeExchangeLogging : public TExeExchange {
public:
    TExeExchangeLogging(std::string localFile, std::string taskFile, QPlainTextEdit* memo, std::string appDir = {},
                        QProgressBar* progress = nullptr);
    ~TExeExchangeLogging() override;

    void Log(const std::string& message, bool isError) override;
    std::unique_ptr<zv::updater::TLogging> CreateLogging() override;

    QPlainTextEdit* Memo;     // not owned
    QProgressBar* Progress;  // not owned; may be null

private:
    void Show(const std::string& message);
    void ShowProgress(int step, int done, int total);
};
