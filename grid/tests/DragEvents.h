// Delivers the events of a drag over a widget as the platform's drag would, one at a time, for tests
// of drop targets under the offscreen platform (whose drags end at once without visiting widgets).
#pragma once

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

// Sends an enter, move, leave or drop at pos; returns whether the widget (or a parent Qt passed
// it on to) took it, and for a move or an enter with which action (a leave: false).
inline bool SendDrag(QWidget* widget, QEvent::Type type, QPoint pos, const QMimeData& data,
                     Qt::DropAction* action = nullptr)
{
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    bool accepted = false;
    const auto finish = [&](QDropEvent& event) {
        event.setAccepted(false);
        QApplication::sendEvent(widget, &event);
        accepted = event.isAccepted();
        if (action)
            *action = event.dropAction();
    };
    switch (type) {
    case QEvent::DragEnter: {
        QDragEnterEvent event(pos, actions, &data, Qt::LeftButton, {});
        finish(event);
        break;
    }
    case QEvent::DragMove: {
        QDragMoveEvent event(pos, actions, &data, Qt::LeftButton, {});
        finish(event);
        break;
    }
    case QEvent::Drop: {
        QDropEvent event(QPointF(pos), actions, &data, Qt::LeftButton, {});
        finish(event);
        break;
    }
    default: {
        QDragLeaveEvent event;
        QApplication::sendEvent(widget, &event);
        break; // a leave has nothing to take

    }
    }
    return accepted;
}
