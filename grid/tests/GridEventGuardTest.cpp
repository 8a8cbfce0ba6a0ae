// Exceptions raised while the grid and its controls handle keys, the mouse, a paste or an editor
// stop at the control: the host's handler hears of them, the cell keeps its value and the program
// goes on. The test program's application object is a plain QApplication that catches nothing.
#include "GridFixture.h"

#include "grid/QAsgEdit.h"
#include "grid/QZvButtons.h"
#include "grid/QZvEventGuard.h"
#include "grid/QZvGridEdit.h"

#include <QClipboard>
#include <QLineEdit>

#include <typeinfo>

namespace {

// Records what reaches the exception handler while it is installed.
class CaughtExceptions {
public:
    CaughtExceptions()
    {
        previous_ = SetGridExceptionHandler([this](QObject* sender, std::exception_ptr error) {
            senders.push_back(sender);
            try {
                std::rethrow_exception(error);
            } catch (const Exception& e) {
                classes.push_back(e.ClassName());
            } catch (...) {
                classes.push_back("?");
            }
        });
    }
    ~CaughtExceptions() { SetGridExceptionHandler(std::move(previous_)); }

    std::vector<QObject*> senders;
    std::vector<std::string> classes;

private:
    TGridExceptionEvent previous_;
};

class GridEventGuard : public GridFixture {
protected:
    void SetUp() override
    {
        GridFixture::SetUp();
        grid->SetOptions(grid->Options() | goEditing);
        grid->Navigation.AllowClipboardShortCuts = true;
        grid->FormatSettings.DecimalSeparator = ',';
        grid->FormatSettings.DateSeparator = '.';
        grid->FormatSettings.TimeSeparator = ':';
        grid->FormatSettings.ShortDateFormat = "dd.mm.yyyy";
        Focus();
    }
};

} // namespace

TEST_F(GridEventGuard, TypedKeysAndPastesThatFailLeaveTheCellsAndTheProgramAsTheyWere)
{
    struct Case {
        const char* name;
        TEditorType editor;
        std::vector<std::string> column; // rows 1.. of column 1 before the input
        bool paste;                      // copy rows 1-2 and paste them over rows 1-5; else type "5" in row 1
        const char* raised;
    };
    const Case cases[] = {
        {"date editor on a text", edDateEdit, {"Ende unbekannt"}, false, "EConvertError"},
        {"spin editor on a text", edSpinEdit, {"viele"}, false, "EZvGridError"},
        {"series of numbers with units", edNormal, {"1,5 kg", "2,5 kg"}, true, "EConvertError"},
        {"descending date series", edNormal, {"10.05.2005", "01.05.2005"}, true, "ERangeError"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaughtExceptions caught;
        grid->ClearAllCells();
        grid->OnGetEditorType = [&](TZvStringGrid*, int, int, TEditorType& type) { type = c.editor; };
        std::vector<std::string> before;
        for (int r = 1; r <= 5; ++r) {
            const std::string text = r - 1 < int(c.column.size()) ? c.column[r - 1] : "x" + std::to_string(r);
            grid->SetCellText(1, r, text);
            before.push_back(text);
        }
        grid->FocusCell(1, 1, true);
        if (c.paste) {
            grid->SetSelection(TGridRect{1, 1, 1, 2});
            QTest::keyClick(grid.get(), Qt::Key_C, Qt::ControlModifier);
            grid->SetSelection(TGridRect{1, 1, 1, 5});
            QTest::keyClick(grid.get(), Qt::Key_V, Qt::ControlModifier);
        } else {
            QTest::keyClick(grid.get(), Qt::Key_5);
        }
        QApplication::processEvents();
        ASSERT_EQ(caught.classes.size(), 1u);
        EXPECT_EQ(caught.classes[0], c.raised);
        EXPECT_EQ(caught.senders[0], grid.get());
        for (int r = 1; r <= 5; ++r)
            EXPECT_EQ(grid->Cells(1, r), before[r - 1]) << "row " << r;
        EXPECT_FALSE(grid->SpecialEditorActive());

        // The grid goes on working: the next key edits an ordinary cell.
        grid->OnGetEditorType = nullptr;
        grid->FocusCell(2, 1, true);
        QTest::keyClicks(grid.get(), "7");
        QTest::keyClick(grid->InplaceEditor(), Qt::Key_Return);
        EXPECT_EQ(grid->Cells(2, 1), "7");
        EXPECT_EQ(caught.classes.size(), 1u);
    }
}

TEST_F(GridEventGuard, HostEventsThatThrowAreReportedFromMouseEditorAndButton)
{
    CaughtExceptions caught;
    grid->OnClickCell = [](TZvStringGrid*, int, int) { throw EConvertError("click"); };
    const TRect r = grid->CellRect(2, 2);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(r.Left + 5, r.Top + 5));

    TZvGridEditBtnBase edit;
    edit.OnChange = [](TZvGridEditBtnBase*) { throw ERangeError("change"); };
    edit.show();
    QTest::keyClicks(edit.findChild<QLineEdit*>(), "a");

    TZvSpeedButton button;
    button.resize(40, 20);
    button.OnClick = [](TZvSpeedButton*) { throw EZvGridError("button"); };
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(10, 10));

    EXPECT_EQ(caught.classes, (std::vector<std::string>{"EConvertError", "ERangeError", "EZvGridError"}));
}
