/*
 * Builds the handler's side of the hand-over from single looks and single file changes: look()
 * reads a site's state afresh from its files, and place() and wait_result() poll it until their
 * time-out. Nothing about a site is kept between calls. wait_result() belongs after a place() that
 * returned true: until the station takes EOT.ini away, the previous DUT's result still answers.
 */
#include "sim/handler/pkx_ats_player.h"

#include <system_error>
#include <thread>

#include "sim/handler/site_folder.h"
#include "zvbttool/platform/ini_file.h"

namespace zvsim::handler {

namespace fs = std::filesystem;

pkx_ats_player::pkx_ats_player(fs::path folder, std::chrono::milliseconds poll)
    : folder_(std::move(folder)), poll_(poll)
{
    // Only where nothing stands: nothing is made through a link at the
    // folder's name, and a link at a site's name is left for look() to refuse.
    std::error_code ec;
    if (fs::symlink_status(folder_, ec).type() == fs::file_type::not_found)
        fs::create_directories(folder_, ec);
    // Errors are dropped here; a site folder that could not be made reads as not ready in look(),
    // and offer() names it.
    if (fs::symlink_status(folder_, ec).type() != fs::file_type::directory)
        return;
    for (const char* site : {"SITE1", "SITE2"})
        if (fs::symlink_status(folder_ / site, ec).type() == fs::file_type::not_found)
            fs::create_directory(folder_ / site, ec);
}

fs::path pkx_ats_player::site_file(int site, const char* name) const
{
    return folder_ / ("SITE" + std::to_string(site)) / name;
}

ats_site_look pkx_ats_player::look(int site) const
{
    const site_folder files(folder_ / ("SITE" + std::to_string(site)));
    ats_site_look seen;
    const site_entry eot = files.look("EOT.ini");
    if (eot.status == site_entry::refused) {
        seen.refusal = eot.refusal;
        return seen;
    }
    seen.ready = eot.status == site_entry::regular;
    if (!seen.ready)
        return seen;
    // The station writes Status.ini whole before it makes EOT.ini.
    const site_entry status = files.read("Status.ini");
    // A refused Status.ini leaves ready true: the site can still take a DUT, only its last result
    // is unknown.
    if (status.status == site_entry::refused)
        seen.refusal = status.refusal;
    if (status.status != site_entry::regular)
        return seen;
    const auto document = zvbttool::platform::ini_document::parse(status.bytes);
    ats_result values;
    // A file without [Status] gives an empty map, which still counts as a result. Entries split at
    // the first equals sign, so SN=A=B gives key SN and value A=B; one without the sign is
    // skipped.
    for (const auto& entry : document.section_entries("Status").value_or(std::vector<std::string>{})) {
        const auto equals = entry.find('=');
        if (equals != std::string::npos)
            values[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    seen.result = std::move(values);
    return seen;
}

bool pkx_ats_player::ready(int site) const { return look(site).ready; }

std::string pkx_ats_player::offer(int site, const ats_dut& dut) const
{
    const site_folder files(folder_ / ("SITE" + std::to_string(site)));
    std::string barcode = "[Data]\r\n";
    if (!dut.mac.empty())
        barcode += "MAC=" + dut.mac + "\r\n";
    if (!dut.op_id.empty())
        barcode += "OP_ID=" + dut.op_id + "\r\n";
    if (!dut.sn.empty())
        barcode += "SN=" + dut.sn + "\r\n";
    if (std::string refusal = files.replace("Barcode.ini", barcode); !refusal.empty())
        return refusal;
    return files.create(ats_start_file);
}

std::string pkx_ats_player::withdraw(int site) const
{
    return site_folder(folder_ / ("SITE" + std::to_string(site))).remove(ats_start_file);
}

bool pkx_ats_player::wait_for(const std::function<bool()>& condition, std::chrono::milliseconds timeout) const
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    // The condition is tried before the clock, so a time-out of 0 still gives one look, and the
    // last sleep is followed by one more.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(poll_);
    }
    return true;
}

// The time-out counts for each of the two waits, so 5 s can take about 10 s. *refusal changes only
// when a file is refused, which tells that case from a time-out.
bool pkx_ats_player::place(int site, const ats_dut& dut, std::chrono::milliseconds timeout, std::string* refusal)
{
    if (!wait_for([&] { return ready(site); }, timeout))
        return false;
    if (std::string refused = offer(site, dut); !refused.empty()) {
        if (refusal != nullptr)
            *refusal = std::move(refused);
        return false;
    }
    const bool taken = wait_for([&] { return !ready(site); }, timeout);
    // Done after a time-out too, so that no offer is left for the station to take later.
    withdraw(site);
    return taken;
}

std::optional<ats_result> pkx_ats_player::result(int site) const { return look(site).result; }

std::optional<ats_result> pkx_ats_player::wait_result(int site, std::chrono::milliseconds timeout) const
{
    std::optional<ats_result> values;
    if (!wait_for([&] { return (values = result(site)).has_value(); }, timeout))
        return std::nullopt;
    return values;
}

}  // namespace zvsim::handler
