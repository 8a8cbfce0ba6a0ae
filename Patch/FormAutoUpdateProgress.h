// The progress dialog inside which the update downloads run, and the progress listener that connects
// it to the downloads. The work runs in a thread of its own while the dialog is shown, so the dialog
// stays painted and its "Abbrechen" button works; the dialog closes itself when the work returns.
#pragma once

#include "Shared/UnitProgressHandler.h"

#include <QDialog>

#include <atomic>
#include <exception>
#include <functional>
#include <thread>

class QProgressBar;
class QPushButton;
class QTimer;

class TfrmAutoUpdateProgress : public QDialog {
public:
    using TRunEvent = std::function<void(TfrmAutoUpdateProgress* sender)>;

    // Shows the dialog modally and runs OnRun in a worker thread once it is on screen; `onCancel`
    // (GUI thread) is called when the user cancels. An exception of OnRun closes the dialog and
    // is raised again here.
    static bool Execute(TRunEvent onRun, std::function<void()> onCancel = {});

    explicit TfrmAutoUpdateProgress(QWidget* parent = nullptr);
    ~TfrmAutoUpdateProgress() override;

    // Called from the worker: the bar shows the position at the dialog's next look.
    void PostFilePosition(int max, int position);
    void PostTotalPosition(int max, int position);

    QProgressBar* prgrsbrActFile;
    QProgressBar* prgsbrTotal;
    QPushButton* btnCancel;
    TRunEvent OnRun;
    std::function<void()> OnCancel;

protected:
    void showEvent(QShowEvent* event) override;
    // Escape and the window manager's close count as a cancel; the dialog closes when the work ends.
    void reject() override;

private:
    void FormActivate();
    // GUI thread, on a short timer: takes over the worker's positions and closes when it is done.
    void Poll();
    void WorkDone();

    bool activated_ = false;
    QTimer* poll_ = nullptr;
    std::thread worker_;
    std::exception_ptr failure_;  // written by the worker before it sets done_
    // Everything the worker tells the dialog passes through these, not through the dialog's event
    // queue: the hand-over is plain to see (and to check with a race detector), and a fast download
    // cannot flood the queue with positions nobody will see.
    std::atomic<bool> done_{false};
    std::atomic<int> fileMax_{0}, filePosition_{0}, totalMax_{0}, totalPosition_{0};
};

// Called from the download thread: positions go to the dialog, which shows them from its own thread.
class TAutoUpdateProgressHandler : public TProgressHandlerBase {
public:
    void OnRun(void* sender) override;
    bool Continue() override;
    void SetTotalPosition(int position) override;
    void SetTotalText(const std::string& text) override;
    void SetFilePosition(int position) override;
    void SetFileText(const std::string& text) override;
    void Run(TMethod method) override;

    // The user cancelled the work of the last Run.
    bool Cancelled() const { return cancelled_; }

    TfrmAutoUpdateProgress* Form = nullptr;  // while the dialog is shown
    TMethod Method;

private:
    std::atomic<bool> cancelled_{false};
};
