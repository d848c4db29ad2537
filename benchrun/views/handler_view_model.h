#pragma once
// What the handler test view does and shows, without a window. An auto
// handler places a DUT on a site and posts the site's message (3025 for
// site 1, 3026 for site 2); the view reads the site's bar-code record, runs
// the site's tester, renders its notifications into the labels of
// handler_label_table, counts results per site and for the station, and
// hands each result with its bin back to the handler.
//
// Every DUT the handler handed over gets one answer: a failed site check, a
// preparation error, an address the handler should have supplied and did
// not, or its files refused after it was taken all end as the failure
// result "0000-99" with the bin of item 0, carrying the SN the handler gave
// for that DUT (none when it could not be read). A result the handler
// refuses raises one alarm naming the site, the DUT's SN and the handler's
// reason; the row stays written and the site takes no next DUT until APPLY.
// The handler keeps such a result and hands it over as soon as its folder
// takes it; when the view is left the model takes it back and hands it to
// the handler it finds when shown again (after the APPLY), before that site
// waits for a new DUT: refused again, the alarm again. A DUT offer whose
// files the handler refused (left untaken), and a site the handler cannot
// make wait, raise one alarm naming the site, the file and why, and hold the
// site the same way; an offer refused as the view was left raises it when
// the view shows again.
//
// A site that holds a DUT the handler handed over (taken, announced or under
// test) is busy: showing the view again leaves it as it is, and neither
// leaving the view nor closing the station goes on before its result went
// back; a DUT taken as the view is left keeps the view. The model runs on
// the window thread; only the run's callback (the view's queue) is called
// from the site threads.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "benchrun/base/conversions.h"
#include "benchrun/instruments/handler_base.h"
#include "benchrun/views/barcode_scanner.h"
#include "benchrun/views/notification_queue.h"
#include "benchrun/views/site_run.h"
#include "benchrun/views/two_site_model.h"
#include "benchrun/views/view_counters.h"

