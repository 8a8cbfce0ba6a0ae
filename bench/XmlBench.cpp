// The XML tree with many children and deep nesting: walking the children by next sibling, writing the
// tree, reading it back and freeing it. Each step should grow with the number of nodes, not its square.
// Then documents of every kind at each of its limits (bytes, elements, attributes): the time to read
// one, and the memory the reading takes at its peak against the document's length and the kind's
// byte limit (counters PeakPerInput and PeakPerLimit).
#include "Shared/UnitSimpleXML.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

namespace {

// Bytes allocated through operator new, now and at the highest point since the last reset.
std::atomic<std::size_t> allocatedNow{0};
std::atomic<std::size_t> allocatedPeak{0};

} // namespace

void* operator new(std::size_t size)
{
    // The size goes in front of the block, so delete knows what it gives back.
    auto* block = static_cast<std::size_t*>(std::malloc(size + sizeof(std::max_align_t)));
    if (!block)
        throw std::bad_alloc();
    *block = size;
    const std::size_t now = allocatedNow.fetch_add(size) + size;
    std::size_t peak = allocatedPeak.load();
    while (now > peak && !allocatedPeak.compare_exchange_weak(peak, now)) {
    }
    return reinterpret_cast<char*>(block) + sizeof(std::max_align_t);
}

void operator delete(void* p) noexcept
{
    if (!p)
        return;
    auto* block = reinterpret_cast<std::size_t*>(static_cast<char*>(p) - sizeof(std::max_align_t));
    allocatedNow.fetch_sub(*block);
    std::free(block);
}

void operator delete(void* p, std::size_t) noexcept
{
    operator delete(p);
}

namespace {

void BuildWide(TSimpleXMLDocument& doc, int children)
{
    TSimpleXMLNode* root = doc.CreateRoot("r");
    for (int i = 0; i < children; ++i)
        root->AddChild("c")->SetText("x");
}

void SiblingWalk(benchmark::State& state)
{
    TSimpleXMLDocument doc;
    BuildWide(doc, int(state.range(0)));
    for (auto _ : state) {
        int n = 0;
        for (const TSimpleXMLNode* c = doc.GetRoot()->GetChildNodes().First(); c; c = c->NextSibling())
            ++n;
        benchmark::DoNotOptimize(n);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(SiblingWalk)->RangeMultiplier(10)->Range(1000, 100000)->Complexity();

void WriteWide(benchmark::State& state)
{
    TSimpleXMLDocument doc;
    BuildWide(doc, int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(doc.SaveToString().size());
    state.SetComplexityN(state.range(0));
}
BENCHMARK(WriteWide)->RangeMultiplier(10)->Range(1000, 100000)->Complexity();

void ReadWide(benchmark::State& state)
{
    TSimpleXMLDocument source;
    BuildWide(source, int(state.range(0)));
    const std::string text = source.SaveToString();
    for (auto _ : state) {
        TSimpleXMLDocument doc;
        doc.LoadFromString(text, false);
        benchmark::DoNotOptimize(doc.GetRoot());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(ReadWide)->RangeMultiplier(10)->Range(1000, 100000)->Complexity();

// A tree built in code as deep as it is long: written and freed without recursion.
void WriteAndFreeDeep(benchmark::State& state)
{
    for (auto _ : state) {
        TSimpleXMLDocument doc;
        TSimpleXMLNode* node = doc.CreateRoot("e");
        for (int i = 1; i < state.range(0); ++i)
            node = node->AddChild("e");
        benchmark::DoNotOptimize(doc.SaveToString().size());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(WriteAndFreeDeep)->RangeMultiplier(10)->Range(1000, 100000)->Complexity();

// ---- documents at the limits of their kind

enum Dimension { dBytes, dElements, dAttributes };

// At the limit of one dimension, within the others.
std::string AtLimit(const TSimpleXMLLimits& limits, Dimension d)
{
    std::string text = "<r>";
    switch (d) {
    case dBytes:
        text.append(limits.MaxBytes - 7, 'x');
        break;
    case dElements:
        for (std::size_t i = 1; i < limits.MaxNodes; ++i)
            text += "<a/>";
        break;
    case dAttributes:
        for (std::size_t left = limits.MaxAttributes; left > 0;) {
            const std::size_t here = std::min<std::size_t>(left, 1000);
            text += "<a";
            for (std::size_t i = 0; i < here; ++i)
                text += " x=1";
            text += "/>";
            left -= here;
        }
        break;
    }
    return text + "</r>";
}

void ReadAtLimit(benchmark::State& state)
{
    const auto kind = static_cast<TXMLDocumentKind>(state.range(0));
    const auto dimension = static_cast<Dimension>(state.range(1));
    const TSimpleXMLLimits limits = XMLLimits(kind);
    const std::string text = AtLimit(limits, dimension);
    std::size_t peak = 0;
    for (auto _ : state) {
        const std::size_t before = allocatedNow.load();
        allocatedPeak.store(before);
        {
            TSimpleXMLDocument doc(kind);
            doc.LoadFromString(text, false);
            benchmark::DoNotOptimize(doc.GetRoot());
        }
        peak = std::max(peak, allocatedPeak.load() - before);
    }
    state.counters["InputMiB"] = double(text.size()) / (1 << 20);
    state.counters["PeakMiB"] = double(peak) / (1 << 20);
    state.counters["PeakPerInput"] = double(peak) / double(text.size());
    state.counters["PeakPerLimit"] = double(peak) / double(limits.MaxBytes);
}
BENCHMARK(ReadAtLimit)
    ->ArgsProduct({{int(TXMLDocumentKind::General), int(TXMLDocumentKind::UpdateInfo),
                    int(TXMLDocumentKind::TaskList), int(TXMLDocumentKind::ApiAnswer),
                    int(TXMLDocumentKind::WatchList), int(TXMLDocumentKind::ParameterFile),
                    int(TXMLDocumentKind::ProductFile)},
                   {dBytes, dElements, dAttributes}})
    ->ArgNames({"kind", "dim"})
    ->Unit(benchmark::kMillisecond);

// The document that cost 756 MB and 13 s before: empty elements filling the download cap, now
// refused at the element limit.
void RefuseElementsFillingTheCap(benchmark::State& state)
{
    const TSimpleXMLLimits limits = XMLLimits(TXMLDocumentKind::General);
    std::string text = "<r>";
    while (text.size() + 8 < limits.MaxBytes)
        text += "<a/>";
    text += "</r>";
    std::size_t peak = 0;
    for (auto _ : state) {
        const std::size_t before = allocatedNow.load();
        allocatedPeak.store(before);
        {
            TSimpleXMLDocument doc;
            try {
                doc.LoadFromString(text, false);
            } catch (const ESimpleXMLError&) {
            }
        }
        peak = std::max(peak, allocatedPeak.load() - before);
    }
    state.counters["InputMiB"] = double(text.size()) / (1 << 20);
    state.counters["PeakMiB"] = double(peak) / (1 << 20);
    state.counters["PeakPerInput"] = double(peak) / double(text.size());
}
BENCHMARK(RefuseElementsFillingTheCap)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
