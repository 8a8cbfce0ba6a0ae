/*
 * Joins a line edit and a tool button into one control and turns their Qt events and signals into
 * virtual reactions that raise the matching callbacks. The control is the event filter of its edit
 * box, so keys, mouse, focus and drops reach FilterEvent before the edit box sees them, and a true
 * result there keeps the event from it. Text changes, button clicks and Return arrive through
 * signals instead. Two flags carry state between events: forwardingKey_ lets a replaced key pass
 * unfiltered, and leftPressed_ pairs a press with its release to make a click.
 */
#include "grid/QAsgEdit.h"
#include "grid/QZvEventGuard.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QToolButton>

namespace {

// The key code a typed character stands for, so that a character changed by OnKeyPress reaches
// the edit box as if it had been typed.
int KeyOfChar(char c)
{
    switch (c) {
    case '\b': return Qt::Key_Backspace;
    case '\r': return Qt::Key_Return;
    case '\t': return Qt::Key_Tab;
    case '\x1b': return Qt::Key_Escape;
    // Qt numbers letter keys by their capitals, so 'a' (0x61) gives 0x41, which is Qt::Key_A;
    // digits and punctuation keep their own code.
    default: return QChar(QLatin1Char(c)).toUpper().unicode();
    }
}

// Focus that leaves for a pop-up (a drop-down, a context menu) or with the whole window comes back
// to the same place: it is neither leaving nor entering the control.
bool IsTransientFocusReason(Qt::FocusReason reason)
{
    return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
}

} // namespace

TZvGridEditBtnBase::TZvGridEditBtnBase(QWidget* parent)
    : QWidget(parent), edit_(new QLineEdit(this)), button_(new QToolButton(this)), drag_(this)
{
    drag_.RaiseThrough(this);
    edit_->setObjectName("edit");
    button_->setObjectName("button");
    button_->setText(QString::fromStdString(buttonText_));
    // A speed button never takes the focus: the edit box keeps it while the button is used.
    button_->setFocusPolicy(Qt::NoFocus);
    setFocusProxy(edit_);
    resize(125, 25);
    edit_->setGeometry(0, 0, 125 - ButtonWidth, 25);
    button_->setGeometry(125 - ButtonWidth, 0, ButtonWidth, 25);

    // The signals come from the event handlers of the edit box and the button, which are not
    // guarded by this control's own: each slot guards itself.
    QObject::connect(button_, &QToolButton::clicked, this, [this] { GuardEvent(this, [this] { ButtonClick(); }); });
    QObject::connect(edit_, &QLineEdit::textChanged, this, [this] { GuardEvent(this, [this] { Change(); }); });
    // textEdited comes for user edits and not for setText, so the setText inside ApplyCharCase
    // does not call it again; textChanged comes for both, so Change also runs for text set from
    // code.
    QObject::connect(edit_, &QLineEdit::textEdited, this, [this] { GuardEvent(this, [this] { ApplyCharCase(); }); });
    QObject::connect(edit_, &QLineEdit::returnPressed, this, [this] {
        GuardEvent(this, [this] {
            if (OnReturnPressed)
                OnReturnPressed(this);
        });
    });
    edit_->installEventFilter(this);
}

TZvGridEditBtnBase::~TZvGridEditBtnBase()
{
    // The edit box is a child that QWidget's destructor deletes later, when the members of this
    // class are already gone, so it must stop reporting here first.
    edit_->removeEventFilter(this);
}

std::string TZvGridEditBtnBase::Text() const { return edit_->text().toStdString(); }

void TZvGridEditBtnBase::SetText(const std::string& value) { edit_->setText(QString::fromStdString(value)); }

void TZvGridEditBtnBase::SetSelStart(int value)
{
    // Leaves an empty selection at value, which SetSelLength then extends, so call the two in this
    // order. With the text "abcdef", SetSelStart(2) and SetSelLength(3) select "cde".
    edit_->deselect();
    edit_->setCursorPosition(value);
}

void TZvGridEditBtnBase::SetSelLength(int value)
{
    // After a selection the cursor stands at its end, so the start has to come from the selection:
    // with "cde" selected the cursor is at 5, but a new length still counts from 2.
    const int start = edit_->hasSelectedText() ? edit_->selectionStart() : edit_->cursorPosition();
    edit_->setSelection(start, value);
}

int TZvGridEditBtnBase::SelStart() const
{
    return edit_->hasSelectedText() ? edit_->selectionStart() : edit_->cursorPosition();
}

// Counts UTF-16 units, as the cursor positions do, while Text() returns UTF-8: a selected "é" is 1
// here and two bytes there.
int TZvGridEditBtnBase::SelLength() const { return int(edit_->selectedText().size()); }

void TZvGridEditBtnBase::SetButtonText(const std::string& value)
{
    buttonText_ = value;
    button_->setText(QString::fromStdString(value));
}