namespace zvbttool::benchrun {

// The handler's start signals.
inline constexpr std::uint32_t msg_handler_site1 = 3025;
inline constexpr std::uint32_t msg_handler_site2 = 3026;

// One label of the view: COLORREF colours (0x00BBGGRR), LOGFONT heights;
// align 0 centred, 1 left, 2 right; reset: back to its text and background
// when the view is reset.
struct handler_label_row {
    int id;
    bool fill;
    std::uint32_t back;
    const wchar_t* face;
    int weight;
    int height;
    const wchar_t* text;
    std::uint32_t colour;
    int align;
    bool reset;
};

// id, fill, background, face, weight, height, text, text colour, align, reset
inline constexpr handler_label_row handler_label_table[] = {
    {1266, false, 0x000000, L"Times New Roman", 900, -25, L"SITE1", 0x000000, 1, false},
    {1285, false, 0x000000, L"Times New Roman", 900, -25, L"SITE2", 0x000000, 1, false},
    {1267, true, 0x000000, L"Times New Roman", 900, -40, L"", 0x50FF1E, 0, true},
    {1286, true, 0x000000, L"Times New Roman", 900, -40, L"", 0x50FF1E, 0, true},
    {1304, true, 0x000000, L"Times New Roman", 900, -35, L"", 0x0096FF, 0, true},
    {1305, true, 0x000000, L"Times New Roman", 900, -35, L"", 0x0096FF, 0, true},
    {1268, true, 0x000000, L"Times New Roman", 900, -35, L"", 0xFF9600, 0, true},
    {1287, true, 0x000000, L"Times New Roman", 900, -35, L"", 0xFF9600, 0, true},
    {1269, false, 0x000000, L"GulimChe", 900, -25, L"PASS", 0x000000, 1, false},
    {1270, false, 0x000000, L"GulimChe", 900, -25, L"FAIL", 0x000000, 1, false},
    {1271, false, 0x000000, L"GulimChe", 900, -25, L"TOTAL", 0x000000, 1, false},
    {1288, false, 0x000000, L"GulimChe", 900, -25, L"PASS", 0x000000, 1, false},
    {1289, false, 0x000000, L"GulimChe", 900, -25, L"FAIL", 0x000000, 1, false},
    {1290, false, 0x000000, L"GulimChe", 900, -25, L"TOTAL", 0x000000, 1, false},
    {1272, false, 0x000000, L"GulimChe", 900, -25, L"BIN1", 0x000000, 1, false},
    {1273, false, 0x000000, L"GulimChe", 900, -25, L"BIN2", 0x000000, 1, false},
    {1274, false, 0x000000, L"GulimChe", 900, -25, L"BIN3", 0x000000, 1, false},
    {1275, false, 0x000000, L"GulimChe", 900, -25, L"BIN4", 0x000000, 1, false},
    {1276, false, 0x000000, L"GulimChe", 900, -25, L"BIN5", 0x000000, 1, false},
    {1291, false, 0x000000, L"GulimChe", 900, -25, L"BIN1", 0x000000, 1, false},
    {1292, false, 0x000000, L"GulimChe", 900, -25, L"BIN2", 0x000000, 1, false},
    {1293, false, 0x000000, L"GulimChe", 900, -25, L"BIN3", 0x000000, 1, false},
    {1294, false, 0x000000, L"GulimChe", 900, -25, L"BIN4", 0x000000, 1, false},
    {1295, false, 0x000000, L"GulimChe", 900, -25, L"BIN5", 0x000000, 1, false},
    {1277, true, 0x000000, L"GulimChe", 300, -25, L"00000", 0x0096FF, 2, true},
    {1278, true, 0x000000, L"GulimChe", 300, -25, L"00000", 0x0096FF, 2, true},
    {1279, true, 0x000000, L"GulimChe", 300, -25, L"00000", 0x0096FF, 2, true},
    {1280, true, 0x000000, L"GulimChe", 300, -25, L"00000", 0x0096FF, 2, true},
    {1281, true, 0x000000, L"GulimChe", 300, -25, L"00000", 0x0096FF, 2, true},
    {1282, true, 0x000000, L"GulimChe", 300, -25, L"00000", 0x0096FF, 2, true},
    {1283, true, 0x000000, L"GulimChe", 300, -25, L"00000", 0x0096FF, 2, true},
    {1284, true, 0x000000, L"GulimChe", 300, -25, L"00000", 0x0096FF, 2, true},
    {1296, true, 0x000000, L"GulimChe", 300, -25, L"00000", 0x0096FF, 2, true},
    {1297, true, 0x000000, L"GulimChe", 300, -25, L"00000", 0x0096FF, 2, true},
    {1298, true, 0x000000, L"GulimChe", 300, -25, L"00000", 0x0096FF, 2, true},
    {1299, true, 0x000000, L"GulimChe", 300, -25, L"00000", 0x0096FF, 2, true},
    {1300, true, 0x000000, L"GulimChe", 300, -25, L"00000", 0x0096FF, 2, true},
    {1301, true, 0x000000, L"GulimChe", 300, -25, L"00000", 0x0096FF, 2, true},
    {1302, true, 0x000000, L"GulimChe", 300, -25, L"00000", 0x0096FF, 2, true},
    {1303, true, 0x000000, L"GulimChe", 300, -25, L"00000", 0x0096FF, 2, true},
    {1331, true, 0xFFFFFF, L"Times New Roman", 300, -20, L"Waiting Signal", 0xFF0000, 1, false},
    {1069, true, 0xFFFFFF, L"Times New Roman", 300, -20, L"Waiting Signal", 0xFF0000, 1, false},
    {1204, false, 0xFFFFFF, L"Times New Roman", 300, -20, L"", 0x000000, 1, true},
    {1306, false, 0xFFFFFF, L"Times New Roman", 300, -20, L"", 0x000000, 1, true},
    {1309, false, 0x000000, L"GulimChe", 900, -20, L"PASS:", 0x000000, 1, false},
    {1310, false, 0x000000, L"GulimChe", 900, -20, L"FAIL:", 0x000000, 1, false},
    {1311, false, 0x000000, L"GulimChe", 900, -20, L"TOTAL:", 0x000000, 1, false},
    {1312, false, 0x000000, L"GulimChe", 900, -20, L"YIELD:", 0x000000, 1, false},
    {1179, true, 0x000000, L"GulimChe", 900, -20, L"00000", 0x50FF1E, 2, true},
    {1153, true, 0x000000, L"GulimChe", 900, -20, L"00000", 0x5032FF, 2, true},
    {1313, true, 0x000000, L"GulimChe", 900, -20, L"00000", 0xFF9600, 2, true},
    {1314, true, 0x000000, L"GulimChe", 900, -20, L"00.00", 0x50FF1E, 2, true},
    {-1, false, 0x000000, L"", 0, 0, L"", 0x000000, 0, false},
};

// A site's labels: title, result, status line, bin, the values PASS, FAIL,
// COUNT, BIN1 to BIN5, and the handler state.
struct handler_site_ids {
    int title, result, status, bin;
    int values[8];
    int state;
};
inline constexpr handler_site_ids handler_sites[] = {
    {1266, 1267, 1304, 1268, {1277, 1278, 1279, 1280, 1281, 1282, 1283, 1284}, 1331},
    {1285, 1286, 1305, 1287, {1296, 1297, 1298, 1299, 1300, 1301, 1302, 1303}, 1069},
};
inline constexpr int handler_product_label = 1204;
inline constexpr int handler_operator_label = 1306;
inline constexpr int handler_total_labels[] = {1179, 1153, 1313};   // PASS, FAIL, TOTAL
inline constexpr int handler_yield_label = 1314;

inline constexpr std::uint32_t colour_bin_highlight = 0xD60328;
inline constexpr const char* text_waiting_signal = "Waitting Signal";
inline constexpr const char* text_site_idle = "Idle";
inline constexpr const char* text_testing = "Testing...";
inline constexpr const char* text_site_error = "SITE ERROR";
inline constexpr const char* text_handler_refused = "Handler Refused Result";
inline constexpr const char* text_handler_refused_start = "Handler Refused Start";
// The second line under "Waitting Signal" while a log alarm holds the handler's next DUT.
inline constexpr const char* text_held_for_log = "No next DUT until APPLY checks the log folder";
// The same while the settings file's alarm (an address it did not save) holds it.
inline constexpr const char* text_held_for_settings_file = "No next DUT until APPLY checks the settings file";
// The same once the settings folder was replaced under the station: no APPLY saves again.
inline constexpr const char* text_held_for_restart = "No next DUT until this station is started again";
// The same while a click on Configure waits for the running test to end.
inline constexpr const char* text_held_for_configure = "No next DUT: Configure opens when the running test ends";
// The same while the address range is used up.
inline constexpr const char* text_held_for_range = "No next DUT: the address range is used up";
// The second line under "Waitting Signal" once a close signal came.
inline constexpr const char* text_held_for_close = "The station is closing: no next DUT";
// The second line under "Handler Refused Result": the site is held.
inline constexpr const char* text_held_for_refusal = "No next DUT on this site until APPLY";
// The last line of the alarm of a refused result.
inline constexpr const char* text_refusal_alarm_end =
    "The DUT's row is written. The site takes no next DUT until APPLY: correct the handler's side (its folder "
    "or line), then press APPLY again.";
// The last line of the alarm of a DUT offer whose files were refused.
inline constexpr const char* text_offer_refusal_alarm_end =
    "The handler keeps the DUT, untested. The site takes no next DUT until APPLY: correct the file in the handler's "
    "folder, then press APPLY again; the DUT is tested then.";
// The last line of the alarm of a DUT whose files were refused after it was taken.
inline constexpr const char* text_taken_refusal_alarm_end =
    "The DUT goes back to the handler as a failure, untested. The site takes no next DUT until APPLY: correct the "
    "file in the handler's folder, then press APPLY again.";
// The last line of the alarm of a site the handler cannot make wait.
inline constexpr const char* text_wait_refusal_alarm_end =
    "The other site goes on. This site takes no DUT until APPLY: correct the handler's folder, then press APPLY "
    "again.";
// The last line a closing station writes after the results the handler never got.
inline constexpr const char* text_undelivered_close_end =
    "The handler still counts each DUT named above as under test: take it off its site by hand and put it in the "
    "bin named (its log row holds the same result), or test it again.";
inline constexpr const char* code_check_failed = "0000-99";
inline constexpr const char* text_check_instrument_fail = "check instrument fail";
inline constexpr const char* text_no_provide = "NO_PROVIDE";

struct handler_label {
    std::string text;
    std::uint32_t colour = 0;
    std::uint32_t back = 0;
};

struct handler_site_state {
    bool running = false;
    std::unique_ptr<site_run> run;
    std::uint32_t pass = 0;
    std::uint32_t fail = 0;
    std::uint32_t count = 0;
    std::uint32_t bins[5] = {0, 0, 0, 0, 0};
    std::string message;
    std::string error_code;
    std::string handler_serial;
    std::string total_time;
};

struct handler_site_input {
    std::uint64_t address = 0;
    std::string serial_number;
    std::optional<std::string> operator_id;   // when the handler hands one over
};

struct handler_view_seams {
    site_probes probes = store_site_probes();
    site_run_factory runs = tester_run_factory();
    std::function<site_instruments(int site)> devices = store_site_instruments;
    // A message box on the window thread (text, caption), back after OK.
    std::function<void(const std::string& text, const std::string& caption)> message;
    // The view's queue (any thread): where the runs and the view itself report.
    std::function<void(int site, const ui_info& info)> notify;
};

class handler_view_model {
public:
    explicit handler_view_model(handler_view_seams seams);
    // Takes the view's registrations off the handler it holds (the handler
    // keeps a bare pointer to the view's window), as leaving the view does.
    ~handler_view_model();
    handler_view_model(const handler_view_model&) = delete;
    handler_view_model& operator=(const handler_view_model&) = delete;

