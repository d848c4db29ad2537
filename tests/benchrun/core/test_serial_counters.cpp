#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "benchrun/core/bt_address_range.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/serial_counters.h"
#include "store_fixture.h"
#include "support/scratch_dir.h"
#include "support/trace_capture.h"
#include "zvbttool/platform/settings_store.h"

namespace test_serial_counters {

using namespace zvbttool;
using namespace zvbttool::benchrun;

constexpr std::uint64_t all_ones = ~std::uint64_t{0};

class counters_test : public zv_test::station_store_test {
protected:
    counters_test() { init_datacenter_defaults(); }

    static std::uint64_t take(int kind)
    {
        std::uint64_t value = 0;
        make_serial_number(kind, serial_op_take, value);
        return value;
    }
    static void run(int kind, int op, std::uint64_t value) { make_serial_number(kind, op, value); }
    static std::uint64_t counter(int kind)
    {
        std::uint64_t value = 0;
        make_serial_number(kind, serial_op_get, value);
        return value;
    }
};

TEST_F(counters_test, pooled_numbers_come_back_before_the_counter_moves)
{
    for (const int kind : {serial_kind_device_name, serial_kind_accessory, serial_kind_bd_address}) {
        SCOPED_TRACE(kind);
        if (kind == serial_kind_bd_address)
            ASSERT_EQ(apply_bd_address_range(100, 10), "");
        else
            run(kind, serial_op_set, 100);
        EXPECT_EQ(take(kind), 100u);
        EXPECT_EQ(counter(kind), 101u);
        EXPECT_EQ(take(kind), 101u);
        EXPECT_EQ(counter(kind), 102u);
        run(kind, serial_op_release, 100);
        EXPECT_EQ(take(kind), 100u);
        EXPECT_EQ(counter(kind), 102u);
        run(kind, serial_op_commit, 100);
        run(kind, serial_op_commit, 101);
        EXPECT_EQ(take(kind), 102u);
        EXPECT_EQ(counter(kind), 103u);
    }
    EXPECT_EQ(get_btaddr_setting(1), 103u);   // the address counter is the current address
}

TEST_F(counters_test, unknown_numbers_change_nothing_and_a_set_empties_the_pool)
{
    run(serial_kind_device_name, serial_op_set, 10);
    EXPECT_EQ(take(serial_kind_device_name), 10u);
    EXPECT_EQ(take(serial_kind_device_name), 11u);
    run(serial_kind_device_name, serial_op_release, 99);   // not in the pool
    run(serial_kind_device_name, serial_op_commit, 98);
    EXPECT_EQ(take(serial_kind_device_name), 12u);
    run(serial_kind_device_name, serial_op_release, 11);
    run(serial_kind_device_name, serial_op_set, 50);
    EXPECT_EQ(take(serial_kind_device_name), 50u);   // 11 is not handed out again
    EXPECT_EQ(take(serial_kind_device_name), 51u);
}

TEST_F(counters_test, a_kind_used_before_a_set_is_traced_once_and_an_absent_counter_gives_all_ones)
{
    dc_remove_element(SI64_SPP_ACC_SN);
    zv_test::trace_capture trace;
    EXPECT_EQ(counter(serial_kind_accessory), all_ones);
    EXPECT_TRUE(trace.lines().empty());   // a get touches no pool
    // All ones is no number a take gives, nor does a take wrap to 0.
    EXPECT_EQ(take(serial_kind_accessory), all_ones);
    EXPECT_EQ(counter(serial_kind_accessory), all_ones);
    const std::string refused = "[ERROR] The accessory's S/N 18446744073709551615 cannot be given: the one after it "
                                "would be past 18446744073709551614, the last one the station reads\nType a lower "
                                "one on the SYSTEM page and press APPLY.";
    EXPECT_EQ(trace.lines(), (std::vector<std::string>{"[ERROR]the serial number type not init : 2", refused}));
    trace.clear();
    run(serial_kind_device_name, serial_op_release, 1);
    EXPECT_TRUE(trace.contains("[ERROR]the serial number type not init : 1"));
}

TEST_F(counters_test, other_kinds_touch_nothing)
{
    for (const int kind : {0, 4, -1}) {
        for (int op = 0; op <= 5; ++op) {
            std::uint64_t value = 1234;
            make_serial_number(kind, op, value);
            EXPECT_EQ(value, 1234u) << kind << " " << op;
        }
    }
    EXPECT_EQ(counter(serial_kind_device_name), 0u);
    std::uint64_t value = 7;
    make_serial_number(serial_kind_device_name, 9, value);   // an unknown op
    EXPECT_EQ(value, 7u);
}

// Each new address is handed out after the whole state, the address given
// in it, has replaced the store's file in one write; a pooled address is in
// the record already and writes nothing; a range used up gives none.
TEST_F(counters_test, taking_an_address_saves_the_whole_state_before_it_is_given)
{
    ASSERT_EQ(apply_bd_address_range(0x005A0D000010ull, 3), "");
    const auto section = [] {
        std::string text;
        for (const char* key : {"Start", "Count", "Next", "Left", "Spans"})
            text += std::string(key) + "=" + platform::settings_read_string("BtAddressesGiven", key, "<none>") + " ";
        return text;
    };
    EXPECT_EQ(section(), "Start=005A0D000010 Count=3 Next=005A0D000010 Left=3 Spans= ");
    EXPECT_EQ(take(serial_kind_bd_address), 0x005A0D000010ull);
    EXPECT_EQ(section(), "Start=005A0D000010 Count=3 Next=005A0D000011 Left=2 Spans=005A0D000010-005A0D000010 ");
    EXPECT_EQ(take(serial_kind_bd_address), 0x005A0D000011ull);
    EXPECT_EQ(get_btaddr_setting(1), 0x005A0D000012ull) << "Current shows the next address";

    // A pooled address writes nothing.
    run(serial_kind_bd_address, serial_op_release, 0x005A0D000011ull);
    const std::string file = zv_test::scratch_dir::read(platform::settings_store_file());
    EXPECT_EQ(take(serial_kind_bd_address), 0x005A0D000011ull);
    EXPECT_EQ(zv_test::scratch_dir::read(platform::settings_store_file()), file);

    EXPECT_EQ(take(serial_kind_bd_address), 0x005A0D000012ull);
    EXPECT_EQ(section(), "Start=005A0D000010 Count=3 Next=005A0D000013 Left=0 Spans=005A0D000010-005A0D000012 ");
    const value_take none = hand_out(dut_value::bd_address);
    EXPECT_FALSE(none.given);
    EXPECT_EQ(none.failure, "No Bluetooth address is left in the range 00:5A:0D:00:00:10 to 00:5A:0D:00:00:12");
    EXPECT_EQ(take(serial_kind_bd_address), all_ones);
}

// Every address given joins the record at once, as ascending spans with
// neighbours joined; the record outlives the program and every range.
TEST_F(counters_test, the_addresses_given_are_kept_merged_in_the_store)
{
    const auto take_from = [](std::uint64_t first, std::uint32_t count) {
        ASSERT_EQ(apply_bd_address_range(first, count), "");
        for (std::uint32_t i = 0; i < count; ++i)
            take(serial_kind_bd_address);
    };
    const auto record = [] { return platform::settings_read_string("BtAddressesGiven", "Spans", "<none>"); };
    EXPECT_TRUE(bd_addresses_given().empty());
    take_from(0x100, 3);
    take_from(0x200, 1);
    take_from(0x0FE, 2);   // ends where the first span begins
    const std::vector<address_span> given{{0x0FE, 0x103}, {0x200, 0x201}};
    EXPECT_EQ(bd_addresses_given(), given);
    EXPECT_EQ(record(), "0000000000FE-000000000102,000000000200-000000000200");
    // A pooled address taken again is given already: the record stays.
    run(serial_kind_bd_address, serial_op_release, 0x0FE);
    EXPECT_EQ(take(serial_kind_bd_address), 0x0FEu);
    EXPECT_EQ(record(), "0000000000FE-000000000102,000000000200-000000000200");

    zvbttool::benchrun::reset_station_store_for_tests();
    EXPECT_EQ(bd_addresses_given(), given) << "the next start of the program";
}

TEST_F(counters_test, the_log_serial_number)
{
    std::uint64_t value = 41;
    access_serial_num(serial_op_set, value);
    value = 0;
    access_serial_num(serial_op_get, value);
    EXPECT_EQ(value, 41u);
    access_serial_num(serial_op_take, value);
    EXPECT_EQ(value, 41u);
    access_serial_num(serial_op_get, value);
    EXPECT_EQ(value, 42u);
    value = 5;
    access_serial_num(3, value);
    EXPECT_EQ(value, 5u);
    value = all_ones;
    access_serial_num(serial_op_set, value);
    access_serial_num(serial_op_take, value);
    EXPECT_EQ(value, all_ones) << "none given";
    access_serial_num(serial_op_get, value);
    EXPECT_EQ(value, all_ones) << "no take wraps to 0";
    dc_remove_element(SI64_SERIAL_NUM);
    access_serial_num(serial_op_get, value);
    EXPECT_EQ(value, all_ones);
}

// Each row's S/N leaves the next one in the settings file before it is
// given; a settings folder that takes no file gives none, saying why, and
// the S/N stays the next one until the file takes it. The number a start
// goes on from is the greater of that one and the sealed one, and APPLY's
// catch-up writes only when the file is behind.
TEST_F(counters_test, a_log_serial_number_taken_leaves_the_next_one_in_the_settings_file)
{
    const auto stored_next = [] { return platform::settings_read_value("NEXT_SERIAL_NUM").value_or("<none>"); };
    std::uint64_t value = 41;
    access_serial_num(serial_op_set, value);
    EXPECT_EQ(stored_log_serial_number(), std::nullopt) << "a set alone writes nothing";
    EXPECT_EQ(catch_up_log_serial_number(), "");
    EXPECT_EQ(stored_next(), "41") << "a file behind the S/N catches up";

    const value_take first = hand_out(dut_value::log_serial);
    EXPECT_EQ(first.value, 41u);
    EXPECT_EQ(first.failure, "");
    EXPECT_EQ(stored_next(), "42");
    access_serial_num(serial_op_take, value);
    EXPECT_EQ(value, 42u);
    EXPECT_EQ(stored_next(), "43");
    EXPECT_EQ(stored_log_serial_number(), 43u);
    ASSERT_EQ(platform::settings_write_value("SI64_SERIAL_NUM", "50"), 0);
    EXPECT_EQ(stored_log_serial_number(), 50u) << "a greater sealed S/N";
    ASSERT_EQ(platform::settings_write_value("SI64_SERIAL_NUM", "12"), 0);
    EXPECT_EQ(stored_log_serial_number(), 43u) << "a smaller sealed S/N";

    // The settings folder takes no file: a file stands at its name.
    std::filesystem::remove_all(platform::settings_store_file().parent_path());
    std::ofstream(platform::settings_store_file().parent_path()) << "not a folder";
    const value_take unsaved = hand_out(dut_value::log_serial);
    EXPECT_FALSE(unsaved.given);
    const std::string named = "Cannot save the log's next S/N 44 to " + platform::settings_store_file().string() + ": ";
    EXPECT_EQ(unsaved.failure.rfind(named, 0), 0u) << unsaved.failure;
    EXPECT_GT(unsaved.failure.size(), named.size()) << "and why";
    access_serial_num(serial_op_take, value);
    EXPECT_EQ(value, all_ones) << "no row gets an S/N";
    EXPECT_EQ(catch_up_log_serial_number().rfind("Cannot save the log's next S/N 43 to ", 0), 0u)
        << "the number stays the next one";
    std::filesystem::remove(platform::settings_store_file().parent_path());
    const value_take taken = hand_out(dut_value::log_serial);
    EXPECT_TRUE(taken.given);
    EXPECT_EQ(taken.value, 43u) << "once the file takes it";
}

// The next S/N reads as decimal digits alone, at most 20 of them, below all
// ones: every S/N the station writes reads, and nothing else does. The
// value is taken as the store's lookup gives it (blanks around it and one
// pair of quotes removed).
TEST_F(counters_test, the_stored_next_sn_reads_only_as_digits_below_all_ones)
{
    const struct {
        const char* text;
        std::optional<std::uint64_t> next;   // nothing: it does not read
    } rows[] = {
        {"0", 0},
        {"18446744073709551614", all_ones - 1},
        {"00000000000000000007", 7},
        {" 14 ", 14},
        {"\"14\"", 14},
        {"18446744073709551615", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"000000000000000000007", std::nullopt},
        {"1O", std::nullopt},
        {"+7", std::nullopt},
        {"-7", std::nullopt},
        {"1 4", std::nullopt},
        {"0x7", std::nullopt},
        {"", std::nullopt},
    };
    const std::string store = platform::settings_store_file().string();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        std::filesystem::create_directories(platform::settings_store_file().parent_path());
        std::ofstream(platform::settings_store_file(), std::ios::binary | std::ios::trunc)
            << "[Benchrun2]\r\nNEXT_SERIAL_NUM=" << row.text << "\r\n";
        const next_serials_reading reading = stored_next_serials();
        EXPECT_EQ(reading.next, row.next);
        if (row.next) {
            EXPECT_EQ(reading.unreadable, "");
            continue;
        }
        EXPECT_EQ(reading.unreadable, "The log's next S/N in " + store + " cannot be read: [Benchrun2] NEXT_SERIAL_NUM=" +
                                          row.text + ": not an S/N of at most 20 decimal digits below "
                                                     "18446744073709551615");
    }
    std::filesystem::remove(platform::settings_store_file());
    EXPECT_EQ(stored_next_serials().next, std::nullopt) << "no file";
    EXPECT_EQ(stored_next_serials().unreadable, "");
}

