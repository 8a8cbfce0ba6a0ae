// The row store's range operations: after each one every shown row must still be one whole row
// (its texts, its object, its height and its selection mark together), the hidden rows must sit
// under the right real indexes, and exactly the objects of the cells that left must be released.
// A range outside the rows raises ERangeError and leaves the store as it was.
#include "grid/QZvGridRowStore.h"

#include "Shared/Exceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 6;
constexpr int kDefaultHeight = 7;
// In an expected row list: a row that was inserted empty, and a row that came back from hiding
// (with its cells, but with the default height and no mark).
constexpr int kNew = -1;
constexpr int kBack = 100;

struct StoreCase {
    const char* name;
    std::function<void(TGridRowStore&)> op;
    std::vector<int> shown;    // original row numbers, kNew, or kBack + original
    std::vector<int> hidden;   // real indexes of the hidden rows, sorted
    std::vector<int> released; // original rows whose object was released
    bool throws = false;
};

void PrintTo(const StoreCase& c, std::ostream* os)
{
    *os << c.name;
}

class GridRowStoreTest : public ::testing::TestWithParam<StoreCase> {
protected:
    // Six rows: "rN" and "xN" in columns 0 and 1, an object in column 2 of the even rows, height
    // 10 + N, rows 1 and 4 marked.
    void SetUp() override
    {
        store.SetReleaser([this](TObject* o) { released.insert(o); });
        store.SetColCount(3);
        store.SetRowCount(kRows, kDefaultHeight);
        for (int r = 0; r < kRows; ++r) {
            objects.push_back(std::make_unique<TObject>());
            store.SetText(0, r, "r" + std::to_string(r));
            store.SetText(1, r, "x" + std::to_string(r));
            if (r % 2 == 0)
                store.SetObject(2, r, objects.back().get());
            store.SetHeight(r, 10 + r);
            store.SetMarked(r, r == 1 || r == 4);
        }
    }

    TObject* ObjectOf(int r) const { return r % 2 == 0 ? objects[std::size_t(r)].get() : nullptr; }

    // Shown row `row` must be original row n whole, or an empty new row.
    void ExpectRow(int row, int expected) const
    {
        SCOPED_TRACE("row " + std::to_string(row));
        if (expected == kNew) {
            EXPECT_EQ(store.Text(0, row), "");
            EXPECT_EQ(store.Text(1, row), "");
            if (store.ColCount() > 2) {
                EXPECT_EQ(store.Object(2, row), nullptr);
            }
            EXPECT_EQ(store.Height(row), kDefaultHeight);
            EXPECT_FALSE(store.Marked(row));
            return;
        }
        const bool back = expected >= kBack;
        const int n = back ? expected - kBack : expected;
        EXPECT_EQ(store.Text(0, row), "r" + std::to_string(n));
        EXPECT_EQ(store.Text(1, row), "x" + std::to_string(n));
        if (store.ColCount() > 2) {
            EXPECT_EQ(store.Object(2, row), ObjectOf(n));
        }
        EXPECT_EQ(store.Height(row), back ? kDefaultHeight : 10 + n);
        EXPECT_EQ(store.Marked(row), !back && (n == 1 || n == 4));
    }

    TGridRowStore store;
    std::vector<std::unique_ptr<TObject>> objects;
    std::set<TObject*> released;
};

TEST_P(GridRowStoreTest, RangeOperationKeepsRowsWhole)
{
    const StoreCase& c = GetParam();
    if (c.throws)
        EXPECT_THROW(c.op(store), ERangeError);
    else
        c.op(store);

    ASSERT_EQ(store.RowCount(), int(c.shown.size()));
    for (int r = 0; r < store.RowCount(); ++r)
        ExpectRow(r, c.shown[std::size_t(r)]);

    std::vector<int> hidden;
    for (const TGridItem& item : store.HiddenRows()) {
        hidden.push_back(item.Idx);
        // A hidden row holds its own cells, its object not released.
        ASSERT_GE(item.Items.size(), 2u);
        const int n = std::stoi(item.Items[0].first.substr(1));
        EXPECT_EQ(item.Items[1].first, "x" + std::to_string(n));
        if (item.Items.size() > 2) {
            EXPECT_EQ(item.Items[2].second, ObjectOf(n));
        }
    }
    std::sort(hidden.begin(), hidden.end());
    EXPECT_EQ(hidden, c.hidden);
    EXPECT_EQ(store.HiddenCount(), int(c.hidden.size()));
    // The hidden-row index answers as the hidden rows say.
    for (int real = 0; real < store.RowCount() + store.HiddenCount(); ++real)
        EXPECT_EQ(store.IsHidden(real), std::binary_search(c.hidden.begin(), c.hidden.end(), real)) << real;
    int display = 0;
    for (int real = 0; real < store.RowCount() + store.HiddenCount(); ++real)
        if (!store.IsHidden(real)) {
            EXPECT_EQ(store.RealIndex(display), real);
            EXPECT_EQ(store.DisplayIndex(real), display);
            ++display;
        }

    std::set<TObject*> expectedReleased;
    for (int n : c.released)
        expectedReleased.insert(ObjectOf(n));
    EXPECT_EQ(released, expectedReleased);
}