    // Message 3024: the next show resets the view, and an alarm shown before
    // is raised again for a refusal that still stands.
    void applied_changed();
    // The view shown: the handler taken from the store, the sites
    // registered with the view's window (target) and the watch started.
    void show(platform::notify_target* target);
    // The handler's signal for a site (3025, 3026).
    void on_signal(int site);
    // A site's run (also from a signal): check, prepare, start.
    void run_site(int site);
    // A drain: every entry in arrival order (kinds 9, 8, 1 and 12).
    void apply(const std::vector<site_notification>& entries);
    // Leaving the view; false while a site is busy. Once left, a leave asked
    // holds nothing any more.
    bool kill_active();
    // The operator asked to leave the view while a site is busy: no site
    // takes the handler's next DUT, and the idle sites say why, until the
    // view is left (kill_active) or the operator goes back to it (stay).
    void ask_leave();
    // The operator went back to the view before it was left: the sites no
    // alarm holds take DUTs again.
    void stay();
    // The idle sites show why they wait (a close signal came: no next DUT
    // comes; a hold stands).
    void show_idle_sites();
    // Whether the site runs a test or holds a DUT the handler handed over
    // (unless its result was refused: nothing more comes for it then).
    bool busy(int site) const;
    // The alarms raised since the last call (a refused result), to be shown
    // after the drain that raised them.
    std::vector<std::string> take_alarms();
    // As the station closes: the results the handler never got, a line per
    // DUT naming its site, SN and result, then a line saying what to do;
    // none when every result went back. They are a result the handler keeps
    // after refusing it (taken back, so it writes it no more), one taken back
    // as the view was left, and one waiting in a parallel list.
    std::vector<std::string> take_undelivered_results();

