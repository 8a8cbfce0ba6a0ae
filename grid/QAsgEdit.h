// An edit box with a small ".." button at its right edge that reports its clicks, for values the
// user picks with a helper (a dialog, a drop-down). The control passes every event of its edit box
// on as its own, so that users treat the pair as one control; the grid's in-place editors and the
// date picker are built on it.
#pragma once

#include "grid/QZvAction.h"

#include "grid/QZvColors.h"
#include "grid/QZvDrag.h"

#include <QWidget>

#include <functional>
#include <string>

class QLineEdit;
class QToolButton;

enum class TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };

class TZvGridEditBtnBase : public QWidget {
public:
    using TNotifyEvent = std::function<void(TZvGridEditBtnBase* sender)>;
    // Key is a Qt key code; setting it to 0 keeps the key from the edit box.
    using TKeyEvent = std::function<void(TZvGridEditBtnBase* sender, int& Key, Qt::KeyboardModifiers Shift)>;
    // One typed character; 0 drops it, another character is typed instead.
    using TKeyPressEvent = std::function<void(TZvGridEditBtnBase* sender, char& Key)>;
    // Typed text that is not a single ASCII character (UTF-8); Handled drops it.
    using TKeyStringEvent = std::function<void(TZvGridEditBtnBase* sender, std::string& S, bool& Handled)>;
    using TMouseEvent = std::function<void(TZvGridEditBtnBase* sender, Qt::MouseButton Button,
                                           Qt::KeyboardModifiers Shift, int X, int Y)>;
    using TMouseMoveEvent = std::function<void(TZvGridEditBtnBase* sender, Qt::KeyboardModifiers Shift, int X, int Y)>;
    using TContextPopupEvent = std::function<void(TZvGridEditBtnBase* sender, QPoint MousePos, bool& Handled)>;
    // Data: what the drag carries to other widgets and programs (empty unless the handler fills it).
    using TStartDragEvent = std::function<void(TZvGridEditBtnBase* sender, QMimeData& Data)>;
    // Source: the control of this library being dragged (this control for its own edit box),
    // nullptr for a drag from elsewhere, such as text dragged from another program. Accept comes
    // in true; false refuses the drop at this place.
    using TDragOverEvent = std::function<void(TZvGridEditBtnBase* sender, QObject* Source, int X, int Y,
                                              TDragState State, bool& Accept)>;
    using TDragDropEvent = std::function<void(TZvGridEditBtnBase* sender, QObject* Source, int X, int Y)>;
    // Target: the control that took the drop, nullptr when the drag was cancelled or refused.
    using TEndDragEvent = std::function<void(TZvGridEditBtnBase* sender, QObject* Target, int X, int Y)>;

    static constexpr int ButtonWidth = 16;

    explicit TZvGridEditBtnBase(QWidget* parent = nullptr);
    ~TZvGridEditBtnBase() override;

    // The size the control is created with, for layouts that place it.
    QSize sizeHint() const override { return QSize(125, 25); }

    QLineEdit* Edit() const { return edit_; }
    QToolButton* Button() const { return button_; }

    std::string Text() const;
    void SetText(const std::string& value);
    void SetSelStart(int value);
    void SetSelLength(int value);
    int SelStart() const;
    int SelLength() const;

    const std::string& ButtonText() const { return buttonText_; }
    void SetButtonText(const std::string& value);
    const std::string& ButtonHint() const { return buttonHint_; }
    void SetButtonHint(const std::string& value);

    // The edit box takes input only while both are true; the button follows Enabled alone.
    // Disabling the control also clears EditorEnabled, so enabling it again leaves the edit box
    // disabled until EditorEnabled is set again.
    bool EditorEnabled() const { return editorEnabled_; }
    void SetEditorEnabled(bool value);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);

    // Properties of the edit box.
    Qt::Alignment Alignment() const;
    void SetAlignment(Qt::Alignment value);
    bool AutoSelect() const { return autoSelect_; }
    void SetAutoSelect(bool value) { autoSelect_ = value; }
    bool BorderStyle() const;
    void SetBorderStyle(bool single);
    TEditCharCase CharCase() const { return charCase_; }
    void SetCharCase(TEditCharCase value);
    TColor Color() const { return color_; }
    void SetColor(TColor value);
    QFont Font() const;
    void SetFont(const QFont& value);
    int MaxLength() const;
    void SetMaxLength(int value);
    bool ReadOnly() const;
    void SetReadOnly(bool value);

    // The action the control shows (enabled and visible states, hint) and runs when clicked.
    QAction* Action() const { return actionLink_.Action(); }
    void SetAction(QAction* action);

    // Dragging the edit box drags the control: dmAutomatic starts a drag when the pointer moves by
    // the drag distance with the left button held in the edit box; BeginDrag starts one from code.
    TDragMode DragMode() const { return drag_.Mode; }
    void SetDragMode(TDragMode value) { drag_.Mode = value; }
    void BeginDrag(bool Immediate, int Threshold = -1) { drag_.BeginDrag(Immediate, Threshold); }

    TNotifyEvent OnButtonClick;
    TContextPopupEvent OnContextPopup;
    // Drags over the edit box. Without OnDragOver the edit box takes dropped text itself, as edit
    // boxes do; with it, the handler decides and OnDragDrop does what a drop means.
    TDragDropEvent OnDragDrop;
    TDragOverEvent OnDragOver;
    TEndDragEvent OnEndDrag;
    TKeyEvent OnKeyDown;
    TKeyEvent OnKeyUp;
    TKeyPressEvent OnKeyPress;
    TKeyStringEvent OnKeyString;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;
    TMouseEvent OnMouseDown;
    TNotifyEvent OnExit;
    TNotifyEvent OnClick;
    TNotifyEvent OnEnter;
    TNotifyEvent OnReturnPressed;
    TNotifyEvent OnDblClick;
    TNotifyEvent OnChange;
    TStartDragEvent OnStartDrag;

protected:
    // The reactions to the edit box's events; each raises the event of the same name. Controls
    // built on this one override them and call these for the plain behaviour.
    virtual void ButtonClick();
    virtual void KeyDown(int& key, Qt::KeyboardModifiers shift);
    virtual void KeyUp(int& key, Qt::KeyboardModifiers shift);
    virtual void KeyPress(char& key);
    virtual void KeyString(std::string& s, bool& handled);
    virtual void DoEnter();
    virtual void DoExit();
    virtual void Change();
    // Whether focus moving to widget stays inside this control (no exit, no enter).
    virtual bool OwnsWidget(const QWidget* widget) const;

    void resizeEvent(QResizeEvent* event) override;
    // The control and its edit box and button: exceptions escaping a handler are reported, not
    // left to the event loop.
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) final;
    virtual bool FilterEvent(QObject* watched, QEvent* event);

private:
    TActionLink actionLink_;
    void UpdateEnabling();
    void ApplyCharCase();

    QLineEdit* edit_;
    QToolButton* button_;
    bool editorEnabled_ = true;
    bool enabled_ = true;
    bool autoSelect_ = true;
    bool forwardingKey_ = false;
    bool leftPressed_ = false;
    TEditCharCase charCase_ = TEditCharCase::ecNormal;
    TColor color_ = clWindow;
    std::string buttonText_ = "..";
    std::string buttonHint_;
    TDragSupport drag_;
};
