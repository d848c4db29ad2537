#pragma once
// One site for the power-management tests: a chip model's DUT object on a
// virtual DUT, the board double powered and wired to it through a site
// fixture, a tester and its power-management group. The rails follow the
// chip line's trim fields (sim/fixture/trim_fields.h) with noiseless laws:
//
// - audio line: channel 1 the buck (PWM 1.80 V at code 8, PFM 1.75 V at 8,
//   12.5 mV a code, PWM 10 mV lower while receiving), channel 2 the LDO 1.8 V
//   (1.80 V at code 4, 20 mV a code), channel 4 the 3.1 V LDO (3.10 V at 5,
//   25 mV), channel 3 the codec LDO (3.10 V at 5, 25 mV), channel 6 the CLDO
//   (a table over codes 4 to 7: 1.20, 1.25, 1.15, 1.30 V), channel 5 the RF
//   LDO (1.20 V at code 3, 20 mV);
// - kw6303 line: channel 5 the PA LDO (1.55 V at code 3, 30 mV; 50 mV lower
//   on supply type 3), channel 6 the ULPCO (a table over codes 0 to 7), channel
//   7 the RF LDO (1.20 V at 3, 20 mV).

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <boost/thread/lock_guard.hpp>

#include "benchrun/core/tester_fixture.h"
#include "benchrun/items/pmu/pmu_type.h"
#include "benchrun/support/board_double.h"
#include "sim/fixture/site_fixture.h"
#include "sim/fixture/trim_fields.h"
#include "sim/vdut/vdut.h"
#include "support/dut_on_vdut.h"
#include "support/sleep_recorder.h"
#include "zvbttool/chips/dut_factory.h"

namespace zv_test {

inline constexpr std::uint32_t audio_line_key = 0x06108A1C;
inline constexpr std::uint32_t kw6303_line_key = 0x07C0A01C;

// A rail of the linear law.
inline zvsim::fixture::rail linear_rail(const zvsim::fixture::code_field& code, double v0, int c0, double step,
                                        int polarity = 1)
{
    zvsim::fixture::rail r;
    r.code = code;
    r.v0 = v0;
    r.c0 = c0;
    r.step = step;
    r.polarity = polarity;
    return r;
}

inline zvsim::fixture::rail table_rail(const zvsim::fixture::code_field& code, std::vector<double> volts)
{
    zvsim::fixture::rail r;
    r.code = code;
    r.table = std::move(volts);
    return r;
}

inline void add_audio_line_rails(zvsim::fixture::site_fixture& physics)
{
    namespace f = zvsim::fixture;
    namespace line = zvsim::fixture::audio_line;
    f::rail pwm = linear_rail(line::buck_pwm, 1.80, 8, 0.0125);
    pwm.selector = line::pfm_select;
    pwm.selector_value = 0;
    pwm.rx_drop = 0.010;
    f::rail pfm = linear_rail(line::buck_pfm, 1.75, 8, 0.0125);
    pfm.selector = line::pfm_select;
    pfm.selector_value = 1;
    physics.add_rail(1, pwm);
    physics.add_rail(1, pfm);
    physics.add_rail(2, linear_rail(line::ldo18, 1.80, 4, 0.020));
    physics.add_rail(3, linear_rail(line::codec_ldo, 3.10, 5, 0.025));
    physics.add_rail(4, linear_rail(line::ldo31, 3.10, 5, 0.025));
    physics.add_rail(5, linear_rail(line::rfldo, 1.20, 3, 0.020));
    physics.add_rail(6, table_rail(line::cldo, {1.0, 1.0, 1.0, 1.0, 1.20, 1.25, 1.15, 1.30}));
}

inline void add_kw6303_line_rails(zvsim::fixture::site_fixture& physics)
{
    namespace line = zvsim::fixture::kw6303_line;
    zvsim::fixture::rail paldo = linear_rail(line::paldo, 1.55, 3, 0.030);
    paldo.line_volts[3] = -0.050;
    physics.add_rail(5, paldo);
    physics.add_rail(6, table_rail(line::ulpco, {1.10, 1.15, 1.20, 1.25, 1.30, 1.35, 1.40, 1.45}));
    physics.add_rail(7, linear_rail(line::rfldo, 1.20, 3, 0.020));
}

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
        owner->settings.device_key = key;
        group = br::make_pmu_type(owner.get(), 1, dut, owner->instruments.board);
        board->clear_log();
        device->hci().clear_host_packets();
    }
    template <class F>
    void with_chip(F f)
    {
        boost::lock_guard<boost::recursive_mutex> guard(device->hci().mutex());
        f(device->hci().chip());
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
        std::vector<zvbttool::byte_vector> found;
        for (const auto& packet : device->hci().host_packets())
            if (packet.size() >= 4 && packet[0] == 0x01 && (packet[1] | packet[2] << 8) == opcode)
                found.emplace_back(packet.begin() + 4, packet.end());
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
