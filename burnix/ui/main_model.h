#pragma once
// The main dialog without a window: the configuration, the jobs of the eight
// slots, the running set, the counters, the log serial counter and what every
// control shows. The window renders snapshot() and forwards its buttons here.
//
// Threads: the window thread calls everything but OnTesterUpdate, which the
// jobs call on their own threads. One update lock serialises the state; a
// change never touches a widget: it posts one "view changed" message through
// the notify seam, and the window thread renders the snapshot it then takes.

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/thread/mutex.hpp>

#include "burnix/flash_config.h"
#include "burnix/tester.h"
#include "zvbttool/platform/notify.h"

namespace burnix {

using zvbttool::flash_config;
using ui_record = zvbttool::tester::ui_type;

// Messages the model posts to the window (ids after WM_USER + 1, the debug request).
inline constexpr std::uint32_t msg_debug_request = 1025;
inline constexpr std::uint32_t msg_view_changed = 1026;
inline constexpr std::uint32_t msg_error = 1027;

inline constexpr const char* text_device_select_error = "Device Select Error!";
inline constexpr const char* text_resource_id_failed = "Get resource Id failed";
inline constexpr const char* text_wait_for_test = "Please waitting for test terminate";
inline constexpr const char* text_log_alarm_end =
    "No device is started until a log row can be written again: correct the log folder, then CONFIGURE and Apply.";

// Colours are Windows colour values 0x00BBGGRR.
inline constexpr std::uint32_t colour_status = 0x00FF00;
inline constexpr std::uint32_t colour_pass_count = 0x00FF00;
inline constexpr std::uint32_t colour_fail_count = 0x0000FF;
inline constexpr std::uint32_t colour_total_count = 0xFF9600;
inline constexpr std::uint32_t colour_info = 0x0096FF;

// What one slot's controls show.
struct slot_view {
    std::string port;             // port edit: the PORT text when enabled, else empty
    std::string status;           // status text
    std::uint32_t status_colour = colour_status;
    std::string error;            // error text
    bool error_visible = false;
    bool progress_visible = false;  // shown with a running marquee, hidden stopped
    bool run_visible = false;
    bool run_enabled = true;
};

// What the whole window shows.
struct main_view {
    slot_view devices[zvbttool::device_slot_count];
    std::string product_name;
    std::string checksum_flash;
    std::string checksum_eeprom;
    std::string pass_text = "00000";
    std::string fail_text = "00000";
    std::string total_text = "00000";
    bool run_enabled = false;
    bool configure_enabled = true;
};

// The debug dialog's values: edited by it, read by nothing else.
struct debug_values {
    std::string logger_path;
    int debug_type = 0;
    bool debug_enable = false;
};

// "%05d" of a count.
std::string counter_text(int count);

// The default texts of the settings; program_folder is the folder of the program file.
zvbttool::settings_map default_settings(const std::string& program_folder);

// Starts a flash job for a device with a copy of the configuration and the
// callback; gives what keeps the job (the latest job of each slot is kept
// until the slot starts again). The program's factory is zvbttool::tester::create.
using job_factory = std::function<std::shared_ptr<void>(int device, const flash_config& config,
                                                         zvbttool::tester::callback_type callback)>;

// The engine's factory.
job_factory tester_factory();

class main_model {
public:
    // window: where view changes and errors are posted (not owned; outlives the model's jobs' notifications).
    main_model(job_factory factory, zvbttool::platform::notify_target* window);
    ~main_model();
    main_model(const main_model&) = delete;
    main_model& operator=(const main_model&) = delete;

    // ---- window thread ----
    flash_config GetConfig() const;
    // Also from the configuration worker's thread.
    void SetConfig(const flash_config& config);
    void SetDefaultSettings(const std::string& program_folder);
    void UpdateCounters();
    // RUN: starts every enabled, idle slot; an error text for the window
    // (the log alarm while rows cannot be written), or empty.
    [[nodiscard]] std::string OnRun();
    // A slot's run button (ids 2000 to 2007); an error text for the window, or empty.
    [[nodiscard]] std::string OnRunButton(int button_id);
    [[nodiscard]] std::string RunDevice(int button_id);
    [[nodiscard]] bool AnyJobRunning() const;
    // CONFIGURE, before the dialog opens: an error text when jobs run, else empty.
    [[nodiscard]] std::string OnConfigure() const;
    // The configuration dialog ended with OK: new counters, serial and log name;
    // Apply found the log folder writable, so the log alarm ends.
    void configuration_accepted(std::time_t now);
    // Why runs are refused: a job's log row could not be written (the folder
    // and the reason, and what ends it); empty while rows land.
    [[nodiscard]] std::string log_alarm() const;

    main_view snapshot() const;
    // Errors queued for the window (from job threads), oldest first; taken once.
    std::vector<std::string> take_errors();
    // Clears the "view changed" message in flight: the window calls this before it renders.
    void view_taken();

    debug_values debug() const;
    void set_debug(const debug_values& values);

    // ---- job threads (and the window thread for kind 4) ----
    void OnTesterUpdate(int device, ui_record& record);

    // Counters for tests.
    [[nodiscard]] int pass_count() const;
    [[nodiscard]] int fail_count() const;
    std::uint32_t serial_counter() const;

private:
    void update_counters_locked();
    void show_counters_locked();
    void post_view_locked();
    zvbttool::tester::callback_type callback_for(int device);

    job_factory factory_;
    zvbttool::platform::notify_target* window_;

    mutable boost::mutex update_lock_;
    flash_config config_;
    std::map<int, std::shared_ptr<void>> jobs_;
    std::set<int> running_;
    int pass_ = 0;
    int fail_ = 0;
    std::uint32_t serial_ = 0;
    main_view view_;
    std::vector<std::string> errors_;
    bool view_posted_ = false;
    debug_values debug_;
    // Set by the first ended job whose row was lost; refuses runs until the next accepted configuration.
    std::string log_alarm_;
};

}  // namespace burnix
