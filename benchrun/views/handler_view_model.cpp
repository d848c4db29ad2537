/*
 * Drives the handler view without any widgets: it takes DUTs from the handler, starts their runs,
 * counts the results and gives them back to the handler. show() fetches the handler and starts the
 * waiting, on_signal() reads a DUT's data and runs it or answers with a failure, and apply() takes
 * the run's notifications through show_result() to count_bin() and report_bin(). Refusals hold a
 * site in the station hold and queue an alarm. Label writes collect in a change set that the view
 * fetches, and kill_active() must succeed before the view lets the handler go.
 */
#include "benchrun/views/handler_view_model.h"

#include <cstdio>

#include "benchrun/core/bins.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/msf_records.h"
#include "benchrun/core/station_hold.h"
#include "benchrun/core/station_settings_lock.h"
#include "benchrun/views/view_settings.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

constexpr std::uint32_t colour_item = 0xFF9600;
constexpr std::uint32_t colour_black = 0x000000;

// Every site number but 2 gets the ids of site 1, so callers check the range first where it
// matters.
const handler_site_ids& ids_of(int site) { return handler_sites[site == 2 ? 1 : 0]; }

handle<handler_base> store_handler()
{
    handle<refcount> held;
    if (!dc_get_refptr(SLT_HANDLER_PTR, held))
        return {};
    // The cast yields null when the stored object is not a handler_base, so another type under
    // this key is not used as a handler.
    return handle<handler_base>(dynamic_cast<handler_base*>(held.get()));
}

// The handler's placeholder for a field it does not provide counts the same as an empty one.
bool missing_field(const std::string& text) { return text.empty() || text == text_no_provide; }

}  // namespace

handler_view_model::handler_view_model(handler_view_seams seams) : seams_(std::move(seams))
{
    create_labels();
    totals_.reset(0, address_mode_no_write);
}

void handler_view_model::create_labels()
{
    // A negative id ends the table. Writing through edit_label marks every label as changed, so
    // the first take_changed_labels gives the view the whole set.
    for (const auto& row : handler_label_table) {
        if (row.id < 0)
            break;
        edit_label(row.id) = {zvbttool::to_multibyte(std::wstring(row.text)), row.colour, row.back};
    }
    set_site_input(1, {});
    set_site_input(2, {});
}

handler_view_model::~handler_view_model()
{
    for (auto& site : sites_)
        site.run.reset();
    release_handler();
}

void handler_view_model::release_handler()
{
    // The handler keeps a bare pointer to the view's window: the
    // registration goes with the view's hold on the handler.
    if (handler_ && registered_ != nullptr) {
        handler_->unreg_msg(1, registered_);
        handler_->unreg_msg(2, registered_);
    }
    // Both members are cleared so that a second call has nothing to unregister; show() can come
    // here more than once, and the destructor does so again.
    registered_ = nullptr;
    handler_.reset();
}

// An unknown id gives one shared empty label, so a lookup never adds an entry.
const handler_label& handler_view_model::label(int id) const
{
    static const handler_label none;
    const auto found = labels_.find(id);
    return found == labels_.end() ? none : found->second;
}

// Marks the id as changed before handing out the writable label, and creates the label if it is
// new. Every label write must come through here, or the view would not learn that it has to
// repaint.
handler_label& handler_view_model::edit_label(int id)
{
    changed_.insert(id);
    return labels_[id];
}

std::vector<int> handler_view_model::take_changed_labels()
{
    // Copied and then cleared, so a change is reported once, however often the label was written
    // in between.
    std::vector<int> ids(changed_.begin(), changed_.end());
    changed_.clear();
    return ids;
}

void handler_view_model::set_text(int id, const std::string& text) { edit_label(id).text = text; }

// Changes text and text colour but leaves the background as it is; the overload without a colour
// leaves both colours.
void handler_view_model::set_text(int id, const std::string& text, std::uint32_t colour)
{
    auto& shown = edit_label(id);
    shown.text = text;
    shown.colour = colour;
}