    handler_site_input get_site_input(int site) const;
    void set_site_input(int site, const handler_site_input& input);

    const handler_label& label(int id) const;
    const std::map<int, handler_label>& labels() const { return labels_; }
    // The ids of the labels written since the last call (all of them at
    // first), each once, in id order: a drain renders only these.
    std::vector<int> take_changed_labels();
    const handler_site_state& site(int site) const { return sites_[site == 2 ? 1 : 0]; }
    bool running(int number) const { return site(number).running; }
    const view_counters& totals() const { return totals_; }
    double yield() const { return yield_; }
    const std::vector<ats_result_type>& pending_results() const { return results_; }
    const handle<handler_base>& handler() const { return handler_; }
    int site_count() const { return site_count_; }

private:
    handler_site_state& site_state(int site) { return sites_[site == 2 ? 1 : 0]; }
    void create_labels();
    // Whether the type is an auto handler (the held handler is let go then).
    bool is_auto_handler();
    void load_header_values();
    // The handler of SLT_HANDLER_PTR.
    void fetch_handler();
    void reset_sites();
    // A label to write, noted as changed.
    handler_label& edit_label(int id);
    void set_text(int id, const std::string& text);
    void set_text(int id, const std::string& text, std::uint32_t colour);
    void reset_labels();
    void show_product_info();
    void update_totals(int mode, bool pass);
    void start_waiting(platform::notify_target* target);
    // "Waitting Signal", with the closing or the log alarm's hold on a second line.
    static std::string waiting_text();
    // What an idle site's state label shows: the refusal's hold, or waiting_text.
    std::string idle_text(int site) const;
    // Holds the site until APPLY for a refusal: the alarm, and the state
    // label's first line (text_handler_refused or text_handler_refused_start).
    void hold_site(int site, const char* title, std::string alarm);
    // The results kept for the sites go to the handler before they wait.
    void hand_over_kept();
    // Whether the handler refused its offer on the site: the first call after
    // the refusal raises its alarm and holds the site.
    bool announce_offer_refusal(int site);
    // A new DUT on the site: the last DUT's result, status line (the address
    // a PASS showed there) and bin are emptied, so a DUT that fails before it
    // has an address shows none.
    void clear_dut_labels(int site);
    void show_result(int site, const ui_info& info);
    void count_bin(int site, int bin, bool pass);
    void report_bin(int site, int bin, bool pass);
    // The failure result a DUT gets when its site cannot run, with its message
    // and the SN the handler gave for it.
    void answer_failure(int site, const std::string& serial, const std::string& why = text_check_instrument_fail);
    // The handler refused the results: the alarm, and each site held until APPLY.
    void refused(const std::vector<ats_result_type>& results);
    void message(const std::string& text, const std::string& caption = "ERROR");
    // Whether the alarm for the site was raised since the last APPLY (then it
    // is not raised again); notes it raised.
    bool alarmed_before(int site, const std::string& alarm);
    // Drops the handler, its registrations of the view's window first.
    void release_handler();

    handler_view_seams seams_;
    std::map<int, handler_label> labels_;
    std::set<int> changed_;   // written since the view last took them
    handler_site_state sites_[2];
    mutable std::mutex input_lock_;
    std::map<int, handler_site_input> inputs_;
    handle<handler_base> handler_;
    int site_count_ = 0;
    std::vector<ats_result_type> results_;
    bd_address_search search_ = no_bd_address_search();
    site_check_facts facts_;
    bool reset_pending_ = true;
    view_counters totals_;
    double yield_ = 0.0;
    platform::notify_target* registered_ = nullptr;
    std::vector<std::string> alarms_;
    // Per site: the held site's first line, and a result taken back from the
    // handler when the view was left.
    std::map<int, const char*> hold_titles_;
    std::map<int, ats_result_type> kept_;
    // The alarms raised since the last APPLY, per site.
    std::set<std::pair<int, std::string>> alarmed_;
};

}  // namespace zvbttool::benchrun
