// Catalogue lookups: every question asked for all 199 catalogued keys, and the
// EEPROM item location of every item id in use for all of them. Prints the
// mean time of one lookup ("ns_per_lookup"). Table answers build no chip object.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "zvbttool/catalogue/catalogue.h"
#include "zvbttool/catalogue/item_location.h"
#include "zvbttool/catalogue/rom_info.h"

namespace {

using namespace zvbttool::zvbtdev;

// Gathers the device key of each row in the catalogue's own order. Both lookup loops call this
// once before their timed loop starts, so building the list costs the figures nothing, and a row
// added to the catalogue joins the measurement without a change here.
std::vector<std::uint32_t> catalogue_keys()
{
    std::vector<std::uint32_t> keys;
    for (const device_catalogue_entry& row : catalogue_entries())
        keys.push_back(row.device_key);
    return keys;
}

std::vector<int> item_ids()
{
    std::vector<int> ids;
    // Both ends of a range count: 52 + 29 + 26 + 11 + 23 ids, 141 in all. An id missing from these
    // ranges is simply not timed.
    const std::pair<int, int> ranges[] = {{1001, 1052}, {3001, 3029}, {6001, 6026}, {9001, 9011}, {30001, 30023}};
    for (const auto& [first, last] : ranges) {
        for (int id = first; id <= last; ++id)
            ids.push_back(id);
    }
    return ids;
}

// Runs one question over the whole key list in each iteration. The question comes in as a template
// argument, so the compiler can inline the lambda and the loop adds little to a short lookup.
template <class Ask>
void all_keys(benchmark::State& state, Ask ask)
{
    const std::vector<std::uint32_t> keys = catalogue_keys();
    for (auto _ : state) {
        for (const std::uint32_t key : keys)
            benchmark::DoNotOptimize(ask(key));
    }
    // One iteration asks keys.size() questions, so the count is iterations times keys. As an
    // inverted rate, it becomes time per lookup instead of lookups per second.
    state.counters["ns_per_lookup"] = benchmark::Counter(
        static_cast<double>(state.iterations() * keys.size()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void bm_aux_flag(benchmark::State& s) { all_keys(s, [](std::uint32_t k) { return device_aux_flag(k); }); }
void bm_is_known(benchmark::State& s) { all_keys(s, [](std::uint32_t k) { return device_is_known(k, true); }); }
void bm_version_name(benchmark::State& s) { all_keys(s, [](std::uint32_t k) { return device_version_name(k); }); }
void bm_has_ic_version(benchmark::State& s) { all_keys(s, [](std::uint32_t k) { return device_has_ic_version(k); }); }
void bm_alt_txpower(benchmark::State& s) { all_keys(s, [](std::uint32_t k) { return device_uses_alt_txpower_item(k); }); }
void bm_rom_info(benchmark::State& s) { all_keys(s, [](std::uint32_t k) { return device_rom_info(k); }); }
void bm_rom_generation(benchmark::State& s) { all_keys(s, [](std::uint32_t k) { return device_rom_generation(k); }); }
void bm_family_word(benchmark::State& s) { all_keys(s, [](std::uint32_t k) { return device_family_word(k); }); }
void bm_rom_info_text(benchmark::State& s) { all_keys(s, [](std::uint32_t k) { return device_rom_info_text(k); }); }

// Has its own loop because the question takes two arguments: with 199 keys and 141 ids, one
// iteration makes 28,059 lookups. The ids run innermost, so consecutive lookups share a key.
void bm_item_location(benchmark::State& state)
{
    const std::vector<std::uint32_t> keys = catalogue_keys();
    const std::vector<int> ids = item_ids();
    for (auto _ : state) {
        for (const std::uint32_t key : keys) {
            for (const int id : ids)
                benchmark::DoNotOptimize(eeprom_item_location(id, key));
        }
    }
    // The divisor must match the nested loops, hence the extra factor ids.size(); without it the
    // figure would be the time per key.
    state.counters["ns_per_lookup"] = benchmark::Counter(
        static_cast<double>(state.iterations() * keys.size() * ids.size()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(bm_aux_flag);
BENCHMARK(bm_is_known);
BENCHMARK(bm_version_name);
BENCHMARK(bm_has_ic_version);
BENCHMARK(bm_alt_txpower);
BENCHMARK(bm_rom_info);
BENCHMARK(bm_rom_generation);
BENCHMARK(bm_family_word);
BENCHMARK(bm_rom_info_text);
BENCHMARK(bm_item_location);
BENCHMARK_MAIN();
