#include "benchrun/instruments/pkx/pkx_ats.h"

#include <algorithm>

#include "zvbttool/base/strings.h"
#include "zvbttool/platform/ini_file.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace fs = std::filesystem;

namespace {

constexpr const char* no_provide = "NO_PROVIDE";

// The handler's offer stands untaken: SOT.ini beside the site's own EOT.ini
// (a regular file, not a link someone put at its name).
bool offer_pending(const pkx_ats::site_ctrl_type& site)
{
    return site.sot_present() && site.files.look(pkx_ats::eot_ini).status == exchange_file::regular;
}

// The site's folder would take a result now: Status.ini and EOT.ini are
// regular files or missing (a quiet look, before a write that traces).
bool takes_result(const pkx_ats::site_ctrl_type& site)
{
    for (const std::string_view name : {pkx_ats::status_ini, pkx_ats::eot_ini}) {
        const exchange_file seen = site.files.look(name);
        if (seen.status != exchange_file::regular && seen.status != exchange_file::missing)
            return false;
        if (!seen.refusal.empty())
            return false;   // no folder
    }
    return true;
}

// A value as one line: a CR or LF would end the key's line and could add keys
// or sections of its own to the file.
std::string one_line(std::string value)
{
    std::replace_if(value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return value;
}

}  // namespace

std::string yield_rate_text(unsigned yield_pass, unsigned yield_total)
{
    if (yield_total == 0)
        return "0.00";
    return format_string("%.2f", static_cast<double>(yield_pass) / yield_total * 100.0);
}

// --- site_ctrl_type

pkx_ats::site_ctrl_type::site_ctrl_type(const fs::path& ats_folder, int site_number)
    : site(site_number), files(ats_folder / format_string("SITE%d", site_number))
{
}

std::string pkx_ats::site_ctrl_type::create_eot() const
{
    // The handler's side writes into this folder too, so whatever stands at
    // the name is never opened: a symbolic link is refused, anything else
    // (an old EOT.ini, a hard link to another file) loses its name, and a new
    // empty file is created in its place.
    std::string refusal = files.create_empty(eot_ini);
    if (refusal.empty())
        return refusal;
    get_trace_printer()("[ERROR] pkx_ats create %s", refusal.c_str());
    get_trace_printer()("Create file %s fail", (files.path() / eot_ini).c_str());
    return refusal;
}

handler_barcode_type pkx_ats::site_ctrl_type::read_barcode(bool need_mac, bool need_op_id, bool need_sn) const
{
    handler_barcode_type fields;
    platform::ini_document barcode;
    exchange_file read = files.read(barcode_ini);
    if (read.status == exchange_file::regular) {
        barcode = platform::ini_document::parse(read.bytes);
    } else if (!read.refusal.empty() && read.status != exchange_file::missing) {
        get_trace_printer()("[ERROR] pkx_ats read %s", read.refusal.c_str());
        fields.refusal = std::move(read.refusal);
    }
    const auto field = [&barcode](const char* key) { return barcode.get("Data", key).value_or(no_provide); };
    if (need_mac)
        fields.mac = field("MAC");
    if (need_op_id)
        fields.op_id = field("OP_ID");
    if (need_sn)
        fields.sn = field("SN");
    return fields;
}

exchange_file pkx_ats::site_ctrl_type::look_sot() const
{
    exchange_file seen = files.look(sot_ini);
    if (seen.status == exchange_file::folder_refused)
        return {};
    return seen;
}

bool pkx_ats::site_ctrl_type::sot_present() const { return look_sot().status != exchange_file::missing; }

int pkx_ats::site_ctrl_type::state() const
{
    boost::lock_guard<boost::mutex> guard(lock);
    return current;
}

std::chrono::steady_clock::time_point pkx_ats::site_ctrl_type::state_since() const
{
    boost::lock_guard<boost::mutex> guard(lock);
    return since;
}

bool pkx_ats::site_ctrl_type::change_state(int from, int to)
{
    {
        boost::lock_guard<boost::mutex> guard(lock);
        if (current != from)
            return false;
        current = to;
        since = std::chrono::steady_clock::now();
    }
    get_trace_printer()("State %d %d", site, to);
    return true;
}

void pkx_ats::site_ctrl_type::set_state(int value)
{
    {
        boost::lock_guard<boost::mutex> guard(lock);
        current = value;
        since = std::chrono::steady_clock::now();
    }
    get_trace_printer()("State %d %d", site, value);
}

std::optional<handler_barcode_type> pkx_ats::site_ctrl_type::barcode() const
{
    boost::lock_guard<boost::mutex> guard(lock);
    return read;
}

void pkx_ats::site_ctrl_type::set_barcode(handler_barcode_type value)
{
    boost::lock_guard<boost::mutex> guard(lock);
    read = std::move(value);
}

bool pkx_ats::site_ctrl_type::announcement_due() const
{
    boost::lock_guard<boost::mutex> guard(lock);
    return due;
}

void pkx_ats::site_ctrl_type::set_announcement_due(bool value)
{
    boost::lock_guard<boost::mutex> guard(lock);
    due = value;
}

std::string pkx_ats::site_ctrl_type::apply_refusal() const
{
    boost::lock_guard<boost::mutex> guard(lock);
    return refused_at_apply;
}

void pkx_ats::site_ctrl_type::set_apply_refusal(std::string why)
{
    boost::lock_guard<boost::mutex> guard(lock);
    refused_at_apply = std::move(why);
}

// --- pkx_ats

handle<pkx_ats> make_pkx_ats(const std::string& handler_name, const fs::path& ats_folder, int site_count,
                             bool bd_address)
{
    return handle<pkx_ats>(new pkx_ats(handler_name, ats_folder, site_count, bd_address));
}

pkx_ats::pkx_ats(const std::string& handler_name, const fs::path& ats_folder, int site_count, bool bd_address)
    : handler_base(handler_name), bd_address_flag(bd_address)
{
    support_field(handler_field_mac);
    support_field(handler_field_op_id);
    support_field(handler_field_sn);
    if (bd_address_flag)
        request_field(handler_field_mac, {});
    request_field(handler_field_op_id, {});
    request_field(handler_field_sn, {});
    sites.emplace(1, handle<site_ctrl_type>(new site_ctrl_type(ats_folder, 1)));
    if (site_count >= 2)
        sites.emplace(2, handle<site_ctrl_type>(new site_ctrl_type(ats_folder, 2)));
}

pkx_ats::~pkx_ats() { close(); }

void pkx_ats::refuse_site(int site, std::string why)
{
    if (const handle<site_ctrl_type> ctrl = site_ctrl(site))
        ctrl->set_apply_refusal(std::move(why));
}

handle<pkx_ats::site_ctrl_type> pkx_ats::site_ctrl(int site) const
{
    const auto found = sites.find(site);
    return found == sites.end() ? handle<site_ctrl_type>() : found->second;
}

bool pkx_ats::open()
{
    boost::lock_guard<boost::mutex> guard(stop_lock);
    if (poller.joinable() && !stop)
        return true;
    if (poller.joinable())
        poller.join();  // ended on its own; its flag is set
    stop = false;
    try {
        poller = boost::thread([this] { poll_thread(); });
    } catch (const std::exception& e) {
        get_trace_printer()("[ERROR] pkx_ats poll thread: %s", e.what());
        stop = true;
        return false;
    }
    return true;
}

void pkx_ats::close()
{
    boost::thread ending;
    {
        boost::lock_guard<boost::mutex> guard(stop_lock);
        stop = true;
        ending = std::move(poller);
    }
    stop_changed.notify_all();
    if (ending.joinable())
        ending.join();
}

std::uint64_t pkx_ats::set_poll_period(std::chrono::milliseconds period)
{
    boost::lock_guard<boost::mutex> guard(stop_lock);
    poll_period = period;
    return pauses;
}

std::uint64_t pkx_ats::pauses_begun() const
{
    boost::lock_guard<boost::mutex> guard(stop_lock);
    return pauses;
}

void pkx_ats::poll_thread()
{
    for (;;) {
        {
            boost::lock_guard<boost::mutex> guard(stop_lock);
            if (stop)
                break;
        }
        poll_sites();
        boost::unique_lock<boost::mutex> guard(stop_lock);
        ++pauses;
        // The pause ends at once when the handler is closed.
        if (stop_changed.wait_for(guard, boost::chrono::milliseconds(poll_period.count()), [this] { return stop; }))
            break;
    }
    boost::lock_guard<boost::mutex> guard(stop_lock);
    stop = true;
}

void pkx_ats::poll_sites()
{
    for (const auto& [number, site] : sites) {
        switch (site->state()) {
        case site_ctrl_type::waiting_sot:
            take_offer(*site);
            break;
        case site_ctrl_type::sot_seen:
            announce(*site);
            break;
        case site_ctrl_type::testing:
            retry_kept(*site);
            break;
        default:
            break;
        }
    }
}

void pkx_ats::take_offer(site_ctrl_type& site)
{
    // A held station or site leaves the handler's next DUT untaken, its files unread.
    if (!takes_next_dut(site.site))
        return;
    const exchange_file sot = site.look_sot();
    if (sot.status == exchange_file::missing)
        return;
    // The offer's files are looked at before it is taken: a DUT whose files
    // are refused stays the handler's (EOT.ini stays), to be tested once the
    // station has been mended, and the site takes no next DUT.
    handler_barcode_type barcode = site.read_barcode(need_bt_address(), need_operator_id(), need_serial_number());
    if (std::string refusal = sot.status == exchange_file::regular ? barcode.refusal : sot.refusal;
        !refusal.empty()) {
        get_trace_printer()("[ERROR] pkx_ats site%d offer left untaken: %s", site.site, refusal.c_str());
        refuse_offer(site.site, std::move(refusal));
        post_site_message(site.site);
        return;
    }
    if (before_take)
        before_take(site.site);
    // The last look at the holds and the take are one step against their
    // store: a hold stored while the files were read leaves the offer the
    // handler's (EOT.ini stays), and one stored after the take finds the site
    // holding the DUT (holds_dut), the running test the view waits for. The
    // site is taken first: a site stopped meanwhile keeps its EOT.ini, whose
    // removal the handler reads as its DUT taken.
    const bool taken = take_next_dut(site.site, [&site] {
        return site.change_state(site_ctrl_type::waiting_sot, site_ctrl_type::sot_seen);
    });
    if (!taken)
        return;
    site.set_barcode(std::move(barcode));
    site.files.remove(eot_ini);
    // The offer says the handler read the last result.
    site.files.remove(status_ini);
}

void pkx_ats::announce(site_ctrl_type& site)
{
    if (site.sot_present())
        return;
    // Read again now that the handler removed SOT.ini. Refused now, the DUT
    // (taken already) fails with the reason, under the fields read as it was
    // taken: its answer names no other DUT.
    handler_barcode_type barcode = site.read_barcode(need_bt_address(), need_operator_id(), need_serial_number());
    if (!barcode.refusal.empty()) {
        std::string refusal = std::move(barcode.refusal);
        barcode = site.barcode().value_or(handler_barcode_type{});
        barcode.refusal = std::move(refusal);
    }
    site.set_barcode(std::move(barcode));
    site.set_announcement_due(true);
    // Testing before the announcement, so the result it leads to is taken.
    if (site.change_state(site_ctrl_type::sot_seen, site_ctrl_type::testing))
        post_site_message(site.site);
}

void pkx_ats::retry_kept(site_ctrl_type& site)
{
    boost::lock_guard<boost::mutex> guard(site.result_lock);
    if (!site.kept || !takes_result(site))
        return;
    const ats_result_type result = *site.kept;
    if (deliver(site, result))
        get_trace_printer()("[INFO] pkx_ats site%d: the kept result went to the handler", site.site);
}

void pkx_ats::reg_msg(int site, platform::notify_target* window, std::uint32_t message, std::uintptr_t wparam,
                      std::intptr_t lparam)
{
    handler_base::reg_msg(site, window, message, wparam, lparam);
    const handle<site_ctrl_type> ctrl = site_ctrl(site);
    if (ctrl && ctrl->announcement_due() && ctrl->state() == site_ctrl_type::testing)
        post_site_message(site);
}

bool pkx_ats::start_wait_signal()
{
    bool all = true;
    for (const auto& [number, site] : sites) {
        // A site that waits already keeps its files (Status.ini may hold a
        // result the handler has not read yet); one that holds a DUT is left
        // to finish it.
        const int state = site->state();
        if (state != site_ctrl_type::idle && state != site_ctrl_type::preparing)
            continue;
        refuse_wait(number, {});
        if (std::string why = site->apply_refusal(); !why.empty()) {
            refuse_wait(number, std::move(why));
            all = false;
            continue;
        }
        // An offer left untaken when the site stopped waiting: its EOT.ini
        // stands and is not made anew, so the handler never sees it go.
        if (offer_pending(*site)) {
            site->change_state(state, site_ctrl_type::waiting_sot);
            continue;
        }
        // Status.ini stays: only the handler's next SOT.ini says it was read.
        // An EOT.ini that stands (beside such a result) stays too.
        site->set_state(site_ctrl_type::preparing);
        if (site->files.look(eot_ini).status != exchange_file::regular) {
            if (std::string refusal = site->create_eot(); !refusal.empty()) {
                // This site alone is refused; the others wait.
                refuse_wait(number, std::move(refusal));
                site->set_state(site_ctrl_type::idle);
                all = false;
                continue;
            }
        }
        site->set_state(site_ctrl_type::waiting_sot);
    }
    return all;
}

bool pkx_ats::stop_wait_signal()
{
    for (const auto& [number, site] : sites) {
        // Only a waiting site stops, taken from the polling thread first: a
        // site it took meanwhile holds a DUT, which goes on.
        if (!site->change_state(site_ctrl_type::waiting_sot, site_ctrl_type::idle))
            continue;
        // An offer stands untaken (EOT.ini stays, or the handler would read
        // its removal as the DUT taken), or a result waits beside EOT.ini for
        // the handler: both files stay.
        if (offer_pending(*site) || site->files.look(status_ini).status != exchange_file::missing)
            continue;
        site->files.remove(eot_ini);
        // The handler offered a DUT as EOT.ini went: EOT.ini comes back at
        // once, so the offer reads as untaken.
        if (site->sot_present())
            site->create_eot();
    }
    return true;
}

bool pkx_ats::holds_dut(int site) const
{
    const handle<site_ctrl_type> ctrl = site_ctrl(site);
    if (!ctrl)
        return false;
    const int state = ctrl->state();
    if (state == site_ctrl_type::testing)
        return true;
    return state == site_ctrl_type::sot_seen &&
           std::chrono::steady_clock::now() - ctrl->state_since() < handover_timeout();
}

handler_barcode_type pkx_ats::get_barcode(int site)
{
    const handle<site_ctrl_type> ctrl = site_ctrl(site);
    if (!ctrl)
        return {};
    ctrl->set_announcement_due(false);
    if (std::optional<handler_barcode_type> read = ctrl->barcode())
        return *std::move(read);
    return ctrl->read_barcode(need_bt_address(), need_operator_id(), need_serial_number());
}

std::string pkx_ats::write_status(const site_ctrl_type& site, const ats_result_type& result) const
{
    const auto failed = [](std::string refusal) {
        get_trace_printer()("[ERROR] pkx_ats write %s", refusal.c_str());
        return refusal;
    };
    // Status.ini was removed when the start was asked for; whatever stands in
    // it is kept, and the file is replaced whole. The handler's side writes
    // into this folder too: nothing but a small regular file is read there,
    // and the new file is written over the name, never through it.
    platform::ini_document status;
    exchange_file existing = site.files.read(status_ini);
    if (existing.status == exchange_file::regular)
        status = platform::ini_document::parse(existing.bytes);
    else if (existing.status != exchange_file::missing)
        return failed(std::move(existing.refusal));
    const char* section = "Status";
    status.set(section, "TestResult", result.passed ? "PASS" : "FAIL");
    status.set(section, "BIN", format_string("%d", result.bin));
    status.set(section, "SN", one_line(result.serial_number));
    status.set(section, "YieldRate", yield_rate_text(result.yield_pass, result.yield_total));
    status.set(section, "YieldPass", format_string("%u", result.yield_pass));
    status.set(section, "YieldTotal", format_string("%u", result.yield_total));
    status.set(section, "ErrorMessage", result.passed ? std::string() : one_line(result.error_message));
    status.set(section, "ErrorCode", result.passed ? std::string() : one_line(result.error_code));
    status.set(section, "TestTime", one_line(result.test_time));
    status.set(section, "LogFilePath", one_line(result.log_file_path));
    if (std::string refusal = site.files.replace(status_ini, status.serialize()); !refusal.empty())
        return failed(std::move(refusal));
    return {};
}

bool pkx_ats::deliver(site_ctrl_type& site, const ats_result_type& result)
{
    // A result that did not reach the files is kept and the site goes on
    // testing: the handler never sees the site ready without its result.
    std::string refusal = write_status(site, result);
    if (refusal.empty())
        refusal = site.create_eot();
    if (!refusal.empty()) {
        site.kept = result;
        return refuse(site.site, std::move(refusal));
    }
    site.kept.reset();
    clear_refusal(site.site);
    site.change_state(site_ctrl_type::testing, site_ctrl_type::waiting_sot);
    return true;
}

bool pkx_ats::end_test(const std::vector<ats_result_type>& results)
{
    if (results.size() != 1) {
        for (const ats_result_type& result : results)
            refuse(result.site, format_string("the handler takes one result at a time, not %zu", results.size()));
        return false;
    }
    const ats_result_type& result = results.front();
    const handle<site_ctrl_type> site = site_ctrl(result.site);
    if (!site)
        return refuse(result.site, format_string("the handler has no site %d", result.site));
    boost::lock_guard<boost::mutex> guard(site->result_lock);
    if (const int state = site->state(); state != site_ctrl_type::testing)
        return refuse(result.site,
                      format_string("SITE%d is not testing a DUT of the handler (state %d)", result.site, state));
    return deliver(*site, result);
}

std::optional<ats_result_type> pkx_ats::take_kept_result(int site)
{
    const handle<site_ctrl_type> ctrl = site_ctrl(site);
    if (!ctrl)
        return std::nullopt;
    boost::lock_guard<boost::mutex> guard(ctrl->result_lock);
    std::optional<ats_result_type> kept;
    kept.swap(ctrl->kept);
    return kept;
}

bool pkx_ats::hand_over(const ats_result_type& result)
{
    const handle<site_ctrl_type> site = site_ctrl(result.site);
    if (!site)
        return refuse(result.site, format_string("the handler has no site %d", result.site));
    boost::lock_guard<boost::mutex> guard(site->result_lock);
    // The site's DUT is this result's (a new handler's site is idle; the one
    // that refused it still tests).
    if (!site->change_state(site_ctrl_type::idle, site_ctrl_type::testing) &&
        site->state() != site_ctrl_type::testing)
        return refuse(result.site, format_string("SITE%d holds another DUT of the handler (state %d)", result.site,
                                                 site->state()));
    return deliver(*site, result);
}

}  // namespace zvbttool::benchrun
