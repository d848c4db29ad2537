// Chip model objects: for each model key, create the object through the
// factory's selection, ask it one question and release it, as the catalogue
// does for a key without a row. Prints the mean time of one object
// ("us_per_object").

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "zvbttool/catalogue/chip_model_table.h"
#include "zvbttool/chips/dut_factory.h"

namespace {

using namespace zvbttool::zvbtdev;

template <class Ask>
void all_models(benchmark::State& state, Ask ask)
{
    const std::wstring port;
    for (auto _ : state) {
        for (const chip_model_row& row : chip_model_rows) {
            const zvbttool::handle<dutbase_type> dut = create_dut_of_class(row.device_key, port, 115200);
            benchmark::DoNotOptimize(ask(*dut));
        }
    }
    state.counters["us_per_object"] = benchmark::Counter(
        static_cast<double>(state.iterations() * chip_model_count) * 1e-6,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void bm_rom_generation(benchmark::State& s) { all_models(s, [](dutbase_type& d) { return d.device_rom_generation(); }); }
void bm_version_name(benchmark::State& s) { all_models(s, [](dutbase_type& d) { return d.device_version_name(); }); }
void bm_rom_info_text(benchmark::State& s) { all_models(s, [](dutbase_type& d) { return d.device_rom_info_text(); }); }

}  // namespace

BENCHMARK(bm_rom_generation);
BENCHMARK(bm_version_name);
BENCHMARK(bm_rom_info_text);
BENCHMARK_MAIN();
