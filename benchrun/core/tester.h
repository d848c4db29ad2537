#pragma once
// The test station's tester: one test run of one DUT on one site.
//
// A view makes a tester per site for each run (create_tester in
// benchrun/registry, which binds its steps). The tester copies the loaded
// script, builds its run plan from the step registry (the script's items at
// key item x 1000 and the fixed steps chosen by flags and chip, between and
// around them) and runs the plan in ascending key order on a Boost thread of
// its own. Every step gets (item = key / 1000, the item's
// parameter text, the running result) and its result becomes the running
// result; test items pass a failed result on, clean-up steps run anyway. The
// steps report to the view through the run configuration's callback and
// record their values as result columns; at the end the tester releases its
// item groups and shared locks, reports the result and settles the serial
// numbers the run took.
//
// Threads: the view's thread makes and destroys a tester; its site thread
// runs the plan. Notifications are handed to the callback under the tester's
// callback lock, which the destructor takes to empty the callback, so a view
// releasing a tester must not hold a lock its callback takes. The stop flag
// is set (release) by the destructor and tested (acquire) before each step.
//
// The flash programmer has a job class of the same short name
// (zvbttool::tester); station code names this one in full.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include "benchrun/core/calibration_context.h"
#include "benchrun/core/element_type.h"
#include "benchrun/core/msf_records.h"
#include "benchrun/core/result_columns.h"
#include "benchrun/core/step_result.h"
#include "benchrun/instruments/board_base.h"
#include "benchrun/instruments/instrument_base.h"
#include "zvbttool/base/refcount.h"
#include "zvbttool/dut/dutbase.h"
#include "zvbttool/platform/clock.h"
#include "zvbttool/transport/flashport.h"
#include "zvbttool/zvdap/properties_info.h"
#include "zvbttool/zvdap/zvdap_type.h"

// The site thread is only held here; Boost.Thread's headers, which cost a
// second of compile time in every source that includes this one, stay in
// the tester's own source.
namespace boost {
class thread;
}

