#include "src/Zandrovik.h"
#include "src/UnitQtText.h"
#include "src/UnitStartTrace.h"

#include "Shared/Exceptions.h"
#include "Shared/UnitEnvironment.h"
#include "Shared/UnitExecute.h"
#include "Shared/UnitLinuxMutex.h"
#include "Shared/UnitLogging.h"
#include "Shared/UnitPreferences.h"
#include "src/FormInitScreen.h"
#include "src/UnitUserMessages.h"
#include "Parser/UnitMarketPlaceParams.h"
#include "Parser/UnitZandrovikDat.h"
#include "Patch/UnitElevatedStart.h"
#include "Patch/UnitUpdateAutoUpdate.h"
#include "Shared/Qt/QtGuiDispatcher.h"
#include "Threads/ScApiTransport.h"

#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QMessageBox>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int quitPipe[2] = {-1, -1};
// Set by the signal handler: lock-free, so safe to set there.
std::atomic<bool> endRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);
struct sigaction oldTerm {};
struct sigaction oldInt {};

void OnQuitSignal(int)
{
    const int saved = errno;
    endRequested.store(true);
    const char byte = 'q';
    [[maybe_unused]] const ssize_t n = write(quitPipe[1], &byte, 1);
    errno = saved;
}

// Frees the process-wide services; the settings are written on the way. A failure to write them is
// reported on standard error and never keeps the lock from being released.
void ReleaseServices() noexcept
{
    // A reminder still sounding is cut off: its thread must not outlive the program's services.
    FreeWaveAudio();
    FreeUpdateAutoUpdate();
    FreeMarketPlaceParams();
    FreeZandrovikDat();
    try {
        FreePreferences();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Zandrovik: %s\n", e.what());
    }
    FreeLogging();
    FreeEnvironment();
}

using zv::LocalText;

} // namespace

TZvApplication::TZvApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName("Zandrovik");
}

bool TZvApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        QMessageBox::critical(activeWindow(), applicationName(), LocalText(zv::UserMessage(e.what())));
    } catch (...) {
        QMessageBox::critical(activeWindow(), applicationName(), "Unbekannter Fehler");
    }
    return false;
}

namespace zv {

bool EndRequested()
{
    return endRequested.load();
}

TLinuxMutex& InstanceLock()
{
    static TLinuxMutex lock;
    return lock;
}

std::string InstanceLockFileName()
{
    return Environment().GetDataDir() + "ZvMUTEX";
}

TQuitOnSignals::TQuitOnSignals()
{
    if (pipe2(quitPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw EOSError("TQuitOnSignals: pipe2 fehlgeschlagen");
    struct sigaction sa {};
    sa.sa_handler = OnQuitSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    // Each run of the body starts without a request, whatever an earlier run was asked.
    endRequested.store(false);
    sigaction(SIGTERM, &sa, &oldTerm);
    sigaction(SIGINT, &sa, &oldInt);
}

TQuitOnSignals::~TQuitOnSignals()
{
    Detach();
    sigaction(SIGTERM, &oldTerm, nullptr);
    sigaction(SIGINT, &oldInt, nullptr);
    endRequested.store(false);
    close(quitPipe[0]);
    close(quitPipe[1]);
    quitPipe[0] = quitPipe[1] = -1;
}

void TQuitOnSignals::Attach()
{
    notifier_ = std::make_unique<QSocketNotifier>(quitPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [] {
        char buffer[16];
        while (read(quitPipe[0], buffer, sizeof buffer) > 0) {
        }
        // Queued: the notifier may fire while events are processed before the loop itself runs,
        // where a direct quit would be lost.
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    });
}

void TQuitOnSignals::Detach()
{
    notifier_.reset();
}

bool InstallGermanTranslations(QCoreApplication& app)
{
    auto* translator = new QTranslator(&app);
    if (!translator->load(QLocale(QLocale::German, QLocale::Germany), "qtbase", "_",
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

int MainBody(int argc, char** argv, QApplication* app)
{
    TQuitOnSignals quitOnSignals;
    SetStartPauseRelease(&EndRequested);
    // The program's logging object exists from the start, switched off: the main program writes
    // no log.
    Logging();

    // Whether the lock is taken or not, the program goes on: a second instance starts after
    // waiting up to a second. The data directory (one level, as the load sequence makes it) exists
    // before the lock is taken, so that the very first start holds the lock too and waits for
    // nothing; a directory that cannot be made is the load sequence's to report.
    mkdir(Environment().GetDataDir().c_str(), 0777);
    TLinuxMutex& lock = InstanceLock();
    lock.Lock(1000, InstanceLockFileName());

    int result = 0;
    try {
        std::unique_ptr<QApplication> ownApp;
        if (!app) {
            ownApp = std::make_unique<TZvApplication>(argc, argv);
            app = ownApp.get();
        }
        StartTracePoint("toolkit and display connected");
        quitOnSignals.Attach();
        InstallGermanTranslations(*app);
        // The eBay API requests go over HTTPS through the program's own TLS client.
        zv::InstallSecureApiTransport();
        // A missing or unreadable icon leaves the toolkit's default.
        const QIcon icon(LocalText(Environment().GetPicturePaths().GetIconFileName()));
        if (!icon.isNull())
            app->setWindowIcon(icon);
        StartTracePoint("translations, transport, icon");
        {
            // Worker threads reach the windows through Qt's event loop.
            TQtGuiDispatcherScope dispatcher;
            auto splash = std::make_unique<TfrmInitScreen>();
            StartTracePoint("splash built");
            splash->show();
            StartTracePoint("splash shown");
            result = app->exec();
            // The update driver goes while the event loop it lives in still exists: a check under
            // way is stopped with its road back still open, and its timer is destroyed, not left to
            // the end of the process.
            FreeUpdateAutoUpdate();
            // Every window is destroyed here, so whatever they save on destruction is saved before
            // the lock goes.
        }
        quitOnSignals.Detach();
    } catch (...) {
        ReleaseServices();
        lock.Unlock();
        throw;
    }
    // What the program keeps is written before the lock goes.
    ReleaseServices();
    lock.Unlock();
    return result;
}

} // namespace zv

int ZandrovikMain(int argc, char** argv)
{
    zv::StartTracePoint("main entered");
    // Started with root rights, the program has the user's session only from its command line.
    zv::TakeDisplayFromCommandLine();
    return zv::MainBody(argc, argv, nullptr);
}
