// APPLY's address range (step 999) over a station's life: the range typed,
// addresses handed to DUTs, the program started again from its settings
// file, and the file's record of the addresses given.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "benchrun/apply/apply_engine.h"
#include "benchrun/apply/password.h"
#include "benchrun/apply/recording_host.h"
#include "benchrun/core/bt_address.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/env_settings.h"
#include "benchrun/core/msf_records.h"
#include "benchrun/core/own_values.h"
#include "benchrun/core/serial_counters.h"
#include "benchrun/core/own_values_file.h"
#include "benchrun/core/own_values_store.h"
#include "benchrun/core/station_hold.h"
#include "benchrun/core/station_settings_lock.h"
#include "benchrun/core/store_fixture.h"
#include "benchrun/core/store_reset.h"
#include "benchrun/instruments/pkx/pkx_ats.h"
#include "benchrun/sites/site_binding.h"
#include "support/descriptor_limit.h"
#include "support/eventually.h"
#include "support/file_size_limit.h"
#include "support/scratch_dir.h"
#include "support/thread_virtual_clock.h"
#include "zvbttool/platform/clock.h"
#include "zvbttool/platform/settings_store.h"
#include "zvbttool/platform/whole_file.h"
#include "zvbttool/util/fixed_settings.h"
#include "zvbttool/util/sha256.h"