const std::vector<int> kAll{0, 1, 2, 3, 4, 5};

INSTANTIATE_TEST_SUITE_P(
    Cases, GridRowStoreTest,
    ::testing::Values(
        StoreCase{"InsertInside", [](auto& s) { s.InsertRows(2, 2, kDefaultHeight); }, {0, 1, kNew, kNew, 2, 3, 4, 5}, {}, {}},
        StoreCase{"InsertAppends", [](auto& s) { s.InsertRows(6, 1, kDefaultHeight); }, {0, 1, 2, 3, 4, 5, kNew}, {}, {}},
        StoreCase{"InsertNothing", [](auto& s) { s.InsertRows(3, 0, kDefaultHeight); }, kAll, {}, {}},
        StoreCase{"EraseRange", [](auto& s) { s.EraseRows(1, 3); }, {0, 4, 5}, {}, {2}},
        StoreCase{"EraseToEnd", [](auto& s) { s.EraseRows(3, 3); }, {0, 1, 2}, {}, {4}},
        StoreCase{"EraseAll", [](auto& s) { s.EraseRows(0, 6); }, {}, {}, {0, 2, 4}},
        StoreCase{"Reorder", [](auto& s) { s.Reorder(1, {5, 3, 1, 2, 4}); }, {0, 5, 3, 1, 2, 4}, {}, {}},
        StoreCase{"MoveUp", [](auto& s) { s.MoveRow(4, 1); }, {0, 4, 1, 2, 3, 5}, {}, {}},
        StoreCase{"MoveDown", [](auto& s) { s.MoveRow(1, 4); }, {0, 2, 3, 4, 1, 5}, {}, {}},
        StoreCase{"Exchange", [](auto& s) { s.ExchangeRows(0, 5); }, {5, 1, 2, 3, 4, 0}, {}, {}},
        StoreCase{"FewerRows", [](auto& s) { s.SetRowCount(2, kDefaultHeight); }, {0, 1}, {}, {2, 4}},
        StoreCase{"Hide", [](auto& s) { s.Hide(1, {1, 0, 1}); }, {0, 2, 4, 5}, {1, 3}, {}},
        StoreCase{"HideTwice",
                  [](auto& s) {
                      s.Hide(1, {1, 0, 1}); // real 1 and 3
                      s.Hide(2, {1, 1});    // shown 2 and 3 are real 4 and 5
                  },
                  {0, 2}, {1, 3, 4, 5}, {}},
        StoreCase{"UnhideAll",
                  [](auto& s) {
                      s.Hide(0, {1, 0, 1, 0, 1});
                      s.UnhideAll(0, kDefaultHeight);
                  },
                  {kBack + 0, 1, kBack + 2, 3, kBack + 4, 5}, {}, {}},
        StoreCase{"UnhideAllKeepsFootersLast",
                  [](auto& s) {
                      s.Hide(1, {1, 1});
                      s.EraseRows(1, 2); // the places of real rows 1 and 2 are gone
                      s.UnhideAll(1, kDefaultHeight);
                  },
                  {0, kBack + 1, kBack + 2, 5}, {}, {4}},
        StoreCase{"UnhideRunsOfARange",
                  [](auto& s) {
                      s.Hide(1, {1, 1, 0, 1}); // real 1, 2 and 4
                      s.Unhide(1, 4, 0, kDefaultHeight);
                  },
                  {0, kBack + 1, kBack + 2, 3, kBack + 4, 5}, {}, {}},
        StoreCase{"UnhidePartOfTheHidden",
                  [](auto& s) {
                      s.Hide(1, {1, 1, 0, 1});
                      s.Unhide(4, 5, 0, kDefaultHeight);
                  },
                  {0, 3, kBack + 4, 5}, {1, 2}, {}},
        StoreCase{"UnhideAfterColumnsWent",
                  [](auto& s) {
                      s.Hide(2, {1, 1});
                      s.SetColCount(2);
                      s.UnhideAll(0, kDefaultHeight);
                  },
                  {0, 1, kBack + 2, kBack + 3, 4, 5}, {}, {0, 2, 4}},
        StoreCase{"InsertPastEnd", [](auto& s) { s.InsertRows(7, 1, kDefaultHeight); }, kAll, {}, {}, true},
        StoreCase{"InsertBeforeStart", [](auto& s) { s.InsertRows(-1, 1, kDefaultHeight); }, kAll, {}, {}, true},
        StoreCase{"InsertNegativeCount", [](auto& s) { s.InsertRows(0, -1, kDefaultHeight); }, kAll, {}, {}, true},
        StoreCase{"ErasePastEnd", [](auto& s) { s.EraseRows(4, 3); }, kAll, {}, {}, true},
        StoreCase{"EraseBeforeStart", [](auto& s) { s.EraseRows(-1, 2); }, kAll, {}, {}, true},
        StoreCase{"EraseHugeCount", [](auto& s) { s.EraseRows(1, INT32_MAX); }, kAll, {}, {}, true},
        StoreCase{"ReorderTwice", [](auto& s) { s.Reorder(1, {1, 1, 2}); }, kAll, {}, {}, true},
        StoreCase{"ReorderOutside", [](auto& s) { s.Reorder(1, {0, 1, 2}); }, kAll, {}, {}, true},
        StoreCase{"ReorderPastEnd", [](auto& s) { s.Reorder(4, {4, 5, 6}); }, kAll, {}, {}, true},
        StoreCase{"HidePastEnd", [](auto& s) { s.Hide(5, {1, 1}); }, kAll, {}, {}, true},
        StoreCase{"MoveOutside", [](auto& s) { s.MoveRow(0, 6); }, kAll, {}, {}, true},
        StoreCase{"ExchangeOutside", [](auto& s) { s.ExchangeRows(-1, 0); }, kAll, {}, {}, true},
        StoreCase{"TextOutside", [](auto& s) { s.SetText(3, 0, "z"); }, kAll, {}, {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// After rows were reordered, erased and inserted (so that slots are reused and scattered), a walk
// over a column in memory order must name every row of the range once, with that row's own text,
// and stop where the visitor says so.
TEST(GridRowStoreVisit, VisitsEachRowOfTheRangeOnceWithItsText)
{
    TGridRowStore store;
    store.SetColCount(2);
    store.SetRowCount(8, 1);
    for (int r = 0; r < 8; ++r)
        store.SetText(1, r, "t" + std::to_string(r));
    store.Reorder(0, {7, 3, 5, 1, 0, 6, 2, 4});
    store.EraseRows(2, 3);
    store.InsertRows(1, 2, 1);
    store.SetText(1, 1, "n1");
    store.SetText(1, 2, "n2");
    for (const auto& [first, last] : std::vector<std::pair<int, int>>{{0, store.RowCount() - 1}, {1, 4}, {3, 3}}) {
        std::vector<int> seen;
        EXPECT_TRUE(store.VisitColumn(1, first, last, [&](int row, const std::string& text) {
            EXPECT_EQ(text, store.Text(1, row));
            seen.push_back(row);
            return true;
        }));
        std::sort(seen.begin(), seen.end());
        std::vector<int> expected;
        for (int r = first; r <= last; ++r)
            expected.push_back(r);
        EXPECT_EQ(seen, expected);
    }
    int visits = 0;
    EXPECT_FALSE(store.VisitColumn(1, 0, store.RowCount() - 1, [&](int, const std::string&) { return ++visits < 2; }));
    EXPECT_EQ(visits, 2);
    EXPECT_THROW(store.VisitColumn(1, 0, store.RowCount(), [](int, const std::string&) { return true; }), ERangeError);
    EXPECT_THROW(store.VisitColumn(2, 0, 0, [](int, const std::string&) { return true; }), ERangeError);
}

} // namespace
