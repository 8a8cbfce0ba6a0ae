// Reading a settings file of many empty sections: the time should grow with the file, not with the
// square of its sections.
#include "Shared/IniFiles.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Three letters or digits: 62 * 62 * 62 names of six bytes a line with the brackets.
std::string Name(int i)
{
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    return {digits[i / 3844 % 62], digits[i / 62 % 62], digits[i % 62]};
}

std::string WriteSections(int count)
{
    const std::string file = (std::filesystem::temp_directory_path() / "zv-inibench.ini").string();
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (int i = 0; i < count; ++i)
        out << "[" << Name(i) << "]\n";
    return file;
}

void ReadManySections(benchmark::State& state)
{
    const int count = int(state.range(0));
    const std::string file = WriteSections(count);
    for (auto _ : state) {
        TMemIniFile ini(file);
        if (!ini.SectionExists(Name(count - 1)))
            state.SkipWithError("not read");
    }
    state.counters["Bytes"] = double(std::filesystem::file_size(file));
    std::remove(file.c_str());
    state.SetComplexityN(count);
}
// 40,000 sections are 240,000 bytes, within the size limit.
BENCHMARK(ReadManySections)->Arg(1000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond)->Complexity();

} // namespace

BENCHMARK_MAIN();