void handler_view_model::message(const std::string& text, const std::string& caption)
{
    if (seams_.message)
        seams_.message(text, caption);
}

// Returns a copy made under the lock, so the caller works on a snapshot that a later
// set_site_input cannot change. A site without an entry gives default values.
handler_site_input handler_view_model::get_site_input(int site) const
{
    std::lock_guard<std::mutex> guard(input_lock_);
    const auto found = inputs_.find(site);
    return found == inputs_.end() ? handler_site_input{} : found->second;
}

void handler_view_model::set_site_input(int site, const handler_site_input& input)
{
    std::lock_guard<std::mutex> guard(input_lock_);
    inputs_[site] = input;
}

void handler_view_model::reset_labels()
{
    for (const auto& row : handler_label_table) {
        if (row.id < 0)
            break;
        // Rows without the reset flag keep what they show across an APPLY.
        if (!row.reset)
            continue;
        auto& shown = edit_label(row.id);
        shown.text = zvbttool::to_multibyte(std::wstring(row.text));
        shown.colour = row.colour;
        shown.back = row.back;
    }
}

void handler_view_model::show_product_info()
{
    std::string product;
    if (!dc_get_string(PRODUCT_NAME, product))
        message("Update Produce Information Failed");
    // Written after a failed read too, so the label does not keep the name of an earlier product.
    set_text(handler_product_label, product);
    set_text(handler_operator_label, get_operator_name());
}

// Mode 0 starts the totals and yield afresh and ignores pass; every other mode counts one DUT. The
// labels are rewritten in both cases.
void handler_view_model::update_totals(int mode, bool pass)
{
    if (mode == 0) {
        totals_.reset(0, address_mode_no_write);
        yield_ = 0.0;
    } else {
        totals_.count(pass);
        // Computed after the DUT is counted, so it is part of the yield: 3 passes of 4 DUTs show
        // as 75.00.
        yield_ = static_cast<double>(totals_.pass()) / static_cast<double>(totals_.total()) * 100.0;
    }
    set_text(handler_total_labels[0], totals_.pass_text());
    set_text(handler_total_labels[1], totals_.fail_text());
    set_text(handler_total_labels[2], totals_.total_text());
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", yield_);
    set_text(handler_yield_label, text);
}

// Gives the waiting text, with a second line naming the hold if there is one. The first hold that
// applies wins, in the order closing, leaving, range, log, so one reason shows even when several
// hold the station.
std::string handler_view_model::waiting_text()
{
    const station_hold& hold = the_station_hold();
    if (hold.closing())
        return std::string(text_waiting_signal) + "\n" + text_held_for_close;
    if (hold.leave_held())
        return std::string(text_waiting_signal) + "\n" + text_held_for_configure;
    if (!hold.range_alarm().empty())
        return std::string(text_waiting_signal) + "\n" + text_held_for_range;
    if (hold.log_alarm().empty())
        return text_waiting_signal;
    if (!hold.settings_file_alarm())
        return std::string(text_waiting_signal) + "\n" + text_held_for_log;
    // Once the settings folder was replaced, no APPLY saves again.
    return std::string(text_waiting_signal) + "\n" +
           (station_settings_folder_replaced() ? text_held_for_restart : text_held_for_settings_file);
}

// A refusal held for this site comes before the station-wide holds. Its first line is the title
// that hold_site or refused stored, with text_handler_refused as the fallback.
std::string handler_view_model::idle_text(int site) const
{
    if (!the_station_hold().refused_site_held(site))
        return waiting_text();
    const auto title = hold_titles_.find(site);
    return std::string(title == hold_titles_.end() ? text_handler_refused : title->second) + "\n" +
           text_held_for_refusal;
}

void handler_view_model::hold_site(int site, const char* title, std::string alarm)
{
    // Title and hold must be set before idle_text is asked, because it reads both; the other way
    // round the label would still show the waiting text.
    hold_titles_[site] = title;
    the_station_hold().hold_refused_site(site);
    set_text(ids_of(site).state, idle_text(site));
    // The hold and the label are renewed each time, while the same alarm is queued once per site
    // until the next APPLY.
    if (!alarmed_before(site, alarm))
        alarms_.push_back(std::move(alarm));
}

