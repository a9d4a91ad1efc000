// Reading an element with many attributes: the duplicate check must grow linearly with
// their number (a hostile level data file once took over a minute at 200,000).
#include <benchmark/benchmark.h>

#include <string>

#include "platform/storage/Xml.h"

namespace {

void BM_ParseManyAttributes(benchmark::State& state) {
    std::string doc = "<a";
    for (int64_t i = 0; i < state.range(0); ++i) doc += " a" + std::to_string(i) + "=\"\"";
    doc += "/>";
    for (auto _ : state) {
        auto parsed = tq::parseXml(doc, "many.xml");
        benchmark::DoNotOptimize(parsed);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseManyAttributes)
    ->RangeMultiplier(4)
    ->Range(1000, 256000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
