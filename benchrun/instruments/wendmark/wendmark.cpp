// Board model 1: construction, open and close, and the GPIO operations.

#include "benchrun/instruments/wendmark/wendmark.h"

#include <array>

#include "benchrun/instruments/wendmark/random_key.h"
#include "benchrun/instruments/links/station_gpio.h"
#include "zvbttool/base/byte_order.h"
#include "zvbttool/platform/sleep.h"
#include "zvbttool/util/exception.h"

namespace zvbttool::zvbtdev {
namespace {

constexpr const char* not_attached = "Device isn't Attach.\n";
constexpr std::uint32_t usb_link_baud = 115200;
// This bit and pin_p31 lie outside the shadow's board_pins mask, so they are driven by commands of
// their own and never enter the level word.
constexpr std::uint32_t control_bit_30 = 0x40000000;
constexpr std::uint32_t pin_p31 = 0x02000000;
constexpr std::uint32_t supply_settle_ms = 100;
constexpr std::uint16_t alive_register = 0xB800;

constexpr int error_not_supported = 1;
constexpr int error_gpio = 2;

constexpr std::uint8_t power_on_level = 0x01;
constexpr std::uint8_t interface_level = 0x02;
constexpr std::uint8_t adapter_level = 0x20;
constexpr std::uint8_t supplies_off_level = 0x80;

// PowerControl's supply types 1 to 5: the supply byte when on, and the nominal voltage.
struct supply_row {
    // Types 3 and 4 share level 0x10 and differ only in the nominal voltage; type 5 raises no
    // supply bit at all.
    std::uint8_t level;
    float volts;
};
// type 1..5
constexpr std::array<supply_row, 5> supply_rows{{
    {0x04, 4.2f},
    {0x08, 3.0f},
    {0x10, 2.2f},
    {0x10, 1.5f},
    {0x00, 1.1f},
}};
constexpr int adapter_supply_type = 5;

// SetVoltageMode's modes 0 to 7.
constexpr std::array<std::uint8_t, 8> voltage_mode_levels{{0x00, 0x02, 0x02, 0x04, 0x06, 0x20, 0x22, 0x24}};

// SetTestMode's modes 0 to 5: the bit-15 byte and the bits-16/20 byte.
struct test_mode_row {
    // Both bytes are already in place within their level-word byte: 0x80 in byte 1 is bit 15, and
    // 0x11 in byte 2 is bits 16 and 20, so mode 0 contributes 0x118000.
    std::uint8_t bit_15;
    std::uint8_t bits_16_20;
};
// mode 0..5
constexpr std::array<test_mode_row, 6> test_mode_rows{{
    {0x80, 0x11},
    {0x00, 0x01},
    {0x80, 0x01},
    {0x00, 0x00},
    {0x00, 0x01},
    {0x00, 0x10},
}};

}  // namespace

// Adds the fields of each byte instead of OR-ing them, which gives the same result only while
// fields sharing a byte use separate bits. Power 0x01, interface 0x02 and supply 0x08 give 0x0B;
// with test mode 0 the word is 0x11800B. A new level value must keep clear of its neighbours'
// bits.
std::uint32_t CWendmark::gpio_shadow_type::level_word() const
{
    const std::uint32_t byte0 = power + interface + supply + adapter;
    const std::uint32_t byte1 = test_mode_15 + spare;
    const std::uint32_t byte2 = test_mode_16_20 + voltage_mode;
    return (byte0 & 0xFF) | ((byte1 & 0xFF) << 8) | ((byte2 & 0xFF) << 16);
}

CWendmark::CWendmark(handle<devbase_type> link_) : test_board_type(model_id), link(std::move(link_)) {}

CWendmark::~CWendmark()
{
    // Closes the device itself, not just this board's reference, so another holder of the same
    // link finds it closed.
    if (link && link->is_open())
        link->close();
}

handle<CWendmark> make_wendmark(handle<devbase_type> link)
{
    return handle<CWendmark>(new CWendmark(std::move(link)));
}

// ---- open and close -------------------------------------------------------------------

bool CWendmark::open(const instrument_cfg_type& cfg)
{
    // Tested before anything changes, so a refused kind leaves the shadow, the key and the link
    // untouched.
    if (cfg.kind != instrument_cfg_type::kind_usb_board)
        return false;
    // The power line comes on with the next shadow-based command.
    shadow.power = power_on_level;
    // Drawn before the attached check, so opening a board that is already open also gives it a new
    // key.
    random_key = draw_random_key();
    if (attached())
        return true;
    if (!link) {
        try {
            link = devbase_type::create(L"USB", usb_link_baud);
        } catch (const exception& e) {
            set_last_error(e.what());
            return false;
        }
    }
    // After a failure the link object is kept, and the next open tries it again instead of
    // creating another.
    if (!link->open()) {
        set_last_error("ControlBorad Can't open Device\n");
        return false;
    }
    return true;
}

bool CWendmark::close()
{
    if (link && link->is_open())
        link->close();
    // Dropping the link makes the next open create a fresh USB one, even if the first was handed
    // to the constructor.
    link.reset();
    // Only the shadow returns to its defaults here; no GPIO command is sent, and the nominal
    // voltage, supply type and cable loss survive the close.
    shadow = gpio_shadow_type{};
    set_last_error(0, "");
    forget_eeprom_items();
    adapter_on = false;
    return true;
}

void CWendmark::forget_eeprom_items()
{
    // The offset map's contents stay: the next load overwrites them.
    offsets_loaded = resistors_loaded = sar_loaded = adp_loaded = vga_loaded = hw_loaded = false;
    r1 = r2 = 0;
    sar_flag = 0;
    v1 = c1 = v2 = c2 = 0;
    adp_offset = 0.0f;
    vga_d0 = vga_d1 = vga_d2 = 0;
    hw_version = 0;
}

bool CWendmark::is_open() const { return attached(); }

bool CWendmark::attached() const { return link && link->is_open(); }

// For operations that must explain a failure; attached() is the silent form, used where the last
// error should stay as it was.
bool CWendmark::check_attached()
{
    if (attached())
        return true;
    set_last_error(not_attached);
    return false;
}

bool CWendmark::IsAlive()
{
    if (!attached())
        return false;
    byte_vector value;
    const int status = link->readXMem(alive_register, 1, value);
    // The byte read is ignored, only the status counts. The link is tested again because it may
    // have closed during the read.
    return status == 0 && attached();
}

// ---- GPIO ------------------------------------------------------------------------------

int CWendmark::gpio(std::uint32_t pin_mask, std::uint32_t pin_levels, std::uint32_t pin_mask2, byte_vector& reply)
{
    // Dereferences the link unchecked, so callers test it first.
    return station_gpio(*link, pin_mask, pin_levels, pin_mask2, reply);
}

bool CWendmark::send_shadow(const char* failure_text)
{
    // Stored before sending, so after a failed command the shadow still holds the requested levels
    // and the next shadow command sends them again.
    shadow.pin_levels = shadow.level_word();
    byte_vector reply;
    const int status = gpio(shadow.pin_mask, shadow.pin_levels, shadow.pin_mask2, reply);
    if (status == 0)
        return true;
    set_last_error(error_gpio, failure_text);
    return false;
}

bool CWendmark::ResetGPIO()
{
    if (!check_attached())
        return false;
    // Only the masks are carried over; every level byte, power included, becomes 0, so the word
    // sent is 0.
    const std::uint32_t pin_mask = shadow.pin_mask;
    const std::uint32_t pin_mask2 = shadow.pin_mask2;
    shadow = gpio_shadow_type{};
    shadow.pin_mask = pin_mask;
    shadow.pin_mask2 = pin_mask2;
    set_last_error(0, "");
    adapter_on = false;
    return send_shadow("ResetGPIO: GPIO Fail!\n");
}

bool CWendmark::PowerOnCB(bool on, bool reset_gpio)
{
    if (!check_attached())
        return false;
    // The result can be dropped because the shadow is already cleared by then, and the command
    // below sends that cleared state again with the power bit and reports its own failure.
    if (reset_gpio)
        (void)ResetGPIO();
    shadow.power = on ? power_on_level : 0;
    if (!send_shadow("PowerOnCB: GPIO Fail!\n"))
        return false;
    if (on)
        return true;
    // Bit 30 is not covered by the shadow, so switching off needs this second command.
    return SetControlBit30(false);
}

bool CWendmark::SetInterface(int n)
{
    if (!check_attached())
        return false;
    if (n != 0 && n != 1)
        return false;
    shadow.interface = n == 1 ? interface_level : 0;
    return send_shadow("SetInterface GPIO Fail!\n");
}

// Sends one supply byte together with whatever else the shadow holds. With power and adapter on,
// type 2 on gives 0x01 + 0x08 + 0x20 = 0x29 in byte 0. Any type switched off gives 0x80, and an
// unknown type switched on gives 0x00. An unknown type is still sent, then reported as false.
bool CWendmark::PowerControl(int type, bool on)
{
    if (!check_attached())
        return false;
    const bool known = type >= 1 && type <= static_cast<int>(supply_rows.size());
    const supply_row row = known ? supply_rows[static_cast<std::size_t>(type - 1)] : supply_row{0x00, 0.0f};
    shadow.adapter = adapter_on ? adapter_level : 0;
    shadow.supply = on ? row.level : supplies_off_level;
    // Type 5 drops the adapter line and forgets its setting whether it is switched on or off, so
    // later supply changes do not bring it back.
    if (type == adapter_supply_type) {
        adapter_on = false;
        shadow.adapter = 0;
    }
    // Recorded before sending, so it names the last known type requested, even if the command
    // fails. The nominal voltage is also set when switching off, and becomes 0 for an unknown
    // type.
    if (known)
        supply_kind = type;
    nominal_supply = row.volts;
    if (!send_shadow("PowerControl GPIO Fail!\n"))
        return false;
    platform::sleep_ms(supply_settle_ms);
    return known;
}

bool CWendmark::SetVoltageMode(int mode)
{
    if (!check_attached())
        return false;
    if (mode < 0 || mode >= static_cast<int>(voltage_mode_levels.size()))
        return false;
    shadow.voltage_mode = voltage_mode_levels[static_cast<std::size_t>(mode)];
    return send_shadow("SetVoltageMode GPIO Fail!\n");
}

bool CWendmark::SetTestMode(int mode)
{
    if (!check_attached())
        return false;
    if (mode < 0 || mode >= static_cast<int>(test_mode_rows.size())) {
        // Unlike SetInterface and SetVoltageMode, a bad argument here also sets the last error.
        set_last_error(error_not_supported, "SetTestMode: Not Support the Parameter!\n");
        return false;
    }
    const test_mode_row& row = test_mode_rows[static_cast<std::size_t>(mode)];
    shadow.test_mode_15 = row.bit_15;
    shadow.test_mode_16_20 = row.bits_16_20;
    return send_shadow(format_string("SetTestMode:%d GPIO Fail!\n", mode).c_str());
}

bool CWendmark::SetDUTAdpater(bool on)
{
    if (!check_attached())
        return false;
    // Remembered apart from the shadow because PowerControl rebuilds the adapter byte from it.
    adapter_on = on;
    shadow.adapter = on ? adapter_level : 0;
    return send_shadow("SetDUTAdpater: GPIO Fail!\n");
}

bool CWendmark::SetControlBit30(bool on)
{
    if (!attached())
        return false;
    byte_vector reply;
    return gpio(control_bit_30, on ? control_bit_30 : 0, control_bit_30, reply) == 0;
}

bool CWendmark::GetP31Level(bool& level)
{
    if (!attached())
        return false;
    byte_vector reply;
    // Empty set masks, so the command only reads. The reply must be exactly four bytes, low byte
    // first, which puts bit 25 in reply[3] as 0x02; otherwise level is left as it was.
    if (gpio(0, 0, pin_p31, reply) != 0 || reply.size() != 4)
        return false;
    level = (le32(reply, 0) & pin_p31) != 0;
    return true;
}

bool CWendmark::SetP31Level(bool level)
{
    if (!attached())
        return false;
    byte_vector reply;
    return gpio(pin_p31, level ? pin_p31 : 0, pin_p31, reply) == 0;
}

int CWendmark::rf_ssp_test(const byte_vector&) { return -1; }

}  // namespace zvbttool::zvbtdev