namespace zvbttool::benchrun {

class system_type;
class pmu_type;
class audio_type;
class rf_type;
class mt8852_type;
class n4010_type;

// The site's devices, any of which may be empty.
struct site_instruments {
    handle<zvbtdev::dutbase_type> dut;
    handle<zvbtdev::test_board_type> board;
    handle<zvbtdev::CRfIn> rf;
};

// What a view hands to each tester it makes (copied by the tester).
struct site_run_config {
    boost::function<void(const ui_info&)> callback;   // may be empty
    zvbtdev::progress_callback progress;              // the view's progress control
    std::uint64_t operator_address = ~0ull;           // typed or scanned; all ones when none
    std::string handler_serial;
    // The operator ID the DUT came with (a handler's bar code); none: the
    // station's operator (OPERATOR_NAME) is logged.
    std::optional<std::string> operator_id;
    bool device_name_request = false;
    std::uint64_t device_name_address = 0;
    std::string device_name;
};

// Sets the position of the view's progress control.
void set_progress_pos(int position, const zvbtdev::progress_callback& progress);

// Settings read when the run is prepared (init_variable).
struct run_settings {
    std::uint32_t device_key = 0;
    std::uint32_t code_type = 0;
    std::uint32_t eeprom_size = 0;
    std::uint32_t rf_channel = 2441;
    std::uint32_t rf_model = 0;
    std::uint32_t io_voltage = 0;
    bool extended_log = false;
    bool eeprom_written = false;
    std::uint8_t operator_answer = 0;
    bool auto_handler = false;
    bool sensitivity_log = false;
};

// The record the EEPROM dump step writes.
struct eeprom_dump_record {
    std::string path;
    std::vector<std::uint8_t> content;
    std::map<std::string, std::string> parameters;
};
eeprom_dump_record eeprom_dump_record_init(const std::string& path, const std::vector<std::uint8_t>& content,
                                           const std::map<std::string, std::string>& parameters);

// The receive test's record: the packet type and frequency the caller sets,
// and what the BER test measured (every output 0 until it does).
struct rx_verify_result {
    std::string test_name;     // packet type name, "1DM1" .. "3DH5"
    int frequency = 0;         // MHz
    int bit_count = 0;         // bits received during the transmission
    int bit_errors = 0;
    double ber = 0.0;          // percent
    int packets_worth = 0;     // the bits counted as whole payloads of the type
    int packet_count = 0;      // packets received
    int packet_errors = 0;     // packets received with errors
    double fer = 0.0;          // percent, missing packets counted as errors
    int packets_received = 0;  // packets received again, for the result columns
};
rx_verify_result rx_verify_result_init();

// An auto-reset event: set wakes one wait, which resets it.
class auto_reset_event {
public:
    void set();
    // True when the event was set within the time (it is reset then).
    bool wait_for(std::uint32_t milliseconds);

private:
    std::mutex state_mutex;
    std::condition_variable changed;
    bool signalled = false;
};

// Why site 1's run ends without its log row. The tester releases the sites'
// log turn (save_log.h) itself at these points; the hook lets others watch.
enum class log_release_reason { failed_init, stopped, ended_without_log };
using log_release_hook = boost::function<void(log_release_reason)>;
// Installs the process-wide hook (empty: none); returns the previous one.
log_release_hook set_log_release_hook(log_release_hook hook);

class tester : public refcount {
public:
    using errline_type = benchrun::errline_type;
    using ui_info = benchrun::ui_info;
    using element_type = benchrun::element_type;
    using system_type = benchrun::system_type;
    using pmu_type = benchrun::pmu_type;
    using audio_type = benchrun::audio_type;
    using rf_type = benchrun::rf_type;
    using mt8852_type = benchrun::mt8852_type;
    using n4010_type = benchrun::n4010_type;
    using ext_log_writer = boost::function<column_list(int stage)>;

    // An MT8852 result stage: code b is XRESULT stage b + 1 (1 "HOPOFFL" .. 24
    // "HOPONANYMAX"): 0..2 low, middle, high channel hopping off, 3..5 the same
    // hopping on, 6 hopping over all channels, 7 on any channel; 8..23 the
    // minimum and maximum stages of EDR relative power.
    enum SUBITEM_TYPE : int {
        SUBITEM_HOPOFFL, SUBITEM_HOPOFFM, SUBITEM_HOPOFFH, SUBITEM_HOPONL, SUBITEM_HOPONM, SUBITEM_HOPONH,
        SUBITEM_HOPONALL, SUBITEM_HOPONANY, SUBITEM_HOPOFFLMIN, SUBITEM_HOPOFFLMAX, SUBITEM_HOPOFFMMIN,
        SUBITEM_HOPOFFMMAX, SUBITEM_HOPOFFHMIN, SUBITEM_HOPOFFHMAX, SUBITEM_HOPONLMIN, SUBITEM_HOPONLMAX,
        SUBITEM_HOPONMMIN, SUBITEM_HOPONMMAX, SUBITEM_HOPONHMIN, SUBITEM_HOPONHMAX, SUBITEM_HOPONALLMIN,
        SUBITEM_HOPONALLMAX, SUBITEM_HOPONANYMIN, SUBITEM_HOPONANYMAX,
    };

    // A tester with nothing bound: the step registry (benchrun/registry)
    // binds its item groups and steps (register_items) before a run.
    tester(int site, const site_run_config& config, handle<zvbtdev::dutbase_type> dut,
           handle<zvbtdev::test_board_type> board, handle<zvbtdev::CRfIn> rf);
    ~tester() override;

    // Run preparation and the site thread's body.
    void init();
    [[nodiscard]] bool init_variable();
    void run();
    void reset_run_state();
    // Commits (pass) or releases the run's serial numbers and address; by
    // the logged verdict instead when the save-log step wrote a row.
    void update_dc_counters(bool pass);
    // Waits for the site thread to end (tests and benchmarks).
    void join();
    bool stop_requested() const noexcept { return stop_flag.load(std::memory_order_acquire); }

