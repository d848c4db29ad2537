#pragma once
// Why the station starts no new DUT: it is closing (a close signal came: the
// running sites finish their DUT and write their rows, then the program
// ends), a result row could not be written (the save-log step's codes 70
// and 71), or the Bluetooth address range has no address left for a DUT
// (the address check's code 2). A log alarm names the folder and the
// reason; it is shown once, refuses every site's next RUN and holds the auto
// handler's next DUT until an APPLY has checked the folder again. An address
// the settings file did not take as given (the DUT got none), or a log S/N
// it did not take as the next one (the row was written with its own), raises
// the same hold, naming the file and why, until an APPLY has saved the
// address range or the S/N again; the first of these since the last APPLY
// stands. A range
// alarm names the range and holds the same way until the program ends: a
// running station unlocks no page, so a new range needs a restart. Each DUT
// keeps its own code, count and bin.
//
// A site whose result the auto handler refused is held on its own: it takes
// no next DUT from the handler until an APPLY ends well.
//
// The operator asked to leave the handler view (the Configure tab) while a
// site tests: the handler takes no next DUT on any site until the view is
// left or the operator goes back to it.
//
// A close the window began (its close box or Esc while a handler site is
// busy) is taken back by a click on the handler view's own tab; a close
// signal's is not.
//
// One process-wide state: the site threads raise the alarm, the window
// thread reads, shows and clears it. The hold reaches the handler of the
// store (SLT_HANDLER_PTR) with every change, under the hold's lock (then the
// handler's: one lock order), so of two changes the later one is what the
// handler keeps; the handler step sets it on a handler it makes and stores
// that handler the same way.

#include <mutex>
#include <set>
#include <string>

#include "zvbttool/base/refcount.h"

namespace zvbttool::benchrun {

class handler_base;

// The second line of the alarm box and of a refused RUN.
inline constexpr const char* text_log_alarm_end =
    "No DUT is started until a log row can be written again: correct the log folder, then press APPLY again.";

// The second line of the alarm of an address not saved and of a refused RUN.
inline constexpr const char* text_address_save_alarm_end =
    "No DUT is started until the station can save the Bluetooth addresses it gives: correct the settings file, "
    "then press APPLY again.";

// The line of the alarm of a log S/N not saved that says what became of the
// row, before its last line.
inline constexpr const char* text_row_serial_left_empty = "The row's S/N was left empty.";

// The second line of the alarm of a log S/N not saved and of a refused RUN.
inline constexpr const char* text_serial_save_alarm_end =
    "No DUT is started until the station can save the log's S/N: correct the settings file, then press APPLY again.";

// The second line of the alarm of a device name's or an accessory's S/N not
// kept and of a refused RUN.
inline constexpr const char* text_counter_save_alarm_end =
    "No DUT is started until the station can keep the device name and accessory S/Ns it gives: correct the "
    "settings folder, then press APPLY again.";

// The last line of the alarm of an address or a log S/N not saved because
// the settings folder was replaced while the station ran, and of a refused RUN.
inline constexpr const char* text_settings_replaced_alarm_end =
    "No DUT is started until this station is closed and started again.";

// The second line of the used-up range's alarm and of a refused RUN.
inline constexpr const char* text_range_alarm_end =
    "No DUT is started until the station has a new range: close the station, start it again, give a new range on "
    "the BT ADDRESS page and press APPLY.";
// The status line of a site that is not running once a close signal came.
inline constexpr const char* text_station_closing = "The station is closing: no new run starts";

// Who began the station's close.
enum class close_cause {
    signal,   // Ctrl-C, SIGTERM, SIGHUP: for good
    window,   // the close box or Esc: the handler view's tab takes it back
};

class station_hold {
public:
    station_hold() = default;
    station_hold(const station_hold&) = delete;
    station_hold& operator=(const station_hold&) = delete;

    // The station closes: no new run, no next DUT from the handler. A signal
    // after the window began the close makes it for good.
    void begin_closing(close_cause cause);
    [[nodiscard]] bool closing() const;
    // The operator took back the close the window began: runs and the
    // handler's next DUT go on. False, and nothing changes, when no close was
    // begun or a signal began or joined it.
    bool take_back_close();

