// The XML tree with many children and deep nesting: walking the children by next sibling, writing the
// tree, reading it back and freeing it. Each step should grow with the number of nodes, not its square.
#include "Shared/UnitSimpleXML.h"

#include <benchmark/benchmark.h>

#include <string>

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

} // namespace

BENCHMARK_MAIN();
