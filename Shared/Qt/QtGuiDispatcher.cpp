#include "Shared/Qt/QtGuiDispatcher.h"

#include <QCoreApplication>
#include <QMetaObject>

void TQtGuiDispatcher::Post(std::function<void()> call)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        // No event loop (any more): a waiting loop of the GUI thread still runs the call.
        ParkForGuiThread(std::move(call));
        return;
    }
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