namespace test_address_steps {

using namespace zvbttool;
using namespace zvbttool::benchrun;
using namespace std::chrono_literals;

constexpr std::uint64_t all_ones = ~std::uint64_t{0};
constexpr std::uint64_t typed_start = 0x001122340000ull;
constexpr std::uint32_t typed_count = 4;
const std::string refused_prefix = "Get BT Address Information Failed\r\nPlease to check \"BT ADDRESS\" setting\r\n";

platform::local_date_type fixed_date() { return {2026, 3, 4, 5, 6, 7, 0}; }

// A settings file as an editor left it, and the text its refusal names.
struct edited_file {
    const char* name;
    std::string text;
    std::string named;
};

// The text with the first from replaced by to, as an editor changed it.
std::string edited(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The settings file replaced by text, as another program saves it: a new
// file renamed onto its name.
void replace_store(const std::string& text);

class address_range_apply : public zv_test::station_store_test {
protected:
    address_range_apply() : previous_date(platform::set_date_source(fixed_date))
    {
        fixed_setting_reset(fixed_setting_seal_constant);
        script = folder.write("product.msf", "PRODUCTNAME demo\r\nITEM 1 RETRY 0\r\nENDS 1234\r\n");
        station_defaults();
    }
    ~address_range_apply() override { platform::set_date_source(previous_date); }

    void station_defaults()
    {
        init_datacenter_defaults();
        dc_set_string(STRI_MSF_PATH, script.string());
        dc_set_string(PRODUCT_NAME, "Speaker");
        dc_set_string(STRI_LOGGER_PATH, folder.path().string());
        dc_set_size(SIZE_BTADDR_TYPE, 0);
        engine.context().script.items[250] = "";
    }

    // The program started again: the store read anew, the saved settings
    // loaded; a station that held its settings folder holds it again (its
    // own file read anew).
    bool restart()
    {
        holder.reset();
        reset_station_store_for_tests();
        if (holds_folder)
            holder = std::make_unique<held_station>();
        station_defaults();
        return load_env_settings();
    }

    // The station as the program runs it: its settings folder held, so it
    // keeps its own file (own_values_file.h) beside the settings file.
    struct held_station {
        held_station() : settings(lock_station_settings()), saves(settings)
        {
            EXPECT_TRUE(settings.lock.held()) << settings.refusal << settings.unsaved;
        }
        station_settings_lock settings;
        station_saves_scope saves;
    };
    std::unique_ptr<held_station> holder;
    bool holds_folder = false;

    // From now on the station holds its settings folder, from a start.
    bool hold_folder()
    {
        holds_folder = true;
        return restart();
    }
    // A station that never ran on this rig, holding its folder, its
    // settings saved and the range of count addresses from typed_start
    // applied.
    void new_station_holding_its_folder(std::uint32_t count)
    {
        (void)hold_folder();
        new_station();
        ASSERT_TRUE(save_env_settings().written);
        ASSERT_EQ(apply(typed_start, count), "");
    }
    // A kill: the station ends at once, no close, no save.
    void kill() { holder.reset(); }

    // Another station of the line, on the config folder under root, started
    // (this one ended first: one station runs in the process at a time).
    void start_on(const std::filesystem::path& root)
    {
        kill();
        (void)platform::set_settings_store_root(root);
        (void)restart();
    }


    static std::filesystem::path own_file() { return own_values_file_of(platform::settings_store_file()); }

    // A station that never ran on this rig: neither its settings file nor
    // its own file there.
    void new_station()
    {
        std::filesystem::remove(platform::settings_store_file());
        std::filesystem::remove(own_file());
        (void)restart();
    }

    // The range typed on the BT ADDRESS page and APPLY's last step; an APPLY
    // whose steps ran through ends as it does in the station (the settings
    // saved, the holds an APPLY ends ended).
    std::string apply(std::uint64_t start, std::uint32_t count)
    {
        dc_set_size64(SI64_BTADDR_START_ADDR, start);
        dc_set_size(SIZE_BTADDR_COUNT, count);
        std::string result = engine.step_finish(999);
        saved_at_end.clear();
        if (result.empty()) {
            engine.context().applied = true;
            saved_at_end = engine.on_finish_timer().save_problems;
        }
        return result;
    }
    // What the last APPLY's save of the settings had to show; empty when written.
    std::string saved_at_end;

    static std::uint64_t shown_start() { return get_btaddr_setting(0); }
    static std::uint32_t shown_count()
    {
        std::uint32_t count = 0;
        EXPECT_TRUE(dc_get_size(SIZE_BTADDR_COUNT, count));
        return count;
    }

    static std::uint64_t take()
    {
        std::uint64_t address = 0;
        make_serial_number(serial_kind_bd_address, serial_op_take, address);
        return address;
    }
    static void settle(std::uint64_t address, bool passed)
    {
        make_serial_number(serial_kind_bd_address, passed ? serial_op_commit : serial_op_release, address);
    }

    // Every address and S/N the stations of a test gave to passing DUTs:
    // give hands out count of each, none given twice.
    struct given_values {
        std::set<std::uint64_t> addresses;
        std::set<std::uint64_t> serials;
        std::set<std::uint64_t> names;
        std::set<std::uint64_t> accessories;
        // One value of the kind to a passing DUT.
        void give_one(dut_value kind)
        {
            if (kind == dut_value::bd_address) {
                const std::uint64_t address = take();
                settle(address, true);
                EXPECT_TRUE(addresses.insert(address).second) << "an address given twice: " << address;
                return;
            }
            const value_take value = hand_out(kind);
            ASSERT_TRUE(value.given) << value.failure;
            std::uint64_t number = value.value;
            if (kind == dut_value::log_serial) {
                EXPECT_TRUE(serials.insert(number).second) << "a log S/N given twice: " << number;
                return;
            }
            const bool name = kind == dut_value::device_name_sn;
            make_serial_number(name ? serial_kind_device_name : serial_kind_accessory, serial_op_commit, number);
            EXPECT_TRUE((name ? names : accessories).insert(number).second) << "an S/N given twice: " << number;
        }
        void give(int count)
        {
            for (int i = 0; i < count; ++i) {
                give_one(dut_value::bd_address);
                give_one(dut_value::log_serial);
            }
        }
        // give, and a device name's and an accessory's S/N to each DUT too.
        void give_all(int count)
        {
            for (int i = 0; i < count; ++i) {
                give(1);
                give_one(dut_value::device_name_sn);
                give_one(dut_value::accessory_sn);
            }
        }
        // Past the last values given of a kind: one past the highest.
        static std::uint64_t past(const std::set<std::uint64_t>& values)
        {
            return values.empty() ? 0 : *values.rbegin() + 1;
        }
    };

    // Each next value typed on the pages before the first DUT (a range of
    // count addresses from address; the log's, the device name's and the
    // accessory's S/N), then APPLY.
    std::string apply_typed(std::uint64_t address, std::uint32_t count, std::uint64_t serial, std::uint64_t name,
                            std::uint64_t accessory)
    {
        access_serial_num(serial_op_set, serial);
        make_serial_number(serial_kind_device_name, serial_op_set, name);
        make_serial_number(serial_kind_accessory, serial_op_set, accessory);
        return apply(address, count);
    }

    // The remedy a box gives a second station, followed as written: a
    // Bluetooth address range that no other station uses, outside the first
    // station's, and S/Ns (the log's, the device name's, the accessory's)
    // from a block of their own, typed on the pages, then APPLY. Then 20
    // DUTs on it, and 20 on the first station (its root first), which
    // starts with no box and APPLY as shown.
    void both_stations_give_once_the_second_has_a_block(given_values& given, const std::filesystem::path& first)
    {
        ASSERT_EQ(apply_typed(0x001122350000ull, 20, 1000, 1000, 1000), "");
        given.give_all(20);
        start_on(first);
        EXPECT_EQ(own_values_start_notices(), std::vector<std::string>{});
        ASSERT_EQ(apply(shown_start(), shown_count()), "");
        given.give_all(20);
    }

    // A station that never ran on its root, holding its folder: the range
    // of 100 addresses from typed_start applied, duts DUTs given every kind,
    // then closed (its settings saved).
    void station_that_gave(given_values& given, int duts)
    {
        ASSERT_NO_FATAL_FAILURE(new_station_holding_its_folder(100));
        given.give_all(duts);
        ASSERT_TRUE(save_env_settings().written) << "the close";
    }

    // Two stations of the line, each on its own root: ours, the range of
    // 100 addresses from typed_start applied, gave 2 DUTs every kind and
    // closed; theirs, typed the S/N block 1000 and applied the range
    // 00:11:22:50:00:00 x 100, gave 3 DUTs every kind and closed, sealing
    // its S/Ns 1003. Its settings file as it left it; ours not started.
    std::string another_station_gave_from_a_block(given_values& given, const std::filesystem::path& ours,
                                                  const std::filesystem::path& theirs)
    {
        start_on(ours);
        station_that_gave(given, 2);
        start_on(theirs);
        new_station_holding_its_folder(1);
        EXPECT_EQ(apply_typed(0x001122500000ull, 100, 1000, 1000, 1000), "");
        given.give_all(3);
        EXPECT_TRUE(save_env_settings().written) << "the other station's close";
        return file_bytes();
    }

    // The range 00:11:22:34:00:00 x 20 gives 3 DUTs of every kind, a copy
    // of the settings file is taken, the range 00:11:22:35:00:00 x 10 gives
    // 2 more, the station is closed and the copy put back by a rename; the
    // station started on it.
    void backup_of_an_earlier_range_put_back(given_values& given)
    {
        ASSERT_NO_FATAL_FAILURE(new_station_holding_its_folder(20));
        given.give_all(3);
        ASSERT_TRUE(save_env_settings().written);
        const std::string copy = file_bytes();
        ASSERT_EQ(apply(0x001122350000ull, 10), "");
        given.give_all(2);
        ASSERT_TRUE(save_env_settings().written) << "the close";
        kill();
        replace_store(copy);
        ASSERT_TRUE(restart());
    }

    // The own file damaged while the station was closed: a NUL at byte 41.
    static void own_file_with_a_nul()
    {
        std::string text = zv_test::scratch_dir::read(own_file());
        std::ofstream(own_file(), std::ios::binary | std::ios::trunc) << text.replace(40, 1, std::string(1, '\0'));
    }

    static std::string section_text(const char* key)
    {
        return platform::settings_read_string("BtAddressesGiven", key, "<none>");
    }

    // Whether the settings file holds the record's mark.
    static bool marked() { return platform::settings_read_value(bd_address_record_mark_value).has_value(); }

    // The settings file holding text alone, as an editor left it.
    static void write_store(const std::string& text)
    {
        std::filesystem::create_directories(platform::settings_store_file().parent_path());
        std::ofstream(platform::settings_store_file(), std::ios::binary) << text;
    }

    // The settings file as it stands.
    static std::string file_bytes() { return zv_test::scratch_dir::read(platform::settings_store_file()); }

    // The file a station killed after its rows left: the settings sealed at
    // the APPLY of a range with S/N 0, three addresses and seven S/Ns (0 to
    // 6) given since, so the next S/N is 7.
    std::string killed_after_seven_rows()
    {
        new_station();
        EXPECT_TRUE(save_env_settings().written);
        EXPECT_EQ(apply(typed_start, 20), "");
        for (int i = 0; i < 3; ++i)
            settle(take(), true);
        for (int row = 0; row < 7; ++row)
            EXPECT_EQ(hand_out(dut_value::log_serial).failure, "");
        return file_bytes();
    }

    // A record that does not read, the program started on it: every APPLY
    // that would hand out addresses (the typed range, another) is refused
    // naming the file and the text named, no address is given, a mode that
    // gives none applies, and the file stays byte for byte. With own (a
    // fault of the mark or of the log's next S/N, named is the whole fault)
    // every text is that fault under the lead-in of the value at fault: the
    // start says so too, APPLY with the log on is refused in that mode as
    // well, and a save of the settings (the close's) leaves the file as it
    // stands. With joined_to (the line joined to that sealed value's line)
    // that save is refused, naming the value and the fault, and writes
    // nothing.
    void expect_refused_and_kept(const std::string& named, own_value own = own_value::none,
                                 const std::string& joined_to = {})
    {
        const std::string before = file_bytes();
        (void)restart();
        // The fault under the lead-in of the value at fault, wherever it is
        // announced: the S/N's own for the S/N's, else the record's.
        const std::string named_file =
            (own == own_value::next_serial ? "The log's next S/N in " : "The record of the Bluetooth addresses given in ") +
            platform::settings_store_file().string() + " cannot be read: ";
        if (own != own_value::none) {
            const env_settings_save saved = save_env_settings();
            if (joined_to.empty()) {
                ASSERT_TRUE(saved.written);
            } else {
                EXPECT_EQ(saved.failure, "Cannot save the settings to " + platform::settings_store_file().string() +
                                             " while its value " + joined_to +
                                             " holds a line of the station's own values, which the save would "
                                             "replace\n" + named_file + named);
            }
            EXPECT_EQ(file_bytes(), before) << "a save of the settings (the close's) leaves the file";
        }
        using range = std::pair<std::uint64_t, std::uint32_t>;
        for (const auto& [start, count] : {range{typed_start, typed_count}, range{0x001122500000ull, 10u}}) {
            const std::string result = apply(start, count);
            if (own != own_value::none) {
                EXPECT_EQ(result, refused_prefix + named_file + named);
                continue;
            }
            EXPECT_EQ(result.rfind(refused_prefix + named_file, 0), 0u) << result;
            EXPECT_NE(result.find(named), std::string::npos) << result;
        }
        EXPECT_EQ(take(), all_ones);
        dc_set_size(SIZE_BTADDR_TYPE, 5);   // FIX ADDR
        if (own != own_value::none) {
            EXPECT_EQ(log_serial_start_refusal(), named_file + named);
            const std::string result = engine.step_finish(999);
            EXPECT_EQ(result.rfind(named_file, 0), 0u) << result;
            EXPECT_NE(result.find(named), std::string::npos) << result;
            dc_set_bool(BOOL_ENABLE_LOGGER, false);
        }
        EXPECT_EQ(engine.step_finish(999), "");
        dc_set_bool(BOOL_ENABLE_LOGGER, true);
        dc_set_size(SIZE_BTADDR_TYPE, 0);
        EXPECT_EQ(file_bytes(), before) << "nothing rewrote the record";
    }

    // text with entries of [Benchrun2] set and keys removed, as another
    // program edits the file.
    static std::string with_values(const std::string& text, const std::vector<platform::ini_entry>& set,
                                   const std::vector<std::string>& removed = {})
    {
        platform::ini_document document = platform::ini_document::parse(text);
        for (const platform::ini_entry& entry : set)
            document.set(platform::settings_values_section, entry.key, entry.value);
        for (const std::string& key : removed)
            (void)document.remove(platform::settings_values_section, key);
        return document.serialize();
    }

    // The files as the last release leaves them, the station closed: the
    // settings file without the values' generation, the own file of form 2.
    static void as_the_last_release_left_them()
    {
        replace_store(with_values(file_bytes(), {}, {"VALUES_GENERATION"}));
        const own_values_file_reading own = parse_own_values_file(own_file(), zv_test::scratch_dir::read(own_file()));
        ASSERT_EQ(own.unreadable, "");
        std::ofstream(own_file(), std::ios::binary | std::ios::trunc)
            << own_values_file_text_of_form_2(own.values, *own.written_in);
    }

    // The values' generation the settings file holds; nothing where none.
    static std::optional<std::uint64_t> generation_in_file()
    {
        const auto document = platform::settings_store_load();
        return document ? read_values_generation(*document) : std::nullopt;
    }

    // The station's next values of each S/N kind: the log's, the device
    // name's, the accessory's.
    static std::array<std::uint64_t, 3> next_serials()
    {
        std::array<std::uint64_t, 3> next{};
        access_serial_num(serial_op_get, next[0]);
        make_serial_number(serial_kind_device_name, serial_op_get, next[1]);
        make_serial_number(serial_kind_accessory, serial_op_get, next[2]);
        return next;
    }

    zv_test::recording_host host;
    apply_engine engine{host};
    zv_test::scratch_dir folder;
    std::filesystem::path script;
    platform::date_source previous_date;
};

// A range applied and the station closed before any DUT took an address
// from it: the next start gives from that range, not from the one before.
TEST_F(address_range_apply, a_range_applied_and_closed_before_any_dut_is_where_the_next_start_gives)
{
    ASSERT_EQ(apply(typed_start, typed_count), "");
    for (std::uint64_t address : {typed_start, typed_start + 1}) {
        ASSERT_EQ(take(), address);
        settle(address, true);
    }
    constexpr std::uint64_t renewed = 0x001122360000ull;
    ASSERT_EQ(apply(renewed, 40), "");

    ASSERT_TRUE(restart());
    EXPECT_EQ(shown_start(), renewed);
    EXPECT_EQ(shown_count(), 40u);
    EXPECT_EQ(get_btaddr_setting(1), renewed) << "Current";
    ASSERT_EQ(apply(shown_start(), shown_count()), "");
    EXPECT_EQ(take(), renewed);
}

// The address space ends at FF:FF:FF:FF:FF:FF: a range that runs past it is
// refused, saying so; one that ends on it gives its addresses and then none.
TEST_F(address_range_apply, a_range_ends_at_the_last_address)
{
    const struct {
        std::uint64_t start;
        std::uint32_t count;
        const char* refusal;
        std::vector<std::uint64_t> given;
    } rows[] = {
        {0xFFFFFFFFFFFEull, 4, "The range of 4 addresses from FF:FF:FF:FF:FF:FE runs past the last address "
                               "FF:FF:FF:FF:FF:FF", {}},
        {0xFFFFFFFFFFFFull, 2, "The range of 2 addresses from FF:FF:FF:FF:FF:FF runs past the last address "
                               "FF:FF:FF:FF:FF:FF", {}},
        {0xFFFFFFFFFFFEull, 2, "", {0xFFFFFFFFFFFEull, 0xFFFFFFFFFFFFull}},
        {0xFFFFFFFFFFFFull, 1, "", {0xFFFFFFFFFFFFull}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.count);
        new_station();
        const std::string result = apply(row.start, row.count);
        if (*row.refusal != '\0') {
            EXPECT_EQ(result, refused_prefix + row.refusal);
            EXPECT_EQ(take(), all_ones);
            continue;
        }
        ASSERT_EQ(result, "");
        std::vector<std::uint64_t> given;
        for (std::uint64_t address = take(); address != all_ones && given.size() <= row.count; address = take()) {
            given.push_back(address);
            settle(address, true);
        }
        EXPECT_EQ(given, row.given);
        ASSERT_TRUE(restart());
        EXPECT_EQ(shown_count(), 0u) << "the page shows the range used up";
    }
}

// A record of the addresses given that does not read is never dropped nor
// rewritten: every APPLY that would hand out addresses (the same range
// again too) is refused naming the file and the text, no address is given,
// and the text stays until it is corrected. A mode that gives no address
// applies.
TEST_F(address_range_apply, a_record_that_does_not_read_refuses_every_range_and_stays_as_it_is)
{
    using keys = std::vector<std::pair<const char*, const char*>>;
    const struct {
        const char* name;
        keys section;
        const char* named;   // the text the refusal names
    } rows[] = {
        {"a part that is no span", {{"Spans", "001122330000-001122330001,junk"}}, "\"junk\" is no span"},
        {"a span past the last address", {{"Spans", "001122330000-1000000000000"}}, "001122330000-1000000000000"},
        {"a span backwards", {{"Spans", "001122330002-001122330000"}}, "001122330002-001122330000"},
        {"next past the range",
         {{"Start", "001122340000"}, {"Count", "4"}, {"Next", "001122340005"}, {"Left", "0"}, {"Spans", ""}},
         "Next=001122340005"},
        {"more left than the range holds",
         {{"Start", "001122340000"}, {"Count", "4"}, {"Next", "001122340001"}, {"Left", "4"},
          {"Spans", "001122340000-001122340000"}},
         "Left=4"},
        {"next among the addresses given",
         {{"Start", "001122340000"}, {"Count", "4"}, {"Next", "001122340001"}, {"Left", "3"},
          {"Spans", "001122340000-001122340001"}},
         "Next=001122340001: an address given already"},
        {"a range past the last address",
         {{"Start", "FFFFFFFFFFFE"}, {"Count", "4"}, {"Next", "FFFFFFFFFFFE"}, {"Left", "4"}, {"Spans", ""}},
         "runs past the last address"},
        {"a span ahead of next",
         {{"Start", "001122550000"}, {"Count", "10"}, {"Next", "001122550004"}, {"Left", "6"},
          {"Spans", "001122550000-001122550003,001122550006-001122550006"}},
         "the span 001122550006-001122550006 holds addresses of the range still to give (6 from 001122550004 on)"},
        {"a span widened past next",
         {{"Start", "001122550000"}, {"Count", "10"}, {"Next", "001122550004"}, {"Left", "6"},
          {"Spans", "001122540000-001122550003,001122550009-001122560000"}},
         "the span 001122550009-001122560000 holds addresses of the range still to give"},
        {"a count that is no number",
         {{"Start", "001122340000"}, {"Count", "4x"}, {"Next", "001122340000"}, {"Left", "4"}, {"Spans", ""}},
         "Count=4x"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        new_station();
        for (const auto& [key, text] : row.section)
            ASSERT_EQ(platform::settings_write_string("BtAddressesGiven", key, text), 0);
        expect_refused_and_kept(row.named);
        for (const auto& [key, text] : row.section)
            EXPECT_EQ(section_text(key), text) << key;
    }

    // Corrected, the record reads and the range applies.
    ASSERT_EQ(platform::settings_write_string("BtAddressesGiven", "Count", "4"), 0);
    (void)restart();
    EXPECT_EQ(apply(typed_start, typed_count), "");
    EXPECT_EQ(take(), typed_start);
}

// The address is given only once the settings file holds it as given; an
// APPLY whose range cannot be saved is refused, naming the file and why.
TEST_F(address_range_apply, a_save_that_fails_gives_no_address)
{
    ASSERT_EQ(apply(typed_start, typed_count), "");
    {
        zv_test::file_size_limit limit(16);
        EXPECT_EQ(take(), all_ones);
        EXPECT_EQ(engine.step_finish(999), refused_prefix + "Cannot save the Bluetooth address range to " +
                                               platform::settings_store_file().string() + ": File too large");
    }
    EXPECT_EQ(take(), typed_start) << "the address no DUT got is the next one given";
    ASSERT_TRUE(restart());
    EXPECT_EQ(shown_start(), typed_start + 1);
}

// A record of the earlier form (only Spans in the section, the next address
// and the count left as registry values) with a span further inside the
// range than the one the next address moves past does not read either.
TEST_F(address_range_apply, an_earlier_record_with_a_span_ahead_of_the_next_address_does_not_read)
{
    const auto decimal = [](std::uint64_t value) { return std::to_string(value); };
    new_station();
    ASSERT_EQ(platform::settings_write_values({{"SI64_BTADDR_START_ADDR", decimal(0x001122550000ull)},
                                               {"SIZE_BTADDR_COUNT", "10"},
                                               {"SI64_BTADDR_CURRENT_ADDR", decimal(0x001122550003ull)},
                                               {"SIZE_BTADDR_TEMP_COUNT", "7"}}),
              0);
    ASSERT_EQ(platform::settings_write_string("BtAddressesGiven", "Spans",
                                              "001122550000-001122550003,001122550006-001122550006"),
              0);
    expect_refused_and_kept("the span 001122550006-001122550006 holds addresses of the range still to give "
                            "(6 from 001122550004 on)");

    // The span holding the next address alone: the range goes on after it.
    ASSERT_EQ(platform::settings_write_string("BtAddressesGiven", "Spans", "001122550000-001122550003"), 0);
    (void)restart();
    ASSERT_EQ(apply(0x001122550000ull, 10), "");
    EXPECT_EQ(take(), 0x001122550004ull);
}

// The section holds what the station writes and nothing an INI lookup
// passes over: a second line of a key, a line without '=' (a value an
// editor wrapped), a key the record has not, or a second section of the
// name does not read, as any other text that does not read: the addresses
// behind it are never given again.
TEST_F(address_range_apply, a_record_with_text_no_key_takes_does_not_read)
{
    const std::string given = "001122340000-001122340001";
    const struct {
        const char* name;
        std::string text;    // the file's section, as an editor left it
        std::string named;   // the text the refusal names
    } rows[] = {
        {"a second Spans line after an empty one", "[BtAddressesGiven]\r\nSpans=\r\n\r\nSpans=" + given + "\r\n",
         "Spans=" + given + ": the key Spans is in the section a second time"},
        {"a key twice in two spellings",
         "[BtAddressesGiven]\r\nspans=" + given + "\r\nSPANS=001122340003-001122340003\r\n",
         "SPANS=001122340003-001122340003: the key SPANS is in the section a second time"},
        {"a Spans value wrapped onto a second line",
         "[BtAddressesGiven]\r\nSpans=001122340000-001122340000,\r\n001122340001-001122340001\r\n",
         "001122340001-001122340001: no KEY=VALUE line of Start, Count, Next, Left or Spans"},
        {"a key the record has not", "[BtAddressesGiven]\r\nSpans=" + given + "\r\nSpan=001122340003-001122340003\r\n",
         "Span=001122340003-001122340003: no KEY=VALUE line of Start, Count, Next, Left or Spans"},
        {"a second section of the name",
         "[BtAddressesGiven]\r\nSpans=\r\n[Other]\r\nA=1\r\n[ btaddressesgiven ]\r\nSpans=" + given + "\r\n",
         "is in the file 2 times"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        new_station();
        write_store(row.text);
        expect_refused_and_kept(row.named);
    }

    // Blank lines and comments are no entries: such a section reads.
    new_station();
    write_store("[BtAddressesGiven]\r\n; kept by hand\r\n\r\nSpans = " + given + "\r\n");
    (void)restart();
    EXPECT_EQ(apply(typed_start, typed_count), refused_prefix +
                                                  "The range 00:11:22:34:00:00 to 00:11:22:34:00:03 holds addresses "
                                                  "this station has given already: 00:11:22:34:00:00 to "
                                                  "00:11:22:34:00:01");
    ASSERT_EQ(apply(typed_start + 2, 2), "");
    EXPECT_EQ(take(), typed_start + 2);
}

// The station's own file in the present form (the rig's settings saved
// first, then a range applied and four addresses given), edited so that an
// INI lookup no longer finds the record whole: each shape is refused as any
// record that does not read, the file kept byte for byte, and put back as
// it was it reads and goes on after the four addresses.
TEST_F(address_range_apply, a_record_a_lookup_no_longer_finds_whole_does_not_read)
{
    new_station();
    ASSERT_TRUE(save_env_settings().written);
    ASSERT_EQ(apply(typed_start, 20), "");
    for (int i = 0; i < 4; ++i)
        settle(take(), true);
    const std::string written = file_bytes();
    const std::string header = "[BtAddressesGiven]\r\n";
    const std::string spans = "Spans=001122340000-001122340003\r\n";
    const std::string mark = "BTADDR_RECORD=BtAddressesGiven\r\n";
    const std::size_t section = written.find(header);
    ASSERT_NE(section, std::string::npos) << written;
    ASSERT_EQ(written.find('[', section + 1), std::string::npos) << "the record's section comes last";
    EXPECT_LT(written.find(mark), section) << written;
    const edited_file rows[] = {
        {"a note line beginning with '[' above Spans", edited(written, spans, "[checked by QA]\r\n" + spans),
         "[checked by QA] Spans=001122340000-001122340003: a key of the record outside its section "
         "[BtAddressesGiven]"},
        {"a misspelt header", edited(written, header, "[BtAmdressesGiven]\r\n"),
         "[BtAmdressesGiven] Start=001122340000: a key of the record outside its section [BtAddressesGiven] (a line "
         "that begins with '[' begins a section)\r\nThe file holds no section [BtAddressesGiven]: its header may be "
         "misspelt"},
        {"a byte-order mark before the header", edited(written, header, "\xEF\xBB\xBF" + header),
         "the line \"<EF BB BF>[BtAddressesGiven]\" begins no section: <EF BB BF> (a byte-order mark) stands "
         "before its '['"},
        {"text before the header", edited(written, header, "x" + header),
         "the line \"x[BtAddressesGiven]\" begins no section: x stands before its '['"},
        {"the section deleted from a file that holds the mark", written.substr(0, section),
         "the file holds no section [BtAddressesGiven], yet its mark BTADDR_RECORD in [Benchrun2] says"},
        {"the Spans line deleted", edited(written, spans, ""), "[BtAddressesGiven] holds no Spans line"},
        {"a key of the record in another section", written + "[Notes]\r\nCount=300\r\n",
         "[Notes] Count=300: a key of the record outside its section"},
        {"the header deleted from a file without the mark", edited(edited(written, mark, ""), header, ""),
         "[Benchrun2] Start=001122340000: a key of the record outside its section [BtAddressesGiven] (a line that "
         "begins with '[' begins a section)\r\nThe file holds no section [BtAddressesGiven]: its header may be "
         "misspelt"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        write_store(row.text);
        expect_refused_and_kept(row.named);

        write_store(written);
        (void)restart();
        ASSERT_EQ(apply(typed_start, 20), "") << "put back";
        EXPECT_EQ(take(), typed_start + 4);
    }
}

// The station's own values outside the seal (the record's mark and the
// log's next S/N) in the file a killed station left, edited so that the
// store's lookup no longer reads one as it stands (moved, or its '=' lost),
// or so that its text does not read: each shape is refused as a record that
// does not read, and with the log on APPLY is refused in every mode, naming
// the value at fault, so no row is written; the file stays byte for byte.
// Put back, it reads: the range goes on after the three addresses and the
// rows after S/N 6. Every line is looked at, comments and headers too: one
// that holds either name in its key part (a comment or a header whole),
// whatever stands before or after it, or in its value followed by '=' (the
// line joined to the one above), is a line of that value.
TEST_F(address_range_apply, the_stations_own_values_a_lookup_does_not_read_are_refused_until_corrected)
{
    const std::string written = killed_after_seven_rows();
    const std::string mark = "BTADDR_RECORD=BtAddressesGiven\r\n";
    const std::string next = "NEXT_SERIAL_NUM=7\r\n";
    const std::string record = written.substr(written.find("[BtAddressesGiven]"));
    ASSERT_NE(written.find(mark), std::string::npos) << written;
    ASSERT_NE(written.find(next), std::string::npos) << written;
    const std::string outside = ": a value of the station's own outside its section [Benchrun2] (a line that begins "
                                "with '[' begins a section)";
    const std::string second_section = ": a value in a second section [Benchrun2], which the station does not read (a "
                                       "line that begins with '[' begins a section)";
    const std::string no_serial = ": not an S/N of at most 20 decimal digits below 18446744073709551615";
    const std::string serial_not_read =
        ": a line of the value NEXT_SERIAL_NUM that the station does not read: it reads only a line "
        "NEXT_SERIAL_NUM=VALUE\r\nOnly the station's own line holds the name NEXT_SERIAL_NUM, in any letter case: a "
        "note or another line must not.";
    const std::string mark_not_read =
        ": a line of the value BTADDR_RECORD that the station does not read: it reads only a line BTADDR_RECORD=VALUE"
        "\r\nOnly the station's own line holds the name BTADDR_RECORD, in any letter case: a note or another line "
        "must not.";
    constexpr own_value of_mark = own_value::mark;
    constexpr own_value of_serial = own_value::next_serial;
    struct refused_row {
        std::string name;
        std::string text;
        std::string named;
        own_value own;         // the value at fault
        bool joined = false;   // to a sealed value's line
    };
    std::vector<refused_row> rows = {
        {"a note line beginning with '[' above the S/N", edited(written, next, "[checked by QA]\r\n" + next),
         "[checked by QA] NEXT_SERIAL_NUM=7" + outside, of_serial},
        {"a note line beginning with '[' above the mark", edited(written, mark, "[checked by QA]\r\n" + mark),
         "[checked by QA] BTADDR_RECORD=BtAddressesGiven" + outside, of_mark},
        {"that note, and the record's section deleted",
         edited(edited(written, mark, "[checked by QA]\r\n" + mark), record, ""),
         "[checked by QA] BTADDR_RECORD=BtAddressesGiven" + outside, of_mark},
        {"a second [Benchrun2] header above the S/N", edited(written, next, "[Benchrun2]\r\n" + next),
         "[Benchrun2] NEXT_SERIAL_NUM=7" + second_section, of_serial},
        {"a second [Benchrun2] header above the mark", edited(written, mark, "[ benchrun2 ]\r\n" + mark),
         "[benchrun2] BTADDR_RECORD=BtAddressesGiven" + second_section, of_mark},
        {"the S/N copied into another section", written + "[Notes]\r\n" + next, "[Notes] NEXT_SERIAL_NUM=7" + outside,
         of_serial},
        {"the mark copied into another section", written + "[Notes]\r\n" + mark,
         "[Notes] BTADDR_RECORD=BtAddressesGiven" + outside, of_mark},
        {"the S/N copied above the first header", next + written,
         "above the first section, NEXT_SERIAL_NUM=7" + outside, of_serial},
        {"the mark copied above the first header", mark + written,
         "above the first section, BTADDR_RECORD=BtAddressesGiven" + outside, of_mark},
        {"the S/N twice", edited(written, next, next + "next_serial_num=9\r\n"),
         "[Benchrun2] next_serial_num=9: the value NEXT_SERIAL_NUM is in the file a second time", of_serial},
        {"the mark twice", edited(written, mark, mark + "btaddr_record=BtAddressesGiven\r\n"),
         "[Benchrun2] btaddr_record=BtAddressesGiven: the value BTADDR_RECORD is in the file a second time", of_mark},
        {"the S/N 14 typed 1O", edited(written, next, "NEXT_SERIAL_NUM=1O\r\n"),
         "[Benchrun2] NEXT_SERIAL_NUM=1O" + no_serial, of_serial},
        {"the S/N with a sign", edited(written, next, "NEXT_SERIAL_NUM=+7\r\n"),
         "[Benchrun2] NEXT_SERIAL_NUM=+7" + no_serial, of_serial},
        {"the S/N with a blank in it", edited(written, next, "NEXT_SERIAL_NUM=1 4\r\n"),
         "[Benchrun2] NEXT_SERIAL_NUM=1 4" + no_serial, of_serial},
        {"the S/N of 21 digits", edited(written, next, "NEXT_SERIAL_NUM=000000000000000000007\r\n"),
         "[Benchrun2] NEXT_SERIAL_NUM=000000000000000000007" + no_serial, of_serial},
        {"the S/N emptied", edited(written, next, "NEXT_SERIAL_NUM=\r\n"), "[Benchrun2] NEXT_SERIAL_NUM=" + no_serial,
         of_serial},
        {"a mark naming another section", edited(written, mark, "BTADDR_RECORD=Spans\r\n"),
         "[Benchrun2] BTADDR_RECORD=Spans: a mark the station never writes: it writes "
         "BTADDR_RECORD=BtAddressesGiven",
         of_mark},
        {"the S/N's '=' lost", edited(written, next, "NEXT_SERIAL_NUM 7\r\n"),
         "[Benchrun2] NEXT_SERIAL_NUM 7" + serial_not_read, of_serial},
        {"a ':' typed for the S/N's '='", edited(written, next, "NEXT_SERIAL_NUM:7\r\n"),
         "[Benchrun2] NEXT_SERIAL_NUM:7" + serial_not_read, of_serial},
        {"the S/N's '=' lost, indented, in lower case", edited(written, next, " next_serial_num 7\r\n"),
         "[Benchrun2] next_serial_num 7" + serial_not_read, of_serial},
        {"the S/N's name alone", edited(written, next, "NEXT_SERIAL_NUM\r\n"),
         "[Benchrun2] NEXT_SERIAL_NUM" + serial_not_read, of_serial},
        {"the S/N without its '=' moved above the first header", "next_serial_num\t7\r\n" + edited(written, next, ""),
         "above the first section, next_serial_num\t7" + serial_not_read, of_serial},
        {"a copy of the S/N without its '=' in another section", written + "[Notes]\r\nNEXT_SERIAL_NUM 7\r\n",
         "[Notes] NEXT_SERIAL_NUM 7" + serial_not_read, of_serial},
        {"the mark's '=' lost", edited(written, mark, "BTADDR_RECORD BtAddressesGiven\r\n"),
         "[Benchrun2] BTADDR_RECORD BtAddressesGiven" + mark_not_read, of_mark},
        {"the mark's '=' lost and the record's section deleted",
         edited(edited(written, mark, "BTADDR_RECORD BtAddressesGiven\r\n"), record, ""),
         "[Benchrun2] BTADDR_RECORD BtAddressesGiven" + mark_not_read, of_mark},
        {"the S/N's '=' alone deleted", edited(written, next, "NEXT_SERIAL_NUM14\r\n"),
         "[Benchrun2] NEXT_SERIAL_NUM14" + serial_not_read, of_serial},
        {"the S/N's '=' alone deleted, in lower case", edited(written, next, "next_serial_num14\r\n"),
         "[Benchrun2] next_serial_num14" + serial_not_read, of_serial},
        {"a '_' typed for the S/N's '='", edited(written, next, "NEXT_SERIAL_NUM_14\r\n"),
         "[Benchrun2] NEXT_SERIAL_NUM_14" + serial_not_read, of_serial},
        {"the mark's '=' alone deleted", edited(written, mark, "BTADDR_RECORDBtAddressesGiven\r\n"),
         "[Benchrun2] BTADDR_RECORDBtAddressesGiven" + mark_not_read, of_mark},
        {"the mark's '=' alone deleted and the record's section deleted",
         edited(edited(written, mark, "BTADDR_RECORDBtAddressesGiven\r\n"), record, ""),
         "[Benchrun2] BTADDR_RECORDBtAddressesGiven" + mark_not_read, of_mark},
        {"a note line beginning with the S/N's name",
         edited(written, next, next + "NEXT_SERIAL_NUMBERS are kept in the log\r\n"),
         "[Benchrun2] NEXT_SERIAL_NUMBERS are kept in the log" + serial_not_read, of_serial},
        {"a note line beginning with the mark's name",
         edited(written, mark, mark + "BTADDR_RECORDS are kept by the station\r\n"),
         "[Benchrun2] BTADDR_RECORDS are kept by the station" + mark_not_read, of_mark},
        {"a note as a comment naming the S/N",
         edited(written, next, next + "; NEXT_SERIAL_NUMBERS are kept in the log\r\n"),
         "[Benchrun2] ; NEXT_SERIAL_NUMBERS are kept in the log" + serial_not_read, of_serial},
        {"the S/N in a comment", edited(written, next, next + "  ; NEXT_SERIAL_NUM 7 was 6 before\r\n"),
         "[Benchrun2] ; NEXT_SERIAL_NUM 7 was 6 before" + serial_not_read, of_serial},
        {"a note line beginning with '[' naming the S/N above it",
         edited(written, next, "[NEXT_SERIAL_NUM checked by QA]\r\n" + next),
         "[Benchrun2] [NEXT_SERIAL_NUM checked by QA]" + serial_not_read, of_serial},
        // One Backspace at the line's start joins it to the line above, a
        // sealed value's: the seal breaks too, and no save replaces the line.
        {"the S/N's line joined to the one above",
         edited(written, "USB\r\n" + mark + next, "USB" + next + mark),
         "[Benchrun2] STRI_VMETER_INTERFACE_TYPE=USBNEXT_SERIAL_NUM=7" + serial_not_read, of_serial, true},
        {"the mark's line joined to the one above and the record's section deleted",
         edited(edited(written, "USB\r\n" + mark, "USB" + mark), record, ""),
         "[Benchrun2] STRI_VMETER_INTERFACE_TYPE=USBBTADDR_RECORD=BtAddressesGiven" + mark_not_read, of_mark, true},
    };
    // What an editor, another program's comment habit or a stray key puts in
    // front of a line: the S/N so prefixed, and the mark so prefixed with the
    // record's section deleted.
    const struct {
        const char* name;
        std::string typed;
    } prefixes[] = {
        {"'#'", "#"},
        {"'//'", "//"},
        {"a quote", "'"},
        {"'-'", "-"},
        {"'REM '", "REM "},
        {"a form feed", "\f"},
        {"a vertical tab", "\v"},
        {"a NUL", std::string(1, '\0')},
        {"an ESC", "\x1B"},
        {"a UTF-8 byte-order mark", "\xEF\xBB\xBF"},
        {"a no-break space", "\xC2\xA0"},
        {"a zero-width space", "\xE2\x80\x8B"},
    };
    for (const auto& [prefix_name, typed] : prefixes) {
        rows.push_back({std::string(prefix_name) + " before the S/N", edited(written, next, typed + next),
                        "[Benchrun2] " + typed + "NEXT_SERIAL_NUM=7" + serial_not_read, of_serial});
        rows.push_back({std::string(prefix_name) + " before the mark and the record's section deleted",
                        edited(edited(written, mark, typed + mark), record, ""),
                        "[Benchrun2] " + typed + "BTADDR_RECORD=BtAddressesGiven" + mark_not_read, of_mark});
    }
    // The station started on the file as it stands goes on after the three
    // addresses and S/N 6.
    const auto goes_on = [&] {
        ASSERT_TRUE(restart());
        EXPECT_EQ(log_serial_start_refusal(), "");
        ASSERT_EQ(apply(typed_start, 20), "");
        EXPECT_EQ(take(), typed_start + 3);
        EXPECT_EQ(hand_out(dut_value::log_serial).value, 7u);
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        write_store(row.text);
        expect_refused_and_kept(row.named, row.own, row.joined ? "STRI_VMETER_INTERFACE_TYPE" : "");

        write_store(written);
        SCOPED_TRACE("put back");
        goes_on();
    }

    // Lines that are no other line of the station's values: a comment that
    // names neither, and the value with blanks around its '=' (the entry the
    // lookup reads). The file reads.
    const struct {
        const char* name;
        std::string text;
    } read_rows[] = {
        {"a comment", edited(written, next, next + "  ; the S/N was 6 before\r\n")},
        {"blanks around the S/N's '='", edited(written, next, "NEXT_SERIAL_NUM = 7\r\n")},
    };
    for (const auto& row : read_rows) {
        SCOPED_TRACE(row.name);
        write_store(row.text);
        goes_on();
    }
}

// A path that names either own value, an address chart kept as
// .../NEXT_SERIAL_NUMBERS/btaddr_record.csv, is no line of either: written
// by a save of the settings and by the chart dialog's memory of its folder
// (as the station's pickers write it, under [Folders]), the file reads and
// the station started again goes on after the three addresses and S/N 6.
TEST_F(address_range_apply, a_path_naming_the_stations_own_values_reads)
{
    (void)killed_after_seven_rows();
    const std::filesystem::path chart_folder = folder.path() / "NEXT_SERIAL_NUMBERS";
    const std::string chart = (chart_folder / "btaddr_record.csv").string();
    dc_set_string(STRI_BTADDR_FILE_PATH, chart);
    ASSERT_TRUE(save_env_settings().written);
    ASSERT_EQ(platform::program_settings_write_string("Benchrun2", "Folders", "address chart", chart_folder.string()),
              0);
    const std::string text = file_bytes();
    ASSERT_NE(text.find("\r\nSTRI_BTADDR_FILE_PATH=" + chart + "\r\n"), std::string::npos) << text;
    ASSERT_NE(text.find("[Folders]\r\naddress chart=" + chart_folder.string() + "\r\n"), std::string::npos) << text;

    ASSERT_TRUE(restart());
    EXPECT_EQ(log_serial_start_refusal(), "");
    ASSERT_EQ(apply(typed_start, 20), "");
    EXPECT_EQ(take(), typed_start + 3);
    EXPECT_EQ(hand_out(dut_value::log_serial).value, 7u);
}

// The station reads the log's next S/N when it starts. One that did not
// read then keeps APPLY with the log on refused, also once corrected while
// the station runs (its S/N was not taken from it), saying so on a second
// line; the station's saves leave the corrected value as it stands, and the
// next start goes on from it.
TEST_F(address_range_apply, a_next_sn_corrected_while_the_station_runs_is_taken_at_the_next_start)
{
    const std::string written = killed_after_seven_rows();
    write_store(edited(written, "NEXT_SERIAL_NUM=7\r\n", "NEXT_SERIAL_NUM=1O\r\n"));
    ASSERT_TRUE(restart());
    const std::string refusal = log_serial_start_refusal();
    ASSERT_NE(refusal, "");
    write_store(written);
    dc_set_size(SIZE_BTADDR_TYPE, address_mode_fixed);
    EXPECT_EQ(engine.step_finish(999), refusal + "\r\nThe station reads it when it starts: once it is corrected, "
                                                 "close the station and start it again");
    ASSERT_TRUE(save_env_settings().written) << "the close's save";
    EXPECT_EQ(platform::settings_read_value("NEXT_SERIAL_NUM"), "7");

    ASSERT_TRUE(restart());
    EXPECT_EQ(log_serial_start_refusal(), "");
    EXPECT_EQ(engine.step_finish(999), "");
    EXPECT_EQ(hand_out(dut_value::log_serial).value, 7u);
}

// The seal no longer matching (the script file changed or moved on disk, a
// sealed value edited) leaves the station on its defaults, but not the
// log's S/N: the page shows, the APPLY's save keeps and the rows go on from
// the next S/N the rows saved, outside the seal. With the script moved the
// APPLY's save of the settings is refused, naming it, so the file keeps its
// seal: the settings load again once the script is back.
TEST_F(address_range_apply, a_seal_that_no_longer_matches_keeps_the_sn_the_rows_reached)
{
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path& script)> broken;
        const char* script_unread;   // why the APPLY's save is refused; nullptr: it writes
    } rows[] = {
        {"the script file changed", [](const std::filesystem::path& file) { std::ofstream(file, std::ios::app) << " "; },
         nullptr},
        {"the script file moved", [](const std::filesystem::path& file) { std::filesystem::remove(file); },
         "No such file or directory"},
        {"a sealed value edited",
         [](const std::filesystem::path&) { ASSERT_EQ(platform::settings_write_value("SIZE_SITE_COUNT", "2"), 0); },
         nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string kept = zv_test::scratch_dir::read(script);
        (void)killed_after_seven_rows();
        row.broken(script);
        ASSERT_FALSE(restart());
        std::uint64_t shown = 0;
        access_serial_num(serial_op_get, shown);
        EXPECT_EQ(shown, 7u) << "the SYSTEM page's S/N";
        ASSERT_EQ(apply(typed_start, 20), "");
        if (row.script_unread == nullptr) {
            EXPECT_EQ(saved_at_end, "");
        } else {
            EXPECT_EQ(saved_at_end, "Cannot save the settings to " + platform::settings_store_file().string() +
                                        " while the script they name cannot be read\nThe script " + script.string() +
                                        " cannot be read: " + row.script_unread);
        }
        EXPECT_EQ(platform::settings_read_value("NEXT_SERIAL_NUM"), "7") << "the APPLY's save";
        EXPECT_EQ(hand_out(dut_value::log_serial).value, 7u);
        EXPECT_EQ(take(), typed_start + 3);
        std::ofstream(script, std::ios::binary | std::ios::trunc) << kept;
        if (row.script_unread != nullptr) {
            EXPECT_TRUE(restart()) << "the script back, its settings load";
        }
    }
}

// After a restart the page shows the range from its next address with what
// is left (Start = Next, Count = Left), and APPLY with it continues. The
// page keeps those values until it is shown again, so every later APPLY
// brings them while DUTs have taken addresses since: each APPLY a remedy
// asks for (the log folder made a file and put back, the settings file that
// took no address writable again (0000-97), a refused Barcode.ini
// corrected) continues the range, and no address is given twice.
TEST_F(address_range_apply, every_apply_a_remedy_asks_for_continues_the_range_after_a_restart)
{
    constexpr std::uint32_t count = 20;
    std::set<std::uint64_t> given;
    const auto duts = [&](int number) {
        for (int i = 0; i < number; ++i) {
            const std::uint64_t address = take();
            ASSERT_NE(address, all_ones);
            EXPECT_GE(address, typed_start);
            EXPECT_LT(address, typed_start + count) << "outside the typed range";
            EXPECT_TRUE(given.insert(address).second) << "given twice: " << address;
            settle(address, true);
        }
    };
    ASSERT_EQ(apply(typed_start, count), "");
    duts(2);

    ASSERT_TRUE(restart());
    const std::uint64_t page_start = shown_start();
    const std::uint32_t page_count = shown_count();
    ASSERT_EQ(page_start, typed_start + 2);
    ASSERT_EQ(page_count, count - 2);
    ASSERT_EQ(apply(page_start, page_count), "");
    duts(2);

    // The log folder made a file, then put back.
    const std::filesystem::path log = folder.path() / "log";
    dc_set_bool(BOOL_ENABLE_LOGGER, true);
    dc_set_string(STRI_LOGGER_PATH, log.string());
    std::ofstream(log) << "not a folder";
    EXPECT_NE(apply(page_start, page_count).find("Log path can not be created"), std::string::npos);
    std::filesystem::remove(log);
    std::filesystem::create_directory(log);
    EXPECT_EQ(apply(page_start, page_count), "") << "the log folder put back";
    duts(2);

    // The settings file takes no address (the DUT fails 0000-97), then
    // takes files again.
    {
        zv_test::file_size_limit limit(16);
        EXPECT_EQ(take(), all_ones);
        EXPECT_NE(apply(page_start, page_count).find("Cannot save the Bluetooth address range"), std::string::npos);
    }
    EXPECT_EQ(apply(page_start, page_count), "") << "the settings file writable again";
    duts(2);

    // A Barcode.ini refused and corrected, under the PKX ATS handler an
    // APPLY makes (step 860): the handler's DUT on Site1 is left untaken for
    // its Barcode.ini (a link) and the site held, which keeps APPLY open;
    // the file made a plain one, that APPLY ends the hold, and the view
    // waiting again takes the DUT.
    {
        zv_test::scratch_dir ats_folder;
        std::filesystem::create_directories(ats_folder.file("SITE1"));
        std::filesystem::create_directories(ats_folder.file("SITE2"));
        dc_set_string(STRI_ATUO_HANDLER_TYPE, "PKX_ATS");
        dc_set_string(STRI_PKX_ATS_FOLDER, ats_folder.path().string());
        dc_set_size(SIZE_SITE_COUNT, 2);
        const auto handler_apply = [&] {
            release_site_objects();   // the previous APPLY's handler, as APPLY lets it go
            const std::string made = engine.step_handler(860);
            return made.empty() ? apply(page_start, page_count) : made;
        };
        const auto station_handler = [] {
            handle<refcount> held;
            EXPECT_TRUE(dc_get_refptr(SLT_HANDLER_PTR, held));
            return handle<pkx_ats>(dynamic_cast<pkx_ats*>(held.get()));
        };
        ASSERT_EQ(handler_apply(), "");
        handle<pkx_ats> handler = station_handler();
        ASSERT_TRUE(handler);
        ASSERT_TRUE(handler->start_wait_signal());   // the handler view shown
        const std::string barcode = "[Data]\r\nOP_ID=op7\r\nSN=SN1\r\n";
        std::filesystem::create_symlink(ats_folder.write("elsewhere.ini", barcode),
                                        ats_folder.file("SITE1/Barcode.ini"));
        ats_folder.write("SITE1/SOT.ini", "");
        ASSERT_TRUE(zv_test::eventually([&] { return !handler->offer_refusal(1).empty(); }, 60s));
        const std::string refusal = handler->take_offer_refusal(1);
        EXPECT_NE(refusal.find("Barcode.ini"), std::string::npos) << refusal;
        the_station_hold().hold_refused_site(1);   // as the handler view holds the site
        EXPECT_TRUE(apply_allowed(true)) << "APPLY stays open for the held site";

        std::filesystem::remove(ats_folder.file("SITE1/Barcode.ini"));
        ats_folder.write("SITE1/Barcode.ini", barcode);
        handler.reset();
        EXPECT_EQ(handler_apply(), "") << "a refused Barcode.ini corrected";
        EXPECT_FALSE(the_station_hold().refused_site_held(1));
        handler = station_handler();
        ASSERT_TRUE(handler);
        ASSERT_TRUE(handler->start_wait_signal());
        EXPECT_TRUE(zv_test::eventually(
            [&] { return handler->site_ctrl(1)->state() == pkx_ats::site_ctrl_type::sot_seen; }, 60s))
            << "the handler's DUT taken";
        handler.reset();
        release_site_objects();
        duts(2);
    }

    EXPECT_EQ(given.size(), 10u);
    EXPECT_EQ(bd_address_range().range.next, typed_start + 10) << "the range went on where it stood";
}

// The forms of the range the page has shown continue it wherever it stands:
// as typed, and the remainder shown at any start (from an address between
// the typed start and the next one, up to the range's end). A range that
// ends elsewhere is a new one and is refused for the addresses given in it.
TEST_F(address_range_apply, the_range_in_any_form_the_page_showed_continues_it)
{
    constexpr std::uint32_t count = 20;
    ASSERT_EQ(apply(typed_start, count), "");
    for (int i = 0; i < 6; ++i)
        settle(take(), true);
    const struct {
        const char* name;
        std::uint64_t start;
        std::uint32_t count;
    } forms[] = {
        {"as typed", typed_start, count},
        {"the remainder a start showed after two", typed_start + 2, count - 2},
        {"from an address given", typed_start + 5, count - 5},
        {"the remainder from the next address", typed_start + 6, count - 6},
    };
    std::uint64_t next = typed_start + 6;
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        EXPECT_EQ(apply(form.start, form.count), "");
        EXPECT_EQ(take(), next);
        settle(next++, true);
    }
    EXPECT_EQ(apply(typed_start + 2, count - 3), refused_prefix +
                                                    "The range 00:11:22:34:00:02 to 00:11:22:34:00:12 holds addresses "
                                                    "this station has given already: 00:11:22:34:00:02 to "
                                                    "00:11:22:34:00:09");
    EXPECT_EQ(take(), next) << "a refused range leaves the state";
}

// With the log on, APPLY brings the settings file up to the log's S/N when
// the file is behind it (a row's next S/N it did not take, a greater S/N the
// page set) and is refused while the file does not take it; a file not
// behind is not written, and without the log nothing is refused.
TEST_F(address_range_apply, with_the_log_on_an_apply_saves_the_sn_the_settings_file_is_behind)
{
    const auto stored_next = [] { return platform::settings_read_value("NEXT_SERIAL_NUM").value_or("<none>"); };
    dc_set_size(SIZE_BTADDR_TYPE, address_mode_fixed);
    dc_set_bool(BOOL_ENABLE_LOGGER, true);
    dc_set_size64(SI64_SERIAL_NUM, 0);
    EXPECT_EQ(engine.step_finish(999), "");
    EXPECT_EQ(stored_next(), "<none>") << "a fresh station's file is not behind S/N 0";
    dc_set_size64(SI64_SERIAL_NUM, 40);
    EXPECT_EQ(engine.step_finish(999), "");
    EXPECT_EQ(stored_next(), "40");
    const std::string before = file_bytes();
    EXPECT_EQ(engine.step_finish(999), "");
    EXPECT_EQ(file_bytes(), before) << "a file not behind is not written";

    // The settings folder takes no file: a file stands at its name.
    const std::filesystem::path settings_folder = platform::settings_store_file().parent_path();
    std::filesystem::remove_all(settings_folder);
    std::ofstream(settings_folder) << "not a folder";
    const std::string refused = engine.step_finish(999);
    const std::string named = "Cannot save the log's next S/N 40 to " + platform::settings_store_file().string() + ": ";
    EXPECT_EQ(refused.rfind(named, 0), 0u) << refused;
    EXPECT_GT(refused.size(), named.size()) << "and why";
    dc_set_bool(BOOL_ENABLE_LOGGER, false);
    EXPECT_EQ(engine.step_finish(999), "") << "without the log";
}

// ---- a station ended at once at each write of its settings file ----

int writes_seen = 0;
int end_at_write = 0;   // 0: never

void end_at_the_chosen_write()
{
    if (++writes_seen == end_at_write)
        ::_exit(0);
}

// A station's life run in a child process, ended at once at its settings
// file's write end_at (0: never): the words it wrote to report, whether it
// was ended so, and the writes it made where it ran through.
struct child_life {
    std::vector<std::uint64_t> reported;
    bool ended = false;
    int writes = 0;
};
child_life live_in_a_child(int end_at, const std::function<void(int report)>& life)
{
    writes_seen = 0;
    end_at_write = end_at;
    int report[2];
    EXPECT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        platform::set_settings_written_hook(end_at_the_chosen_write);
        life(report[1]);
        ::_exit(1 + writes_seen);
    }
    ::close(report[1]);
    child_life lived;
    std::uint64_t word = 0;
    while (::read(report[0], &word, sizeof word) == static_cast<ssize_t>(sizeof word))
        lived.reported.push_back(word);
    ::close(report[0]);
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    lived.ended = WEXITSTATUS(status) == 0;
    lived.writes = lived.ended ? 0 : WEXITSTATUS(status) - 1;
    return lived;
}

// A station's life on a fresh store, ended at once at each write of its
// settings file in turn (the range applied, DUTs passing and failing, APPLY
// again as after an alarm, DUTs until none is left): after each restart, as
// the range is typed again or as the page shows it, and applied again so
// once a DUT took an address, no address lies outside the typed range, none
// is given twice, and the range continues from where the file says it stood.
// Also for a station that holds its folder, ended between a write of its
// settings file and the write of its own file after it.
TEST_F(address_range_apply, a_station_ended_at_any_write_gives_no_address_outside_the_range_or_twice)
{
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "the station holds its folder" : "no station holds the folder");
        holds_folder = held;
        const auto life = [this](int report) {
            const auto dut = [&](bool passes) {
                const std::uint64_t address = take();
                if (address == all_ones)
                    return;
                settle(address, passes);
                if (passes)
                    (void)!::write(report, &address, sizeof address);
            };
            (void)apply(typed_start, typed_count);
            for (const bool passes : {true, false, true})
                dut(passes);
            (void)apply(typed_start, typed_count);
            for (int more = 0; more < 3; ++more)
                dut(true);
        };
        // One life: its addresses (of passed DUTs), and how it ended.
        const auto live = [&](int end_at) {
            new_station();
            return live_in_a_child(end_at, life);
        };

        const int writes = live(0).writes;
        // One write per new address and two per APPLY (the range with the
        // record's mark, then the settings).
        ASSERT_EQ(writes, 2 + 2 + 4) << "two APPLYs and four new addresses";
        for (int end_at = 1; end_at <= writes; ++end_at) {
            for (const bool as_shown : {false, true}) {
                SCOPED_TRACE(testing::Message() << "ended at write " << end_at
                                                << (as_shown ? ", the page's range" : ", typed again"));
                const child_life lived = live(end_at);
                const std::vector<std::uint64_t>& given = lived.reported;
                EXPECT_TRUE(lived.ended);
                const bool loaded = restart();
                const bt_address_range state = bd_address_range().range;
                if (as_shown && loaded && shown_count() == 0)
                    continue;   // used up: nothing to apply
                // The page keeps the values it showed: a later APPLY (a remedy's,
                // after a DUT took an address) brings them again.
                const auto page_apply = [&, start = shown_start(), count = shown_count()] {
                    return as_shown && loaded ? apply(start, count) : apply(typed_start, typed_count);
                };
                ASSERT_EQ(page_apply(), "");
                std::vector<std::uint64_t> after;
                for (std::uint64_t address = take(); address != all_ones && after.size() <= typed_count; address = take()) {
                    after.push_back(address);
                    settle(address, true);
                    if (after.size() == 1) {
                        ASSERT_EQ(page_apply(), "") << "the APPLY after a DUT took an address";
                    }
                }
                if (state.count != 0 && !after.empty()) {
                    EXPECT_EQ(after.front(), state.next) << "the range continues where the file says it stood";
                }
                std::set<std::uint64_t> all;
                for (const auto& addresses : {given, after}) {
                    for (const std::uint64_t address : addresses) {
                        EXPECT_GE(address, typed_start);
                        EXPECT_LT(address, typed_start + typed_count) << "outside the typed range";
                        EXPECT_TRUE(all.insert(address).second) << "given twice: " << address;
                    }
                }
                EXPECT_GE(all.size(), typed_count - 1u) << "at most the address of the write ended at is lost";
            }
        }
    }
}