// A settings file over the bound an INI file may hold (sparse here) is
// refused by both readers of the station's own values, naming its size.
TEST_F(counters_test, a_settings_file_over_the_ini_bound_is_named_by_its_readers)
{
    const std::filesystem::path file = platform::settings_store_file();
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << "[Benchrun2]\r\nNEXT_SERIAL_NUM=7\r\n";
    std::filesystem::resize_file(file, 262144000);
    const std::string why = "a file of 262,144,000 bytes, over the 8 MiB an INI file may hold";
    EXPECT_EQ(read_bt_address_range(file).unreadable,
              "The record of the Bluetooth addresses given in " + file.string() + " cannot be read: " + why);
    const next_serials_reading reading = stored_next_serials();
    EXPECT_EQ(reading.unreadable, "The log's next S/N in " + file.string() + " cannot be read: " + why);
    EXPECT_EQ(reading.next, std::nullopt);
    std::filesystem::remove(file);
}

TEST_F(counters_test, eight_threads_never_get_one_number_twice)
{
    run(serial_kind_device_name, serial_op_set, 1000);
    std::uint64_t zero = 0;
    access_serial_num(serial_op_set, zero);
    constexpr int threads = 8;
    constexpr int rounds = 200;
    std::vector<std::vector<std::uint64_t>> names(threads), serials(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t, &names, &serials] {
            for (int i = 0; i < rounds; ++i) {
                std::uint64_t value = 0;
                make_serial_number(serial_kind_device_name, serial_op_take, value);
                names[t].push_back(value);
                // Every other number fails its DUT and goes back for someone else.
                if (i % 2 == 0) {
                    make_serial_number(serial_kind_device_name, serial_op_commit, value);
                } else {
                    make_serial_number(serial_kind_device_name, serial_op_release, value);
                    make_serial_number(serial_kind_device_name, serial_op_take, value);
                    make_serial_number(serial_kind_device_name, serial_op_commit, value);
                    names[t].back() = value;
                }
                access_serial_num(serial_op_take, value);
                serials[t].push_back(value);
            }
        });
    }
    for (auto& worker : workers)
        worker.join();
    std::set<std::uint64_t> name_set, serial_set;
    for (int t = 0; t < threads; ++t) {
        name_set.insert(names[t].begin(), names[t].end());
        serial_set.insert(serials[t].begin(), serials[t].end());
    }
    EXPECT_EQ(name_set.size(), static_cast<std::size_t>(threads * rounds));
    EXPECT_EQ(serial_set.size(), static_cast<std::size_t>(threads * rounds));
    EXPECT_EQ(*serial_set.rbegin(), static_cast<std::uint64_t>(threads * rounds - 1));
    EXPECT_EQ(counter(serial_kind_device_name), 1000u + threads * rounds);
}

}  // namespace
