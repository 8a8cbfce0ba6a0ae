// Rows and columns that move with their cells, hidden rows, nodes and the row filter, checked
// against plain lists kept beside the grid.
#include "GridFixture.h"

#include <climits>
#include <functional>
#include <random>

namespace {

class GridRows : public GridFixture {
protected:
    std::vector<std::string> Column(int col) const
    {
        std::vector<std::string> texts;
        for (int r = 0; r < grid->RowCount(); ++r)
            texts.push_back(grid->Cells(col, r));
        return texts;
    }

    // Rows with one text per row in column 1 and its row number in column 2.
    void Fill(const std::vector<std::string>& texts)
    {
        grid->SetRowCount(int(texts.size()));
        for (int r = 0; r < int(texts.size()); ++r) {
            grid->SetCellText(1, r, texts[std::size_t(r)]);
            grid->SetCellText(2, r, std::to_string(r));
        }
    }

    TCellGraphic* Node(int row, int span)
    {
        TCellGraphic* g = grid->CreateCellGraphic(0, row);
        g->Kind = ctNode;
        g->Value = span;
        return g;
    }
};

} // namespace

TEST_F(GridRows, ColumnsInsertAndRemoveWithTextsWidthsAndGraphics)
{
    grid->EnableGraphics = true;
    for (int c = 0; c < 4; ++c)
        grid->SetCellText(c, 1, std::string(1, char('a' + c)));
    grid->SetColWidths(2, 90);
    TCellGraphic* onC = grid->CreateCellGraphic(2, 1);
    onC->Kind = ctCheckBox;

    grid->InsertCols(1, 2);
    ASSERT_EQ(grid->ColCount(), 6);
    std::vector<std::string> row;
    for (int c = 0; c < grid->ColCount(); ++c)
        row.push_back(grid->Cells(c, 1));
    EXPECT_EQ(row, (std::vector<std::string>{"a", "", "", "b", "c", "d"}));
    EXPECT_EQ(grid->ColWidths(1), grid->DefaultColWidth());
    EXPECT_EQ(grid->ColWidths(4), 90);
    EXPECT_EQ(grid->GetCellGraphic(4, 1), onC);
    EXPECT_EQ(grid->Objects(1, 1), nullptr);

    // Removing a column with a graphic frees that graphic; the graphics that move left stay the
    // grid's and are freed only once (ASan watches the painting and the destructor).
    TCellGraphic* onB = grid->CreateCellGraphic(3, 1);
    onB->Kind = ctCheckBox;
    TRect changed{};
    grid->OnCellsChanged = [&](TZvStringGrid*, const TRect& r) { changed = r; };
    grid->RemoveCols(2, 2);
    row.clear();
    for (int c = 0; c < grid->ColCount(); ++c)
        row.push_back(grid->Cells(c, 1));
    EXPECT_EQ(row, (std::vector<std::string>{"a", "", "c", "d"}));
    EXPECT_EQ(changed, (TRect{2, 0, 4, grid->RowCount() - 1}));
    EXPECT_EQ(grid->GetCellGraphic(2, 1), onC);
    EXPECT_EQ(grid->ColWidths(2), 90);
    EXPECT_EQ(grid->OwnedGraphicCount(), 1);
    grid->SetColCount(2);
    EXPECT_EQ(grid->OwnedGraphicCount(), 0);
    Grab();
}

TEST_F(GridRows, RemoveRowsMovingFallsBackToTheFirstNormalRow)
{
    Fill({"h", "a", "b", "c", "d", "e"});
    grid->SetRow(5);
    grid->RemoveRowsMoving(3, 3);
    EXPECT_EQ(Column(1), (std::vector<std::string>{"h", "a", "b"}));
    EXPECT_EQ(grid->Row(), 1);
    grid->SetRow(2);
    grid->RemoveRows(1, 1);
    EXPECT_EQ(grid->Row(), 1);
}

