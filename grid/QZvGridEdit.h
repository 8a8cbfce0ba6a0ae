// The in-place editors of the result grid: the text editor with its key filters, and the combo
// box and spin box that the grid places over a cell itself. Each works on the grid's current cell
// and writes its value back into it.
#pragma once

#include "grid/QAsgDP.h"
#include "grid/QAsgEdit.h"
#include "grid/QZvGrid.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

class TZvInplaceEdit : public QLineEdit {
public:
    explicit TZvInplaceEdit(TZvStringGrid* grid);
    TZvStringGrid* Grid() const { return grid_; }
    // Runs the grid's validation on the text (which it may change); false keeps the editor open.
    bool Validate();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    friend class TZvStringGrid;
    void Leaving();
    // The character the editor type makes of a typed one; empty when it is refused.
    QString Filter(const QString& typed, bool& beep) const;

    TZvStringGrid* grid_;
};

class TGridCombo : public QComboBox {
public:
    explicit TGridCombo(TZvStringGrid* grid);
    TZvStringGrid* Grid() const { return grid_; }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void Changed();
    TZvStringGrid* grid_;
};

enum class TSpinType { sptNormal, sptFloat, sptDate, sptTime };

class TGridSpin : public QSpinBox {
public:
    explicit TGridSpin(TZvStringGrid* grid);
    TZvStringGrid* Grid() const { return grid_; }
    // Set by the grid; the box counts whole numbers for every type.
    TSpinType SpinType = TSpinType::sptNormal;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void TakeText(const std::string& value);
    TZvStringGrid* grid_;
};

// An edit box with a button; the button hands the text to the grid's OnEllipsClick.
class TGridEditBtn : public TZvGridEditBtnBase {
public:
    explicit TGridEditBtn(TZvStringGrid* grid);
    TZvStringGrid* Grid() const { return grid_; }

protected:
    void ButtonClick() override;
    void KeyDown(int& key, Qt::KeyboardModifiers shift) override;
    void DoExit() override;

private:
    TZvStringGrid* grid_;
};

// The date picker over a date cell; it writes its date back when it loses the focus.
class TGridDatePicker : public TCalDatePicker {
public:
    explicit TGridDatePicker(TZvStringGrid* grid);
    TZvStringGrid* Grid() const { return grid_; }

protected:
    void DoExit() override;

private:
    TZvStringGrid* grid_;
};
