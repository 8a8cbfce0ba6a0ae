// In-place editing: which editor a cell opens with, placing, filling and committing the combo
#include "grid/QZvEventGuard.h"
// and spin editors, the key filters of the text editor, and switching editing per cell.
#include "grid/QZvGridEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <climits>

namespace {

// Decides in CanEditShow whether a cell gets the text box or a box of its own. The range test
// rests on the order in which TEditorType declares its values: a text type added outside
// edNumeric..edPassword has to be named here too, or it is sent to ShowSpecialEditor, whose
// default case opens nothing.
bool IsSpecial(TEditorType t)
{
    return t != edNormal && !(t >= edNumeric && t <= edPassword) && t != edLowerCase && t != edUpperCase;
}

// Cells of these kinds have no text to edit: CanEditShow refuses them an editor, and SelectCell
// leaves the goEditing option as it is when moving onto one.
bool HoldsCheckOrRadio(int kind)
{
    return kind == ctCheckBox || kind == ctDataCheckBox || kind == ctRadio;
}

bool IsEnter(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// Whether the widget that now has the focus is w or lies inside it, also inside a window of its
// own that w owns (the drop-down list of a combo box).
bool FocusInside(const QWidget* w)
{
    // parentWidget() also leads from a popup window to the widget that owns it, so the climb
    // doesn't stop at window borders. With no focus widget at all the loop is skipped and the
    // answer is false.
    for (const QWidget* now = QApplication::focusWidget(); now; now = now->parentWidget())
        if (now == w)
            return true;
    return false;
}

void SetBackground(QWidget* w, TColor color)
{
    // Changing a copy of the widget's own palette keeps its other colour roles. Base is the role
    // that text entry widgets paint their background with.
    QPalette pal = w->palette();
    pal.setColor(QPalette::Base, ToQColor(color));
    w->setPalette(pal);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Text editor

TZvInplaceEdit::TZvInplaceEdit(TZvStringGrid* grid) : QLineEdit(grid->viewport()), grid_(grid)
{
    setFrame(false);
    setObjectName("InplaceEdit");
}

// The text is handed over in a variable and put back whatever the answer, so a value that
// ValidateCell rewrites shows in the box even when it is refused.
bool TZvInplaceEdit::Validate()
{
    std::string value = text().toStdString();
    const bool valid = grid_->ValidateCell(value);
    setText(QString::fromStdString(value));
    return valid;
}

void TZvInplaceEdit::Leaving()
{
    // Leaving for a place outside the grid checks the value; its answer cannot stop the focus.
    if (QApplication::focusWidget() != grid_)
        Validate();
}

void TZvInplaceEdit::showEvent(QShowEvent* event)
{
    // Set on each show, because the type can differ from cell to cell: after a password cell the
    // next plain cell must show its text again.
    setEchoMode(grid_->EditorType() == edPassword ? QLineEdit::Password : QLineEdit::Normal);
    QLineEdit::showEvent(event);
}

// Returns the text to insert, or an empty string to refuse the key; beep tells the caller whether
// the refusal is audible. typed must not be empty, as its first character is read unchecked and
// alone decides for the number types.
QString TZvInplaceEdit::Filter(const QString& typed, bool& beep) const
{
    beep = false;
    const QChar c = typed.at(0);
    const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
    // Backspace, Tab and carriage return arrive as characters 8, 9 and 13 and have to get past the
    // number filters.
    const bool control = c == QChar(8) || c == QChar(9) || c == QChar(13);
    // Typing replaces a selection, so the new character lands at the selection's start, wherever
    // the cursor stands.
    const int cursor = hasSelectedText() ? selectionStart() : cursorPosition();
    const QString all = text();
    const QString selected = selectedText();
    QString outside = all;
    if (hasSelectedText())
        outside.remove(selectionStart(), selected.size());
    switch (grid_->EditorType()) {
    case edNumeric:
        if (digit || control)
            return typed;
        // A minus goes only in front, and only when there is none yet: "12" with the cursor at 0
        // becomes "-12", while at position 1 the key beeps.
        if (c == QLatin1Char('-') && !all.contains(QLatin1Char('-')) && cursor == 0)
            return typed;
        beep = true;
        return {};
    case edPositiveNumeric:
        if (digit || control)
            return typed;
        beep = true;
        return {};
    case edFloat:
        if (digit || control)
            return typed;
        if (c == QLatin1Char('.') || c == QLatin1Char(','))
            // At most one separator of either kind; one inside the selection is being replaced.
            return outside.contains(QLatin1Char('.')) || outside.contains(QLatin1Char(',')) ? QString() : typed;
        if (c == QLatin1Char('-')) {
            // The second half lets a minus replace one that is selected: in "-12" with "-1"
            // selected, typing "-" gives "-2". Only a refused minus beeps in this type; other
            // characters are dropped silently.
            if ((cursor == 0 && !all.contains(QLatin1Char('-'))) || selected.contains(QLatin1Char('-')))
                return typed;
            beep = true;
        }
        return {};
    case edCapital:
    case edUpperCase:
        return typed.toUpper();
    case edLowerCase:
        return typed.toLower();
    default:
        return typed;
    }
}

// Handles keys in three ways: shortcuts, Enter and keys without text go straight to QLineEdit,
// mixed case rewrites the whole text afterwards, and the other types ask Filter before anything is
// inserted.
void TZvInplaceEdit::keyPressEvent(QKeyEvent* event)
{
    const QString typed = event->text();
    // Shortcuts and keys without a character (cursor keys, Delete) are not typed text.
    if (typed.isEmpty() || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) || IsEnter(event->key())) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (grid_->EditorType() == edMixedCase) {
        // Taken before the key is handled, because setText below puts the cursor at the end of the
        // text. A letter inserted at position 3 leaves the cursor at 4, just behind it.
        const int p = hasSelectedText() ? selectionStart() : cursorPosition();
        QLineEdit::keyPressEvent(event);
        setText(QString::fromStdString(CapitalizeWords(text().toStdString())));
        setCursorPosition(p + 1);
        return;
    }
    bool beep = false;
    const QString accepted = Filter(typed, beep);
    if (accepted.isEmpty()) {
        if (beep)
            QApplication::beep();
        // A refused key still counts as handled; left ignored, it would travel on to the parent
        // widget.
        event->accept();
        return;
    }
    if (accepted == typed) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // The replacement text needs an event of its own; key, modifiers and repeat data are carried
    // over. In an edUpperCase cell a typed "a" reaches QLineEdit as "A".
    QKeyEvent changed(event->type(), event->key(), event->modifiers(), accepted, event->isAutoRepeat(), event->count());
    QLineEdit::keyPressEvent(&changed);
}

// ---------------------------------------------------------------------------------------------
// Combo editor

TGridCombo::TGridCombo(TZvStringGrid* grid) : QComboBox(grid->viewport()), grid_(grid)
{
    setObjectName("GridCombo");
    hide();
    setEnabled(false);
    // Also emitted from the drop-down list's own events, which this box does not guard.
    connect(this, &QComboBox::currentIndexChanged, this, [this] { GuardEvent(this, [this] { Changed(); }); });
    // In an editable combo, picking an item alters both the index and the text, so one choice can
    // reach Changed twice.
    connect(this, &QComboBox::editTextChanged, this, [this] { GuardEvent(this, [this] { Changed(); }); });
}

// Stays silent while no special editor is open. ShowSpecialEditor sets that flag before it fills
// the box, so the filling itself can also reach OnComboChange.
void TGridCombo::Changed()
{
    if (!grid_->SpecialEditorActive() || !grid_->OnComboChange)
        return;
    const int index = currentIndex();
    // With no item selected there is no item text to hand over.
    const std::string selection = index >= 0 && index < count() ? itemText(index).toStdString() : std::string();
    grid_->OnComboChange(grid_, grid_->Col(), grid_->Row(), index, selection);
}

void TGridCombo::keyPressEvent(QKeyEvent* event)
{
    // Enter checks the value and closes the editor only if it is valid; otherwise the box stays
    // open. The checked value has to be back in the box before HideSpecialEditor, which reads what
    // it stores from there.
    if (IsEnter(event->key()) && grid_->SpecialEditorActive()) {
        std::string value = currentText().toStdString();
        const bool valid = grid_->ValidateCell(value);
        setCurrentText(QString::fromStdString(value));
        if (isEditable())
            setEditText(QString::fromStdString(value));
        if (valid) {
            // Closing comes before the focus change: it clears the active flag, so the
            // focusOutEvent that follows finds nothing open and doesn't check or store a second
            // time.
            grid_->HideSpecialEditor();
            grid_->setFocus();
        }
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void TGridCombo::focusOutEvent(QFocusEvent* event)
{
    QComboBox::focusOutEvent(event);
    // The drop-down list and the combo's own text box take the focus without leaving the combo.
    if (event->reason() == Qt::PopupFocusReason || FocusInside(this) || !grid_->SpecialEditorActive())
        return;
    // The focus has already gone, so the answer of ValidateCell is not used here; the editor
    // closes and its value is written in either case.
    std::string value = currentText().toStdString();
    grid_->ValidateCell(value);
    if (isEditable())
        setEditText(QString::fromStdString(value));
    grid_->HideSpecialEditor();
}

// ---------------------------------------------------------------------------------------------
// Spin editor

TGridSpin::TGridSpin(TZvStringGrid* grid) : QSpinBox(grid->viewport()), grid_(grid)
{
    setObjectName("GridSpin");
    // QSpinBox starts with a range of 0 to 99 and would cut larger or negative cell values to it.
    setRange(INT_MIN, INT_MAX);
    hide();
    setEnabled(false);
}

// Puts a checked text back as a number. Text that is not a whole number, such as "abc", leaves the
// box at its present value, and that value is what HideSpecialEditor then stores.
void TGridSpin::TakeText(const std::string& value)
{
    std::int32_t number = 0;
    if (TryStrToInt(value, number))
        setValue(number);
}

// Works like Enter in the combo: check, put the result back with TakeText, and only when valid
// close the editor and return the focus to the grid.
void TGridSpin::keyPressEvent(QKeyEvent* event)
{
    if (IsEnter(event->key()) && grid_->SpecialEditorActive()) {
        std::string value = text().toStdString();
        const bool valid = grid_->ValidateCell(value);
        TakeText(value);
        if (valid) {
            grid_->HideSpecialEditor();
            grid_->setFocus();
        }
        event->accept();
        return;
    }
    QSpinBox::keyPressEvent(event);
}

void TGridSpin::focusOutEvent(QFocusEvent* event)
{
    QSpinBox::focusOutEvent(event);
    // The spin box's inner text field is a child widget, so focus moving into it does not count as
    // leaving.
    if (FocusInside(this) || !grid_->SpecialEditorActive())
        return;
    std::string value = text().toStdString();
    grid_->ValidateCell(value);
    TakeText(value);
    grid_->HideSpecialEditor();
}

// ---------------------------------------------------------------------------------------------
// Edit-with-button editor

TGridEditBtn::TGridEditBtn(TZvStringGrid* grid) : TZvGridEditBtnBase(grid->viewport()), grid_(grid)
{
    setObjectName("GridEditBtn");
    hide();
}

void TGridEditBtn::ButtonClick()
{
    TZvGridEditBtnBase::ButtonClick();
    std::string value;
    // The current text goes in and whatever EllipsClick leaves in value, which starts empty,
    // becomes the whole new text.
    grid_->EllipsClick(Text(), value);
    SetText(value);
    SetSelStart(0);
    // The result is selected in full, so typing replaces it. The length is counted in QString
    // units, not in the bytes of the string: "é" is two bytes in UTF-8 but one unit.
    SetSelLength(int(QString::fromStdString(value).size()));
    update();
}

void TGridEditBtn::KeyDown(int& key, Qt::KeyboardModifiers shift)
{
    if (IsEnter(key) && grid_->SpecialEditorActive()) {
        std::string value = Text();
        const bool valid = grid_->ValidateCell(value);
        SetText(value);
        // A key of 0 marks Enter as used up, also when the value was refused and the editor stays
        // open.
        key = 0;
        if (valid) {
            grid_->HideSpecialEditor();
            grid_->setFocus();
        }
        return;
    }
    TZvGridEditBtnBase::KeyDown(key, shift);
}

void TGridEditBtn::DoExit()
{
    // After a valid Enter the editor is already closed when the focus leaves; the test then skips
    // a second check, and the HideSpecialEditor call at the end returns at once.
    if (grid_->SpecialEditorActive()) {
        std::string value = Text();
        grid_->ValidateCell(value);
        SetText(value);
    }
    TZvGridEditBtnBase::DoExit();
    grid_->HideSpecialEditor();
}

// ---------------------------------------------------------------------------------------------
// Date editor

TGridDatePicker::TGridDatePicker(TZvStringGrid* grid) : TCalDatePicker(grid->viewport()), grid_(grid)
{
    setObjectName("GridDatePicker");
    hide();
}

// No ValidateCell here: HideSpecialEditor takes the picker's date and stores it with SetCellDate.
void TGridDatePicker::DoExit()
{
    TCalDatePicker::DoExit();
    grid_->HideSpecialEditor();
}

// ---------------------------------------------------------------------------------------------
// The grid's side

void TZvStringGrid::CreateSpecialEditors()
{
    combo_ = new TGridCombo(this);
    spin_ = new TGridSpin(this);
    editBtn_ = new TGridEditBtn(this);
    datePicker_ = new TGridDatePicker(this);
}

QLineEdit* TZvStringGrid::CreateEditor()
{
    return new TZvInplaceEdit(this);
}

// Without a handler AEditor keeps the caller's value, so callers must set a default first, as
// CanEditShow does with edNormal.
void TZvStringGrid::GetEditorType(int ACol, int ARow, TEditorType& AEditor)
{
    if (OnGetEditorType)
        OnGetEditorType(this, ACol, ARow, AEditor);
}

// Returns true only when the plain text editor should open. For a special type it opens that box
// itself and returns false, so that the two never cover the same cell.
bool TZvStringGrid::CanEditShow()
{
    if (!TStringGrid::CanEditShow())
        return false;
    // An editor that is still open is written back first, while EditorType still names it.
    HideSpecialEditor();
    const int C = Col();
    if (HoldsCheckOrRadio(GetCellType(C, Row())))
        return false;
    editorType_ = edNormal;
    GetEditorType(C, Row(), editorType_);
    if (IsSpecial(editorType_)) {
        ShowSpecialEditor(C, Row());
        return false;
    }
    return true;
}

// The key itself plays no part: the text must pass ValidateCell whatever was pressed. With no text
// editor present, or one of another class, there is nothing to check and the key is accepted.
bool TZvStringGrid::EditorKeyAccepted(int)
{
    auto* edit = dynamic_cast<TZvInplaceEdit*>(InplaceEditor());
    return !edit || edit->Validate();
}

void TZvStringGrid::EditorLeaving()
{
    if (auto* edit = dynamic_cast<TZvInplaceEdit*>(InplaceEditor()))
        edit->Leaving();
}

// Starts from the grid's own colour and font and lets GetCellColor change them, so the editor
// blends in with its cell. The font is needed for the call only and is dropped.
TColor TZvStringGrid::EditorColor(int ACol, int ARow)
{
    TBrush brush{Color(), Qt::SolidPattern};
    TFont font = Font();
    GetCellColor(ACol, ARow, 0, brush, font);
    return brush.Color;
}

// Opens the box for editorType_, which must be set beforehand, over the given cell. Each case
// raises specialEditorActive_, without which HideSpecialEditor would neither store the value nor
// hide the box.
void TZvStringGrid::ShowSpecialEditor(int ACol, int ARow)
{
    // One special editor at a time: one still open is written back into its own cell first.
    HideSpecialEditor();
    // Scrolling comes before CellRect, since it changes where the cell lies. If the cell still has
    // no visible area, the method ends with no editor open.
    ScrollIntoView(ACol, ARow);
    const TRect R = CellRect(ACol, ARow);
    if (R.IsEmpty())
        return;
    const TColor color = EditorColor(ACol, ARow);
    const QString editText = QString::fromStdString(GetEditText(ACol, ARow));
    specialCell_ = TGridCoord{ACol, ARow};
    // When editing was started by typing, that character replaces the cell's text in the box
    // instead of being lost.
    const std::string typed = typing_ ? lastKey_ : std::string();
    switch (editorType_) {
    case edComboEdit:
    case edComboList: {
        const bool list = editorType_ == edComboList;
        specialEditorActive_ = true;
        // Has to come before setEditText, which needs the text field that only an editable combo
        // has.
        combo_->setEditable(!list);
        combo_->setGeometry(R.ToQRect());
        combo_->setEnabled(true);
        SetBackground(combo_, color);
        if (list) {
            // A text that is not among the items selects the first item.
            const int index = combo_->findText(QString::fromStdString(GetDisplayText(ACol, ARow)));
            combo_->setCurrentIndex(index >= 0 ? index : (combo_->count() > 0 ? 0 : -1));
        } else {
            combo_->setEditText(editText);
            if (!typed.empty())
                combo_->setEditText(QString::fromStdString(typed));
            // Cleared once used, so that a later opening does not insert the same character again.
            lastKey_.clear();
        }
        combo_->show();
        combo_->setFocus();
        // Dropping down needs a box that is already placed and shown. The list then takes the
        // focus for a popup reason, which focusOutEvent does not treat as leaving.
        if (MouseActions.DirectComboDrop)
            combo_->showPopup();
        break;
    }
    case edSpinEdit:
    case edFloatSpinEdit:
    case edTimeSpinEdit:
    case edDateSpinEdit: {
        // Read the value first: a cell without a whole number raises before the box opens.
        const int value = editorType_ == edSpinEdit ? GetCellInteger(ACol, ARow) : spin_->value();
        // Raised only after the read has succeeded: if GetCellInteger raises, no editor counts as
        // open and nothing is written back later.
        specialEditorActive_ = true;
        spin_->setGeometry(R.ToQRect());
        spin_->setEnabled(true);
        SetBackground(spin_, color);
        spin_->SpinType = editorType_ == edSpinEdit        ? TSpinType::sptNormal
                          : editorType_ == edFloatSpinEdit ? TSpinType::sptFloat
                          : editorType_ == edTimeSpinEdit  ? TSpinType::sptTime
                                                           : TSpinType::sptDate;
        spin_->setValue(value);
        // A digit that started the editing replaces the cell's number: "7" gives '7' - '0' = 7.
        // With other characters the value set above stays.
        if (typed.size() == 1 && typed[0] >= '0' && typed[0] <= '9')
            spin_->setValue(typed[0] - '0');
        spin_->show();
        spin_->setFocus();
        spin_->selectAll();
        break;
    }
    case edEditBtn:
        specialEditorActive_ = true;
        editBtn_->setGeometry(R.ToQRect());
        editBtn_->show();
        editBtn_->SetEnabled(true);
        editBtn_->SetText(editText.toStdString());
        editBtn_->SetColor(color);
        editBtn_->setFocus();
        if (!typed.empty()) {
            editBtn_->SetText(typed);
            // Puts the cursor behind the first typed character, so that the next one follows it.
            editBtn_->SetSelStart(int(QString::fromStdString(typed).size()));
        }
        lastKey_.clear();
        break;
    case edDateEdit: {
        // A cell that holds text that is no date raises before the picker opens; an empty cell
        // is one still to be filled and starts at today.
        const TDateTime date = editText.isEmpty() ? ::Date() : StrToDate(editText.toStdString(), FormatSettings);
        specialEditorActive_ = true;
        datePicker_->setGeometry(R.ToQRect());
        datePicker_->show();
        datePicker_->SetEnabled(true);
        datePicker_->SetDate(date);
        datePicker_->setFocus();
        break;
    }
    default:
        break;
    }
}

// Closes the open special editor and stores its value; does nothing when none is open, so the many
// callers need not ask first. editorType_ must still be the type it was opened with, since it
// selects the box to read.
void TZvStringGrid::HideSpecialEditor()
{
    if (!specialEditorActive_)
        return;
    HideEditor();
    // The editor's value belongs to the cell it was opened on; a cell that is gone takes nothing.
    const int c = specialCell_.X, r = specialCell_.Y;
    // The grid may have shrunk meanwhile: an editor opened on row 4 of 5 finds RowCount() at 4,
    // the test 4 < 4 fails, and its value is discarded.
    const bool cellLeft = c >= 0 && r >= 0 && c < ColCount() && r < RowCount();
    const auto commit = [&](const std::string& value) {
        if (cellLeft)
            SetCellText(c, r, value);
    };
    switch (editorType_) {
    case edComboEdit:
    case edComboList:
        // Cleared before storing and hiding in every case. Hiding a focused box sends it a
        // focus-out, whose handler calls this method again; with the flag down that call returns
        // at once.
        specialEditorActive_ = false;
        commit(combo_->currentText().toStdString());
        combo_->setEnabled(false);
        combo_->hide();
        break;
    case edSpinEdit:
    case edFloatSpinEdit:
    case edTimeSpinEdit:
    case edDateSpinEdit:
        specialEditorActive_ = false;
        commit(spin_->text().toStdString());
        spin_->setEnabled(false);
        spin_->hide();
        break;
    case edEditBtn:
    case edNumericEditBtn:
    case edFloatEditBtn:
        specialEditorActive_ = false;
        commit(editBtn_->Text());
        editBtn_->hide();
        break;
    case edDateEdit:
        specialEditorActive_ = false;
        if (cellLeft)
            SetCellDate(c, r, datePicker_->Date());
        datePicker_->hide();
        break;
    default:
        specialEditorActive_ = false;
        break;
    }
    // No cell has these numbers, so a leftover position can never pass the cellLeft test.
    specialCell_ = TGridCoord{-1, -1};
}

void TZvStringGrid::TopLeftMoved()
{
    if (!specialEditorActive_)
        return;
    QWidget* editor = nullptr;
    switch (editorType_) {
    case edComboEdit:
    case edComboList: editor = combo_; break;
    case edSpinEdit:
    case edFloatSpinEdit:
    case edTimeSpinEdit:
    case edDateSpinEdit: editor = spin_; break;
    case edEditBtn: editor = editBtn_; break;
    case edDateEdit: editor = datePicker_; break;
    default: break;
    }
    // The editor scrolls with its cell; a cell scrolled out of view takes the editor's value.
    const TRect R = CellRect(specialCell_.X, specialCell_.Y);
    if (!editor || R.IsEmpty())
        HideSpecialEditor();
    else
        editor->setGeometry(R.ToQRect());
}

// Has to run before the cells are renumbered, as specialCell_ holds plain column and row numbers:
// with an editor open on row 3, removing row 1 first would put its value into the row that has
// moved up to 3.
void TZvStringGrid::CellsMoving()
{
    // Rows and columns about to move or go take an open special editor's value with them.
    HideSpecialEditor();
}

// Besides answering whether the cell may be selected, this switches goEditing to suit it, closes
// an open special editor and repaints the marks that depend on the current cell.
bool TZvStringGrid::SelectCell(int ACol, int ARow)
{
    if (ACol < 0 || ARow < 0)
        return false;
    const int oldCol = Col(), oldRow = Row();
    if (!HoldsCheckOrRadio(GetCellType(ACol, ARow))) {
        // CanEditCell gets the present setting as its starting value and may change it. The
        // options are touched only on a real difference, so moving between cells of the same kind
        // causes no update.
        bool canEdit = HasOption(goEditing);
        CanEditCell(ACol, ARow, canEdit);
        if (canEdit != HasOption(goEditing)) {
            BeginUpdate();
            SetOptionsOnly(canEdit ? (Options() | goEditing) : (Options() & ~TGridOptions(goEditing)));
            EndUpdate();
        }
    }
    const bool result = TStringGrid::SelectCell(ACol, ARow);
    // Moving on to another cell ends the special editor on the old one, as it ends the text editor.
    if (result)
        HideSpecialEditor();
    // The indicator is drawn in column 0, which exists as a margin only with fixed columns; both
    // the row being left and the new one need repainting.
    if (!RowIndicator.isNull() && FixedCols() > 0) {
        InvalidateCell(0, oldRow);
        InvalidateCell(0, ARow);
    }
    // Here the header cells of the old and the new position are repainted, in row 0 for the
    // columns and in column 0 for the rows.
    if (ActiveCellShow) {
        InvalidateCell(oldCol, 0);
        InvalidateCell(0, oldRow);
        InvalidateCell(ACol, 0);
        InvalidateCell(0, ARow);
    }
    return result;
}

// Key, show and focus handlers are all reached through event(), so wrapping this one method puts
// their work, including the grid handlers they call, inside GuardEvent.
bool TZvInplaceEdit::event(QEvent* event)
{
    return GuardEvent(this, [&] { return QLineEdit::event(event); }, true);
}

// Covers events sent to the combo itself; its change signals are wrapped separately in the
// constructor.
bool TGridCombo::event(QEvent* event)
{
    return GuardEvent(this, [&] { return QComboBox::event(event); }, true);
}

bool TGridSpin::event(QEvent* event)
{
    return GuardEvent(this, [&] { return QSpinBox::event(event); }, true);
}
