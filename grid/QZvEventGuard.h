// Exceptions must never cross Qt's event loop: an exception thrown in an event handler or a slot
// and left to Qt ends the program. The grid controls therefore run every event entry point (keys,
// mouse, paste, editors, timers, focus) through GuardEvent, which hands an escaping exception to
// one handler the host program can set. Without one, the exception is shown in a message box the
// way an application object that catches escaping exceptions would show it.
#pragma once

#include <QObject>

#include <exception>
#include <functional>
#include <utility>

using TGridExceptionEvent = std::function<void(QObject* sender, std::exception_ptr error)>;

// Sets where exceptions escaping the controls' event handlers go; an empty function restores the
// message box. Returns the handler set before.
TGridExceptionEvent SetGridExceptionHandler(TGridExceptionEvent handler);

// Reports the exception being handled (call only inside a catch block). Never throws: a handler
// that throws itself is not asked again.
void HandleGridException(QObject* sender) noexcept;

// Runs body; an exception that escapes it is reported and `fallback` is returned instead.
template <class Body, class Result = decltype(std::declval<Body&>()())>
Result GuardEvent(QObject* sender, Body&& body, Result fallback) noexcept
{
    try {
        return body();
    } catch (...) {
        HandleGridException(sender);
        return fallback;
    }
}

template <class Body>
void GuardEvent(QObject* sender, Body&& body) noexcept
{
    try {
        body();
    } catch (...) {
        HandleGridException(sender);
    }
}