bool handler_view_model::alarmed_before(int site, const std::string& alarm)
{
    // Asking also records: emplace inserts a new alarm and reports false, and the same site and
    // text then give true until applied_changed clears the list. Ask only when the alarm is about
    // to be raised.
    return !alarmed_.emplace(site, alarm).second;
}

void handler_view_model::applied_changed()
{
    // The labels, totals and site counts are left alone here; the next show() resets them.
    reset_pending_ = true;
    alarmed_.clear();
}

bool handler_view_model::busy(int site) const
{
    if (running(site))
        return true;
    // A DUT the handler holds counts as busy before its run starts. On a site held for a refusal
    // it does not count, since that DUT will not be tested and would otherwise keep kill_active
    // from ever letting the view leave.
    return handler_ && !the_station_hold().refused_site_held(site) && handler_->holds_dut(site);
}

std::vector<std::string> handler_view_model::take_alarms()
{
    std::vector<std::string> taken;
    // The swap empties the queue, so each alarm is handed out once.
    taken.swap(alarms_);
    return taken;
}

// Gathers the results that no handler has accepted, formats one line for each and logs it. They
// come from kept_, from the handler itself and from results_, and each source is emptied on the
// way, so a second call does not repeat them.
std::vector<std::string> handler_view_model::take_undelivered_results()
{
    std::vector<ats_result_type> undelivered;
    for (int site = 1; site <= 2; ++site) {
        if (const auto kept = kept_.find(site); kept != kept_.end())
            undelivered.push_back(kept->second);
        if (!handler_)
            continue;
        if (std::optional<ats_result_type> held = handler_->take_kept_result(site))
            undelivered.push_back(*std::move(held));
    }
    kept_.clear();
    // results_ still holds a DUT when a parallel test was waiting for the other site's result.
    undelivered.insert(undelivered.end(), results_.begin(), results_.end());
    results_.clear();
    std::vector<std::string> lines;
    for (const ats_result_type& result : undelivered) {
        const char* serial = result.serial_number.empty() ? "(none)" : result.serial_number.c_str();
        std::string line = format_string("The handler never got the result of Site%d, DUT SN %s: %s, BIN%d",
                                         result.site, serial, result.passed ? "PASS" : "FAIL", result.bin);
        // A failure's code and message, as its log row has them.
        std::string failure = result.passed ? std::string() : result.error_code;
        // Code "0012-03" and message "timeout" become "0012-03 timeout"; the space is left out
        // when there is no code.
        if (!result.passed && !result.error_message.empty())
            failure += (failure.empty() ? "" : " ") + result.error_message;
        if (!failure.empty())
            line += ", " + failure;
        get_trace_printer()("[ERROR] closing: %s", line.c_str());
        lines.push_back(std::move(line));
    }
    if (!lines.empty())
        lines.push_back(text_undelivered_close_end);
    return lines;
}

// Brings the state label of each idle site up to date after a hold was raised or lifted.
void handler_view_model::show_idle_sites()
{
    // Only a text that changes is written: the view repaints what was written.
    for (int site = 1; site <= site_count_ && site <= 2; ++site) {
        if (busy(site))
            continue;
        const std::string text = idle_text(site);
        if (label(ids_of(site).state).text != text)
            set_text(ids_of(site).state, text);
    }
}