    // Script and datacenter access.
    std::string get_item_params(std::uint32_t item) const;
    std::vector<std::string> get_shared_bytes(const std::string& name) const;
    void board_power_off();
    static std::uint32_t get_eeprom_dut_max_size();

    // Results and columns.
    void declare_result_columns(const column_row* table);
    void merge_result_columns(const column_registry& more);
    void set_result_value(const std::string& key, const std::string& value);
    std::string get_result_value(const std::string& key, int kind) const;
    int check_item_state(std::uint32_t item, const errline_type& result) const;
    void set_ext_log_writer(std::uint32_t item, ext_log_writer writer);
    double get_site_cable_loss() const;

    // Notifications.
    void post(const ui_info& info);
    void post_ui_text(const std::string& text, int kind);
    void post_ui_value(int kind, int value);
    void post_colour(int colour);
    void post_ui_status_clear();
    void output_msg(const std::string& text);
    void show_test_result(const errline_type& result);
    void on_ui_reply(const ui_info& reply);
    // Kind 13: 0 the wait for a tag begins, 1 a tag answered, 2 the tag work ended.
    void post_nfc_state(int value);

    // Steps of the tester itself.
    template <int Group>
    errline_type run_element_item(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_sys_init(std::uint32_t item, const std::string& params, const errline_type& incoming);
    // Shared instruments.
    errline_type extitem_lock_rfmeter(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type extitem_unlock_rfmeter(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type extitem_set_cableloss(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type extitem_set_rf_auto_cal(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type extitem_lock_4010link(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type extitem_set_cableloss_4010link(std::uint32_t item, const std::string& params,
                                                const errline_type& incoming);
    errline_type extitem_unlock_4010link(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type extitem_lock_8852script(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type extitem_set_cableloss_8852script(std::uint32_t item, const std::string& params,
                                                  const errline_type& incoming);
    errline_type extitem_unlock_8852script(std::uint32_t item, const std::string& params,
                                           const errline_type& incoming);
    errline_type extitem_audio_init(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type extitem_audio_finish(std::uint32_t item, const std::string& params, const errline_type& incoming);
    // The result log's row of this DUT (save_log.cpp).
    errline_type extitem_save_log(std::uint32_t item, const std::string& params, const errline_type& incoming);
    // Flash image and embedded-flash application items.
    errline_type item_write_flash(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_write_app_code(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_write_app_ui(std::uint32_t item, const std::string& params, const errline_type& incoming);
    // Power and connection.
    errline_type extitem_init(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type extitem_power_on(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type extitem_power_on_vodx(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type extitem_connect(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type extitem_dutalive(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type extitem_checkIC(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type extitem_chk_system_power(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type extitem_set_power_mode(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type extitem_power_off(std::uint32_t item, const std::string& params, const errline_type& incoming);
    // Bluetooth address check and write.
    errline_type extitem_chk_btaddress(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type extitem_wri_btaddr(std::uint32_t item, const std::string& params, const errline_type& incoming);
    // Lowers the range count when the address check raised it and no write lowered it since.
    void give_back_bt_address();
    // Shielding box and alarm.
    errline_type extitem_close_sbox(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type extitem_open_sbox(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type extitem_alarm(std::uint32_t item, const std::string& params, const errline_type& incoming);
    // EEPROM item by item.
    errline_type item_eeprom_chksum_verify(std::uint32_t item, const std::string& params, const errline_type& incoming);
    // PMU regulator and buck trims (items/pmu/pmu_trim_items.cpp).
    errline_type item_pmu_pmuldo(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_pmu_boost(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_pmu_creldo(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_pmu_buck(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_pmu_coreldo_kw6105(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_pmu_hvldo(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_pmu_buck_kw6108(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_pmu_buck_kw6105(std::uint32_t item, const std::string& params, const errline_type& incoming);
    // PMU checks (items/pmu/pmu_check_items.cpp) and the kw6102 LDO31 and
    // VDD_IO trims (items/pmu/kw6102_ldo_items.cpp).
    errline_type item_sys_pwrverify_ob(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_pmu_chkbuck(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_pmu_chkbuck_kw6105(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_pmu_1V8_verify(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_pmu_ldo31_codec_kw6102(std::uint32_t item, const std::string& params,
                                             const errline_type& incoming);
    errline_type item_pmu_vdd_io(std::uint32_t item, const std::string& params, const errline_type& incoming);
    // Battery leakage (items/pmu/battery_leakage_items.cpp): item 5 and the
    // end step 9999240; the PMU boot check (items/pmu/pmu_boot_item.cpp): item 8.
    errline_type item_bat_leakage(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type end_of_test_bat_leakage(std::uint32_t item, const std::string& params,
                                         const errline_type& incoming);
    errline_type item_check_pmu_boot(std::uint32_t item, const std::string& params, const errline_type& incoming);
    // Battery SAR, adapter and charger items (items/pmu/battery_sar_items.cpp).
    errline_type item_pmu_sar(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_pmu_adin_volt_1(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_pmu_charg(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_eeprom_linkback(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_eeprom_wri_accsny(std::uint32_t item, const std::string& params, const errline_type& incoming);
    // Crystal frequency and TX power trims and verifications (items/rf/rf_frequency_items.cpp,
    // rf_tx_power_items.cpp).
    errline_type item_rf_frequency(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_rf_frequency_gu(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_trim_rf_tx_power(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_txpower_gu0(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_txpower_gu1(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_txpower_gu2(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_txpower_gu3(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_txpower_gu4(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_trim_rf_tx_verify(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_rf_txverify_gu(std::uint32_t item, const std::string& params, const errline_type& incoming);
    // The receive verify with the golden unit (items/rf/rf_rxverify_gu.cpp).
    errline_type item_rf_rxverify_gu(std::uint32_t item, const std::string& params, const errline_type& incoming);
    // EEPROM fixed steps: calibration flags, pre-write, fix, checksum, RF copy, dump.
    errline_type extitem_chk_calibration_flag(std::uint32_t item, const std::string& params,
                                              const errline_type& incoming);
    errline_type extitem_pre_write_e2p(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type extitem_reset_pre_write_e2p(std::uint32_t item, const std::string& params,
                                             const errline_type& incoming);
    errline_type extitem_set_calibflag_buck(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type extitem_set_calibflag_sar(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type extitem_set_calibflag_rf(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type extitem_wri_calibration_flag(std::uint32_t item, const std::string& params,
                                              const errline_type& incoming);
    errline_type extitem_fix_eeprom(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type extitem_create_eep_chksum(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type extitem_wri_kw6301_rf_eep(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type extitem_eeprom_dump(std::uint32_t item, const std::string& params, const errline_type& incoming);
    // NFC tag, and the device name of the view's request.
    errline_type item_nfc_write_to_tag(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type nfc_write_dev_name(std::uint32_t item, const std::string& params, const errline_type& incoming);
    // Placeholders.
    errline_type item_oth_gpio(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_oth_led(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_oth_cursinking(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_oth_laserpwr(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_artificial_lb(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_artificial_btn(std::uint32_t item, const std::string& params, const errline_type& incoming);

    // Members, in this order.
    int site;
    site_instruments instruments;
    site_run_config config;
    boost::shared_ptr<boost::thread> site_thread;
    bool rf_lock_flag = false;
    bool sound_card_flag = false;
    step_map registry;
    step_map plan;
    calibration_context calibration;
    column_registry columns;
    result_record results;
    platform::local_date_type start_time;
    std::uint64_t run_address = 0;
    bool bt_address_held = false;   // the address check raised the count; the write has not lowered it
    int progress_step = 0;
    std::string error_detail;
    std::uint8_t calibration_flags = 0;
    auto_reset_event reply_event;
    std::uint32_t start_tick = 0;
    // Item 8000 reaches the DUT through the MT8852's EUT port (the script
    // holds LE result items 8800 to 8899 on a shared RF instrument).
    bool uart_bridge_mode = false;
    std::map<std::uint32_t, std::vector<int>> ext_log_stages;
    std::map<std::uint32_t, ext_log_writer> ext_log_writers;
    std::map<int, handle<element_type>> item_groups;
    std::atomic<bool> stop_flag{false};
    // The S/N of the row the save-log step wrote; none when the settings
    // files did not take the one after it (the row's SN field is empty and
    // its per-DUT files carry no S/N).
    std::optional<std::uint64_t> log_serial;
    msf_content script;
    run_settings settings;
    bool golden_values_valid = false;
    double golden_values[2] = {0.0, 0.0};
    // The verdict of the row the save-log step wrote (none: no row); the
    // run's serial numbers and address follow it (update_dc_counters).
    std::optional<bool> logged_pass;

private:
    // The address check of the station's range (key 20, mode 0): raises the
    // count when an address is free for the DUT; waits while every address
    // left is held by a run that has not ended; raises the range alarm and
    // fails with code 2 when none is left.
    errline_type check_range_address(const errline_type& incoming);
    errline_type lock_shared_rf(std::uint32_t key, const char* name, const errline_type& incoming);
    errline_type unlock_shared_rf(std::uint32_t key, const char* name, const errline_type& incoming,
                                  std::uint32_t group_item, const std::uint32_t* sub_items, std::size_t count);
    errline_type set_cable_loss_by_model(std::uint32_t key, const char* name, const errline_type& incoming);
    errline_type run_step(std::uint32_t key, const step_function& step, const errline_type& incoming);
    void report_init_failure(int code, const std::string& message);
    void release_shared_locks();

    std::mutex callback_mutex;   // guards config.callback while it is called or emptied
};

// Forwards the script item to the item group of the id; the failure of an
// unregistered item once the groups are released (the run is over).
template <int Group>
errline_type tester::run_element_item(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    const auto found = item_groups.find(Group);
    if (found == item_groups.end() || !found->second)
        return unregistered_item_failure();
    return found->second->run_item(item, params, incoming);
}

// The start flag of the device key: its chip power row's, else its chip
// model's power option (1 when no chip object can be made for the key).
std::uint8_t find_device_row(std::uint32_t device_key);

// The debug-access client of an embedded-flash device key on a transport built
// from the properties; empty for other keys.
handle<zvbtdev::zvbt_zvdap::zvdap_type> make_dut_device(std::uint32_t device_key,
                                                        const handle<zvbtdev::zvbt_zvdap::properties_info>& properties);

// Puts the text as the accessory serial string into the DUT's string table
// (EEPROM items 30015 to 30022), moving the offsets of the strings after it;
// false, with nothing written, when the offsets read do not fit the table or
// the edited strings would not fit the table's item.
bool write_acc_sn_string(const std::string& text, tester& owner);

// Changes the tester's calibration flags byte by position (0 clears; 1, 4, 16
// mark a calibration in the plan; 2, 8, 32 done; 3, 9, 48 undo; 128 writing).
void set_calibration_flag(tester& owner, int position);

// Posts the waiting notices of a shared instrument or the sound card (modes 0 to 3).
void wait_shared_resource(tester& owner, const std::string& text, int mode);

// Configures the sound card for the tester's device key (items/audio); a hook
// set here stands in for its body (a test seam), an empty one restores it.
[[nodiscard]] bool initSoundCard(tester& owner);
using sound_card_hook = boost::function<bool(tester&)>;
sound_card_hook set_sound_card_hook(sound_card_hook hook);

}  // namespace zvbttool::benchrun
