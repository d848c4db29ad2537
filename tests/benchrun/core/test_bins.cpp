/*
 * Checks how failed items map to bin numbers, first through the built-in defaults and then through
 * the shared map that a script load fills. Loading replaces the map, edits change single entries,
 * and a lookup falls back to the default when the map has no entry. The last test runs loads,
 * edits and lookups at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "benchrun/core/bins.h"
#include "support/trace_capture.h"

namespace test_bins {

using namespace zvbttool::benchrun;

TEST(bins, default_bins_by_item)
{
    // The rows sit on both sides of band edges: 49 gives 4 and 50 gives 2, 2078 gives 4 and 2079
    // gives 3.
    const struct {
        std::uint32_t item;
        int bin;
    } rows[] = {
        {10000, 1}, {0, 4},    {2079, 3}, {2100, 3}, {2999, 3}, {3000, 4}, {2078, 4}, {7700, 3},
        {7750, 3},  {7899, 3}, {7900, 4}, {7950, 4}, {8000, 3}, {8999, 3}, {9000, 4}, {49, 4},
        {50, 2},    {500, 2},  {1999, 2}, {2000, 4}, {9999300, 4},
    };
    for (const auto& row : rows)
        EXPECT_EQ(default_bin_of(row.item), row.bin) << row.item;
}

TEST(bins, script_load_resets_edits_and_items_without_an_entry_get_their_default)
{
    init_bin_base({2100, 500, 9600});
    EXPECT_EQ(bin_map(), (std::map<std::uint32_t, int>{{0, 4}, {500, 2}, {2100, 3}, {9600, 4}, {10000, 1}}));
    // A failure carrying item 0 (a log or set-up failure).
    EXPECT_EQ(get_bin_number(0), 4);
    EXPECT_EQ(get_bin_number(passed_bin_item), 1);
    // Items the script does not hold still get their default.
    EXPECT_EQ(get_bin_number(7750), 3);
    EXPECT_EQ(get_bin_number(2000), 4);

    zv_test::trace_capture trace;
    set_bin_number(2100, 7);
    set_bin_number(2000, 5);
    EXPECT_EQ(get_bin_number(2100), 7);
    EXPECT_EQ(get_bin_number(2000), 5);
    EXPECT_TRUE(trace.contains("[INFO] set_bin_number : item:2100, bin:7"));
    EXPECT_TRUE(trace.contains("[INFO] finded Bin number : 7"));

    // A load discards both edits: 2100 returns from 7 to 3, and 2000 from 5 to 4.
    init_bin_base({2100});
    EXPECT_TRUE(trace.contains("init bin_base class success"));
    EXPECT_EQ(get_bin_number(2100), 3);
    EXPECT_EQ(get_bin_number(2000), 4);
}

// A page edit racing the sites' reads: every read sees a whole map.
TEST(bins, edits_and_reads_from_several_threads)
{
    init_bin_base({2100});
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int n = 0; n < 4; ++n) {
        readers.emplace_back([&] {
            while (!stop) {
                const int bin = get_bin_number(2100);
                if (bin != 3 && bin != 7)
                    ++bad;
                std::this_thread::yield();
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        set_bin_number(2100, 7);
        // The second item runs from 100 to 299, so the map's keys change under the readers, while
        // 2100 stays present and may read only 3 or 7.
        init_bin_base({2100, static_cast<std::uint32_t>(100 + i)});
    }
    stop = true;
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(bad, 0);
}

}  // namespace
