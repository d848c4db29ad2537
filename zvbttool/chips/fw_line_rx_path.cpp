// Receive path and golden-unit tests of the kw6301 firmware lines 002 and
// 203: the receiver set-up and start as register scripts run by
// vodx_load_script, the receiver stop and the golden-unit links through the
// vendor test-mode command.

#include <iterator>
#include <string>
#include <vector>

#include "zvbttool/chips/fw_line_hooks.h"
#include "zvbttool/dut/dutbase.h"
#include "zvbttool/transport/bt_channels.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::zvbtdev {
namespace {

// One script line X:AAAA=VV (one XMemory byte).
struct xline {
    std::uint16_t address;
    std::uint8_t value;
};

// The init_rx script before its four syncword lines, in groups as the chip's
// blocks are set up.
// clang-format off
constexpr xline init_rx_lines[] = {
    // interrupt masks, clocks and state machine
    {0xBF23, 0xFF}, {0xBF22, 0xFF}, {0xBF33, 0xFF}, {0xBF32, 0xFF}, {0xB8AF, 0x00}, {0xB8AE, 0x40},
    {0xBE03, 0xFF}, {0xBE13, 0x03}, {0xBE07, 0x67}, {0xBE06, 0x05}, {0xBC1B, 0x80}, {0xBE07, 0x3B},
    {0xBE06, 0x01}, {0xBE1B, 0x01}, {0xBE07, 0xE2}, {0xBE06, 0x04}, {0xBE1B, 0x02},
    // clock set-up
    {0xBC17, 0x44}, {0xBC16, 0x03}, {0xBC1F, 0x44}, {0xBC1E, 0x03}, {0xBC27, 0x0A}, {0xBC03, 0x80},
    {0xB86E, 0x80}, {0xB403, 0x20},
    // access-code block
    {0xB803, 0x99}, {0xB802, 0x77}, {0xB801, 0x55}, {0xB800, 0xAA}, {0xB80B, 0x99}, {0xB80A, 0x77},
    {0xB809, 0x55}, {0xB808, 0xAA}, {0xB80F, 0x99}, {0xB80E, 0x77}, {0xB80D, 0x55}, {0xB80C, 0xAA},
    // packet format
    {0xB807, 0x01}, {0xB805, 0x01}, {0xB81B, 0x79}, {0xB81A, 0x01}, {0xB81F, 0xAA}, {0xB817, 0x56},
    // RF memory, TX
    {0xB613, 0x00}, {0xB612, 0x52}, {0xB617, 0xFF}, {0xB616, 0x52}, {0xB61B, 0x0A}, {0xB61A, 0x52},
    {0xB61F, 0xFF}, {0xB61E, 0x52},
    // TX data
    {0x5209, 0x10}, {0x5208, 0x11}, {0x520F, 0x12}, {0x520E, 0x13}, {0x520D, 0x14}, {0x520C, 0x15},
    {0x5213, 0x16}, {0x5212, 0x17}, {0x5211, 0x18}, {0x5210, 0x19},
    // RF memory, RX
    {0xB603, 0x00}, {0xB602, 0x41}, {0xB607, 0xFF}, {0xB606, 0x41}, {0xB60B, 0x00}, {0xB60A, 0x41},
    {0xB60F, 0x00}, {0xB60E, 0x42}, {0xB402, 0x01},
    // interrupt masks, receiver gain
    {0xBF27, 0xFF}, {0xBF26, 0xFF}, {0xBF37, 0xFF}, {0xBF36, 0xFF}, {0xB897, 0x30}, {0xB896, 0xFC},
    {0xB895, 0x30}, {0xB894, 0xFC}, {0xB89B, 0x60}, {0xB89A, 0x84}, {0xB20B, 0x10},
    // receive buffer cleared
    {0x4100, 0x00}, {0x4101, 0x00}, {0x4102, 0x00}, {0x4103, 0x00}, {0x4104, 0x00}, {0x4105, 0x00},
    {0x4106, 0x00}, {0x4107, 0x00}, {0x4108, 0x00}, {0x4109, 0x00}, {0x410A, 0x00}, {0x410B, 0x00},
};
// clang-format on
static_assert(std::size(init_rx_lines) == 93);

constexpr unsigned frequency_span_mhz = 78;
constexpr unsigned max_channel = 78;

// The receiver stop: test mode with channel 0, 2-DH1, mode 11, option 3.
constexpr int stop_packet = 6;
constexpr std::uint8_t stop_mode = 11;
// The golden-unit transmit check: 2-DH5, mode 4, option 3.
constexpr int devm_packet = 8;
constexpr std::uint8_t devm_mode = 4;
// The golden-unit receive-sensitivity link: 2-DH1, mode 10.
constexpr int sensitivity_packet = 6;
constexpr std::uint8_t sensitivity_mode = 10;
constexpr std::uint8_t default_option = 3;

std::string script_line(std::uint16_t address, std::uint8_t value)
{
    return format_string(">cmd mwx 0x%04X 0x01 0x%02X", address, value);
}

}  // namespace