    // A row was not written: reason names the folder and why. The first
    // alarm since the last clear stands; later ones change nothing.
    void raise_log_alarm(const std::string& reason);
    // The settings file did not take an address handed out: reason names the
    // file and why. Held as the log alarm, which it shares: the first stands.
    void raise_address_save_alarm(const std::string& reason);
    // The files did not take the log's next S/N, so the row was written
    // with its S/N empty: reason names the file and why, and the alarm says
    // so on the line after it (text_row_serial_left_empty). Held as the log
    // alarm, which it shares: the first stands.
    void raise_serial_save_alarm(const std::string& reason);
    // A device name's or an accessory's S/N was given to no DUT, since the
    // station's own file did not take the next one (or it did not read at
    // the start): reason names the file and why. Held as the log alarm,
    // which it shares: the first stands.
    void raise_counter_save_alarm(const std::string& reason);
    // The standing alarm's text (the reason, then text_log_alarm_end,
    // text_address_save_alarm_end or text_serial_save_alarm_end, or
    // text_settings_replaced_alarm_end for a settings file's alarm once the
    // station found its settings folder replaced, when no APPLY can save
    // again); empty when none stands.
    [[nodiscard]] std::string log_alarm() const;
    // Whether the standing alarm is the settings file's
    // (raise_address_save_alarm, raise_serial_save_alarm,
    // raise_counter_save_alarm).
    [[nodiscard]] bool settings_file_alarm() const;
    // An APPLY found the folder usable and saved the address range: runs may
    // start again (unless another hold stands).
    void clear_log_alarm();

    // No address of the range is left for a DUT: reason names the range. The
    // first alarm stands until the program ends; later ones change nothing.
    void raise_range_alarm(const std::string& reason);
    // The alarm's text (the reason, then text_range_alarm_end); empty when none stands.
    [[nodiscard]] std::string range_alarm() const;

    // The alarms not shown yet (the range's, then the log's, a blank line
    // between), each once; empty when none is left to show.
    [[nodiscard]] std::string take_alarm_to_show();
    // The handler refused a site's result: that site takes no next DUT from
    // the handler until an APPLY ends well (APPLY stays enabled for it).
    void hold_refused_site(int site);
    [[nodiscard]] bool refused_site_held(int site) const;
    [[nodiscard]] bool any_refused_site() const;
    // An APPLY ended well: the refused sites take DUTs again.
    void clear_refused_sites();

    // The operator asked to leave the handler view while a site tests (true);
    // the view was left, or the operator went back to it (false).
    void hold_for_leave(bool held);
    [[nodiscard]] bool leave_held() const;

    // Whether a new run or the handler's next DUT must wait.
    [[nodiscard]] bool holds_runs() const;
    // Whether the handler's next DUT must wait: a hold of the runs, or a leave asked.
    [[nodiscard]] bool holds_next_dut() const;
    // The text a refused RUN shows: the standing alarms (the range's, then
    // the log's); empty while closing (nothing is shown then) and when runs may start.
    [[nodiscard]] std::string run_refusal() const;

    // Sets the handler's holds as the state stands (the handler step, on a
    // handler it makes, before it opens it).
    void hold_handler(handler_base& handler) const;
    // Stores the handler as the store's (SLT_HANDLER_PTR), its holds set
    // again in the same step: no change since hold_handler is lost.
    void publish_handler(const handle<handler_base>& handler) const;

    // For tests: as at program start.
    void reset();

private:
    // The log alarm or the address save's: reason, then end.
    void raise_apply_alarm(const std::string& reason, const char* end);
    // The lock is held by the callers of these three.
    [[nodiscard]] bool runs_held() const;
    void set_handler_holds(handler_base& handler) const;
    // Sets the store's handler held or free by the state.
    void hold_store_handler() const;

    mutable std::mutex lock;
    bool closing_ = false;
    bool close_for_good_ = false;   // a signal began or joined the close
    std::string alarm_;
    bool alarm_shown_ = false;
    std::string range_alarm_;
    bool range_alarm_shown_ = false;
    std::set<int> refused_sites_;
    bool leave_held_ = false;
};

station_hold& the_station_hold();

}  // namespace zvbttool::benchrun
