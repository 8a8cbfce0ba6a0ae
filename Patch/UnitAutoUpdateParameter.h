// Everything one update check works with: where the files are, the proxy, the installed state, the
// server's description, the task list being built, the log and the progress listener; and the
// builders that turn files, packs and patches of the description into tasks.
#pragma once

#include "Patch/UnitAutoUpdateUpdateInfoClasses.h"
#include "Patch/UnitAutoUpdateUpdateTaskClasses.h"
#include "Patch/UnitElevatedStart.h"
#include "Shared/SysUtils.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

class TProgressHandlerBase;
class TProxySettings;

// Sender, message, level (0 information, 1 warning, 2 error).
using TAutoUpdateLogEvent = std::function<void(void* sender, const std::string& message, std::uint8_t level)>;

namespace zv {
// The message of a failure as the update log shows it: trimmed, on one line, without the class and
// method names the lower layers put in front ("TClass.Method: ").
std::string LogText(const std::exception& e);
} // namespace zv

class TAutoUpdateTasks {
public:
    TAutoUpdateTasks();
    // Copies Forced, ForcedVersion and a copy of every task of the source.
    void Assign(const TAutoUpdateTasks& source);

    bool Forced = false;  // the update is forced and applies to this installation
    // The version a forced update leads to (the server's); recorded locally once it is installed.
    std::string ForcedVersion;
    std::unique_ptr<TLstTaskAutoUpdate> List;
};

class TAutoUpdateParameter {
public:
    TAutoUpdateParameter();
    virtual ~TAutoUpdateParameter();
    TAutoUpdateParameter(const TAutoUpdateParameter&) = delete;
    TAutoUpdateParameter& operator=(const TAutoUpdateParameter&) = delete;

    // SILENT, RESTART and RUNONCE carry over; OPTIONAL is dropped.
    virtual TTaskActions FileActionsToTaskActions(TFileActions actions) const;
    virtual void Log(const std::string& message, std::uint8_t level = 0);
    virtual void LogFmt(const std::string& format, std::initializer_list<FormatArg> args, std::uint8_t level = 0);
    // The message at level 2, line feeds made blanks; `method` is not shown (the log is German
    // text for the user, without names from the program).
    virtual void LogException(const std::exception& e, const std::string& method);
    // Copies the proxy, the five names and OnLog (and User, HomeDir); not the infos, tasks or listener.
    virtual void Assign(const TAutoUpdateParameter& source);
    // Task builders. File and pack tasks go to the front of the list; patch tasks go after the task
    // at `index`, or to the end when index is -1.
    virtual void AddPatchTasks(const TLstUpdateInfoPatch& patches, const std::string& fileName, int index);
    virtual void AddPackTask(const TRecUpdateInfoPack& pack);
    virtual void AddFileTask(const TRecUpdateInfoFile& rec, const std::string& packName);
    virtual std::string ExpandPath(const std::string& name, const std::string& path) const;
    virtual std::string LocalFileName() const { return AppDir + LocalFile; }
    virtual std::string ServerFileURL() const { return BaseURL + ServerFile; }
    virtual std::string TaskFileName() const { return AppDir + TaskFile; }

    TAutoUpdateLogEvent OnLog;
    std::string AppDir;      // with a trailing "/"
    std::string LocalFile;   // "./localupdate.xml"
    std::string ServerFile;  // "update.xml"
    std::string BaseURL;     // ends in "/"
    std::string TaskFile;    // "./currenttasks.xml"
    // The user the update works for (with root rights: the one it was started for, once checked);
    // nothing when that user could not be confirmed.
    std::optional<zv::TInvokingUser> User;
    // What "$(USERDIR)" stands for: the home of User unless set otherwise; empty without a confirmed
    // user, so that nothing is written for a home nobody vouched for.
    std::string HomeDir;

    std::unique_ptr<TProxySettings> Proxy;
    std::unique_ptr<TUpdateInfo> LocalInfo;
    std::unique_ptr<TUpdateInfo> ServerInfo;
    std::unique_ptr<TAutoUpdateTasks> Tasks;
    TProgressHandlerBase* ProgressHandler = nullptr;  // not owned; may be null
};
