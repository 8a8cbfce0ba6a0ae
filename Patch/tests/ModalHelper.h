// Drives a modal dialog from inside its own event loop: once it is the active modal widget, `act`
// gets it (and typically clicks a button).
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace zv::test {

inline void WhenModal(std::function<void(QWidget*)> act, QWidget* notThis = nullptr)
{
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [act = std::move(act), notThis, poll]() {
        QWidget* w = QApplication::activeModalWidget();
        if (w && w != notThis) {
            act(w);
            *poll = nullptr;  // breaks the cycle
        } else {
            auto self = *poll;
            QTimer::singleShot(5, [self] { self(); });
        }
    };
    auto first = *poll;
    QTimer::singleShot(0, [first] { first(); });
}

} // namespace zv::test
