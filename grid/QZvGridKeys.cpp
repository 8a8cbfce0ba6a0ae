// Keyboard and clipboard of the result grid: clipboard shortcuts, inserting and deleting rows
// with Insert and Delete, the space bar on check boxes, the jump to the row whose text starts
// with what was typed, and copying and pasting cell rectangles as tab-separated lines.
#include "grid/QZvGrid.h"

#include "Shared/CheckedInt.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>

namespace {

bool Allowed(TZvStringGrid* grid, const TZvStringGrid::TClipboardEvent& event)
{
    bool allow = true;
    if (event)
        event(grid, allow);
    return allow;
}

bool Contains(const std::string& s, char c)
{
    return c != '\0' && s.find(c) != std::string::npos;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Keys

bool TZvStringGrid::KeyDownCommand(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const bool ctrl = mods & Qt::ControlModifier;
    const bool shift = mods & Qt::ShiftModifier;
    const bool none = mods == Qt::NoModifier;
    const bool shortcuts = Navigation.AllowClipboardShortCuts;
    const int key = event->key();
    if (key == Qt::Key_X && ctrl && shortcuts) {
        if (Allowed(this, OnClipboardCut))
            CutSelectionToClipboard();
        return true;
    }
    if (key == Qt::Key_V && ctrl && shortcuts) {
        if (Allowed(this, OnClipboardPaste))
            PasteSelectionFromClipboard();
        return true;
    }
    if ((key == Qt::Key_C || key == Qt::Key_Insert) && ctrl && shortcuts) {
        if (Allowed(this, OnClipboardCopy))
            CopySelectionToClipboard();
        return true;
    }
    if (key == Qt::Key_Insert && shift && shortcuts) {
        if (Allowed(this, OnClipboardPaste))
            PasteSelectionFromClipboard();
        return true;
    }
    if (key == Qt::Key_Delete && shift && shortcuts) {
        if (Allowed(this, OnClipboardCut))
            CutSelectionToClipboard();
        return true;
    }
    if (key == Qt::Key_Insert && none && Navigation.AllowInsertRow) {
        bool canInsert = true;
        if (OnCanInsertRow)
            OnCanInsertRow(this, Row(), canInsert);
        if (canInsert) {
            if (Navigation.InsertPosition == TInsertPosition::pInsertAfter) {
                InsertRowAt(Row() + 1);
                SetRow(Row() + 1);
            } else {
                InsertRowAt(Row());
            }
        }
        return true;
    }
    if (key == Qt::Key_Delete && none && Navigation.AllowDeleteRow && RowCount() - FixedRows() - FixedFooters >= 1) {
        bool canDelete = true;
        if (OnCanDeleteRow)
            OnCanDeleteRow(this, Row(), canDelete);
        if (canDelete) {
            if (RowCount() - FixedRows() - FixedFooters == 1)
                ClearRows(Row(), 1);
            else
                DeleteRowAt(Row());
        }
        return true;
    }
    return false;
}

void TZvStringGrid::keyPressEvent(QKeyEvent* event)
{
    if (KeyDownCommand(event)) {
        event->accept();
        return;
    }
    const QString typed = event->text();
    bool typedNow = false;
    const bool character = !typed.isEmpty() && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (character) {
        // A grid without rows or columns has no current cell to look at.
        const bool onCell = Col() < ColCount() && Row() < RowCount();
        const int kind = onCell ? GetCellType(Col(), Row()) : int(ctNone);
        if ((kind == ctCheckBox || kind == ctDataCheckBox) && typed == QLatin1String(" ")) {
            ToggleCheck(Col(), Row(), false);
            InvalidateCell(Col(), Row());
            if (OnCheckBoxClick) {
                const TCellGraphic* g = GetCellGraphic(Col(), Row());
                const bool state = kind == ctCheckBox ? (g && g->Flag) : GetDisplayText(Col(), Row()) == GetCheckTrue(Col(), Row());
                OnCheckBoxClick(this, Col(), Row(), state);
            }
            lastKey_.clear();
            event->accept();
            return;
        }
        const bool backspace = typed.at(0) == QChar(8);
        const bool printable = typed.at(0).isPrint();
        // Enter, Escape and Tab are not typed text: they neither open an editor with themselves
        // nor end up in the text searched for.
        lastKey_ = printable ? typed.toStdString() : std::string();
        typedNow = printable;
        if (!HasOption(goEditing) && Navigation.AutoGotoWhenSorted && (printable || backspace)) {
            if (Navigation.AutoGotoIncremental) {
                if (backspace) {
                    QString s = QString::fromStdString(searchText_);
                    s.chop(1);
                    searchText_ = s.toStdString();
                } else {
                    searchText_ += typed.toStdString();
                }
            } else if (printable) {
                searchText_ = typed.toStdString();
            }
            const int R = FindRow(QString::fromStdString(searchText_).toUpper().toStdString());
            if (R != -1)
                SetRow(R);
        }
    }
    // The character opens an editor with itself now or never: an editor opened later by F2 or a
    // click starts from its cell.
    struct Typing {
        bool& flag;
        Typing(bool& f, bool now) : flag(f) { flag = now; }
        ~Typing() { flag = false; }
    } typing(typing_, typedNow);
    TStringGrid::keyPressEvent(event);
}

int TZvStringGrid::FindRow(const std::string& S) const
{
    if (RowCount() < 2)
        return -1;
    const int column = SortShow ? SortColumn : 1;
    if (column < 0 || column >= ColCount())
        return -1;
    const QString wanted = QString::fromStdString(S);
    for (int r = FixedRows(); r < RowCount(); ++r)
        if (QString::fromStdString(GetDisplayText(column, r)).left(wanted.size()).toUpper() == wanted)
            return r;
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Clipboard

void TZvStringGrid::CopySelectionToClipboard()
{
    CopyRectToClipboard(Selection());
    copied_ = true;
}

void TZvStringGrid::CopyRectToClipboard(const TGridRect& R)
{
    copyOrigin_ = TPoint{R.Left, R.Top};
    std::string text;
    for (int r = std::max(0, R.Top); r <= R.Bottom && r < RowCount(); ++r) {
        for (int c = std::max(0, R.Left); c <= R.Right && c < ColCount(); ++c) {
            if (c > std::max(0, R.Left))
                text += '\t';
            text += GetCopyText(c, r);
        }
        text += "\r\n";
    }
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

void TZvStringGrid::CutSelectionToClipboard()
{
    CopySelectionToClipboard();
    const TGridRect sel = Selection();
    for (int r = sel.Top; r <= sel.Bottom && r < RowCount(); ++r)
        for (int c = sel.Left; c <= sel.Right && c < ColCount(); ++c)
            if (CanEdit(c, r))
                SetCellText(c, r, std::string());
    copied_ = false;
}

int TZvStringGrid::PasteFromClipboard(int ACol, int ARow)
{
    const std::string text = QGuiApplication::clipboard()->text().toStdString();
    return text.empty() ? 0 : PasteText(ACol, ARow, text);
}

int TZvStringGrid::PasteText(int ACol, int ARow, const std::string& Text)
{
    if (ACol < 0 || ARow < 0 || (!HasOption(goEditing) && !Navigation.AllowClipboardAlways))
        return 0;
    int count = 0, col = ACol, row = ARow;
    TGridRect rect{ACol, ARow, ACol, ARow};
    std::size_t pos = 0;
    const std::size_t n = Text.size();
    while (true) {
        const std::size_t cr = Text.find('\r', pos);
        const std::size_t lineEnd = cr == std::string::npos ? n : cr;
        // The empty part after a final line break is counted but never written.
        const bool trailing = pos == n;
        std::size_t start = pos;
        while (true) {
            const std::size_t tab = Text.find('\t', start);
            const std::size_t end = tab == std::string::npos || tab > lineEnd ? lineEnd : tab;
            // Columns grow for cells that land in a row of the grid; a line below the grid is
            // skipped whole and adds no columns.
            if (col >= ColCount() && row < RowCount() && Navigation.AllowClipboardColGrow && !trailing)
                SetColCount(zv::CheckedAdd(col, 1));
            if (col < ColCount() && row < RowCount() && !trailing) {
                if (CanEdit(col, row) || Navigation.AllowClipboardAlways)
                    SetCellText(col, row, Text.substr(start, end - start));
                rect.Right = std::max(rect.Right, col);
                rect.Bottom = std::max(rect.Bottom, row);
            }
            ++count;
            ++col;
            if (end == lineEnd)
                break;
            start = end + 1;
        }
        if (cr == std::string::npos)
            break;
        pos = cr + 1;
        if (pos < n && Text[pos] == '\n')
            ++pos;
        col = ACol;
        ++row;
        if (row >= RowCount() && pos < n && Navigation.AllowClipboardRowGrow)
            SetRowCount(zv::CheckedAdd(row, 1));
    }
    ClipboardPasted(copyOrigin_, rect, copied_);
    CellsChanged(TRect{rect.Left, rect.Top, rect.Right, rect.Bottom});
    return count;
}

void TZvStringGrid::PasteSelectionFromClipboard()
{
    const TGridRect sel = Selection();
    const int N = PasteFromClipboard(sel.Left, sel.Top) - 1;
    // A grid without rows or columns keeps the selection it had; there is nothing to fill.
    if (sel.Left < 0 || sel.Top < 0 || sel.Right >= ColCount() || sel.Bottom >= RowCount())
        return;
    if (N == 1 && (sel.Left != sel.Right || sel.Top != sel.Bottom)) {
        const std::string first = GetDisplayText(sel.Left, sel.Top);
        for (int c = sel.Left; c <= sel.Right; ++c)
            for (int r = sel.Top; r <= sel.Bottom; ++r)
                if (CanEdit(c, r))
                    SetCellText(c, r, first);
    } else if (N == 2 && (sel.Left == sel.Right || sel.Top == sel.Bottom)) {
        FillSeries(sel);
    }
}

void TZvStringGrid::FillSeries(const TGridRect& sel)
{
    const TFormatSettings& fs = FormatSettings;
    const std::string S1 = GetDisplayText(sel.Left, sel.Top);
    std::string S2;
    if (sel.Top == sel.Bottom) {
        if (sel.Left + 1 < ColCount())
            S2 = GetDisplayText(sel.Left + 1, sel.Top);
    } else if (sel.Top + 1 < RowCount()) {
        S2 = GetDisplayText(sel.Left, sel.Top + 1);
    }
    // Every cell of the selection takes the next value of the series (stepped only when another
    // cell needs it); cells that cannot be edited keep theirs. The whole series is worked out
    // before the first cell is written, so a series that fails on the way changes nothing.
    auto fill = [&](auto current, auto advance) {
        std::vector<std::string> values;
        bool first = true;
        for (int c = sel.Left; c <= sel.Right; ++c)
            for (int r = sel.Top; r <= sel.Bottom; ++r) {
                if (!first)
                    advance();
                first = false;
                values.push_back(current());
            }
        std::size_t i = 0;
        for (int c = sel.Left; c <= sel.Right; ++c)
            for (int r = sel.Top; r <= sel.Bottom; ++r, ++i)
                if (CanEdit(c, r))
                    SetCellText(c, r, values[i]);
    };
    const auto dateLike = [&](const std::string& s) { return Contains(s, fs.DateSeparator) || Contains(s, fs.TimeSeparator); };
    if (dateLike(S1) && dateLike(S2)) {
        TDateTime D = StrToDateTime(S1, fs);
        const TDateTime D2 = StrToDateTime(S2, fs);
        const TDateTime increment = D2 - D;
        int y1, m1, d1, y2, m2, d2;
        DecodeDate(D, y1, m1, d1);
        DecodeDate(D2, y2, m2, d2);
        // A second date with a smaller year, month or day has no step of this kind.
        const auto years = zv::CheckedCast<std::uint16_t>(y2 - y1);
        const auto months = zv::CheckedCast<std::uint16_t>(m2 - m1);
        const auto days = zv::CheckedCast<std::uint16_t>(d2 - d1);
        const bool asDate = Contains(S1, fs.DateSeparator);
        fill([&] { return asDate ? DateToStr(D, fs) : TimeToStr(D, fs); },
             [&] {
                 D = StepDate(years, months, days, D, increment);
                 // A date past the last day of the year 9999 would be written with a year that
                 // names another century.
                 int y = 0, m = 0, d = 0;
                 DecodeDate(D, y, m, d);
                 if (y < 1 || y > 9999)
                     zv::RaiseRangeError();
             });
    } else if (Contains(S1, fs.DecimalSeparator) || Contains(S2, fs.DecimalSeparator)) {
        double F = StrToFloat(S1, fs);
        const double step = StrToFloat(S2, fs) - F;
        fill([&] { return FloatFormat.empty() ? std::string() : Format(FloatFormat, {F}, fs); }, [&] { F += step; });
    } else {
        std::int32_t first = 0, second = 0;
        if (!TryStrToInt(S1, first) || !TryStrToInt(S2, second))
            return;
        std::int32_t value = first;
        const std::int32_t step = zv::CheckedSub(second, first);
        fill([&] { return std::to_string(value); }, [&] { value = zv::CheckedAdd(value, step); });
    }
}
