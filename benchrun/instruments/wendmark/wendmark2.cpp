// Board model 2: construction, open and close, GPIO, supply measurements,
// InitBoard and IsAlive.

#include "benchrun/instruments/wendmark/wendmark2.h"

#include <array>

#include "benchrun/instruments/wendmark/random_key.h"
#include "benchrun/instruments/links/station_gpio.h"
#include "benchrun/instruments/links/station_link.h"
#include "zvbttool/base/byte_order.h"
#include "zvbttool/dut/device_timeouts.h"
#include "zvbttool/platform/serial_list.h"
#include "zvbttool/platform/sleep.h"
#include "zvbttool/util/exception.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::zvbtdev {
namespace {

constexpr const char* model_2_body = "jx7202_001 GU";
// Covers each pin the setters below drive, bit 30 included, except P31.
constexpr std::uint32_t power_on_reset_pins = 0x403780BF;
constexpr std::uint32_t power_pin = 0x1;
constexpr std::uint32_t interface_pin = 0x2;
constexpr std::uint32_t control_bit_30 = 0x40000000;
constexpr std::uint32_t adapter_pin = 0x20;
constexpr std::uint32_t pin_p31 = 0x2000000;
// Holds bits 2, 3, 4 and 7. Sending one supply level over the whole mask also sets the other three
// pins to 0, so two supplies are not left on together.
constexpr std::uint32_t supply_pins = 0x9C;
constexpr std::uint32_t supply_pins_adapter = 0xBC;
constexpr std::uint32_t supply_settle_ms = 100;
constexpr std::uint32_t voltage_mode_pins = 0x260000;
constexpr std::uint32_t sar_settle_ms = 200;
constexpr int sar_readings = 5;
constexpr double no_voltage = -99.99;
constexpr double adp_base_volts = 5.4;
constexpr std::uint16_t gu_key_address = 0x1ACA;

// PowerControl's supply types 1..4: the level word when on.
constexpr std::array<std::uint32_t, 4> supply_levels{{0x04, 0x08, 0x10, 0x10}};
constexpr int adapter_supply_type = 5;
// Type 5 works the other way round from types 1 to 4: on sends 0, off raises the adapter pin.
constexpr std::uint32_t adapter_supply_off_level = 0x20;

// SetVoltageMode's modes 0..7.
constexpr std::array<std::uint32_t, 8> voltage_mode_levels{
    {0x0, 0x20000, 0x20000, 0x40000, 0x60000, 0x200000, 0x220000, 0x240000}};

// SetTestMode's modes 0..5: pin levels and second mask (the pin mask is 0x118000).
struct test_mode_row {
    // Modes 1 and 4 have equal levels and differ only in the second mask, where mode 4 leaves out
    // bit 15.
    std::uint32_t levels;
    std::uint32_t mask2;
};
constexpr std::uint32_t test_mode_pins = 0x118000;
// mode 0..5
constexpr std::array<test_mode_row, 6> test_mode_rows{{
    {0x118000, 0x118000},
    {0x010000, 0x118000},
    {0x018000, 0x118000},
    {0x000000, 0x118000},
    {0x010000, 0x110000},
    {0x110000, 0x110000},
}};

}  // namespace

wendmark2::wendmark2(handle<devbase_type> link_)
    : wendmark2(model_id, gu_block_model::model_2, model_2_body, std::move(link_))
{
}

// The block model and body prefix are kept for later: the first selects how calibration is loaded,
// the second is what InitBoard compares with the chip's body name.
wendmark2::wendmark2(int model, gu_block_model block_model_, const char* body_prefix_, handle<devbase_type> link_)
    : test_board_type(model), link(std::move(link_)), block_model(block_model_), body_prefix(body_prefix_)
{
}

wendmark2::~wendmark2()
{
    if (link && link->is_open())
        link->close();
}

handle<wendmark2> make_wendmark2(handle<devbase_type> link) { return handle<wendmark2>(new wendmark2(std::move(link))); }

// ---- open and close -------------------------------------------------------------------

