// Drag and drop of the library's controls, told through their events: the control being dragged
// raises OnStartDrag when the drag begins and OnEndDrag when it is over (with the control that took
// the drop, or none); a control that something is dragged over asks its OnDragOver whether it takes
// the drop there, and raises OnDragDrop when it gets it. A control without OnDragOver takes no drops
// of its own and leaves them to whatever Qt does with them.
#pragma once

#include <QPoint>
#include <QPointer>

#include <functional>

class QEvent;
class QMimeData;
class QMouseEvent;
class QWidget;

// dmAutomatic: the left button held down and moved by the platform's drag distance drags the
// control. dmManual: only BeginDrag does.
enum class TDragMode { dmManual, dmAutomatic };
enum class TDragState { dsDragEnter, dsDragLeave, dsDragMove };

// The drag half and the drop half of one control, which raises the events through the callbacks it
// sets. Positions are in the coordinates of the widget whose events are passed in.
class TDragSupport {
public:
    // control: the control that is dragged and that drops land on (the source and target the
    // events of other controls name).
    explicit TDragSupport(QWidget* control);

    TDragMode Mode = TDragMode::dmManual;

    // Raise OnStartDrag with the data the drag carries (empty unless the handler fills it) and
    // OnEndDrag with the control that took the drop, or nullptr and (0, 0) when nobody did.
    std::function<void(QMimeData& data)> StartDrag;
    std::function<void(QObject* target, QPoint at)> EndDrag;
    // Raise OnDragOver; return false when the control has no handler (accept is then unused).
    std::function<bool(QObject* source, QPoint at, TDragState state, bool& accept)> DragOver;
    // Raise OnDragDrop.
    std::function<void(QObject* source, QPoint at)> DragDrop;

    // The source half, fed with the mouse events of the dragged widget. Move returns true when
    // it ran a drag: the press then ends without a release reaching the widget.
    void Press(const QMouseEvent& event);
    bool Move(const QMouseEvent& event);
    void Release();
    // Immediate: drags now (returns when the drag is over). Otherwise the drag starts once the
    // pointer, with the left button held, has moved threshold pixels (-1: the platform's
    // distance) from where it is now.
    void BeginDrag(bool immediate, int threshold = -1);
    bool DragPending() const { return armed_; }

    // The drop half: returns true when the control's OnDragOver handled the drag event (the
    // widget's own handling is then skipped).
    bool DropEvent(QEvent* event);

    // Raises the four events through the control's own OnStartDrag, OnEndDrag, OnDragOver and
    // OnDragDrop members, each with the control as sender and positions as X and Y.
    template <class Control>
    void RaiseThrough(Control* c)
    {
        StartDrag = [c](QMimeData& data) {
            if (c->OnStartDrag)
                c->OnStartDrag(c, data);
        };
        EndDrag = [c](QObject* target, QPoint at) {
            if (c->OnEndDrag)
                c->OnEndDrag(c, target, at.x(), at.y());
        };
        DragOver = [c](QObject* source, QPoint at, TDragState state, bool& accept) {
            if (!c->OnDragOver)
                return false;
            c->OnDragOver(c, source, at.x(), at.y(), state, accept);
            return true;
        };
        DragDrop = [c](QObject* source, QPoint at) {
            if (c->OnDragDrop)
                c->OnDragDrop(c, source, at.x(), at.y());
        };
    }

private:
    void RunDrag();

    QWidget* control_;
    bool armed_ = false;
    QPoint pressAt_;
    int threshold_ = 0;

    // The drag over this control: where it was last asked, its answer there, and whether the
    // move that Qt sends straight after the enter still has the enter's answer.
    bool over_ = false;
    QPoint overAt_;
    bool accepted_ = false;
    bool enterAnswered_ = false;
};
