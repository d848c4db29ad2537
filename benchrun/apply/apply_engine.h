#pragma once
// The APPLY page's engine without a window: the numbered apply steps that turn
// the settings and the loaded script into live objects (site boards, boxes,
// DUTs, the handler, images, the log name), the order they run in, what a
// successful run publishes, and what the window does at the end.
//
// A run works on an apply_context (the page's copy of the script, what the
// script needs, the run's results, the last error) and talks to its window
// only through an apply_host: the rows of the step list and their status,
// the marquee, the operator-ID field, the operator's inputs and the end of
// the run. The page implements the host with queued calls and, for the
// questions, blocking calls into the window thread; tests use a recording
// host and call run() on their own thread.
//
// Threads: check_port_conflicts, reset_applied_state, start and
// on_finish_timer run on the window thread; run and every step on the one
// worker thread of an APPLY, which start() makes and a later start() or the
// engine's end joins once it has ended. While a run is under way
// apply_running() is true, and the window refuses what could change the
// objects under it (the sheet's navigation, loading a script, the main
// window's tabs, closing).

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "benchrun/core/msf_records.h"
#include "benchrun/instruments/agi_4010/agi_4010.h"
#include "benchrun/instruments/can885x/can885x.h"
#include "benchrun/instruments/instrument_base.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/formats/e2pfile.h"

// The worker is only held here; Boost.Thread's headers stay in the source.
namespace boost {
class thread;
}

namespace zvbttool::benchrun {

// What the loaded script requires (bits of script_needs).
inline constexpr std::uint32_t needs_sound_card = 0x8;        // step 800
inline constexpr std::uint32_t needs_laser_meter = 0x10;      // step 700
inline constexpr std::uint32_t needs_rf_items = 0x1000;       // items 2079 to 2999
inline constexpr std::uint32_t needs_mt8852 = 0x2000;         // items 7700 to 7899, 8000 to 8999
inline constexpr std::uint32_t needs_mt8852_edr = 0x4000;     // items 8600 to 8699
inline constexpr std::uint32_t needs_mt8852_ble = 0x8000;     // items 8800 to 8899
inline constexpr std::uint32_t needs_rf_meter = 0x10000;      // step 600
inline constexpr std::uint32_t needs_rf_link_items = 0x20000; // items 2671, 2681, 2701, 2801, 2811, 2911

// The fixed steps' keys (an item's step key is the item number times 1000).
inline constexpr std::uint32_t step_key_setting = 100;
inline constexpr std::uint32_t step_key_control_board = 200;
inline constexpr std::uint32_t step_key_rf_meter = 600;
inline constexpr std::uint32_t step_key_laser_meter = 700;
inline constexpr std::uint32_t step_key_sound_card = 800;
inline constexpr std::uint32_t step_key_shielding_box = 140;
inline constexpr std::uint32_t step_key_connect_port = 150;
inline constexpr std::uint32_t step_key_slt_card = 850;
inline constexpr std::uint32_t step_key_handler = 860;
inline constexpr std::uint32_t step_key_finish = 999;

struct step_description_row {
    std::uint32_t key;
    const char* description;
};
// Column "Description" of the fixed steps.
inline constexpr step_description_row step_description_rows[] = {
    {step_key_setting, "SETTING"},
    {step_key_control_board, "Init Control Board"},
    {step_key_rf_meter, "Init RF Meter"},
    {step_key_laser_meter, "Init Laser Meter"},
    {step_key_sound_card, "Init Sound Card"},
    {step_key_shielding_box, "Init Shielding Box"},
    {step_key_connect_port, "Init Connect Port"},
    {step_key_slt_card, "Init SLT Control Card"},
    {step_key_handler, "Init Handler"},
    {step_key_finish, "Apply Finish"},
};

// The script's requirement word from its item numbers.
std::uint32_t script_needs_of(const std::map<std::uint32_t, std::string>& items);

// The step keys of a run, in run order (never sorted): 100, 200, 140 when
// the box type is not NONE_SBOX (an unreadable type counts as not), 150, 860
// when the auto handler is enabled, 600/700/800 by the needs, each item's
// key in ascending item number, 999.
std::vector<std::uint32_t> apply_step_keys(const msf_content& script, std::uint32_t needs);

// One row of the step list: "%d" of key/1000, and the fixed step's
// description or the item's catalogue name.
struct apply_row {
    std::uint32_t key = 0;
    std::string item;
    std::string description;
};
apply_row make_step_row(std::uint32_t key);

// The rows' statuses.
inline constexpr const char* status_done = "DONE";
inline constexpr const char* status_fail = "FAIL";

// True when STRI_ATUO_HANDLER_TYPE is absent or "MANUAL" (any case).
[[nodiscard]] bool is_manual_handler();

// Whether an APPLY's worker is under way (from start until its end has been
// handed to the window).
[[nodiscard]] bool apply_running();

// Whether APPLY (and the operator-ID field) is open: before a successful
// apply, and while the station's log alarm stands, which only an APPLY ends.
[[nodiscard]] bool apply_allowed(bool applied);

// The page name the address, serial-number and NFC texts name.
inline constexpr const char* bt_address_page_name = "BT ADDRESS page";

// The results of a run, published on success.
struct apply_results {
    bool eeprom_has_write = false;
    bool eeprom_image_written = false;  // item 500 is to be written (not verify-only)
    byte_vector eeprom_content;
    byte_vector eeprom_verify_content;
    std::vector<e2p_record> patch_byte_records;
    std::vector<e2p_record> patch_bit_records;
};

// The page's data that the steps work on.
struct apply_context {
    msf_content script;          // copied from the datacenter at every APPLY; published back on success
    std::uint32_t script_needs = 0;
    apply_results results;
    std::string last_error;      // of the last run; empty after a success
    // MT8852 test bit -> the configuring item's parameters (step 600).
    zvbtdev::script_test_config mt8852_settings;
    bool applied = false;        // the page's copy of APPLIED
};

// What the steps take from the window. Called on the worker thread.
class apply_host {
public:
    virtual ~apply_host() = default;

