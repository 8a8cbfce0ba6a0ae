#include "grid/QZvDrag.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QWidget>

namespace {

// The drag one of our controls is running (at most one: a drag runs its own event loop until it
// is over), so that a drop on another of our controls is reported back to it with its position.
struct TRunningDrag {
    QPointer<QObject> Source;
    QPointer<QObject> Target;
    QPoint At;
};
TRunningDrag* runningDrag = nullptr;

QPoint PositionOf(const QEvent* event)
{
    if (event->type() == QEvent::DragLeave)
        return {};
    return static_cast<const QDropEvent*>(event)->position().toPoint();
}

} // namespace

TDragSupport::TDragSupport(QWidget* control) : control_(control) {}

void TDragSupport::Press(const QMouseEvent& event)
{
    if (Mode != TDragMode::dmAutomatic || event.button() != Qt::LeftButton || !control_->isEnabled())
        return;
    armed_ = true;
    pressAt_ = event.globalPosition().toPoint();
    threshold_ = QApplication::startDragDistance();
}

bool TDragSupport::Move(const QMouseEvent& event)
{
    if (!armed_)
        return false;
    if (!(event.buttons() & Qt::LeftButton)) {
        armed_ = false;
        return false;
    }
    if ((event.globalPosition().toPoint() - pressAt_).manhattanLength() < threshold_)
        return false;
    armed_ = false;
    RunDrag();
    return true;
}

void TDragSupport::Release()
{
    armed_ = false;
}

void TDragSupport::BeginDrag(bool immediate, int threshold)
{
    if (immediate) {
        armed_ = false;
        RunDrag();
        return;
    }
    armed_ = true;
    pressAt_ = QCursor::pos();
    threshold_ = threshold < 0 ? QApplication::startDragDistance() : threshold;
}

void TDragSupport::RunDrag()
{
    // A drag started while another runs (a handler calling BeginDrag) would nest event loops.
    if (runningDrag)
        return;
    QPointer<QWidget> control(control_);
    TRunningDrag running{control_, nullptr, {}};
    runningDrag = &running;
    struct Reset {
        ~Reset() { runningDrag = nullptr; }
    } reset;

    auto* data = new QMimeData;
    QPointer<QDrag> drag(new QDrag(control_));
    drag->setMimeData(data);
    if (StartDrag)
        StartDrag(*data);
    if (!control)
        return;
    const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::MoveAction);

    QObject* target = running.Target;
    QPoint at = running.At;
    // A drop on a widget that is none of ours (a plain edit box taking the text): the widget Qt
    // names, at the pointer's place over it.
    if (!target && action != Qt::IgnoreAction && drag && drag->target()) {
        target = drag->target();
        if (auto* widget = qobject_cast<QWidget*>(target))
            at = widget->mapFromGlobal(QCursor::pos());
    }
    if (!target)
        at = QPoint();
    // Not every platform's drag disposes of the drag object; a second request is harmless.
    if (drag)
        drag->deleteLater();
    if (control && EndDrag)
        EndDrag(target, at);
}

bool TDragSupport::DropEvent(QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::DragLeave && type != QEvent::Drop)
        return false;
    if (!DragOver)
        return false;

    QObject* source = nullptr;
    if (type != QEvent::DragLeave)
        source = static_cast<QDropEvent*>(event)->source();
    if (!source && runningDrag)
        source = runningDrag->Source;
    const QPoint at = type == QEvent::DragLeave ? overAt_ : PositionOf(event);

    // Asks the handler; false when there is none.
    const auto ask = [&](TDragState state, bool& accept) {
        accept = true;
        return DragOver(source, at, state, accept);
    };

    switch (type) {
    case QEvent::DragEnter: {
        auto* e = static_cast<QDragEnterEvent*>(event);
        bool accept = true;
        if (!ask(TDragState::dsDragEnter, accept))
            return false;
        over_ = true;
        overAt_ = at;
        accepted_ = accept;
        enterAnswered_ = true;
        // Taken even when refused here, so that the moves keep coming and the handler can accept
        // at another place.
        e->setDropAction(accept ? e->proposedAction() : Qt::IgnoreAction);
        e->accept();
        return true;
    }
    case QEvent::DragMove: {
        auto* e = static_cast<QDragMoveEvent*>(event);
        if (!over_)
            return false;
        // Qt follows every enter with a move to the same place: that one has its answer already.
        if (!(enterAnswered_ && at == overAt_)) {
            bool accept = true;
            if (!ask(TDragState::dsDragMove, accept))
                return false;
            accepted_ = accept;
        }
        enterAnswered_ = false;
        overAt_ = at;
        if (accepted_)
            e->acceptProposedAction();
        else
            e->ignore();
        return true;
    }
    case QEvent::DragLeave: {
        if (!over_)
            return false;
        over_ = false;
        enterAnswered_ = false;
        bool accept = true;
        ask(TDragState::dsDragLeave, accept);
        return true;
    }
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        // Not asked about this drag (no handler when it came in): the widget's own.
        if (!over_)
            return false;
        const bool take = accepted_;
        over_ = false;
        enterAnswered_ = false;
        if (!take) {
            e->ignore();
            return true;
        }
        e->acceptProposedAction();
        if (runningDrag) {
            runningDrag->Target = control_;
            runningDrag->At = at;
        }
        if (DragDrop)
            DragDrop(source, at);
        return true;
    }
    default:
        return false;
    }
}
