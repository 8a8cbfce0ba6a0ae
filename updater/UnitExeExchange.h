// Carrying out the task list that the main program's update check left in currenttasks.xml: files
// taken out of update packs, packages unpacked, downloads renamed into place, patch packages
// applied, programs run once; every finished task is recorded in localupdate.xml, and the task
// file is deleted at the end so a later run does not repeat it.
#pragma once

#include "Patch/UnitAutoUpdateUpdateTaskClasses.h"
#include "Shared/StringList.h"
#include "updater/UnitLogging.h"
#include "updater/UnitPatching.h"

#include <exception>
#include <memory>
#include <string>

class QPlainTextEdit;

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
    // The whole run. Exceptions it does not handle (an unreadable task file or package, a
    // localupdate.xml that cannot be written) reach the caller; the task file then stays.
    virtual void RunTasks();

    std::string AppDir;
    std::string LocalFile;
    std::string TaskFile;
    TLstTask Tasks;
    TStringList RunOnceList;  // full path = "temp" (delete after running) or "run"
    std::unique_ptr<zv::updater::TLogging> Logging;
    std::unique_ptr<TPatchingExeExchange> Patching;

    // Attempts of every delete and rename of a task.
    static constexpr int Attempts = 5;

protected:
    // Runs one task; false when a step failed (the task is then not recorded).
    bool RunTask(TRecTask& task);
    void UpdateLocalInfo(const TRecTask& task);
    void RunOnceFiles();
    bool DeleteWithRetries(const std::string& name);
    bool RenameWithRetries(const std::string& oldName, const std::string& newName);
    // A name for a file taken out of a pack, from the current time and unused in the program directory.
    std::string TempFileName() const;
};

// The variant the update window uses: every line also goes to the window's log view.
class TExeExchangeLogging : public TExeExchange {
public:
    TExeExchangeLogging(std::string localFile, std::string taskFile, QPlainTextEdit* memo, std::string appDir = {});

    void Log(const std::string& message, bool isError) override;
    std::unique_ptr<zv::updater::TLogging> CreateLogging() override;

    QPlainTextEdit* Memo;  // not owned

private:
    void Show(const std::string& message);
};
