#include "benchrun/instruments/pkx_ats.h"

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
bool offer_pending(pkx_ats::site_ctrl_type& site)
{
    return site.sot_present() && site.files.look("EOT.ini").status == exchange_file::regular;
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
    : site(site_number),
      folder(ats_folder / format_string("SITE%d", site_number)),
      eot_file(folder / "EOT.ini"),
      sot_file(folder / "SOT.ini"),
      status_file(folder / "Status.ini"),
      barcode_file(folder / "Barcode.ini"),
      files(folder)
{
}

bool pkx_ats::site_ctrl_type::create_eot(std::string* why)
{
    // The handler's side writes into this folder too, so whatever stands at
    // the name is never opened: a symbolic link is refused, anything else
    // (an old EOT.ini, a hard link to another file) loses its name, and a new
    // empty file is created in its place. The site is made ready for its
    // next DUT: the last start request's refusal is forgotten.
    {
        boost::lock_guard<boost::mutex> guard(lock);
        sot_refused.clear();
    }
    const std::string refusal = files.create_empty("EOT.ini");
    if (refusal.empty())
        return true;
    get_trace_printer()("[ERROR] pkx_ats create %s", refusal.c_str());
    get_trace_printer()("Create file %s fail", eot_file.c_str());
    if (why != nullptr)
        *why = refusal;
    return false;
}

bool pkx_ats::site_ctrl_type::read_barcode(bool need_mac, bool need_op_id, bool need_sn, std::string& mac,
                                           std::string& op_id, std::string& sn, std::string* refusal) const
{
    mac.clear();
    op_id.clear();
    sn.clear();
    if (refusal != nullptr)
        refusal->clear();
    platform::ini_document barcode;
    exchange_file read = files.read("Barcode.ini");
    if (read.status == exchange_file::regular) {
        barcode = platform::ini_document::parse(read.bytes);
    } else if (!read.refusal.empty() && read.status != exchange_file::missing) {
        get_trace_printer()("[ERROR] pkx_ats read %s", read.refusal.c_str());
        if (refusal != nullptr)
            *refusal = std::move(read.refusal);
    }
    const auto field = [&barcode](const char* key) { return barcode.get("Data", key).value_or(no_provide); };
    if (need_mac)
        mac = field("MAC");
    if (need_op_id)
        op_id = field("OP_ID");
    if (need_sn)
        sn = field("SN");
    return true;
}

bool pkx_ats::site_ctrl_type::sot_present()
{
    const exchange_file seen = files.look("SOT.ini");
    if (seen.status == exchange_file::missing || seen.status == exchange_file::folder_refused)
        return false;
    boost::lock_guard<boost::mutex> guard(lock);
    sot_refused = seen.status == exchange_file::refused ? seen.refusal : std::string();
    return true;
}

std::string pkx_ats::site_ctrl_type::sot_refusal() const
{
    boost::lock_guard<boost::mutex> guard(lock);
    return sot_refused;
}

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
        const int state = site->state();
        if (state == site_ctrl_type::waiting_sot) {
            // A held station or site leaves the handler's next DUT untaken.
            if (!takes_next_dut(number) || !site->sot_present())
                continue;
            // The site is taken first: a site stopped meanwhile keeps its
            // EOT.ini, whose removal the handler reads as its DUT taken.
            if (!site->change_state(site_ctrl_type::waiting_sot, site_ctrl_type::sot_seen))
                continue;
            site->files.remove("EOT.ini");
            site->files.remove("Status.ini");
        } else if (state == site_ctrl_type::sot_seen) {
            if (site->sot_present())
                continue;
            std::string mac, op_id, sn;
            if (!site->read_barcode(need_bt_address(), need_operator_id(), need_serial_number(), mac, op_id, sn))
                continue;
            // Testing before the announcement, so the result it leads to is taken.
            if (site->change_state(site_ctrl_type::sot_seen, site_ctrl_type::testing))
                post_site_message(number);
        }
    }
}

