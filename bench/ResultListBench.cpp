// The result list's sort by end time at 10,000 and 100,000 articles, in the shapes a list reaches
// it in: random, already sorted, reversed, two sorted runs (two pages of results that arrived in
// order) and an organ pipe (rising, then falling). Each figure is one sort of the whole list; the
// list is put back into its shape outside the timing.
#include "ObjectList/UnitResultList.h"
#include "ObjectList/UnitSearchResult.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

enum Shape { shRandom, shSorted, shReversed, shTwoRuns, shOrganPipe };

const char* const ShapeNames[] = {"random", "sorted", "reversed", "two sorted runs", "organ pipe"};

int Key(Shape shape, int i, int n)
{
    switch (shape) {
    case shSorted:
        return i;
    case shReversed:
        return n - i;
    case shTwoRuns:
        return i < n / 2 ? i : i - n / 2;
    case shOrganPipe:
        return i < n / 2 ? i : n - i;
    case shRandom:
        break;
    }
    return static_cast<int>((static_cast<unsigned>(i) * 2654435761u) % 1000003u);
}

void BM_SortByEndTime(benchmark::State& state)
{
    const auto shape = static_cast<Shape>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    TSearchResultList list;
    for (int i = 0; i < n; ++i) {
        auto a = std::make_unique<TSearchResultAuction>();
        a->BidCount = i; // the place in the list's shape
        a->EndTime = 46000 + Key(shape, i, n) / (24.0 * 60);
        list.Add(std::move(a));
    }
    for (auto _ : state) {
        list.Sort(skEndTimeAsc);
        state.PauseTiming();
        auto items = list.Items.TakeAll();
        std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
            return static_cast<const TSearchResultAuction&>(*a).BidCount <
                   static_cast<const TSearchResultAuction&>(*b).BidCount;
        });
        for (auto& item : items)
            list.Add(std::move(item));
        state.ResumeTiming();
    }
    state.SetLabel(ShapeNames[shape]);
}

BENCHMARK(BM_SortByEndTime)
    ->ArgsProduct({{shRandom, shSorted, shReversed, shTwoRuns, shOrganPipe}, {10000, 100000}})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