bool wendmark2::open(const instrument_cfg_type& cfg)
{
    // Drawn ahead of every check, so each call changes the address word, including one that finds
    // the link open or refuses the interface.
    address_word = draw_random_key();
    if (attached())
        return true;
    // Needs both the COM kind and a name the platform accepts as a serial port; a link passed to
    // the constructor does not lift this condition.
    if (cfg.kind != instrument_cfg_type::kind_com_board || !platform::is_serial_port_name(to_multibyte(cfg.port))) {
        set_last_error("The ControlBorad can't support this interface");
        return false;
    }
    if (!link) {
        try {
            link = devbase_type::create(cfg.port, static_cast<std::uint32_t>(cfg.baud));
        } catch (const exception& e) {
            set_last_error(e.what());
            return false;
        }
    }
    if (!link->open()) {
        set_last_error("Can't open ControlBorad");
        return false;
    }
    // The board is reset before its calibration is read. A failing reset goes to the trace with
    // its status, not to the last error.
    if (const int status = link->sendReset(reset_timeout_ms); status != 0) {
        get_trace_printer()("reset GU board fail :%d", status);
        return false;
    }
    // The reset can succeed and still leave the link closed, so this is tested again before
    // calibration is read over it.
    if (!link->is_open()) {
        set_last_error("Can't open ControlBorad");
        return false;
    }
    return load_calibration(link, cal, block_model);
}

bool wendmark2::close()
{
    if (link && link->is_open())
        link->close();
    // The calibration stays in memory, but the measuring calls test the link first and fail once
    // it is gone.
    link.reset();
    return true;
}

bool wendmark2::is_open() const { return attached(); }

bool wendmark2::attached() const { return link && link->is_open(); }

// ---- GPIO ------------------------------------------------------------------------------

bool wendmark2::SetGPIO(std::uint32_t pin_mask, std::uint32_t pin_levels, std::uint32_t pin_mask2)
{
    if (!attached())
        return false;
    byte_vector reply;
    return station_gpio(*link, pin_mask, pin_levels, pin_mask2, reply) == 0;
}

bool wendmark2::PowerOnCB(bool on, bool reset_gpio)
{
    // A failed reset ends the call before the power pin is touched, unlike model 1, which carries
    // on.
    if (reset_gpio && !SetGPIO(power_on_reset_pins, 0, power_on_reset_pins))
        return false;
    if (!SetGPIO(power_pin, on ? power_pin : 0, power_pin))
        return false;
    // Switching on is finished here; switching off also has to clear bit 30, and that command
    // decides the result.
    return on || SetControlBit30(false);
}

bool wendmark2::SetInterface(int n)
{
    if (n != 0 && n != 1)
        return false;
    return SetGPIO(interface_pin, n == 1 ? interface_pin : 0, interface_pin);
}

bool wendmark2::SetControlBit30(bool on)
{
    return SetGPIO(control_bit_30, on ? control_bit_30 : 0, control_bit_30);
}

// Type 2 on sends 0x08 over mask 0x9C; off sends 0 over the same mask. Type 5 uses 0xBC, which
// adds the adapter pin. An unknown type clears the supply pins and returns that command's result,
// so it can give true.
bool wendmark2::PowerControl(int type, bool on)
{
    bool done = false;
    if (type >= 1 && type <= static_cast<int>(supply_levels.size()))
        done = SetGPIO(supply_pins, on ? supply_levels[static_cast<std::size_t>(type - 1)] : 0, supply_pins);
    else if (type == adapter_supply_type)
        done = SetGPIO(supply_pins_adapter, on ? 0 : adapter_supply_off_level, supply_pins_adapter);
    else
        done = SetGPIO(supply_pins, 0, supply_pins);
    // The pause is taken even when the command failed or nothing is attached.
    platform::sleep_ms(supply_settle_ms);
    return done;
}

bool wendmark2::SetVoltageMode(int mode)
{
    // An unknown mode is not refused: it sends level 0, the same as mode 0.
    const bool known = mode >= 0 && mode < static_cast<int>(voltage_mode_levels.size());
    const std::uint32_t level = known ? voltage_mode_levels[static_cast<std::size_t>(mode)] : 0;
    return SetGPIO(voltage_mode_pins, level, voltage_mode_pins);
}