TEST_F(GridRows, FilterKeepsMatchingRowsAndStoresTheOthersWithTheirRealIndexes)
{
    Fill({"Frucht", "Apple", "Berry", "Avocado", "Cherry"});
    TFilterData& f = grid->Filter.Add();
    f.Column = 1;
    f.Condition = "A*";
    grid->SetFilterActive(true);
    EXPECT_EQ(Column(1), (std::vector<std::string>{"Frucht", "Apple", "Avocado"}));
    std::vector<int> stored;
    for (const auto& item : grid->HiddenRows())
        stored.push_back(item.Idx);
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, (std::vector<int>{2, 4}));
    EXPECT_EQ(grid->RealRowIndex(2), 3);
    EXPECT_EQ(grid->DisplayRowIndex(3), 2);
    EXPECT_TRUE(grid->IsHiddenRow(4));

    grid->SetFilterActive(false);
    EXPECT_EQ(Column(1), (std::vector<std::string>{"Frucht", "Apple", "Berry", "Avocado", "Cherry"}));
    EXPECT_EQ(Column(2), (std::vector<std::string>{"0", "1", "2", "3", "4"}));
    EXPECT_EQ(grid->HiddenRowCount(), 0);
}

// Random tables under conditions of every shape: what stays shown must be exactly what a plain
// filter over a copy of the rows keeps, in order, and switching the filter off must give the
// table back as it was, graphics included.
TEST_F(GridRows, FilterAgreesWithAPlainFilterOverTheRows)
{
    grid->EnableGraphics = true;
    std::mt19937 random(7);
    const char* words[] = {"Apfel", "apfel", "Birne", "12", "7", "250", "Zitrone", "", "Banane", "3,5"};
    const char* conditions[] = {"A*", "a*", "!Birne", ">10", "<8 ; Z*", "*e", "B* & *e", ">5 & <100", "?????", "nichts"};
    for (int round = 0; round < 40; ++round) {
        const int rows = 1 + int(random() % 30);
        std::vector<std::string> model{"Kopf"};
        for (int r = 0; r < rows; ++r)
            model.push_back(words[random() % 10]);
        Fill(model);
        grid->SetFixedRows(1);
        std::vector<TCellGraphic*> graphics(model.size(), nullptr);
        for (int r = 1; r < int(model.size()); r += 3) {
            graphics[std::size_t(r)] = grid->CreateCellGraphic(3, r);
            graphics[std::size_t(r)]->Kind = ctCheckBox;
        }
        grid->Filter.Clear();
        TFilterData& f = grid->Filter.Add();
        f.Column = 1;
        f.Condition = conditions[round % 10];
        f.CaseSensitive = round % 20 < 10;
        std::vector<std::string> expected{"Kopf"};
        for (std::size_t r = 1; r < model.size(); ++r)
            if (MatchesFilterCondition(f.Condition, model[r], f.CaseSensitive, grid->FormatSettings))
                expected.push_back(model[r]);
        int lastProgress = -1;
        grid->OnFilterProgress = [&](TZvStringGrid*, std::int16_t p) { lastProgress = p; };

        grid->SetFilterActive(true);
        SCOPED_TRACE(f.Condition + " over " + std::to_string(rows) + " rows");
        if (expected.size() == 1) {
            // Nothing passed: one empty row keeps the header a fixed row.
            EXPECT_EQ(Column(1), (std::vector<std::string>{"Kopf", ""}));
            EXPECT_EQ(grid->FixedRows(), 1);
        } else {
            EXPECT_EQ(Column(1), expected);
        }
        EXPECT_EQ(lastProgress, 100);
        Grab();
        grid->SetFilterActive(false);
        EXPECT_EQ(Column(1), model);
        EXPECT_EQ(grid->FixedRows(), 1);
        for (int r = 0; r < int(model.size()); ++r) {
            EXPECT_EQ(grid->Cells(2, r), std::to_string(r));
            EXPECT_EQ(grid->GetCellGraphic(3, r), graphics[std::size_t(r)]);
        }
        for (int r = 1; r < int(model.size()); r += 3)
            grid->RemoveCellGraphic(3, r);
    }
    EXPECT_EQ(grid->OwnedGraphicCount(), 0);
}

