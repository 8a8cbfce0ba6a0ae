// The listener that long-running downloads report their progress to. The update client's progress
// dialog is the one real listener; the HTTP layer only uses the file bar (FileMax, SetFilePosition,
// SetFileText).
#pragma once

#include <functional>
#include <string>

class TProgressHandlerBase {
public:
    using TMethod = std::function<void(TProgressHandlerBase* sender)>;

    virtual ~TProgressHandlerBase() = default;

    // Called by the window that shows the progress (Sender) once it is on screen; runs the work.
    virtual void OnRun(void* sender) = 0;
    // False once the user or the window has ended the work.
    virtual bool Continue() = 0;
    virtual void SetTotalPosition(int position) = 0;
    virtual void SetTotalText(const std::string& text) = 0;
    virtual void SetFilePosition(int position) = 0;
    virtual void SetFileText(const std::string& text) = 0;
    // Runs Method while the progress is shown; returns when it has finished.
    virtual void Run(TMethod method) = 0;

    // Set by the reporting code before it reports positions.
    int FileMax = 0;
    int TotalMax = 0;
};
