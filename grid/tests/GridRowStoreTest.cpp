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
#include <random>
#include <map>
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
                      s.UnhideAll(kDefaultHeight);
                  },
                  {kBack + 0, 1, kBack + 2, 3, kBack + 4, 5}, {}, {}},
        StoreCase{"HiddenRowsMoveWithRowsErasedInFront",
                  [](auto& s) {
                      s.Hide(3, {1, 1});
                      s.EraseRows(1, 2); // real rows 3 and 4 become 1 and 2
                      s.UnhideAll(kDefaultHeight);
                  },
                  {0, kBack + 3, kBack + 4, 5}, {}, {2}},
        StoreCase{"HiddenRowsMoveWithRowsInsertedInFront",
                  [](auto& s) {
                      s.Hide(2, {1});
                      s.InsertRows(1, 1, kDefaultHeight);
                  },
                  {0, kNew, 1, 3, 4, 5}, {3}, {}},
        StoreCase{"RowsInsertedBehindHiddenRowsGoAfterThem",
                  [](auto& s) {
                      s.Hide(4, {1, 1}); // the last two rows
                      s.InsertRows(4, 1, kDefaultHeight);
                      s.UnhideAll(kDefaultHeight);
                  },
                  {0, 1, 2, 3, kBack + 4, kBack + 5, kNew}, {}, {}},
        StoreCase{"UnhideRunsOfARange",
                  [](auto& s) {
                      s.Hide(1, {1, 1, 0, 1}); // real 1, 2 and 4
                      s.Unhide(1, 4, kDefaultHeight);
                  },
                  {0, kBack + 1, kBack + 2, 3, kBack + 4, 5}, {}, {}},
        StoreCase{"UnhidePartOfTheHidden",
                  [](auto& s) {
                      s.Hide(1, {1, 1, 0, 1});
                      s.Unhide(4, 5, kDefaultHeight);
                  },
                  {0, 3, kBack + 4, 5}, {1, 2}, {}},
        StoreCase{"UnhideAfterColumnsWent",
                  [](auto& s) {
                      s.Hide(2, {1, 1});
                      s.SetColCount(2);
                      s.UnhideAll(kDefaultHeight);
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

// Rows hidden one or a few at a time between every other kind of change, against a plain model of
// the rows in real order: hidden rows keep their places among the rows while shown rows are
// exchanged, moved, inserted and erased around them, and later changes, reads and the hidden-row
// questions must all see them where they are.
TEST(GridRowStoreHiding, HidesMixedWithOtherChangesMatchAPlainModel)
{
    std::mt19937 rng(11);
    const auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    TGridRowStore store;
    store.SetColCount(1);
    struct Row {
        int id;
        bool hidden;
    };
    std::vector<Row> rows; // every row in real order
    int nextId = 0;
    const auto placeOf = [&](int display) {
        int seen = 0;
        for (std::size_t p = 0; p < rows.size(); ++p)
            if (!rows[p].hidden && seen++ == display)
                return int(p);
        return int(rows.size()) + display - seen;
    };
    const auto shownCount = [&] {
        return int(std::count_if(rows.begin(), rows.end(), [](const Row& r) { return !r.hidden; }));
    };
    const auto insert = [&](int row, int count) {
        const int at = placeOf(row);
        store.InsertRows(row, count, 1);
        for (int i = 0; i < count; ++i) {
            store.SetText(0, row + i, "r" + std::to_string(nextId));
            rows.insert(rows.begin() + at + i, Row{nextId++, false});
        }
    };
    insert(0, 400);
    for (int step = 0; step < 3000; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        const int n = shownCount();
        const int op = pick(11);
        if (n > 1 && op < 5) {
            // Hide one row, or a few with some left shown between them.
            const int first = pick(n);
            const int len = op == 0 ? 1 + pick(std::min(5, n - first)) : 1;
            std::vector<char> mask(std::size_t(len), 1);
            for (std::size_t i = 1; i < mask.size(); ++i)
                mask[i] = char(pick(2));
            std::vector<int> places;
            for (int i = 0; i < len; ++i)
                if (mask[std::size_t(i)])
                    places.push_back(placeOf(first + i));
            ASSERT_EQ(store.Hide(first, mask), int(places.size()));
            for (int p : places)
                rows[std::size_t(p)].hidden = true;
        } else if (n > 1 && op == 5) {
            const int a = pick(n), b = pick(n);
            store.ExchangeRows(a, b);
            std::swap(rows[std::size_t(placeOf(a))].id, rows[std::size_t(placeOf(b))].id);
        } else if (n > 1 && op == 6) {
            const int from = pick(n), to = pick(n);
            store.MoveRow(from, to);
            std::vector<int> ids;
            for (int d = 0; d < n; ++d)
                ids.push_back(rows[std::size_t(placeOf(d))].id);
            const int id = ids[std::size_t(from)];
            ids.erase(ids.begin() + from);
            ids.insert(ids.begin() + to, id);
            for (int d = 0; d < n; ++d)
                rows[std::size_t(placeOf(d))].id = ids[std::size_t(d)];
        } else if (op == 7) {
            insert(pick(n + 1), 1 + pick(3));
        } else if (n > 2 && op == 8) {
            const int row = pick(n - 1), count = 1 + pick(std::min(3, n - row));
            store.EraseRows(row, count);
            for (int d = row + count - 1; d >= row; --d)
                rows.erase(rows.begin() + placeOf(d));
        } else if (op == 9 && store.HiddenCount() > 0) {
            const int from = pick(int(rows.size())), to = from + pick(4);
            int back = 0;
            for (int p = from; p <= to && p < int(rows.size()); ++p)
                if (rows[std::size_t(p)].hidden) {
                    rows[std::size_t(p)].hidden = false;
                    ++back;
                }
            ASSERT_EQ(store.Unhide(from, to, 1), back);
        } else if (n > 1) {
            const int row = pick(n);
            store.SetHeight(row, 5 + row % 7);
            ASSERT_EQ(store.Height(row), 5 + row % 7);
        }
        const int shown = shownCount();
        ASSERT_EQ(store.RowCount(), shown);
        ASSERT_EQ(store.HiddenCount(), int(rows.size()) - shown);
        for (int probe = 0; probe < 8 && shown > 0; ++probe) {
            const int row = pick(shown);
            ASSERT_EQ(store.Text(0, row), "r" + std::to_string(rows[std::size_t(placeOf(row))].id)) << "row " << row;
            ASSERT_EQ(store.RealIndex(row), placeOf(row)) << "display " << row;
            const int real = pick(int(rows.size()) + 2);
            const bool hidden = real < int(rows.size()) && rows[std::size_t(real)].hidden;
            ASSERT_EQ(store.IsHidden(real), hidden) << "real " << real;
            const int below = int(std::count_if(rows.begin(), rows.begin() + std::min(real, int(rows.size())),
                                                [](const Row& r) { return r.hidden; }));
            ASSERT_EQ(store.HiddenBelow(real), below) << "real " << real;
        }
    }
    for (const TGridItem& item : store.HiddenRows()) {
        ASSERT_TRUE(rows.at(std::size_t(item.Idx)).hidden);
        ASSERT_EQ(item.Items.at(0).first, "r" + std::to_string(rows[std::size_t(item.Idx)].id));
    }
    std::vector<int> seen;
    store.VisitColumn(0, 0, store.RowCount() - 1, [&](int row, const std::string& text) {
        EXPECT_EQ(text, "r" + std::to_string(rows[std::size_t(placeOf(row))].id));
        seen.push_back(row);
        return true;
    });
    EXPECT_EQ(int(seen.size()), store.RowCount());
}

} // namespace
