// The result grid at 10,000 and 100,000 rows: its own sort by a text, a number and a date column
// beside std::stable_sort of the same rows with the same comparison, an organ-pipe column beside
// a random one, removing half the rows, hiding and showing rows one at a time, the filter on and
// off, an HTML cell of 16,000 entities, and the painting of a full screen of cells.
#include "grid/QZvGrid.h"
#include "grid/QZvHTML.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kMaxRows = 100000;
constexpr int kCols = 8;

enum Column { colText = 1, colNumber = 2, colDate = 3 };

using Row = std::vector<std::string>;

std::vector<Row> MakeRows()
{
    std::mt19937 rng(1);
    static const char* words[] = {"Kamera", "Objektiv", "Stativ", "Blitz", "Tasche", "Akku", "Filter",
                                  "Ladegerät", "Speicherkarte", "Gehäuse", "Sucher", "Adapter"};
    std::vector<Row> rows;
    rows.reserve(kMaxRows);
    for (int i = 0; i < kMaxRows; ++i) {
        Row row(kCols);
        row[0] = std::to_string(i + 1);
        row[colText] = std::string(words[rng() % std::size(words)]) + " " + std::to_string(rng() % 100000);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%d.%02d", int(rng() % 5000), int(rng() % 100));
        row[colNumber] = buf;
        std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", 1 + int(rng() % 28), 1 + int(rng() % 12),
                      1995 + int(rng() % 30));
        row[colDate] = buf;
        for (int c = 4; c < kCols; ++c)
            row[std::size_t(c)] = "Zelle " + std::to_string(c) + "/" + std::to_string(i);
        rows.push_back(std::move(row));
    }
    return rows;
}

const std::vector<Row>& Rows()
{
    static const std::vector<Row> rows = MakeRows();
    return rows;
}

TFormatSettings PointSettings()
{
    TFormatSettings fs = GetLocaleFormatSettings();
    fs.DecimalSeparator = '.';
    fs.ThousandSeparator = ',';
    return fs;
}

void Fill(TZvStringGrid& grid, int n)
{
    const auto& rows = Rows();
    grid.SetRowCount(n + 1);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < kCols; ++c)
            grid.SetCells(c, r + 1, rows[std::size_t(r)][std::size_t(c)]);
}

TZvStringGrid& SortGrid(int column)
{
    static TZvStringGrid* grid = [] {
        auto* g = new TZvStringGrid;
        g->resize(800, 600);
        g->SetColCount(kCols);
        g->FormatSettings = PointSettings();
        return g;
    }();
    grid->SortAutoFormat = column == colNumber;
    grid->OnGetFormat = [column](TZvStringGrid*, int, TSortStyle& style, std::string&, std::string&) {
        if (column == colDate)
            style = TSortStyle::ssShortDateEU;
    };
    return *grid;
}

