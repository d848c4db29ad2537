/*
 * Holds the state behind the main window: the configuration, what each slot shows, the counters
 * and the waiting errors, all guarded by update_lock_. RunDevice marks a slot as started and has
 * the factory create its job; the job's records arrive in OnTesterUpdate, which changes view_ and
 * posts a message, and the window fetches the result with snapshot and take_errors. Methods ending
 * in _locked need the lock held already. The mutex is not recursive, so calling a locking method
 * while holding it would deadlock.
 */
#include "burnix/ui/main_model.h"

#include <filesystem>

#include "burnix/result_log.h"
#include "burnix/ui/slot_table.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/util/settings_map.h"
#include "zvbttool/util/trace.h"

namespace burnix {

using zvbttool::settings_map;
using zvbttool::tester;

// The table ends at a row whose device is -1. That row is tested before the comparison, so asking
// for -1 gives null, not the end row.
const slot_row* find_slot(int device) noexcept
{
    for (const slot_row* row = slot_table; row->device != -1; ++row)
        if (row->device == device)
            return row;
    return nullptr;
}

// Pads to at least five digits without cutting: 7 becomes 00007 and 123456 stays whole.
std::string counter_text(int count) { return zvbttool::format_string("%05d", count); }

// Every slot starts switched off, so once UpdateCounters has run on these defaults the common RUN
// button is disabled until a configuration enables a slot.
settings_map default_settings(const std::string& program_folder)
{
    settings_map defaults;
    using namespace zvbttool;
    for (const int key : {key_product_name, key_msf_path})
        defaults[key] = "";
    defaults[key_write_mode] = "0";
    defaults[key_log_path] = (std::filesystem::path(program_folder) / "Log").string();
    for (const int key : {key_log_enable, key_alarm, key_ram_check, key_flash, key_eeprom, key_patch, key_eeprom_chksum})
        defaults[key] = "off";
    for (const int key : {key_flash_checksum, key_eeprom_checksum})
        defaults[key] = "0000";
    for (const int key : {key_flash_verify, key_flash_vfyonly, key_eeprom_vfyonly, key_patch_vfyonly})
        defaults[key] = "0";
    for (int n = 0; n < slot_count; ++n) {
        defaults[zvbttool::key_port(n)] = "COM1";
        defaults[zvbttool::key_baudrate(n)] = "115200:32";
        defaults[zvbttool::key_enable(n)] = "off";
    }
    return defaults;
}

// The job is passed on as shared_ptr<void>, which still remembers how to destroy the tester handle
// inside. The model can therefore keep and drop jobs from any factory without knowing their type.
job_factory tester_factory()
{
    return [](int device, const flash_config& config, tester::callback_type callback) -> std::shared_ptr<void> {
        return std::make_shared<zvbttool::handle<tester>>(tester::create(device, config, std::move(callback)));
    };
}

main_model::main_model(job_factory factory, zvbttool::platform::notify_target* window)
    : factory_(std::move(factory)), window_(window)
{
}

main_model::~main_model()
{
    // A job's callback points here: the window waits for the running jobs
    // before it lets the dialog go, so none is left by now. Drop the handles;
    // each job keeps itself alive until its thread ends.
    boost::unique_lock<boost::mutex> lock(update_lock_);
    jobs_.clear();
}

flash_config main_model::GetConfig() const
{
    boost::unique_lock<boost::mutex> lock(update_lock_);
    return config_;
}

void main_model::SetConfig(const flash_config& config)
{
    boost::unique_lock<boost::mutex> lock(update_lock_);
    config_ = config;
}

// Replaces both maps but leaves the view alone; UpdateCounters has to follow before the new
// settings show.
void main_model::SetDefaultSettings(const std::string& program_folder)
{
    boost::unique_lock<boost::mutex> lock(update_lock_);
    config_.defaults = default_settings(program_folder);
    config_.settings = config_.defaults;
}

void main_model::UpdateCounters()
{
    boost::unique_lock<boost::mutex> lock(update_lock_);
    update_counters_locked();
    post_view_locked();
}

// Rebuilds the slots and headings from the settings and wipes old status and error displays. A
// slot's own run_enabled is left untouched, because it records whether a job is running there and
// not what is configured.
void main_model::update_counters_locked()
{
    const settings_map& settings = config_.settings;
    bool any_enabled = false;
    for (const slot_row* row = slot_table; row->device != -1; ++row) {
        bool enabled = false;
        // Absent or unreadable: the value it starts with stands.
        (void)zvbttool::settings_get_bool(settings, zvbttool::key_enable(row->device), enabled);
        std::string port;
        // Absent or unreadable: the value it starts with stands.
        (void)zvbttool::settings_get_string(settings, zvbttool::key_port(row->device), port);
        slot_view& slot = view_.devices[row->device];
        slot.port = enabled ? port : std::string();
        slot.status.clear();
        slot.error_visible = false;
        slot.progress_visible = false;
        slot.run_visible = enabled;
        any_enabled = any_enabled || enabled;
    }
    // One buffer serves all three reads, so each result is checked; otherwise a missing entry
    // could show the text of the one before.
    std::string text;
    view_.product_name = zvbttool::settings_get_string(settings, 0, text) ? text : std::string();
    view_.checksum_flash = zvbttool::settings_get_string(settings, 11, text) ? zvbttool::to_upper(text) : std::string();
    view_.checksum_eeprom = zvbttool::settings_get_string(settings, 16, text) ? zvbttool::to_upper(text) : std::string();
    view_.run_enabled = any_enabled;
    show_counters_locked();
}

void main_model::show_counters_locked()
{
    view_.pass_text = counter_text(pass_);
    view_.fail_text = counter_text(fail_);
    view_.total_text = counter_text(pass_ + fail_);
}

std::string main_model::OnRun()
{
    // The buttons are collected under the lock but started after its release, because RunDevice
    // takes the same lock. Slots that are disabled or still running are left out.
    std::vector<int> buttons;
    {
        boost::unique_lock<boost::mutex> lock(update_lock_);
        if (!log_alarm_.empty())
            return log_alarm_;
        for (const slot_row* row = slot_table; row->device != -1; ++row) {
            bool enabled = false;
            // Absent or unreadable: the value it starts with stands.
            (void)zvbttool::settings_get_bool(config_.settings, zvbttool::key_enable(row->device), enabled);
            if (enabled && view_.devices[row->device].run_enabled)
                buttons.push_back(row->run_button);
        }
    }
    // The ids come from the slot table, so none is refused as "no such device".
    for (const int id : buttons)
        (void)RunDevice(id);
    boost::unique_lock<boost::mutex> lock(update_lock_);
    view_.run_enabled = false;
    view_.configure_enabled = false;
    post_view_locked();
    return {};
}

std::string main_model::OnRunButton(int button_id)
{
    std::string error = RunDevice(button_id);
    boost::unique_lock<boost::mutex> lock(update_lock_);
    // With the alarm up no run was started, and CONFIGURE must stay usable: a new configuration is
    // what clears the alarm.
    if (!log_alarm_.empty())
        return error;
    view_.configure_enabled = false;
    post_view_locked();
    return error;
}

std::string main_model::RunDevice(int button_id)
{
    // Button ids are consecutive: first_run_button + 3 is device 3, and first_run_button +
    // slot_count is already refused.
    const int device = button_id - first_run_button;
    if (device < 0 || device >= slot_count)
        return text_device_select_error;
    flash_config config;
    {
        boost::unique_lock<boost::mutex> lock(update_lock_);
        if (!log_alarm_.empty())
            return log_alarm_;
        // A slot's run_enabled doubles as its idle mark: the started record clears it and the
        // ended record sets it again. A second trigger in between is traced and ignored, with no
        // error for the operator.
        if (!view_.devices[device].run_enabled) {
            zvbttool::get_trace_printer()("[ERROR] dev %d is runing now, trigger again", device);
            return {};
        }
        // A copy lets the factory run without the lock, which the job's callback needs as soon as
        // it reports anything.
        config = config_;
    }
    // Sent before the job exists. If it came after the factory call, a quick job could report its
    // end first and the slot would then be marked running for good.
    ui_record started;
    started.kind = tester::ui_kind_started;
    OnTesterUpdate(device, started);

    std::shared_ptr<void> job;
    try {
        job = factory_(device, config, callback_for(device));
    } catch (const std::exception& e) {
        // No job thread: end the slot as a failure so it does not stay running.
        ui_record failed;
        // Two records are needed: the failure shows the text, and the ended record with result 0
        // adds one to the fail counter and frees the slot.
        failed.kind = tester::ui_kind_failure;
        failed.text = e.what();
        OnTesterUpdate(device, failed);
        failed.kind = tester::ui_kind_ended;
        failed.result = 0;
        OnTesterUpdate(device, failed);
        return {};
    }
    boost::unique_lock<boost::mutex> lock(update_lock_);
    // Replaces the handle left from the slot's previous run, so at most one is kept per device.
    jobs_[device] = std::move(job);
    return {};
}

zvbttool::tester::callback_type main_model::callback_for(int device)
{
    return [this, device](ui_record& record) { OnTesterUpdate(device, record); };
}

// Entry point for the jobs' records as well as for those RunDevice makes itself. The lock is held
// throughout, so records from different slots are applied one after another.
void main_model::OnTesterUpdate(int device, ui_record& record)
{
    boost::unique_lock<boost::mutex> lock(update_lock_);
    const slot_row* row = find_slot(device);
    if (row == nullptr) {
        errors_.push_back(text_resource_id_failed);
        if (window_ != nullptr)
            window_->post(msg_error, 0, 0);
        return;
    }
    slot_view& slot = view_.devices[row->device];
    switch (record.kind) {
    case tester::ui_kind_ended:
        // Only a result of exactly 1 is a pass. From 3 passes and 1 failure, another pass shows
        // 00004, 00001 and 00005 as the total.
        if (record.result == 1)
            ++pass_;
        else
            ++fail_;
        show_counters_locked();
        slot.progress_visible = false;
        slot.run_enabled = true;
        view_.run_enabled = true;
        view_.configure_enabled = true;
        running_.erase(device);
        // A lost row is not a clean pass for the line: the first one raises the
        // alarm, and no run starts until Apply found the folder writable again.
        if (!record.log_failure.empty() && log_alarm_.empty()) {
            log_alarm_ = record.log_failure + "\n" + text_log_alarm_end;
            errors_.push_back(log_alarm_);
            if (window_ != nullptr)
                window_->post(msg_error, 0, 0);
        }
        // Comes after run_enabled was set above and is checked at each ended record, so a slot
        // that finishes later cannot switch RUN back on while the alarm stands.
        if (!log_alarm_.empty())
            view_.run_enabled = false;
        break;
    case tester::ui_kind_colour:
        slot.status_colour = record.colour;
        break;
    case tester::ui_kind_status:
        slot.status = record.text;
        break;
    // Only displays the error; counting and freeing the slot wait for the ended record.
    case tester::ui_kind_failure:
        slot.progress_visible = false;
        slot.error_visible = true;
        slot.error = record.text;
        break;
    case tester::ui_kind_started:
        slot.progress_visible = true;
        slot.status.clear();
        slot.error_visible = false;
        slot.run_enabled = false;
        running_.insert(device);
        break;
    case tester::ui_kind_serial:
        // The answer goes back through the caller's record. Taking and advancing the number under
        // the lock gives each request its own: the first two after a new configuration get 0 and
        // 1.
        record.serial = serial_++;
        return;  // nothing to show
    default:
        return;
    }
    post_view_locked();
}

void main_model::post_view_locked()
{
    // One message in flight at a time: the window renders the latest state.
    if (view_posted_ || window_ == nullptr)
        return;
    view_posted_ = true;
    window_->post(msg_view_changed, 0, 0);
}

// To be called before snapshot. A change made between the two then posts a new message; in the
// opposite order it would find the flag still set, post nothing and stay unseen.
void main_model::view_taken()
{
    boost::unique_lock<boost::mutex> lock(update_lock_);
    view_posted_ = false;
}

bool main_model::AnyJobRunning() const
{
    boost::unique_lock<boost::mutex> lock(update_lock_);
    return !running_.empty();
}

std::string main_model::OnConfigure() const { return AnyJobRunning() ? text_wait_for_test : std::string(); }

// The counters are reset before update_counters_locked because that call turns them into the
// displayed texts. It also sets run_enabled afresh, which lifts the block left by an alarm.
void main_model::configuration_accepted(std::time_t now)
{
    boost::unique_lock<boost::mutex> lock(update_lock_);
    pass_ = 0;
    fail_ = 0;
    serial_ = 0;
    log_alarm_.clear();
    update_counters_locked();
    // The log name is made from the time of acceptance, so runs started under the same
    // configuration share it.
    config_.settings[zvbttool::key_log_name] = zvbttool::log_file_name(now);
    post_view_locked();
}

main_view main_model::snapshot() const
{
    boost::unique_lock<boost::mutex> lock(update_lock_);
    return view_;
}

std::string main_model::log_alarm() const
{
    boost::unique_lock<boost::mutex> lock(update_lock_);
    return log_alarm_;
}

std::vector<std::string> main_model::take_errors()
{
    boost::unique_lock<boost::mutex> lock(update_lock_);
    std::vector<std::string> errors;
    // Swapping empties the stored list in the same locked step, so an error is handed out once and
    // none added meanwhile is lost.
    errors.swap(errors_);
    return errors;
}

debug_values main_model::debug() const
{
    boost::unique_lock<boost::mutex> lock(update_lock_);
    return debug_;
}

void main_model::set_debug(const debug_values& values)
{
    boost::unique_lock<boost::mutex> lock(update_lock_);
    debug_ = values;
}

int main_model::pass_count() const
{
    boost::unique_lock<boost::mutex> lock(update_lock_);
    return pass_;
}

int main_model::fail_count() const
{
    boost::unique_lock<boost::mutex> lock(update_lock_);
    return fail_;
}

std::uint32_t main_model::serial_counter() const
{
    boost::unique_lock<boost::mutex> lock(update_lock_);
    return serial_;
}

}  // namespace burnix
