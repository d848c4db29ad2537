/*
 * Runs one site's test script. init() binds each script item to its step, adds the fixed steps the
 * items and settings call for, and starts a thread last; that thread walks the plan in key order
 * and hands each step the result of the one before. Whatever the view learns passes through
 * post(), one notification at a time. Shared locks, the Bluetooth address and the log turn are
 * given up when the run ends, and once more in the destructor, which first stops the thread and
 * waits for it.
 */
#include "benchrun/core/tester.h"

#include <chrono>
#include <exception>
#include <string_view>
#include <utility>

#include <boost/thread/thread.hpp>

#include "benchrun/core/chip_power_table.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/bt_address.h"
#include "benchrun/core/save_log.h"
#include "benchrun/core/serial_counters.h"
#include "benchrun/core/shared_resource_lock.h"
#include "benchrun/base/conversions.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/chips/dut_factory.h"
#include "zvbttool/util/trace.h"
#include "zvbttool/util/zvparser.h"
#include "zvbttool/zvdap/zvdap_by_key.h"

namespace zvbttool::benchrun {

namespace {

constexpr int run_colour = 0xFF9600;

// Guards release_hook, which every tester of the process shares.
std::mutex hooks_mutex;
log_release_hook release_hook;

void call_release_hook(int site, log_release_reason reason)
{
    if (site != 1)
        return;
    // The hook is copied under the mutex and called outside it, so it may itself call
    // set_log_release_hook without a deadlock. In return, a hook just replaced can still be
    // running, or be called once more, after the replacement.
    log_release_hook hook;
    {
        const std::lock_guard<std::mutex> guard(hooks_mutex);
        hook = release_hook;
    }
    if (hook)
        hook(reason);
}

// Fixed-step keys the plan chooses from.
namespace key {
// A key divided by 1000 is the item whose parameters the step gets, and the key is also its place
// in the run: power_on (10100) comes after item 10 (10000) and before item 11 (11000), and reads
// item 10's parameters. None of these may be a multiple of 1000, since run() takes such a key for
// a script item and announces it to the view.
constexpr std::uint32_t init = 10, check_address = 20, close_box = 30, power_on = 10100, power_on_vodx = 39030,
                        connect = 39050, check_ic = 39200, check_cal_flag = 39400, pre_write = 499100,
                        reset_pre_write = 599100, set_calib_buck = 1499100, check_system_power = 1499200,
                        set_power_mode = 1499300, set_calib_sar = 1549100, lock_rf = 2079100, cable_loss = 2079200,
                        set_calib_rf = 2999100, unlock_rf = 2999200, audio_init = 7000100, audio_finish = 7499100,
                        lock_4010 = 7699100, cable_loss_4010 = 7699200, unlock_4010 = 7899200,
                        lock_8852 = 7999100, cable_loss_8852 = 7999200, unlock_8852 = 8999200,
                        write_address = 9999100, fix_eeprom = 9999110, nfc_device_name = 9999120,
                        write_cal_flag = 9999130, eeprom_checksum = 9999150, eeprom_dump = 9999190,
                        power_off = 9999200, battery_leakage = 9999240, nfc_tag = 9999250, save_log = 9999300,
                        alarm = 9999500, open_box = 9999600;
}  // namespace key

bool is_shared_rf_model(std::uint32_t model)
{
    return model == 2001 || model == 2002 || model == 2401 || model == 2501;
}

}  // namespace

// Gives back the hook it replaces, so the caller can restore it later.
log_release_hook set_log_release_hook(log_release_hook hook)
{
    const std::lock_guard<std::mutex> guard(hooks_mutex);
    std::swap(hook, release_hook);
    return hook;
}

void set_progress_pos(int position, const zvbtdev::progress_callback& progress)
{
    if (progress)
        progress(position);
}

eeprom_dump_record eeprom_dump_record_init(const std::string& path, const std::vector<std::uint8_t>& content,
                                           const std::map<std::string, std::string>& parameters)
{
    return eeprom_dump_record{path, content, parameters};
}

rx_verify_result rx_verify_result_init() { return rx_verify_result{}; }

// The flag is raised under the mutex, so a waiter between its test and its sleep can't miss it.
// Two calls before a wait count as one signal.
void auto_reset_event::set()
{
    {
        const std::lock_guard<std::mutex> guard(state_mutex);
        signalled = true;
    }
    changed.notify_one();
}

// Returns false on a timeout. A signal raised before the call ends the wait at once, and a
// successful wait uses it up, so the next wait needs a new one.
bool auto_reset_event::wait_for(std::uint32_t milliseconds)
{
    std::unique_lock<std::mutex> guard(state_mutex);
    if (!changed.wait_for(guard, std::chrono::milliseconds(milliseconds), [&] { return signalled; }))
        return false;
    signalled = false;
    return true;
}

// ---------------------------------------------------------------- lifecycle

tester::tester(int site, const site_run_config& config, handle<zvbtdev::dutbase_type> dut,
               handle<zvbtdev::test_board_type> board, handle<zvbtdev::CRfIn> rf)
    : site(site), instruments{std::move(dut), std::move(board), std::move(rf)}, config(config)
{
    // Gives a read made before a step sets the name this text instead of the "0" that
    // get_result_value takes for a missing key.
    results["XXXXXX_NFC_DEVICE_NAME"] = "default device name";
}

tester::~tester()
{
    {
        // post() holds the same mutex while it calls the view, so once this block is left no call
        // is under way and none can follow.
        const std::lock_guard<std::mutex> guard(callback_mutex);
        config.callback.clear();
    }
    // Raised before the wake-ups: a waiter that looks at the flag on waking must find it set, or
    // it would go back to sleep and the join below would not end.
    stop_flag.store(true, std::memory_order_release);
    rf_meter_mutex().wake_waiters();
    sound_card_mutex().wake_waiters();
    log_site_turn().wake_waiters();
    wake_bt_address_waiters();
    if (site_thread) {
        // A thread can't join itself, so here the thread is let go and finishes on its own.
        if (site_thread->get_id() == boost::this_thread::get_id())
            site_thread->detach();   // the last handle went on the site thread itself
        else
            site_thread->join();
        site_thread.reset();
    }
    // After the join, because run() gives the same things back through reset_run_state. A lock
    // already released there has its flag cleared and is passed over here.
    release_shared_locks();
    log_site_turn().site_one_ends(this);
    give_back_bt_address();
}

// Waits for the run to end without asking it to stop. It returns at once when no thread was
// started, when it was joined before, or when called on the site thread itself.
void tester::join()
{
    if (site_thread && site_thread->joinable() && site_thread->get_id() != boost::this_thread::get_id())
        site_thread->join();
}

void tester::release_shared_locks()
{
    if (rf_lock_flag) {
        (void)rf_meter_mutex().release(this);   // held by this tester: its flag is set
        rf_lock_flag = false;
    }
    if (sound_card_flag) {
        (void)sound_card_mutex().release(this);   // held by this tester: its flag is set
        sound_card_flag = false;
    }
}

// Stands in for the whole end of a run that never gets a thread: result, end notice, log turn and
// release hook. A caller must return right after it. Here the result goes out before kind_end,
// while show_test_result sends them the other way round.
void tester::report_init_failure(int code, const std::string& message)
{
    const errline_type failure(0, code, message);
    post(ui_info::make_result(errline_code_text(failure), false, 0, code, message));
    post(ui_info::make_kind(ui_info::kind_end));
    log_site_turn().site_one_ends(this);
    call_release_hook(site, log_release_reason::failed_init);
}

// The registry must hold the steps before this is called. Each failure on the way is reported once
// through report_init_failure and leaves no thread running.
void tester::init()
{
    const auto trace = get_trace_printer();
    load_msf_content(script);
    // Rounded down, so the sum can't pass 100: three items give steps of 33 and end at 99. An
    // empty script is kept apart because the quotient would be infinite and has no int value.
    progress_step = script.items.empty() ? 0 : static_cast<int>(100.0 / static_cast<double>(script.items.size()));

    bool tests_dut = false, vodx_power_on = false, buck_cal = false, sar_cal = false, rf_items = false,
         audio_items = false, n4010_items = false, mt8852_items = false, le_8852_items = false, nfc_item = false,
         power_on = false;
    for (const auto& [d, params] : script.items) {
        (void)params;
        // One item without a step refuses the whole script before anything has run, even when the
        // other items are bound.
        const auto bound = registry.find(d * 1000);
        if (bound == registry.end()) {
            trace(" %d function is not support", static_cast<int>(d));
            report_init_failure(step_code::unknown_item, format_string("%d function is not support", static_cast<int>(d)));
            return;
        }
        plan[d * 1000] = bound->second;
        // The item ranges below decide which fixed steps join in. A script whose highest item is
        // 12 gets power_on but no connect. Items 15 to 20 bring power_on_vodx only when an item
        // above 20 is there too, since that flag is read only under tests_dut.
        tests_dut = tests_dut || d > 20;
        vodx_power_on = vodx_power_on || (d >= 15 && d <= 20);
        buck_cal = buck_cal || (d >= 1025 && d <= 1310);
        sar_cal = sar_cal || d == 1500;
        rf_items = rf_items || (d >= 2079 && d <= 2999);
        audio_items = audio_items || (d >= 7000 && d <= 7499);
        n4010_items = n4010_items || (d >= 7699 && d <= 7899);
        mt8852_items = mt8852_items || (d >= 8000 && d <= 8999);
        // A subset of the range above: item 8850 sets both flags, the first for the lock steps and
        // this one for uart_bridge_mode.
        le_8852_items = le_8852_items || (d >= 8800 && d <= 8899);
        nfc_item = nfc_item || d == 9800;
        power_on = power_on || d > 10;
    }

    // Must come before the fixed steps are chosen, as device_key and rf_model decide some of them.
    if (!init_variable()) {
        trace("[site%d][ERROR] init variable failed", site);
        report_init_failure(step_code::settings, "init variable failed");
        return;
    }

    // The order of pushing has no effect on the order of running, because the plan goes by key:
    // power_off (9999200) is pushed early here and still runs after every item up to 9999.
    std::vector<std::uint32_t> keys = {key::init, key::close_box};
    if (power_on)
        keys.push_back(key::power_on);
    keys.push_back(key::power_off);
    if (script.items.count(5) != 0)
        keys.push_back(key::battery_leakage);
    if (tests_dut) {
        if (vodx_power_on)
            keys.push_back(key::power_on_vodx);
        keys.insert(keys.end(), {key::connect, key::check_ic, key::pre_write, key::reset_pre_write,
                                 key::check_address, key::write_address});
        if (settings.device_key == 0x02D08509 || settings.device_key == 0x02D0850E)
            keys.push_back(key::fix_eeprom);
        keys.push_back(key::eeprom_checksum);
        if (buck_cal) {
            keys.push_back(key::set_calib_buck);
            set_calibration_flag(*this, 1);
        }
        if (sar_cal) {
            keys.push_back(key::set_calib_sar);
            set_calibration_flag(*this, 4);
        }
        if (rf_items) {
            keys.push_back(key::set_calib_rf);
            set_calibration_flag(*this, 16);
        }
        keys.push_back(key::write_cal_flag);
        bool check_cal_flag = false;
        if (dc_get_bool(BOOL_ENABLE_CHK_DEV_CAL_FLAG, check_cal_flag) && check_cal_flag)
            keys.push_back(key::check_cal_flag);
        if (rf_items)
            keys.push_back(key::cable_loss);
        // Each lock and unlock key encloses its items: lock_8852 (7999100) comes before item 8000
        // (8000000) and unlock_8852 (8999200) after item 8999 (8999000). The 8852 and 4010 cable
        // loss steps are planned only together with their locks, while the one for the RF items is
        // planned for every model above.
        if (is_shared_rf_model(settings.rf_model)) {
            // The LE result items need the DUT reached through the instrument's EUT port.
            uart_bridge_mode = le_8852_items;
            trace("[site%d][INFO] ext item : add rfmeter lock & unlock", site);
            if (rf_items)
                keys.insert(keys.end(), {key::lock_rf, key::unlock_rf});
            if (mt8852_items)
                keys.insert(keys.end(), {key::lock_8852, key::cable_loss_8852, key::unlock_8852});
            if (n4010_items)
                keys.insert(keys.end(), {key::lock_4010, key::cable_loss_4010, key::unlock_4010});
        }
        if (audio_items) {
            std::string card;
            if (!dc_get_string(SOUNDCARD_NAME, card) || card.empty()) {
                report_init_failure(step_code::not_available, "get sound card name from DCenter");
                return;
            }
            keys.insert(keys.end(), {key::audio_init, key::audio_finish});
        }
        keys.insert(keys.end(), {key::check_system_power, key::set_power_mode});
        if (nfc_item)
            keys.push_back(key::nfc_tag);
        if (config.device_name_request)
            keys.push_back(key::nfc_device_name);
    }
    keys.insert(keys.end(), {key::alarm, key::open_box});

    bool logger = false, dump = false;
    // Found and true are kept apart: a setting stored as false merely drops its step, while one
    // that is absent refuses the run further down.
    const bool has_logger = dc_get_bool(BOOL_ENABLE_LOGGER, logger);
    const bool has_dump = dc_get_bool(BOOL_EEPROM_ENABLE_DUMP, dump);
    if (has_logger && logger) {
        trace("[site%d][INFO] ext item : add save log", site);
        keys.push_back(key::save_log);
    }
    if (has_dump && dump) {
        trace("[site%d][INFO] ext item : dump eeprom", site);
        keys.push_back(key::eeprom_dump);
    }

    for (const std::uint32_t k : keys) {
        // A fixed step nobody registered is left out silently, unlike a script item without one.
        const auto bound = registry.find(k);
        if (bound != registry.end())
            plan[k] = bound->second;
    }
    // Looks in the plan and not at the setting, so a save_log left out for want of a registered
    // step counts too.
    if (plan.count(key::save_log) == 0)
        log_site_turn().site_one_ends(this);   // this run writes no row

    if (!has_logger || !has_dump) {
        report_init_failure(step_code::not_available, "get log settings from DCenter");
        return;
    }
    // Last of all, since run() reads the plan and settings without a lock. The thread uses this
    // tester through a bare pointer, which is why the destructor has to wait for it.
    site_thread = boost::shared_ptr<boost::thread>(new boost::thread([this] { run(); }));
}

// A missing DEVICE_ID, RFINDEVICE header or CODETYPE in item 10 fails at once, while other missing
// store values are noted and judged together at the end. After a failure, the settings read so far
// stay filled in.
bool tester::init_variable()
{
    if (!dc_get_size(DEVICE_ID, settings.device_key))
        return false;
    std::uint32_t channel = 0;
    const bool has_channel = dc_get_size(SIZE_RF_FREQ_CH_PRIMARY, channel);
    if (has_channel)
        settings.rf_channel = channel;

    const auto model = script.header.find("RFINDEVICE");
    if (model == script.header.end())
        return false;
    settings.rf_model = text_to_uint(model->second, 10, 0xFFFFFFFFu, 0);

    const bool has_handler = dc_get_bool(BOOL_ENABLE_AUTO_HANDLER, settings.auto_handler);

    // Ends as 1 without an item 10. With one, IOVOLTAGE 0 gives 0, any other number, say 3, gives
    // 1, and a value that can't be read gives 2.
    settings.io_voltage = 1;
    const auto item10 = script.items.find(10);
    if (item10 != script.items.end()) {
        zvparser params(item10->second);
        (void)params.parse();   // an odd token count leaves no keys: both reads below fail
        std::uint32_t io = 0;
        if (params.get_ulong("IOVOLTAGE", io))
            settings.io_voltage = io == 0 ? 0 : 1;
        else
            settings.io_voltage = 2;
        std::uint32_t code_type = 0;
        if (!params.get_ulong("CODETYPE", code_type))
            return false;
        settings.code_type = code_type;
    }

    const bool has_size = dc_get_size(EEPROM_DUT_MAX_SIZE, settings.eeprom_size);

    const auto item8000 = script.items.find(8000);
    // Optional, unlike item 10: parameters that can't be read leave extended_log as it was and
    // don't fail the run.
    if (item8000 != script.items.end()) {
        zvparser params(item8000->second);
        bool extended = false;
        if (params.parse() && params.get_bool("ENEXT", extended))
            settings.extended_log = extended;
    }
    if (script.items.count(8905) != 0)
        settings.sensitivity_log = true;

    bool written = false;
    const bool has_written = dc_get_bool(EEPROM_HAS_WRITE, written);
    // The has_ flags tell that a value was found, not what it is: EEPROM_HAS_WRITE stored as false
    // still makes the settings complete.
    const bool complete = has_channel && has_handler && has_size && has_written;
    if (complete)
        settings.eeprom_written = written;
    return complete;
}

errline_type tester::item_sys_init(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    (void)params;   // read when the run is prepared (init_variable)
    get_trace_printer()("[site%d][INFO] item_sys_init(%d)", site, static_cast<int>(item));
    return incoming;
}

// Keeps exceptions from leaving the site thread, where they would end the program. One thrown by
// item 1025 (key 1025000) becomes "1025-01", one thrown by connect (key 39050) becomes "0000-01".
// Either replaces a failure handed in from an earlier step.
errline_type tester::run_step(std::uint32_t key, const step_function& step, const errline_type& incoming)
{
    const std::uint32_t item = key / 1000;
    try {
        return step(item, get_item_params(item), incoming);
    } catch (const std::exception& error) {
        return errline_type(key % 1000 == 0 ? item : 0, step_code::step_exception, error.what());
    } catch (...) {
        return errline_type(key % 1000 == 0 ? item : 0, step_code::step_exception, "unknown exception");
    }
}

void tester::run()
{
    const auto trace = get_trace_printer();
    errline_type running;
    ui_info start = ui_info::make_kind(ui_info::kind_start);
    start.start_flag = find_device_row(settings.device_key);
    post(start);
    post_colour(run_colour);

    start_time = platform::local_date();
    start_tick = platform::time_get_time();
    int progress = 0;
    bool stopped = false;

    for (const auto& [k, step] : plan) {
        // Looked at only between steps, so a long step has to watch for a stop request itself.
        if (stop_requested()) {
            stopped = true;
            break;
        }
        const std::uint32_t item = k / 1000;
        const bool boundary = k % 1000 == 0;
        trace("[site%d][INFO] map id : %d, test id : %d, standard : %d", site, static_cast<int>(k),
              static_cast<int>(item), boundary ? 1 : 0);
        // Taken before the step runs, because the step overwrites running. The item that fails
        // first therefore still gets its end notice, and later items get neither start nor end.
        const bool announced = boundary && !running.failed;
        if (announced)
            post_ui_value(ui_info::kind_item_start, static_cast<int>(item));
        // A failure doesn't leave the loop: later steps are still called with it, so that the
        // closing ones, such as power_off and save_log, have their turn. Each step decides for
        // itself what to do with a failed result.
        running = run_step(k, step, running);
        if (running.failed)
            trace("[site%d][INFO] test end id : %d, errorcode: %s errline : %s", site, static_cast<int>(item),
                  errline_code_text(running).c_str(), running.message.c_str());
        if (boundary) {
            progress += progress_step;
            post_ui_value(ui_info::kind_progress, progress);
            if (announced)
                post_ui_value(ui_info::kind_item_end, check_item_state(item, running));
        }
    }
    log_site_turn().site_one_ends(this);   // no row of this run after here

    // Locks and address go back before the view is told of the end, so a run started on that
    // notice doesn't find them still held by this one.
    reset_run_state();
    show_test_result(running);
    update_dc_counters(!running.failed);
    // A run that gets through a plan with save_log in it makes no call here.
    if (stopped)
        call_release_hook(site, log_release_reason::stopped);
    else if (plan.count(key::save_log) == 0)
        call_release_hook(site, log_release_reason::ended_without_log);
}

void tester::reset_run_state()
{
    item_groups.clear();
    calibration.set_devices({}, {}, {});
    release_shared_locks();
    // A run stopped between the address check and the address write gives
    // its address back, as it gives back its locks.
    give_back_bt_address();
}

void tester::update_dc_counters(bool pass)
{
    struct counter {
        std::string_view key;
        serial_kind kind;
        std::size_t length;
    };
    // The lengths act as a filter: a key no step has set reads as "0", one character long, and so
    // leaves its counter untouched.
    static constexpr counter counters[] = {
        {XXXXXX_CTRL_DEVICE_SN, serial_kind_device_name, 32},
        {XXXXXX_CTRL_SPP_ACCSN, serial_kind_accessory, 16},
        {XXXXXX_CTRL_BTADDR, serial_kind_bd_address, 16},
    };
    // Steps such as alarm and open_box come after save_log and can still fail the run. A row
    // logged as passed then still commits its numbers.
    if (logged_pass)
        pass = *logged_pass;   // the numbers stay as the log row recorded them
    const serial_op op = pass ? serial_op_commit : serial_op_release;
    for (const counter& row : counters) {
        const std::string text = get_result_value(std::string(row.key), kind_text);
        if (text.size() != row.length)
            continue;
        std::uint64_t number = text_to_uint64(text, 10);
        make_serial_number(row.kind, op, number);
    }
}

// ---------------------------------------------------------------- script and devices

std::string tester::get_item_params(std::uint32_t item) const
{
    const auto found = script.items.find(item);
    return found == script.items.end() ? std::string() : found->second;
}

std::vector<std::string> tester::get_shared_bytes(const std::string& name) const
{
    const auto found = script.ext_data.find(name);
    return found == script.ext_data.end() ? std::vector<std::string>() : found->second;
}

void tester::board_power_off()
{
    const handle<zvbtdev::test_board_type> board = instruments.board;
    if (board)
        (void)board->PowerOnCB(false, true);   // a clean-up action: nothing to do when it fails
}

// A missing setting gives the largest value and not 0.
std::uint32_t tester::get_eeprom_dut_max_size()
{
    std::uint32_t size = 0;
    return dc_get_size(EEPROM_DUT_MAX_SIZE, size) ? size : 0xFFFFFFFFu;
}

std::uint8_t find_device_row(std::uint32_t device_key)
{
    return static_cast<std::uint8_t>(chip_power_of(device_key, {}).start_flag);
}

handle<zvbtdev::zvbt_zvdap::zvdap_type> make_dut_device(std::uint32_t device_key,
                                                        const handle<zvbtdev::zvbt_zvdap::properties_info>& properties)
{
    return zvbtdev::zvbt_zvdap::create_zvdap_by_key(device_key, properties);
}

// The position is a command, not a mask. 1, 2, 4, 8, 16 and 32 set the bit of that value; 3, 9 and
// 48 clear 0x02, 0x08 and 0x20; 0 clears everything and an unlisted number changes nothing. 128
// clears the top two bits before setting 0x80, so 0x55 becomes 0x95. A script with buck, SAR and
// RF items adds 0x01, 0x04 and 0x10, together 0x15.
void set_calibration_flag(tester& owner, int position)
{
    std::uint8_t& flags = owner.calibration_flags;
    switch (position) {
    case 0: flags = 0; break;
    case 1: flags |= 0x01; break;
    case 2: flags |= 0x02; break;
    case 3: flags &= static_cast<std::uint8_t>(~0x02); break;
    case 4: flags |= 0x04; break;
    case 8: flags |= 0x08; break;
    case 9: flags &= static_cast<std::uint8_t>(~0x08); break;
    case 16: flags |= 0x10; break;
    case 32: flags |= 0x20; break;
    case 48: flags &= static_cast<std::uint8_t>(~0x20); break;
    case 128: flags = static_cast<std::uint8_t>((flags & 0x3F) | 0x80); break;
    default: break;
    }
}

// ---------------------------------------------------------------- results

void tester::declare_result_columns(const column_row* table)
{
    // The table must end with a kind_end row, which is the only stop. A key declared twice takes
    // the later kind.
    for (const column_row* row = table; row->kind != kind_end; ++row)
        columns[row->key] = row->kind;
}

void tester::merge_result_columns(const column_registry& more)
{
    // insert keeps the kind of a key already present, whereas declare_result_columns overwrites
    // it.
    columns.insert(more.begin(), more.end());
}

void tester::set_result_value(const std::string& key, const std::string& value) { results[key] = value; }

// A missing key is formatted as "0", so the caller can't tell it from a stored zero.
std::string tester::get_result_value(const std::string& key, int kind) const
{
    const auto found = results.find(key);
    return format_result_value(kind, found == results.end() ? std::string("0") : found->second);
}

// A step that passed can still be shown as failed: when item 1025 stores a false value under
// "1025", this gives 1. Items 8000 and 7700 give 2 whatever they stored, unless the result itself
// failed.
int tester::check_item_state(std::uint32_t item, const errline_type& result) const
{
    if (result.failed)
        return 1;
    if (item == 8000 || item == 7700)
        return 2;
    const auto found = results.find(std::to_string(item));
    if (found == results.end())
        return 0;
    return to_bool(found->second) ? 0 : 1;
}

void tester::set_ext_log_writer(std::uint32_t item, ext_log_writer writer) { ext_log_writers[item] = std::move(writer); }

double tester::get_site_cable_loss() const
{
    double loss = 1.0;
    if (site == 1 && dc_get_double(DOUB_SITE1_CABLE_LOSS, loss))
        return loss;
    if (site == 2 && dc_get_double(DOUB_SITE2_CABLE_LOSS, loss))
        return loss;
    // The literal and not loss, so nothing a failed read may have left there is used. Sites other
    // than 1 and 2 end here as well.
    return 1.0;
}

// ---------------------------------------------------------------- notifications

void tester::post(const ui_info& info)
{
    // Held during the call, which keeps notifications from different threads apart and lets the
    // destructor wait for one under way. The callback must therefore not post through this tester
    // or destroy it, as the mutex can't be taken twice by one thread.
    const std::lock_guard<std::mutex> guard(callback_mutex);
    if (config.callback)
        config.callback(info);
}

void tester::post_ui_text(const std::string& text, int kind) { post(ui_info(kind, text)); }

void tester::post_ui_value(int kind, int value)
{
    ui_info info = ui_info::make_kind(kind);
    info.value = value;
    post(info);
}

void tester::post_colour(int colour) { post(ui_info::make_value(colour)); }

void tester::post_ui_status_clear() { post(ui_info(ui_info::kind_status, std::string())); }

void tester::output_msg(const std::string& text)
{
    get_trace_printer()("[site%d][INFO] output_msg : %s ", site, text.c_str());
    post(ui_info(ui_info::kind_output, text));
}

void tester::show_test_result(const errline_type& result)
{
    const bool pass = !result.failed;
    get_trace_printer()("[site%d][INFO] show test result : %s", site, result.message.c_str());
    // The end notice goes first, then the final result, and for a passed run the address on the
    // status line.
    post_ui_value(ui_info::kind_end, 0);

    ui_info final_result = ui_info::make_result(errline_code_text(result), pass, result.item, result.code,
                                                result.message);
    std::string handler;
    if (!dc_get_string(STRI_ATUO_HANDLER_TYPE, handler))
        handler.clear();
    get_trace_printer()("Handler Name : %s", handler.c_str());
    if (!iequals(handler, std::string(handler_kind_manual))) {
        final_result.total_time = get_result_value("000035:TOTALTIME(sec)", kind_integer);
        // The PKX ATS handler knows its DUT by the SN it handed over with it.
        if (iequals(handler, std::string(handler_kind_pkx_ats)))
            final_result.handler_serial = config.handler_serial;
    }
    post(final_result);
    if (pass)
        post_ui_text(bd_address_to_text(run_address, ":"), ui_info::kind_status);
}

void tester::on_ui_reply(const ui_info& reply)
{
    if (reply.kind != ui_info::kind_reply)
        return;
    // Stored before the event is set, so the step that wakes from wait_for reads this answer and
    // not the previous one.
    settings.operator_answer = reply.answer;
    reply_event.set();
}

}  // namespace zvbttool::benchrun
