#include "sim/handler/pkx_ats_player.h"

#include <fstream>
#include <system_error>
#include <thread>

#include "zvbttool/platform/ini_file.h"

namespace zvsim::handler {

namespace fs = std::filesystem;

pkx_ats_player::pkx_ats_player(fs::path folder, std::chrono::milliseconds poll)
    : folder_(std::move(folder)), poll_(poll)
{
    std::error_code ec;
    fs::create_directories(folder_ / "SITE1", ec);
    fs::create_directories(folder_ / "SITE2", ec);
}

fs::path pkx_ats_player::site_file(int site, const char* name) const
{
    return folder_ / ("SITE" + std::to_string(site)) / name;
}

bool pkx_ats_player::ready(int site) const
{
    std::error_code ec;
    return fs::exists(site_file(site, "EOT.ini"), ec);
}

bool pkx_ats_player::wait_for(const std::function<bool()>& condition, std::chrono::milliseconds timeout) const
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(poll_);
    }
    return true;
}

bool pkx_ats_player::place(int site, const ats_dut& dut, std::chrono::milliseconds timeout)
{
    if (!wait_for([&] { return ready(site); }, timeout))
        return false;
    {
        std::ofstream barcode(site_file(site, "Barcode.ini"), std::ios::binary | std::ios::trunc);
        barcode << "[Data]\r\n";
        if (!dut.mac.empty())
            barcode << "MAC=" << dut.mac << "\r\n";
        if (!dut.op_id.empty())
            barcode << "OP_ID=" << dut.op_id << "\r\n";
        if (!dut.sn.empty())
            barcode << "SN=" << dut.sn << "\r\n";
        if (!barcode)
            return false;
    }
    {
        std::ofstream sot(site_file(site, "SOT.ini"), std::ios::binary | std::ios::trunc);
        if (!sot)
            return false;
    }
    const bool taken = wait_for([&] { return !ready(site); }, timeout);
    std::error_code ec;
    fs::remove(site_file(site, "SOT.ini"), ec);
    return taken;
}

std::optional<std::map<std::string, std::string>> pkx_ats_player::result(int site) const
{
    if (!ready(site))
        return std::nullopt;
    const auto status = zvbttool::platform::ini_load(site_file(site, "Status.ini"));
    if (!status)
        return std::nullopt;
    std::map<std::string, std::string> values;
    for (const auto& entry : status->section_entries("Status").value_or(std::vector<std::string>{})) {
        const auto equals = entry.find('=');
        if (equals != std::string::npos)
            values[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    return values;
}

std::optional<std::map<std::string, std::string>> pkx_ats_player::wait_result(int site,
                                                                             std::chrono::milliseconds timeout) const
{
    std::optional<std::map<std::string, std::string>> values;
    if (!wait_for([&] { return (values = result(site)).has_value(); }, timeout))
        return std::nullopt;
    return values;
}

}  // namespace zvsim::handler