// Files that hold no mark read as they did: a fresh rig's file closed
// before any APPLY, a file of the earlier form closed by this station before
// its first APPLY, and a five-key file of the release before the mark (the
// mark removed by another program). Each continues its range with no
// address twice, and the first record written marks the file in its own
// replace (a station ended right after it leaves it marked); nothing else
// does. None of them holds a next S/N,
// nor does a marked file of a station that ran with the log off: each goes
// on from the sealed S/N, and with the log on its rows start there.
TEST_F(address_range_apply, files_without_the_mark_or_the_next_sn_read_and_go_on)
{
    const auto decimal = [](std::uint64_t value) { return std::to_string(value); };
    // Removed as another program would, not by a write of the station's
    // (which carries the mark with the record it keeps).
    const auto remove_mark = [] {
        ASSERT_EQ(platform::ini_remove_key(platform::settings_store_file(), platform::settings_values_section,
                                           bd_address_record_mark_value),
                  0);
    };
    const struct {
        const char* name;
        std::function<void()> written;   // the file as the station left it, from a new station on
        std::uint64_t next;              // the next address it gives
        bool marked = false;             // the file holds the mark already
    } rows[] = {
        {"a fresh rig's file closed before any APPLY",
         [&] {
             dc_set_size64(SI64_BTADDR_START_ADDR, typed_start);
             dc_set_size(SIZE_BTADDR_COUNT, 20);
             ASSERT_TRUE(save_env_settings().written);
         },
         typed_start},
        {"an earlier-form file closed before its first APPLY",
         [&] {
             dc_set_size64(SI64_BTADDR_START_ADDR, typed_start);
             dc_set_size(SIZE_BTADDR_COUNT, 20);
             ASSERT_TRUE(save_env_settings().written);
             ASSERT_EQ(platform::settings_write_values({{"SI64_BTADDR_CURRENT_ADDR", decimal(typed_start + 3)},
                                                        {"SIZE_BTADDR_TEMP_COUNT", "17"}}),
                       0);
             ASSERT_EQ(platform::settings_write_string("BtAddressesGiven", "Spans", "001122340000-001122340002"), 0);
             ASSERT_TRUE(restart());
             ASSERT_TRUE(save_env_settings().written) << "closed";
         },
         typed_start + 3},
        {"a five-key file of the release before the mark",
         [&] {
             ASSERT_TRUE(save_env_settings().written);
             ASSERT_EQ(apply(typed_start, 20), "");
             settle(take(), true);
             settle(take(), true);
             remove_mark();
         },
         typed_start + 2},
        {"a record written with its mark, the station ended right after",
         [&] {
             ASSERT_TRUE(save_env_settings().written);
             const child_life lived = live_in_a_child(1, [&](int) { (void)apply(typed_start, 20); });
             ASSERT_TRUE(lived.ended) << "ended after the record's replace";
             ASSERT_EQ(section_text("Start"), "001122340000");
         },
         typed_start, true},
        {"a marked file of a station with the log off",
         [&] {
             ASSERT_TRUE(save_env_settings().written);
             dc_set_bool(BOOL_ENABLE_LOGGER, false);
             ASSERT_EQ(apply(typed_start, 20), "");
             settle(take(), true);
         },
         typed_start + 1, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        new_station();
        dc_set_size64(SI64_SERIAL_NUM, 40);
        row.written();
        ASSERT_EQ(marked(), row.marked);
        ASSERT_EQ(platform::settings_read_value("NEXT_SERIAL_NUM"), std::nullopt);
        ASSERT_TRUE(restart());
        ASSERT_EQ(bd_address_range().unreadable, "");
        EXPECT_EQ(log_serial_start_refusal(), "");
        std::uint64_t serial = 0;
        access_serial_num(serial_op_get, serial);
        EXPECT_EQ(serial, 40u) << "the sealed S/N";
        dc_set_bool(BOOL_ENABLE_LOGGER, true);
        EXPECT_EQ(shown_start(), row.next);
        EXPECT_EQ(apply(shown_start(), shown_count()), "");
        EXPECT_EQ(hand_out(dut_value::log_serial).value, 40u);
        EXPECT_EQ(take(), row.next);
        settle(row.next, true);
        EXPECT_TRUE(marked()) << "the first record written marks the file";

        ASSERT_TRUE(restart());
        ASSERT_EQ(bd_address_range().unreadable, "");
        EXPECT_EQ(apply(shown_start(), shown_count()), "");
        EXPECT_EQ(take(), row.next + 1) << "goes on, marked";
    }
}

// ---- the own values merged forward with what the file holds ----

// The settings file replaced by text, as another program saves it: a new
// file renamed onto its name.
void replace_store(const std::string& text)
{
    const std::filesystem::path file = platform::settings_store_file();
    const std::filesystem::path beside = file.string() + ".new";
    std::ofstream(beside, std::ios::binary) << text;
    std::filesystem::rename(beside, file);
}

// Sets entries in a section of the settings file as another program (or a
// second station) writes it: by path, past this station's merge.
void write_beside(const char* section, const std::vector<platform::ini_entry>& entries)
{
    ASSERT_EQ(platform::ini_write_strings(platform::settings_store_file(), section, entries), 0);
}

std::uint64_t next_serial_in_file()
{
    return std::stoull(platform::settings_read_value("NEXT_SERIAL_NUM").value_or("0"));
}

// An editor's buffer, read while the station had given two addresses and
// two S/Ns and saved back by a rename (a line added) after it gave four
// more of each: the next write of each kind writes the record and the
// S/N merged forward, keeps the editor's line, and a station started on
// the file then gives no address and no S/N the first one gave.
TEST_F(address_range_apply, a_stale_buffer_saved_back_is_brought_forward_by_the_next_write_of_each_kind)
{
    const struct {
        const char* name;
        std::function<void()> write;
    } writes[] = {
        {"an address handed out", [] { settle(take(), true); }},
        {"an S/N taken", [] { EXPECT_EQ(hand_out(dut_value::log_serial).failure, ""); }},
        {"APPLY of the range", [this] { EXPECT_EQ(apply(typed_start, 20), ""); }},
        {"the settings saved (the close's)", [] { EXPECT_TRUE(save_env_settings().written); }},
        {"a value of another section", [] { EXPECT_EQ(platform::settings_write_string("Folders", "script", "/srv"), 0); }},
        {"a key removed", [] { EXPECT_EQ(platform::settings_remove_key("Folders", "none"), 0); }},
    };
    for (const auto& row : writes) {
        SCOPED_TRACE(row.name);
        new_station();
        ASSERT_TRUE(save_env_settings().written);
        ASSERT_EQ(apply(typed_start, 20), "");
        given_values given;
        given.give(2);
        const std::string buffer = file_bytes();
        given.give(4);
        replace_store(buffer + "; checked by QA\r\n");
        row.write();

        EXPECT_NE(file_bytes().find("; checked by QA\r\n"), std::string::npos) << "the editor's line kept";
        EXPECT_GE(std::stoull(section_text("Next"), nullptr, 16), typed_start + 6) << file_bytes();
        EXPECT_GE(next_serial_in_file(), 6u) << file_bytes();
        const std::string spans = section_text("Spans");
        EXPECT_EQ(spans.rfind("001122340000-0011223400", 0), 0u) << spans;

        ASSERT_TRUE(restart());
        ASSERT_EQ(apply(shown_start(), shown_count()), "");
        given.give(1);
    }
}

// A file ahead of the station (another station gave from the range, or
// NEXT_SERIAL_NUM raised by hand while it runs): the next hand-out of each
// is the file's next one, and no value is given twice.
TEST_F(address_range_apply, a_file_ahead_of_the_station_gives_nothing_twice)
{
    new_station();
    ASSERT_TRUE(save_env_settings().written);
    ASSERT_EQ(apply(typed_start, 20), "");
    settle(take(), true);
    EXPECT_EQ(hand_out(dut_value::log_serial).value, 0u);
    write_beside("BtAddressesGiven", {{"Next", "001122340006"},
                                      {"Left", "14"},
                                      {"Spans", "001122340000-001122340003,001122340005-001122340005"}});
    write_beside("Benchrun2", {{"NEXT_SERIAL_NUM", "9"}});

    EXPECT_EQ(take(), typed_start + 6) << "past the last address given in the range, the gap skipped";
    EXPECT_EQ(hand_out(dut_value::log_serial).value, 9u);
    EXPECT_EQ(section_text("Spans"), "001122340000-001122340003,001122340005-001122340006");
    EXPECT_EQ(section_text("Left"), "13");
    EXPECT_EQ(next_serial_in_file(), 10u);

    write_beside("Benchrun2", {{"NEXT_SERIAL_NUM", "30"}});
    EXPECT_EQ(hand_out(dut_value::log_serial).value, 30u) << "raised by hand while the station runs";
    std::uint64_t serial = 0;
    access_serial_num(serial_op_get, serial);
    EXPECT_EQ(serial, 31u);

    write_beside("Benchrun2", {{"NEXT_SERIAL_NUM", "50"}});
    EXPECT_EQ(catch_up_log_serial_number(), "");
    access_serial_num(serial_op_get, serial);
    EXPECT_EQ(serial, 50u) << "APPLY's catch-up takes a file ahead as the station's next S/N";
    EXPECT_EQ(next_serial_in_file(), 50u);
}

// Next raised by hand in the file while the station runs (Left lowered with
// it, the range the station's): a write that hands out nothing keeps it, the
// next hand-out gives the file's Next, and Next is not written back down.
TEST_F(address_range_apply, a_next_raised_by_hand_while_the_station_runs_is_the_next_address_given)
{
    new_station();
    ASSERT_TRUE(save_env_settings().written);
    ASSERT_EQ(apply(typed_start, 20), "");
    settle(take(), true);
    write_beside("BtAddressesGiven", {{"Next", "001122340008"}, {"Left", "12"}});

    EXPECT_EQ(hand_out(dut_value::log_serial).failure, "");
    EXPECT_EQ(section_text("Next"), "001122340008") << "kept by a write that hands out nothing";
    EXPECT_EQ(section_text("Left"), "12");

    EXPECT_EQ(take(), typed_start + 8);
    EXPECT_EQ(section_text("Next"), "001122340009");
    EXPECT_EQ(section_text("Left"), "11");
    EXPECT_EQ(section_text("Spans"), "001122340000-001122340000,001122340008-001122340008");
}

// Addresses another station gave in a range this one has not applied: an
// APPLY of that range is judged on the record merged with the file's, and
// refused naming them, the file byte for byte; the other range's record is
// kept by every write of this station.
TEST_F(address_range_apply, addresses_given_in_the_file_alone_refuse_a_range_that_holds_them)
{
    new_station();
    ASSERT_TRUE(save_env_settings().written);
    ASSERT_EQ(apply(typed_start, 20), "");
    settle(take(), true);
    write_beside("BtAddressesGiven", {{"Start", "001122500000"},
                                      {"Count", "10"},
                                      {"Next", "001122500005"},
                                      {"Left", "5"},
                                      {"Spans", "001122340000-001122340000,001122500003-001122500004"}});
    const std::string before = file_bytes();
    EXPECT_EQ(apply(0x001122500000ull, 10),
              refused_prefix + "The range 00:11:22:50:00:00 to 00:11:22:50:00:09 holds addresses this station has "
                               "given already: 00:11:22:50:00:03 to 00:11:22:50:00:04");
    EXPECT_EQ(file_bytes(), before);

    EXPECT_EQ(take(), typed_start + 1) << "the station's own range goes on";
    EXPECT_EQ(section_text("Start"), "001122340000");
    EXPECT_EQ(section_text("Spans"), "001122340000-001122340001,001122500003-001122500004");
}

// A settings file removed while the station runs is made again by its next
// write whole, as the station last read or wrote it: every section, note
// and value (the password's check value, an instrument's [GPIB0]), the
// settings with their seal, the record with its mark, and the log's next
// S/N; until then the store's readers take that file, so the password set
// still opens and the default one does not. A station started on it loads
// them and goes on.
TEST_F(address_range_apply, a_file_removed_is_made_again_whole_by_the_next_write)
{
    ASSERT_FALSE(hold_folder());
    new_station();
    dc_set_size(SIZE_SITE_COUNT, 2);
    ASSERT_EQ(apply(typed_start, 20), "");
    settle(take(), true);
    EXPECT_EQ(hand_out(dut_value::log_serial).value, 0u);
    const std::string password_check = password_check_value(L"line 7", byte_vector(16, 7), 1000);
    ASSERT_EQ(platform::settings_write_value(registry_passwd_check, password_check), 0);
    ASSERT_EQ(platform::settings_write_string("GPIB0", "1", "127.0.0.1:5025"), 0);
    replace_store(file_bytes() + "; rig 4, checked by QA\r\n");
    settle(take(), true);
    const std::string seal = platform::settings_read_value("CRC_SUM").value_or("<none>");
    std::filesystem::remove(platform::settings_store_file());

    const auto expect_whole = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_TRUE(password_ok(L"line 7")) << "the password set opens";
        EXPECT_FALSE(password_ok(to_wide(fixed_setting_get(fixed_setting_benchrun_default_password))))
            << "the published default does not";
        EXPECT_EQ(platform::settings_read_string("GPIB0", "1", ""), "127.0.0.1:5025");
        EXPECT_EQ(platform::settings_read_value("CRC_SUM"), seal);
    };
    expect_whole("removed, before any save");
    settle(take(), true);
    expect_whole("made again by the next address");
    EXPECT_NE(file_bytes().find("; rig 4, checked by QA\r\n"), std::string::npos) << "the note kept";
    EXPECT_TRUE(marked());
    EXPECT_EQ(section_text("Spans"), "001122340000-001122340002");
    EXPECT_EQ(next_serial_in_file(), 1u);

    ASSERT_TRUE(restart()) << "the seal matches";
    std::uint32_t sites = 0;
    EXPECT_TRUE(dc_get_size(SIZE_SITE_COUNT, sites));
    EXPECT_EQ(sites, 2u);
    ASSERT_EQ(apply(shown_start(), shown_count()), "");
    EXPECT_EQ(take(), typed_start + 3);
    EXPECT_EQ(hand_out(dut_value::log_serial).value, 1u);
}

