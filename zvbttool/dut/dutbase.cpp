// Construction, HCI start-up and the chip properties of the DUT base.

#include "zvbttool/dut/dutbase.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "zvbttool/catalogue/catalogue.h"
#include "zvbttool/dut/device_timeouts.h"
#include "zvbttool/transport/bt_packet_types.h"
#include "zvbttool/util/exception.h"

namespace zvbttool::zvbtdev {
namespace {

// ROM ids whose EEPROM is reached over I2C.
constexpr std::uint16_t i2c_eeprom_rom_ids[] = {0x8017, 0x8018, 0x8019, 0x801C, 0x801D, 0x801E, 0x801B, 0x8A24};

}  // namespace

// The line number the refusal of a port's baud rate has always carried in its
// text ("[function:line]"); logs and callers compare with it, so it stays fixed.
constexpr std::int32_t create_refusal_line = 161;

handle<dutbase_type> dutbase_type::create(const std::wstring& port_name, std::uint32_t baud, std::uint32_t device_key)
{
    if (compare_usb(port_name) != 0 && baud < 1200)
        throw exception_from_code(-1, "zvbttool::zvbtdev::dutbase_type::create", create_refusal_line);
    return handle<dutbase_type>(new dutbase_type(port_name, device_key, baud));
}

dutbase_type::dutbase_type(const std::wstring& port_name, std::uint32_t device_key, std::uint32_t baud)
    : devbase_type(port_name, baud), key(device_key)
{
    packets.reserve(bt_packet_rows.size());
    for (const bt_packet_row& row : bt_packet_rows)
        packets.push_back({row.name, row.index, row.modulation, row.type_code, row.edr_rate, row.max_payload});
}

dutbase_type::~dutbase_type() = default;

int dutbase_type::init_hci(bool full)
{
    if (full && device_uses_alt_txpower_item())
        return sendReset(long_reset_timeout_ms);
    return devbase_type::init_hci(full);
}

int dutbase_type::app_class_number()
{
    return device_app_class_number(key);
}

int dutbase_type::eeprom_type()
{
    return std::ranges::find(i2c_eeprom_rom_ids, rom_id()) != std::end(i2c_eeprom_rom_ids) ? 1 : 0;
}

}  // namespace zvbttool::zvbtdev