// Registers the window, returns kept results and announces refused offers before it starts the
// handler's watch, so that a signal has a target as soon as the watch can raise one. Without a
// handler only the state labels are set.
void handler_view_model::start_waiting(platform::notify_target* target)
{
    // A busy site keeps what it shows ("Testing..." while it runs).
    if (!busy(1))
        set_text(ids_of(1).state, idle_text(1));
    // The text for a site that is not in use; a two-site station replaces it below.
    if (!busy(2))
        set_text(ids_of(2).state, text_site_idle);
    if (!handler_)
        return;
    handler_->reg_msg(1, target, msg_handler_site1, 0, 0);
    // Remembered because release_handler must unregister this same pointer.
    registered_ = target;
    if (site_count_ == 2) {
        if (!busy(2))
            set_text(ids_of(2).state, idle_text(2));
        handler_->reg_msg(2, target, msg_handler_site2, 0, 0);
    }
    // A result kept for a site goes back before that site waits for a new DUT.
    hand_over_kept();
    // An offer refused while the view was away (its message came to a view
    // that held no handler, or to none) is announced now.
    for (int site = 1; site <= site_count_ && site <= 2; ++site)
        announce_offer_refusal(site);
    if (handler_->start_wait_signal())
        return;
    // A handler that cannot watch its sites never signals: the sites do not
    // show that they wait. A site the handler names is refused alone.
    get_trace_printer()("[ERROR] handler refused to wait for the sites' signals");
    // Tells a refusal the handler pins to a site from a general one. In the first case only the
    // named sites are held and alarmed; in the second each site in use shows the refusal, with no
    // hold and no alarm.
    bool named = false;
    for (int site = 1; site <= site_count_ && site <= 2; ++site) {
        const std::string why = handler_->wait_refusal(site);
        if (why.empty())
            continue;
        named = true;
        hold_site(site, text_handler_refused_start,
                  format_string("Site%d cannot wait for the handler's DUTs: %s\n", site, why.c_str()) +
                      text_wait_refusal_alarm_end);
    }
    if (named)
        return;
    set_text(ids_of(1).state, text_handler_refused_start);
    if (site_count_ == 2)
        set_text(ids_of(2).state, text_handler_refused_start);
}

// Returns true while the handler has a refused offer for the site, also when it was announced
// earlier, so on_signal stops in both cases. offer_refusal only looks, and take_offer_refusal
// fetches the reason for the announcement. Needs handler_ to be set.
bool handler_view_model::announce_offer_refusal(int site)
{
    if (handler_->offer_refusal(site).empty())
        return false;
    // The handler's files for the DUT it offered were refused: the DUT stays
    // the handler's, untaken, and the site is held until APPLY (this handler
    // gives it no other DUT). One alarm, whichever comes first: the site's
    // message or the next show.
    if (const std::string why = handler_->take_offer_refusal(site); !why.empty()) {
        get_trace_printer()("[ERROR] site%d handler offer refused: %s", site, why.c_str());
        hold_site(site, text_handler_refused_start,
                  format_string("The DUT the handler placed on Site%d was not taken: %s\n", site, why.c_str()) +
                      text_offer_refusal_alarm_end);
    }
    return true;
}

void handler_view_model::hand_over_kept()
{
    for (auto kept = kept_.begin(); kept != kept_.end();) {
        // Copied and erased before the hand-over, because the entry is gone after erase and the
        // returned iterator keeps the loop valid.
        const ats_result_type result = kept->second;
        kept = kept_.erase(kept);
        // Refused again, the handler keeps it again: the alarm again.
        if (!handler_->hand_over(result))
            refused({result});
    }
}

// More than a question: for an automatic handler it also releases the current one, which ends the
// registration of the old window. show() calls it for that effect and ignores the answer.
bool handler_view_model::is_auto_handler()
{
    std::string type;
    if (dc_get_string(STRI_ATUO_HANDLER_TYPE, type) && !iequals(type, std::string(handler_kind_manual))) {
        release_handler();   // taken again by fetch_handler
        return true;
    }
    get_trace_printer()("[ERROR] Handler type is MANUAL in Test_Handler");
    return false;
}

void handler_view_model::load_header_values() { facts_.header = header_numbers(get_msf_header()); }

void handler_view_model::fetch_handler()
{
    // An unchanged handler keeps its registration. Otherwise the old one is released first, so the
    // window is unregistered from the handler that knows it; an empty store leaves handler_ empty.
    if (auto held = store_handler(); held != handler_) {
        release_handler();
        handler_ = held;
    }
}

