#include "updater/UnitUpdarterFormMain.h"

#include "Patch/UnitElevatedStart.h"
#include "Shared/SysUtils.h"
#include "Shared/UnitCmdLineOptions.h"
#include "Shared/UnitLinuxUtils.h"
#include "Shared/UnitUtils.h"
#include "updater/UnitExeExchange.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProcess>
#include <QScreen>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <pwd.h>
#include <unistd.h>

namespace zv::updater {

std::vector<std::string> BuildRestartCommand(bool asRoot, const std::string& appDir, const std::string& user,
                                             const std::string& display, const std::string& xauth)
{
    const std::string program = IncludeTrailingPathDelimiter(appDir) + "Zandrovik";
    if (!asRoot || user.empty())
        return {program};
    return {"su", "-s", "/bin/sh", "-c", "exec \"$0\" \"$@\"", "--", user, program, "-display", display, "-xauth", xauth};
}

bool RunsAsRoot()
{
    passwd entry{};
    passwd* result = nullptr;
    char buffer[4096];
    return getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &result) == 0 && result && result->pw_uid == 0;
}

bool StartDetached(const std::vector<std::string>& argv)
{
    if (argv.empty())
        return false;
    QStringList args;
    for (std::size_t i = 1; i < argv.size(); ++i)
        args << QString::fromStdString(argv[i]);
    return QProcess::startDetached(QString::fromStdString(argv[0]), args);
}

} // namespace zv::updater

TfrmUpdaterMain::TfrmUpdaterMain(std::string appDir)
    : appDir_(IncludeTrailingPathDelimiter(appDir.empty() ? GetAppDir() : appDir))
{
    setObjectName("frmUpdaterMain");
    setWindowTitle("Zandrovik Linux Update");
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Base).darker(110));
    setPalette(pal);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    mmScreenLog = new QPlainTextEdit(this);
    mmScreenLog->setObjectName("mmScreenLog");
    mmScreenLog->setReadOnly(true);
    mmScreenLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(mmScreenLog);
    prgrsbrUnpack = new QProgressBar(this);
    prgrsbrUnpack->setObjectName("prgrsbrUnpack");
    prgrsbrUnpack->setVisible(false);
    layout->addWidget(prgrsbrUnpack);
    resize(778, 277);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    mmScreenLog->setFocus();

    OnStartProgram = [](const std::vector<std::string>& argv) { return zv::updater::StartDetached(argv); };
    OnShowError = [this](const std::string& message) {
        auto* box = new QMessageBox(QMessageBox::Critical, windowTitle(), QString::fromStdString(message),
                                    QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        // Read and confirmed, the message ends the program (the main program is already back).
        QObject::connect(box, &QMessageBox::finished, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        box->open();
    };
}

void TfrmUpdaterMain::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!activated_) {
        activated_ = true;
        StartWhenVisible(0);
    }
}

void TfrmUpdaterMain::StartWhenVisible(int attempt)
{
    // The tasks keep the event loop busy: start them once the window is really on the screen (or
    // after about two seconds at the most), so its log lines can be seen.
    QTimer::singleShot(attempt == 0 ? 0 : 20, this, [this, attempt] {
        const QWindow* window = windowHandle();
        if (window && !window->isExposed() && attempt < 100)
            StartWhenVisible(attempt + 1);
        else
            FormActivate();
    });
}

void TfrmUpdaterMain::closeEvent(QCloseEvent* event)
{
    // Closing mid-run would end the program between two tasks.
    if (running_)
        event->ignore();
    else
        QWidget::closeEvent(event);
}

void TfrmUpdaterMain::FormActivate()
{
    running_ = true;
    std::vector<std::string> failed;
    bool terminated = false;
    try {
        TExeExchangeLogging exchange("localupdate.xml", "currenttasks.xml", mmScreenLog, appDir_, prgrsbrUnpack);
        const std::string timeout = GetCmdLineOptionValue("runoncetimeout");
        if (!timeout.empty()) {
            TFormatSettings point;
            point.DecimalSeparator = '.';
            exchange.RunOnceTimeoutMinutes = StrToFloatDef(timeout, exchange.RunOnceTimeoutMinutes, point);
        }
        exchange.RunTasks();
        failed = exchange.FailedTasks;
        terminated = exchange.Terminated;
    } catch (const std::exception& e) {
        failed.push_back(std::string("Update (") + Trim(e.what()) + ")");
    }
    running_ = false;
    if (terminated) {
        // Asked to end: the tasks left in the task file run the next time.
        QCoreApplication::quit();
        return;
    }
    // The main program comes back whatever failed: what did not work is left as it was.
    // As root, back to the user the update was for, as that user's account names it (su takes the
    // rights away again, so a name that did not check out is still the better way back than root).
    std::string user = GetCmdLineOptionValue("user");
    if (!user.empty())
        if (const auto invoker = zv::InvokingUser())
            user = invoker->Name;
    const auto argv = zv::updater::BuildRestartCommand(zv::updater::RunsAsRoot(), appDir_, user,
                                                       GetDisplayVar(), GetXAuthorityFile());
    OnStartProgram(argv);
    if (failed.empty()) {
        QCoreApplication::quit();
        return;
    }
    std::string list;
    for (const auto& f : failed)
        list += "\n- " + f;
    OnShowError("Das Update konnte nicht vollständig ausgeführt werden. Folgende Aufgaben sind fehlgeschlagen:" + list +
                "\n\nDie Einzelheiten stehen in " + appDir_ + "patch.log.");
}
