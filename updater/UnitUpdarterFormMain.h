// The update program's only window: a log view that shows every line of the task run. When the
// window is first shown it runs the task list, starts the main program again and ends the program.
#pragma once

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QPlainTextEdit;
class QProgressBar;

class TfrmUpdaterMain : public QWidget {
public:
    // The tasks and the main program are looked for in `appDir` (the program directory by default).
    explicit TfrmUpdaterMain(std::string appDir = {});

    // The whole work: runs the tasks, restarts the main program and quits the application. When
    // tasks failed, the message naming them stays open until it is confirmed. At a request to end
    // (SIGTERM) the application quits without restarting anything; the task file stays.
    void FormActivate();

    QPlainTextEdit* mmScreenLog;
    // Below the log, shown only while a package is being unpacked.
    QProgressBar* prgrsbrUnpack;
    // How the main program is started (an argument vector); the default starts it detached.
    std::function<bool(const std::vector<std::string>& argv)> OnStartProgram;
    // How an error of the task run is shown; the default opens a message box.
    std::function<void(const std::string& message)> OnShowError;
    bool Running() const { return running_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void StartWhenVisible(int attempt);

    std::string appDir_;
    bool activated_ = false;
    bool running_ = false;
};

namespace zv::updater {

// The argument vector that starts the main program again. As root it goes through su to `user`
// (the command given to su's shell only refers to its positional arguments, so no name or path is
// ever read as shell syntax); as an ordinary user, or as root without a user to return to, the
// program is started directly. Options are only passed on the su way, as the main program expects.
std::vector<std::string> BuildRestartCommand(bool asRoot, const std::string& appDir, const std::string& user,
                                             const std::string& display, const std::string& xauth);
// True when the passwd entry of the real user id has user id 0.
bool RunsAsRoot();
// Starts the program (searched in PATH when the name has no "/") detached from this process.
bool StartDetached(const std::vector<std::string>& argv);

} // namespace zv::updater
