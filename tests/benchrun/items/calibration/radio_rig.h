#pragma once
// One site's radio for the calibration tests: a DUT on a virtual DUT whose
// model lays out the radio items (so 5-bit, ry34 and kw6103 keys can be
// tried), a golden-unit board and an RF meter that both hear it by one radio
// law, and the site's calibration context over the three. Pauses are
// recorded, traces captured.

#include <algorithm>
#include <cstdint>
#include <vector>

#include <boost/thread/lock_guard.hpp>
#include <gtest/gtest.h>

#include "benchrun/core/calibration_context.h"
#include "benchrun/instruments/can885x/can885x.h"
#include "benchrun/instruments/mt885x_bench.h"
#include "benchrun/support/gu_board_double.h"
#include "benchrun/support/radio_dut.h"
#include "benchrun/support/rf_meter_double.h"
#include "support/dut_on_vdut.h"
#include "support/sleep_recorder.h"
#include "support/trace_capture.h"

namespace radio_test {

using zvbttool::byte_vector;
using zvbttool::handle;

using zv_test::radio_dut;

inline std::uint16_t item_address(int id)
{
    return radio_dut::location_of(id).address;
}

class radio_rig {
public:
    explicit radio_rig(std::uint32_t device_key, int board_model = 1, zv_test::dut_radio_law law = {})
        : dut(device_key), board(new zv_test::gu_board_double(board_model)), meter(new zv_test::rf_meter_double)
    {
        board->wire_radio(&dut.chip(), law);
        meter->wire(&dut.chip(), law);
        ctx.set_devices(handle<zvbttool::zvbtdev::dutbase_type>(&dut.dut()), board, meter);
    }
    ~radio_rig() { ctx.set_devices({}, {}, {}); }

    void set_law(zv_test::dut_radio_law law)
    {
        board->set_law(law);
        meter->set_law(law);
    }
    void set_eeprom(int item, const byte_vector& bytes)
    {
        dut.with_chip([&](zvsim::vdut::chip_state& s) {
            std::copy(bytes.begin(), bytes.end(), s.eeprom.begin() + item_address(item));
        });
    }
    byte_vector eeprom(int item, std::size_t length)
    {
        byte_vector out;
        dut.with_chip([&](zvsim::vdut::chip_state& s) {
            const auto at = s.eeprom.begin() + item_address(item);
            out.assign(at, at + static_cast<std::ptrdiff_t>(length));
        });
        return out;
    }
    void set_register(std::uint16_t reg, std::uint16_t value)
    {
        dut.with_chip([&](zvsim::vdut::chip_state& s) { s.rf_registers[reg] = value; });
    }
    std::uint16_t register_value(std::uint16_t reg)
    {
        std::uint16_t v = 0;
        dut.with_chip([&](zvsim::vdut::chip_state& s) { v = s.rf_registers[reg]; });
        return v;
    }
    // Values written to an RF register, in order.
    std::vector<std::uint16_t> register_writes(std::uint16_t reg)
    {
        std::vector<std::uint16_t> out;
        dut.with_chip([&](zvsim::vdut::chip_state& s) {
            for (const auto& w : s.rf.writes)
                if (w.space == zvsim::vdut::write_space::rf && w.address == reg)
                    out.push_back(static_cast<std::uint16_t>(w.value[0] << 8 | w.value[1]));
        });
        return out;
    }
    // The host's packets since the last call.
    std::vector<byte_vector> take() { return dut.take_sent(); }

    zv_test::sleep_recorder pauses;
    zv_test::trace_capture traces;
    zv_test::dut_on_vdut<radio_dut> dut;
    handle<zv_test::gu_board_double> board;
    handle<zv_test::rf_meter_double> meter;
    zvbttool::benchrun::calibration_context ctx;
};

inline constexpr std::uint16_t opcode_write_eeprom = 0xFC27;
inline constexpr std::uint16_t opcode_e2p2xmem = 0xFC30;
inline constexpr std::uint16_t opcode_write_rf = 0xFC2E;

// The MT8852B driver opened on the simulated instrument of an mt885x_bench
// (empty when it did not open).
inline handle<zvbttool::zvbtdev::Can885x> open_mt8852b()
{
    handle<zvbttool::zvbtdev::Can885x> meter = zvbttool::zvbtdev::make_can885x();
    zvbttool::zvbtdev::instrument_cfg_type cfg;
    cfg.kind = zvbttool::zvbtdev::instrument_cfg_type::kind_gpib;
    cfg.gpib_board = zv_test::mt885x_bench::board;
    cfg.gpib_primary = zv_test::mt885x_bench::primary;
    return meter->open(cfg) ? meter : handle<zvbttool::zvbtdev::Can885x>();
}

// Opcodes of the commands among the packets.
inline std::vector<std::uint16_t> opcodes_of(const std::vector<byte_vector>& packets)
{
    std::vector<std::uint16_t> opcodes;
    for (const byte_vector& p : packets)
        if (p.size() >= 3 && p[0] == 0x01)
            opcodes.push_back(static_cast<std::uint16_t>(p[1] | (p[2] << 8)));
    return opcodes;
}
inline int count_opcode(const std::vector<byte_vector>& packets, std::uint16_t opcode)
{
    const std::vector<std::uint16_t> opcodes = opcodes_of(packets);
    return static_cast<int>(std::count(opcodes.begin(), opcodes.end(), opcode));
}
// The RF test commands (mode, channel, pattern) among the packets.
inline std::vector<std::vector<int>> rf_tests_of(const std::vector<byte_vector>& packets)
{
    std::vector<std::vector<int>> tests;
    for (const byte_vector& p : packets)
        if (p.size() >= 7 && p[0] == 0x01 && p[1] == 0x24 && p[2] == 0xFC)
            tests.push_back({p[4], p[5], p[6]});
    return tests;
}

}  // namespace radio_test