void handler_view_model::reset_sites()
{
    // Both sites are cleared whatever the site count is, so nothing old remains if site 2 is put
    // to use later.
    for (int site = 1; site <= 2; ++site) {
        auto& state = site_state(site);
        state.running = false;
        state.run.reset();
        state.pass = state.fail = state.count = 0;
        for (auto& bin : state.bins)
            bin = 0;
        state.message.clear();
        state.error_code.clear();
        state.handler_serial.clear();
        state.total_time.clear();
    }
}

// Connects the view to the handler on each show, and does the full reset only when one is pending.
// The handler is fetched before start_waiting, which registers the target with it.
void handler_view_model::show(platform::notify_target* target)
{
    is_auto_handler();
    const auto count = read_site_count_setting();
    // With no readable count, or one above 2, no handler is fetched, no site waits and a pending
    // reset stays pending.
    if (!count || *count > 2)
        return;
    site_count_ = static_cast<int>(*count);
    load_header_values();
    fetch_handler();
    start_waiting(target);
    if (!reset_pending_)
        return;
    // Cleared here so that later shows keep the totals and site counts until the next APPLY.
    reset_pending_ = false;
    reset_labels();
    show_product_info();
    update_totals(0, false);
    reset_sites();
    facts_.rf_items = script_has_rf_items(get_msf_items());
    // Only the mode that takes addresses from the handler gets a real search record; in the others
    // a search finds nothing.
    search_ = no_bd_address_search();
    if (read_address_mode().value_or(address_mode_no_write) == address_mode_from_handler)
        search_ = read_address_search();
}

// Handles the handler's signal that a DUT is on the site. A refused offer or refused data ends it
// early. Otherwise the barcode fields the handler needs are merged into the site's input and the
// run starts. A missing operator or serial number only gives a message; a missing address also
// fails the DUT.
void handler_view_model::on_signal(int site)
{
    if (site != 1 && site != 2)
        return;
    if (site == 1)
        get_trace_printer()("[INFO] Handler messages to Run");
    if (!handler_)
        return;   // a signal still queued when the view let the handler go
    if (announce_offer_refusal(site))
        return;
    const handler_barcode_type barcode = handler_->get_barcode(site);
    if (!barcode.refusal.empty() && !running(site)) {
        // The handler's files were refused after the DUT was taken: it is not
        // tested, the handler gets a failure that names them (under the DUT's
        // own SN, when it was read), and the site is held until APPLY.
        get_trace_printer()("[ERROR] site%d handler data refused: %s", site, barcode.refusal.c_str());
        clear_dut_labels(site);
        const std::string serial = missing_field(barcode.sn) ? std::string() : barcode.sn;
        hold_site(site, text_handler_refused_start,
                  format_string("The DUT the handler placed on Site%d, SN %s, was not tested: %s\n", site,
                                serial.empty() ? "(none)" : serial.c_str(), barcode.refusal.c_str()) +
                      text_taken_refusal_alarm_end);
        answer_failure(site, serial, barcode.refusal);
        return;
    }
    // Starts from the stored input, so a field the handler does not need keeps its earlier value.
    handler_site_input input = get_site_input(site);
    bool address_missing = false;
    if (handler_->need_bt_address()) {
        std::uint64_t address = 0;
        if (!find_bd_address(barcode.mac, search_, address)) {
            message(format_string("Cannot get BD ADDR at Site%d\nSource=%s", site, barcode.mac.c_str()), "");
            address = 0;
            address_missing = true;
        }
        input.address = address;
    }
    if (handler_->need_operator_id()) {
        input.operator_id = barcode.op_id;
        // The operator name is shared by the station, so only site 1 writes it; site 2's operator
        // goes into its own run alone.
        if (site == 1) {
            dc_set_string(OPERATOR_NAME, barcode.op_id);
            set_text(handler_operator_label, barcode.op_id);
        }
        if (missing_field(barcode.op_id))
            message(format_string("Site%d ini OP_ID not correct\nOP_ID=%s", site, barcode.op_id.c_str()), "");
    }
    if (handler_->need_serial_number()) {
        input.serial_number = barcode.sn;
        if (missing_field(barcode.sn))
            message(format_string("Site%d ini SN not correct\nSN=%s", site, barcode.sn.c_str()), "");
    }
    set_site_input(site, input);
    // On a running site this falls through to run_site, which returns at once, so no failure is
    // sent for the DUT under test.
    if (address_missing && !running(site)) {
        // The DUT cannot be given the address it needs: the handler gets a failure for it.
        clear_dut_labels(site);
        set_text(ids_of(site).state, text_site_error);
        answer_failure(site, input.serial_number);
        return;
    }
    run_site(site);
}

