// The embedded-flash steps (VODX): application code (item 9850) and UI data
// (item 9870). Each hands the DUT's serial port from the HCI link to a
// debug-access object and back.
#include <algorithm>

#include "burnix/step_text.h"
#include "burnix/tester.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/chips/dut_factory.h"
#include "zvbttool/dut/dutbase.h"
#include "zvbttool/formats/mp_items.h"
#include "zvbttool/util/clock.h"
#include "zvbttool/util/trace.h"
#include "zvbttool/zvdap/fw_ic_version.h"
#include "zvbttool/zvdap/properties_info.h"
#include "zvbttool/zvdap/zvdap_by_key.h"
#include "zvbttool/zvdap/zvdap_type.h"

namespace zvbttool {

namespace {

using namespace zvbtdev::zvbt_zvdap;

constexpr std::int64_t zvdap_close_timeout_ms = 1000;
constexpr std::int64_t baud_timeout_ms = 1000;
constexpr std::uint32_t eflash_sector = 2048;

// (number of banks - 1) * 65536 + length of the last bank; 0 without banks.
std::uint64_t image_length(const flash_bank_list& image)
{
    if (image.empty())
        return 0;
    return (image.size() - 1) * static_cast<std::uint64_t>(flash_bank_size) + image.back().size();
}

// The loader trims the banks of an image, so a bank may hold fewer bytes than
// its 64 KB: the image says nothing about the bytes after a bank's data. A
// verify range that starts or ends past a bank's data is cut back to the data
// (the verify itself cuts the banks inside a range); start == end afterwards
// leaves nothing to verify. Bounds outside the image's banks stay as they
// are, for the verify to refuse.
void cut_to_data(const flash_bank_list& image, std::uint64_t& start, std::uint64_t& end)
{
    auto data_end = [&](std::uint64_t bank) { return (bank << 16) + image[bank].size(); };
    while (start < end) {
        const std::uint64_t bank = start >> 16;
        if (bank >= image.size() || start < data_end(bank))
            break;
        start = (bank + 1) << 16;
    }
    while (end > start) {
        const std::uint64_t bank = (end - 1) >> 16;
        if (bank >= image.size() || end <= data_end(bank))
            break;
        end = std::max(data_end(bank), start);
    }
    end = std::max(end, start);
}

}  // namespace

bool tester::send_permission_key(const byte_vector& key)
{
    if (!dut_ || dut_->sendPermissionKey(key) != 0) {
        get_trace_printer()("[ERROR] Input Perminssion Key Error by VendorCMD");
        return false;
    }
    return true;
}

bool tester::change_baudrate(std::uint32_t baud, zvdap_handle& zvdap)
{
    changed_from_baud_ = 0;
    if (!dut_)
        return false;
    const std::wstring port_name = dut_->port_name;
    const std::uint32_t current = dut_->baud;
    dut_->close();
    const handle<properties_info> properties = properties_info::create();
    // A new set holds neither name yet: both sets succeed.
    (void)properties->set("PORT", port_name);
    (void)properties->set("BAUDRATE", current);
    zvdap = create_zvdap_by_key(device_key(), properties);
    if (!zvdap)
        return false;
    if (baud == current) {
        get_trace_printer()("in_rate: %d == dut_rate: %d", static_cast<int>(baud), static_cast<int>(current));
        return true;
    }
    if (!zvdap->change_baudrate(baud, true, baud_timeout_ms)) {
        get_trace_printer()("Change baudrate %d Fail", static_cast<int>(baud));
        return false;
    }
    changed_from_baud_ = current;
    return true;
}

bool tester::prepare_eflash(zvdap_type& zvdap)
{
    if (!zvdap.set_memory_type(3, 0)) {
        get_trace_printer()("[ERROR] set_memory_type");
        return false;
    }
    if (!zvdap.lock_memory(zvdap_lock_timeout_ms)) {
        get_trace_printer()("[ERROR] lock_memory");
        return false;
    }
    return true;
}

bool tester::erase_write_eflash(const flash_bank_list& image, std::int32_t start, zvdap_type& zvdap, std::uint32_t length)
{
    const std::uint64_t started = tick_ms64();
    const auto address = static_cast<std::uint32_t>(start);
    if ((address >> 16) >= image.size())
        return false;
    if (address != 0 || length != 0) {
        // A region is whole sectors; an empty one would mean the whole memory.
        if (length == 0 || length % eflash_sector != 0)
            return false;
        if (!zvdap.erase(address, length, zvdap_flash_timeout_ms)) {
            get_trace_printer()("[ERROR] erase eflash Offset:%d Length:%d", static_cast<int>(address), static_cast<int>(length));
            return false;
        }
        get_trace_printer()("Write EFlash Bank NO: %d", static_cast<int>(address >> 16));
        if (!zvdap.write_block(image, address, length, zvdap_flash_timeout_ms)) {
            get_trace_printer()("[ERROR] write block flash. Addr: 0x%04x, Len: 0x%02x ", address, length);
            return false;
        }
    } else {
        if (!zvdap.erase_all(zvdap_flash_timeout_ms)) {
            get_trace_printer()("[ERROR] Erase whole eflash");
            return false;
        }
        get_trace_printer()("Write WHOLE Flash");
        if (!zvdap.write_all(image, zvdap_flash_timeout_ms)) {
            get_trace_printer()("[ERROR] Write WHOLE Flash error");
            return false;
        }
    }
    get_trace_printer()("Write Flash time: %d", static_cast<int>(tick_ms64() - started));
    return true;
}

bool tester::verify_ui_flash(const flash_bank_list& image, zvdap_type& zvdap, const std::vector<verify_range>& ranges,
                             bool quick)
{
    const std::uint64_t started = tick_ms64();
    for (const verify_range& range : ranges) {
        if ((range.start >> 16) >= image.size())
            return false;
        get_trace_printer()("Verify UI Flash Bank NO: %d", static_cast<int>(range.start >> 16));
        if (quick ? !zvdap.verify_crc_block(image, range.start, range.length, zvdap_flash_timeout_ms)
                  : !zvdap.verify_readback_block(image, range.start, range.length, zvdap_flash_timeout_ms)) {
            get_trace_printer()("[ERROR] Verify block flash. Addr: 0x%08X, Len: 0x%04X", range.start, range.length);
            return false;
        }
    }
    get_trace_printer()("Verify Flash time: %d", static_cast<int>(tick_ms64() - started));
    return true;
}

bool tester::read_fw_ic_version(zvdap_type& zvdap, const flash_bank_list& image)
{
    return zvbtdev::zvbt_zvdap::read_fw_ic_version(zvdap, image);
}

bool tester::reopen_dut(zvdap_handle& zvdap)
{
    if (zvdap) {
        // The HCI link opens at its old rate: the chip goes back there first.
        if (changed_from_baud_ != 0) {
            const std::uint32_t back = changed_from_baud_;
            changed_from_baud_ = 0;
            if (!zvdap->change_baudrate(back, false, baud_timeout_ms)) {
                get_trace_printer()("Change baudrate %d Fail", static_cast<int>(back));
                return false;
            }
        }
        if (!zvdap->close(zvdap_close_timeout_ms))
            return false;
        zvdap.reset();
    }
    if (!dut_ || !dut_->open()) {
        get_trace_printer()("[ERROR] Re-open DUT handle");
        return false;
    }
    return true;
}

std::string tester::embedded_flash_step(int item, bool ui)
{
    const auto found = config_.item_configs.find(item);
    if (found == config_.item_configs.end() || !found->second.enabled)
        return {};
    const item_config& entry = found->second;
    // The debug access needs the DUT's HCI link, which only VODX mode opens.
    if (write_mode() != write_mode_vodx || !dut_)
        return format_string("item %d needs VODX mode (no DUT link in BOOT mode)", item);

    std::wstring port_name;
    std::uint32_t baud = 0;
    std::uint32_t block_size = 0;
    std::string text = load_port_settings(port_name, baud, block_size);
    if (!text.empty())
        return text;

    set_status("Permission");
    if (!entry.permission_key.empty() && !send_permission_key(entry.permission_key))
        return "permission fail";
    zvdap_handle zvdap;
    if (!change_baudrate(baud, zvdap))
        return "change zvdap fail";
    text = guarded_step([&] { return run_eflash(ui, entry, zvdap); }, ui ? "app UI write" : "app code write");
    // On a failure the debug-access link closes with the handle; the chip goes
    // back to the HCI link's rate first, as reopen_dut does on success.
    if (!text.empty() && zvdap && changed_from_baud_ != 0) {
        // The step has failed already; a chip left at the faster rate is found
        // by the next opening, which reports it.
        (void)zvdap->change_baudrate(changed_from_baud_, false, baud_timeout_ms);
        changed_from_baud_ = 0;
    }
    return text;
}

std::string tester::run_eflash(bool ui, const item_config& entry, zvdap_handle& zvdap)
{
    set_status("EFPrepare");
    if (!prepare_eflash(*zvdap))
        return "preper write eflash fail";
    const flash_bank_list& image = entry.banks;
    if (ui) {
        set_status("Version");
        if (!read_fw_ic_version(*zvdap, image))
            return "Flash's IC Version not match";
    }
    if (iequals(entry.operation_mode, "Write and Verify")) {
        set_status("EFWrite");
        const bool written = ui ? erase_write_eflash(image, entry.ui_start_offset, *zvdap, entry.ui_total_length)
                                : erase_write_eflash(image, 0, *zvdap, 0);
        if (!written)
            return "write eflash fail";
    }

    set_status("EFVerify");
    const std::uint64_t length = image_length(image);
    if (length == 0)
        return "verify eflash fail";
    const auto start = static_cast<std::uint32_t>(entry.ui_start_offset);
    const std::uint64_t region_end = static_cast<std::uint64_t>(start) + entry.ui_total_length;
    std::vector<verify_range> ranges;
    // Each range holds only the bytes the image has; empty ranges are left out.
    auto add_range = [&](std::uint64_t from, std::uint64_t to) {
        cut_to_data(image, from, to);
        if (to > from)
            ranges.push_back({static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to - from)});
    };
    if (ui) {
        if (start >= length || region_end > length)
            return "verify eflash fail";
        if (entry.ui_total_length == 0)
            ranges.push_back({start, 0});
        else
            add_range(start, region_end);
    } else if (start != 0 || entry.ui_total_length != 0) {
        // Everything but the UI region.
        if (region_end > length)
            return "verify eflash fail";
        add_range(0, start);
        add_range(region_end, length);
    } else {
        ranges.push_back({0, static_cast<std::uint32_t>(length)});
    }
    if (!verify_ui_flash(image, *zvdap, ranges, iequals(entry.verify_mode, "Quick")))
        return "verify eflash fail";

    set_status("EFFinish");
    if (!reopen_dut(zvdap))
        return "close zvdap fail";
    return {};
}

std::string tester::write_app_code()
{
    get_trace_printer()("[INFO] ITEM %d Write APP Mode code (Dev%d)", mp_item::write_app_code, device_);
    return embedded_flash_step(mp_item::write_app_code, false);
}

std::string tester::write_app_ui()
{
    get_trace_printer()("[INFO] ITEM %d Write APP Mode UI (Dev%d)", mp_item::write_app_ui, device_);
    return embedded_flash_step(mp_item::write_app_ui, true);
}

}  // namespace zvbttool
