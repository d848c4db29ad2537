/*
 * Checks the keyed store that the station's parts share: typed values, subscriptions that post a
 * message on each set, and reference-counted device handles. A setter stores the value and posts
 * to the key's subscribers; a getter copies it out, or fills in a fixed empty result and returns
 * false. The tests use recording windows that write to one common log, so the order of posts can
 * be compared across windows. The fixture empties the store around each test, because the store is
 * global and keys would otherwise leak from one test to the next.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "benchrun/core/datacenter.h"
#include "store_fixture.h"
#include "support/trace_capture.h"

namespace test_datacenter {

using namespace zvbttool;
using post_list = std::vector<std::pair<std::string, std::uint32_t>>;

// The smallest object a handle can hold, used where a test needs a handle that is not null.
class plain_object final : public refcount {};

class datacenter_test : public zv_test::station_store_test {
protected:
    // Shared by the windows of one test. taken() empties it, so each check sees only the posts
    // made since the last call.
    std::shared_ptr<zv_test::recording_target::log> log = std::make_shared<zv_test::recording_target::log>();

    // The test must keep the returned pointer. A subscription does not keep the window alive, and
    // a dropped window gets no more posts.
    std::shared_ptr<zv_test::recording_target> window(const std::string& name)
    {
        return std::make_shared<zv_test::recording_target>(name, log);
    }
};

TEST_F(datacenter_test, every_set_notifies_even_an_equal_value)
{
    const auto page = window("page");
    dc_subscribe("APPLIED", page, 0xBD0);
    dc_set_bool("APPLIED", true);
    dc_set_bool("APPLIED", true);
    EXPECT_EQ(log->taken(), (post_list{{"page", 0xBD0}, {"page", 0xBD0}}));
}

TEST_F(datacenter_test, a_second_subscription_of_a_window_is_ignored)
{
    const auto page = window("page");
    dc_subscribe("APPLIED", page, 0xBD0);
    // The first subscription stands, message id included, so the one post below carries 0xBD0 and
    // not 0xBD1.
    dc_subscribe("APPLIED", page, 0xBD1);
    dc_set_bool("APPLIED", false);
    EXPECT_EQ(log->taken(), (post_list{{"page", 0xBD0}}));
}

TEST_F(datacenter_test, windows_are_posted_in_subscription_order)
{
    // Created in the opposite order to the subscriptions, so the result cannot come from creation
    // order.
    const auto second = window("second");
    const auto first = window("first");
    dc_subscribe("SIZE_SITE_COUNT", first, 0xBD1);   // before the key has a value
    dc_subscribe("SIZE_SITE_COUNT", second, 0xBD2);
    dc_subscribe("OTHER", second, 0xBD3);
    dc_set_size("SIZE_SITE_COUNT", 2);
    EXPECT_EQ(log->taken(), (post_list{{"first", 0xBD1}, {"second", 0xBD2}}));
}

TEST_F(datacenter_test, remove_notifies_nobody_and_keeps_the_subscription)
{
    const auto page = window("page");
    dc_subscribe("APPLIED", page, 0xBD0);
    dc_set_bool("APPLIED", true);
    // Throws away the post from the set above, so the log holds only what the removals cause.
    log->taken();
    dc_remove_element("APPLIED");
    dc_remove_element("APPLIED");   // a missing key: nothing
    EXPECT_TRUE(log->taken().empty());
    EXPECT_FALSE(dc_get_element("APPLIED"));
    dc_set_bool("APPLIED", false);
    EXPECT_EQ(log->taken(), (post_list{{"page", 0xBD0}}));
}

TEST_F(datacenter_test, a_closed_window_gets_nothing_and_others_still_do)
{
    auto closed = window("closed");
    const auto open = window("open");
    dc_subscribe("APPLIED", closed, 1);
    dc_subscribe("APPLIED", open, 2);
    // This was the last owner of the window; the store must skip it and go on to the next
    // subscriber.
    closed.reset();
    dc_set_bool("APPLIED", true);
    EXPECT_EQ(log->taken(), (post_list{{"open", 2}}));
    // A new window (maybe at the same address) is a new subscriber.
    const auto reopened = window("reopened");
    dc_subscribe("APPLIED", reopened, 3);
    dc_set_bool("APPLIED", true);
    EXPECT_EQ(log->taken(), (post_list{{"open", 2}, {"reopened", 3}}));
}

TEST_F(datacenter_test, a_getter_of_another_type_traces_and_leaves_the_empty_result)
{
    dc_set_string("NAME", "text");
    zv_test::trace_capture trace;
    // The outputs start with values that differ from the empty results, which proves that a failed
    // getter overwrites them.
    std::uint32_t size = 5;
    EXPECT_FALSE(dc_get_size("NAME", size));
    EXPECT_EQ(size, 0xFFFFFFFFu);
    EXPECT_EQ(trace.lines(), (std::vector<std::string>{"[ERROR] NOT size type, ID:NAME, type:dc_string_type"}));

    dc_set_size("SIZE", 7);
    trace.clear();
    bool flag = true;
    std::uint64_t size64 = 1;
    double real = 1;
    std::string text = "x";
    byte_vector bytes{1};
    std::vector<byte_vector> list{{1}};
    // Starts non-null, so the check further down shows that a failed getter releases what the
    // caller's handle held.
    handle<refcount> object(new plain_object());
    EXPECT_FALSE(dc_get_bool("SIZE", flag));
    EXPECT_FALSE(dc_get_size64("SIZE", size64));
    EXPECT_FALSE(dc_get_double("SIZE", real));
    EXPECT_FALSE(dc_get_string("SIZE", text));
    EXPECT_FALSE(dc_get_bytes("SIZE", bytes));
    EXPECT_FALSE(dc_get_bytes_vector("SIZE", list));
    EXPECT_FALSE(dc_get_refptr("SIZE", object));
    // Seven getters fail but six lines are expected: the handle getter refuses a wrong type
    // without tracing.
    EXPECT_EQ(trace.lines(), (std::vector<std::string>{
                                 "[ERROR] NOT boolean type, ID:SIZE, type:dc_size_type",
                                 "[ERROR] NOT size64 type, ID:SIZE, type:dc_size_type",
                                 "[ERROR] NOT double type, ID:SIZE, type:dc_size_type",
                                 "[ERROR] NOT string type, ID:SIZE, type:dc_size_type",
                                 "[ERROR] NOT bytes type, ID:SIZE, type:dc_size_type",
                                 "[ERROR] NOT bytes vector type, ID:SIZE, type:dc_size_type",
                             }));
    EXPECT_FALSE(flag);
    EXPECT_EQ(size64, ~std::uint64_t{0});
    EXPECT_EQ(real, -9999999.99);
    EXPECT_TRUE(text.empty());
    EXPECT_TRUE(bytes.empty());
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(object);
    EXPECT_TRUE(dc_get_size("SIZE", size));   // the stored value is untouched
    EXPECT_EQ(size, 7u);
}

TEST_F(datacenter_test, missing_keys_give_the_empty_results_without_a_line)
{
    // A missing key gives the same empty results as a wrong type but is no error worth a line, so
    // the return value alone cannot tell the two apart.
    zv_test::trace_capture trace;
    double real = 3.0;
    EXPECT_FALSE(dc_get_double("MISSING", real));
    EXPECT_EQ(real, -9999999.99);
    byte_vector bytes{1, 2, 3};
    EXPECT_FALSE(dc_get_bytes("MISSING", bytes));
    EXPECT_TRUE(bytes.empty());
    std::uint32_t size = 0;
    EXPECT_FALSE(dc_get_size("MISSING", size));
    EXPECT_EQ(size, 0xFFFFFFFFu);
    EXPECT_TRUE(trace.lines().empty());
}

TEST_F(datacenter_test, every_type_round_trips)
{
    dc_set_bool("B", true);
    dc_set_size("S", 0x12345678);
    // Uses the upper 32 bits, so a value cut to 32 bits on the way would be noticed.
    dc_set_size64("L", 0x123456789ABCDEF0ull);
    dc_set_double("D", -1.25);
    dc_set_string("T", "text");
    dc_set_bytes("V", {1, 2});
    dc_set_bytes_vector("W", {{1}, {2, 3}});
    bool flag = false;
    std::uint32_t size = 0;
    std::uint64_t size64 = 0;
    double real = 0;
    std::string text;
    byte_vector bytes;
    std::vector<byte_vector> list;
    EXPECT_TRUE(dc_get_bool("B", flag) && flag);
    EXPECT_TRUE(dc_get_size("S", size) && size == 0x12345678u);
    EXPECT_TRUE(dc_get_size64("L", size64) && size64 == 0x123456789ABCDEF0ull);
    EXPECT_TRUE(dc_get_double("D", real) && real == -1.25);
    EXPECT_TRUE(dc_get_string("T", text) && text == "text");
    EXPECT_TRUE(dc_get_bytes("V", bytes) && bytes == (byte_vector{1, 2}));
    EXPECT_TRUE(dc_get_bytes_vector("W", list) && list == (std::vector<byte_vector>{{1}, {2, 3}}));
    const auto snapshot = dc_snapshot();
    // Stops here if the count is wrong, since begin() is dereferenced next.
    ASSERT_EQ(snapshot.size(), 7u);
    EXPECT_EQ(snapshot.begin()->first, "B");   // byte-wise key order
    EXPECT_EQ(snapshot.begin()->second->type_name, std::string("dc_boolean_type"));
}

TEST_F(datacenter_test, keys_differ_by_case)
{
    dc_set_bool("APPLIED", true);
    bool flag = true;
    EXPECT_FALSE(dc_get_bool("Applied", flag));
    EXPECT_FALSE(dc_get_element("applied"));
    EXPECT_TRUE(dc_get_bool("APPLIED", flag));
}

// A device object whose destructor counts and, like a device that closes a
// port and reports it, calls the datacenter.
class probe_device final : public refcount {
public:
    // Keeps a reference, so the counter must outlive the device.
    explicit probe_device(std::atomic<int>& destroyed) : destroyed(destroyed) {}
    ~probe_device() override
    {
        // If the store destroyed a device while holding its own lock, these calls would try to
        // take that lock again and could hang.
        dc_set_bool("DEVICE_GONE", true);
        std::uint32_t ignored = 0;
        (void)dc_get_size("ANY", ignored);
        ++destroyed;
    }

private:
    std::atomic<int>& destroyed;
};

TEST_F(datacenter_test, a_stored_device_lives_until_its_key_is_replaced_or_removed)
{
    // A local that the devices refer to. Both keys have to let go of their device before the test
    // returns, or the fixture's clean-up would reach a dead counter.
    std::atomic<int> destroyed{0};
    dc_set_refptr("INSTRUMENT_DUT1_PTR", handle<refcount>(new probe_device(destroyed)));
    dc_set_refptr("INSTRUMENT_DUT2_PTR", handle<refcount>(new probe_device(destroyed)));
    EXPECT_EQ(destroyed, 0);
    {
        // The block limits this handle's life. Were it still held, replacing the key would leave
        // the device alive and the count at 0.
        handle<refcount> held;
        EXPECT_TRUE(dc_get_refptr("INSTRUMENT_DUT1_PTR", held));
        EXPECT_NE(dynamic_cast<probe_device*>(held.get()), nullptr);
        // One reference belongs to the store and one to held.
        EXPECT_EQ(held->use_count(), 2);
    }
    // Replaced: its destructor runs outside the lock and may call the datacenter.
    dc_set_refptr("INSTRUMENT_DUT1_PTR", nullptr);
    EXPECT_EQ(destroyed, 1);
    handle<refcount> empty;
    EXPECT_TRUE(dc_get_refptr("INSTRUMENT_DUT1_PTR", empty));   // a null handle is a value
    EXPECT_FALSE(empty);
    dc_remove_element("INSTRUMENT_DUT2_PTR");
    EXPECT_EQ(destroyed, 2);
    bool gone = false;
    // The key was written by the destructors, so finding it proves their calls got through.
    EXPECT_TRUE(dc_get_bool("DEVICE_GONE", gone) && gone);
}

TEST_F(datacenter_test, many_threads_set_and_get_at_once)
{
    const auto page = window("page");
    dc_subscribe("SHARED", page, 1);
    constexpr int threads = 8;
    constexpr int rounds = 500;
    std::vector<std::thread> workers;
    std::atomic<int> wrong{0};
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t, &wrong] {
            const std::string own = "OWN" + std::to_string(t);
            for (int i = 0; i < rounds; ++i) {
                // Only this thread writes its own key, so the read that follows must return
                // exactly i.
                dc_set_size(own, static_cast<std::uint32_t>(i));
                dc_set_string("SHARED", own);
                std::uint32_t value = 0;
                if (!dc_get_size(own, value) || value != static_cast<std::uint32_t>(i))
                    ++wrong;
                std::string text;
                // Any thread may have written last, so just the common start "OWN" can be checked;
                // anything else would be a missing or torn value.
                if (!dc_get_string("SHARED", text) || text.rfind("OWN", 0) != 0)
                    ++wrong;
                (void)dc_snapshot();
            }
        });
    }
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(wrong, 0);
    // Only SHARED has a subscriber, so the sets of the own keys add nothing: 8 threads times 500
    // rounds give 4000 posts, none merged or lost.
    EXPECT_EQ(log->taken().size(), static_cast<std::size_t>(threads * rounds));
}

}  // namespace
