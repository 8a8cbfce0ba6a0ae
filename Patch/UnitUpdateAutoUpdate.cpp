#include "Patch/UnitUpdateAutoUpdate.h"

#include "Parser/UnitZandrovikDat.h"
#include "Patch/FormAutoUpdateDetails.h"
#include "Patch/FormAutoUpdateProgress.h"
#include "Patch/UnitElevatedStart.h"
#include "Shared/StringList.h"
#include "Shared/UnitEnvironment.h"
#include "Shared/UnitFileUtils.h"
#include "Shared/UnitCmdLineOptions.h"
#include "Shared/UnitLinuxUtils.h"
#include "Shared/UnitPreferences.h"
#include "Shared/UnitProxySettings.h"
#include "Shared/UnitUtils.h"
#include "Shared/Qt/QtGuiDispatcher.h"

#include <QCoreApplication>
#include <QAbstractButton>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zv {

std::string ShellQuote(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

} // namespace zv

namespace {

std::unique_ptr<TUpdateAutoUpdate> theDriver;

QString Q(const std::string& s)
{
    return QString::fromLocal8Bit(s.data(), static_cast<qsizetype>(s.size()));
}

// Blank-separated words of a setting such as "gksu" or "kdesu -c".
std::vector<std::string> SplitWords(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            if (!word.empty())
                words.push_back(std::move(word));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

// The full name of an executable program on PATH; empty when there is none.
std::string FindInPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t at = 0;
    while (at <= dirs.size()) {
        std::size_t end = dirs.find(':', at);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string dir = dirs.substr(at, end - at);
        if (!dir.empty()) {
            const std::string candidate = IncludeTrailingPathDelimiter(dir) + name;
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        at = end + 1;
    }
    return {};
}

} // namespace

TUpdateAutoUpdate::TUpdateAutoUpdate()
    : Proxy(std::make_unique<TProxySettings>()),
      Timer(std::make_unique<QTimer>()),
      logGate_(std::make_shared<TCallbackGate>())
{
    Proxy->Reset();
    Invoker = zv::InvokingUser(&InvokerProblem);
    UpdateAddress = [] {
        try {
            return ZandrovikDat().URLUpdateFilesLinux;
        } catch (const std::exception&) {
            return std::string();
        }
    };
    Clock = [] { return Now(); };
    LogFileName = [] {
        try {
            return IncludeTrailingPathDelimiter(Environment().GetDataDir()) + "update.log";
        } catch (const std::exception&) {
            return std::string();
        }
    };
    // The checks end in the GUI thread through the dispatcher; a program that installed none gets
    // the one over Qt's event loop.
    if (!GuiDispatcher())
        guiScope_ = std::make_unique<TQtGuiDispatcherScope>();
    Timer->setInterval(60000);
    QObject::connect(Timer.get(), &QTimer::timeout, [this] { StartUpdate(umAutomatic); });
    Timer->start();
}

TUpdateAutoUpdate::~TUpdateAutoUpdate()
{
    // A running check is stopped while everything it reports to still exists; a worker that does
    // not stop in time finds the road back closed.
    AutoUpdate.reset();
    logGate_->Close();
    // At the very end of the program the event loop may be gone; the timer then goes with the process.
    if (!QCoreApplication::instance())
        (void)Timer.release();
}

void TUpdateAutoUpdate::StartUpdate(std::uint8_t mode)
{
    if (mode == umManual)
        LastCheck = 0;
    if (!rootStartReported_ && HasCmdLineSwitch(zv::RootStartFailedSwitch)) {
        // Back after a start with root rights that did not happen: the user hears why, and the
        // update is not asked for again before the next interval (unless the user asks).
        rootStartReported_ = true;
        Log(this, "Start mit Root Rechten fehlgeschlagen -------------------", 2);
        LastCheck = Clock();
        ShowMessage(TMessageKind::Error, zv::RootStartFailedMessage, false);
        if (mode != umManual)
            return;
    }
    if (mode == umAutomatic) {
        // Read at every tick, so switching checks off counts at once; the interval comes from the
        // settings from the first start on (the preferences dialog passes changes to SetNextCheck).
        if (!AutoChecksEnabled())
            return;
        if (!intervalSet_) {
            CheckInterval = AutoCheckIntervalMinutes();
            intervalSet_ = true;
        }
    }
    const TDateTime earliest = std::max(Clock() - CheckInterval * (1.0 / 1440.0), 0.0);
    if (earliest < LastCheck)
        return;
    if (AutoUpdate && AutoUpdate->IsRunning())
        return;
    try {
        static const char* const modeLines[] = {"Manuelles Update eingeleitet", "Automatisches Update eingeleitet",
                                                "Threadgesteuertes Update eingeleitet"};
        if (mode <= umThreadDriven)
            Log(this, modeLines[mode], 0);
        if (!Invoker)
            Log(this, "Der Benutzer des Updates ist nicht bestätigt (" + InvokerProblem +
                          "): Dateien für sein Home-Verzeichnis werden nicht geladen", 1);
        LastCheck = Clock();
        ManualCheck = mode == umManual;
        CheckMode = mode;
        PrepareUpdate();
        Busy = true;
        AutoUpdate->NoPrompt = mode == umThreadDriven;
        AutoUpdate->StartThread([this](TAutoUpdate* sender, const TAutoUpdateResult& result) {
            HandleUpdateResult(sender, result);
        });
        Busy = false;
    } catch (...) {
        Busy = false;
        LastCheck = Clock();
    }
}

void TUpdateAutoUpdate::SetNextCheck(int minutes)
{
    LastCheck = Clock();
    CheckInterval = minutes;
    intervalSet_ = true;
}

void TUpdateAutoUpdate::PrepareUpdate()
{
    AutoUpdate.reset();
    ProgressHandler.reset();
    BaseURL = UpdateAddress ? UpdateAddress() : std::string();
    if (BaseURL.empty())
        BaseURL = DefaultUpdateBaseURL;
    Proxy->Reset();
    ProgressHandler = std::make_unique<TAutoUpdateProgressHandler>();
    AutoUpdate = std::make_unique<TAutoUpdate>();
    AutoUpdate->OnConfirm = [this](TAutoUpdate* sender, TAutoUpdateTasks& tasks, bool& cont) {
        ConfirmDownload(sender, tasks, cont);
    };
    TAutoUpdateParameter& p = *AutoUpdate->Parameters;
    p.BaseURL = BaseURL;
    p.AppDir = IncludeTrailingPathDelimiter(ProgramDir());
    p.ServerFile = "update.xml";
    p.LocalFile = "./localupdate.xml";
    p.TaskFile = "./currenttasks.xml";
    ReadProxySettings(*p.Proxy);
    p.User = Invoker;
    p.HomeDir = Invoker ? Invoker->Home : std::string();
    p.ProgressHandler = ProgressHandler.get();
    // The check's worker logs from its own thread through the gate, never straight into this object.
    p.OnLog = [this, gate = logGate_](void* sender, const std::string& message, std::uint8_t level) {
        gate->Pass([&] { Log(sender, message, level); });
    };
}

void TUpdateAutoUpdate::ConfirmDownload(TAutoUpdate*, TAutoUpdateTasks& tasks, bool& cont)
{
    cont = ShowDetails(tasks);
    if (!cont)
        Log(this, "Update durch User abgebrochen ---------------------------", 1);
    if (tasks.Forced && !cont)
        TerminateApplication();
}

void TUpdateAutoUpdate::HandleUpdateResult(TAutoUpdate*, const TAutoUpdateResult& result)
{
    if (!result.Message.empty() &&
        (result.Code == aurRestart || result.Code == aurDownloaded || result.Code == aurSilentTasks)) {
        // The user confirmed these downloads: say which did not arrive, whatever else goes on.
        Log(this, "Download fehlgeschlagen: " + result.Message, 2);
        ShowMessage(TMessageKind::Error,
                    "Folgende Dateien konnten nicht heruntergeladen werden: " + result.Message +
                        ". Das Update dieser Dateien wird bei der nächsten Prüfung erneut versucht.",
                    false);
    }
    // A check the user did not start (at the program start, on the timer) runs in the background:
    // its failures are logged, not put in front of the user every interval.
    const bool shown = CheckMode != umAutomatic;
    switch (result.Code) {
    case aurException:
        if (shown)
            ShowMessage(TMessageKind::Error, "Es konnte keine Verbindung zum Server aufgebaut werden", false);
        Log(this, "Keine Internetverbindung --------------------------------", 2);
        break;
    case aurError:
        LastCheck = Clock();
        if (shown)
            ShowMessage(TMessageKind::Error, "Beim Überprüfen auf Updates ist ein Fehler aufgetreten", false);
        Log(this, "Update fehlgeschlagen -----------------------------------", 2);
        break;
    case aurCertificateRejected:
        LastCheck = Clock();
        if (shown)
            ShowMessage(TMessageKind::Error, CertificateRejectedMessage, false);
        Log(this, "Zertifikat des Update-Servers abgelehnt -----------------", 2);
        break;
    case aurNoUpdates:
        if (ManualCheck)
            ShowMessage(TMessageKind::Information, "Es sind keine Updates verfügbar", false);
        Log(this, "Keine Updates verfügbar ---------------------------------", 0);
        break;
    case aurNeedsRoot: {
        LastCheck = Clock();
        const int answer = ShowMessage(TMessageKind::Information,
                                       "Root Rechte werden benötigt.\rWenn sie OK klicken werden sie gleich gebeten "
                                       "das Root-Kennwort anzugeben",
                                       true);
        Log(this, "Brauche Root Rechte -------------------------------------", 0);
        if (answer == mbOK) {
            const std::vector<std::string> command = RootRestartCommand();
            // This instance ends now; when the start with root rights does not happen, the user's
            // program comes back and says so.
            if (command.empty() || !StartProgram(zv::WatchedElevatedStart(command, ReturnCommand(), InstancePid()))) {
                // Nothing to ask for the password with: the program goes on without the update.
                Log(this, "Kein Programm für Root Rechte gefunden ------------------", 2);
                ShowMessage(TMessageKind::Error, NoSuFrontEndMessage, false);
                break;
            }
            TerminateApplication();
        }
        break;
    }
    case aurRestart:
        ShowMessage(TMessageKind::Confirmation,
                    "Es wurden Dateien geupdated. Die Anwendung muss jetzt neu gestartet werden.", false);
        Log(this, "Starte externen Updater ---------------------------------", 0);
        StartUpdater();
        ExitProcess();
        break;
    default:
        break;
    }
}

std::vector<std::string> TUpdateAutoUpdate::RootRestartCommand() const
{
    std::vector<std::string> argv = SplitWords(SuCommand());
    const std::string dir = IncludeTrailingPathDelimiter(ProgramDir());
    // The started program takes the user's display and X authority file from these options: the
    // front-end (pkexec at least) does not pass them on in the environment.
    std::vector<std::string> program = {dir + "Zandrovik", "-NoUpdatePrompt", "-display", GetDisplayVar(), "-xauth",
                                        GetXAuthorityFile()};
    // Who the update is for: the instance with root rights checks it against the caller the
    // front-end reports, and writes the user's files into this home, as this user's.
    const std::vector<std::string> user =
        Invoker ? zv::InvokingUserOptions(*Invoker) : std::vector<std::string>{"-user", GetCurrentUserName()};
    program.insert(program.end(), user.begin(), user.end());
    if (argv.empty()) {
        // Current systems have no kdesu or gksu, but pkexec.
        const std::string pkexec = FindInPath("pkexec");
        if (pkexec.empty())
            return {};
        argv.push_back(pkexec);
    }
    if (std::filesystem::path(argv[0]).filename() == "pkexec") {
        // pkexec runs no command line but a program with its arguments as separate words.
        argv.insert(argv.end(), program.begin(), program.end());
        return argv;
    }
    // The su front-end runs its argument as a command line: every part is quoted, so a directory or
    // a display name with blanks or shell characters stays one word.
    std::string line;
    for (const std::string& word : program)
        line += (line.empty() ? "" : " ") + zv::ShellQuote(word);
    argv.push_back(line);
    return argv;
}

std::vector<std::string> TUpdateAutoUpdate::ReturnCommand() const
{
    std::vector<std::string> argv = {IncludeTrailingPathDelimiter(ProgramDir()) + "Zandrovik"};
    const std::vector<std::string> own = zv::GetCmdLineArgs();
    for (std::size_t i = 1; i < own.size(); ++i) {
        const std::string& word = own[i];
        const bool isSwitch = !word.empty() && (word[0] == '-' || word[0] == '/') &&
                              SameText(word.substr(1), zv::RootStartFailedSwitch);
        if (!isSwitch)
            argv.push_back(word);
    }
    argv.push_back(std::string("-") + zv::RootStartFailedSwitch);
    return argv;
}

std::vector<std::string> TUpdateAutoUpdate::UpdaterCommand() const
{
    std::vector<std::string> argv = {IncludeTrailingPathDelimiter(ProgramDir()) + "ZandrovikUpdater", "-display",
                                     GetDisplayVar(), "-xauth", GetXAuthorityFile()};
    std::vector<std::string> user;
    if (Invoker) {
        user = zv::InvokingUserOptions(*Invoker);
    } else {
        // Not confirmed: the name as given, for the way back only; no home is passed on.
        std::string name = GetCmdLineOptionValue("user");
        if (name.empty())
            name = GetCurrentUserName();
        user = {"-user", name};
    }
    argv.insert(argv.end(), user.begin(), user.end());
    return argv;
}

void TUpdateAutoUpdate::StartUpdater()
{
    StartProgram(UpdaterCommand());
}

void TUpdateAutoUpdate::Log(void* sender, const std::string& message, std::uint8_t level)
{
    std::lock_guard lock(LogLock);
    if (OnLog) {
        OnLog(sender, message, level);
        return;
    }
    const std::string name = LogFileName ? LogFileName() : std::string();
    if (name.empty())
        return;
    // A failure of the log never disturbs the check. The file lies in the user's data directory,
    // which this program may write with root rights: a link or a second name planted there is not
    // written through, and a file made there belongs to the user.
    try {
        static const char* const levels[] = {"Info   ", "Warnung", "Fehler "};
        const std::string line = FormatDateTime("yyyy-mm-dd hh:nn:ss", Clock()) + " " + levels[std::min<int>(level, 2)] +
                                 " " + message + "\n";
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
        if (fd < 0)
            return;
        struct FdCloser {
            int fd;
            ~FdCloser() { ::close(fd); }
        } closer{fd};
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
            !zv::GiveToOwner(fd, zv::OwnerForNewFile(-1, ExtractFileDir(name), Invoker)))
            return;
        const auto writeAll = [fd](const std::string& text) { zv::WriteAllToFd(fd, text.data(), text.size()); };
        if (static_cast<std::int64_t>(st.st_size) + static_cast<std::int64_t>(line.size()) > MaxLogFileSize) {
            // Bounded: the newer half stays, starting at a whole line.
            std::string old(static_cast<std::size_t>(st.st_size), '\0');
            const ssize_t got = ::pread(fd, old.data(), old.size(), 0);
            old.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
            const std::size_t from = old.size() - std::min<std::size_t>(old.size(), MaxLogFileSize / 2);
            const std::size_t nl = old.find('\n', from);
            old = nl == std::string::npos ? std::string() : old.substr(nl + 1);
            if (::ftruncate(fd, 0) != 0)
                return;
            writeAll(old + line);
        } else {
            writeAll(line);
        }
    } catch (const std::exception&) {
    }
}

