/*
 * Checks the process-wide message centre, which keeps one typed value per key and posts a message
 * to each queue subscribed to that key whenever a value is stored. Tests store through the
 * msgcenter_set helpers, read back through the typed getters, and use notify_queue objects in
 * place of windows to see what was posted. Because all tests share the one instance, the fixture
 * resets it before and after each of them. The last test does the same from several threads at
 * once.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "romsmith/msgcenter.h"
#include "romsmith/msgcenter_values.h"
#include "zvbttool/platform/notify_queue.h"

namespace test_msgcenter {

using namespace zvbttool;
using namespace zvbttool::romsmith;
using namespace std::chrono_literals;

// Without the reset on both sides, values stored by one test would make the unset-key checks
// depend on the test order.
class msgcenter_test : public ::testing::Test {
protected:
    void SetUp() override { reset_msgcenter_for_tests(); }
    void TearDown() override { reset_msgcenter_for_tests(); }

    // Empties the queue without waiting and returns the message ids in the order taken. Each
    // message must carry zero parameters: a subscriber learns only that a key changed and has to
    // read the value itself.
    static std::vector<std::uint32_t> drain(platform::notify_queue& queue)
    {
        std::vector<std::uint32_t> ids;
        while (auto message = queue.take(0ms)) {
            EXPECT_EQ(message->wparam, 0u);
            EXPECT_EQ(message->lparam, 0);
            ids.push_back(message->id);
        }
        return ids;
    }
};

TEST_F(msgcenter_test, the_instance_is_one_object)
{
    // Compares the raw addresses, so two equal but separate centres would fail.
    EXPECT_EQ(msgcenter::get_instance().get(), msgcenter::get_instance().get());
}

TEST_F(msgcenter_test, unset_keys_read_as_the_defaults)
{
    // The plain getter returns an empty pointer for an unset key, while the typed helpers below
    // turn that into a default, so their callers need no null check.
    EXPECT_FALSE(msgcenter_get(msgcenter_keys::default_image));
    EXPECT_EQ(msgcenter_get_size(msgcenter_keys::device_key), -1);
    EXPECT_EQ(msgcenter_get_merge_type(), merge_type_unset);
    EXPECT_EQ(msgcenter_get_string(msgcenter_keys::output_path), "");
    EXPECT_EQ(msgcenter_get_image().format, bin_image::format_empty);
}

TEST_F(msgcenter_test, a_stored_minus_one_reads_like_an_unset_key)
{
    // -1 is also the default for a missing size, so a reader of msgcenter_get_size cannot tell the
    // two apart. The plain getter is the one that shows whether a key is set.
    msgcenter_set(msgcenter_keys::device_key, make_size_value(msgcenter_keys::device_key, -1));
    EXPECT_EQ(msgcenter_get_size(msgcenter_keys::device_key), -1);
}

TEST_F(msgcenter_test, values_round_trip_by_class)
{
    msgcenter_set(msgcenter_keys::merge_type, make_size_value(msgcenter_keys::merge_type, merge_type_ipf));
    msgcenter_set_string(msgcenter_keys::project_name, "Proj");
    msgcenter_set(msgcenter_keys::merge_list, make_string_list_value({"a.txt", "bin://b.txt:01"}));
    bin_image image;
    image.format = 4;
    image.header.data = byte_vector(16, 0xFF);
    msgcenter_set(msgcenter_keys::default_image, make_image_value(image));
    patch_content patch;
    // 0xFF00 does not fit in a byte, so the comparison below would catch cells being narrowed on
    // the way.
    patch.cells = {0x12, 0xFF00};
    patch.cal_items = {7};
    msgcenter_set(msgcenter_keys::patch, make_patch_value(patch));

    EXPECT_EQ(msgcenter_get_merge_type(), merge_type_ipf);
    EXPECT_EQ(msgcenter_get_string(msgcenter_keys::project_name), "Proj");
    const auto list = msgcenter_get_as<slistinfo_type>(msgcenter_keys::merge_list);
    // Fatal, because the pointer is dereferenced next and is null when the key is unset or holds
    // another class.
    ASSERT_TRUE(list);
    EXPECT_EQ(list->value, (std::vector<std::string>{"a.txt", "bin://b.txt:01"}));
    EXPECT_EQ(list->type_code, 3);
    EXPECT_EQ(msgcenter_get_image().format, 4);
    EXPECT_EQ(msgcenter_get_image().header.data.size(), 16u);
    const auto stored_patch = msgcenter_get_as<patchdata_type>(msgcenter_keys::patch);
    ASSERT_TRUE(stored_patch);
    EXPECT_EQ(stored_patch->value.cells, patch.cells);
    EXPECT_EQ(stored_patch->value.cal_items, patch.cal_items);
    // A key read with another class gives nothing.
    EXPECT_EQ(msgcenter_get_size(msgcenter_keys::project_name), -1);
}

TEST_F(msgcenter_test, a_replaced_value_lives_while_a_reader_holds_it)
{
    msgcenter_set_string(msgcenter_keys::company_name, "first");
    // The reader shares ownership of the stored object. A new store puts another object in its
    // place and leaves this one unchanged, so a reader never sees a value change under it.
    const auto held = msgcenter_get_as<strinfo_type>(msgcenter_keys::company_name);
    msgcenter_set_string(msgcenter_keys::company_name, "second");
    EXPECT_EQ(held->value, "first");
    EXPECT_EQ(msgcenter_get_string(msgcenter_keys::company_name), "second");
}

TEST_F(msgcenter_test, every_store_posts_the_subscribers)
{
    struct store_case {
        const char* name;
        int key;
        std::uint32_t message;
        std::vector<int> stored;
    };
    // Both cases store the same value twice and expect two messages. A centre that skipped
    // unchanged values would post only one.
    const store_case cases[] = {
        {"merge type clicked twice", msgcenter_keys::merge_type, msg_merge_type_changed, {0, 0}},
        {"same device key again", msgcenter_keys::device_key, msg_device_key_changed, {0x03308017, 0x03308017}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole test, so each case clears the centre itself.
        reset_msgcenter_for_tests();
        auto page = std::make_shared<platform::notify_queue>();
        // Subscribing comes before the stores, since the queue is expected to hold exactly one
        // message per store.
        msgcenter::get_instance()->subscribe(c.key, page, c.message);
        for (int value : c.stored)
            msgcenter_set(c.key, make_size_value(c.key, value));
        // The parentheses matter: they build as many copies of the message as there were stores.
        // Braces would make a list of two elements, the count and the message.
        EXPECT_EQ(drain(*page), std::vector<std::uint32_t>(c.stored.size(), c.message));
    }
}

TEST_F(msgcenter_test, a_second_subscription_of_a_window_keeps_its_first_message)
{
    auto page = std::make_shared<platform::notify_queue>();
    auto other = std::make_shared<platform::notify_queue>();
    const auto centre = msgcenter::get_instance();
    centre->subscribe(msgcenter_keys::merge_type, page, msg_merge_type_changed);
    // The same queue and key again, with another message: this call is ignored and does not
    // replace the first. The other queue may still use that message, so repetition is judged per
    // queue.
    centre->subscribe(msgcenter_keys::merge_type, page, msg_device_key_changed);
    centre->subscribe(msgcenter_keys::merge_type, other, msg_device_key_changed);
    msgcenter_set(msgcenter_keys::merge_type, make_size_value(msgcenter_keys::merge_type, 1));
    EXPECT_EQ(drain(*page), (std::vector<std::uint32_t>{msg_merge_type_changed}));
    EXPECT_EQ(drain(*other), (std::vector<std::uint32_t>{msg_device_key_changed}));
    // Another key notifies nobody.
    msgcenter_set(msgcenter_keys::device_key, make_size_value(msgcenter_keys::device_key, 1));
    // The queue was emptied by the drain above, so any entry now would come from the store to the
    // other key.
    EXPECT_EQ(page->size(), 0u);
}

TEST_F(msgcenter_test, a_closed_subscriber_is_skipped)
{
    auto closed = std::make_shared<platform::notify_queue>();
    auto open = std::make_shared<platform::notify_queue>();
    msgcenter::get_instance()->subscribe(msgcenter_keys::device_key, closed, msg_device_key_changed);
    msgcenter::get_instance()->subscribe(msgcenter_keys::device_key, open, msg_device_key_changed);
    // The closed queue subscribed first, so a store has to get past it to reach the open one.
    closed.reset();
    msgcenter_set(msgcenter_keys::device_key, make_size_value(msgcenter_keys::device_key, 5));
    EXPECT_EQ(drain(*open), (std::vector<std::uint32_t>{msg_device_key_changed}));
}

TEST_F(msgcenter_test, many_threads_store_and_read)
{
    auto page = std::make_shared<platform::notify_queue>();
    msgcenter::get_instance()->subscribe(msgcenter_keys::merge_type, page, msg_merge_type_changed);
    constexpr int per_thread = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value, because the loop variable changes while the
        // threads run.
        threads.emplace_back([t] {
            for (int i = 0; i < per_thread; ++i) {
                msgcenter_set(msgcenter_keys::merge_type, make_size_value(msgcenter_keys::merge_type, t));
                msgcenter_set_string(msgcenter_keys::output_path, "out" + std::to_string(i));
                // Any of the four threads may have stored last, so only the range can be checked.
                // The thread's own store comes first, which rules out the unset value.
                const int type = msgcenter_get_merge_type();
                EXPECT_TRUE(type >= 0 && type < 4);
                EXPECT_FALSE(msgcenter_get_string(msgcenter_keys::output_path).empty());
            }
        });
    }
    // All stores must be finished before the messages are counted.
    for (auto& thread : threads)
        thread.join();
    // Nothing reads the queue meanwhile, so it holds every message: 4 threads with 200 stores each
    // make 800. The output path stores add none, as the queue is not subscribed to that key.
    EXPECT_EQ(page->size(), 4u * per_thread);
}

}  // namespace