bool pkx_ats::start_wait_signal()
{
    for (const auto& [number, site] : sites) {
        // A site that waits already keeps its files (Status.ini may hold a
        // result the handler has not read yet); one that holds a DUT is left
        // to finish it.
        const int state = site->state();
        if (state != site_ctrl_type::idle && state != site_ctrl_type::preparing)
            continue;
        // An offer left untaken when the site stopped waiting: its EOT.ini
        // stands and is not made anew, so the handler never sees it go.
        if (offer_pending(*site)) {
            site->change_state(state, site_ctrl_type::waiting_sot);
            continue;
        }
        site->set_state(site_ctrl_type::preparing);
        site->files.remove("Status.ini");
        if (!site->create_eot())
            return false;
        site->set_state(site_ctrl_type::waiting_sot);
    }
    return true;
}

bool pkx_ats::stop_wait_signal()
{
    for (const auto& [number, site] : sites) {
        const bool waiting = site->state() == site_ctrl_type::waiting_sot;
        if (waiting) {
            // Taken from the polling thread first; a site it took meanwhile holds a DUT.
            if (!site->change_state(site_ctrl_type::waiting_sot, site_ctrl_type::idle))
                continue;
            // An offer stands untaken: EOT.ini stays, or the handler would
            // read its removal as the DUT taken.
            if (offer_pending(*site))
                continue;
        } else {
            site->set_state(site_ctrl_type::idle);
        }
        site->files.remove("EOT.ini");
        site->files.remove("Status.ini");
        // The handler offered a DUT as EOT.ini went: EOT.ini comes back at
        // once, so the offer reads as untaken.
        if (waiting && site->sot_present())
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
    handler_barcode_type barcode;
    const handle<site_ctrl_type> ctrl = site_ctrl(site);
    if (!ctrl)
        return barcode;
    ctrl->read_barcode(need_bt_address(), need_operator_id(), need_serial_number(), barcode.mac, barcode.op_id,
                       barcode.sn, &barcode.refusal);
    if (std::string sot = ctrl->sot_refusal(); !sot.empty())
        barcode.refusal = std::move(sot);
    return barcode;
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
    exchange_file existing = site.files.read("Status.ini");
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
    if (std::string refusal = site.files.replace("Status.ini", status.serialize()); !refusal.empty())
        return failed(std::move(refusal));
    return {};
}

bool pkx_ats::end_test(const std::vector<ats_result_type>& results)
{
    if (results.size() != 1) {
        for (const ats_result_type& result : results)
            refuse(result.site, format_string("the handler takes one result at a time, not %zu", results.size()));
        return false;
    }
    const ats_result_type& result = results.front();
    clear_refusal(result.site);
    // A reason the file access gave already stands; otherwise this one.
    const auto refused = [this, &result](const std::string& why) {
        return refusal(result.site).empty() ? refuse(result.site, why) : false;
    };
    const handle<site_ctrl_type> site = site_ctrl(result.site);
    if (!site)
        return refused(format_string("the handler has no site %d", result.site));
    if (const int state = site->state(); state != site_ctrl_type::testing)
        return refused(format_string("SITE%d is not testing a DUT of the handler (state %d)", result.site, state));
    // A result that did not reach the file leaves the site testing: the
    // handler never sees the site ready without its result.
    if (std::string refusal = write_status(*site, result); !refusal.empty())
        return refuse(result.site, std::move(refusal));
    // stop_wait_signal may have stopped the site meanwhile.
    if (!site->change_state(site_ctrl_type::testing, site_ctrl_type::preparing))
        return refused(format_string("SITE%d stopped waiting for the handler before its result", result.site));
    if (std::string refusal; !site->create_eot(&refusal))
        return refuse(result.site, std::move(refusal));
    site->change_state(site_ctrl_type::preparing, site_ctrl_type::waiting_sot);
    return true;
}

}  // namespace zvbttool::benchrun
