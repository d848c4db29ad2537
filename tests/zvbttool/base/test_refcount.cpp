/*
 * Checks the intrusive reference count through a probe that adds one to an outside counter when
 * destroyed. The tests go from one thread, through empty handles, to many threads sharing one
 * object.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "zvbttool/base/refcount.h"

namespace test_refcount {

struct probe : zvbttool::refcount {
    explicit probe(std::atomic<int>& deletions) : deletions(deletions) {}
    ~probe() override { ++deletions; }
    std::atomic<int>& deletions;
};

TEST(refcount, handle_copies_count_and_last_release_deletes_once)
{
    std::atomic<int> deletions{0};
    auto* raw = new probe(deletions);
    // A new object starts at 0; the first handle brings it to 1.
    EXPECT_EQ(raw->use_count(), 0);
    {
        zvbttool::handle<probe> a(raw);
        EXPECT_EQ(raw->use_count(), 1);
        zvbttool::handle<probe> b = a;
        EXPECT_EQ(raw->use_count(), 2);
        // One reference remains in b, so deletion waits for the end of the block.
        a.reset();
        EXPECT_EQ(deletions, 0);
    }
    EXPECT_EQ(deletions, 1);
}

TEST(refcount, empty_handle_copies_and_drops_without_effect)
{
    zvbttool::handle<probe> empty;
    zvbttool::handle<probe> copy = empty;
    copy.reset();
    zvbttool::refcount_addref(nullptr);
    zvbttool::refcount_release(nullptr);
    EXPECT_FALSE(copy);
}

TEST(refcount, handles_copied_and_dropped_on_many_threads_delete_exactly_once)
{
    std::atomic<int> deletions{0};
    for (int round = 0; round < 20; ++round) {
        zvbttool::handle<probe> shared(new probe(deletions));
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            // The capture is made on this thread, so each worker's reference exists before shared
            // is reset below.
            threads.emplace_back([copy = shared] {
                for (int i = 0; i < 2000; ++i) {
                    zvbttool::handle<probe> local = copy;
                    local.reset();
                }
            });
        }
        shared.reset();
        for (auto& t : threads)
            t.join();
    }
    // One probe per round: a lower count means a leak, a higher one a double deletion.
    EXPECT_EQ(deletions, 20);
}

}  // namespace
