// The main body of the program: takes the single-instance lock, initialises the toolkit, shows the
// splash window and runs the event loop; at the end destroys the windows and releases the lock last.
#pragma once

#include <QApplication>

#include <memory>
#include <string>

class QSocketNotifier;
class TLinuxMutex;

// Shows an exception that escapes an event handler instead of ending the program.
class TZvApplication : public QApplication {
public:
    TZvApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

int ZandrovikMain(int argc, char** argv);

namespace zv {

// The process's lock object; lives for the whole run.
TLinuxMutex& InstanceLock();
// Data directory + "ZvMUTEX".
std::string InstanceLockFileName();

// SIGTERM and SIGINT end the program through its event loop, so the windows are destroyed and the
// lock is released as on a normal end. Installed before the lock wait: a signal that arrives then
// ends the loop as soon as it runs.
class TQuitOnSignals {
public:
    TQuitOnSignals();
    ~TQuitOnSignals();
    TQuitOnSignals(const TQuitOnSignals&) = delete;
    TQuitOnSignals& operator=(const TQuitOnSignals&) = delete;

    // Starts watching once the application object exists; Detach before it goes away.
    void Attach();
    void Detach();

private:
    std::unique_ptr<QSocketNotifier> notifier_;
};

// Whether SIGTERM or SIGINT has asked the program to end while the signals are watched.
bool EndRequested();

// Loads Qt's German translations into the application, so the toolkit's own dialogs and buttons speak
// German like the rest of the program. Returns false when they are not installed (the toolkit then
// stays English).
bool InstallGermanTranslations(QCoreApplication& app);

// The main body with an application object given (tests) or created here (nullptr).
int MainBody(int argc, char** argv, QApplication* app);

} // namespace zv
