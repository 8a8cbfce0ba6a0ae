#include "Threads/QtGuiDispatcher.h"

#include <QCoreApplication>
#include <QMetaObject>

void TQtGuiDispatcher::Post(std::function<void()> call)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return; // the event loop is gone: the program is ending and nobody waits for the call
    QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
}

TQtGuiDispatcherScope::TQtGuiDispatcherScope() : previous_(GuiDispatcher())
{
    SetGuiDispatcher(&dispatcher_);
}

TQtGuiDispatcherScope::~TQtGuiDispatcherScope()
{
    SetGuiDispatcher(previous_);
}
