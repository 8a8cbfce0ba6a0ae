// The update program: takes the instance lock, shows its window, which runs the task list and
// restarts the main program, and releases the lock when the event loop has ended.
#include "Patch/UnitElevatedStart.h"
#include "Shared/UnitLinuxMutex.h"
#include "Shared/UnitUtils.h"
#include "updater/UnitPatching.h"
#include "updater/UnitUpdarterFormMain.h"

#include <QApplication>
#include <QSocketNotifier>

#include <clocale>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int quitPipe[2] = {-1, -1};

void OnQuitSignal(int)
{
    // Seen by the task run at once, also while it keeps the event loop busy.
    zv::updater::RequestTerminate();
    const char c = 1;
    [[maybe_unused]] const ssize_t n = write(quitPipe[1], &c, 1);
}

} // namespace

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    TLinuxMutex lock;
    // In the program directory, whatever working directory the main program left us in. Not
    // obtained within the time (the main program still ending): go on all the same.
    lock.Lock(1000, GetAppDir() + "ZvMUTEX");
    // SIGTERM and SIGINT stop a running task list at its next step and end the event loop, so the
    // lock goes as on a normal end (a window left open after a failed run is often ended that way).
    if (pipe2(quitPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        struct sigaction sa {};
        sa.sa_handler = OnQuitSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGINT, &sa, nullptr);
    }
    int rc = 0;
    {
        // Started by the main program with root rights, the program has the user's session only
        // from its command line.
        zv::TakeDisplayFromCommandLine();
        QApplication app(argc, argv);
        QSocketNotifier notifier(quitPipe[0], QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, [] {
            char buffer[16];
            while (read(quitPipe[0], buffer, sizeof buffer) > 0) {
            }
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
        });
        TfrmUpdaterMain form;
        form.show();
        rc = app.exec();
    }
    lock.Unlock();
    return rc;
}
