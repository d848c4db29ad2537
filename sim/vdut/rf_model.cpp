/*
 * Models the receiver's packet and bit counters, the RF registers and the test-mode commands on
 * the chip state. The counters live in XMemory itself, so the host reads them like other bytes.
 * They grow when a receiver session ends, when a sender's frames or bits match the receiver's
 * settings, and after a read that touches them. XMemory and register writes are logged in order,
 * and a write covering the receiver control byte also starts or ends a session.
 */
#include "sim/vdut/rf_model.h"

#include "sim/vdut/controller.h"
#include "zvbttool/base/byte_order.h"

namespace zvsim::vdut {
namespace {

constexpr std::uint8_t ok = 0x00;
constexpr std::size_t test_mode_length = 21;
constexpr std::size_t audio_loopback_length = 3;
constexpr std::size_t support_ft_length = 4;
// Test-mode parameters: the mode, the channel, the address bytes.
constexpr std::size_t test_mode_mode_at = 2;
constexpr std::size_t test_mode_channel_at = 4;
constexpr std::size_t test_mode_address_at = 13;

// Two 16-bit counters lie side by side, high byte first: all packets at offset 0, failed ones at
// offset 2.
std::uint16_t counter(const chip_state& s, std::size_t offset)
{
    return zvbttool::be16(s.xmem, packet_counter_address + offset);
}

void put_counter(chip_state& s, std::size_t offset, std::uint16_t value)
{
    const std::size_t a = packet_counter_address + offset;
    s.xmem[a] = static_cast<std::uint8_t>(value >> 8);
    s.xmem[a + 1] = static_cast<std::uint8_t>(value);
}

// The 24-bit value sits in the three bytes after address, high first: 0x01, 0x02, 0x03 read as
// 0x010203. The byte at address itself is not part of it and the matching write leaves it alone.
std::uint32_t bit_counter(const chip_state& s, std::uint16_t address)
{
    return (static_cast<std::uint32_t>(s.xmem[address + 1u]) << 16) | (static_cast<std::uint32_t>(s.xmem[address + 2u]) << 8) |
           s.xmem[address + 3u];
}

void put_bit_counter(chip_state& s, std::uint16_t address, std::uint32_t value)
{
    s.xmem[address + 1u] = static_cast<std::uint8_t>(value >> 16);
    s.xmem[address + 2u] = static_cast<std::uint8_t>(value >> 8);
    s.xmem[address + 3u] = static_cast<std::uint8_t>(value);
}

// Sums are cut to 24 bits, so a counter at 0xFFFFFF that gains 1 wraps to 0.
constexpr std::uint32_t bit_counter_mask = 0xFFFFFF;

// The receiver control byte was written: a session starts or ends.
void follow_receiver(chip_state& s)
{
    const bool running = receiver_on(s);
    // Only a change counts: writing the running value again neither starts a second session nor
    // credits the counters.
    if (running == s.rf.session_running)
        return;
    s.rf.session_running = running;
    if (running)
        return;
    ++s.rf.sessions;
    const receive_session& add = s.rf.per_session;
    // The session's figures are added when it stops, not when it starts. The 16-bit counters wrap:
    // 65535 plus 2 gives 1.
    put_counter(s, 0, static_cast<std::uint16_t>(counter(s, 0) + add.packets));
    put_counter(s, 2, static_cast<std::uint16_t>(counter(s, 2) + add.failed_packets));
    put_bit_counter(s, total_bits_address, (bit_counter(s, total_bits_address) + add.bits) & bit_counter_mask);
    put_bit_counter(s, error_bits_address, (bit_counter(s, error_bits_address) + add.bit_errors) & bit_counter_mask);
}

}  // namespace

// Replaces both counts instead of adding to them; bits above the 24th are dropped.
void set_bit_counters(chip_state& s, std::uint32_t total, std::uint32_t errors)
{
    put_bit_counter(s, total_bits_address, total & bit_counter_mask);
    put_bit_counter(s, error_bits_address, errors & bit_counter_mask);
}

void set_packet_counters(chip_state& s, std::uint16_t total, std::uint16_t failed)
{
    put_counter(s, 0, total);
    put_counter(s, 2, failed);
}

bool receiver_on(const chip_state& s)
{
    // Every value but receiver_running counts as off.
    return s.xmem[receiver_control_address] == receiver_running;
}

std::uint32_t receiver_access_word(const chip_state& s)
{
    std::uint32_t word = 0;
    // The lowest address holds the least significant byte, so the loop starts at the top: bytes
    // 0x78, 0x56, 0x34, 0x12 give 0x12345678.
    for (int i = 3; i >= 0; --i)
        word = (word << 8) | s.xmem[access_word_address + i];
    return word;
}

int receiver_frequency_mhz(const chip_state& s)
{
    // The register holds the low byte of MHz + 30; the band's 79 channels fit in it.
    const unsigned first = (2402u + 30u) & 0xFFu;
    // The first channel's byte is 2432 & 0xFF = 0x80, so 0x80 means 2402 and 0xCE means 2480. A
    // byte below 0x80 wraps to a frequency above the band, for example 0x00 to 2530.
    return 2402 + static_cast<int>((s.xmem[receive_channel_address] - first) & 0xFFu);
}

namespace {

bool receiving_from(const chip_state& s, std::uint32_t access_word, int frequency_mhz)
{
    return receiver_on(s) && receiver_access_word(s) == access_word && receiver_frequency_mhz(s) == frequency_mhz;
}

}  // namespace

bool receive_bits(chip_state& s, std::uint32_t access_word, int frequency_mhz, std::uint32_t bits,
                  std::uint32_t errors)
{
    // A sender on another access word or frequency, or a receiver that is off, leaves the counters
    // untouched and gets false.
    if (!receiving_from(s, access_word, frequency_mhz))
        return false;
    put_bit_counter(s, total_bits_address, (bit_counter(s, total_bits_address) + bits) & bit_counter_mask);
    put_bit_counter(s, error_bits_address, (bit_counter(s, error_bits_address) + errors) & bit_counter_mask);
    return true;
}

bool receive_frames(chip_state& s, std::uint32_t access_word, int frequency_mhz, std::uint16_t received,
                    std::uint16_t failed)
{
    if (!receiving_from(s, access_word, frequency_mhz))
        return false;
    // The received count goes into the total whole, so it has to include the failed packets.
    put_counter(s, 0, static_cast<std::uint16_t>(counter(s, 0) + received));
    put_counter(s, 2, static_cast<std::uint16_t>(counter(s, 2) + failed));
    return true;
}

bool receive_le_frames(chip_state& s, int frequency_mhz, std::uint16_t received, std::uint16_t failed)
{
    constexpr int le_test_receiver = 2;
    // LE channels lie 2 MHz apart: channel 19 is 2440. The LE test state decides here; the
    // receiver control byte and the access word play no part.
    if (s.le_test != le_test_receiver || 2402 + 2 * static_cast<int>(s.le_channel) != frequency_mhz)
        return false;
    put_counter(s, 0, static_cast<std::uint16_t>(counter(s, 0) + received));
    put_counter(s, 2, static_cast<std::uint16_t>(counter(s, 2) + failed));
    // The LE count takes only good packets: 100 received with 3 failed adds 97 here but 100 to the
    // total above. The failed count must not exceed the received one.
    s.le_received_packets = static_cast<std::uint16_t>(s.le_received_packets + (received - failed));
    return true;
}

std::uint16_t read_rf_register(chip_state& s, std::uint16_t address)
{
    auto series = s.rf.register_series.find(address);
    // Each read uses up one prepared value and stores it in the register, so once the series is
    // empty later reads repeat its last value. This is why a read needs a mutable state.
    if (series != s.rf.register_series.end() && !series->second.empty()) {
        s.rf_registers[address] = series->second.front();
        series->second.pop_front();
    }
    const auto found = s.rf_registers.find(address);
    std::uint16_t value = found == s.rf_registers.end() ? 0 : found->second;
    if (address == thermal_register && s.rf.thermal.fitted) {
        const auto high = s.rf_registers.find(thermal_isw_high_register);
        // The code index takes bit 2 from bit 12 of the other register and bits 1 and 0 from bits
        // 7 and 6 of this one: 0x1000 there and 0x0040 here select code 5. The code replaces the
        // top four bits of the answer only; the stored register keeps its value.
        const unsigned isw = ((high != s.rf_registers.end() && (high->second & 0x1000) != 0) ? 4u : 0u) |
                             ((value >> 6) & 0x3u);
        value = static_cast<std::uint16_t>((value & 0x0FFF) | (s.rf.thermal.codes[isw] & 0x0F) << 12);
    }
    return value;
}

void note_xmem_write(chip_state& s, std::uint16_t address, const std::uint8_t* data, std::size_t count)
{
    s.rf.writes.push_back({write_space::xmem, address, byte_vector(data, data + count)});
    // The test is for coverage, so a longer write that starts before the control byte counts too.
    // follow_receiver reads XMemory, so the bytes must already be stored when this is called.
    if (address <= receiver_control_address && receiver_control_address < address + count)
        follow_receiver(s);
}

void note_register_write(chip_state& s, write_space space, std::uint16_t address, std::uint16_t value)
{
    byte_vector bytes;
    // Logged high byte first, as the value travels in the command.
    zvbttool::put_be16(bytes, value);
    s.rf.writes.push_back({space, address, std::move(bytes)});
}

void after_xmem_read(chip_state& s, std::size_t address, std::size_t count)
{
    // Both ends are compared, so a read of any one of the four counter bytes counts, while one
    // starting right behind them does not.
    const bool overlaps = address < packet_counter_address + 4u && address + count > packet_counter_address;
    if (!overlaps || !receiver_on(s))
        return;
    // The step comes after the read, so the host gets the old counts and sees the growth in its
    // next read.
    put_counter(s, 0, static_cast<std::uint16_t>(counter(s, 0) + s.rf.total_step));
    put_counter(s, 2, static_cast<std::uint16_t>(counter(s, 2) + s.rf.failed_step));
}

std::vector<std::pair<std::uint16_t, std::uint8_t>> xmem_writes(const chip_state& s)
{
    std::vector<std::pair<std::uint16_t, std::uint8_t>> out;
    for (const register_write& w : s.rf.writes) {
        if (w.space != write_space::xmem)
            continue;
        // A write of several bytes becomes one entry per byte at rising addresses, in the order of
        // the log.
        for (std::size_t i = 0; i < w.value.size(); ++i)
            out.emplace_back(static_cast<std::uint16_t>(w.address + i), w.value[i]);
    }
    return out;
}

void after_accepted_xmem_writes(controller& c, xmem_write_hook hook)
{
    // Takes the handler registered at this moment and wraps it, so the XMemory write command must
    // be installed first. A second call wraps the first, and the earlier hook then runs before the
    // later one.
    const command_handler write = c.handler(0xFC0A);
    c.set_handler(0xFC0A, [write, hook](controller& ctl, const hci_command& cmd) -> std::optional<byte_vector> {
        std::optional<byte_vector> answer = write(ctl, cmd);
        // The hook runs only on status 0, after the write took effect, with the address from the
        // first two parameters and the third byte. An accepted write therefore has to carry at
        // least three.
        if (answer && !answer->empty() && (*answer)[0] == ok)
            hook(ctl.chip(), zvbttool::be16(cmd.parameters, 0), cmd.parameters[2]);
        return answer;
    });
}

std::optional<test_link> golden_unit_link(const chip_state& s)
{
    const byte_vector& p = s.rf.test_mode;
    // The length is checked before the mode byte is read, because the stored parameters may still
    // be empty. It also covers the address, bytes 13 to 16, high first.
    if (!s.rf.test_mode_running || p.size() != test_mode_length || p[test_mode_mode_at] != golden_unit_link_mode)
        return std::nullopt;
    return test_link{p[test_mode_channel_at], zvbttool::be32(p, test_mode_address_at)};
}

void install_rf_commands(controller& c)
{
    // Test mode: 21 parameter bytes (mode, channels, packet type, payload,
    // address, ...); the chip keeps the last set.
    c.set_handler(0xFC02, [](controller& ctl, const hci_command& cmd) -> std::optional<byte_vector> {
        if (cmd.parameters.size() != test_mode_length)
            return byte_vector{hci_status_invalid_parameters};
        // A refused length returns before this, so the previous parameters and the count stay as
        // they were.
        ctl.chip().rf.test_mode = cmd.parameters;
        ctl.chip().rf.test_mode_running = true;
        ++ctl.chip().rf.test_mode_count;
        return byte_vector{ok};
    });
    // Audio loopback: mode, codec, data.
    c.set_handler(0xFC69, [](controller& ctl, const hci_command& cmd) -> std::optional<byte_vector> {
        // The support-FT calibration form: sub-command, argument, 0, value.
        if (cmd.parameters.size() == support_ft_length) {
            // The length alone tells the two forms apart. This one is only recorded and leaves the
            // last audio loopback settings as they are.
            ctl.chip().station_commands[0xFC69] = cmd.parameters;
            return byte_vector{ok};
        }
        if (cmd.parameters.size() != audio_loopback_length)
            return byte_vector{hci_status_invalid_parameters};
        ctl.chip().rf.audio_loopback = cmd.parameters;
        note_audio_command(ctl.chip(), cmd.parameters);
        return byte_vector{ok};
    });
}

}  // namespace zvsim::vdut