void handler_view_model::clear_dut_labels(int site)
{
    const auto& ids = ids_of(site);
    set_text(ids.result, "");
    set_text(ids.status, "");
    set_text(ids.bin, "");
}

// Answers for a DUT that gets no run. The failure goes through the same notify seam as a run's
// messages; once it reaches apply(), it is counted, binned and reported to the handler like a
// tested DUT. Without the seam nothing is sent.
void handler_view_model::answer_failure(int site, const std::string& serial, const std::string& why)
{
    if (!seams_.notify)
        return;
    seams_.notify(site, ui_info::make_value(static_cast<int>(colour_fail)));
    ui_info result = ui_info::make_result(code_check_failed, false, 0, 99, why);
    // The handler knows the DUT by the SN it gave, run or not.
    result.handler_serial = serial;
    seams_.notify(site, result);
}

// Starts the run for the site's stored input. Whatever the reason, a run whose check or
// preparation fails still ends in answer_failure, so that the handler is not left waiting for a
// result.
void handler_view_model::run_site(int site)
{
    get_trace_printer()(site == 2 ? "[INFO] Run Site2" : "[INFO] Run Site1");
    if (site != 1 && site != 2)
        return;
    auto& state = site_state(site);
    // One run per site: a repeated start changes neither the labels nor the run.
    if (state.running)
        return;
    // The finished run is dropped before benchrun::run_site fills the same slot.
    state.run.reset();
    const auto& ids = ids_of(site);
    set_text(ids.state, text_testing);
    clear_dut_labels(site);

    const handler_site_input input = get_site_input(site);
    run_request request;
    request.variant = view_variant::handler;
    request.site = site;
    request.facts = facts_;
    // Read again for each run, over the value in the copied facts.
    request.facts.site_count = read_site_count_setting();
    request.devices = seams_.devices;
    request.prepare.handler_address = input.address;
    request.prepare.handler_serial = input.serial_number;
    request.prepare.handler_operator = input.operator_id;
    // The callback holds its own copies of the seam and the site number, so it does not depend on
    // this object.
    if (seams_.notify)
        request.prepare.callback = [notify = seams_.notify, site](const ui_info& info) { notify(site, info); };
    // Only fills the pending-address parameter; the handler's address travels in request.prepare.
    std::uint64_t no_address = no_pending_address;
    const run_attempt attempt = benchrun::run_site(request, state.run, seams_.probes, no_address, seams_.runs);
    switch (attempt.status) {
    case run_attempt::busy:
        return;
    case run_attempt::check_failed:
        get_trace_printer()("[ERROR] site%d check : %s", site, attempt.text.c_str());
        set_text(ids.state, text_site_error);
        answer_failure(site, input.serial_number);
        return;
    case run_attempt::prepare_failed:
        message(attempt.text);
        // The handler still gets an answer for the DUT it placed.
        set_text(ids.state, text_site_error);
        answer_failure(site, input.serial_number);
        return;
    case run_attempt::started:
        get_trace_printer()(site == 2 ? "[INFO] run site2 test" : "[INFO] run site1 test");
        // Stays set until show_result gets the result. Until then run_site turns new starts away
        // and busy() keeps the view from leaving.
        state.running = true;
        return;
    }
}

