#pragma once
// One site for the power-management tests: a chip model's DUT object on a
// virtual DUT, the board double powered and wired to it through a site
// fixture, a tester and its power-management group. The rails are the
// noiseless ones of benchrun/support/trim_rails.h.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <boost/thread/lock_guard.hpp>

#include "benchrun/core/tester_fixture.h"
#include "benchrun/registry/tester_registry.h"
#include "benchrun/support/chip_access.h"
#include "benchrun/items/pmu/pmu_type.h"
#include "benchrun/support/board_double.h"
#include "benchrun/support/trim_rails.h"
#include "sim/vdut/vdut.h"
#include "support/dut_on_vdut.h"
#include "support/sleep_recorder.h"
#include "zvbttool/chips/dut_factory.h"

namespace zv_test {

inline constexpr std::uint32_t kw6303_line_key = 0x07C0A01C;

class pmu_trim_test : public tester_test {
protected:
    // A fresh site for the key: DUT opened, board powered on supply type 2,
    // the fixture's rails for the key's line.
    void make(std::uint32_t key)
    {
        group.reset();
        owner.reset();
        dut.reset();
        board = zvbttool::handle<board_double>(new board_double);
        physics = std::make_unique<zvsim::fixture::site_fixture>();
        device = zvsim::vdut::virtual_dut::on_pty();
        dut = zvbttool::zvbtdev::create_dut_by_key(device->port_name(), key);
        ASSERT_TRUE(dut);
        ASSERT_TRUE(dut->open());
        (void)board->PowerOnCB(true, false);
        (void)board->PowerControl(2, true);
        board->wire(&device->hci());
        board->wire_fixture(physics.get());
        if (key == audio_line_key)
            add_audio_line_rails(*physics);
        else
            add_kw6303_line_rails(*physics);
        br::site_run_config config;
        config.callback = notes.callback();
        owner = zvbttool::handle<br::tester>(
            new br::tester(1, config, dut, zvbttool::handle<zvbttool::zvbtdev::test_board_type>(board.get()), {}));
        br::register_items(*owner);
        owner->settings.device_key = key;
        group = br::make_pmu_type(owner.get(), 1, dut, owner->instruments.board);
        board->clear_log();
        device->hci().clear_host_packets();
    }
    template <class F>
    void with_chip(F f)
    {
        with_chip_of(*device, f);
    }
    void set_pmu(std::uint8_t reg, std::uint16_t value)
    {
        with_chip([&](zvsim::vdut::chip_state& s) { s.pmu_registers[reg] = value; });
    }
    void set_xmem(std::uint16_t address, std::uint8_t value)
    {
        with_chip([&](zvsim::vdut::chip_state& s) { s.xmem[address] = value; });
    }
    std::string column(const std::string& key) const
    {
        const auto found = owner->results.find(key);
        return found == owner->results.end() ? std::string("(none)") : found->second;
    }
    std::size_t calls(const std::string& name) const
    {
        const std::vector<std::string> log = board->log();
        return static_cast<std::size_t>(std::count(log.begin(), log.end(), name));
    }
    // The commands of an opcode the DUT received since the last call of take.
    std::vector<zvbttool::byte_vector> take(std::uint16_t opcode)
    {
        std::vector<zvbttool::byte_vector> found = received_commands(*device, opcode);
        device->hci().clear_host_packets();
        return found;
    }
    std::vector<std::string> outputs() const
    {
        std::vector<std::string> texts;
        for (const auto& info : notes.posts())
            if (info.kind == br::ui_info::kind_output)
                texts.push_back(info.text);
        return texts;
    }

public:
    // Declared first, so it goes last: the board points at it until it goes.
    std::unique_ptr<zvsim::fixture::site_fixture> physics;
    zvbttool::handle<board_double> board;
    std::unique_ptr<zvsim::vdut::virtual_dut> device;
    zvbttool::handle<zvbttool::zvbtdev::dutbase_type> dut;
    zvbttool::handle<br::tester> owner;
    zvbttool::handle<br::pmu_type> group;
    sleep_recorder pauses;
};

}  // namespace zv_test