// The settings file as a station killed after seven rows left it, then
// slipped by hand: an own value's name misspelt by one keystroke, which
// reads as another key; the record's mark misspelt with its section
// deleted, which reads as a file that never held one; its bytes become
// NULs, as a power cut leaves a file another program wrote without a
// flush. The station's own file kept every value handed out: the next
// start gives no address and no S/N twice. A file that ends in NULs has no
// last line end, so the first save waits for it as for a writer's cut: the
// pauses are the platform's, here a clock of this thread's own.
TEST_F(address_range_apply, a_slip_in_the_settings_file_after_a_kill_gives_nothing_twice)
{
    const zv_test::thread_virtual_clock clock;
    const auto misspelt = [](const char* from, const char* to) {
        return [from, to](const std::string& text) { return edited(text, from, to); };
    };
    const auto without_record = [](const char* mark) {
        return [mark](const std::string& text) {
            std::string slipped = edited(text, "BTADDR_RECORD=", mark);
            const std::size_t header = slipped.find("[BtAddressesGiven]");
            const std::size_t next = slipped.find("\n[", header);
            return slipped.erase(header, next == std::string::npos ? std::string::npos : next + 1 - header);
        };
    };
    const auto nuls_from = [](double part) {
        return [part](std::string text) {
            const auto from = static_cast<std::size_t>(static_cast<double>(text.size()) * part);
            std::fill(text.begin() + static_cast<std::ptrdiff_t>(std::min(from, text.size())), text.end(), '\0');
            return text;
        };
    };
    const struct {
        const char* name;
        std::function<std::string(const std::string&)> slip;
    } slips[] = {
        {"NEXTSERIAL_NUM", misspelt("NEXT_SERIAL_NUM=", "NEXTSERIAL_NUM=")},
        {"NEXT SERIAL NUM", misspelt("NEXT_SERIAL_NUM=", "NEXT SERIAL NUM=")},
        {"NEXT-SERIAL-NUM", misspelt("NEXT_SERIAL_NUM=", "NEXT-SERIAL-NUM=")},
        {"NEXT_SERIAL_NUN", misspelt("NEXT_SERIAL_NUM=", "NEXT_SERIAL_NUN=")},
        {"NEXT.SERIAL.NUM", misspelt("NEXT_SERIAL_NUM=", "NEXT.SERIAL.NUM=")},
        {"BTADDRRECORD, the record deleted", without_record("BTADDRRECORD=")},
        {"BTADDR RECORD, the record deleted", without_record("BTADDR RECORD=")},
        {"BTADDR-RECORD, the record deleted", without_record("BTADDR-RECORD=")},
        {"every byte a NUL", nuls_from(0)},
        {"half its bytes NULs", nuls_from(0.5)},
        {"its last lines NULs, from the record's mark on", [](std::string text) {
             std::fill(text.begin() + static_cast<std::ptrdiff_t>(text.find("BTADDR_RECORD=")), text.end(), '\0');
             return text;
         }},
    };
    for (const auto& row : slips) {
        SCOPED_TRACE(row.name);
        (void)hold_folder();
        const std::string written = killed_after_seven_rows();
        kill();
        write_store(row.slip(written));
        (void)restart();
        ASSERT_EQ(apply(typed_start, 20), "");
        EXPECT_EQ(take(), typed_start + 3) << "addresses 0 to 2 were given";
        EXPECT_EQ(hand_out(dut_value::log_serial).value, 7u) << "S/Ns 0 to 6 were given";
    }
}

// An editor's buffer read while the station had given two addresses and
// two S/Ns, saved back by rename after it gave four more of each, and the
// station then killed before any write of its own: a station started on
// that file gives no address and no S/N the first one gave.
TEST_F(address_range_apply, a_stale_buffer_saved_back_then_a_kill_gives_nothing_twice)
{
    ASSERT_NO_FATAL_FAILURE(new_station_holding_its_folder(20));
    given_values given;
    given.give(2);
    const std::string buffer = file_bytes();
    given.give(4);
    replace_store(buffer);
    kill();
    ASSERT_TRUE(restart());
    ASSERT_EQ(apply(shown_start(), shown_count()), "");
    given.give(2);
}

// The station's own file damaged while it was closed (a byte changed,
// added or cut, a NUL, a line twice with its checksum made again), or
// what is no regular file with one name at its name (a link, a named pipe,
// a folder, a second name): the start reads none of it and says so in its
// box; APPLY's box names it on its first line, every hand-out is refused,
// and both files stay byte for byte; a save that hands nothing out (the
// close's) saves the settings file alone. The remedy the box names, followed
// (its other name removed; or the file removed and, since the settings file
// may be behind it, each next value past the last values given typed on the
// pages), gives nothing twice, the device name's and accessory's S/N too.
TEST_F(address_range_apply, an_own_file_that_does_not_read_refuses_every_hand_out)
{
    namespace fs = std::filesystem;
    const auto rewritten = [](const std::function<std::string(std::string)>& change) {
        return [change] {
            const std::string text = zv_test::scratch_dir::read(own_file());
            std::ofstream(own_file(), std::ios::binary | std::ios::trunc) << change(text);
        };
    };
    const auto twice = [](std::string text) {
        const std::size_t line = text.find("NEXT_SERIAL_NUM=");
        const std::size_t end = text.find('\n', line) + 1;
        text.insert(end, text.substr(line, end - line));
        const std::size_t closing = text.rfind("SHA256=");
        std::string body = text.substr(0, closing);
        std::string sum;
        for (const std::uint8_t byte : sha256_of(body))
            sum += format_string("%02X", byte);
        return body + "SHA256=" + sum + "\n";
    };
    const auto kept_aside = [] {
        const fs::path aside = own_file().string() + ".aside";
        fs::rename(own_file(), aside);
        return aside;
    };
    const fs::path other = own_file().string() + ".copy";
    const std::string remove_it =
        "Close this station first, then remove " + own_file().string() +
        ", then start the station again.\nIts values stand only in the settings file " +
        platform::settings_store_file().string() +
        ", which may be behind them (a backup put back, lines an earlier release left): removed, values this file "
        "held that the settings file lacks would be given again. Before the first DUT type on the pages each next "
        "value past the last values given: a Bluetooth address range, the log's S/N, the device name's S/N and the "
        "accessory's S/N; then APPLY.";
    const std::function<void()> remove_own = [] { fs::remove_all(own_file()); };
    const struct {
        const char* name;
        std::function<void()> damage;
        const char* why;
        std::string remedy;
        std::function<void()> followed;
    } rows[] = {
        {"a byte changed", rewritten([](std::string t) { return edited(t, "NEXT_SERIAL_NUM=7", "NEXT_SERIAL_NUM=8"); }),
         "the bytes above its last line are not those its SHA256 was taken of", remove_it, remove_own},
        {"a byte added", rewritten([](std::string t) { return t + "\n"; }), "is not the line SHA256=", remove_it,
         remove_own},
        {"cut", rewritten([](std::string t) { return t.substr(0, t.size() - 20); }), "its last line is cut",
         remove_it, remove_own},
        {"a NUL", rewritten([](std::string t) { return t.replace(40, 1, std::string(1, '\0')); }),
         "it holds a NUL byte at byte 41", remove_it, remove_own},
        {"a line twice, its checksum made again", rewritten(twice),
         "line 17 \"NEXT_SERIAL_NUM=7\" stands in it a second time", remove_it, remove_own},
        {"a link to a copy", [&] { fs::create_symlink(kept_aside(), own_file()); }, "a symbolic link", remove_it,
         remove_own},
        {"a named pipe", [&] { (void)kept_aside(); ASSERT_EQ(::mkfifo(own_file().c_str(), 0600), 0); },
         "a named pipe, not a regular file", remove_it, remove_own},
        {"a folder", [&] { (void)kept_aside(); fs::create_directory(own_file()); }, "a folder, not a regular file",
         remove_it, remove_own},
        {"a second name", [&] { fs::create_hard_link(own_file(), other); }, "it has 2 names (hard links)",
         "It has another name, " + other.string() + " (find every name with: " +
             platform::other_names_command(own_file()) +
             "): close this station, remove the other name, then start the station again.",
         [&] { fs::remove(other); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        (void)hold_folder();
        (void)killed_after_seven_rows();
        for (const dut_value kind : {dut_value::device_name_sn, dut_value::device_name_sn, dut_value::accessory_sn})
            ASSERT_TRUE(hand_out(kind).given);
        kill();
        row.damage();
        const std::string settings_before = file_bytes();
        const auto own_before = fs::symlink_status(own_file()).type();
        const std::string own_bytes = fs::is_regular_file(fs::symlink_status(own_file()))
                                          ? zv_test::scratch_dir::read(own_file())
                                          : std::string();
        (void)restart();
        const std::string named =
            "The values this station handed out, kept in " + own_file().string() + ", cannot be read: ";
        const std::vector<std::string> notices = own_values_start_notices();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices.front().rfind(named, 0), 0u) << notices.front();
        EXPECT_NE(notices.front().find(row.why), std::string::npos) << notices.front();
        EXPECT_TRUE(notices.front().ends_with("\n" + row.remedy)) << notices.front();
        EXPECT_EQ(apply(typed_start, 20), notices.front()) << "its own box at APPLY";
        EXPECT_EQ(take(), all_ones);
        for (const dut_value kind : {dut_value::log_serial, dut_value::device_name_sn, dut_value::accessory_sn}) {
            const value_take refused = hand_out(kind);
            EXPECT_FALSE(refused.given);
            EXPECT_NE(refused.failure.find("\n" + named), std::string::npos) << refused.failure;
        }
        EXPECT_EQ(hand_out(dut_value::device_name_sn).failure.rfind("The device name's S/N was not given.\n", 0), 0u)
            << "the kind refused named first";
        EXPECT_EQ(file_bytes(), settings_before) << "refused hand-outs write nothing";
        EXPECT_TRUE(save_env_settings().written) << "the close's save goes on";
        EXPECT_EQ(fs::symlink_status(own_file()).type(), own_before);
        if (!own_bytes.empty()) {
            EXPECT_EQ(zv_test::scratch_dir::read(own_file()), own_bytes) << "the own file stays as it stands";
        }

        kill();
        row.followed();
        (void)restart();
        EXPECT_EQ(own_values_start_notices(), std::vector<std::string>{});
        if (row.remedy == remove_it) {
            ASSERT_EQ(apply_typed(typed_start + 3, 17, 7, 2, 1), "");
        } else {
            ASSERT_EQ(apply(shown_start(), shown_count()), "");
        }
        EXPECT_EQ(take(), typed_start + 3) << "nothing twice";
        EXPECT_EQ(hand_out(dut_value::log_serial).value, 7u);
        EXPECT_EQ(hand_out(dut_value::device_name_sn).value, 2u);
        EXPECT_EQ(hand_out(dut_value::accessory_sn).value, 1u);
        for (const char* left : {".aside", ".copy"})
            fs::remove(own_file().string() + left);
    }
}

// An own file that does not read where the settings file does not read
// either (missing): the start box says that nothing is handed out, why, and
// that removing the own file alone would give values again, asking for each
// next value past the last values given of every kind on the pages.
TEST_F(address_range_apply, an_own_file_that_does_not_read_beside_no_settings_file_asks_for_the_next_values)
{
    (void)hold_folder();
    (void)killed_after_seven_rows();
    kill();
    own_file_with_a_nul();
    std::filesystem::remove(platform::settings_store_file());
    EXPECT_FALSE(restart());
    const std::vector<std::string> notices = own_values_start_notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices.front(),
              "The values this station handed out, kept in " + own_file().string() +
                  ", cannot be read: it holds a NUL byte at byte 41\nNothing is handed out (Bluetooth addresses, "
                  "log S/N, device name and accessory S/N) while it does not read.\nClose this station first, then "
                  "remove " + own_file().string() + ", then start the station again.\nThe settings file " +
                  platform::settings_store_file().string() +
                  " is missing: removed, values this file held that the settings file lacks would be given again. "
                  "Before the first DUT type on the pages each next value past the last values given: a Bluetooth "
                  "address range, the log's S/N, the device name's S/N and the accessory's S/N; then APPLY.");
    EXPECT_FALSE(hand_out(dut_value::log_serial).given);
}