bool TUpdateAutoUpdate::AutoChecksEnabled() const
{
    return Preferences().AutoCheckForUpdates();
}

int TUpdateAutoUpdate::AutoCheckIntervalMinutes() const
{
    return std::max(1, Preferences().AutoCheckUpdInterval()) * 60;
}

std::string TUpdateAutoUpdate::ProgramDir() const
{
    return GetAppDir();
}

void TUpdateAutoUpdate::ReadProxySettings(TProxySettings& proxy) const
{
    Preferences().Proxy().GetProxySettings(proxy);
}

std::string TUpdateAutoUpdate::SuCommand() const
{
    return Preferences().SuCommand();
}

int TUpdateAutoUpdate::ShowMessage(TMessageKind kind, const std::string& text, bool withAbort)
{
    QMessageBox box;
    box.setWindowTitle(QStringLiteral("Zandrovik"));
    box.setText(QString::fromUtf8(text.c_str()).replace(QLatin1Char('\r'), QLatin1Char('\n')));
    box.setIcon(kind == TMessageKind::Error         ? QMessageBox::Critical
                : kind == TMessageKind::Information ? QMessageBox::Information
                                                    : QMessageBox::Question);
    box.setStandardButtons(withAbort ? QMessageBox::Ok | QMessageBox::Abort : QMessageBox::Ok);
    // Named here: Qt's own button texts are English unless a translation happens to be installed.
    box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    if (withAbort)
        box.button(QMessageBox::Abort)->setText(QStringLiteral("Abbrechen"));
    return box.exec() == QMessageBox::Ok ? mbOK : mbAbort;
}

