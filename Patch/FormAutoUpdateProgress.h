// The progress dialog inside which the update downloads run, and the progress listener that connects
// it to the downloads. The work runs in the GUI thread while the dialog is shown; the dialog closes
// itself when the work returns.
#pragma once

#include "Shared/UnitProgressHandler.h"

#include <QDialog>

#include <exception>
#include <functional>

class QProgressBar;

class TfrmAutoUpdateProgress : public QDialog {
public:
    using TRunEvent = std::function<void(TfrmAutoUpdateProgress* sender)>;

    // Shows the dialog modally and runs OnRun once it is on screen. An exception of OnRun closes the
    // dialog and is raised again here.
    static bool Execute(TRunEvent onRun);

    explicit TfrmAutoUpdateProgress(QWidget* parent = nullptr);

    QProgressBar* prgrsbrActFile;
    QProgressBar* prgsbrTotal;
    TRunEvent OnRun;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormActivate();

    bool activated_ = false;
    std::exception_ptr failure_;
};

class TAutoUpdateProgressHandler : public TProgressHandlerBase {
public:
    void OnRun(void* sender) override;
    bool Continue() override;
    void SetTotalPosition(int position) override;
    void SetTotalText(const std::string& text) override;
    void SetFilePosition(int position) override;
    void SetFileText(const std::string& text) override;
    void Run(TMethod method) override;

    TfrmAutoUpdateProgress* Form = nullptr;  // while the dialog is shown
    TMethod Method;
};
