// The GUI dispatcher over Qt's event loop: posted calls run in the application object's thread
// after the events already waiting, in the order they were posted.
#pragma once

#include "Shared/Thread.h"

class TQtGuiDispatcher : public TGuiDispatcher {
public:
    void Post(std::function<void()> call) override;
};

// Installs a process-wide Qt dispatcher for as long as the object lives.
class TQtGuiDispatcherScope {
public:
    TQtGuiDispatcherScope();
    ~TQtGuiDispatcherScope();
    TQtGuiDispatcherScope(const TQtGuiDispatcherScope&) = delete;
    TQtGuiDispatcherScope& operator=(const TQtGuiDispatcherScope&) = delete;

private:
    TQtGuiDispatcher dispatcher_;
    TGuiDispatcher* previous_;
};