void TZvGridEditBtnBase::SetButtonHint(const std::string& value)
{
    buttonHint_ = value;
    button_->setToolTip(QString::fromStdString(value));
}

void TZvGridEditBtnBase::SetEditorEnabled(bool value)
{
    editorEnabled_ = value;
    UpdateEnabling();
}

void TZvGridEditBtnBase::SetEnabled(bool value)
{
    if (editorEnabled_)
        editorEnabled_ = value;
    enabled_ = value;
    UpdateEnabling();
}

void TZvGridEditBtnBase::UpdateEnabling()
{
    // The children are switched separately and the control's own QWidget state is left alone, so
    // the button can work while typing is blocked.
    edit_->setEnabled(enabled_ && editorEnabled_);
    button_->setEnabled(enabled_);
}

Qt::Alignment TZvGridEditBtnBase::Alignment() const { return edit_->alignment(); }
void TZvGridEditBtnBase::SetAlignment(Qt::Alignment value) { edit_->setAlignment(value); }
bool TZvGridEditBtnBase::BorderStyle() const { return edit_->hasFrame(); }
void TZvGridEditBtnBase::SetBorderStyle(bool single) { edit_->setFrame(single); }

void TZvGridEditBtnBase::SetCharCase(TEditCharCase value)
{
    charCase_ = value;
    ApplyCharCase();
}

void TZvGridEditBtnBase::ApplyCharCase()
{
    if (charCase_ == TEditCharCase::ecNormal)
        return;
    const QString text = edit_->text();
    const QString cased = charCase_ == TEditCharCase::ecUpperCase ? text.toUpper() : text.toLower();
    if (cased == text)
        return;
    // setText puts the cursor at the end, so it is restored: typing b between A and C gives "AbC"
    // with the cursor at 2, and after the change to "ABC" it is back at 2, not 3.
    const int cursor = edit_->cursorPosition();
    edit_->setText(cased);
    edit_->setCursorPosition(cursor);
}

void TZvGridEditBtnBase::SetColor(TColor value)
{
    color_ = value;
    QPalette palette = edit_->palette();
    palette.setColor(QPalette::Base, ToQColor(value));
    edit_->setPalette(palette);
}

QFont TZvGridEditBtnBase::Font() const { return edit_->font(); }
void TZvGridEditBtnBase::SetFont(const QFont& value) { edit_->setFont(value); }
int TZvGridEditBtnBase::MaxLength() const { return edit_->maxLength(); }
void TZvGridEditBtnBase::SetMaxLength(int value) { edit_->setMaxLength(value); }
bool TZvGridEditBtnBase::ReadOnly() const { return edit_->isReadOnly(); }
void TZvGridEditBtnBase::SetReadOnly(bool value) { edit_->setReadOnly(value); }

void TZvGridEditBtnBase::SetAction(QAction* action)
{
    // The callback runs at once and again on later changes of the action. It goes through
    // SetEnabled, so an action that was disabled and enabled again leaves the edit box off until
    // SetEditorEnabled(true). A null action unlinks and keeps the last states.
    actionLink_.Set(this, action, [this](QAction& a) {
        SetEnabled(a.isEnabled());
        setVisible(a.isVisible());
        setToolTip(a.toolTip());
    });
}

void TZvGridEditBtnBase::ButtonClick()
{
    if (OnButtonClick)
        OnButtonClick(this);
}

void TZvGridEditBtnBase::KeyDown(int& key, Qt::KeyboardModifiers shift)
{
    if (OnKeyDown)
        OnKeyDown(this, key, shift);
}

void TZvGridEditBtnBase::KeyUp(int& key, Qt::KeyboardModifiers shift)
{
    if (OnKeyUp)
        OnKeyUp(this, key, shift);
}

void TZvGridEditBtnBase::KeyPress(char& key)
{
    if (OnKeyPress)
        OnKeyPress(this, key);
}

void TZvGridEditBtnBase::KeyString(std::string& s, bool& handled)
{
    if (OnKeyString)
        OnKeyString(this, s, handled);
}

void TZvGridEditBtnBase::DoEnter()
{
    if (OnEnter)
        OnEnter(this);
}

void TZvGridEditBtnBase::DoExit()
{
    if (OnExit)
        OnExit(this);
}

void TZvGridEditBtnBase::Change()
{
    if (OnChange)
        OnChange(this);
}

bool TZvGridEditBtnBase::OwnsWidget(const QWidget* widget) const
{
    // A null widget means that no widget of the program has the focus; that counts as outside, so
    // FilterEvent then calls DoExit.
    return widget && (widget == this || isAncestorOf(widget));
}

void TZvGridEditBtnBase::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int editWidth = std::max(0, width() - ButtonWidth);
    edit_->setGeometry(0, 0, editWidth, height());
    button_->setGeometry(editWidth, 0, ButtonWidth, height());
}

bool TZvGridEditBtnBase::event(QEvent* event)
{
    return GuardEvent(this, [&] { return QWidget::event(event); }, true);
}