// The settings file's record corrected while the station runs, in either
// way the README calls safe (a backup copy put in by a rename, or the
// record and its mark deleted), after a start on a record that did not
// read (a line typed twice): memory holds the own file's record from the
// start, so the next DUTs get no address or S/N twice, the own file never
// holds less, and a start after it goes on too.
TEST_F(address_range_apply, a_record_corrected_while_the_station_runs_gives_nothing_twice)
{
    const auto without_record = [](std::string text) {
        text = edited(text, "BTADDR_RECORD=BtAddressesGiven\r\n", "");
        return text.substr(0, text.find("[BtAddressesGiven]"));
    };
    const struct {
        const char* name;
        std::function<void(const std::string&)> correct;
    } rows[] = {
        {"a backup taken after the 10th DUT put in by rename", [](const std::string& backup) { replace_store(backup); }},
        {"the record and its mark deleted", [&](const std::string&) { replace_store(without_record(file_bytes())); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(new_station_holding_its_folder(100));
        given_values given;
        given.give_all(10);
        const std::string backup = file_bytes();
        given.give_all(8);
        ASSERT_TRUE(save_env_settings().written) << "the close";
        kill();
        replace_store(edited(file_bytes(), "Left=82\r\n", "Left=82\r\nLeft=82\r\n"));
        (void)restart();
        EXPECT_NE(apply(typed_start, 100).find("Left=82"), std::string::npos) << "refused, naming the line";
        const own_values_kept own_before = parse_own_values_file(own_file(), zv_test::scratch_dir::read(own_file())).values;

        row.correct(backup);
        ASSERT_EQ(apply(typed_start, 100), "");
        given.give_all(10);
        const own_values_kept own = parse_own_values_file(own_file(), zv_test::scratch_dir::read(own_file())).values;
        EXPECT_EQ(union_of_spans(own.record.given, own_before.record.given), own.record.given)
            << "the own file never holds less";
        EXPECT_EQ(own.record.next, typed_start + 28);
        kill();
        ASSERT_TRUE(restart());
        ASSERT_EQ(apply(shown_start(), shown_count()), "");
        given.give_all(10);
        EXPECT_EQ(*given.addresses.rbegin(), typed_start + 37);
    }
}

// Left lowered by hand in the settings file while the station was closed
// (the correction of an end an earlier release moved): the start takes the
// lower end, no address past it is given, and the own file never raises it
// again.
TEST_F(address_range_apply, a_left_lowered_by_hand_while_closed_ends_the_range_there)
{
    ASSERT_NO_FATAL_FAILURE(new_station_holding_its_folder(20));
    given_values given;
    given.give(3);
    kill();
    replace_store(edited(file_bytes(), "Left=17\r\n", "Left=5\r\n"));
    ASSERT_TRUE(restart());
    EXPECT_EQ(shown_count(), 5u);
    ASSERT_EQ(apply(shown_start(), shown_count()), "");
    given.give(5);
    EXPECT_EQ(take(), all_ones) << "none past the end typed";
    kill();
    ASSERT_TRUE(restart());
    EXPECT_EQ(shown_count(), 0u);
    EXPECT_EQ(take(), all_ones) << "the own file never raises it again";
}

// The device name's and the accessory's next S/N are written into the
// settings file too, beside NEXT_SERIAL_NUM and outside the seal, at each
// take: an own file removed while the station was closed (or that did not
// read, then removed as its box asks) gives none of them again. The lines
// are read as NEXT_SERIAL_NUM's are; one that does not read refuses the
// hand-outs, naming it. The release before them reads the file as before:
// its check of the own values and its sealed settings. A lower S/N typed and
// applied is written as typed in both files, and a start takes it.
TEST_F(address_range_apply, the_device_name_and_accessory_sns_are_kept_in_the_settings_file_too)
{
    ASSERT_NO_FATAL_FAILURE(new_station_holding_its_folder(20));
    given_values given;
    given.give_all(3);
    EXPECT_EQ(platform::settings_read_value("NEXT_DEVICE_NAME_SN"), "3");
    EXPECT_EQ(platform::settings_read_value("NEXT_ACC_SN"), "3");

    const auto document = platform::settings_store_load();
    ASSERT_TRUE(document);
    const own_values last_release = read_own_values(*document, std::span(own_value_names).first(2));
    EXPECT_EQ(last_release.fault, "") << "the release before reads the file";
    EXPECT_EQ(last_release.next_serial, 3u);
    kill();
    ASSERT_TRUE(restart()) << "its seal matches as before";

    kill();
    std::filesystem::remove(own_file());
    ASSERT_TRUE(restart());
    ASSERT_EQ(apply(shown_start(), shown_count()), "");
    given.give_all(2);
    EXPECT_EQ(*given.names.rbegin(), 4u) << "none given again";

    std::uint64_t typed = 1;
    make_serial_number(serial_kind_device_name, serial_op_set, typed);
    ASSERT_TRUE(save_env_settings().written) << "APPLY's save";
    EXPECT_EQ(platform::settings_read_value("NEXT_DEVICE_NAME_SN"), "1");
    EXPECT_EQ(platform::settings_read_value("SI64_DEVICE_NAME_SN"), "1");
    EXPECT_EQ(parse_own_values_file(own_file(), zv_test::scratch_dir::read(own_file())).values.next_device_name_sn,
              1u);
    kill();
    ASSERT_TRUE(restart());
    EXPECT_EQ(hand_out(dut_value::device_name_sn).value, 1u) << "typed lower, taken at the start";

    kill();
    replace_store(edited(file_bytes(), "NEXT_ACC_SN=5", "NEXT_ACC_SN=5O"));
    ASSERT_TRUE(restart());
    const value_take refused = hand_out(dut_value::accessory_sn);
    EXPECT_FALSE(refused.given);
    EXPECT_EQ(refused.failure, "The next accessory's S/N in " + platform::settings_store_file().string() +
                                   " cannot be read: [Benchrun2] NEXT_ACC_SN=5O: not an S/N of at most 20 decimal "
                                   "digits below 18446744073709551615");
    EXPECT_EQ(log_serial_start_refusal(), refused.failure) << "listed at the start";
}

// The own file is the home of the range this station last applied. A
// settings file whose record holds another range (a backup from before the
// last APPLY restored while the station was closed, or another station's
// file put in its place) starts the station in its own range: the box
// names both, the counters come from the own file alone (the settings
// file's values it did not take named), and nothing is given twice or
// dropped. A Next raised by hand in the own range is still taken.
TEST_F(address_range_apply, a_settings_file_holding_another_range_is_named_at_the_start)
{
    constexpr std::uint64_t second_start = 0x001122350000ull;
    given_values given;
    ASSERT_NO_FATAL_FAILURE(backup_of_an_earlier_range_put_back(given));
    const std::vector<std::string> notices = own_values_start_notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices.front(),
              "The settings file " + platform::settings_store_file().string() +
                  " holds the Bluetooth address range 00:11:22:34:00:00 to 00:11:22:34:00:13 (20 addresses), not "
                  "this station's last, 00:11:22:35:00:00 to 00:11:22:35:00:09 (10 addresses), which the file of "
                  "the values it handed out, " + own_file().string() +
                  ", keeps: a backup restored, a file from another station, or the station ended between its two "
                  "writes at an APPLY.\nThe station goes on in its own range and takes the log's, the device name's "
                  "and the accessory's S/N from its own file alone; it did not take the settings file's log S/N 3, "
                  "device name S/N 3, accessory S/N 3 (this station's own: log S/N 5, device name S/N 5, accessory "
                  "S/N 5).\nWhere the station ended during an APPLY, the settings file's values are the ones typed "
                  "then: do that APPLY again (a range that holds an address ever given is still refused); where this "
                  "station's own file, Benchrun2.ini.given, was put back alone from a backup, type a Bluetooth "
                  "address range and each next S/N past the last values given, then APPLY; otherwise (a backup of "
                  "the settings file, another station's file) type none of them.");
    EXPECT_EQ(shown_start(), second_start + 2);
    EXPECT_EQ(shown_count(), 8u) << "the own range's 8 left, not dropped";
    ASSERT_EQ(apply(shown_start(), shown_count()), "");
    given.give_all(2);
    EXPECT_EQ(*given.addresses.rbegin(), second_start + 3);
    EXPECT_EQ(*given.names.rbegin(), 6u);

    // Another station's file, its counters ahead: not taken, and named.
    kill();
    std::string theirs = edited(file_bytes(), "NEXT_SERIAL_NUM=7", "NEXT_SERIAL_NUM=40");
    theirs = edited(theirs, "Start=001122350000", "Start=001122360000");
    theirs = edited(theirs, "Next=001122350004", "Next=001122360004");
    theirs = edited(theirs, "NEXT_DEVICE_NAME_SN=7", "NEXT_DEVICE_NAME_SN=30");
    theirs = edited(theirs, "001122350000-001122350003", "001122360000-001122360003");
    replace_store(theirs);
    ASSERT_TRUE(restart());
    ASSERT_EQ(own_values_start_notices().size(), 1u);
    EXPECT_NE(own_values_start_notices().front().find("it did not take the settings file's log S/N 40, device name "
                                                      "S/N 30 (this station's own: log S/N 7, device name S/N 7).\n"),
              std::string::npos)
        << own_values_start_notices().front();
    EXPECT_EQ(shown_start(), second_start + 4);
    ASSERT_EQ(apply(shown_start(), shown_count()), "");
    EXPECT_EQ(hand_out(dut_value::log_serial).value, 7u) << "from the own file alone";
    EXPECT_EQ(hand_out(dut_value::device_name_sn).value, 7u);
    EXPECT_EQ(platform::settings_read_value("NEXT_SERIAL_NUM"), "8") << "written as the station's, not merged";

    // A Next raised by hand in the station's own range is taken.
    kill();
    replace_store(edited(file_bytes(), "Next=001122350004\r\nLeft=6", "Next=001122350007\r\nLeft=3"));
    ASSERT_TRUE(restart());
    EXPECT_EQ(own_values_start_notices(), std::vector<std::string>{});
    ASSERT_EQ(apply(shown_start(), shown_count()), "");
    EXPECT_EQ(take(), second_start + 7);
}

// The own file keeps the identity of the settings folder it was written in.
// A second station's config folder copied from the first's (cp -a) starts
// with a box that names both folders, and the first's start shows none;
// once the copy handed out a value its own file is its folder's and its next
// start shows none. A remount (another device number, the same folder)
// and the last release's own file, which holds no identity, show none; the
// next write adds the identity. A file written on another machine is named
// so. An own file of a form a later release wrote is refused, naming it.
TEST_F(address_range_apply, an_own_file_written_in_another_folder_or_machine_is_named_at_the_start)
{
    namespace fs = std::filesystem;
    (void)hold_folder();
    (void)killed_after_seven_rows();
    kill();
    const std::string moved = "was written in another settings folder, " + (store.root() / "ZVKM").string() + " (";
    const zv_test::scratch_dir second;
    fs::copy(store.root() / "ZVKM", second.path() / "ZVKM", fs::copy_options::recursive);
    const fs::path first_root = platform::set_settings_store_root(second.path());
    (void)restart();
    ASSERT_EQ(own_values_start_notices().size(), 1u);
    EXPECT_NE(own_values_start_notices().front().find(moved), std::string::npos) << own_values_start_notices().front();
    EXPECT_EQ(own_values_start_notices().front().rfind("The file of the values this station handed out, " +
                                                           own_file().string(), 0),
              0u);
    ASSERT_EQ(apply(shown_start(), shown_count()), "") << "the box is the only guard";
    EXPECT_EQ(take(), typed_start + 3);
    kill();
    (void)restart();
    EXPECT_EQ(own_values_start_notices(), std::vector<std::string>{}) << "its own file is this folder's now";

    kill();
    (void)platform::set_settings_store_root(first_root);
    (void)restart();
    EXPECT_EQ(own_values_start_notices(), std::vector<std::string>{}) << "the first station's";
    kill();
    const folder_look_hook previous = set_folder_look_hook([](folder_look& look) { look.device += 7; });
    (void)restart();
    EXPECT_EQ(own_values_start_notices(), std::vector<std::string>{}) << "a remount";
    (void)set_folder_look_hook(previous);

    kill();
    const zv_test::scratch_dir machine;
    std::ofstream(machine.file("machine-id")) << "0123456789abcdef0123456789abcdef\n";
    const fs::path previous_machine = set_machine_id_file(machine.file("machine-id"));
    (void)restart();
    ASSERT_EQ(own_values_start_notices().size(), 1u);
    EXPECT_NE(own_values_start_notices().front().find("was written on another machine, " +
                                                      platform::settings_store_file().parent_path().string() + " ("),
              std::string::npos)
        << own_values_start_notices().front();
    (void)set_machine_id_file(previous_machine);

    kill();
    const own_values_kept values = parse_own_values_file(own_file(), zv_test::scratch_dir::read(own_file())).values;
    std::ofstream(own_file(), std::ios::binary | std::ios::trunc) << own_values_file_text_of_form_1(values);
    ASSERT_TRUE(restart());
    EXPECT_EQ(own_values_start_notices(), std::vector<std::string>{}) << "the last release's own file";
    ASSERT_EQ(apply(shown_start(), shown_count()), "");
    EXPECT_EQ(take(), typed_start + 3) << "its values read";
    EXPECT_EQ(zv_test::scratch_dir::read(own_file()).rfind("Form=3\n", 0), 0u) << "written in the new form";

    kill();
    std::string later = zv_test::scratch_dir::read(own_file());
    std::ofstream(own_file(), std::ios::binary | std::ios::trunc) << edited(later, "Form=3\n", "Form=4\n");
    (void)restart();
    ASSERT_EQ(own_values_start_notices().size(), 1u);
    EXPECT_NE(own_values_start_notices().front().find("it is of form 4, which this station does not read"),
              std::string::npos)
        << own_values_start_notices().front();
    EXPECT_FALSE(hand_out(dut_value::log_serial).given);
}

// The settings file keeps, on a line of its own outside the seal, the
// identity and path of the settings folder its values were handed out in.
// Its name holds no other value's, sealed or not, so the file reads as
// before and its seal holds. Only a save that also writes the own file
// writes it (a hand-out, an APPLY); the close and the password keep the line
// they find. A restart, an editor's save by rename and a backup of the file
// put back in this folder name this folder: no box (a remount: the test of
// an own file written elsewhere).
TEST_F(address_range_apply, the_settings_file_names_the_folder_its_values_were_handed_out_in)
{
    ASSERT_NO_FATAL_FAILURE(new_station_holding_its_folder(20));
    const std::string line = "WRITTEN_IN_FOLDER";
    const auto document = platform::settings_store_load();
    ASSERT_TRUE(document);
    const auto here = read_settings_file_folder(*document);
    ASSERT_TRUE(here) << file_bytes();
    EXPECT_EQ(here->path, platform::settings_store_file().parent_path().string());
    struct stat folder {};
    ASSERT_EQ(::stat(here->path.c_str(), &folder), 0);
    EXPECT_EQ(here->identity.inode, folder.st_ino);
    std::vector<std::string> others{"NEXT_SERIAL_NUM", "BTADDR_RECORD", "NEXT_DEVICE_NAME_SN", "NEXT_ACC_SN",
                                    "CRC_SUM", "PasswdCheck"};
    for (const auto& [key, value] : dc_snapshot())
        if (key.find(env_setting_suffix) != std::string::npos)
            others.push_back(setting_value_name(key));
    // Nor does the values' generation's name, beside it.
    for (const std::string& name : {line, std::string("VALUES_GENERATION")}) {
        for (const std::string& other : others)
            EXPECT_EQ(to_upper(name).find(to_upper(other)), std::string::npos) << name << " holds " << other;
    }
    EXPECT_EQ(to_upper("VALUES_GENERATION").find(line), std::string::npos);
    given_values given;
    given.give_all(2);
    EXPECT_EQ(read_own_values(*platform::settings_store_load()).fault, "") << "read as no value of its own";
    ASSERT_TRUE(save_env_settings().written);
    kill();
    EXPECT_TRUE(restart()) << "its seal holds";
    EXPECT_EQ(own_values_start_notices(), std::vector<std::string>{}) << "a restart";
    const std::string backup = file_bytes();
    ASSERT_EQ(apply(shown_start(), shown_count()), "");
    given.give_all(2);
    replace_store(file_bytes() + "; saved by an editor\r\n");
    given.give_all(1);
    kill();
    (void)restart();
    EXPECT_EQ(own_values_start_notices(), std::vector<std::string>{}) << "an editor's save by rename";
    kill();
    replace_store(backup);
    (void)restart();
    EXPECT_EQ(own_values_start_notices(), std::vector<std::string>{}) << "a backup put back in this folder";
    ASSERT_EQ(apply(shown_start(), shown_count()), "");
    given.give_all(2);

    // Another station's file put in by a rename while the station runs: its
    // counters ahead, its range and Next its own, and a span of its record
    // outside this station's range. The close and the password keep its
    // line; the next hand-out takes none of its counters nor its range,
    // counts its span as given, and names this folder.
    const std::string ours = platform::settings_read_value(line).value_or("<none>");
    std::string theirs = edited(file_bytes(), line + "=" + ours, line + "=4242,,,/srv/other/ZVKM");
    theirs = edited(theirs, "NEXT_SERIAL_NUM=7", "NEXT_SERIAL_NUM=90");
    theirs = edited(theirs, "Next=001122340007\r\nLeft=13", "Next=00112234000C\r\nLeft=8");
    theirs = edited(theirs, "Spans=001122340000-001122340006", "Spans=001122340000-001122340006,001122990000-001122990004");
    replace_store(theirs);
    ASSERT_TRUE(save_env_settings().written) << "the close";
    ASSERT_EQ(platform::settings_write_value("PasswdCheck", "5F4DCC3B"), 0) << "the password";
    EXPECT_EQ(platform::settings_read_value(line), "4242,,,/srv/other/ZVKM") << "kept as found";
    EXPECT_EQ(hand_out(dut_value::log_serial).value, 7u) << "none of its counters";
    EXPECT_EQ(take(), typed_start + 7) << "nor its Next";
    EXPECT_EQ(platform::settings_read_value(line), ours) << "this folder's now";
    EXPECT_EQ(platform::settings_read_value("NEXT_SERIAL_NUM"), "8");
    EXPECT_EQ(apply(0x001122990000ull, 10).rfind(refused_prefix + "The range 00:11:22:99:00:00 to 00:11:22:99:00:09 "
                                                                  "holds addresses this station has given already",
                                                 0),
              0u)
        << "its span counted as given";
}

// Whose files a start finds, one box for each cause, and each remedy the
// box gives followed as written gives nothing twice. First: a new
// station's config folder given the first station's settings file alone
// (to set it up with the first's script, pages and password) says so at
// each start until it hands out a value, a close before that too, and
// names its next values; its remedy for a second station, followed, gives
// nothing twice across both stations.
TEST_F(address_range_apply, a_new_station_given_another_stations_settings_file_says_so_until_its_first_value)
{
    namespace fs = std::filesystem;
    given_values given;
    ASSERT_NO_FATAL_FAILURE(station_that_gave(given, 5));
    const fs::path first = store.root();
    const zv_test::scratch_dir second;
    fs::create_directories(second.path() / "ZVKM");
    fs::copy_file(platform::settings_store_file(), second.path() / "ZVKM" / "Benchrun2.ini");
    start_on(second.path());
    const std::vector<std::string> notices = own_values_start_notices();
    ASSERT_EQ(notices.size(), 1u);
    const std::string& box = notices.front();
    EXPECT_EQ(box.rfind("The settings file " + platform::settings_store_file().string() +
                            " was written in another settings folder, " + (first / "ZVKM").string() + " (folder inode ",
                        0),
              0u)
        << box;
    EXPECT_NE(box.find(") than this one, " + (second.path() / "ZVKM").string() + " (folder inode "), std::string::npos)
        << box;
    EXPECT_NE(box.find("and no file of the values this station handed out stands beside it: a station set up from "
                       "another station's settings file, or a settings folder moved or restored without that "
                       "file.\nIts next values, past the last values given: Bluetooth address "
                       "00:11:22:34:00:05 (of the range 00:11:22:34:00:00 to 00:11:22:34:00:63 (100 addresses)), "
                       "log S/N 5, device name S/N 5, accessory S/N 5.\nWhere the settings folder was moved here"),
              std::string::npos)
        << box;
    EXPECT_NE(box.find("\nWhere it was copied for a second station, or set up from another station's settings file: "
                       "before its first DUT, give it on the pages a Bluetooth address range that no other station "
                       "uses, outside the first station's range (whose rest the first goes on giving), and S/Ns (the "
                       "log's, the device name's, the accessory's) from a block of their own that the first "
                       "station's counters will not reach; then APPLY."),
              std::string::npos)
        << box;
    ASSERT_TRUE(save_env_settings().written) << "a close before its first value";
    kill();
    (void)restart();
    EXPECT_EQ(own_values_start_notices(), notices) << "the box again";

    ASSERT_NO_FATAL_FAILURE(both_stations_give_once_the_second_has_a_block(given, first));
    start_on(second.path());
    EXPECT_EQ(own_values_start_notices(), std::vector<std::string>{}) << "its own folder's file now";
    EXPECT_EQ(*given.names.rbegin(), 1019u);
}

// A second station on a copy of the first's whole config folder (cp -a):
// one box, naming both folders by their paths and its next values; its
// remedy for a second station, followed word for word after the first gave
// up to 00:11:22:34:00:06, gives no address and no S/N on both stations.
TEST_F(address_range_apply, a_second_station_on_a_copied_folder_gives_nothing_twice_once_its_box_is_followed)
{
    namespace fs = std::filesystem;
    given_values given;
    ASSERT_NO_FATAL_FAILURE(station_that_gave(given, 7));
    const fs::path first = store.root();
    const zv_test::scratch_dir second;
    fs::copy(first / "ZVKM", second.path() / "ZVKM", fs::copy_options::recursive);
    start_on(second.path());
    const std::vector<std::string> notices = own_values_start_notices();
    ASSERT_EQ(notices.size(), 1u);
    const std::string& box = notices.front();
    EXPECT_EQ(box.rfind("The file of the values this station handed out, " + own_file().string() +
                            ", was written in another settings folder, " + (first / "ZVKM").string() +
                            " (folder inode ",
                        0),
              0u)
        << box;
    EXPECT_NE(box.find(") than this one, " + (second.path() / "ZVKM").string() + " (folder inode "), std::string::npos)
        << box;
    EXPECT_NE(box.find(").\nIts next values, past the last values given: Bluetooth address 00:11:22:34:00:07 "
                       "(of the range 00:11:22:34:00:00 to 00:11:22:34:00:63 (100 addresses)), log S/N 7, device "
                       "name S/N 7, accessory S/N 7.\n"),
              std::string::npos)
        << box;
    EXPECT_NE(box.find("\nWhere it was restored from a backup on this station: before its first DUT, give it on the "
                       "pages a Bluetooth address range and S/Ns past the last values given; then APPLY.\n"),
              std::string::npos)
        << box;

    ASSERT_NO_FATAL_FAILURE(both_stations_give_once_the_second_has_a_block(given, first));
    EXPECT_EQ(*given.addresses.begin(), typed_start);
    EXPECT_EQ(given.addresses.size(), 47u);
}

// Another station's settings file (or an old copy of one) put in place of
// this station's, with the station closed, beside its own file: one box
// names the folder the file was written in and the values not taken, and
// offers none of them; the station goes on from its own values, counts
// every address the file records as given, and an APPLY as shown gives
// nothing this station gave nor any address of the file's record, also
// after a close before its first value.
TEST_F(address_range_apply, another_stations_settings_file_beside_the_own_file_gives_none_of_its_values)
{
    namespace fs = std::filesystem;
    given_values ours;
    ASSERT_NO_FATAL_FAILURE(station_that_gave(ours, 2));
    const fs::path here = store.root();
    const zv_test::scratch_dir other;
    start_on(other.path());
    given_values theirs;
    ASSERT_NO_FATAL_FAILURE(station_that_gave(theirs, 5)) << "the same range, as the page showed it";
    const std::string their_file = file_bytes();
    kill();
    (void)platform::set_settings_store_root(here);
    replace_store(their_file);
    (void)restart();
    const std::vector<std::string> notices = own_values_start_notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices.front(),
              "The settings file " + platform::settings_store_file().string() + " was written " +
                  written_elsewhere_text(*read_settings_file_folder(platform::ini_document::parse(their_file)),
                                         *settings_folder_here()) +
                  ": another station's file, or a copy of one from an earlier time.\nThe station goes on in its own "
                  "range and takes the log's, the device name's and the accessory's S/N from its own file alone, " +
                  own_file().string() +
                  ", and counts every Bluetooth address the settings file records as given; it did not take the "
                  "settings file's log S/N 5, device name S/N 5, accessory S/N 5.\nNone of the settings file's "
                  "values is to be typed on the pages: they are another station's, or behind this station's own."
                  "\nWhere the station whose file it is still runs, give this station before its first DUT a "
                  "Bluetooth address range that no other station uses and S/Ns from a block of their own; then "
                  "APPLY.");
    EXPECT_NE(notices.front().find("another settings folder, " + (other.path() / "ZVKM").string() + " ("),
              std::string::npos);
    // The close writes this station's values over the file's, and keeps the
    // file's line: the box again, with nothing left not taken.
    ASSERT_TRUE(save_env_settings().written) << "a close before its first value";
    kill();
    (void)restart();
    ASSERT_EQ(own_values_start_notices().size(), 1u);
    const auto first_line = [](const std::string& text) { return text.substr(0, text.find('\n')); };
    EXPECT_EQ(first_line(own_values_start_notices().front()), first_line(notices.front())) << "the box again";

    ASSERT_EQ(apply(shown_start(), shown_count()), "") << "as shown";
    const std::set<std::uint64_t> before = ours.addresses;
    ours.give_all(5);
    EXPECT_EQ(*ours.serials.rbegin(), 6u) << "its own S/Ns went on";
    for (const std::uint64_t address : ours.addresses)
        EXPECT_TRUE(before.count(address) != 0 || theirs.addresses.count(address) == 0)
            << "an address of the file's record given again";
    kill();
    (void)restart();
    EXPECT_EQ(own_values_start_notices(), std::vector<std::string>{}) << "this folder's file now";
}

