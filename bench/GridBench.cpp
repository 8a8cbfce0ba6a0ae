// The result grid's own sort of 10,000 rows by a text, a number and a date column, beside
// std::stable_sort of the same rows with the same comparison, and the painting of a full screen
// of cells.
#include "grid/QZvGrid.h"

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

constexpr int kRows = 10000;
constexpr int kCols = 8;

enum Column { colText = 1, colNumber = 2, colDate = 3 };

using Row = std::vector<std::string>;

std::vector<Row> MakeRows()
{
    std::mt19937 rng(1);
    static const char* words[] = {"Kamera", "Objektiv", "Stativ", "Blitz", "Tasche", "Akku", "Filter",
                                  "Ladegerät", "Speicherkarte", "Gehäuse", "Sucher", "Adapter"};
    std::vector<Row> rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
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

void Fill(TZvStringGrid& grid)
{
    const auto& rows = Rows();
    grid.SetRowCount(kRows + 1);
    for (int r = 0; r < kRows; ++r)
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
    TZvStringGrid& grid = SortGrid(column);
    for (auto _ : state) {
        state.PauseTiming();
        Fill(grid);
        grid.SortColumn = column;
        grid.SortDirection = TSortDirection::sdAscending;
        state.ResumeTiming();
        grid.SortAll();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_StableSort(benchmark::State& state)
{
    const int column = int(state.range(0));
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
        std::vector<Row> rows = Rows();
        state.ResumeTiming();
        std::stable_sort(rows.begin(), rows.end(), less);
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(BM_GridSort)->Arg(colText)->Arg(colNumber)->Arg(colDate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StableSort)->Arg(colText)->Arg(colNumber)->Arg(colDate)->Unit(benchmark::kMillisecond);

// A 1280 x 1024 window of cells with header, icons, bands and the sort indicator.
void BM_PaintFullScreen(benchmark::State& state)
{
    TZvStringGrid grid;
    grid.resize(1280, 1024);
    grid.SetColCount(kCols);
    for (int c = 0; c < kCols; ++c)
        grid.SetColWidths(c, c == 1 ? 260 : 140);
    grid.SetDefaultRowHeight(22);
    Fill(grid);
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