bool TZvGridEditBtnBase::eventFilter(QObject* watched, QEvent* event)
{
    return GuardEvent(this, [&] { return FilterEvent(watched, event); }, true);
}

bool TZvGridEditBtnBase::FilterEvent(QObject* watched, QEvent* event)
{
    // While a replaced key is being sent, the edit box must get it directly; otherwise the
    // callbacks would run for it again and could replace it without end.
    if (watched != edit_ || forwardingKey_)
        return QWidget::eventFilter(watched, event);
    if (drag_.DropEvent(event))
        return true;

    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* ke = static_cast<QKeyEvent*>(event);
        // KeyDown works on a copy: 0 swallows the key, while another new value has no effect on
        // what the edit box gets.
        int key = ke->key();
        KeyDown(key, ke->modifiers());
        if (key == 0)
            return true;
        const QString text = ke->text();
        if (text.isEmpty())
            return false;
        // Control characters count as single ASCII characters too: Backspace has a text and goes
        // to KeyPress, while arrow keys have none and stopped above.
        if (text.size() == 1 && text[0].unicode() < 0x80) {
            const char original = char(text[0].unicode());
            char c = original;
            KeyPress(c);
            if (c == 0)
                return true;
            if (c == original)
                return false;
            QKeyEvent changed(QEvent::KeyPress, KeyOfChar(c), ke->modifiers(), QString(QLatin1Char(c)));
            forwardingKey_ = true;
            QApplication::sendEvent(edit_, &changed);
            forwardingKey_ = false;
            return true;
        }
        std::string s = text.toStdString();
        bool handled = false;
        KeyString(s, handled);
        if (handled)
            return true;
        // Changed text is inserted by hand in place of the selection and the original key is
        // swallowed; unchanged text goes on to the edit box as the normal key.
        if (s != text.toStdString()) {
            edit_->insert(QString::fromStdString(s));
            return true;
        }
        return false;
    }
    case QEvent::KeyRelease: {
        auto* ke = static_cast<QKeyEvent*>(event);
        int key = ke->key();
        KeyUp(key, ke->modifiers());
        return key == 0;
    }
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(event);
        const QPoint p = me->position().toPoint();
        if (me->button() == Qt::LeftButton)
            leftPressed_ = true;
        if (OnMouseDown)
            OnMouseDown(this, me->button(), me->modifiers(), p.x(), p.y());
        drag_.Press(*me);
        return false;
    }
    case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(event);
        const QPoint p = me->position().toPoint();
        // Worked out before leftPressed_ is cleared and before handlers run: a click needs a left
        // press in the edit box and a release still inside it.
        const bool click = me->button() == Qt::LeftButton && leftPressed_ && edit_->rect().contains(p);
        if (me->button() == Qt::LeftButton)
            leftPressed_ = false;
        drag_.Release();
        if (OnMouseUp)
            OnMouseUp(this, me->button(), me->modifiers(), p.x(), p.y());
        // Execute returns true for a linked action even when it is disabled, so OnClick is raised
        // only for a control without an action.
        if (click && !actionLink_.Execute() && OnClick)
            OnClick(this);
        return false;
    }
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(event);
        const QPoint p = me->position().toPoint();
        if (OnMouseMove)
            OnMouseMove(this, me->modifiers(), p.x(), p.y());
        // A drag may run handlers that delete this control, so its members are touched afterwards
        // only if it still exists.
        QPointer<TZvGridEditBtnBase> alive(this);
        if (drag_.Move(*me)) {
            // The drag took the release: the press is over and is no click.
            if (alive)
                leftPressed_ = false;
            return true;
        }
        return false;
    }
    case QEvent::MouseButtonDblClick:
        if (OnDblClick)
            OnDblClick(this);
        return false;
    case QEvent::ContextMenu: {
        bool handled = false;
        if (OnContextPopup)
            OnContextPopup(this, static_cast<QContextMenuEvent*>(event)->pos(), handled);
        return handled;
    }
    case QEvent::FocusIn: {
        auto* fe = static_cast<QFocusEvent*>(event);
        // Let the edit box settle its cursor first, then select as AutoSelect asks.
        static_cast<QObject*>(edit_)->event(event);
        // A mouse click keeps the cursor where it was placed instead of selecting all.
        if (fe->reason() != Qt::MouseFocusReason && !IsTransientFocusReason(fe->reason()) && autoSelect_)
            edit_->selectAll();
        if (!IsTransientFocusReason(fe->reason()))
            DoEnter();
        // The edit box has already had the event above; false would deliver it a second time.
        return true;
    }
    case QEvent::FocusOut: {
        auto* fe = static_cast<QFocusEvent*>(event);
        if (!IsTransientFocusReason(fe->reason()) && !OwnsWidget(QApplication::focusWidget()))
            DoExit();
        return false;
    }
    default:
        return false;
    }
}
