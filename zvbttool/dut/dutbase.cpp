// Construction, HCI start-up and the chip properties of the DUT base.

#include "zvbttool/dut/dutbase.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "zvbttool/dut/dut_factory.h"
#include "zvbttool/util/exception.h"

namespace zvbttool::zvbtdev {
namespace {

struct packet_row {
    const char* name;
    int index;
    std::uint8_t modulation;
    std::uint8_t type_code;
    std::uint8_t edr_rate;
    std::uint16_t max_payload;
};

// name, index, modulation, type code, EDR rate, maximum payload
constexpr packet_row packet_rows[] = {
    {"1DM1", 0, 1, 3, 0, 17},
    {"1DH1", 1, 1, 4, 0, 27},
    {"1DM3", 2, 1, 10, 0, 121},
    {"1DH3", 3, 1, 11, 0, 183},
    {"1DM5", 4, 1, 14, 0, 224},
    {"1DH5", 5, 1, 15, 0, 339},
    {"2DH1", 6, 2, 4, 1, 54},
    {"2DH3", 7, 2, 10, 1, 367},
    {"2DH5", 8, 2, 14, 1, 679},
    {"3DH1", 9, 2, 8, 2, 83},
    {"3DH3", 10, 2, 11, 2, 552},
    {"3DH5", 11, 2, 15, 2, 1021},
};

struct app_class_row {
    int app_class;
    std::uint16_t rom_id;
};

// Application class by ROM id, in table order; the first match wins.
constexpr app_class_row app_class_rows[] = {
    {1, 0x8001}, {1, 0x8002}, {1, 0x8504}, {1, 0x8507}, {1, 0x8501}, {1, 0x8502}, {1, 0x8506}, {1, 0x8508},
    {1, 0x850C}, {1, 0x8505}, {1, 0x800B}, {1, 0x8509}, {1, 0x850E},
    {2, 0x8003}, {2, 0x8A01}, {2, 0x8A02}, {2, 0x8A03}, {2, 0x8007}, {2, 0x8009}, {2, 0x8A05}, {2, 0x8A17},
    {2, 0x8A06}, {2, 0x8A07}, {2, 0x8A08}, {2, 0x8A0A}, {2, 0x8A0B}, {2, 0x8A0D}, {2, 0x8A18}, {2, 0x8A19},
    {2, 0x8A1A}, {2, 0x8A1E}, {2, 0x8A21}, {2, 0x8A22}, {2, 0x8A25}, {2, 0x8A26}, {2, 0x8A1F}, {2, 0x8A20},
    {2, 0x8A0F}, {2, 0x8A16}, {2, 0x8A0E}, {2, 0x8A11}, {2, 0x8A1B}, {2, 0x8A12}, {2, 0x8A15}, {2, 0x8A13},
    {2, 0x8A14}, {2, 0x8A09}, {2, 0x8A0C},
    {3, 0x800E}, {3, 0x800F}, {3, 0x8010}, {3, 0x8011}, {3, 0x8012}, {3, 0x8014}, {3, 0x8015}, {3, 0x8016},
    {3, 0x801C}, {3, 0x801D}, {3, 0x801E},
    {4, 0x8201}, {4, 0x8202},
    {5, 0x9002},
    {6, 0xA001}, {6, 0xA002}, {6, 0xA003}, {6, 0xA004}, {6, 0xA005}, {6, 0xA006}, {6, 0xA007}, {6, 0xA008},
    {6, 0xA009}, {6, 0xA00A}, {6, 0xA00E}, {6, 0xA013}, {6, 0xA014}, {6, 0xA016}, {6, 0xA01D}, {6, 0xA01F},
    {6, 0xA021}, {6, 0xA00B}, {6, 0xA00C}, {6, 0xA00D}, {6, 0xA01A}, {6, 0xA00F}, {6, 0xA010}, {6, 0xA011},
    {6, 0xA012}, {6, 0xA01B},
};

// ROM ids whose EEPROM is reached over I2C.
constexpr std::uint16_t i2c_eeprom_rom_ids[] = {0x8017, 0x8018, 0x8019, 0x801C, 0x801D, 0x801E, 0x801B, 0x8A24};

constexpr std::uint64_t reset_timeout_ms = 3000;
constexpr std::uint32_t lookup_baud = 115200;

}  // namespace

handle<dutbase_type> dutbase_type::create(const std::wstring& port_name, std::uint32_t baud, std::uint32_t device_key)
{
    if (compare_usb(port_name) != 0 && baud < 1200)
        throw exception_from_code(-1, "zvbttool::zvbtdev::dutbase_type::create", 161);
    return handle<dutbase_type>(new dutbase_type(port_name, device_key, baud));
}

dutbase_type::dutbase_type(const std::wstring& port_name, std::uint32_t device_key, std::uint32_t baud)
    : devbase_type(port_name, baud), key(device_key)
{
    packets.reserve(std::size(packet_rows));
    for (const packet_row& row : packet_rows)
        packets.push_back({row.name, row.index, row.modulation, row.type_code, row.edr_rate, row.max_payload});
}

dutbase_type::~dutbase_type() = default;

int dutbase_type::init_hci(bool full)
{
    if (full && device_uses_alt_txpower_item())
        return sendReset(reset_timeout_ms);
    return devbase_type::init_hci(full);
}

int dutbase_type::app_class_number()
{
    const std::uint16_t id = rom_id();
    for (const app_class_row& row : app_class_rows) {
        if (row.rom_id == id)
            return row.app_class;
    }
    const handle<dutbase_type> model = create_dut_of_class(key, std::wstring(), lookup_baud);
    if (!model)
        return 0;
    return model->app_class_number();
}

int dutbase_type::eeprom_type()
{
    return std::ranges::find(i2c_eeprom_rom_ids, rom_id()) != std::end(i2c_eeprom_rom_ids) ? 1 : 0;
}

}  // namespace zvbttool::zvbtdev
