/*
 * Turns the loaded script and the station settings into an ordered list of step keys and runs them
 * on one worker thread, stopping at the first step that reports an error. On the window thread,
 * reset_applied_state must come before start, because the run reads the script copy and the
 * emptied results it leaves in context_. The worker shows one row for each key, looks each key up
 * in the step table, and after the last step asks for the permission key if needed, publishes the
 * results and starts the finish timer. on_finish_timer then completes the apply back on the window
 * thread. context_ has no lock, so the two threads depend on this order and on the worker flag
 * that apply_running() reads.
 */
#include "benchrun/apply/apply_engine.h"

#include <algorithm>
#include <exception>

#include <boost/thread/thread.hpp>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/env_settings.h"
#include "benchrun/core/station_hold.h"
#include "benchrun/instruments/shielding_box_base.h"
#include "benchrun/sites/site_binding.h"
#include "zvbttool/util/item_catalogue.h"

namespace zvbttool::benchrun {

namespace {

// One flag for the whole process, not one for each engine. It is atomic because the worker clears
// it while other threads may read it through apply_running().
std::atomic<bool> worker_under_way{false};

// Both ends of the range are inclusive, so a single item is written with first equal to last.
struct needs_row {
    std::uint32_t first;
    std::uint32_t last;
    std::uint32_t bits;
};
// Item ranges and what they need; an item takes the bits of every row it lies in.
constexpr needs_row needs_rows[] = {
    {7000, 7499, needs_sound_card},
    {6250, 6250, needs_laser_meter},
    {2079, 2999, needs_rf_meter | needs_rf_items},
    {2671, 2671, needs_rf_link_items},
    {2681, 2681, needs_rf_link_items},
    {2701, 2701, needs_rf_link_items},
    {2801, 2801, needs_rf_link_items},
    {2811, 2811, needs_rf_link_items},
    {2911, 2911, needs_rf_link_items},
    {7700, 7899, needs_rf_meter | needs_mt8852},
    {8000, 8999, needs_rf_meter | needs_mt8852},
    {8600, 8699, needs_mt8852_edr},
    {8800, 8899, needs_mt8852_ble},
};

const test_item_dictionary& item_catalog()
{
    // Built on the first call and kept, so the rows of a run don't each build the catalogue again.
    static const test_item_dictionary catalog = test_item_catalog();
    return catalog;
}

// The row text of a step that threw: never empty.
std::string thrown_text(const char* what, std::uint32_t key)
{
    // A null what comes from the catch (...) handlers. The fallback matters because run_steps
    // takes an empty text as success, so an exception with an empty message would otherwise turn
    // its row to DONE.
    if (what != nullptr && *what != '\0')
        return what;
    return format_string("[ERROR] Step %u stopped on an exception", key);
}

// Marks the worker under way for its scope.
class running_mark {
public:
    // start() has already set the flag. Setting it here as well covers a run() called directly,
    // without start().
    running_mark() { worker_under_way = true; }
    ~running_mark() { worker_under_way = false; }
    running_mark(const running_mark&) = delete;
    running_mark& operator=(const running_mark&) = delete;
};

// The port-conflict check's record: port text (exact) -> its label.
class port_record {
public:
    // Empty when the port is new (then recorded), else the conflict text.
    std::string add(const std::string& port, const char* label, const char* conflict_format)
    {
        // The first label recorded for a port stays, and a clash adds nothing. With DUT1 and box 1
        // both on "COM3", the second add finds "DUT1 Com Port" and returns "[ERROR] Shielding Box1
        // com port same as DUT1 Com Port!". conflict_format must hold exactly one %s.
        const auto it = ports.find(port);
        if (it != ports.end())
            return format_string(conflict_format, it->second.c_str());
        ports.emplace(port, label);
        return {};
    }

private:
    std::map<std::string, std::string> ports;
};

}  // namespace

std::uint32_t script_needs_of(const std::map<std::uint32_t, std::string>& items)
{
    // Overlapping rows add up. Item 2671 lies in 2079 to 2999 and in its own row, giving 0x10000 |
    // 0x1000 | 0x20000 = 0x31000. An empty script gives 0.
    std::uint32_t needs = 0;
    for (const auto& [item, params] : items) {
        for (const auto& row : needs_rows)
            if (item >= row.first && item <= row.last)
                needs |= row.bits;
    }
    return needs;
}

std::vector<std::uint32_t> apply_step_keys(const msf_content& script, std::uint32_t needs)
{
    // The order here is the run order and the row order, so a new key must be placed where its
    // step has to run. A script holding only item 20, with no box, no auto handler and no needs,
    // gives 100, 200, 150, 20000, 999.
    std::vector<std::uint32_t> keys = {step_key_setting, step_key_control_board};
    std::string box_type;
    if (!dc_get_string(STRI_SBOX_TYPE, box_type) || !iequals(box_type, std::string(sbox_kind_none)))
        keys.push_back(step_key_shielding_box);
    keys.push_back(step_key_connect_port);
    bool auto_handler = false;
    if (dc_get_bool(BOOL_ENABLE_AUTO_HANDLER, auto_handler) && auto_handler)
        keys.push_back(step_key_handler);
    if (needs & needs_rf_meter)
        keys.push_back(step_key_rf_meter);
    if (needs & needs_laser_meter)
        keys.push_back(step_key_laser_meter);
    if (needs & needs_sound_card)
        keys.push_back(step_key_sound_card);
    // Multiplying by 1000 keeps item keys apart from the fixed keys, which are all between 1 and
    // 999. The map supplies the items in ascending order, without duplicates.
    for (const auto& [item, params] : script.items)
        keys.push_back(item * 1000);
    keys.push_back(step_key_finish);
    return keys;
}

apply_row make_step_row(std::uint32_t key)
{
    apply_row row;
    row.key = key;
    row.item = format_string("%d", static_cast<int>(key / 1000));
    // A remainder marks a fixed step: key 200 gives item "0" and "Init Control Board", while key
    // 2081000 gives item "2081" and its catalogue name. A fixed key without a description row
    // keeps an empty description.
    if (key % 1000 != 0) {
        const auto it = std::find_if(std::begin(step_description_rows), std::end(step_description_rows),
                                     [key](const step_description_row& r) { return r.key == key % 1000; });
        if (it != std::end(step_description_rows))
            row.description = it->description;
    } else {
        row.description = zvbttool::to_multibyte(test_item_name(key / 1000, item_catalog()));
    }
    return row;
}

bool is_manual_handler()
{
    std::string type;
    // An unreadable type counts as manual, so apply_view_request then goes on to choose by the
    // site count.
    if (!dc_get_string(STRI_ATUO_HANDLER_TYPE, type))
        return true;
    return iequals(type, std::string(handler_kind_manual));
}

bool apply_running() { return worker_under_way; }

std::intptr_t apply_view_request()
{
    if (!is_manual_handler())
        return 0x233;
    std::uint32_t count = 1;
    // A count that cannot be read is taken as one site and leads to 0x333, whatever the failed
    // read left in the variable.
    if (!dc_get_size(SIZE_SITE_COUNT, count))
        count = 1;
    return count == 1 ? 0x333 : 0x111;
}

bool apply_allowed(bool applied)
{
    // Besides the log alarm, a refused site also keeps APPLY open after a success. on_finish_timer
    // clears both once a run has been applied.
    return !applied || !the_station_hold().log_alarm().empty() || the_station_hold().any_refused_site();
}

apply_engine::apply_engine(apply_host& host) : host_(host)
{
    // Keys of 1000 and above belong to script items: 5000 is item 5 and 9870000 is item 9870. They
    // run only if the script holds that item, whereas the smaller keys are chosen by
    // apply_step_keys.
    const std::pair<std::uint32_t, std::string (apply_engine::*)(std::uint32_t)> own_steps[] = {
        {step_key_setting, &apply_engine::step_setting},
        {step_key_control_board, &apply_engine::init_control_board},
        {step_key_shielding_box, &apply_engine::init_shielding_box},
        {step_key_connect_port, &apply_engine::init_connect_port},
        {step_key_finish, &apply_engine::step_finish},
        {step_key_handler, &apply_engine::step_handler},
        {5000, &apply_engine::check_external_boards},
        {110000, &apply_engine::check_board_models},
        {590000, &apply_engine::step_accessory_sn},
        {595000, &apply_engine::step_device_name},
        {560000, &apply_engine::step_linkback},
        {9800000, &apply_engine::step_nfc_tag},
        {500000, &apply_engine::step_eeprom_image},
        {9705000, &apply_engine::step_eeprom_verify},
        {550000, &apply_engine::step_eeprom_patch},
        {20000, &apply_engine::step_flash_image},
        {9850000, &apply_engine::step_app_code},
        {9870000, &apply_engine::step_app_ui},
        {step_key_rf_meter, &apply_engine::init_rf_meter},
        {step_key_sound_card, &apply_engine::init_sound_card},
    };
    for (const auto& row : own_steps) {
        const auto member = row.second;
        // The member pointer is captured by value because own_steps ends with the constructor. The
        // engine arrives as an argument at call time, so the stored function holds no pointer to
        // it.
        register_step(row.first, [member](apply_engine& engine, std::uint32_t k) { return (engine.*member)(k); });
    }
}

apply_engine::~apply_engine()
{
    // The worker's function uses this object, so the members must not go before run() has
    // returned. The join blocks for as long as that takes.
    if (worker_ && worker_->joinable())
        worker_->join();
}

void apply_engine::register_step(std::uint32_t key, step_function step) { steps_[key] = std::move(step); }

bool apply_engine::check_port_conflicts(std::string& error) const
{
    // Ports are recorded in the order DUT1, box 1, handler, RF meter, DUT2, box 2, and a clash is
    // reported against the earlier one. With the handler and DUT2 both on "COM5" the text is
    // "[ERROR] DUT2 com port same as Auto Handler Com Port!".
    port_record record;
    std::string port;
    if (!dc_get_string(STRI_DUT1_COM_PORT, port)) {
        error = "[ERROR] Get DUT1 com port error from dc!";
        return false;
    }
    if (error = record.add(port, "DUT1 Com Port", "[ERROR] DUT1 com port same as %s!"); !error.empty())
        return false;

    std::string box_type;
    // Stricter than apply_step_keys: here an unreadable box type refuses the APPLY, while there it
    // merely counts as a box being present.
    if (!dc_get_string(STRI_SBOX_TYPE, box_type)) {
        error = "[ERROR] Get shielding box1 type error from dc!";
        return false;
    }
    const bool boxes = !iequals(box_type, std::string(sbox_kind_none));
    if (boxes) {
        if (!dc_get_string(STRI_BOX1_COM_PORT, port)) {
            error = "[ERROR] Get shielding box1 com port error from dc!";
            return false;
        }
        if (error = record.add(port, "Shielding Box1 Com Port", "[ERROR] Shielding Box1 com port same as %s!");
            !error.empty())
            return false;
    }

    bool auto_handler = false;
    if (!dc_get_bool(BOOL_ENABLE_AUTO_HANDLER, auto_handler)) {
        error = "[ERROR] Get ENABLE_AUTO_HANDLER error from dc!";
        return false;
    }
    if (auto_handler) {
        std::string type;
        if (!dc_get_string(STRI_ATUO_HANDLER_TYPE, type)) {
            error = "[ERROR] Get AUTO_HANDLER_TYPE error from dc!";
            return false;
        }
        // Of the handler types, just this one has its port compared; with another type the check
        // goes on without a handler port.
        if (iequals(type, std::string(handler_kind_ht3000))) {
            if (!dc_get_string(STRI_SLT_COM_PORT, port)) {
                error = "[ERROR] Get AUTO_HANDLER_COM_PORT error from dc!";
                return false;
            }
            if (error = record.add(port, "Auto Handler Com Port", "[ERROR] Auto handler com port same as %s!");
                !error.empty())
                return false;
        }
    }

    // The script being applied decides, not the previous apply's needs.
    if (script_needs_of(get_msf_items()) & needs_mt8852_ble) {
        // context_.script_needs cannot serve for this test, as it is filled in only when run_steps
        // starts.
        if (!dc_get_string(STRI_RF_VST_EXT_COM_PORT, port)) {
            error = "[ERROR] Get DC_STRI_RF_VST_EXT_COM_PORT error from dc!";
            return false;
        }
        if (error = record.add(port, "RF Meter Com Port", "[ERROR] RF Meter com port same as %s!"); !error.empty())
            return false;
    }

    // The second site's ports are read only for a count of exactly two, so a leftover DUT2 or box
    // 2 setting cannot block a one-site station.
    if (get_site_count() == 2) {
        if (!dc_get_string(STRI_DUT2_COM_PORT, port)) {
            error = "[ERROR] Get DUT2 com port error from dc!";
            return false;
        }
        if (error = record.add(port, "DUT2 Com Port", "[ERROR] DUT2 com port same as %s!"); !error.empty())
            return false;
        if (boxes) {
            if (!dc_get_string(STRI_BOX2_COM_PORT, port)) {
                error = "[ERROR] Get shielding box2 com port error from dc!";
                return false;
            }
            if (error = record.add(port, "Shielding Box2 Com Port", "[ERROR] Shielding Box2 com port same as %s!");
                !error.empty())
                return false;
        }
    }
    error.clear();
    return true;
}

void apply_engine::reset_applied_state()
{
    // Call this only while no worker runs: it rewrites the context the steps use and releases the
    // site objects.
    context_.mt8852_settings.clear();
    context_.script_needs = 0;
    context_.last_error.clear();
    context_.results = apply_results{};

    // These removals matter to publish_results, which skips empty images. Without them, a script
    // that makes no EEPROM image would leave the previous apply's image in the datacenter.
    dc_set_string(SOUNDCARD_NAME, "");
    for (const std::string* key :
         {&AUDIO_RAW_DATA_1K_TONE, &AUDIO_RAW_DATA_1K_TONE_STEREO_L, &AUDIO_RAW_DATA_1K_TONE_STEREO_R, &EEPROM_CONTENT,
          &EEPROM_VERIFY_CONTENT})
        dc_remove_element(*key);
    store_e2p_patch(e2p_patch_data{});

    // Starting from an empty script keeps items of the previous apply out of the new copy.
    context_.script = msf_content{};
    load_msf_content(context_.script);
    dc_set_bool(IS_PARALLEL_TEST_DONE, false);
    release_site_objects();
}

void apply_engine::start()
{
    // The flag drops just before run() returns, so the old thread may still be in its last
    // instants here. Joining it first means no joinable thread object is destroyed when worker_ is
    // replaced.
    if (worker_ && worker_->joinable())
        worker_->join();  // it has ended: APPLY is refused while one runs
    // Set before the thread exists, so apply_running() is already true when start() returns, even
    // if the worker has not yet been scheduled.
    worker_under_way = true;
    worker_ = std::make_unique<boost::thread>([this] { run(); });
}

apply_end apply_engine::on_finish_timer()
{
    apply_end end;
    // The run checked the log folder (step 999): a log alarm ends here.
    if (context_.applied) {
        the_station_hold().clear_log_alarm();
        the_station_hold().clear_refused_sites();
    }
    dc_set_bool(APPLIED, context_.applied);
    end.save_problems = env_settings_save_text(save_env_settings());
    end.view_request = apply_view_request();
    return end;
}

void apply_engine::run()
{
    // Declared first so that it is destroyed last: the flag stays true until finish_apply has
    // handed the end to the host, on the failure paths too.
    const running_mark mark;
    try {
        // Exceptions from steps are caught inside run_steps. What arrives here comes from the work
        // around them, such as building rows, host calls or publishing, and is reported with key
        // 0. An exception leaving a thread's function would end the process.
        run_steps();
    } catch (const std::exception& e) {
        context_.last_error = thrown_text(e.what(), 0);
    } catch (...) {
        context_.last_error = thrown_text(nullptr, 0);
    }
    try {
        finish_apply();
    } catch (...) {
        // The end is told once; a failure to tell it has nobody left to tell.
    }
}

void apply_engine::run_steps()
{
    context_.script_needs = script_needs_of(context_.script.items);
    // Rows are built one for each key in the same order, so index i means the same step in keys
    // and in the host's list.
    const std::vector<std::uint32_t> keys = apply_step_keys(context_.script, context_.script_needs);
    std::vector<apply_row> rows;
    rows.reserve(keys.size());
    for (const auto key : keys)
        rows.push_back(make_step_row(key));
    host_.show_rows(rows);
    host_.run_started();

    for (std::size_t i = 0; i < keys.size(); ++i) {
        std::string error;
        const auto step = steps_.find(keys[i]);
        // A key with no registered step leaves error empty, so its row becomes DONE and the run
        // goes on.
        if (step != steps_.end()) {
            try {
                error = step->second(*this, keys[i]);
            } catch (const std::exception& e) {
                error = thrown_text(e.what(), keys[i]);
            } catch (...) {
                error = thrown_text(nullptr, keys[i]);
            }
        }
        host_.set_row_status(i, error.empty() ? status_done : status_fail);
        // Later steps are not run and their rows get no status. Returning here also skips the
        // permission key, publishing and the finish timer.
        if (!error.empty()) {
            context_.last_error = error;
            return;
        }
    }
    // Asked after the last step, so the operator is not bothered for a key when the run has
    // already failed.
    if (!permission_key_step()) {
        context_.last_error = text_permission_failed;
        return;
    }
    context_.applied = true;
    publish_results();
    context_.last_error.clear();
    // Comes last because on_finish_timer reads context_.applied and saves the settings on the
    // window thread, perhaps while this worker is still ending.
    host_.start_finish_timer();
}

bool apply_engine::permission_key_step()
{
    bool needs_key = false;
    // An unreadable mode fails the run with the same text as a refused key; a mode that reads
    // false passes without a question.
    if (!dc_get_bool(APP_OPERATION_MODE, needs_key))
        return false;
    if (!needs_key)
        return true;
    std::string key;
    if (!host_.request_permission_key(key))
        return false;
    // Held only as a run-time value: never saved with the settings, never traced.
    dc_set_string(APP_PERMISSION_KEY, key);
    return true;
}

void apply_engine::publish_results()
{
    const apply_results& results = context_.results;
    dc_set_bool(EEPROM_HAS_WRITE, results.eeprom_has_write);
    // An empty image is not stored, so the element stays absent after reset_applied_state and a
    // reader can tell that this run made none. The patch below is stored even when empty.
    if (!results.eeprom_content.empty())
        dc_set_bytes(EEPROM_CONTENT, results.eeprom_content);
    if (!results.eeprom_verify_content.empty())
        dc_set_bytes(EEPROM_VERIFY_CONTENT, results.eeprom_verify_content);
    store_e2p_patch(e2p_patch_data{results.patch_byte_records, results.patch_bit_records});
    // The steps work on the context's copy of the script, and it goes back to the datacenter only
    // here. run_steps returns earlier on a failed step, leaving the datacenter's script
    // unpublished by that run.
    publish_msf_to_dc(context_.script);
}

void apply_engine::finish_apply() { host_.finish_apply(context_.applied, context_.last_error); }

}  // namespace zvbttool::benchrun