bool TUpdateAutoUpdate::ShowDetails(TAutoUpdateTasks& tasks)
{
    return TfrmAutoUpdateDetails::Execute(tasks, TfrmAutoUpdateDetails::clNone);
}

bool TUpdateAutoUpdate::StartProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment)
{
    if (argv.empty())
        return false;
    QStringList args;
    for (std::size_t i = 1; i < argv.size(); ++i)
        args << Q(argv[i]);
    QProcess process;
    process.setProgram(Q(argv[0]));
    process.setArguments(args);
    if (!environment.empty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto& entry : environment) {
            const auto eq = entry.find('=');
            env.insert(Q(entry.substr(0, eq)), Q(eq == std::string::npos ? std::string() : entry.substr(eq + 1)));
        }
        process.setProcessEnvironment(env);
    }
    return process.startDetached();
}

void TUpdateAutoUpdate::TerminateApplication()
{
    QCoreApplication::quit();
}

void TUpdateAutoUpdate::ExitProcess()
{
    std::exit(0);
}

pid_t TUpdateAutoUpdate::InstancePid() const
{
    return getpid();
}

TUpdateAutoUpdate& UpdateAutoUpdate()
{
    if (!theDriver)
        theDriver = std::make_unique<TUpdateAutoUpdate>();
    return *theDriver;
}

void FreeUpdateAutoUpdate()
{
    theDriver.reset();
}