    // Deletes every row of the step list and shows these.
    virtual void show_rows(const std::vector<apply_row>& rows) = 0;
    // Column "Status" of a row (index into the rows shown).
    virtual void set_row_status(std::size_t row, const std::string& status) = 0;
    // Disables APPLY, shows the progress bar and starts its marquee.
    virtual void run_started() = 0;
    // The text of the operator-ID field (1245); the field is disabled and hidden.
    virtual std::string take_operator_id() = 0;
    // The link-back dialog (prompt 560): the accepted text, empty unless OK.
    virtual std::string request_input(int prompt) = 0;
    // The permission-key dialog: true with the key when one was accepted.
    virtual bool request_permission_key(std::string& key) = 0;
    // Timer 4024 (elapse 0): the window calls on_finish_timer.
    virtual void start_finish_timer() = 0;
    // The run's end: APPLY and the operator-ID field enabled exactly when not
    // applied, the field shown, the marquee stopped and hidden, and the box
    // with last_error ("ERROR") or "Go to TEST page".
    virtual void finish_apply(bool applied, const std::string& last_error) = 0;
};

inline constexpr const char* text_power_ready_question = "Is The Power Of The Equipements Ready?";
inline constexpr const char* text_warning_caption = "WARNING";
inline constexpr const char* text_go_to_test_page = "Go to TEST page";
inline constexpr const char* text_configure_successfully = "Configure Successfully";
inline constexpr const char* text_permission_failed = "[ERROR] Keyin Permission Key Failed";

// The end of a successful APPLY on the window thread (timer 4024): APPLIED
// set, the settings saved, the view to show.
struct apply_end {
    std::intptr_t view_request = 0;   // lParam of the view-switch request
    std::string save_problems;        // the save's failure and refused values; empty when written
};

// The view after an apply: 0x233 when the handler is not manual, else 0x333
// for one site and 0x111 for any other count (a count above 2 or unreadable too).
std::intptr_t apply_view_request();

class apply_engine {
public:
    using step_function = std::function<std::string(apply_engine& engine, std::uint32_t key)>;

    explicit apply_engine(apply_host& host);
    // Joins the worker (closing is refused while one runs).
    ~apply_engine();
    apply_engine(const apply_engine&) = delete;
    apply_engine& operator=(const apply_engine&) = delete;

    apply_context& context() { return context_; }
    const apply_context& context() const { return context_; }
    apply_host& host() { return host_; }

    // Adds or replaces a step of the table.
    void register_step(std::uint32_t key, step_function step);
    [[nodiscard]] bool has_step(std::uint32_t key) const { return steps_.count(key) != 0; }