bool wendmark2::SetTestMode(int mode)
{
    if (mode < 0 || mode >= static_cast<int>(test_mode_rows.size()))
        return false;
    const test_mode_row& row = test_mode_rows[static_cast<std::size_t>(mode)];
    return SetGPIO(test_mode_pins, row.levels, row.mask2);
}

bool wendmark2::SetDUTAdpater(bool on) { return SetGPIO(adapter_pin, on ? adapter_pin : 0, adapter_pin); }

bool wendmark2::SetP31Level(bool level)
{
    if (!attached())
        return false;
    byte_vector reply;
    return station_gpio(*link, pin_p31, level ? pin_p31 : 0, pin_p31, reply) == 0;
}

bool wendmark2::GetP31Level(bool& level)
{
    if (!link)
        return false;
    byte_vector reply;
    if (station_gpio(*link, 0, 0, pin_p31, reply) != 0 || reply.size() != 4)
        return false;
    // The mask is applied to the little-endian word of the four reply bytes; on any earlier return
    // the caller's level is unchanged.
    level = (le32(reply, 0) & pin_p31) != 0;
    return true;
}

// ---- supply measurements ----------------------------------------------------------------

bool wendmark2::read_voltage(int readings, double& volts)
{
    // Set before anything can fail, so a caller that ignores the result sees -99.99 rather than an
    // old reading.
    volts = no_voltage;
    if (!link)
        return false;
    int sum = 0;
    for (int i = 0; i < readings; ++i) {
        std::uint16_t value = 0;
        if (const int status = read_sar_checked(sar_channel_dut_supply, value, *link); status != 0) {
            get_trace_printer()("read sar fail :%d", status);
            return false;
        }
        sum += value;
    }
    // Converted into a local so that a failed conversion leaves the -99.99 in place.
    double measured = 0.0;
    if (!sar_to_voltage(cal, sum / readings, measured))
        return false;
    volts = measured;
    return true;
}

bool wendmark2::GetVoltage(double& volts)
{
    // Lets the supply settle before the five readings; with no link there is nothing to wait for.
    // GetVoltageOnce skips the pause and takes one reading.
    if (link)
        platform::sleep_ms(sar_settle_ms);
    return read_voltage(sar_readings, volts);
}

bool wendmark2::GetVoltageOnce(double& volts) { return read_voltage(1, volts); }

bool wendmark2::GetVoltageOffset(int type, double& volts)
{
    if (!attached())
        return false;
    return voltage_offset_of(cal, type, volts);
}

bool wendmark2::GetADPVoltage(double& volts)
{
    volts = 0.0;
    if (!attached() || !cal.valid)
        return false;
    // Computed from the stored calibration with no converter reading: an offset of 50 mV gives
    // 0.05 + 5.4 = 5.45 V. On failure the result is 0.0, not the -99.99 of read_voltage.
    volts = cal.adp_offset_mv() / 1000.0 + adp_base_volts;
    return true;
}

// ---- the board's identity ----------------------------------------------------------------

bool wendmark2::InitBoard()
{
    if (!attached())
        return false;
    ic_version_info_ex2 info;
    if (link->ReadIcVerInfoEx2(info) != 0)
        return false;
    // The body name is checked before calibration is loaded and the key written, so a board of
    // another model is turned away without being written to.
    if (!istarts_with(body_prefix, info.body_name))
        return false;
    if (!load_calibration(link, cal, block_model))
        return false;
    if (cal.gu_key.empty())
        return false;
    // This write is what IsAlive later looks for, so the key must be in place before that check
    // can succeed.
    return write_xmem_vec(*link, gu_key_address, cal.gu_key) == 0;
}

bool wendmark2::IsAlive()
{
    if (!attached() || !cal.valid || cal.gu_key.empty())
        return false;
    byte_vector key;
    if (link->readXMem(gu_key_address, static_cast<std::uint32_t>(cal.gu_key.size()), key) != 0)
        return false;
    // Alive means the memory still holds the very key from calibration, not just that a read
    // works. The link is tested once more in case it closed during the read.
    return key == cal.gu_key && attached();
}

}  // namespace zvbttool::zvbtdev