void BM_GridSort(benchmark::State& state)
{
    const int column = int(state.range(0));
    const int n = int(state.range(1));
    TZvStringGrid& grid = SortGrid(column);
    for (auto _ : state) {
        state.PauseTiming();
        Fill(grid, n);
        grid.SortColumn = column;
        grid.SortDirection = TSortDirection::sdAscending;
        state.ResumeTiming();
        grid.SortAll();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_StableSort(benchmark::State& state)
{
    const int column = int(state.range(0));
    const int n = int(state.range(1));
    const TFormatSettings fs = PointSettings();
    auto less = [&](const Row& a, const Row& b) {
        const std::string& x = a[std::size_t(column)];
        const std::string& y = b[std::size_t(column)];
        if (column == colNumber) {
            double u = 0, v = 0;
            TryStrToFloat(x, u, fs);
            TryStrToFloat(y, v, fs);
            return u < v;
        }
        if (column == colDate)
            return ParseDayFirstDate(x) < ParseDayFirstDate(y);
        return x < y;
    };
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Row> rows(Rows().begin(), Rows().begin() + n);
        state.ResumeTiming();
        std::stable_sort(rows.begin(), rows.end(), less);
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// The same with each key converted once beforehand (the conversion is timed too) and the pairs of
// key and row sorted: the least a sort of these rows can cost.
void BM_StableSortKeys(benchmark::State& state)
{
    const int column = int(state.range(0));
    const int n = int(state.range(1));
    const TFormatSettings fs = PointSettings();
    for (auto _ : state) {
        if (column == colText) {
            std::vector<std::pair<std::string, int>> keys;
            keys.reserve(std::size_t(n));
            for (int i = 0; i < n; ++i)
                keys.emplace_back(Rows()[std::size_t(i)][std::size_t(column)], i);
            std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            benchmark::DoNotOptimize(keys.data());
        } else {
            std::vector<std::pair<double, int>> keys;
            keys.reserve(std::size_t(n));
            for (int i = 0; i < n; ++i) {
                const std::string& x = Rows()[std::size_t(i)][std::size_t(column)];
                double v = 0;
                if (column == colNumber)
                    TryStrToFloat(x, v, fs);
                else
                    v = ParseDayFirstDate(x);
                keys.emplace_back(v, i);
            }
            std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            benchmark::DoNotOptimize(keys.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_GridSort)->ArgsProduct({{colText, colNumber, colDate}, {10000, kMaxRows}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StableSort)->ArgsProduct({{colText, colNumber, colDate}, {10000, kMaxRows}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StableSortKeys)->ArgsProduct({{colText, colNumber, colDate}, {10000, kMaxRows}})->Unit(benchmark::kMillisecond);

// A text column of 100,000 keys in random order (0) or rising then falling (1, organ pipe),
// sorted ascending and then descending.
void BM_SortOrder(benchmark::State& state)
{
    const bool organ = state.range(0) == 1;
    TZvStringGrid grid;
    grid.SetColCount(2);
    std::vector<std::string> keys;
    std::mt19937 rng(3);
    for (int i = 0; i < kMaxRows; ++i) {
        const int k = organ ? (i < kMaxRows / 2 ? i : kMaxRows - i) : int(rng() % kMaxRows);
        char buf[16];
        std::snprintf(buf, sizeof buf, "%07d", k);
        keys.emplace_back(buf);
    }
    grid.SortColumn = 1;
    for (auto _ : state) {
        state.PauseTiming();
        grid.SetRowCount(kMaxRows + 1);
        for (int r = 0; r < kMaxRows; ++r)
            grid.SetCells(1, r + 1, keys[std::size_t(r)]);
        state.ResumeTiming();
        grid.SortDirection = TSortDirection::sdAscending;
        grid.SortAll();
        grid.SortDirection = TSortDirection::sdDescending;
        grid.SortAll();
    }
}

BENCHMARK(BM_SortOrder)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

TZvStringGrid& BigGrid()
{
    static TZvStringGrid* grid = [] {
        auto* g = new TZvStringGrid;
        g->resize(800, 600);
        g->SetColCount(kCols);
        return g;
    }();
    return *grid;
}

// RemoveRows(1, 50000) of 100,000 rows.
void BM_RemoveHalf(benchmark::State& state)
{
    TZvStringGrid& grid = BigGrid();
    for (auto _ : state) {
        state.PauseTiming();
        Fill(grid, kMaxRows);
        state.ResumeTiming();
        grid.RemoveRows(1, kMaxRows / 2);
    }
}

BENCHMARK(BM_RemoveHalf)->Unit(benchmark::kMillisecond);

// 50,000 rows hidden one call at a time, every other row from the top, in grids of 100,000 and
// 200,000 rows: the cost of one hide must not grow with the grid.
void BM_HideSingleRows(benchmark::State& state)
{
    const int rows = int(state.range(0));
    static TZvStringGrid* grid = [] {
        auto* g = new TZvStringGrid;
        g->resize(800, 600);
        g->SetColCount(2);
        return g;
    }();
    for (auto _ : state) {
        state.PauseTiming();
        grid->UnHideAllRows();
        grid->SetRowCount(rows + 1);
        state.ResumeTiming();
        for (int i = 0; i < 50000; ++i)
            grid->HideRows(1 + 2 * i, 1 + 2 * i);
    }
}

BENCHMARK(BM_HideSingleRows)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

// Grids of 1,000, 10,000 and 100,000 rows with every other row hidden: 500 of the hidden rows,
// spread over the grid, shown again one call at a time. The time per call must grow with the
// logarithm of the rows at most.
void BM_UnhideSingleRows(benchmark::State& state)
{
    const int rows = int(state.range(0));
    constexpr int kCalls = 500;
    static TZvStringGrid* grid = [] {
        auto* g = new TZvStringGrid;
        g->resize(800, 600);
        g->SetColCount(2);
        return g;
    }();
    const int hidden = rows / 2;
    const int stride = hidden / kCalls;
    for (auto _ : state) {
        state.PauseTiming();
        grid->UnHideAllRows();
        grid->SetRowCount(rows + 1);
        for (int i = 0; i < hidden; ++i)
            grid->HideRows(1 + 2 * i, 1 + 2 * i);
        // Without an event loop the grid's update requests would pile up over the iterations.
        QCoreApplication::sendPostedEvents();
        state.ResumeTiming();
        for (int i = 0; i < kCalls; ++i) {
            const int real = 1 + 2 * i * stride;
            grid->UnHideRows(real, real);
        }
    }
    state.counters["per_call"] = benchmark::Counter(double(kCalls), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_UnhideSingleRows)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// 10,000 and 100,000 rows with every other one hidden, sorted by the text column through its keys
// (0) or pair by pair with the locale's comparison (1): with hidden rows between them the shown
// rows sort in n log n as well.
void BM_SortWithHiddenRows(benchmark::State& state)
{
    const bool pairwise = state.range(0) == 1;
    const int n = int(state.range(1));
    TZvStringGrid& grid = BigGrid();
    grid.OnGetFormat = [pairwise](TZvStringGrid*, int, TSortStyle& style, std::string&, std::string&) {
        if (pairwise)
            style = TSortStyle::ssAnsiAlphaCase;
    };
    for (auto _ : state) {
        state.PauseTiming();
        grid.UnHideAllRows();
        Fill(grid, n);
        for (int i = 0; i < n / 2; ++i)
            grid.HideRows(2 + 2 * i, 2 + 2 * i);
        grid.SortColumn = colText;
        grid.SortDirection = TSortDirection::sdAscending;
        state.ResumeTiming();
        grid.SortAll();
    }
    grid.OnGetFormat = nullptr;
    grid.UnHideAllRows();
    state.SetItemsProcessed(state.iterations() * n / 2);
}

BENCHMARK(BM_SortWithHiddenRows)->ArgsProduct({{0, 1}, {10000, kMaxRows}})->Unit(benchmark::kMillisecond);

// A filter that hides every other one of 100,000 rows: switched on (0) and off (1).
void BM_Filter(benchmark::State& state)
{
    const bool off = state.range(0) == 1;
    TZvStringGrid& grid = BigGrid();
    grid.Filter.Clear();
    TFilterData& f = grid.Filter.Add();
    f.Column = 7;
    f.Condition = "*0;*2;*4;*6;*8";
    for (auto _ : state) {
        state.PauseTiming();
        grid.SetFilterActive(false);
        Fill(grid, kMaxRows);
        if (off)
            grid.SetFilterActive(true);
        state.ResumeTiming();
        grid.SetFilterActive(!off);
    }
}

BENCHMARK(BM_Filter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The layout of a cell holding 16,000 "&amp;".
void BM_EntityCell(benchmark::State& state)
{
    std::string text = "<B>";
    for (int i = 0; i < 16000; ++i)
        text += "&amp;";
    TFont font;
    THTMLDrawOptions options;
    options.Draw = false;
    for (auto _ : state) {
        THTMLDrawResult result;
        HTMLMeasure(font, text, TRect{0, 0, 300, 22}, nullptr, options, result);
        benchmark::DoNotOptimize(result.Width);
    }
}

BENCHMARK(BM_EntityCell)->Unit(benchmark::kMillisecond);

// A 1280 x 1024 window of cells with header, icons, bands and the sort indicator.
void BM_PaintFullScreen(benchmark::State& state)
{
    TZvStringGrid grid;
    grid.resize(1280, 1024);
    grid.SetColCount(kCols);
    for (int c = 0; c < kCols; ++c)
        grid.SetColWidths(c, c == 1 ? 260 : 140);
    grid.SetDefaultRowHeight(22);
    Fill(grid, 10000);
    grid.ColumnHeaders().SetText("Nr.\nArtikel\nPreis\nEnde\nA\nB\nC\nD");
    TImageList images(16, 16);
    QPixmap icon(16, 16);
    icon.fill(Qt::darkGreen);
    images.Add(icon);
    grid.SetGridImages(&images);
    grid.EnableGraphics = true;
    for (int r = 1; r < 60; ++r)
        grid.AddCellImage(4, r, 0, gpCenter, gpMiddle);
    grid.Bands.SetActive(true);
    grid.SortShow = true;
    grid.SortColumn = 2;
    grid.show();
    QApplication::processEvents();
    QImage image(grid.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&image);
        grid.viewport()->render(&painter);
    }
    state.counters["cells"] = double((grid.VisibleRowCount() + 1) * kCols);
}

BENCHMARK(BM_PaintFullScreen)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