    // ---- window thread ----
    // The ports of the sites, boxes, handler and RF meter must all differ
    // (compared exactly); false with the text naming the clash or the
    // setting that cannot be read.
    [[nodiscard]] bool check_port_conflicts(std::string& error) const;
    // Clears the run's data and the datacenter's images, copies the loaded
    // script and releases the site objects of the previous apply.
    void reset_applied_state();
    // Joins the previous worker and starts run() on a new one.
    void start();
    // Timer 4024: sets APPLIED, saves the settings, answers the view.
    apply_end on_finish_timer();

    // ---- worker thread ----
    // The whole run; finish_apply at its end whatever way it ends.
    void run();
    void publish_results();

    // ---- the steps (key -> error text, empty for success) ----
    std::string step_setting(std::uint32_t key);
    std::string check_nfc_readers();
    std::string init_control_board(std::uint32_t key);
    std::string init_shielding_box(std::uint32_t key);
    std::string init_connect_port(std::uint32_t key);
    std::string check_external_boards(std::uint32_t key);
    std::string check_external_board(int site);
    std::string check_board_models(std::uint32_t key);
    std::string check_board_model(int site);
    std::string step_handler(std::uint32_t key);
    std::string step_accessory_sn(std::uint32_t key);
    std::string step_device_name(std::uint32_t key);
    std::string step_linkback(std::uint32_t key);
    std::string step_nfc_tag(std::uint32_t key);
    std::string step_finish(std::uint32_t key);
    // EEPROM images and patch (eeprom_image_steps.cpp).
    std::string step_eeprom_image(std::uint32_t key);
    std::string step_eeprom_verify(std::uint32_t key);
    std::string step_eeprom_patch(std::uint32_t key);
    // Flash and application images (flash_image_steps.cpp).
    std::string step_flash_image(std::uint32_t key);
    std::string step_app_code(std::uint32_t key);
    std::string step_app_ui(std::uint32_t key);
    // The RF instrument (rf_meter_step.cpp).
    std::string init_rf_meter(std::uint32_t key);
    std::string connect_mt8852();
    std::string connect_n4010a();
    std::string connect_iqflex();
    [[nodiscard]] bool load_mt8852_settings();
    [[nodiscard]] bool n4010a_gpib_config(zvbtdev::instrument_cfg_type& cfg) const;
    [[nodiscard]] bool build_n4010a_sequences(zvbtdev::n4010_test_plan& sequences) const;
    // The sound card and the test tone (sound_card_step.cpp).
    std::string init_sound_card(std::uint32_t key);
    // The RANGE settings applied to the address range's state
    // (apply_bd_address_range): the range the state continues keeps its
    // place, a new one starts at its start. False when it fails: reason stays
    // empty when the settings cannot be read, else says why the range is
    // refused (it runs past the last address, holds addresses given, the
    // state does not read or cannot be saved).
    [[nodiscard]] bool update_bt_address_range(std::string& reason);

private:
    // Runs the key vector; the first failure ends it with last_error set.
    void run_steps();
    // The permission key when the script's operation mode asks for one.
    [[nodiscard]] bool permission_key_step();
    void finish_apply();

    apply_host& host_;
    apply_context context_;
    std::map<std::uint32_t, step_function> steps_;
    std::unique_ptr<boost::thread> worker_;
};

// The script check of step 100: empty, or why the script cannot run.
std::string confirm_config(const msf_content& script);
// The channel settings of an RF item (2081, 2201, 2301) are complete and
// every selected channel lies in 2402..2480 MHz.
[[nodiscard]] bool chk_input_freq(const std::string& params);

// What prepare_site_folders found: a site folder that is missing fails the
// APPLY (error); a site whose folder refused its temp.ini is refused alone
// (refused: site -> "Create file <path> fail" or "Remove file <path> fail",
// the folder's refusal on a second line), and the other site runs.
struct site_folders_check {
    std::string error;
    std::map<int, std::string> refused;
};

// The PKX ATS site folders: <folder>/SITE<i> must exist for sites 1..count,
// and a temp.ini must be creatable and removable in each. temp.ini goes
// through the site's exchange_folder, as every file there: no link at its
// name or the folder's is followed, whatever else stands at the name loses
// it unopened (a pipe never blocks the APPLY), nothing is written outside
// the folder.
[[nodiscard]] site_folders_check prepare_site_folders(const std::string& folder, int site_count);

}  // namespace zvbttool::benchrun
