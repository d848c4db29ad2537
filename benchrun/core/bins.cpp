/*
 * Keeps one process-wide map from item to bin behind a reader-writer lock and answers lookups from
 * it. init_bin_base swaps in a complete new map, which discards earlier edits made through
 * set_bin_number. A lookup that misses falls back to the fixed default rows and stores nothing.
 */
#include "benchrun/core/bins.h"

#include <mutex>
#include <shared_mutex>

#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

// The default bins, tested in this order, so 10000 and 0 never fall into a range.
struct default_bin_row {
    std::uint32_t first;
    std::uint32_t last;
    int bin;
};

constexpr default_bin_row default_bin_rows[] = {
    {10000, 10000, 1},   // passed
    {0, 0, 4},           // engine and fixed-step failures
    {2079, 2999, 3},     // RF
    {7700, 7899, 3},     // N4010
    {8000, 8999, 3},     // MT8852
    {50, 1999, 2},
};

constexpr int other_bin = 4;

struct bin_store {
    std::shared_mutex lock;
    std::map<std::uint32_t, int> bins;
};

bin_store& store()
{
    static bin_store instance;
    return instance;
}

}  // namespace

int default_bin_of(std::uint32_t item)
{
    for (const auto& row : default_bin_rows) {
        if (item >= row.first && item <= row.last)
            return row.bin;
    }
    // Items in the gaps between the rows end here: 2050 lies past 1999 and before 2079, so it gets
    // 4.
    return other_bin;
}

std::map<std::uint32_t, int> bin_map()
{
    std::shared_lock guard(store().lock);
    return store().bins;
}

void init_bin_base(const std::vector<std::uint32_t>& items)
{
    std::map<std::uint32_t, int> bins;
    for (const std::uint32_t item : items)
        bins[item] = default_bin_of(item);
    // Set after the loop, so both entries exist even when the list lacks them.
    bins[0] = default_bin_of(0);
    bins[passed_bin_item] = default_bin_of(passed_bin_item);
    {
        std::unique_lock guard(store().lock);
        // The new map is built before locking, and the swap leaves the old one in the local, freed
        // only after the lock is released.
        store().bins.swap(bins);
    }
    get_trace_printer()("init bin_base class success");
}

int get_bin_number(std::uint32_t item)
{
    int bin = 0;
    {
        std::shared_lock guard(store().lock);
        const auto found = store().bins.find(item);
        if (found == store().bins.end())
            return default_bin_of(item);
        bin = found->second;
    }
    get_trace_printer()("[INFO] finded Bin number : %d", bin);
    return bin;
}

void set_bin_number(std::uint32_t item, int bin)
{
    get_trace_printer()("[INFO] set_bin_number : item:%d, bin:%d", static_cast<int>(item), bin);
    std::unique_lock guard(store().lock);
    store().bins[item] = bin;
}

}  // namespace zvbttool::benchrun