// Another station's settings file put in by rename while this station runs
// (a configuration push), its sealed S/Ns far ahead: the station's next
// hand-out writes its own lines and folder there, but the sealed values
// stay the other's. Killed after one hand-out of a kind alone, or after
// DUTs of all four kinds, its next start goes on from the values it handed
// out itself, and both stations then give nothing twice; a close in place
// of the kill seals its own.
TEST_F(address_range_apply, a_file_pushed_while_the_station_runs_brings_back_no_sealed_sn_after_a_kill)
{
    const struct {
        const char* name;
        std::vector<dut_value> given_after_the_push;
        bool closed;
    } cases[] = {
        {"an address alone, then a kill", {dut_value::bd_address}, false},
        {"a log S/N alone, then a kill", {dut_value::log_serial}, false},
        {"a device name's S/N alone, then a kill", {dut_value::device_name_sn}, false},
        {"an accessory's S/N alone, then a kill", {dut_value::accessory_sn}, false},
        {"3 DUTs of all four kinds, then a kill", {}, false},
        {"3 DUTs of all four kinds, then a close", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const zv_test::scratch_dir ours;
        const zv_test::scratch_dir theirs;
        given_values given;
        std::string pushed;
        ASSERT_NO_FATAL_FAILURE(pushed = another_station_gave_from_a_block(given, ours.path(), theirs.path()));

        start_on(ours.path());
        ASSERT_EQ(own_values_start_notices(), std::vector<std::string>{});
        ASSERT_EQ(apply(shown_start(), shown_count()), "");
        replace_store(pushed);
        if (c.given_after_the_push.empty())
            given.give_all(3);
        for (const dut_value kind : c.given_after_the_push)
            given.give_one(kind);
        if (c.closed) {
            ASSERT_TRUE(save_env_settings().written);
        }
        kill();
        (void)restart();
        for (const int kind : {serial_kind_device_name, serial_kind_accessory}) {
            std::uint64_t next = 0;
            make_serial_number(kind, serial_op_get, next);
            EXPECT_LT(next, 1000u) << "its own S/Ns go on";
        }
        std::uint64_t next_serial = 0;
        access_serial_num(serial_op_get, next_serial);
        EXPECT_EQ(next_serial, c.given_after_the_push.empty() ? 5u
                               : c.given_after_the_push.front() == dut_value::log_serial ? 3u : 2u);
        ASSERT_EQ(apply(shown_start(), shown_count()), "");
        given.give_all(3);

        start_on(theirs.path());
        ASSERT_EQ(apply(shown_start(), shown_count()), "");
        given.give_all(3);
        EXPECT_EQ(*given.serials.rbegin(), 1005u) << "the other station went on from its own";
        kill();
    }
}

// Another station's settings file pushed by rename while this station runs,
// as above, a sealed setting of it changed by hand since its close (its rig
// paths edited: the seal no longer matches); one DUT of every kind given
// after it, then a kill. With no station running, the rig's settings are
// written anew over the folder as vstation --force writes them (each S/N
// the station's next start would go on from, reckoned for this folder
// beside its own file, written as it is; the rest the rig's, sealed anew):
// the station's own next S/Ns, not the other's sealed ones. The next start
// shows no box and loads its settings; the folder's line, the record, the
// values' generation and the own file stand as they did; both stations then
// give nothing twice.
TEST_F(address_range_apply, the_rig_written_anew_after_a_push_with_a_broken_seal_and_a_kill_keeps_the_own_sns)
{
    const zv_test::scratch_dir ours;
    const zv_test::scratch_dir theirs;
    given_values given;
    std::string pushed;
    ASSERT_NO_FATAL_FAILURE(pushed = another_station_gave_from_a_block(given, ours.path(), theirs.path()));
    pushed = with_values(pushed, {{setting_value_name(STRI_LOGGER_PATH), (theirs.path() / "log").string()}});

    start_on(ours.path());
    ASSERT_EQ(own_values_start_notices(), std::vector<std::string>{});
    ASSERT_EQ(apply(shown_start(), shown_count()), "");
    replace_store(pushed);
    given.give_all(1);
    kill();
    const std::array<std::uint64_t, 3> own_next = {3, 3, 3};
    ASSERT_FALSE(sealed_settings_hold()) << "the pushed file's seal no longer matches";
    for (const char* sealed : {"SI64_SERIAL_NUM", "SI64_DEVICE_NAME_SN", "SI64_SPP_ACC_SN"})
        ASSERT_EQ(platform::settings_read_value(sealed), "1003") << sealed << ": the other station's, sealed";

    // The folder's line, the values' generation, the record and the own file.
    const auto kept = [] {
        const auto document = platform::settings_store_load();
        EXPECT_TRUE(document.has_value());
        return std::tuple{document ? document->get(platform::settings_values_section, registry_written_in_folder)
                                   : std::nullopt,
                          generation_in_file(),
                          document ? document->section_entries("BtAddressesGiven") : std::nullopt,
                          zv_test::scratch_dir::read(own_file())};
    };
    const auto before = kept();
    ASSERT_TRUE(std::get<0>(before).has_value()) << "the station's hand-out wrote its folder's line";
    ASSERT_TRUE(std::get<1>(before).has_value());

    // vstation --force: a process of its own, which holds no folder.
    reset_station_store_for_tests();
    init_datacenter_defaults();
    const int settings_folder =
        ::open(platform::settings_store_file().parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(settings_folder, 0);
    const std::optional<settings_folder_identity> identity = folder_identity_of(settings_folder);
    ::close(settings_folder);
    const std::array<std::uint64_t, 3> serials = serials_a_start_goes_on_from(
        read_own_values_file_at(AT_FDCWD, own_file().string(), own_file()), identity, sealed_settings_hold());
    EXPECT_EQ(serials, own_next);
    std::uint64_t value = serials[0];
    access_serial_num(serial_op_set, value);
    value = serials[1];
    make_serial_number(serial_kind_device_name, serial_op_set, value);
    value = serials[2];
    make_serial_number(serial_kind_accessory, serial_op_set, value);
    dc_set_string(STRI_MSF_PATH, script.string());
    dc_set_string(STRI_LOGGER_PATH, folder.path().string());
    ASSERT_TRUE(save_env_settings().written);
    EXPECT_EQ(kept(), before);

    ASSERT_TRUE(restart()) << "the settings written anew load";
    EXPECT_EQ(own_values_start_notices(), std::vector<std::string>{});
    EXPECT_EQ(next_serials(), own_next);
    EXPECT_EQ(kept(), before);
    ASSERT_EQ(apply(shown_start(), shown_count()), "");
    given.give_all(3);

    start_on(theirs.path());
    ASSERT_EQ(apply(shown_start(), shown_count()), "");
    given.give_all(3);
    EXPECT_EQ(*given.serials.rbegin(), 1005u) << "the other station went on from its own";
    kill();
}

// An S/N typed and applied, above the station's or below it, with the
// station ended at once at each write of the APPLY or of the hand-outs
// after it: after a start and an APPLY as shown, the typed S/N of each kind
// is given once or not at all, and nothing is given twice. Also a typed
// S/N carried by a write that is no APPLY's (the close's save), and the
// first writes after an upgrade from the last release's files, each of
// which moves the values' generation.
TEST_F(address_range_apply, an_sn_typed_and_applied_is_given_once_or_not_at_all_after_a_kill_at_any_write)
{
    enum class carried { apply, close, upgrade };
    constexpr dut_value counted[] = {dut_value::log_serial, dut_value::device_name_sn, dut_value::accessory_sn};
    using by_kind = std::array<std::vector<std::uint64_t>, 3>;
    // Hands out one S/N of each kind; report, where open, gets each given.
    const auto give_each = [&](by_kind& values, int report) {
        for (std::size_t at = 0; at < 3; ++at) {
            const value_take given = hand_out(counted[at]);
            if (!given.given)
                continue;
            values[at].push_back(given.value);
            if (report >= 0) {
                const std::uint64_t row[2] = {at, given.value};
                (void)!::write(report, row, sizeof row);
            }
        }
    };
    holds_folder = true;
    for (const auto& [typed_here, how_here] : {std::pair{std::uint64_t{2000}, carried::apply},
                                               std::pair{std::uint64_t{100}, carried::apply},
                                               std::pair{std::uint64_t{100}, carried::close},
                                               std::pair{std::uint64_t{100}, carried::upgrade}}) {
        const std::uint64_t typed = typed_here;
        const carried how = how_here;
        // One life after a station gave 1000 and 1001 of each kind: the
        // values it gave once the typed S/Ns were applied, and its writes.
        const auto live = [&](int end_at) {
            new_station();
            EXPECT_TRUE(save_env_settings().written);
            EXPECT_EQ(apply_typed(typed_start, 100, 1000, 1000, 1000), "");
            by_kind values;
            give_each(values, -1);
            give_each(values, -1);
            EXPECT_TRUE(save_env_settings().written);
            if (how == carried::upgrade) {
                kill();
                as_the_last_release_left_them();
                (void)restart();
                EXPECT_EQ(apply(shown_start(), shown_count()), "");
            }
            const child_life lived = live_in_a_child(end_at, [&](int report) {
                if (how == carried::apply)
                    (void)apply_typed(shown_start(), shown_count(), typed, typed, typed);
                if (how == carried::close) {
                    std::uint64_t value = typed;
                    access_serial_num(serial_op_set, value);
                    make_serial_number(serial_kind_device_name, serial_op_set, value);
                    make_serial_number(serial_kind_accessory, serial_op_set, value);
                    (void)save_env_settings();
                }
                give_each(values, report);
                give_each(values, report);
            });
            for (std::size_t at = 0; at + 1 < lived.reported.size(); at += 2)
                values[lived.reported[at]].push_back(lived.reported[at + 1]);
            return std::pair{values, lived};
        };
        const int writes = live(0).second.writes;
        ASSERT_GE(writes, 6) << "the typed values' writes and the hand-outs'";
        for (int end_at = 1; end_at <= writes; ++end_at) {
            SCOPED_TRACE(testing::Message() << "typed " << typed << " carried by "
                                            << (how == carried::apply ? "an APPLY"
                                                : how == carried::close ? "the close"
                                                                        : "none: an upgrade")
                                            << ", ended at write " << end_at);
            auto [values, lived] = live(end_at);
            EXPECT_TRUE(lived.ended);
            (void)restart();
            ASSERT_EQ(apply(shown_start(), shown_count()), "");
            give_each(values, -1);
            for (std::size_t at = 0; at < 3; ++at) {
                SCOPED_TRACE(testing::Message() << "kind " << at);
                const std::set<std::uint64_t> distinct(values[at].begin(), values[at].end());
                EXPECT_EQ(distinct.size(), values[at].size()) << "an S/N given twice";
                EXPECT_LE(std::count(values[at].begin(), values[at].end(), typed), 1);
            }
        }
    }
}

// The another-range box offers none of the settings file's values: it names
// them and the station's own, and one line says what each cause asks.
// Each cause followed as it says gives nothing twice: a backup of the
// settings file put back after a device name's S/N typed lower (type none),
// another station's file of the last release's form (type none; that
// station goes on too), the own file put back alone from a backup taken
// before an S/N typed lower (type a range and each next S/N past the last
// values given), and a station ended between the two writes of an APPLY
// of a range with S/Ns typed (that APPLY again: the typed values once).
TEST_F(address_range_apply, the_another_range_box_offers_only_what_gives_nothing_twice)
{
    namespace fs = std::filesystem;
    constexpr std::uint64_t second_start = 0x001122350000ull;
    // The station's start box: one, with the line of the causes.
    const auto box = [] {
        const std::vector<std::string> notices = own_values_start_notices();
        EXPECT_EQ(notices.size(), 1u);
        const std::string text = notices.empty() ? std::string() : notices.front();
        EXPECT_NE(text.find("\nWhere the station ended during an APPLY, the settings file's values are the ones typed "
                            "then: do that APPLY again (a range that holds an address ever given is still refused); "
                            "where this station's own file, " + own_file().filename().string() +
                            ", was put back alone from a backup, type a Bluetooth address range and each next S/N "
                            "past the last values given, then APPLY; otherwise (a backup of the settings file, "
                            "another station's file) type none of them."),
                  std::string::npos)
            << text;
        EXPECT_EQ(text.find("type it"), std::string::npos) << text;
        EXPECT_EQ(text.find("type them"), std::string::npos) << text;
        return text;
    };
    // The station at log S/N 65, device name S/N 5065 in the range from
    // typed_start; before takes the backup; 6 DUTs; closed; the range from
    // second_start applied with the device name's S/N 3000 typed; 6 DUTs;
    // closed.
    const auto typed_lower_after = [&](given_values& given, const std::function<void()>& before) {
        (void)hold_folder();
        new_station();
        ASSERT_TRUE(save_env_settings().written);
        ASSERT_EQ(apply_typed(typed_start, 100, 65, 5065, 65), "");
        before();
        given.give_all(6);
        ASSERT_TRUE(save_env_settings().written);
        std::uint64_t lower = 3000;
        make_serial_number(serial_kind_device_name, serial_op_set, lower);
        ASSERT_EQ(apply(second_start, 50), "");
        given.give_all(6);
        ASSERT_TRUE(save_env_settings().written);
        kill();
    };
    {
        SCOPED_TRACE("a backup of the settings file put back");
        given_values given;
        std::string backup;
        ASSERT_NO_FATAL_FAILURE(typed_lower_after(given, [&] { backup = file_bytes(); }));
        replace_store(backup);
        (void)restart();
        EXPECT_NE(box().find("; it did not take the settings file's log S/N 65, device name S/N 5065, accessory S/N "
                             "65 (this station's own: log S/N 77, device name S/N 3006, accessory S/N 77).\n"),
                  std::string::npos);
        ASSERT_EQ(apply(shown_start(), shown_count()), "");
        given.give_all(6);
        EXPECT_EQ(given.names.count(3011), 1u) << "from its own";
    }
    {
        SCOPED_TRACE("the own file put back alone");
        given_values given;
        std::string backup;
        ASSERT_NO_FATAL_FAILURE(
            typed_lower_after(given, [&] { backup = zv_test::scratch_dir::read(own_file()); }));
        std::ofstream(own_file().string() + ".new", std::ios::binary) << backup;
        fs::rename(own_file().string() + ".new", own_file());
        (void)restart();
        (void)box();
        ASSERT_EQ(apply_typed(given_values::past(given.addresses), 20, given_values::past(given.serials),
                              given_values::past(given.names), given_values::past(given.accessories)),
                  "");
        given.give_all(6);
        EXPECT_EQ(*given.names.rbegin(), 5076u);
    }
    {
        SCOPED_TRACE("another station's file of the last release's form");
        const zv_test::scratch_dir ours;
        const zv_test::scratch_dir theirs;
        given_values given;
        std::string last_release;
        ASSERT_NO_FATAL_FAILURE(last_release = another_station_gave_from_a_block(given, ours.path(), theirs.path()));
        for (const char* line : {"WRITTEN_IN_FOLDER=", "NEXT_DEVICE_NAME_SN=", "NEXT_ACC_SN="}) {
            const std::size_t at = last_release.find(line);
            ASSERT_NE(at, std::string::npos) << line;
            last_release.erase(at, last_release.find("\r\n", at) + 2 - at);
        }
        kill();
        (void)platform::set_settings_store_root(ours.path());
        replace_store(last_release);
        (void)restart();
        EXPECT_NE(box().find("it did not take the settings file's log S/N 1003, device name S/N 1003, accessory "
                             "S/N 1003 (this station's own: log S/N 2, device name S/N 2, accessory S/N 2)."),
                  std::string::npos);
        ASSERT_EQ(apply(shown_start(), shown_count()), "");
        given.give_all(2);
        start_on(theirs.path());
        ASSERT_EQ(apply(shown_start(), shown_count()), "");
        given.give_all(2);
        kill();
    }
    {
        SCOPED_TRACE("the station ended between the two writes of an APPLY");
        given_values given;
        start_on(store.root());
        ASSERT_NO_FATAL_FAILURE(station_that_gave(given, 3));
        const child_life lived = live_in_a_child(1, [&](int) {
            (void)apply_typed(second_start, 20, 500, 500, 500);
        });
        ASSERT_TRUE(lived.ended) << "ended at the settings file's write";
        (void)restart();
        EXPECT_NE(box().find("it did not take the settings file's log S/N 500, device name S/N 500, accessory S/N "
                             "500 (this station's own: log S/N 3, device name S/N 3, accessory S/N 3)."),
                  std::string::npos);
        ASSERT_EQ(apply_typed(second_start, 20, 500, 500, 500), "") << "that APPLY again";
        given.give_all(3);
        EXPECT_EQ(*given.names.begin(), 0u);
        for (const auto* values : {&given.serials, &given.names, &given.accessories})
            EXPECT_EQ(values->count(500), 1u) << "the typed value given once";
        EXPECT_EQ(given.addresses.count(second_start), 1u);
    }
}

// The record and its mark deleted by hand with the station closed (a slip
// that gives nothing twice): the file, naming this folder, holds no record
// in the present form, and the range its page keys give is no other range:
// no box, and an APPLY as shown goes on. A file without the folder's line
// (the last release's) reads as before: its page keys still count.
TEST_F(address_range_apply, a_record_deleted_by_hand_is_no_other_range)
{
    const auto without_record = [](std::string text) {
        text = edited(text, "BTADDR_RECORD=BtAddressesGiven\r\n", "");
        return text.substr(0, text.find("[BtAddressesGiven]"));
    };
    ASSERT_NO_FATAL_FAILURE(new_station_holding_its_folder(20));
    given_values given;
    given.give_all(3);
    kill();
    (void)restart();
    ASSERT_EQ(apply(shown_start(), shown_count()), "") << "as shown: the page's keys hold the remainder";
    given.give_all(2);
    ASSERT_TRUE(save_env_settings().written) << "the close seals them";
    kill();
    const std::string whole = file_bytes();
    replace_store(without_record(whole));
    (void)restart();
    EXPECT_EQ(own_values_start_notices(), std::vector<std::string>{});
    ASSERT_EQ(apply(shown_start(), shown_count()), "");
    given.give_all(2);
    EXPECT_EQ(*given.addresses.rbegin(), typed_start + 6);

    kill();
    const std::optional<std::string> folder = platform::settings_read_value("WRITTEN_IN_FOLDER");
    ASSERT_TRUE(folder);
    replace_store(edited(without_record(whole), "WRITTEN_IN_FOLDER=" + *folder + "\r\n", ""));
    (void)restart();
    ASSERT_EQ(own_values_start_notices().size(), 1u) << "the last release's file reads as before";
    EXPECT_NE(own_values_start_notices().front().find("holds the Bluetooth address range 00:11:22:34:00:03 to "
                                                      "00:11:22:34:00:13 (17 addresses), not this station's last"),
              std::string::npos)
        << own_values_start_notices().front();
    ASSERT_EQ(apply(shown_start(), shown_count()), "");
    given.give_all(1);
    EXPECT_EQ(*given.addresses.rbegin(), typed_start + 7);
}

// An own file that does not read after the last release, which kept the
// device name's and the accessory's S/N in the own file alone (no line of
// them in the settings file, their sealed values behind after a kill):
// removing it would give them again, so the box names each kind the station
// gives that the settings file holds no line of, and asks for each next
// value past the last values given of every kind the station gives.
// Followed: nothing twice. So too for a settings file written in another
// folder. A script that gives neither still has the settings file's values
// typed anew, which may be behind; a station that gives no kind is started
// again.
TEST_F(address_range_apply, an_own_file_that_does_not_read_names_the_kinds_the_settings_file_lacks)
{
    ASSERT_NO_FATAL_FAILURE(new_station_holding_its_folder(20));
    given_values given;
    given.give_all(3);
    ASSERT_TRUE(save_env_settings().written) << "the last APPLY or close sealed 3";
    for (const dut_value kind : {dut_value::device_name_sn, dut_value::accessory_sn})
        for (const std::uint64_t expected : {3u, 4u})
            EXPECT_EQ(hand_out(kind).value, expected);
    kill();
    std::string last_release = file_bytes();
    for (const std::string line : {"NEXT_DEVICE_NAME_SN=5\r\n", "NEXT_ACC_SN=5\r\n"})
        last_release = edited(last_release, line, "");
    const std::optional<std::string> folder = platform::settings_read_value("WRITTEN_IN_FOLDER");
    ASSERT_TRUE(folder);
    replace_store(edited(last_release, "WRITTEN_IN_FOLDER=" + *folder + "\r\n", ""));
    own_file_with_a_nul();
    (void)restart();
    ASSERT_EQ(own_values_start_notices().size(), 1u);
    const std::string remove = "Close this station first, then remove " + own_file().string() +
                               ", then start the station again.\n";
    EXPECT_NE(own_values_start_notices().front().find(
                  remove + "The settings file " + platform::settings_store_file().string() +
                  " holds no line of the device name's S/N (NEXT_DEVICE_NAME_SN) and the accessory's S/N "
                  "(NEXT_ACC_SN), which this station gives (a release before this one kept the device name's and "
                  "the accessory's in this file alone): removed, values this file held that the settings file lacks "
                  "would be given again. Before the first DUT type on the pages each next value past the last "
                  "values given: a Bluetooth address range, the log's S/N, the device name's S/N and the "
                  "accessory's S/N; then APPLY."),
              std::string::npos)
        << own_values_start_notices().front();

    std::map<std::uint32_t, std::string> items{{1, ""}};
    store_msf_items(items);
    const std::string behind = remove + "Its values stand only in the settings file " +
                               platform::settings_store_file().string() +
                               ", which may be behind them (a backup put back, lines an earlier release left): "
                               "removed, values this file held that the settings file lacks would be given again. ";
    EXPECT_TRUE(own_file_refusal().ends_with(behind + "Before the first DUT type on the pages each next value past "
                                                      "the last values given: a Bluetooth address range and the "
                                                      "log's S/N; then APPLY."))
        << "a script without their items gives neither: " << own_file_refusal();
    dc_set_size(SIZE_BTADDR_TYPE, 5);   // FIX ADDR
    dc_set_bool(BOOL_ENABLE_LOGGER, false);
    EXPECT_TRUE(own_file_refusal().ends_with(
        behind + "As it is configured now this station gives none of them: start the station again."))
        << own_file_refusal();
    dc_set_bool(BOOL_ENABLE_LOGGER, true);
    dc_set_size(SIZE_BTADDR_TYPE, 0);
    items[device_name_sn_item] = "";
    store_msf_items(items);
    EXPECT_NE(own_file_refusal().find("holds no line of the device name's S/N (NEXT_DEVICE_NAME_SN), which"),
              std::string::npos)
        << own_file_refusal();

    kill();
    std::filesystem::remove(own_file());
    (void)restart();
    ASSERT_EQ(apply_typed(typed_start + 3, 17, 3, 5, 5), "") << "the device name's and accessory's 3 and 4 given too";
    given.give_all(2);
    EXPECT_EQ(*given.names.rbegin(), 6u) << "none given again";

    kill();
    replace_store(edited(file_bytes(), platform::settings_read_value("WRITTEN_IN_FOLDER").value_or("<none>"),
                         "4242,,,/srv/other"));
    own_file_with_a_nul();
    (void)restart();
    ASSERT_EQ(own_values_start_notices().size(), 1u);
    EXPECT_NE(own_values_start_notices().front().find(
                  remove + "The settings file " + platform::settings_store_file().string() +
                  " was written in another settings folder, /srv/other (folder inode 4242) than this one, " +
                  platform::settings_store_file().parent_path().string() + " (folder inode "),
              std::string::npos)
        << own_values_start_notices().front();
    EXPECT_NE(own_values_start_notices().front().find(
                  "): removed, values this file held that the settings file lacks would be given again. Before the "
                  "first DUT type on the pages each next value past the last values given: a Bluetooth address "
                  "range, the log's S/N, the device name's S/N and the accessory's S/N; then APPLY."),
              std::string::npos)
        << own_values_start_notices().front();
}

// An own file that does not read beside a settings file that names this
// folder and holds the line of every kind, but lies behind it: a backup
// taken after 3 DUTs put back by a rename after 3 more and the close; or,
// back a release and forward, the device name's and the accessory's lines
// the earlier release left as they stood while it gave 3 more and was
// killed (their sealed values behind too). The box says the settings file
// may be behind and asks for each next value past the last values given;
// followed as it says (the file removed, no box, the values typed, APPLY),
// the next DUTs get no address or S/N twice.
TEST_F(address_range_apply, an_own_file_that_does_not_read_beside_a_settings_file_behind_it_gives_nothing_twice)
{
    // After the 3 more: the settings file to put in place of the station's.
    const struct {
        const char* name;
        std::function<std::string(const std::string& after_three)> put_back;
    } rows[] = {
        {"a backup taken after 3 DUTs put back by rename",
         [](const std::string& after_three) {
             EXPECT_TRUE(save_env_settings().written) << "the close";
             return after_three;
         }},
        {"back a release and forward: the lines it left as they stood",
         [](const std::string&) {
             return edited(edited(file_bytes(), "NEXT_DEVICE_NAME_SN=6", "NEXT_DEVICE_NAME_SN=3"), "NEXT_ACC_SN=6",
                           "NEXT_ACC_SN=3");
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(new_station_holding_its_folder(20));
        given_values given;
        given.give_all(3);
        ASSERT_TRUE(save_env_settings().written);
        const std::string after_three = file_bytes();
        given.give_all(3);
        const std::string put_back = row.put_back(after_three);
        kill();
        replace_store(put_back);
        own_file_with_a_nul();
        (void)restart();
        const std::vector<std::string> notices = own_values_start_notices();
        ASSERT_EQ(notices.size(), 1u);
        const std::string box = notices.front();
        EXPECT_TRUE(box.ends_with(
            "\nClose this station first, then remove " + own_file().string() +
            ", then start the station again.\nIts values stand only in the settings file " +
            platform::settings_store_file().string() +
            ", which may be behind them (a backup put back, lines an earlier release left): removed, values this "
            "file held that the settings file lacks would be given again. Before the first DUT type on the pages "
            "each next value past the last values given: a Bluetooth address range, the log's S/N, the device "
            "name's S/N and the accessory's S/N; then APPLY."))
            << box;

        kill();
        std::filesystem::remove(own_file());
        (void)restart();
        EXPECT_EQ(own_values_start_notices(), std::vector<std::string>{}) << "no box";
        if (box.find("each next value past the last values given") != std::string::npos) {
            ASSERT_EQ(apply_typed(given_values::past(given.addresses), 14, given_values::past(given.serials),
                                  given_values::past(given.names), given_values::past(given.accessories)),
                      "");
        } else {
            ASSERT_EQ(apply(shown_start(), shown_count()), "") << "a box that asks for no value: as shown";
        }
        given.give_all(2);
    }
}

// An own file this process could not open for want of descriptors: the
// limit is this process's own, which other programs do not use up.
TEST_F(address_range_apply, an_own_file_this_process_had_no_descriptor_for_names_its_own_limit)
{
    (void)hold_folder();
    (void)killed_after_seven_rows();
    kill();
    reset_station_store_for_tests();
    holder = std::make_unique<held_station>();
    station_defaults();
    std::string refusal;
    {
        const zv_test::descriptor_limit few(0);
        refusal = own_file_refusal();
    }
    EXPECT_NE(refusal.find("\nThis process had no file descriptor left to read it (Too many open files): its own "
                           "limit, which other programs do not use up; raise it for the station (ulimit -n before "
                           "starting it), then close this station and start it again."),
              std::string::npos)
        << refusal;
}

// A settings file whose seal no longer matches (the script edited on disk)
// starts on the default settings, but the BT ADDRESS page shows the
// station's range at its next address, so an APPLY as shown goes on in it;
// and a settings file without its record and mark then takes its range
// from the own file, not from the page's sealed keys.
TEST_F(address_range_apply, a_seal_that_no_longer_matches_shows_the_stations_range)
{
    (void)hold_folder();
    (void)killed_after_seven_rows();
    kill();
    std::ofstream(script, std::ios::app) << "ITEM 2 RETRY 0\r\n";
    EXPECT_FALSE(restart());
    EXPECT_EQ(shown_start(), typed_start + 3);
    EXPECT_EQ(shown_count(), 17u);
    ASSERT_EQ(apply(shown_start(), shown_count()), "");
    EXPECT_EQ(take(), typed_start + 3);
    ASSERT_TRUE(save_env_settings().written) << "the close, on the defaults";

    kill();
    std::string text = edited(file_bytes(), "BTADDR_RECORD=BtAddressesGiven\r\n", "");
    replace_store(text.substr(0, text.find("[BtAddressesGiven]")));
    (void)restart();
    EXPECT_EQ(shown_start(), typed_start + 4);
    ASSERT_EQ(apply(shown_start(), shown_count()), "");
    EXPECT_EQ(take(), typed_start + 4);
}

// The settings file removed while the station was closed, its own file
// left: the start goes on from the own file's values and says, in its start
// box, that the settings start on their defaults; a temporary of the own
// file a kill left is removed at the start.
TEST_F(address_range_apply, a_start_with_the_own_file_alone_goes_on_from_it_and_says_so)
{
    (void)hold_folder();
    (void)killed_after_seven_rows();
    kill();
    std::filesystem::remove(platform::settings_store_file());
    const std::filesystem::path left = own_file().string() + ".4194303.7.tmp";
    std::ofstream(left) << "a temporary a kill left";
    EXPECT_FALSE(restart()) << "the settings on their defaults";
    EXPECT_EQ(own_values_start_notices(), std::vector<std::string>{
              "The settings file " + platform::settings_store_file().string() + " is missing, but the file of the "
              "values this station handed out, " + own_file().string() + ", stands beside its place: the station "
              "goes on from the Bluetooth addresses and S/Ns kept there.\nThe settings, the password and the other "
              "sections of the settings file start on their defaults."});
    EXPECT_FALSE(std::filesystem::exists(left));
    ASSERT_EQ(apply(typed_start, 20), "");
    EXPECT_EQ(take(), typed_start + 3);
    EXPECT_EQ(hand_out(dut_value::log_serial).value, 7u);
}

// The device name's and the accessory's S/N are kept in the own file
// before a DUT gets one: a station killed after a shift, or started on a
// seal that no longer matches (the script changed on disk), goes on after
// the last one given. A number a failed DUT gave back is taken again
// without a write.
TEST_F(address_range_apply, device_name_and_accessory_sns_go_on_after_a_kill_and_a_seal_that_does_not_match)
{
    (void)hold_folder();
    new_station();
    ASSERT_TRUE(save_env_settings().written);
    const auto next = [](int kind) {
        const value_take taken = hand_out(kind == serial_kind_device_name ? dut_value::device_name_sn
                                                                          : dut_value::accessory_sn);
        EXPECT_TRUE(taken.given) << taken.failure;
        return taken.value;
    };
    for (std::uint64_t expected = 0; expected < 3; ++expected)
        EXPECT_EQ(next(serial_kind_device_name), expected);
    EXPECT_EQ(next(serial_kind_accessory), 0u);
    kill();
    (void)restart();
    EXPECT_EQ(next(serial_kind_device_name), 3u) << "after a kill";
    EXPECT_EQ(next(serial_kind_accessory), 1u);

    std::uint64_t failed = 3;
    make_serial_number(serial_kind_device_name, serial_op_release, failed);
    const std::string own_bytes = zv_test::scratch_dir::read(own_file());
    EXPECT_EQ(next(serial_kind_device_name), 3u) << "a failed DUT's number given again";
    EXPECT_EQ(zv_test::scratch_dir::read(own_file()), own_bytes) << "without a write";

    std::ofstream(script, std::ios::app) << "ITEM 2 RETRY 0\r\n";
    kill();
    ASSERT_FALSE(restart()) << "the seal no longer matches";
    std::uint64_t shown = 0;
    make_serial_number(serial_kind_device_name, serial_op_get, shown);
    EXPECT_EQ(shown, 4u) << "the SYSTEM page shows where it goes on";
    EXPECT_EQ(next(serial_kind_device_name), 4u);
    EXPECT_EQ(next(serial_kind_accessory), 2u);
}

// A value whose save did not land is never given: the settings file that
// takes no write (a file size limit standing for a full disk) gives the
// row no S/N and the counter stays, also where NEXT_SERIAL_NUM was raised
// by hand; an own file that does not take the next one (a folder at its
// name) skips the S/N the settings file counted, the device name's too.
TEST_F(address_range_apply, a_value_whose_save_did_not_land_is_never_given)
{
    namespace fs = std::filesystem;
    ASSERT_NO_FATAL_FAILURE(new_station_holding_its_folder(20));
    EXPECT_EQ(hand_out(dut_value::log_serial).value, 0u);
    {
        const zv_test::file_size_limit limit(16);
        const value_take unsaved = hand_out(dut_value::log_serial);
        EXPECT_FALSE(unsaved.given);
        EXPECT_NE(unsaved.failure.find(platform::settings_store_file().string()), std::string::npos);
    }
    EXPECT_EQ(hand_out(dut_value::log_serial).value, 1u) << "the S/N stays the next one";
    write_beside("Benchrun2", {{"NEXT_SERIAL_NUM", "100"}});
    {
        const zv_test::file_size_limit limit(16);
        EXPECT_FALSE(hand_out(dut_value::log_serial).given) << "raised by hand, the save failing";
        EXPECT_FALSE(hand_out(dut_value::device_name_sn).given);
    }
    EXPECT_EQ(hand_out(dut_value::log_serial).value, 100u) << "once the files take it";
    EXPECT_EQ(hand_out(dut_value::device_name_sn).value, 0u);

    fs::remove(own_file());
    fs::create_directories(own_file() / "in the way");
    const value_take skipped = hand_out(dut_value::log_serial);
    EXPECT_FALSE(skipped.given);
    EXPECT_EQ(skipped.failure.rfind("Cannot save the values this station handed out to " + own_file().string(), 0),
              0u)
        << skipped.failure;
    EXPECT_EQ(next_serial_in_file(), 102u) << "the settings file counts 101: skipped";
    EXPECT_FALSE(hand_out(dut_value::device_name_sn).given);
    std::uint64_t counter = 0;
    make_serial_number(serial_kind_device_name, serial_op_get, counter);
    EXPECT_EQ(counter, 2u) << "the settings file counts 1: skipped";
    EXPECT_EQ(platform::settings_read_value("NEXT_DEVICE_NAME_SN"), "2");
    fs::remove_all(own_file());
    EXPECT_EQ(hand_out(dut_value::log_serial).value, 102u);
    EXPECT_EQ(hand_out(dut_value::device_name_sn).value, 2u);
}

// A take never writes an S/N its start refuses nor wraps: at the last one
// after which an S/N still reads, and after an S/N typed as all ones, it
// is refused naming why, and the files stay as they are.
TEST_F(address_range_apply, a_take_never_writes_an_sn_a_start_refuses_nor_wraps)
{
    new_station();
    ASSERT_TRUE(save_env_settings().written);
    write_beside("Benchrun2", {{"NEXT_SERIAL_NUM", "18446744073709551613"}});
    EXPECT_EQ(hand_out(dut_value::log_serial).value, 18446744073709551613ull);
    const std::string before = file_bytes();
    const value_take last = hand_out(dut_value::log_serial);
    EXPECT_FALSE(last.given);
    EXPECT_EQ(last.failure, "The log's S/N 18446744073709551614 cannot be given: the one after it would be past "
                            "18446744073709551614, the last one the station reads\nType a lower one on the SYSTEM "
                            "page and press APPLY.");
    EXPECT_EQ(file_bytes(), before);
    std::uint64_t typed = all_ones;
    access_serial_num(serial_op_set, typed);
    EXPECT_FALSE(hand_out(dut_value::log_serial).given);
    std::uint64_t counter = 0;
    access_serial_num(serial_op_get, counter);
    EXPECT_EQ(counter, all_ones) << "no wrap to 0";
}

// Addresses and S/Ns taken on two threads while a file dialog's memory is
// written on a third and device names' S/Ns are taken on a fourth, by a
// station that holds its folder (so every hand-out writes its own file
// too): every write goes through the one lock of the own values, so no
// value is given twice and none waits for ever.
TEST_F(address_range_apply, hand_outs_on_two_threads_and_a_third_write_give_each_value_once)
{
    ASSERT_NO_FATAL_FAILURE(new_station_holding_its_folder(60));
    constexpr int each = 25;
    std::vector<std::uint64_t> addresses;
    std::vector<std::uint64_t> serials;
    std::thread address_thread([&] {
        for (int i = 0; i < each; ++i) {
            const std::uint64_t address = take();
            settle(address, true);
            addresses.push_back(address);
        }
    });
    std::thread serial_thread([&] {
        for (int i = 0; i < each; ++i)
            serials.push_back(hand_out(dut_value::log_serial).value);
    });
    std::thread memory_thread([] {
        for (int i = 0; i < each; ++i)
            EXPECT_EQ(platform::settings_write_string("Folders", "script", "/srv/" + std::to_string(i)), 0);
    });
    std::vector<std::uint64_t> names;
    std::thread name_thread([&] {
        for (int i = 0; i < each; ++i)
            names.push_back(hand_out(dut_value::device_name_sn).value);
    });
    address_thread.join();
    serial_thread.join();
    memory_thread.join();
    name_thread.join();
    EXPECT_EQ(std::set<std::uint64_t>(addresses.begin(), addresses.end()).size(), std::size_t{each});
    EXPECT_EQ(std::set<std::uint64_t>(serials.begin(), serials.end()).size(), std::size_t{each});
    EXPECT_EQ(std::set<std::uint64_t>(names.begin(), names.end()).size(), std::size_t{each});
    EXPECT_EQ(parse_own_values_file(own_file(), zv_test::scratch_dir::read(own_file())).values.next_device_name_sn,
              std::uint64_t{each});
    EXPECT_EQ(std::stoull(section_text("Next"), nullptr, 16), typed_start + each);
    EXPECT_EQ(next_serial_in_file(), std::uint64_t{each});
}

}  // namespace test_address_steps

namespace test_address_steps {

// ---- the values' generation: a copy from before a value typed since ----

// One row of a life after log S/N 65, device name S/N 5065 and accessory S/N
// 65 were typed and 8 DUTs given, a copy of the settings file and of the own
// file taken after the second, then log S/N 20, device name S/N 3000 and
// accessory S/N 20 typed lower and 6 DUTs given: what the row does then.
// Each start is followed as its box says, and every DUT of the row gets each
// value once at most.
TEST_F(address_range_apply, a_copy_from_before_a_value_typed_since_never_sends_a_counter_back)
{
    struct life {
        given_values given;
        std::string copy;
        std::string own_copy;
    };
    // A close, and a start whose box (one, or none) holds expected; then
    // APPLY as shown.
    const auto start_again = [&](const std::string& expected) {
        kill();
        (void)restart();
        const std::vector<std::string> notices = own_values_start_notices();
        if (expected.empty()) {
            EXPECT_EQ(notices, std::vector<std::string>{});
        } else {
            EXPECT_EQ(notices.size(), 1u);
            for (const std::string& notice : notices)
                EXPECT_NE(notice.find(expected), std::string::npos) << notice;
        }
        ASSERT_EQ(apply(shown_start(), shown_count()), "");
    };
    const auto close = [&] { ASSERT_TRUE(save_env_settings().written) << "the close"; };
    const std::string stale_box = "it did not take the settings file's log S/N 67, device name S/N 5067, accessory "
                                  "S/N 67 (this station's own: log S/N 26, device name S/N 3006, accessory S/N 26).";
    const std::string older_box = "the station goes on from the settings file's log S/N 26, device name S/N 3006, "
                                  "accessory S/N 26.";
    const std::string another_range_box = "was put back alone from a backup, type a Bluetooth address range";
    // A range of its own and each next S/N past the last values given,
    // typed and applied.
    const auto type_past_the_last = [&](life& l) {
        return apply_typed(0x001122360000ull, 50, given_values::past(l.given.serials),
                           given_values::past(l.given.names), given_values::past(l.given.accessories));
    };
    // The own file damaged with the station closed and removed as its
    // remedy says, then its remedy's values typed and 2 DUTs given.
    const auto removed_by_its_remedy = [&](life& l) {
        close();
        kill();
        own_file_with_a_nul();
        (void)restart();
        kill();
        std::filesystem::remove(own_file());
        (void)restart();
        ASSERT_EQ(type_past_the_last(l), "");
        l.given.give_all(2);
    };
    const struct {
        const char* name;
        std::function<void(life&)> then;
    } rows[] = {
        {"the copy put back while the station runs",
         [&](life& l) {
             replace_store(l.copy);
             l.given.give_all(6);
             close();
             start_again("");
             l.given.give_all(2);
         }},
        {"the copy put back with the station closed",
         [&](life& l) {
             close();
             kill();
             replace_store(l.copy);
             start_again(stale_box);
             l.given.give_all(6);
         }},
        {"an editor's buffer opened before the typed value and saved after it",
         [&](life& l) {
             replace_store(l.copy + "[Notes]\r\nChecked=yes\r\n");
             l.given.give_all(6);
             EXPECT_EQ(platform::settings_read_string("Notes", "Checked", ""), "yes") << "the edit is kept";
         }},
        {"the own file put back alone, the same range",
         [&](life& l) {
             close();
             kill();
             std::ofstream(own_file(), std::ios::binary | std::ios::trunc) << l.own_copy;
             start_again(older_box);
             l.given.give_all(6);
         }},
        {"the own file put back alone, another range",
         [&](life& l) {
             ASSERT_EQ(apply(0x001122350000ull, 50), "");
             l.given.give_all(2);
             close();
             kill();
             std::ofstream(own_file(), std::ios::binary | std::ios::trunc) << l.own_copy;
             start_again(another_range_box);
             ASSERT_EQ(type_past_the_last(l), "");
             l.given.give_all(6);
         }},
        {"a Next raised by hand while the station runs",
         [&](life& l) {
             write_beside("Benchrun2", {{"NEXT_SERIAL_NUM", "500"}, {"NEXT_DEVICE_NAME_SN", "6000"}});
             l.given.give_all(2);
             EXPECT_EQ(l.given.serials.count(500), 1u) << "still taken";
             EXPECT_EQ(l.given.names.count(6000), 1u) << "still taken";
         }},
        {"a Next raised by hand with the station closed",
         [&](life& l) {
             close();
             kill();
             write_beside("Benchrun2", {{"NEXT_SERIAL_NUM", "500"}, {"NEXT_DEVICE_NAME_SN", "6000"}});
             start_again("");
             l.given.give_all(2);
             EXPECT_EQ(l.given.serials.count(500), 1u) << "still taken";
             EXPECT_EQ(l.given.names.count(6000), 1u) << "still taken";
         }},
        {"the values' generation line damaged while the station runs",
         [&](life& l) {
             const std::uint64_t before = generation_in_file().value_or(0);
             write_beside("Benchrun2", {{"VALUES_GENERATION", "4x"}, {"NEXT_SERIAL_NUM", "67"}});
             l.given.give_all(2);
             EXPECT_EQ(generation_in_file(), before) << "the station's written over it";
             close();
             start_again("");
             l.given.give_all(2);
         }},
        {"the values' generation at its last number, then a value typed",
         [&](life& l) {
             const std::string last = "18446744073709551615";
             write_beside("Benchrun2", {{"VALUES_GENERATION", last}});
             l.given.give_all(2);
             ASSERT_EQ(type_past_the_last(l), "");
             l.given.give_all(2);
             EXPECT_EQ(generation_in_file(), std::stoull(last)) << "it never wraps to 0";
             replace_store(l.copy);
             l.given.give_all(2);
         }},
        {"the own file removed by its remedy, then the copy put back while the station runs",
         [&](life& l) {
             ASSERT_NO_FATAL_FAILURE(removed_by_its_remedy(l));
             replace_store(l.copy);
             l.given.give_all(6);
         }},
        {"the own file removed by its remedy, then the copy put back with the station closed",
         [&](life& l) {
             ASSERT_NO_FATAL_FAILURE(removed_by_its_remedy(l));
             close();
             kill();
             replace_store(l.copy);
             start_again("it did not take the settings file's log S/N 67");
             l.given.give_all(6);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        start_on(store.root());
        life l;
        ASSERT_NO_FATAL_FAILURE(new_station_holding_its_folder(100));
        ASSERT_EQ(apply_typed(shown_start(), shown_count(), 65, 5065, 65), "");
        l.given.give_all(2);
        l.copy = file_bytes();
        l.own_copy = zv_test::scratch_dir::read(own_file());
        l.given.give_all(6);
        close();
        ASSERT_NO_FATAL_FAILURE(start_again(""));
        ASSERT_EQ(apply_typed(shown_start(), shown_count(), 20, 3000, 20), "");
        l.given.give_all(6);
        ASSERT_NO_FATAL_FAILURE(row.then(l));
        kill();
    }
}

// The same life under the last release's files: the upgrade goes on from
// the values that release would, with no box; a copy from before the
// upgrade put back once this release has written a value, running or
// closed, is not taken. Going back to the last release (its own file
// removed first), an S/N typed lower under it, and forward again: a copy
// made under it from before that value, put back once this release has
// handed out a value, is not taken either.
TEST_F(address_range_apply, the_values_generation_holds_across_an_upgrade_and_back)
{
    for (const bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "put back closed" : "put back running");
        start_on(store.root());
        given_values given;
        ASSERT_NO_FATAL_FAILURE(new_station_holding_its_folder(100));
        ASSERT_EQ(apply_typed(shown_start(), shown_count(), 65, 5065, 65), "");
        given.give_all(2);
        std::string copy = with_values(file_bytes(), {}, {"VALUES_GENERATION"});
        given.give_all(6);
        ASSERT_EQ(apply_typed(shown_start(), shown_count(), 20, 3000, 20), "");
        given.give_all(6);
        ASSERT_TRUE(save_env_settings().written);
        const std::array<std::uint64_t, 3> before = next_serials();
        kill();
        ASSERT_NO_FATAL_FAILURE(as_the_last_release_left_them());

        (void)restart();
        EXPECT_EQ(own_values_start_notices(), std::vector<std::string>{}) << "the upgrade";
        EXPECT_EQ(next_serials(), before) << "the last release's next values";
        ASSERT_EQ(apply(shown_start(), shown_count()), "");
        given.give_all(1);
        EXPECT_EQ(parse_own_values_file(own_file(), zv_test::scratch_dir::read(own_file())).form, 3);
        const auto put_back = [&](const std::string& text) {
            if (closed) {
                ASSERT_TRUE(save_env_settings().written);
                kill();
                replace_store(text);
                (void)restart();
                EXPECT_EQ(own_values_start_notices().size(), 1u);
                ASSERT_EQ(apply(shown_start(), shown_count()), "");
            } else {
                replace_store(text);
            }
            given.give_all(6);
        };
        ASSERT_NO_FATAL_FAILURE(put_back(copy));

        // Back to the last release: its own file removed first; under it a
        // copy taken, DUTs given, S/Ns typed lower and DUTs given, as it
        // writes them (the generation line kept as it stands).
        ASSERT_TRUE(save_env_settings().written);
        kill();
        std::filesystem::remove(own_file());
        copy = file_bytes();
        const auto last_release_gives = [&](std::uint64_t serial, std::uint64_t name, int duts) {
            for (int dut = 0; dut < duts; ++dut) {
                EXPECT_TRUE(given.serials.insert(serial + dut).second);
                EXPECT_TRUE(given.names.insert(name + dut).second);
                EXPECT_TRUE(given.accessories.insert(serial + dut).second);
            }
            write_beside("Benchrun2", {{"NEXT_SERIAL_NUM", std::to_string(serial + duts)},
                                       {"NEXT_DEVICE_NAME_SN", std::to_string(name + duts)},
                                       {"NEXT_ACC_SN", std::to_string(serial + duts)},
                                       {"SI64_SERIAL_NUM", std::to_string(serial + duts)}});
        };
        const std::uint64_t serial = *given.serials.rbegin() + 1;
        const std::uint64_t name = *given.names.rbegin() + 1;
        copy = with_values(copy, {{"NEXT_SERIAL_NUM", std::to_string(serial + 3)},
                                  {"NEXT_DEVICE_NAME_SN", std::to_string(name + 3)},
                                  {"NEXT_ACC_SN", std::to_string(serial + 3)}});
        last_release_gives(serial, name, 6);
        last_release_gives(2, 2, 3);
        // Forward again.
        (void)restart();
        EXPECT_EQ(next_serials(), (std::array<std::uint64_t, 3>{5, 5, 5}));
        ASSERT_EQ(apply(shown_start(), shown_count()), "");
        given.give_all(1);
        ASSERT_NO_FATAL_FAILURE(put_back(copy));
        kill();
    }
}

// The another-range box names, as a value not taken, the settings file's
// line where one stands, whatever the sealed value says; the sealed value
// only for a kind without its line.
TEST_F(address_range_apply, the_another_range_box_names_the_files_line_not_its_sealed_value)
{
    const zv_test::scratch_dir ours;
    const zv_test::scratch_dir theirs;
    given_values given;
    std::string pushed;
    ASSERT_NO_FATAL_FAILURE(pushed = another_station_gave_from_a_block(given, ours.path(), theirs.path()));
    kill();
    (void)platform::set_settings_store_root(ours.path());
    replace_store(with_values(pushed, {{"NEXT_SERIAL_NUM", "900"}}, {"WRITTEN_IN_FOLDER", "NEXT_ACC_SN"}));
    (void)restart();
    const std::vector<std::string> notices = own_values_start_notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices.front().find("it did not take the settings file's log S/N 900, device name S/N 1003, accessory "
                                   "S/N 1003 (this station's own: log S/N 2, device name S/N 2, accessory S/N 2)."),
              std::string::npos)
        << notices.front();
}

// A station without its own file on a settings file that holds values
// given but names no folder (a copy of a station's file that has handed
// nothing out on this release, or this station upgraded from a release
// that kept no own file) shows the new station's box with that cause, and
// so does one that names another folder, until its own file stands: an
// APPLY with no range, the log off and nothing typed, a password save and a
// close leave it. Each followed as it says gives nothing twice, on both stations;
// a fresh folder's first start shows no box.
TEST_F(address_range_apply, a_new_station_set_up_from_a_file_without_the_folder_line_gets_its_box)
{
    const std::string no_line = "holds values given but names no settings folder they were handed out in";
    const std::string elsewhere = "was written in another settings folder";
    const struct {
        const char* name;
        bool upgraded;      // else set up from the first station's file
        bool folder_line;   // the file names the first station's folder
        std::string cause;
    } rows[] = {
        {"set up from a file without the folder line", false, false, no_line},
        {"set up from a file naming another folder", false, true, elsewhere},
        {"upgraded from a release that kept no own file", true, false, no_line},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const zv_test::scratch_dir first;
        const zv_test::scratch_dir second;
        given_values given;
        start_on(first.path());
        ASSERT_NO_FATAL_FAILURE(station_that_gave(given, 3));
        kill();
        std::string file = file_bytes();
        if (!row.folder_line)
            file = with_values(file, {}, {"WRITTEN_IN_FOLDER", "VALUES_GENERATION"});
        if (row.upgraded) {
            replace_store(file);
            std::filesystem::remove(own_file());
        } else {
            (void)platform::set_settings_store_root(second.path());
            std::filesystem::create_directories(platform::settings_store_file().parent_path());
            replace_store(file);
        }
        const auto one_box_of_its_cause = [&](const char* when) {
            (void)restart();
            const std::vector<std::string> notices = own_values_start_notices();
            ASSERT_EQ(notices.size(), 1u) << when;
            EXPECT_NE(notices.front().find(row.cause), std::string::npos) << when << ": " << notices.front();
        };
        ASSERT_NO_FATAL_FAILURE(one_box_of_its_cause("the first start"));
        // No range applied (FIX ADDR), the log off, nothing typed.
        dc_set_size(SIZE_BTADDR_TYPE, 5);
        dc_set_bool(BOOL_ENABLE_LOGGER, false);
        ASSERT_EQ(engine.step_finish(999), "");
        dc_set_bool(BOOL_ENABLE_LOGGER, true);
        dc_set_size(SIZE_BTADDR_TYPE, 0);
        ASSERT_EQ(platform::settings_write_value(registry_passwd_check,
                                                 password_check_value(L"line 7", byte_vector(16, 7), 1000)),
                  0);
        ASSERT_TRUE(save_env_settings().written) << "the close";
        kill();
        ASSERT_NO_FATAL_FAILURE(one_box_of_its_cause("after an APPLY with the log off, a password save, a close"));
        if (row.upgraded) {
            ASSERT_EQ(apply(shown_start(), shown_count()), "") << "nothing to do";
            given.give_all(6);
            kill();
            (void)restart();
            EXPECT_EQ(own_values_start_notices(), std::vector<std::string>{}) << "its own file stands";
            continue;
        }
        ASSERT_EQ(apply_typed(0x001122350000ull, 20, 1000, 1000, 1000), "") << "a block of its own";
        given.give_all(10);
        start_on(first.path());
        EXPECT_EQ(own_values_start_notices(), std::vector<std::string>{});
        ASSERT_EQ(apply(shown_start(), shown_count()), "");
        given.give_all(10);
        kill();
    }
    SCOPED_TRACE("a fresh folder");
    const zv_test::scratch_dir fresh;
    start_on(fresh.path());
    EXPECT_EQ(own_values_start_notices(), std::vector<std::string>{});
}

// The start and a running write answer alike for one file, asked whose
// folder, which range, which generation: only a file that is this folder's
// (or names none), holds this range and this generation gives its
// counters. A station without its own file takes the file, with its box.
TEST_F(address_range_apply, the_start_and_a_running_write_judge_a_settings_file_alike)
{
    const auto bumped_inode = [](const std::string& line) {
        const std::size_t comma = line.find(',');
        return std::to_string(std::stoull(line.substr(0, comma)) + 1) + line.substr(comma);
    };
    const auto other_machine = [](const std::string& line) {
        const std::size_t first = line.find(',');
        const std::size_t second = line.find(',', first + 1);
        const std::size_t third = line.find(',', second + 1);
        return line.substr(0, second + 1) + "0123456789abcdef0123456789abcdef" + line.substr(third);
    };
    const auto generation = [] { return std::to_string(generation_in_file().value_or(0)); };
    const auto lower = [&] { return std::to_string(std::stoull(generation()) - 1); };
    const auto higher = [&] { return std::to_string(std::stoull(generation()) + 1); };
    const auto line = [] { return platform::settings_read_value("WRITTEN_IN_FOLDER").value_or(""); };
    const bt_address_range other{0x001122500000ull, 100, 0x001122500000ull, 100, {}};
    const auto another_range = [&](std::string text) {
        platform::ini_document document = platform::ini_document::parse(text);
        for (const platform::ini_entry& entry : bt_address_range_entries(other))
            document.set(bd_address_range_section, entry.key, entry.value);
        return document.serialize();
    };
    const struct {
        const char* name;
        std::function<std::string()> file;   // the settings file as put in, NEXT_SERIAL_NUM=900
        bool taken;
    } rows[] = {
        {"another folder", [&] { return with_values(file_bytes(), {{"WRITTEN_IN_FOLDER", bumped_inode(line())}}); },
         false},
        {"another machine", [&] { return with_values(file_bytes(), {{"WRITTEN_IN_FOLDER", other_machine(line())}}); },
         false},
        {"another range", [&] { return another_range(file_bytes()); }, false},
        {"a lower generation", [&] { return with_values(file_bytes(), {{"VALUES_GENERATION", lower()}}); }, false},
        {"a higher generation without the folder's line",
         [&] { return with_values(file_bytes(), {{"VALUES_GENERATION", higher()}}, {"WRITTEN_IN_FOLDER"}); }, false},
        {"none", [&] { return file_bytes(); }, true},
    };
    for (const auto& row : rows) {
        for (const bool running : {true, false}) {
            SCOPED_TRACE(testing::Message() << row.name << (running ? ", a running write" : ", the start"));
            start_on(store.root());
            ASSERT_NO_FATAL_FAILURE(new_station_holding_its_folder(100));
            given_values given;
            given.give_all(2);
            ASSERT_TRUE(save_env_settings().written);
            const std::string put_in = with_values(row.file(), {{"NEXT_SERIAL_NUM", "900"}});
            if (running) {
                replace_store(put_in);
                given.give_one(dut_value::device_name_sn);
            } else {
                kill();
                replace_store(put_in);
                (void)restart();
                EXPECT_EQ(own_values_start_notices().size(), row.taken ? 0u : 1u);
                ASSERT_EQ(apply(shown_start(), shown_count()), "");
            }
            given.give_one(dut_value::log_serial);
            EXPECT_EQ(*given.serials.rbegin(), row.taken ? 900u : 2u);
            kill();
        }
    }
    SCOPED_TRACE("a start without the own file");
    start_on(store.root());
    ASSERT_NO_FATAL_FAILURE(new_station_holding_its_folder(100));
    given_values given;
    given.give_all(2);
    ASSERT_TRUE(save_env_settings().written);
    kill();
    replace_store(with_values(file_bytes(), {{"WRITTEN_IN_FOLDER", bumped_inode(line())},
                                             {"NEXT_SERIAL_NUM", "900"}, {"VALUES_GENERATION", "0"}}));
    std::filesystem::remove(own_file());
    (void)restart();
    EXPECT_EQ(own_values_start_notices().size(), 1u) << "its box";
    EXPECT_EQ(next_serials()[0], 900u) << "the file taken";
}

// Station A types S/N 1000 and its own range and gives 3 DUTs; its file in
// the release before's form (no folder line, no device name's or
// accessory's line, no generation) put into station B's folder by rename
// while B runs, then B's next write (a hand-out of any kind, an APPLY, the
// close), killed or closed, then B started again, then A: nothing on both.
// The same form with B's own range pushed once B has written on this
// release is no file of B's generation: not taken either.
TEST_F(address_range_apply, a_file_of_the_release_before_pushed_into_a_running_station_is_judged_as_the_start_would)
{
    const auto release_before = [](std::string text) {
        return with_values(text, {}, {"WRITTEN_IN_FOLDER", "NEXT_DEVICE_NAME_SN", "NEXT_ACC_SN", "VALUES_GENERATION"});
    };
    const struct {
        const char* name;
        std::function<void(given_values&)> write;
    } next_writes[] = {
        {"a log S/N", [](given_values& given) { given.give_one(dut_value::log_serial); }},
        {"an address", [](given_values& given) { given.give_one(dut_value::bd_address); }},
        {"a device name's S/N", [](given_values& given) { given.give_one(dut_value::device_name_sn); }},
        {"an APPLY", [&](given_values&) { ASSERT_EQ(apply(shown_start(), shown_count()), ""); }},
        {"the close", [](given_values&) { ASSERT_TRUE(save_env_settings().written); }},
    };
    for (const auto& next : next_writes) {
        for (const bool same_range : {false, true}) {
            SCOPED_TRACE(testing::Message() << next.name << (same_range ? ", B's own range" : ", A's range"));
            const zv_test::scratch_dir ours;
            const zv_test::scratch_dir theirs;
            given_values given;
            std::string pushed;
            ASSERT_NO_FATAL_FAILURE(pushed = another_station_gave_from_a_block(given, ours.path(), theirs.path()));
            start_on(ours.path());
            ASSERT_EQ(apply(shown_start(), shown_count()), "");
            if (same_range) {
                platform::ini_document document = platform::ini_document::parse(pushed);
                const auto ours_file = platform::ini_document::parse(file_bytes());
                for (const char* key : {"Start", "Count", "Next", "Left", "Spans"})
                    document.set(bd_address_range_section, key,
                                 ours_file.get(bd_address_range_section, key).value_or(""));
                pushed = document.serialize();
            }
            replace_store(release_before(pushed));
            ASSERT_NO_FATAL_FAILURE(next.write(given));
            kill();
            (void)restart();
            EXPECT_LT(next_serials()[0], 1000u) << "B's own log S/N goes on";
            ASSERT_EQ(apply(shown_start(), shown_count()), "");
            given.give_all(3);
            start_on(theirs.path());
            ASSERT_EQ(apply(shown_start(), shown_count()), "");
            given.give_all(3);
            kill();
        }
    }
}

}  // namespace test_address_steps
