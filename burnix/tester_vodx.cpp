// Opening and closing a device in VODX mode: a DUT object over its HCI link.
#include "burnix/step_text.h"
#include "burnix/tester.h"
#include "zvbttool/chips/dut_factory.h"
#include "zvbttool/dut/device_timeouts.h"
#include "zvbttool/dut/dutbase.h"
#include "zvbttool/transport/flashport.h"
#include "zvbttool/util/trace.h"

namespace zvbttool {

namespace {

// This key's firmware answers no IC check; it runs only when the script
// touches the EEPROM.
constexpr std::uint32_t key_without_ic_check = 0x07E18A29;

}  // namespace

handle<zvbtdev::dutbase_type> configuration_device(std::uint32_t device_key)
{
    handle<zvbtdev::dutbase_type> dut = zvbtdev::create_dut_by_key(L"COM1", device_key);
    if (!dut)
        dut = zvbtdev::dutbase_type::create(L"COM1", 115200, device_key);
    return dut;
}

std::string tester::open_vodx(const std::wstring& port_name, std::uint32_t baud)
{
    const std::uint32_t key = device_key();
    handle<zvbtdev::dutbase_type> dut;
    try {
        dut = zvbtdev::s_dut_factory(port_name, baud, key);
        if (!dut)
            dut = zvbtdev::dutbase_type::create(port_name, baud, key);
    } catch (const exception& e) {
        return "open port failed: " + failure_text(e);
    }
    // On every failure below the object goes, and its destructor closes the link.
    if (!dut || !dut->open())
        return "open port failed";
    if (dut->sendReset(reset_timeout_ms) != 0)
        return "command failed";
    const bool eeprom_items = setting_on(key_eeprom) || setting_on(key_patch) || setting_on(key_eeprom_chksum);
    if ((key != key_without_ic_check || eeprom_items) && !dut->check_ic())
        return "check IC failed";
    dut_ = dut;
    return {};
}

void tester::close_vodx()
{
    if (dut_)
        dut_->close();
}

}  // namespace zvbttool