void handler_view_model::apply(const std::vector<site_notification>& entries)
{
    for (const auto& entry : entries) {
        // Every entry that is not for site 1 is applied to site 2.
        const int site = entry.site == 1 ? 1 : 2;
        const auto& ids = ids_of(site);
        const ui_info& info = entry.info;
        get_trace_printer()("[INFO] update UI site:%d, msg:%d", entry.site, info.kind);
        switch (info.kind) {
        case ui_info::kind_item_start:
            set_text(ids.result, format_string("%d", info.value), colour_item);
            break;
        case ui_info::kind_status:
            set_text(ids.status, info.text);
            break;
        case 1:
            set_text(ids.result, "");
            set_text(ids.status, "");
            break;
        case ui_info::kind_result:
            show_result(site, info);
            break;
        default:
            break;
        }
    }
}

// Takes in a final result: totals first, then the site's state, the labels and the bin. The state
// must be filled before report_bin, which builds the handler's result from it.
void handler_view_model::show_result(int site, const ui_info& info)
{
    const bool pass = info.pass_flag != 0;
    update_totals(1, pass);
    auto& state = site_state(site);
    // Cleared before report_bin, because show_idle_sites passes over a site that still runs.
    state.running = false;
    state.message = info.message;
    // Item 12 with code 3 gives "0012-03".
    state.error_code = format_string("%04d-%02d", info.item, info.code);
    state.handler_serial = info.handler_serial;
    state.total_time = info.total_time;
    const auto& ids = ids_of(site);
    if (pass)
        set_text(ids.result, "PASS", colour_pass);
    else
        set_text(ids.result, info.text, colour_fail);
    // A pass has no failing item, so it looks up its bin under passed_bin_item.
    const int bin = get_bin_number(pass ? passed_bin_item : static_cast<std::uint32_t>(info.item));
    get_trace_printer()("[INFO] site%d result pass:%d bin:%d", site, pass ? 1 : 0, bin);
    count_bin(site, bin, pass);
    report_bin(site, bin, pass);
}

void handler_view_model::count_bin(int site, int bin, bool pass)
{
    auto& state = site_state(site);
    if (pass)
        ++state.pass;
    else
        ++state.fail;
    ++state.count;
    // A bin outside 1 to 5 has no counter; the DUT still counts in pass or fail and in the total.
    if (bin >= 1 && bin <= 5)
        ++state.bins[bin - 1];
    get_trace_printer()("[INFO] site%d COUNT:%u PASS:%u FAIL:%u BIN1:%u BIN2:%u BIN3:%u BIN4:%u BIN5:%u", site,
                        state.count, state.pass, state.fail, state.bins[0], state.bins[1], state.bins[2],
                        state.bins[3], state.bins[4]);
    const auto& ids = ids_of(site);
    const std::uint32_t values[8] = {state.pass,    state.fail,    state.count,   state.bins[0],
                                     state.bins[1], state.bins[2], state.bins[3], state.bins[4]};
    for (int i = 0; i < 8; ++i) {
        auto& shown = edit_label(ids.values[i]);
        shown.text = view_counters::counter_text(values[i]);
        // The bin values start at index 3, so bin 3 highlights index 5, which is bins[2]. The
        // others go back to black, which removes the highlight of the previous DUT.
        shown.back = i >= 3 && bin == i - 2 ? colour_bin_highlight : colour_black;
    }
}

