// The watch list at its bounds: loading and saving 10,000 articles as the marketplaces give them (eight
// gallery links each) and 10,000 of the largest articles the list holds, beside reading the bare bytes
// of the same file (the reference: what no reader can beat).
#include "ObjectList/UnitResultList.h"
#include "ObjectList/UnitXMLReaderAndWriter.h"
#include "Shared/UnitFileUtils.h"
#include "testsupport/WatchListContent.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

enum Content { Realistic = 0, Largest = 1 };

// One file per content, written once per run in the temporary directory.
const std::string& FileOf(int content)
{
    static std::string files[2];
    std::string& file = files[content];
    if (file.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        file = std::string(tmp && *tmp ? tmp : "/tmp") + "/zv-watchlist-bench-" + std::to_string(getpid()) + "-" +
               std::to_string(content) + ".xml";
        TDetailsList list;
        for (int i = 0; i < zv::MaxWatchedArticles; ++i)
            list.Add(content == Largest ? zv::test::LargestWatchedArticle(i) : zv::test::RealisticWatchedArticle(i));
        list.SaveToFile(file);
        std::atexit([] {
            for (const std::string& f : files)
                if (!f.empty())
                    std::remove(f.c_str());
        });
    }
    return file;
}

void SetLabel(benchmark::State& state, int content)
{
    std::string bytes;
    zv::ReadLocalFile(FileOf(content), XMLLimits(TXMLDocumentKind::WatchList).MaxBytes, bytes);
    state.SetLabel(std::string(content == Largest ? "largest" : "realistic") + ", 10000 articles, " +
                   std::to_string(bytes.size() / 1024) + " KiB");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}

void BM_LoadWatchList(benchmark::State& state)
{
    const int content = int(state.range(0));
    const std::string& file = FileOf(content);
    for (auto _ : state) {
        TDetailsList list;
        if (!list.LoadFromFile(file) || list.GetCount() != zv::MaxWatchedArticles)
            state.SkipWithError("the list was not read back whole");
        benchmark::DoNotOptimize(list.GetCount());
    }
    SetLabel(state, content);
}
BENCHMARK(BM_LoadWatchList)->Arg(Realistic)->Arg(Largest)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: the file's bytes read into memory, as the reader's first step does.
void BM_ReadBareBytes(benchmark::State& state)
{
    const int content = int(state.range(0));
    const std::string& file = FileOf(content);
    for (auto _ : state) {
        std::string bytes;
        zv::ReadLocalFile(file, XMLLimits(TXMLDocumentKind::WatchList).MaxBytes, bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
    SetLabel(state, content);
}
BENCHMARK(BM_ReadBareBytes)->Arg(Realistic)->Arg(Largest)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveWatchList(benchmark::State& state)
{
    const int content = int(state.range(0));
    TDetailsList list;
    for (int i = 0; i < zv::MaxWatchedArticles; ++i)
        list.Add(content == Largest ? zv::test::LargestWatchedArticle(i) : zv::test::RealisticWatchedArticle(i));
    const std::string file = FileOf(content) + ".saved";
    for (auto _ : state)
        list.SaveToFile(file);
    std::remove(file.c_str());
    SetLabel(state, content);
}
BENCHMARK(BM_SaveWatchList)->Arg(Realistic)->Arg(Largest)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
