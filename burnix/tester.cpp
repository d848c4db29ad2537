#include "burnix/tester.h"

#include <thread>
#include <utility>

#include "burnix/step_text.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/dut/dutbase.h"
#include "zvbttool/platform/error_text.h"
#include "zvbttool/platform/sleep.h"
#include "zvbttool/platform/tone.h"
#include "zvbttool/transport/flashport.h"
#include "zvbttool/util/trace.h"

namespace zvbttool {

std::string failure_text(const exception& e, std::string_view step)
{
    if (!e.description.empty())
        return to_multibyte(e.description);
    const std::string system = platform::system_error_text(e.code);
    const std::string cause = system.empty() ? format_string("error %d", e.code) : system;
    const std::string where = step.empty() ? std::string() : std::string(step) + ": ";
    return where + "device link lost (" + cause + ")";
}

handle<tester> tester::create(int device, const flash_config& config, callback_type callback)
{
    handle<tester> job(new tester(device, config, std::move(callback)));
    job->start();
    return job;
}

tester::tester(int device, const flash_config& config, callback_type callback)
    : device_(device), config_(config), callback_(std::move(callback))
{
}

tester::~tester() = default;

void tester::start()
{
    // The thread holds its own reference: the dialog may release the job at any time.
    handle<tester> self(this);
    std::thread([self] {
        try {
            self->run();
        } catch (...) {
            // Only a throwing receiver gets here; the job has nothing left to report to.
            get_trace_printer()("[ERROR] job of Dev%d: the notification receiver threw", self->device());
        }
    }).detach();
}

std::uint32_t tester::write_mode() const
{
    std::uint32_t mode = 0xFFFFFFFFu;
    // Absent or unreadable: the value it starts with stands.
    (void)settings_get_uint(config_.settings, key_write_mode, mode);
    return mode;
}

std::uint32_t tester::device_key() const
{
    std::uint32_t key = 0xFFFFFFFFu;
    // Absent or unreadable: the value it starts with stands.
    (void)settings_get_uint(config_.settings, key_device_key, key);
    return key;
}

bool tester::setting_on(int key) const
{
    bool on = false;
    // Absent or unreadable: the value it starts with stands.
    (void)settings_get_bool(config_.settings, key, on);
    return on;
}

void tester::notify(ui_type& record)
{
    if (callback_)
        callback_(record);
}

void tester::set_status(const std::string& step)
{
    if (!callback_)
        return;
    ui_type record;
    record.kind = ui_kind_colour;
    record.colour = colour_running;
    notify(record);
    record.kind = ui_kind_status;
    record.text = step;
    notify(record);
}

bool tester::eeprom_enabled() const
{
    std::uint32_t eeprom_vfyonly = 99;
    std::uint32_t patch_vfyonly = 99;
    // Absent or unreadable: the value it starts with stands.
    (void)settings_get_uint(config_.settings, key_eeprom_vfyonly, eeprom_vfyonly);
    // Absent or unreadable: the value it starts with stands.
    (void)settings_get_uint(config_.settings, key_patch_vfyonly, patch_vfyonly);
    return (setting_on(key_eeprom) && eeprom_vfyonly == 0) || (setting_on(key_patch) && patch_vfyonly == 0);
}

void tester::failed_alarm(bool pass)
{
    if (pass || !setting_on(key_alarm))
        return;
    int status = platform::play_tone(1000, 200);
    if (status == 0) {
        platform::sleep_ms(100);
        status = platform::play_tone(1000, 200);
    }
    if (status != 0)
        get_trace_printer()("[WARN] alarm (Dev%d): no sound output (%s)", device_, platform::tone_error_text(status));
}

std::string tester::run_steps()
{
    std::string failure = guarded_step([&] { return open_device(); }, "device open");
    if (!failure.empty())
        return failure;

    const std::uint32_t mode = write_mode();
    const bool eeprom = eeprom_enabled();

    // Each step with the name its failure carries when the device link is lost.
    const std::pair<const char*, std::function<std::string()>> steps[] = {
        {"RAM check", [&] { return check_ram(); }},
        {"flash write", [&] { return write_flash(); }},
        {"boot EEPROM access", [&] { return eeprom && mode == write_mode_boot ? send_boot_io_commands(true) : std::string(); }},
        {"EEPROM preparation", [&] { return eeprom_pre(mode); }},
        {"EEPROM write", [&] { return item_eeprom_write(*this, mode); }},
        {"EEPROM patch", [&] { return item_eeprom_patch(*this, mode); }},
        {"EEPROM checksum verify", [&] { return item_eeprom_chksmvfy(*this, mode); }},
        {"EEPROM fix", [&] { return subitem_fix_eeprom(*this, mode); }},
        {"EEPROM checksum", [&] {
             if (!eeprom)
                 return std::string();
             std::string text = setEEP_checksum(mode);
             if (text.empty() && mode == write_mode_boot)
                 text = send_boot_io_commands(false);
             return text;
         }},
        {"EEPROM verify", [&] { return item_verify_eeprom(*this, mode); }},
        {"app code write", [&] { return write_app_code(); }},
        {"app UI write", [&] { return write_app_ui(); }},
    };
    for (const auto& [name, step] : steps) {
        failure = guarded_step(step, name);
        if (!failure.empty())
            return failure;
    }
    return {};
}

void tester::run()
{
    const std::string failure = run_steps();

    // The end of the run always happens, whatever failed before. The close
    // reports nothing: guarded_step only keeps an exception from ending the run.
    (void)guarded_step([&] {
        close_device();
        return std::string();
    });
    const bool pass = failure.empty();
    const std::string log_failure = guarded_step([&] { return write_log(pass); });
    if (!log_failure.empty())
        get_trace_printer()("[ERROR] write log (Dev%d): %s", device_, log_failure.c_str());

    // A row that did not land shows on the slot's error line: the verdict
    // stays the device's, but the operator knows the record is missing.
    bool logging = false;
    (void)settings_get_bool(config_.settings, key_log_enable, logging);
    std::string error_line = failure;
    if (logging && !log_failure.empty())
        error_line += (error_line.empty() ? "" : "\n") + std::string("Log row not written: ") + log_failure;
    ui_type record;
    if (!error_line.empty()) {
        record.kind = ui_kind_failure;
        record.text = error_line;
        notify(record);
    }
    // The alarm reports nothing (a silent output is traced); see the close above.
    (void)guarded_step([&] {
        failed_alarm(pass);
        return std::string();
    });
    record.kind = ui_kind_colour;
    record.colour = pass ? colour_pass : colour_fail;
    notify(record);
    record.kind = ui_kind_status;
    record.text = pass ? "PASS" : "FAIL";
    notify(record);
    record.kind = ui_kind_ended;
    record.result = pass ? 1 : 0;
    if (logging && !log_failure.empty())
        record.log_failure = log_failure_alarm(log_failure);
    notify(record);
}

}  // namespace zvbttool