TEST_F(GridRows, HidingOverHiddenRowsAndUnhidingOverShownRowsKeepEveryRowInItsPlace)
{
    const std::vector<std::string> model{"h", "a", "b", "c", "d", "e", "f"};
    Fill(model);
    grid->HideRows(3, 3);
    // A range that spans the hidden row 3 hides rows 2 and 4, each with its own cells.
    grid->HideRows(2, 4);
    EXPECT_EQ(Column(1), (std::vector<std::string>{"h", "a", "e", "f"}));
    EXPECT_EQ(grid->HiddenRowCount(), 3);
    grid->UnHideAllRows();
    EXPECT_EQ(Column(1), model);

    // Rows 2 and 4 hidden, row 3 shown between them: unhiding 2..4 puts each back at its place.
    grid->HideRows(2, 2);
    grid->HideRows(4, 4);
    EXPECT_EQ(Column(1), (std::vector<std::string>{"h", "a", "c", "e", "f"}));
    grid->UnHideRows(2, 4);
    EXPECT_EQ(Column(1), model);
    EXPECT_EQ(Column(2), (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6"}));

    // Hiding what is hidden, and unhiding a range that starts at a shown row, do nothing.
    grid->HideRows(5, 5);
    grid->HideRows(5, 5);
    EXPECT_EQ(grid->HiddenRowCount(), 1);
    grid->UnHideRows(4, 5);
    EXPECT_EQ(grid->HiddenRowCount(), 1);
    grid->UnHideRows(5, 5);
    EXPECT_EQ(Column(1), model);
}

TEST_F(GridRows, NodesCollapseTheRowsOfTheirSpanOrUpToTheNextNode)
{
    grid->EnableGraphics = true;
    const std::vector<std::string> model{"h", "n1", "a", "b", "n2", "c", "d", "e"};
    Fill(model);
    TCellGraphic* n1 = Node(1, 3);
    Node(4, 0);
    EXPECT_TRUE(grid->IsNode(1));
    EXPECT_FALSE(grid->IsNode(2));

    grid->ContractNode(1);
    EXPECT_TRUE(n1->Flag);
    EXPECT_EQ(Column(1), (std::vector<std::string>{"h", "n1", "n2", "c", "d", "e"}));
    // The second node, now shown row 2, is real row 4; with span 0 it runs to the last row.
    grid->ContractNode(4);
    EXPECT_EQ(Column(1), (std::vector<std::string>{"h", "n1", "n2"}));
    grid->ExpandNode(1);
    EXPECT_EQ(Column(1), (std::vector<std::string>{"h", "n1", "a", "b", "n2"}));
    grid->ExpandNode(4);
    EXPECT_EQ(Column(1), model);
    EXPECT_EQ(grid->GetCellGraphic(0, 4)->Flag, false);

    // A hidden row is no node, even where its display index names a node row: with b hidden,
    // real row 3 would name the shown row where the node n2 stands.
    grid->HideRows(3, 3);
    grid->ContractNode(3);
    EXPECT_EQ(Column(1), (std::vector<std::string>{"h", "n1", "a", "n2", "c", "d", "e"}));
    grid->ContractNode(4);
    EXPECT_EQ(Column(1), (std::vector<std::string>{"h", "n1", "a", "n2"}));
    grid->ExpandNode(3);
    EXPECT_EQ(Column(1), (std::vector<std::string>{"h", "n1", "a", "n2"}));
    grid->ExpandNode(4);
    grid->UnHideAllRows();
    EXPECT_EQ(Column(1), model);

    // A span beyond the last row ends at the last row, up to the largest span there is.
    for (int span : {50, INT_MAX}) {
        n1->Value = span;
        grid->ContractNode(1);
        EXPECT_EQ(Column(1), (std::vector<std::string>{"h", "n1"}));
        grid->ExpandNode(1);
        EXPECT_EQ(Column(1), model);
    }
}

TEST_F(GridRows, RangesBeyondTheLastRowOrColumnChangeNothing)
{
    const std::vector<std::string> model{"h", "a", "b", "c", "d", "e"};
    const std::pair<const char*, std::function<void(TZvStringGrid&)>> cases[] = {
        {"RemoveRows", [](TZvStringGrid& g) { g.RemoveRows(1, INT_MAX); }},
        {"RemoveRowsMoving", [](TZvStringGrid& g) { g.RemoveRowsMoving(2, INT_MAX - 1); }},
        {"RemoveCols", [](TZvStringGrid& g) { g.RemoveCols(1, INT_MAX); }},
        {"HideRows", [](TZvStringGrid& g) { g.HideRows(3, INT_MAX); }},
        {"HideRowsMoving", [](TZvStringGrid& g) { g.HideRowsMoving(3, INT_MAX); }},
        {"HideRows one past the end", [](TZvStringGrid& g) { g.HideRows(3, 6); }},
    };
    for (const auto& [what, change] : cases) {
        SCOPED_TRACE(what);
        Fill(model);
        change(*grid);
        EXPECT_EQ(Column(1), model);
        EXPECT_EQ(grid->ColCount(), 4);
        EXPECT_EQ(grid->HiddenRowCount(), 0);
    }
    // More rows or columns than a grid can count are refused before anything changes.
    Fill(model);
    EXPECT_THROW(grid->InsertRows(1, INT_MAX), EIntOverflow);
    EXPECT_THROW(grid->InsertCols(1, INT_MAX), EIntOverflow);
    EXPECT_EQ(Column(1), model);
    EXPECT_EQ(grid->ColCount(), 4);
    // Clearing runs to the last row or column, however far the count reaches.
    grid->ClearRows(4, INT_MAX);
    EXPECT_EQ(Column(1), (std::vector<std::string>{"h", "a", "b", "c", "", ""}));
    grid->ClearCols(2, INT_MAX);
    EXPECT_EQ(grid->Cells(2, 1), "");
    EXPECT_EQ(grid->Cells(1, 1), "a");
}

TEST_F(GridRows, FilterOffAfterNothingPassedRemovesTheAddedRowAndKeepsTheHeaderFixed)
{
    Fill({"h", "x", "y"});
    grid->Filter.Add().Condition = "z*";
    grid->Filter.Items(0).Column = 1;
    grid->SetFilterActive(true);
    EXPECT_EQ(grid->RowCount(), 2);
    EXPECT_EQ(grid->FilterFixedRows(), 1);
    grid->SetFilterActive(false);
    EXPECT_EQ(Column(1), (std::vector<std::string>{"h", "x", "y"}));
    EXPECT_EQ(grid->FixedRows(), 1);

    // With FixedRowAlways the header stays alone.
    grid->FixedRowAlways = true;
    grid->SetFilterActive(true);
    EXPECT_EQ(grid->RowCount(), 1);
    grid->SetFilterActive(false);
    EXPECT_EQ(grid->RowCount(), 3);
    EXPECT_EQ(grid->FixedRows(), 1);

    // Without fixed rows the added row goes as well: the rows come back as they were.
    grid->FixedRowAlways = false;
    grid->SetFixedRows(0);
    grid->SetFilterActive(true);
    EXPECT_EQ(Column(1), (std::vector<std::string>{""}));
    grid->SetFilterActive(false);
    EXPECT_EQ(Column(1), (std::vector<std::string>{"h", "x", "y"}));
}

TEST_F(GridRows, IntegerAndDateCells)
{
    struct Case {
        const char* text;
        bool ok;
        int value;
    };
    for (const Case& c : {Case{"", true, 0}, Case{"42", true, 42}, Case{"-7", true, -7}, Case{"1.5", false, 0},
                          Case{"abc", false, 0}, Case{"99999999999", false, 0}}) {
        grid->SetCellText(1, 1, c.text);
        if (c.ok) {
            EXPECT_EQ(grid->GetCellInteger(1, 1), c.value) << c.text;
        } else {
            try {
                grid->GetCellInteger(1, 1);
                ADD_FAILURE() << c.text;
            } catch (const EZvGridError& e) {
                EXPECT_EQ(std::string(e.Message()), "Cell does not contain integer value");
            }
        }
    }
    grid->SetCellInteger(1, 2, -12);
    EXPECT_EQ(grid->Cells(1, 2), "-12");
    grid->FormatSettings.ShortDateFormat = "dd.mm.yyyy";
    grid->FormatSettings.DateSeparator = '.';
    grid->SetCellDate(1, 3, EncodeDate(2004, 12, 24));
    EXPECT_EQ(grid->Cells(1, 3), "24.12.2004");
}

TEST_F(GridRows, TheSecondRowSelectionStaysWithItsRows)
{
    grid->MouseActions.DisjunctRowSelect = true;
    Fill({"h", "a", "b", "c", "d", "e", "f"});
    const auto selected = [this] {
        std::vector<std::string> texts;
        for (int r = 0; r < grid->RowCount(); ++r)
            if (grid->IsRowSelected(r))
                texts.push_back(grid->Cells(1, r));
        return texts;
    };
    grid->SetRowSelected(2, true);
    grid->SetRowSelected(4, true);
    grid->InsertRows(3, 2);
    EXPECT_EQ(selected(), (std::vector<std::string>{"b", "d"}));
    grid->InsertRows(1, 1);
    EXPECT_EQ(selected(), (std::vector<std::string>{"b", "d"}));
    grid->RemoveRows(1, 4);
    EXPECT_EQ(selected(), (std::vector<std::string>{"d"}));
    // Rows hidden and shown again come back unselected.
    grid->HideRows(3, 4);
    grid->UnHideAllRows();
    EXPECT_EQ(Column(1), (std::vector<std::string>{"h", "", "c", "d", "e", "f"}));
    EXPECT_EQ(selected(), (std::vector<std::string>{}));
}

TEST_F(GridRows, RowsHiddenBeyondRowsRemovedLaterComeBackAtTheEnd)
{
    const std::vector<std::string> model{"h", "a", "b", "c", "d", "e", "f", "g"};
    Fill(model);
    grid->HideRows(6, 7);
    grid->SetRowCount(3);
    grid->UnHideAllRows();
    EXPECT_EQ(Column(1), (std::vector<std::string>{"h", "a", "b", "f", "g"}));
    EXPECT_EQ(grid->HiddenRowCount(), 0);

    // The same through the filter, with a footer row that stays last.
    Fill(model);
    grid->FixedFooters = 1;
    grid->Filter.Add().Condition = "<c";
    grid->Filter.Items(0).Column = 1;
    grid->SetFilterActive(true);
    EXPECT_EQ(Column(1), (std::vector<std::string>{"h", "a", "b", "g"}));
    grid->RemoveRows(1, 2);
    grid->SetFilterActive(false);
    EXPECT_EQ(Column(1), (std::vector<std::string>{"h", "c", "d", "e", "f", "g"}));
    EXPECT_EQ(grid->HiddenRowCount(), 0);
}

TEST_F(GridRows, FilterOverRowsHiddenBeforeStoresRealIndexesAndLeavesInOneChange)
{
    // Rows hidden by hand before the filter lie between the shown ones: the filter must store
    // each failing row with its real index, answer the index questions from the store, and
    // take the failing rows out together.
    std::mt19937 random(11);
    for (int round = 0; round < 20; ++round) {
        const int n = 40 + int(random() % 200);
        std::vector<std::string> model{"Kopf"};
        for (int r = 1; r < n; ++r)
            model.push_back(random() % 2 ? "A" + std::to_string(r) : "B" + std::to_string(r));
        Fill(model);
        grid->SetFixedRows(1);
        std::vector<bool> hidden(std::size_t(n), false);
        for (int k = 0; k < 4; ++k) {
            const int from = 1 + int(random() % std::uint32_t(n - 1));
            const int to = std::min(n - 1, from + int(random() % 5));
            grid->HideRows(from, to);
            // A range that starts at a hidden row hides nothing.
            if (hidden[std::size_t(from)])
                continue;
            for (int r = from; r <= to; ++r)
                hidden[std::size_t(r)] = true;
        }
        grid->Filter.Clear();
        TFilterData& f = grid->Filter.Add();
        f.Column = 1;
        f.Condition = "A*";
        int changes = 0;
        grid->OnCellsChanged = [&](TZvStringGrid*, const TRect&) { ++changes; };
        grid->SetFilterActive(true);
        grid->OnCellsChanged = nullptr;
        SCOPED_TRACE("round " + std::to_string(round));
        EXPECT_LE(changes, 1);

        std::vector<std::string> shown;
        for (int r = 0; r < n; ++r) {
            const bool stored = hidden[std::size_t(r)] || (r > 0 && model[std::size_t(r)][0] != 'A');
            EXPECT_EQ(grid->IsHiddenRow(r), stored) << "real row " << r;
            if (!stored) {
                EXPECT_EQ(grid->RealRowIndex(int(shown.size())), r);
                EXPECT_EQ(grid->DisplayRowIndex(r), int(shown.size()));
                shown.push_back(model[std::size_t(r)]);
            }
        }
        if (shown.size() > 1) {
            EXPECT_EQ(Column(1), shown);
        }
        grid->SetFilterActive(false);
        EXPECT_EQ(Column(1), model);
        EXPECT_EQ(grid->HiddenRowCount(), 0);
    }
}
