// The main program's single entry to the update client: starts update checks (at start, on its own
// timer and on the menu command), keeps automatic checks apart by an interval, asks the user to
// confirm a download, and turns a check's result into messages, a restart with root rights, or the
// start of the update program followed by the end of the main program.
#pragma once

#include "Patch/UnitAutoUpdate.h"
#include "Patch/UnitElevatedStart.h"
#include "Shared/SysUtils.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

class QTimer;
class TQtGuiDispatcherScope;
class TAutoUpdateProgressHandler;
class TProxySettings;
class TCallbackGate;

// The update server used when the product data names none.
inline constexpr const char* DefaultUpdateBaseURL = "https://update.zandrovik.de/Linux/ZvLinux10/";

// Shown when root rights are needed and no program to obtain them exists.
inline constexpr const char* NoSuFrontEndMessage =
    "Für das Update werden Root-Rechte benötigt, aber es wurde kein Programm gefunden, das sie beschaffen kann "
    "(pkexec, kdesu, gksu). Bitte installieren Sie eines davon oder tragen Sie es in der Datei su.txt ein. "
    "Zandrovik läuft ohne das Update weiter.";

// Shown on a check the user started when the update server's certificate was refused.
inline constexpr const char* CertificateRejectedMessage =
    "Das Zertifikat des Update-Servers wurde nicht anerkannt. Möglicherweise wird die Verbindung von Dritten "
    "abgefangen (etwa von einem Proxy), oder der Server ist falsch eingerichtet. Es wurde nicht nach Updates "
    "gesucht.";

class TUpdateAutoUpdate {
public:
    // Check modes.
    enum : std::uint8_t { umManual = 0, umAutomatic = 1, umThreadDriven = 2 };
    // Message kinds and answers of ShowMessage.
    enum class TMessageKind { Error, Information, Confirmation };
    enum TMessageButton : int { mbOK = 1, mbAbort = 2 };

    // Starts the 60 s timer. Installs Qt's GUI queue when none is installed yet.
    TUpdateAutoUpdate();
    virtual ~TUpdateAutoUpdate();
    TUpdateAutoUpdate(const TUpdateAutoUpdate&) = delete;
    TUpdateAutoUpdate& operator=(const TUpdateAutoUpdate&) = delete;

    // Starts a check unless an automatic one is switched off or too soon, or one is running.
    // Automatic checks follow the settings AutoCheckForUpdates and AutoCheckUpdInterval (hours)
    // from the first start on; their failures are logged, never shown.
    void StartUpdate(std::uint8_t mode);
    // The next automatic check comes `minutes` minutes from now at the earliest.
    void SetNextCheck(int minutes);
    virtual void PrepareUpdate();
    virtual void ConfirmDownload(TAutoUpdate* sender, TAutoUpdateTasks& tasks, bool& cont);
    virtual void HandleUpdateResult(TAutoUpdate* sender, const TAutoUpdateResult& result);
    // Starts ZandrovikUpdater detached with the display, the X authority file and the user.
    virtual void StartUpdater();
    void Log(void* sender, const std::string& message, std::uint8_t level);

    std::unique_ptr<TProxySettings> Proxy;
    std::string BaseURL;
    std::unique_ptr<TAutoUpdate> AutoUpdate;
    TDateTime LastCheck = 0;
    int CheckInterval = 2;  // minutes
    bool ManualCheck = false;
    // The mode of the running (or last) check.
    std::uint8_t CheckMode = umAutomatic;
    bool Busy = false;
    std::unique_ptr<QTimer> Timer;
    std::unique_ptr<TAutoUpdateProgressHandler> ProgressHandler;
    std::mutex LogLock;
    TAutoUpdateLogEvent OnLog;

    // The update address of the product data; empty when it names none (or is not loaded).
    std::function<std::string()> UpdateAddress;
    // Where Log writes when OnLog is not connected: update.log in the user's data directory.
    std::function<std::string()> LogFileName;
    // The log file is cut to its newer half once it grows past this many bytes.
    static constexpr std::int64_t MaxLogFileSize = 256 * 1024;
    std::function<TDateTime()> Clock;
    // The user the updates are for (with root rights: the one this instance was started for, once
    // checked); nothing when that could not be confirmed, and InvokerProblem says why.
    std::optional<zv::TInvokingUser> Invoker;
    std::string InvokerProblem;

protected:
    // What the driver does to the world, so that a test can stand in for it.
    virtual std::string ProgramDir() const;
    virtual void ReadProxySettings(TProxySettings& proxy) const;
    virtual std::string SuCommand() const;
    virtual bool AutoChecksEnabled() const;
    // The distance between automatic checks in minutes.
    virtual int AutoCheckIntervalMinutes() const;
    virtual int ShowMessage(TMessageKind kind, const std::string& text, bool withAbort);
    virtual bool ShowDetails(TAutoUpdateTasks& tasks);
    // `environment` holds NAME=value entries added to the program's environment.
    virtual bool StartProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {});
    virtual void TerminateApplication();
    virtual void ExitProcess();
    // This instance's process, which a failed start with root rights waits for before the user's
    // program comes back.
    virtual pid_t InstancePid() const;

    // The su front-end's words followed by the main program's command line as one argument; for
    // pkexec (the one found on PATH when no front-end is set) the main program's arguments as
    // separate words; empty when there is no front-end.
    std::vector<std::string> RootRestartCommand() const;
    // The user's program as it was started, with the switch that makes it say that the start with
    // root rights did not happen.
    std::vector<std::string> ReturnCommand() const;
    std::vector<std::string> UpdaterCommand() const;

private:
    std::unique_ptr<TQtGuiDispatcherScope> guiScope_;
    bool intervalSet_ = false;
    bool rootStartReported_ = false;  // CheckInterval taken from the settings or given by SetNextCheck
    std::shared_ptr<TCallbackGate> logGate_;
};

// The process's driver, created on the first call.
TUpdateAutoUpdate& UpdateAutoUpdate();
void FreeUpdateAutoUpdate();

namespace zv {

// The text in single quotes as a POSIX shell reads it back as one word.
std::string ShellQuote(const std::string& text);

} // namespace zv
