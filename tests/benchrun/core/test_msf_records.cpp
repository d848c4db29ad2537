/*
 * Checks how a script's header, items and extra data, together with the EEPROM patch, travel
 * through the datacenter: published or stored under keys, then read back by getters that hand out
 * copies. The store tests share one sample script and run on the station store fixture, and
 * several compare a getter's result with a freshly built sample. A key with nothing under it and a
 * key holding another class both read as empty, but only the second leaves a trace line. The last
 * test needs no store and covers the conversion of a wide script to narrow strings.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/msf_records.h"
#include "store_fixture.h"
#include "support/trace_capture.h"
#include "zvbttool/platform/notify_queue.h"

namespace test_msf_records {

using namespace zvbttool;
using namespace zvbttool::benchrun;

using records_test = zv_test::station_store_test;

// The item numbers leave a gap and PATCH has an empty list, so a round trip must keep sparse keys
// and a key without values. Each call builds a new script, which lets tests change one and still
// compare with an unchanged one.
benchrun::msf_content sample_script()
{
    benchrun::msf_content script;
    script.header = {{"PRODUCTNAME", "demo"}, {"DUT", "4512"}, {"GU", "1"}};
    script.items = {{1, "RETRY 0 ALGORITHM 1"}, {20, "VOLT 3300"}};
    script.ext_data = {{"EEPROM", {"00 11", "22 33"}}, {"PATCH", {}}};
    return script;
}

TEST_F(records_test, before_any_script_everything_is_empty_and_silent)
{
    zv_test::trace_capture trace;
    // Loading starts from a filled script: the empty maps below then prove that the load replaces
    // old content and does not merely leave an empty target alone.
    benchrun::msf_content script = sample_script();
    load_msf_content(script);
    EXPECT_TRUE(script.header.empty());
    EXPECT_TRUE(script.items.empty());
    EXPECT_TRUE(script.ext_data.empty());
    const e2p_patch_data patch = get_e2p_patch();
    EXPECT_TRUE(patch.first.empty());
    EXPECT_TRUE(patch.second.empty());
    EXPECT_TRUE(trace.lines().empty());
}

TEST_F(records_test, publish_and_load_round_trip)
{
    publish_msf_to_dc(sample_script());
    benchrun::msf_content loaded;
    load_msf_content(loaded);
    const auto expected = sample_script();
    EXPECT_EQ(loaded.header, expected.header);
    EXPECT_EQ(loaded.items, expected.items);
    EXPECT_EQ(loaded.ext_data, expected.ext_data);
    EXPECT_EQ(std::string(dc_get_element(dc_msf_item_key)->type_name), "dc_msf_item_data_type");
    EXPECT_EQ(std::string(dc_get_element(dc_msf_header_key)->type_name), "dc_msf_header_data_type");
    EXPECT_EQ(std::string(dc_get_element(dc_msf_ext_data_key)->type_name), "dc_msf_ext_data_type");
}

TEST_F(records_test, another_class_under_a_record_key_is_traced_and_gives_empty)
{
    publish_msf_to_dc(sample_script());
    dc_set_string(dc_msf_item_key, "not a record");
    dc_set_size(dc_msf_header_key, 1);
    dc_set_bool(dc_msf_ext_data_key, true);
    // A record class of the same family is still the wrong one under this key, so the getter must
    // tell record classes apart, not just records from plain strings, sizes and flags.
    dc_set_element(e2p_patch_content_key, handle<const dc_msf_item_data>(new dc_msf_item_data(e2p_patch_content_key, {})));
    // Capturing starts after the keys are overwritten, and each getter runs once, because the
    // trace is compared whole and in call order.
    zv_test::trace_capture trace;
    EXPECT_TRUE(get_msf_items().empty());
    EXPECT_TRUE(get_msf_header().empty());
    EXPECT_TRUE(get_msf_ext_data().empty());
    EXPECT_TRUE(get_e2p_patch().first.empty());
    EXPECT_EQ(trace.lines(), (std::vector<std::string>{
                                 "[ERROR] NOT msf item data type, type:dc_string_type",
                                 "[ERROR] NOT msf header data type, type:dc_size_type",
                                 "[ERROR] NOT msf ext data type, type:dc_boolean_type",
                                 "[ERROR] NOT msf data type, type:dc_msf_item_data_type",
                             }));
}

TEST_F(records_test, store_msf_items_replaces_only_the_items_and_notifies_only_their_key)
{
    const auto header_page = std::make_shared<platform::notify_queue>();
    const auto item_page = std::make_shared<platform::notify_queue>();
    // Both queues subscribe before the first publish and are never drained, so their sizes are
    // running totals: one each after publishing, then two for the items and still one for the
    // header.
    dc_subscribe(dc_msf_header_key, header_page, 0x500);
    dc_subscribe(dc_msf_item_key, item_page, 0x501);
    publish_msf_to_dc(sample_script());
    EXPECT_EQ(header_page->size(), 1u);
    EXPECT_EQ(item_page->size(), 1u);

    store_msf_items({{5, "NEW"}});
    EXPECT_EQ(header_page->size(), 1u);   // none for the header
    EXPECT_EQ(item_page->size(), 2u);
    EXPECT_EQ(get_msf_items(), (std::map<std::uint32_t, std::string>{{5, "NEW"}}));
    EXPECT_EQ(get_msf_header(), sample_script().header);
    EXPECT_EQ(get_msf_ext_data(), sample_script().ext_data);
}

TEST_F(records_test, returned_maps_and_records_are_copies)
{
    auto script = sample_script();
    publish_msf_to_dc(script);
    // Changes are made on both sides of the store, to the script already published and to the maps
    // handed out; neither may reach the stored records.
    script.header["DUT"] = "changed after publishing";
    auto header = get_msf_header();
    header.clear();
    auto items = get_msf_items();
    items[1] = "changed";
    EXPECT_EQ(get_msf_header(), sample_script().header);
    EXPECT_EQ(get_msf_items(), sample_script().items);

    e2p_patch_data patch;
    patch.first.emplace_back(e2p_record::kind_data, "run", 0x10, byte_vector{1, 2, 3}, 0);
    patch.second.emplace_back(e2p_record::kind_value, "", 0x20, byte_vector{0x40}, 0xF0);
    store_e2p_patch(patch);
    patch.first.clear();
    auto fetched = get_e2p_patch();
    ASSERT_EQ(fetched.first.size(), 1u);
    EXPECT_EQ(fetched.first[0].data, (byte_vector{1, 2, 3}));
    EXPECT_EQ(fetched.first[0].address, 0x10u);
    ASSERT_EQ(fetched.second.size(), 1u);
    EXPECT_EQ(fetched.second[0].mask, 0xF0);
    fetched.second.clear();
    EXPECT_EQ(get_e2p_patch().second.size(), 1u);
    store_e2p_patch({});   // the configuration reset stores an empty record
    EXPECT_TRUE(get_e2p_patch().first.empty());
}

TEST(msf_conversion, wide_script_to_narrow)
{
    // Both namespaces in use declare a msf_content, so the name has to be qualified here.
    zvbttool::msf_content wide;
    wide.header = {{L"PRODUCTNAME", L"caf\u00E9"}};
    wide.items = {{3000, L"NAME '\u00FC'"}};
    wide.extdata = {{L"HEX", {L":00000001FF", L""}}};
    const benchrun::msf_content narrow = narrow_script(wide);
    // Narrow text is UTF-8: U+00E9 becomes the two bytes C3 A9, and U+00FC below becomes C3 BC.
    EXPECT_EQ(narrow.header, (std::map<std::string, std::string>{{"PRODUCTNAME", "caf\xC3\xA9"}}));
    EXPECT_EQ(narrow.items, (std::map<std::uint32_t, std::string>{{3000, "NAME '\xC3\xBC'"}}));
    // The empty second line stays in the list as an element of its own.
    EXPECT_EQ(narrow.ext_data,
              (std::map<std::string, std::vector<std::string>>{{"HEX", {":00000001FF", ""}}}));
}

}  // namespace
