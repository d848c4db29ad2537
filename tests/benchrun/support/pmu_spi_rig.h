#pragma once
// One site for the PMU register and output voltage trims: a DUT object on a
// virtual DUT whose EEPROM item map the test gives (the catalogue defines
// the PMU trim items for few ROM ids), the board double wired to it through
// a site fixture, and a tester whose calibration context holds both. The
// rails follow the PMU registers, the firmware's output trim behind 0xFC36
// and the XMemory fields (pmu_rails below); a test adds the ones it needs.
// Laws sit 0.5 mV (0.05 mV on the 0.1 mV trims) above round figures, so
// the truncation to mV never falls on an edge.

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/thread/lock_guard.hpp>

#include "benchrun/core/tester_fixture.h"
#include "benchrun/support/chip_access.h"
#include "benchrun/support/board_double.h"
#include "benchrun/support/trim_rails.h"
#include "sim/vdut/vdut.h"
#include "support/sleep_recorder.h"
#include "zvbttool/dut/dutbase.h"

namespace zv_test {

namespace pmu_rails {
namespace f = zvsim::fixture;

// Channel 2 LDO 1.8 V (1.7405 V + 40 mV a code; the wide field 1.7005 V +
// 30 mV), channel 0 PMU 1.8 V (1.7005 V + 50 mV), channel 3 the boost
// (2.6005 V + 40 mV, 2.75 V reached at code 4; unreachable: 2.5005 V + 20 mV),
// channel 4 the 3.3 V LDO (3.4505 V - 50 mV a code).
inline void add_ldo_rails(f::site_fixture& physics, bool wide_ldo18 = false, bool boost_reaches = true)
{
    physics.add_rail(2, wide_ldo18 ? linear_rail(f::pmu_spi::ldo18_wide, 1.7005, 0, 0.030)
                                   : linear_rail(f::pmu_spi::ldo18, 1.7405, 0, 0.040));
    physics.add_rail(0, linear_rail(f::pmu_spi::pmu18, 1.7005, 0, 0.050));
    physics.add_rail(3, boost_reaches ? linear_rail(f::pmu_spi::boost, 2.6005, 0, 0.040)
                                      : linear_rail(f::pmu_spi::boost, 2.5005, 0, 0.020));
    physics.add_rail(4, linear_rail(f::pmu_spi::ldo33, 3.4505, 0, 0.050, -1));
}

// Channel 1 the buck over PMU SPI: PFM (while register 3 bit 2 is set and
// register 5 holds 7) pfm_v0 - step a code of its field, else PWM pwm_v0 -
// step a code, rx_drop lower while the DUT receives. wide: the kw6109 fields.
// On the station's boards the 1.8 V LDO channel shares the buck's pins, so
// ldo18_on_buck_pins puts the LDO 1.8 V law first on channel 1 while
// register 5 holds 4 (the LDO mode).
inline void add_buck_rails(f::site_fixture& physics, bool wide, double pwm_v0 = 1.9005, double pfm_v0 = 1.9505,
                           double step = 0.030, double rx_drop = 0.010, bool ldo18_on_buck_pins = false)
{
    physics.clear_rails(1);
    if (ldo18_on_buck_pins) {
        f::rail ldo = linear_rail(f::pmu_spi::ldo18, 1.7405, 0, 0.040);
        ldo.selector = f::pmu_spi::buck_mode;
        ldo.selector_value = 4;
        physics.add_rail(1, ldo);
    }
    f::rail pfm = linear_rail(wide ? f::pmu_spi::buck_pfm_high : f::pmu_spi::buck_pwm, pfm_v0, 0, step, -1);
    pfm.selector = f::pmu_spi::pfm_bit;
    pfm.selector_value = 1;
    pfm.also_selector = f::pmu_spi::buck_mode;
    pfm.also_selector_value = 7;
    f::rail pwm = linear_rail(wide ? f::pmu_spi::buck_pwm_wide : f::pmu_spi::buck_pwm, pwm_v0, 0, step, -1);
    pwm.rx_drop = rx_drop;
    physics.add_rail(1, pfm);
    physics.add_rail(1, pwm);
}

// Channel 1 the firmware's output trim: PWM 1.70005 V + step an index, PFM
// (while XMemory 0xA4E7 bit 1 is set) 1.65005 V + step an index.
inline void add_output_rails(f::site_fixture& physics, double step = 0.0125)
{
    f::rail pfm = linear_rail(f::output_trim::pfm_index, 1.65005, 0, step);
    pfm.selector = f::code_field{f::code_store::xmem_byte, 0xA4E7, 0x01, 1};
    pfm.selector_value = 1;
    physics.clear_rails(1);
    physics.add_rail(1, pfm);
    physics.add_rail(1, linear_rail(f::output_trim::pwm_index, 1.70005, 0, step));
}

// Channel 4 LDO31: 3.30005 V - 40 mV a step in the 3.1 V range, 1.95005 V -
// 30 mV in the 1.8 V range (0xA4FD bit 6 set).
inline void add_ldo31_rails(f::site_fixture& physics)
{
    f::rail high = linear_rail(f::output_trim::ldo31, 3.30005, 0, 0.040, -1);
    high.selector = f::output_trim::ldo31_range;
    high.selector_value = 0;
    f::rail low = linear_rail(f::output_trim::ldo31, 1.95005, 0, 0.030, -1);
    low.selector = f::output_trim::ldo31_range;
    low.selector_value = 1;
    physics.clear_rails(4);
    physics.add_rail(4, high);
    physics.add_rail(4, low);
}

// Channel 4 VDD_IO: 3.60005 V - 50 mV a code.
inline f::rail vdd_io_rail() { return linear_rail(f::output_trim::vdd_io, 3.60005, 0, 0.050, -1); }

}  // namespace pmu_rails

// The PMU trim items at the addresses one catalogue layout gives them; 6005
// at 0x02C0.
inline std::map<int, zvbttool::zvbtdev::item_location> pmu_item_map()
{
    return {{6005, {0x02C0, 1}}, {6006, {0x02CB, 1}}, {6007, {0x02D0, 2}}, {6008, {0x02D4, 1}},
            {6009, {0x00FA, 1}}, {6010, {0x00FB, 1}}, {6011, {0x02D6, 1}}, {6012, {0x02CE, 1}}};
}

// A plain DUT whose EEPROM items the test places; items it does not list
// have no location.
class located_dut : public zvbttool::zvbtdev::dutbase_type {
public:
    located_dut(const std::wstring& port, std::uint32_t key, std::map<int, zvbttool::zvbtdev::item_location> items)
        : dutbase_type(port, key, 115200), items(std::move(items))
    {
    }
    zvbttool::zvbtdev::item_location eeprom_item_location(int item_id) override
    {
        const auto found = items.find(item_id);
        return found == items.end() ? zvbttool::zvbtdev::item_location{} : found->second;
    }

private:
    std::map<int, zvbttool::zvbtdev::item_location> items;
};

class pmu_spi_test : public tester_test {
public:
    void make(std::uint32_t key, std::map<int, zvbttool::zvbtdev::item_location> items = pmu_item_map())
    {
        owner.reset();
        dut.reset();
        board = zvbttool::handle<board_double>(new board_double);
        physics = std::make_unique<zvsim::fixture::site_fixture>();
        device = zvsim::vdut::virtual_dut::on_pty();
        const auto found = items.find(6005);
        dut = zvbttool::handle<zvbttool::zvbtdev::dutbase_type>(new located_dut(device->port_name(), key, items));
        ASSERT_TRUE(dut->open());
        (void)board->PowerOnCB(true, false);
        (void)board->PowerControl(2, true);
        board->wire(&device->hci());
        board->wire_fixture(physics.get());
        with_chip([&](zvsim::vdut::chip_state& s) {
            s.pmu.trim_eeprom_address = found == items.end() ? -1 : found->second.address;
        });
        br::site_run_config config;
        config.callback = notes.callback();
        owner = zvbttool::handle<br::tester>(
            new br::tester(1, config, dut, zvbttool::handle<zvbttool::zvbtdev::test_board_type>(board.get()), {}));
        owner->settings.device_key = key;
        ctx().set_devices(dut, owner->instruments.board, {});
        board->clear_log();
        device->hci().clear_host_packets();
    }
    br::calibration_context& ctx() { return owner->calibration; }

