#include "grid/QZvEventGuard.h"

#include "Shared/Exceptions.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

#include <cstdio>
#include <string>

namespace {

TGridExceptionEvent& Handler()
{
    static TGridExceptionEvent handler;
    return handler;
}

std::string MessageOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unbekannter Fehler";
    }
}

// The message box is opened from the event loop, not inside the handler that failed: the control
// is in the middle of a key or mouse event and must not run a modal loop there.
void ShowInMessageBox(std::exception_ptr error)
{
    const QString text = QString::fromLocal8Bit(MessageOf(error).c_str());
    auto* app = QApplication::instance();
    if (!app) {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        return;
    }
    QMetaObject::invokeMethod(
        app,
        [text] { QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationName(), text); },
        Qt::QueuedConnection);
}

} // namespace

TGridExceptionEvent SetGridExceptionHandler(TGridExceptionEvent handler)
{
    return std::exchange(Handler(), std::move(handler));
}

void HandleGridException(QObject* sender) noexcept
{
    const std::exception_ptr error = std::current_exception();
    try {
        if (Handler())
            Handler()(sender, error);
        else
            ShowInMessageBox(error);
    } catch (...) {
        std::fprintf(stderr, "%s\n", MessageOf(error).c_str());
    }
}