// Shows the bin and the idle text, then queues the result in results_ and passes the queue to the
// handler when it is complete.
void handler_view_model::report_bin(int site, int bin, bool pass)
{
    get_trace_printer()("stie%d - BIN%d", site, bin);
    const auto& ids = ids_of(site);
    set_text(ids.bin, format_string("BIN%d", bin));
    set_text(ids.state, idle_text(site));
    // A hold this DUT raised (a used-up range) shows on the other idle site too.
    show_idle_sites();
    std::string log_file;
    if (!dc_get_string(LOGGER_FNAME, log_file)) {
        // The handler still gets the result; only the log's name is missing.
        get_trace_printer()("[ERROR] can't get log file path");
        log_file.clear();
    }
    const auto& state = site_state(site);
    ats_result_type result;
    result.site = site;
    result.bin = bin;
    result.passed = pass;
    result.yield_total = state.count;
    result.yield_pass = state.pass;
    result.error_code = state.error_code;
    result.error_message = state.message;
    result.serial_number = state.handler_serial;
    result.test_time = state.total_time;
    result.log_file_path = log_file;
    results_.push_back(result);
    bool parallel = false;
    if (!dc_get_bool(IS_PARALLEL_TEST_DONE, parallel))
        parallel = false;
    const auto count = read_site_count_setting();
    // In a parallel test with two sites the first result waits here (1 < 2), and the second sends
    // both in one end_test call. With one site 1 < 1 is false, so the result goes at once.
    if (parallel && count && *count <= 2 && results_.size() < *count)
        return;
    if (handler_ && !handler_->end_test(results_))
        refused(results_);
    // Cleared after a refusal too: refused() has used the results by then, and the next DUT must
    // not send them again.
    results_.clear();
}

// Needs handler_ to be set, as it asks the handler for each reason.
void handler_view_model::refused(const std::vector<ats_result_type>& results)
{
    // One alarm for the refusal, a line per DUT not named since the last
    // APPLY; each site is held until APPLY.
    std::string alarm;
    for (const auto& result : results) {
        std::string why = handler_->refusal(result.site);
        if (why.empty())
            why = "the handler gave no reason";
        get_trace_printer()("[ERROR] handler refused the result of site%d, BIN%d, SN %s: %s", result.site,
                            result.bin, result.serial_number.c_str(), why.c_str());
        const std::string line =
            format_string("The handler refused the result of Site%d, DUT SN %s: %s\n", result.site,
                          result.serial_number.empty() ? "(none)" : result.serial_number.c_str(), why.c_str());
        if (!alarmed_before(result.site, line))
            alarm += line;
        // Done for each refused result, even when its alarm line was given before; title and hold
        // again come before idle_text reads them.
        hold_titles_[result.site] = text_handler_refused;
        the_station_hold().hold_refused_site(result.site);
        set_text(ids_of(result.site).state, idle_text(result.site));
    }
    if (!alarm.empty())
        alarms_.push_back(alarm + text_refusal_alarm_end);
}

// Stops the handler's watch and lets the handler go. False means that a DUT is still in work and
// the view has to stay; true means that nothing is registered any more and the leave hold is
// lifted.
bool handler_view_model::kill_active()
{
    // A DUT being handed over or tested is answered before the handler's watch stops.
    if (busy(1) || busy(2))
        return false;
    if (handler_) {
        handler_->stop_wait_signal();
        // The handler may have handed a DUT over between the look and the
        // stop: it is tested here, and the sites that stopped wait again.
        if (busy(1) || busy(2)) {
            handler_->start_wait_signal();
            return false;
        }
        // A result the handler keeps goes to the handler of the next show.
        for (int site = 1; site <= 2; ++site) {
            // Fetched before release_handler drops the handler; start_waiting returns them through
            // hand_over_kept.
            if (std::optional<ats_result_type> kept = handler_->take_kept_result(site))
                kept_[site] = *std::move(kept);
        }
    }
    get_trace_printer()("[INFO] Stop handler");
    set_text(ids_of(1).state, "");
    set_text(ids_of(2).state, "");
    release_handler();
    for (auto& site : sites_)
        site.run.reset();
    // The sites wait no more: the next show takes DUTs again.
    the_station_hold().hold_for_leave(false);
    return true;
}

void handler_view_model::ask_leave()
{
    // The hold lasts until stay() or a successful kill_active() lifts it; meanwhile the idle sites
    // show why they take no DUT.
    the_station_hold().hold_for_leave(true);
    show_idle_sites();
}

void handler_view_model::stay()
{
    // Lifted before the labels are refreshed, since idle_text reads the hold.
    the_station_hold().hold_for_leave(false);
    show_idle_sites();
}

}  // namespace zvbttool::benchrun
