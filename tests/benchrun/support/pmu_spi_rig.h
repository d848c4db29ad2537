#pragma once
// One site for the PMU register and output voltage trims: a DUT object on a
// virtual DUT whose EEPROM item map the test gives (the catalogue defines
// the PMU trim items for few ROM ids), the board double wired to it through
// a site fixture, and a tester whose calibration context holds both. The
// rails follow the PMU registers, the firmware's output trim behind 0xFC36
// and the XMemory fields (pmu_rails.h); a test adds the ones it needs. The
// DUT link's time-outs are those of a slow machine (slow_machine_links.h).

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/thread/lock_guard.hpp>

#include "benchrun/core/tester_fixture.h"
#include "benchrun/registry/tester_registry.h"
#include "benchrun/support/chip_access.h"
#include "benchrun/support/located_dut.h"
#include "benchrun/support/pmu_rails.h"
#include "benchrun/support/board_double.h"
#include "benchrun/support/trim_rails.h"
#include "sim/vdut/vdut.h"
#include "support/sleep_recorder.h"
#include "support/slow_machine_links.h"
#include "zvbttool/dut/dutbase.h"

namespace zv_test {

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
        br::register_items(*owner);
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
    // A result column's text, "(none)" while unset.
    std::string column(const std::string& key) const
    {
        const auto found = owner->results.find(key);
        return found == owner->results.end() ? std::string("(none)") : found->second;
    }
    // How often the board's log holds the call.
    std::size_t count(const std::string& call) const
    {
        const std::vector<std::string> log = board->log();
        return static_cast<std::size_t>(std::count(log.begin(), log.end(), call));
    }
    // The commands of an opcode the DUT received since the last call of take.
    std::vector<zvbttool::byte_vector> take(std::uint16_t opcode)
    {
        return received_commands(*device, opcode);
    }

public:
    slow_machine_links links;
    // Declared first, so it goes last: the board points at it until it goes.
    std::unique_ptr<zvsim::fixture::site_fixture> physics;
    zvbttool::handle<board_double> board;
    std::unique_ptr<zvsim::vdut::virtual_dut> device;
    zvbttool::handle<zvbttool::zvbtdev::dutbase_type> dut;
    zvbttool::handle<br::tester> owner;
    sleep_recorder pauses;
};

}  // namespace zv_test
