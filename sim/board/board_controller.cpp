/*
 * Makes a chip controller behave as a measurement board by replacing its handlers for GPIO,
 * register (xmem) reads and writes and EEPROM reads, and on models other than 1 also for the SAR
 * and test modes. GPIO commands build up one pin word, which decides the DUT's power, the voltage
 * channel, the attenuator level and the input levels. With a site fixture wired, its voltages are
 * turned back into SAR codes through the EEPROM calibration and its radio fills the receive
 * registers; otherwise programmed values or the saved standard handlers answer. State is guarded
 * by the chip's recursive mutex, and the destructor puts the saved handlers back.
 */
#include "sim/board/board_controller.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include <boost/thread/lock_guard.hpp>

#include "sim/board/gu_block.h"
#include "sim/board/gu_readings.h"
#include "sim/vdut/chip_state.h"
#include "sim/vdut/p31_pattern.h"
#include "sim/vdut/pin_fixture.h"
#include "sim/vdut/rf_model.h"
#include "zvbttool/base/byte_order.h"
#include "zvbttool/platform/clock.h"

namespace zvsim::board {
namespace {

using guard = boost::lock_guard<boost::recursive_mutex>;
using answer = std::optional<byte_vector>;

constexpr std::uint8_t ok = 0x00;
constexpr std::uint8_t invalid = vdut::hci_status_invalid_parameters;
// What the board's EEPROM interface answers when the memory does not respond.
constexpr std::uint8_t hardware_failure = 0x03;
// Three little-endian 32-bit words; on_gpio refuses any other length.
constexpr std::size_t gpio_parameter_length = 12;
constexpr std::size_t sar_result_length = 4;

// High byte first, so 0x1234 is stored as 0x12, 0x34. There is no bounds check: at + 1 must lie
// inside the memory.
void put_be16_at(std::vector<std::uint8_t>& memory, std::size_t at, std::uint16_t value)
{
    memory[at] = static_cast<std::uint8_t>(value >> 8);
    memory[at + 1] = static_cast<std::uint8_t>(value);
}

// Site 2 is told apart by a high P30; any other number gets no site strap.
std::uint32_t site_straps(int site) { return site == 2 ? strap_p30 : 0u; }

constexpr std::uint16_t rx_test_mode = 0xFC70;
constexpr std::uint16_t leave_rx_test_mode = 0xFC71;
constexpr std::uint16_t tx_test_mode = 0xFC72;
constexpr std::uint16_t leave_tx_test_mode = 0xFC73;
constexpr std::uint16_t query_tx_status = 0xFC74;
constexpr std::size_t rx_parameter_length = 7;
constexpr std::size_t tx_parameter_length = 14;
// 0xFC72's packet type code (byte 6) and packet count (bytes 12-13, little-endian).
constexpr std::size_t tx_type_code_at = 6;
constexpr std::size_t tx_packet_count_at = 12;
// The LE transmitter test of the golden unit's firmware (model 2.5) and its test mode (chip_state::le_test).
constexpr std::uint16_t le_transmitter_test_opcode = 0x201E;
constexpr std::uint8_t le_test_transmitter = 1;
// A test packet every 625 us (37 payload bytes).
constexpr double le_packets_per_second = 1600.0;
// The attenuator's pin levels under its mask (0x1340) by level.
constexpr std::uint32_t attenuator_mask = 0x1340;
// Compared for equality after masking, so a partial or mixed pattern matches none of them and
// counts as level 0.
constexpr std::pair<std::uint32_t, int> attenuator_levels[] = {{0x300, 2}, {0x240, 4}, {0x1040, 6}};

// Packets a second of a test burst: each packet's slots and one slot back (625 us a slot).
double burst_packets_per_second(std::uint8_t type_code)
{
    // Codes 0x0A and 0x0B give 1600 / 4 = 400 packets a second, 0x0E and 0x0F give 1600 / 6, about
    // 267, and the other codes 1600 / 2 = 800.
    const int slots = (type_code == 0x0A || type_code == 0x0B) ? 3 : (type_code == 0x0E || type_code == 0x0F) ? 5 : 1;
    return 1600.0 / (slots + 1);
}

// The packets the golden unit counts per read of its counters while receiving.
constexpr std::uint16_t received_per_read = 100;
// IC version record after the body name: version control, segment, two extension words.
constexpr std::uint16_t gu_version_control = 0x0001;
// The DUT's supply: the controller power, the supply pins of types 1 to 4 and the adapter.
constexpr std::uint32_t controller_power_pin = 0x01;
constexpr std::uint32_t supply_pins = 0x1C;
constexpr std::uint32_t adapter_pin = 0x20;
constexpr std::uint32_t control_bit_30 = 1u << 30;
// The test-mode pins; all three high is test mode 0, in which a chip powers up in its boot loader.
constexpr std::uint32_t test_mode_pins = 0x118000;
constexpr int application_test_mode = 3;
// The voltage-mode pins and the pattern of each channel (modes 1 and 2 share one).
constexpr std::uint32_t voltage_mode_pins = 0x260000;
constexpr std::uint32_t channel_patterns[] = {0x0, 0x20000, 0x20000, 0x40000, 0x60000, 0x200000, 0x220000, 0x240000};
constexpr std::uint16_t sar_code_limit = 1023;
// The calibration block's SAR rows: after the 16-byte head, 6 bytes a row.
constexpr std::size_t gu_sar_rows_offset = 16;
constexpr std::size_t gu_sar_row_length = 6;
constexpr std::size_t gu_sar_rows_max = 40;
constexpr std::uint16_t gu_sar_rows_end = 0xFFFF;
// Model 1's golden-unit transmitter control, and the RSSI steps of models 2 and 2.5.
constexpr std::uint16_t gu_transmit_control = 0xBA23;
constexpr std::uint8_t gu_transmit_running = 0x81;
constexpr int model2_rssi_step = 7;
constexpr int model2_5_rssi_step = 4;
constexpr int first_channel_mhz = 2402;
// Set in the channel byte of the test mode commands, so it is subtracted again: byte 0xA7 is
// channel 39, or 2402 + 39 = 2441 MHz.
constexpr std::uint8_t channel_flag = 0x80;
// The chip's LE test mode while its receiver test runs (chip_state::le_test),
// the receiver test's and the LE test end's opcodes.
constexpr std::uint8_t le_receiver_test = 2;
constexpr std::uint16_t le_receiver_test_opcode = 0x201D;
constexpr std::uint16_t le_test_end_opcode = 0x201F;

// Tells whether two half-open ranges overlap. A transfer of 4 bytes at 0xBA20 covers 0xBA23, one
// of 3 bytes stops just short of it. Against a single byte, a count of 0 covers nothing.
bool covers(std::size_t address, std::size_t count, std::size_t first, std::size_t length)
{
    return address < first + length && address + count > first;
}

std::uint16_t be16_at(const std::vector<std::uint8_t>& memory, std::size_t at)
{
    return static_cast<std::uint16_t>(memory[at] << 8 | memory[at + 1]);
}

// Rounds to the nearest code and keeps it within 0 to 1023, so voltages outside the calibrated
// range saturate instead of wrapping in the 16-bit cast.
std::uint16_t clamp_code(double code)
{
    if (code <= 0.0)
        return 0;
    if (code >= sar_code_limit)
        return sar_code_limit;
    return static_cast<std::uint16_t>(code + 0.5);
}

// Model 1: the code whose reading through the two SAR points is the voltage.
std::uint16_t model1_code(const std::vector<std::uint8_t>& eeprom, double volts)
{
    // The block is a flag byte followed by four big-endian words: voltage 1, code 1, voltage 2,
    // code 2. Voltages are in hundredths of a volt and codes are signed.
    const std::size_t at = model1_eeprom_address::sar_points;
    const int v1 = be16_at(eeprom, at + 1);
    const int c1 = static_cast<std::int16_t>(be16_at(eeprom, at + 3));
    const int v2 = be16_at(eeprom, at + 5);
    const int c2 = static_cast<std::int16_t>(be16_at(eeprom, at + 7));
    // Equal voltages would divide by zero below, and equal codes describe a line on which no code
    // stands for a particular voltage.
    if (v1 == v2 || c1 == c2)
        return 0;
    const double span_volts = std::abs(v1 - v2) / 100.0;
    const double span_codes = std::abs(c1 - c2);
    const double low_volts = std::min(v1, v2) / 100.0;
    // Taking the minimum and the span of voltages and codes separately makes the order of the two
    // points irrelevant and assumes that the code rises with the voltage. With 1.00 V at code 100
    // and 3.00 V at code 500, 2.00 V gives 1.0 * 400 / 2.0 + 100 = 300.
    return clamp_code((volts - low_volts) * span_codes / span_volts + std::min(c1, c2));
}

// Models 2 and 2.5: the reading of a code through the block's SAR rows (the
// station's conversion: rows interpolated by code, the divider's resistance
// added as r * v / 3000); nullopt above the table.
std::optional<double> gu_reading(const std::vector<gu_block_sar_row>& rows, int code)
{
    // Needs the rows sorted by ascending code. Codes below the first row, or any code with an
    // empty table, read as 0 V.
    if (rows.empty() || code < rows.front().code)
        return 0.0;
    gu_block_sar_row previous;
    for (const gu_block_sar_row& row : rows) {
        if (row.code < code) {
            previous = row;
            continue;
        }
        double v = row.voltage_mv / 1000.0;
        double r = row.resistance_ohm;
        // A stored previous row has a lower code than this one. Equality can arise only at the
        // first row, while previous still holds its initial value, and there the division would be
        // 0 / 0.
        if (row.code != previous.code) {
            const double d = code - previous.code;
            const double span = row.code - previous.code;
            // Between 1000 mV at code 100 and 2000 mV at code 200, both with 300 ohm, code 150
            // gives v = 1.5 and r = 300, and the reading is 1.5 + 300 * 1.5 / 3000 = 1.65 V. If
            // the code equals the row's, d equals span and the row's own values come out.
            v = (d * (row.voltage_mv - previous.voltage_mv) / span + previous.voltage_mv) / 1000.0;
            r = previous.resistance_ohm + d * (row.resistance_ohm - previous.resistance_ohm) / span;
        }
        return v + r * v / 3000.0;
    }
    return std::nullopt;
}

// The code whose reading lies nearest the voltage.
std::uint16_t gu_block_code(const std::vector<std::uint8_t>& eeprom, double volts)
{
    // Only the primary copy of the block is used. Reading stops at the end marker or after 40
    // rows, so a block without a marker cannot run the loop past its row area.
    std::vector<gu_block_sar_row> rows;
    for (std::size_t i = 0; i < gu_sar_rows_max; ++i) {
        const std::size_t at = gu_block_primary + gu_sar_rows_offset + i * gu_sar_row_length;
        const std::uint16_t code = be16_at(eeprom, at + 2);
        if (code == gu_sar_rows_end)
            break;
        rows.push_back({be16_at(eeprom, at), code, be16_at(eeprom, at + 4)});
    }
    // gu_reading walks the rows upwards and takes the first one that is not below the code, so an
    // unsorted table would interpolate between the wrong neighbours.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.code < b.code; });
    std::uint16_t best = 0;
    // A negative error means that no candidate has been taken yet, since real errors are absolute
    // values.
    double best_error = -1.0;
    // Tries every code through the forward conversion instead of inverting it, so the result fits
    // the station's arithmetic including the resistance term. On a tie the lower code stays.
    // Without rows every code reads 0 V, and the result is 0.
    for (int code = 0; code <= sar_code_limit; ++code) {
        const std::optional<double> reading = gu_reading(rows, code);
        // This code is above the last row, and so are all higher ones.
        if (!reading)
            break;
        const double error = std::abs(*reading - volts);
        if (best_error < 0.0 || error < best_error) {
            best = static_cast<std::uint16_t>(code);
            best_error = error;
        }
    }
    return best;
}

}  // namespace

// Writes only the listed items and leaves the other bytes of the EEPROM as they are. Words go in
// high byte first, and a negative offset is stored in two's complement: -50 mV becomes 0xFFCE. The
// memory must already reach past the last item.
void write_model1_eeprom(std::vector<std::uint8_t>& eeprom, const model1_eeprom& items)
{
    namespace at = model1_eeprom_address;
    put_be16_at(eeprom, at::hw_version, items.hw_version);
    for (std::size_t i = 0; i < items.vga_delta.size(); ++i)
        eeprom[at::vga_delta + i] = items.vga_delta[i];
    eeprom[at::features] = items.features;
    put_be16_at(eeprom, at::adp_offset, static_cast<std::uint16_t>(items.adp_offset_mv));
    eeprom[at::resistors] = items.resistor_flag;
    put_be16_at(eeprom, at::resistors + 1, items.r1);
    put_be16_at(eeprom, at::resistors + 3, items.r2);
    eeprom[at::supply_offsets] = items.supply_offset_flag;
    // The words follow the flag byte directly, so offset number 2 lies 1 + 2 * 2 = 5 bytes into
    // the group.
    for (std::size_t i = 0; i < items.supply_offsets_mv.size(); ++i)
        put_be16_at(eeprom, at::supply_offsets + 1 + 2 * i, static_cast<std::uint16_t>(items.supply_offsets_mv[i]));
    eeprom[at::sar_points] = items.sar_flag;
    put_be16_at(eeprom, at::sar_points + 1, items.v1);
    put_be16_at(eeprom, at::sar_points + 3, items.c1);
    put_be16_at(eeprom, at::sar_points + 5, items.v2);
    put_be16_at(eeprom, at::sar_points + 7, items.c2);
}

// Installs the board's handlers and fills the EEPROM with the model's default calibration. The
// handlers capture this, so the object must stay at its address for as long as they are installed.
board_controller::board_controller(vdut::controller& hci, board_model model, int site) : chip(hci), kind(model)
{
    guard g(chip.mutex());
    strap_word = site_straps(site);
    // Saved before anything is replaced: a later look-up would return the board's own handler,
    // which would then call itself without end. 0xFC35 is saved for model 1 too, although only the
    // other models replace it, so the destructor can restore it without asking for the model.
    standard_gpio = chip.handler(0xFC31);
    standard_xmem_write = chip.handler(0xFC0A);
    standard_eeprom_read = chip.handler(0xFC29);
    standard_xmem_read = chip.handler(0xFC09);
    standard_sar = chip.handler(0xFC35);
    chip.set_handler(0xFC31, [this](vdut::controller&, const vdut::hci_command& cmd) { return on_gpio(cmd); });
    chip.set_handler(0xFC0A,
                     [this](vdut::controller& c, const vdut::hci_command& cmd) { return on_xmem_write(c, cmd); });
    chip.set_handler(0xFC29,
                     [this](vdut::controller& c, const vdut::hci_command& cmd) { return on_eeprom_read(c, cmd); });
    chip.set_handler(0xFC09,
                     [this](vdut::controller& c, const vdut::hci_command& cmd) { return on_xmem_read(c, cmd); });
    // Model 1 gets neither test mode commands nor a SAR channel command; it is driven through
    // register writes, which on_xmem_write watches.
    if (model == board_model::model1) {
        write_model1_eeprom(chip.chip().eeprom, model1_eeprom{});
        return;
    }
    const bool model_2_5 = model == board_model::model2_5;
    const byte_vector block = make_gu_calibration_block(default_gu_block_rows(model_2_5));
    // Primary and backup start out identical.
    std::copy(block.begin(), block.end(), chip.chip().eeprom.begin() + gu_block_primary);
    std::copy(block.begin(), block.end(), chip.chip().eeprom.begin() + gu_block_backup);
    chip.chip().ic_version = vdut::make_ic_version(model_2_5 ? model2_5_body_name : model2_body_name,
                                                   gu_version_control, {0x00, 0x00, 0x00, 0x00, 0x00});
    chip.chip().rf.total_step = received_per_read;
    install_test_modes();
    chip.set_handler(0xFC35,
                     [this](vdut::controller& c, const vdut::hci_command& cmd) { return on_sar_channel(c, cmd); });
}

// Undoes the constructor under the same mutex. The handlers left behind would otherwise call into
// a destroyed object.
board_controller::~board_controller()
{
    guard g(chip.mutex());
    chip.set_handler(0xFC31, standard_gpio);
    chip.set_handler(0xFC0A, standard_xmem_write);
    chip.set_handler(0xFC29, standard_eeprom_read);
    chip.set_handler(0xFC09, standard_xmem_read);
    chip.set_handler(0xFC35, standard_sar);
    for (const auto& [opcode, standard] : standard_test_modes) {
        // An empty saved handler means that the chip did not know the opcode before, so the entry
        // is removed rather than replaced by an empty function.
        if (standard)
            chip.set_handler(opcode, standard);
        else
            chip.remove_handler(opcode);
    }
}

// Remembers for each opcode what the chip had before, which may be nothing. on_le_test calls the
// remembered handler, and the destructor uses the same map to clean up, so each look-up has to
// come before its set_handler.
void board_controller::install_test_modes()
{
    for (const std::uint16_t opcode : {rx_test_mode, leave_rx_test_mode, tx_test_mode, leave_tx_test_mode,
                                       query_tx_status}) {
        standard_test_modes[opcode] = chip.handler(opcode);
        chip.set_handler(opcode,
                         [this](vdut::controller& c, const vdut::hci_command& cmd) { return on_test_mode(c, cmd); });
    }
    if (kind != board_model::model2_5)
        return;
    // The LE tests: the receiver test runs the receiver, so its packet
    // counters move while it hears; the transmitter test goes into the fixture.
    for (const std::uint16_t opcode : {le_receiver_test_opcode, le_transmitter_test_opcode, le_test_end_opcode}) {
        standard_test_modes[opcode] = chip.handler(opcode);
        chip.set_handler(opcode,
                         [this](vdut::controller& c, const vdut::hci_command& cmd) { return on_le_test(c, cmd); });
    }
}

// Answers the board's own test mode commands without calling the saved handlers. Each command has
// one exact parameter length; any other is refused before state changes. Receiving and
// transmitting are separate flags, so starting one does not end the other.
answer board_controller::on_test_mode(vdut::controller& c, const vdut::hci_command& cmd)
{
    const byte_vector& p = cmd.parameters;
    std::vector<std::uint8_t>& xmem = c.chip().xmem;
    switch (cmd.opcode) {
    case rx_test_mode:
        if (p.size() != rx_parameter_length)
            return byte_vector{invalid};
        modes.receiving = true;
        modes.rx_parameters = p;
        modes.address_word = zvbttool::le32(p, 0);
        modes.channel = p[4];
        // Keeps the receiver control register in step with the flag, so that a register read shows
        // the receiver running.
        xmem[vdut::receiver_control_address] = vdut::receiver_running;
        return byte_vector{ok};
    case leave_rx_test_mode:
        if (!p.empty())
            return byte_vector{invalid};
        modes.receiving = false;
        xmem[vdut::receiver_control_address] = 0;
        return byte_vector{ok};
    case tx_test_mode:
        if (p.size() != tx_parameter_length)
            return byte_vector{invalid};
        modes.transmitting = true;
        modes.tx_parameters = p;
        modes.address_word = zvbttool::le32(p, 0);
        modes.channel = p[4];
        // The busy answers are counted from the start of each transmission.
        modes.tx_queries = 0;
        // Called once modes is complete, because the transmission is built from those fields.
        follow_gu_transmission();
        return byte_vector{ok};
    case leave_tx_test_mode:
        if (!p.empty())
            return byte_vector{invalid};
        modes.transmitting = false;
        follow_gu_transmission();
        return byte_vector{ok};
    // Only query_tx_status is left here, since the handler is installed for just these five
    // opcodes.
    default: {
        if (!p.empty())
            return byte_vector{invalid};
        ++modes.tx_queries;
        // A counted burst on a site's fixture is done once its air time has passed there.
        const bool counted = physics != nullptr && zvbttool::le16(modes.tx_parameters, tx_packet_count_at) > 0;
        // Without a fixture, or with a packet count of 0, the number of queries decides: with
        // busy_queries at 2, the first two queries answer 1 (busy) and the third answers 0.
        const bool sent = counted ? physics->gu_burst_done() : modes.tx_queries > modes.busy_queries;
        // never_done only holds the answer back while transmitting; after the leave command the
        // state is always done.
        const bool done = !modes.transmitting || (sent && !modes.never_done);
        return byte_vector{ok, static_cast<std::uint8_t>(done ? 0 : 1)};
    }
    }
}

// Lets the saved handler run the LE command on the chip, then carries the result over to the
// receiver register and the fixture. An answer that is missing, empty or not ok is passed on with
// nothing changed here.
answer board_controller::on_le_test(vdut::controller& c, const vdut::hci_command& cmd)
{
    // Taken before the saved handler runs, because a test end may change le_test and the answer
    // below depends on what was running until now.
    const bool was_transmitting = c.chip().le_test == le_test_transmitter;
    // The count has to be read while the fixture still has the transmission. Only its low 16 bits
    // fit the answer, so 70000 packets are reported as 4464, sent as 0x70, 0x11.
    const std::uint32_t sent = physics != nullptr ? physics->gu_packets_sent() : 0;
    answer a = standard_test_modes[cmd.opcode](c, cmd);
    if (!a || a->empty() || (*a)[0] != ok)
        return a;
    // The receiver test sets the register and the test end clears it, but not while the board's
    // own receive mode is on, which then owns the register.
    if (cmd.opcode != le_transmitter_test_opcode && !modes.receiving)
        c.chip().xmem[vdut::receiver_control_address] =
            cmd.opcode == le_receiver_test_opcode ? vdut::receiver_running : 0;
    if (physics == nullptr || cmd.opcode == le_receiver_test_opcode)
        return a;
    if (cmd.opcode == le_transmitter_test_opcode) {
        fixture::gu_transmission le;
        // LE channels are 2 MHz apart: channel 19 is 2402 + 38 = 2440 MHz.
        le.frequency_mhz = first_channel_mhz + 2 * c.chip().le_channel;
        le.packets_per_second = le_packets_per_second;
        le.attenuator_level = attenuator_level();
        le.le = true;
        physics->set_gu_transmission(le);
        return a;
    }
    // The golden unit's firmware reports the packets its transmitter test sent.
    if (was_transmitting && a->size() >= 3) {
        (*a)[1] = static_cast<std::uint8_t>(sent & 0xFF);
        (*a)[2] = static_cast<std::uint8_t>((sent >> 8) & 0xFF);
        // An empty optional tells the fixture that the golden unit has stopped sending.
        physics->set_gu_transmission(std::nullopt);
    }
    return a;
}

// Pins 0x300 give level 2, but 0x1300 also has a masked bit set, matches no entry and gives 0. The
// level is read when a transmission is handed to the fixture, so the attenuator pins have to be
// set before the transmit command.
int board_controller::attenuator_level() const
{
    for (const auto& [levels, level] : attenuator_levels)
        if ((pin_word & attenuator_mask) == levels)
            return level;
    return 0;
}

// Applies one mask and level command, lets the DUT follow, and answers with the input word as it
// stands afterwards.
answer board_controller::on_gpio(const vdut::hci_command& cmd)
{
    const byte_vector& p = cmd.parameters;
    if (p.size() != gpio_parameter_length)
        return byte_vector{invalid};
    const gpio_triple t{zvbttool::le32(p, 0), zvbttool::le32(p, 4), zvbttool::le32(p, 8)};
    triples.push_back(t);
    // Pins outside the mask keep their level: word 0x05 with mask 0x03 and levels 0x02 becomes
    // 0x06.
    pin_word = (pin_word & ~t.pin_mask) | (t.pin_levels & t.pin_mask);
    // Only ever gains bits: a pin driven once counts as an output from then on, and input_word
    // returns its output level instead of the strap.
    driven |= t.pin_mask;
    // The supply comes first because follow_dut_p31 depends on dut_on, and both come before
    // input_word so that the answer already shows the DUT's new P31 level.
    follow_dut_supply();
    follow_dut_p31();
    byte_vector r{ok};
    zvbttool::put_le32(r, input_word());
    return r;
}

bool board_controller::supply_pins_on() const
{
    // Controller power alone is not enough, nor is a supply without it: 0x05 and 0x21 are on, 0x01
    // and 0x04 are off.
    return (pin_word & controller_power_pin) != 0 && (pin_word & (supply_pins | adapter_pin)) != 0;
}

// Passes the pins on to whatever is wired. The fixture and the DUT's board lines are updated on
// every call, while switching the power happens only when the on state changes.
void board_controller::follow_dut_supply()
{
    const bool on = supply_pins_on();
    if (physics != nullptr) {
        fixture::board_lines lines;
        lines.powered = on;
        const std::uint32_t supply = on ? pin_word & supply_pins : 0;
        // If several supply pins are high, the lowest one decides the type. Type 0 means no supply
        // pin, as when the DUT is off or runs from the adapter alone.
        lines.supply_type = (supply & 0x04) != 0 ? 1 : (supply & 0x08) != 0 ? 2 : (supply & 0x10) != 0 ? 3 : 0;
        lines.adapter = (pin_word & adapter_pin) != 0;
        lines.mfb = (pin_word & control_bit_30) != 0;
        lines.p31 = (pin_word & pin_p31) != 0;
        physics->set_board_lines(lines);
    }
    // Has to precede the early return, because bit 30 or the adapter can change while the power
    // stays the same.
    follow_dut_mfb(on);
    if (on == dut_on)
        return;
    dut_on = on;
    // The test mode is sampled at the moment power changes, so its pins must be set in an earlier
    // GPIO command or in the same one.
    if (wired_switching != nullptr)
        wired_switching->set_power_in_test_mode(on, test_mode());
    if (wired_dut == nullptr)
        return;
    if (on) {
        wired_dut->clear_faults();
        return;
    }
    // A plain controller has no power switch, so being off is modelled as a persistent fault that
    // leaves commands unanswered; clear_faults above ends it at power-on.
    vdut::fault silent;
    silent.kind = vdut::fault_kind::fault_kind_no_reply;
    silent.persistent = true;
    wired_dut->inject(silent);
}

void board_controller::follow_dut_mfb(bool powered)
{
    const bool bit30 = (pin_word & control_bit_30) != 0;
    const bool rose = bit30 && !bit30_seen;
    // Updated even with no DUT wired, so that a level which has been high for some time is not
    // taken for a rising edge once a DUT is connected. A bit held high over two commands counts as
    // one edge.
    bit30_seen = bit30;
    if (wired_dut == nullptr)
        return;
    // Rewiring arrives here with the board chip's mutex held, so the order is board first, then
    // DUT. Code that takes them the other way round could deadlock.
    guard dut_guard(wired_dut->mutex());
    vdut::follow_board_lines(wired_dut->chip(), powered, (pin_word & adapter_pin) != 0, bit30, rose && powered);
}

// Copies the DUT's current P31 level into the strap word, sampled at the present time on every
// GPIO command. Without power the pin reads low. If no pattern is installed, the level given to
// set_p31_strap stays.
void board_controller::follow_dut_p31()
{
    if (wired_dut == nullptr)
        return;
    guard dut_guard(wired_dut->mutex());
    vdut::chip_state& s = wired_dut->chip();
    if (!s.pattern.installed)
        return;
    const bool high = dut_on && vdut::read_p31(s, zvbttool::platform::time_get_time());
    strap_word = high ? (strap_word | pin_p31) : (strap_word & ~pin_p31);
}

bool board_controller::boot_test_mode() const { return (pin_word & test_mode_pins) == test_mode_pins; }

// All three pins driven low give 3, all three high give 0. If only two of them have been driven,
// low or high, the result is 1.
int board_controller::test_mode() const
{
    if (boot_test_mode())
        return 0;
    // Test mode 3 drives all three pins low; pins never driven select nothing.
    if ((driven & test_mode_pins) == test_mode_pins && (pin_word & test_mode_pins) == 0)
        return application_test_mode;
    return 1;
}

void board_controller::wire_dut(vdut::controller* dut, fixture::site_fixture* site_physics)
{
    guard g(chip.mutex());
    // A plain and a switching DUT exclude each other; connecting one drops the pointer to the
    // other.
    wired_switching = nullptr;
    wired_dut = dut;
    rewire(site_physics, dut);
}

// Passing null disconnects the DUT but still wires the fixture.
void board_controller::wire_switching(vdut::switching_dut* dut, fixture::site_fixture* site_physics)
{
    guard g(chip.mutex());
    wired_dut = nullptr;
    wired_switching = dut;
    if (dut == nullptr) {
        rewire(site_physics, nullptr);
        return;
    }
    // Starts from a known off state; rewire then applies the power and test mode that the pins ask
    // for.
    dut->set_power(false, false);
    rewire(site_physics, &dut->hci());
}

void board_controller::rewire(fixture::site_fixture* site_physics, vdut::controller* fixture_dut)
{
    physics = site_physics;
    // The fixture learns its DUT before follow_dut_supply below sends it the board lines.
    if (physics != nullptr)
        physics->wire_dut(fixture_dut);
    dut_on = !supply_pins_on();   // so the pins' state reaches the new chip
    follow_dut_supply();
}

bool board_controller::dut_powered() const
{
    guard g(chip.mutex());
    return dut_on;
}

// The standard handler writes first, so the registers already hold the new values when the board
// reacts. The parameters are a big-endian address, a length and the data from byte 3 on, and are
// looked at only after the write was accepted.
answer board_controller::on_xmem_write(vdut::controller& c, const vdut::hci_command& cmd)
{
    answer a = standard_xmem_write(c, cmd);
    const byte_vector& p = cmd.parameters;
    const bool accepted = a && !a->empty() && (*a)[0] == ok;
    if (accepted && kind == board_model::model1 && covers(zvbttool::be16(p, 0), p[2], gu_transmit_control, 1))
        follow_gu_transmission();
    // Only a write that begins exactly at the SAR register with the start value triggers a
    // conversion.
    if (!accepted || zvbttool::be16(p, 0) != sar_register || p[3] != sar_start)
        return a;
    // A conversion: the result replaces the start byte in the register block.
    if (const std::optional<sar_sample> sample = fixture_sample()) {
        last_sar = *sample;
    } else if (!sar_series.empty()) {
        last_sar = sar_series.front();
        sar_series.pop_front();
    }
    ++conversions;
    std::vector<std::uint8_t>& xmem = c.chip().xmem;
    // The 10-bit code is left-aligned over two bytes: 0x2AB gives 0xAA and 0xC0. The first byte
    // becomes 0x80 when the sample is not valid.
    xmem[sar_register] = last_sar.not_valid ? 0x80 : 0x00;
    xmem[sar_register + 1] = 0x00;
    xmem[sar_register + 2] = static_cast<std::uint8_t>((last_sar.code >> 2) & 0xFF);
    xmem[sar_register + 3] = static_cast<std::uint8_t>((last_sar.code & 0x03) << 6);
    static_assert(sar_result_length == 4);
    return a;
}

// The first match is returned, so pattern 0x20000 is always channel 1, which shares it with
// channel 2. A pattern that fits no entry, such as 0x260000, falls back to channel 0.
int board_controller::voltage_channel() const
{
    guard g(chip.mutex());
    const std::uint32_t pattern = pin_word & voltage_mode_pins;
    for (std::size_t channel = 0; channel < std::size(channel_patterns); ++channel)
        if (channel_patterns[channel] == pattern)
            return static_cast<int>(channel);
    return 0;
}

// Returns nullopt when the fixture has nothing to say, which sends callers to their programmed or
// standard source. A refused reading is different: it is a sample marked as not valid.
std::optional<sar_sample> board_controller::fixture_sample()
{
    if (physics == nullptr)
        return std::nullopt;
    const std::optional<fixture::reading> reading = physics->read(voltage_channel());
    if (!reading)
        return std::nullopt;
    if (reading->refused)
        return sar_sample{0, true};
    const std::vector<std::uint8_t>& eeprom = chip.chip().eeprom;
    // The calibration is read from the EEPROM on each conversion, so a changed block or changed
    // SAR points take effect at the next one.
    const std::uint16_t code = kind == board_model::model1 ? model1_code(eeprom, reading->volts)
                                                           : gu_block_code(eeprom, reading->volts);
    return sar_sample{code, false};
}

// Takes over only the supply channel, and only while the fixture has a reading; everything else
// goes to the standard handler. The code is sent high byte first and right-aligned, so 0x2AB is
// 0x02, 0xAB, unlike the register layout in on_xmem_write.
answer board_controller::on_sar_channel(vdut::controller& c, const vdut::hci_command& cmd)
{
    if (cmd.parameters.size() != 1 || cmd.parameters[0] != supply_sar_channel)
        return standard_sar(c, cmd);
    const std::optional<sar_sample> sample = fixture_sample();
    if (!sample)
        return standard_sar(c, cmd);
    if (sample->not_valid)
        return byte_vector{hardware_failure};
    return byte_vector{ok, static_cast<std::uint8_t>(sample->code >> 8),
                       static_cast<std::uint8_t>(sample->code & 0xFF)};
}

answer board_controller::on_eeprom_read(vdut::controller& c, const vdut::hci_command& cmd)
{
    const byte_vector& p = cmd.parameters;
    if (p.size() == 3) {
        // Held in 32 bits so that first plus the length cannot wrap at the top of the address
        // space.
        const std::uint32_t first = zvbttool::be16(p, 0);
        // Finds the first unreadable address at or after the start; one such byte inside the range
        // fails the whole read. With 0x120 unreadable, 16 bytes from 0x110 still succeed, but 17
        // do not.
        const auto hit = unreadable.lower_bound(static_cast<std::uint16_t>(first));
        if (hit != unreadable.end() && *hit < first + p[2])
            return byte_vector{hardware_failure};
    }
    return standard_eeprom_read(c, cmd);
}

std::uint32_t board_controller::pins() const
{
    guard g(chip.mutex());
    return pin_word;
}

// Returns a copy, so the caller can go through it while further commands are logged.
std::vector<gpio_triple> board_controller::gpio_log() const
{
    guard g(chip.mutex());
    return triples;
}

void board_controller::clear_gpio_log()
{
    guard g(chip.mutex());
    triples.clear();
}

void board_controller::set_site(int site)
{
    guard g(chip.mutex());
    // Only the two site straps are replaced; P31 and other straps keep their level.
    strap_word = (strap_word & ~(strap_p16 | strap_p30)) | site_straps(site);
}

void board_controller::set_site_pins(bool p30, bool p16)
{
    guard g(chip.mutex());
    strap_word = (strap_word & ~(strap_p16 | strap_p30)) | (p30 ? strap_p30 : 0u) | (p16 ? strap_p16 : 0u);
}

// Shows in the input word only while P31 is not driven. With a wired DUT that has a pattern
// installed, the next GPIO command overwrites it.
void board_controller::set_p31_strap(bool high)
{
    guard g(chip.mutex());
    strap_word = high ? (strap_word | pin_p31) : (strap_word & ~pin_p31);
}

std::uint32_t board_controller::straps() const
{
    guard g(chip.mutex());
    return strap_word;
}

std::uint32_t board_controller::input_word() const
{
    guard g(chip.mutex());
    // Undriven pins read the straps, driven pins read back their output: a P31 strapped high but
    // driven low reads low.
    return ((strap_word | switching_p31()) & ~driven) | (pin_word & driven);
}

// Contributes P31 only while the switching DUT is powered and in application mode, and 0
// otherwise. The result is ORed with the straps, so it can raise the pin but not pull a high strap
// down.
std::uint32_t board_controller::switching_p31() const
{
    if (wired_switching == nullptr || !dut_on || wired_switching->mode() != vdut::chip_mode::chip_mode_application)
        return 0;
    return wired_switching->app().p31() ? pin_p31 : 0u;
}

// Appends to samples still waiting. They are used one per conversion started by a register write,
// and stay queued while the fixture supplies the readings.
void board_controller::program_sar(const std::vector<sar_sample>& samples)
{
    guard g(chip.mutex());
    sar_series.insert(sar_series.end(), samples.begin(), samples.end());
}

std::size_t board_controller::sar_conversions() const
{
    guard g(chip.mutex());
    return conversions;
}

void board_controller::set_eeprom(const model1_eeprom& items)
{
    guard g(chip.mutex());
    write_model1_eeprom(chip.chip().eeprom, items);
}

void board_controller::set_unreadable(std::uint16_t address, std::uint16_t length, bool is_unreadable)
{
    guard g(chip.mutex());
    // The counter is 32 bits wide because a 16-bit one could never reach an end of 0x10000 and the
    // loop would not finish.
    for (std::uint32_t a = address; a < std::uint32_t{address} + length; ++a) {
        if (is_unreadable)
            unreadable.insert(static_cast<std::uint16_t>(a));
        else
            unreadable.erase(static_cast<std::uint16_t>(a));
    }
}

// Describes what the golden unit is tuned to, or nullopt when no receiver runs. Model 1 is judged
// by its registers, the others by the test mode command and then by the LE receiver test.
std::optional<fixture::gu_transmission> board_controller::gu_receiving() const
{
    const vdut::chip_state& s = chip.chip();
    if (kind == board_model::model1) {
        if (!vdut::receiver_on(s))
            return std::nullopt;
        return fixture::gu_transmission{vdut::receiver_frequency_mhz(s), vdut::receiver_access_word(s)};
    }
    // The sync word comes from the receive command's own parameters, because a transmit command
    // overwrites address_word.
    if (modes.receiving)
        return fixture::gu_transmission{first_channel_mhz + modes.channel - channel_flag,
                                        zvbttool::le32(modes.rx_parameters, 0)};
    if (le_receiving())
        return fixture::gu_transmission{first_channel_mhz + 2 * s.le_channel, fixture::le_test_access_word};
    return std::nullopt;
}

// The board's receive mode takes precedence over an LE receiver test; put_heard_readings relies on
// this to choose the right gain conversion.
bool board_controller::le_receiving() const
{
    return kind == board_model::model2_5 && !modes.receiving && chip.chip().le_test == le_receiver_test;
}

// Builds the golden unit's transmission afresh from the current state and hands it over. If
// nothing is being sent the optional stays empty, which stops the fixture. Callers therefore
// update the registers or modes first.
void board_controller::follow_gu_transmission()
{
    if (physics == nullptr)
        return;
    const vdut::chip_state& s = chip.chip();
    std::optional<fixture::gu_transmission> sending;
    if (kind == board_model::model1 && s.xmem[gu_transmit_control] == gu_transmit_running)
        sending = fixture::gu_transmission{vdut::receiver_frequency_mhz(s), vdut::receiver_access_word(s)};
    if (kind != board_model::model1 && modes.transmitting) {
        sending = fixture::gu_transmission{first_channel_mhz + modes.channel - channel_flag, modes.address_word};
        sending->packets = zvbttool::le16(modes.tx_parameters, tx_packet_count_at);
        sending->packets_per_second = burst_packets_per_second(modes.tx_parameters[tx_type_code_at]);
        sending->attenuator_level = attenuator_level();
    }
    physics->set_gu_transmission(sending);
}

// Writes the fixture's level, offset and DEVM into the registers that the coming read covers, each
// encoded for the model. The caller must have checked that physics is set. Unlike the packet
// counters, these bytes stay in xmem after the read.
void board_controller::put_heard_readings(const fixture::packet_reception& heard, std::size_t address,
                                          std::size_t count)
{
    vdut::chip_state& s = chip.chip();
    if (covers(address, count, gain_register, 1)) {
        if (kind == board_model::model1)
            s.xmem[gain_register] = model1_gain_byte(s.eeprom, heard.level_dbm);
        else if (le_receiving())
            s.xmem[gain_register] = block_le_gain_byte(s.eeprom, heard.level_dbm, model2_5_rssi_step);
        else
            s.xmem[gain_register] = block_gain_byte(s.eeprom, heard.level_dbm,
                                                    kind == board_model::model2 ? model2_rssi_step : model2_5_rssi_step);
    }
    if (kind == board_model::model1 && covers(address, count, frequency_offset_register, 2)) {
        const std::array<std::uint8_t, 2> bytes = model1_offset_bytes(heard.offset_hz);
        s.xmem[frequency_offset_register] = bytes[0];
        s.xmem[frequency_offset_register + 1] = bytes[1];
    }
    if (kind != board_model::model1 && covers(address, count, gu_frequency_offset_register, 1))
        s.xmem[gu_frequency_offset_register] = block_offset_byte(s.eeprom, heard.offset_hz);
    const std::optional<std::pair<double, double>> devm = physics->devm_percent();
    if (kind == board_model::model2_5 && devm && covers(address, count, gu_devm_register, 4)) {
        const std::uint32_t word = devm_word(devm->first, devm->second);
        // Most significant byte first: i = 0 shifts by 24, i = 3 by 0.
        for (int i = 0; i < 4; ++i)
            s.xmem[gu_devm_register + i] = static_cast<std::uint8_t>(word >> (24 - 8 * i));
    }
}

answer board_controller::on_xmem_read(vdut::controller& c, const vdut::hci_command& cmd)
{
    // Without a radio in the fixture, reads keep the chip's own register and counter values.
    if (physics == nullptr || !physics->has_radio() || cmd.parameters.size() != 3)
        return standard_xmem_read(c, cmd);
    const std::size_t address = zvbttool::be16(cmd.parameters, 0);
    const std::size_t count = cmd.parameters[2];
    std::optional<fixture::packet_reception> heard;
    if (const std::optional<fixture::gu_transmission> receiving = gu_receiving())
        heard = physics->packets_heard(receiving->frequency_mhz, receiving->sync_word);
    if (heard)
        put_heard_readings(*heard, address, count);
    // The counters move only while the golden unit hears the DUT.
    vdut::rf_model& rf = c.chip().rf;
    // The steps are changed for this one read only and put back below, so values set on the chip
    // survive periods in which nothing is heard.
    const std::uint16_t total_step = rf.total_step;
    const std::uint16_t failed_step = rf.failed_step;
    // While the DUT is heard the step is at least 100: 0 becomes 100, 250 stays 250. When it is
    // not heard, both steps are 0 and the counters stand still.
    rf.total_step = heard ? std::max(total_step, received_per_read) : 0;
    rf.failed_step = heard ? failed_step : 0;
    answer a = standard_xmem_read(c, cmd);
    rf.total_step = total_step;
    rf.failed_step = failed_step;
    return a;
}

void board_controller::set_calibration_block(std::uint16_t address, const byte_vector& block)
{
    guard g(chip.mutex());
    std::vector<std::uint8_t>& eeprom = chip.chip().eeprom;
    // Bytes that would fall behind the end of the EEPROM are dropped.
    for (std::size_t i = 0; i < block.size() && address + i < eeprom.size(); ++i)
        eeprom[address + i] = block[i];
}

// These codes matter only while the fixture gives no reading, since on_sar_channel asks it first.
void board_controller::program_supply_sar(const std::vector<std::uint16_t>& codes)
{
    guard g(chip.mutex());
    chip.chip().sar.program(supply_sar_channel, codes);
}

void board_controller::program_gu_frequency_offset(const std::vector<std::uint8_t>& values)
{
    guard g(chip.mutex());
    chip.chip().readings.program(gu_frequency_offset_register, values);
}

// Splits each word over four byte-wide registers, most significant byte first, with one series per
// register. 0x11223344 puts 0x11 in the first and 0x44 in the last, and all series have the same
// length, so entry n of each belongs to word n.
void board_controller::program_devm_words(const std::vector<std::uint32_t>& words)
{
    guard g(chip.mutex());
    for (int byte = 0; byte < 4; ++byte) {
        std::vector<std::uint8_t> series;
        for (const std::uint32_t w : words)
            series.push_back(static_cast<std::uint8_t>(w >> (24 - 8 * byte)));
        chip.chip().readings.program(static_cast<std::uint16_t>(gu_devm_register + byte), series);
    }
}

gu_test_modes board_controller::test_modes() const
{
    guard g(chip.mutex());
    return modes;
}

// Has no effect on a counted burst with a fixture wired; there the fixture's air time decides.
void board_controller::set_tx_busy_queries(std::uint32_t queries)
{
    guard g(chip.mutex());
    modes.busy_queries = queries;
}

void board_controller::set_tx_never_done(bool never)
{
    guard g(chip.mutex());
    modes.never_done = never;
}

void board_controller::program_gain(const std::vector<std::uint8_t>& values)
{
    guard g(chip.mutex());
    chip.chip().readings.program(gain_register, values);
}

// The two bytes of a pair sit in neighbouring registers, each with its own series; filling both in
// one loop keeps them paired by position.
void board_controller::program_frequency_offset(const std::vector<std::array<std::uint8_t, 2>>& pairs)
{
    guard g(chip.mutex());
    std::vector<std::uint8_t> first;
    std::vector<std::uint8_t> second;
    for (const auto& pair : pairs) {
        first.push_back(pair[0]);
        second.push_back(pair[1]);
    }
    chip.chip().readings.program(frequency_offset_register, first);
    chip.chip().readings.program(frequency_offset_register + 1, second);
}

std::vector<std::pair<std::uint16_t, std::uint8_t>> board_controller::register_writes() const
{
    guard g(chip.mutex());
    return vdut::xmem_writes(chip.chip());
}

void board_controller::clear_register_writes()
{
    guard g(chip.mutex());
    chip.chip().rf.writes.clear();
}

}  // namespace zvsim::board