bool fw_line_hooks::init_rx(std::uint32_t syncword)
{
    std::vector<std::string> script;
    script.reserve(std::size(init_rx_lines) + 4);
    for (const xline& l : init_rx_lines)
        script.push_back(script_line(l.address, l.value));
    script.push_back(script_line(0xB813, static_cast<std::uint8_t>(syncword >> 24)));
    script.push_back(script_line(0xB812, static_cast<std::uint8_t>(syncword >> 16)));
    script.push_back(script_line(0xB811, static_cast<std::uint8_t>(syncword >> 8)));
    script.push_back(script_line(0xB810, static_cast<std::uint8_t>(syncword)));
    if (!dutbase_type::vodx_load_script(script, dut)) {
        get_trace_printer()("[ERROR] KW6301 init_rx() script Fail");
        return false;
    }
    get_trace_printer()("KW6301 INIT_RX");
    return true;
}

bool fw_line_hooks::start_rx(int frequency_mhz, int value)
{
    if (static_cast<unsigned>(frequency_mhz - first_channel_mhz) > frequency_span_mhz) {
        get_trace_printer()("start_rx: frequency (%d) over range", frequency_mhz);
        return false;
    }
    const std::vector<std::string> script = {
        script_line(0xBA03, 0x02),
        script_line(0xBA0B, 0x02),
        script_line(0xBA07, 0xFC),
        script_line(0xBA0F, 0xFC),
        script_line(0xBC22, static_cast<std::uint8_t>(frequency_mhz + 30)),
        script_line(0xB805, static_cast<std::uint8_t>(value)),
        script_line(0xBA2B, 0x82),
    };
    if (!dutbase_type::vodx_load_script(script, dut)) {
        get_trace_printer()("[ERROR] KW6301 start_rx() script Fail");
        return false;
    }
    get_trace_printer()("KW6301 START_RX");
    return true;
}

bool fw_line_hooks::stop_rx()
{
    return dut.force_into_test(0, stop_packet, stop_mode, 0, default_option, golden_unit_address(0));
}

bool fw_line_hooks::tx_devm_chk_gu_init(std::uint32_t gu_address, unsigned channel)
{
    if (!reset(__func__) || !buck(__func__))
        return false;
    if (channel > max_channel) {
        get_trace_printer()("[ERROR] channel over 78");
        return false;
    }
    const auto ch = static_cast<std::uint8_t>(channel);
    if (dut.force_into_test(ch, devm_packet, devm_mode, ch, default_option, golden_unit_address(gu_address)))
        return true;
    get_trace_printer()("[ERROR] %s: force_into_test on channel %u failed", __func__, channel);
    return false;
}

bool fw_line_hooks::tx_devm_chk_gu_finish()
{
    return reset(__func__);
}

bool fw_line_hooks::Rx_Sens_Gu_Init(std::uint32_t gu_address, int frequency_mhz, int* total, int* failed)
{
    if (total)
        *total = 0;
    if (failed)
        *failed = 0;
    const std::uint8_t ch = channel_byte(frequency_mhz);
    if (!dut.force_into_test(ch, sensitivity_packet, sensitivity_mode, ch, line.gu_option,
                             golden_unit_address(gu_address))) {
        get_trace_printer()("[ERROR] %s: force_into_test on channel %u failed", __func__, ch);
        return false;
    }
    return dut.read_packet_counts(total, failed);
}

}  // namespace zvbttool::zvbtdev