    template <class F>
    void with_chip(F f)
    {
        with_chip_of(*device, f);
    }
    void set_pmu(std::uint8_t reg, std::uint16_t value)
    {
        with_chip([&](zvsim::vdut::chip_state& s) { s.pmu_registers[reg] = value; });
    }
    std::uint16_t pmu(std::uint8_t reg)
    {
        std::uint16_t value = 0;
        with_chip([&](zvsim::vdut::chip_state& s) { value = s.pmu_registers[reg]; });
        return value;
    }
    void set_xmem(std::uint16_t address, std::uint8_t value)
    {
        with_chip([&](zvsim::vdut::chip_state& s) { s.xmem[address] = value; });
    }
    std::uint8_t xmem(std::uint16_t address)
    {
        std::uint8_t value = 0;
        with_chip([&](zvsim::vdut::chip_state& s) { value = s.xmem[address]; });
        return value;
    }
    std::uint8_t eeprom(std::uint16_t address)
    {
        std::uint8_t value = 0;
        with_chip([&](zvsim::vdut::chip_state& s) { value = s.eeprom[address]; });
        return value;
    }
    void set_version(std::uint16_t version)
    {
        with_chip([&](zvsim::vdut::chip_state& s) { s.ic_version = zvsim::vdut::make_ic_version("ZV8710", version, {0x01}); });
    }
    // The commands of an opcode the DUT received since the last call of take.
    std::vector<zvbttool::byte_vector> take(std::uint16_t opcode)
    {
        return received_commands(*device, opcode);
    }

public:
    // Declared first, so it goes last: the board points at it until it goes.
    std::unique_ptr<zvsim::fixture::site_fixture> physics;
    zvbttool::handle<board_double> board;
    std::unique_ptr<zvsim::vdut::virtual_dut> device;
    zvbttool::handle<zvbttool::zvbtdev::dutbase_type> dut;
    zvbttool::handle<br::tester> owner;
    sleep_recorder pauses;
};

}  // namespace zv_test
