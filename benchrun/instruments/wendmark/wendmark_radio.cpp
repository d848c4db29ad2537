// Board model 1's golden-unit radio: register scripts, reception and
// transmission by register writes, the packet counters, the gain state and the
// frequency-offset register.

#include <algorithm>
#include <vector>

#include "benchrun/instruments/wendmark/wendmark.h"
#include "zvbttool/base/byte_order.h"
#include "zvbttool/platform/sleep.h"
#include "zvbttool/transport/bt_channels.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::zvbtdev {
namespace {

// Golden-unit registers.
constexpr std::uint16_t reg_rx_reset = 0xB805;
constexpr std::uint16_t reg_rate_class = 0xB807;
constexpr std::uint16_t reg_type_code = 0xB81B;
constexpr std::uint16_t reg_edr_mode = 0xB87B;
constexpr std::uint16_t reg_length_high = 0xB816;
constexpr std::uint16_t reg_length_low = 0xB817;
constexpr std::uint16_t reg_channel = 0xBC22;
constexpr std::uint16_t reg_tx_enable_a = 0xBA07;
constexpr std::uint16_t reg_tx_enable_b = 0xBA0F;
constexpr std::uint16_t reg_tx_control = 0xBA23;
constexpr std::uint16_t reg_rx_control = 0xBA2B;
constexpr std::uint16_t reg_packet_counters = 0xB890;
constexpr std::uint16_t reg_gain = 0xB8B3;
constexpr std::uint16_t reg_frequency_offset = 0xB8B9;

constexpr std::uint8_t tx_enable = 0xF0;
constexpr std::uint8_t tx_start = 0x81;
constexpr std::uint8_t tx_halt = 0x80;
constexpr std::uint8_t tx_idle = 0x0C;
constexpr std::uint8_t rx_start = 0x82;
constexpr std::uint8_t rx_stop = 0x0C;
constexpr std::uint8_t edr_mode_bit = 0x08;
// The channel register holds the low byte of MHz + 30 (0x80 + channel index).
constexpr int channel_register_offset = 30;

// Reception is accepted one MHz higher than transmission: 2481 gives channel byte 0xCF, 2480 gives
// 0xCE.
constexpr int highest_rx_mhz = 2481;
constexpr int highest_tx_mhz = 2480;

// Must stay at 2 or more, because the first pass in wait_rx_packet can only take a baseline or
// restart the receiver, not succeed.
constexpr int wait_tries = 3;
constexpr std::uint32_t counter_restart_pause_ms = 100;
constexpr std::uint32_t counter_settle_ms = 10;

constexpr int rssi_unsupported = -99;
constexpr int rssi_no_packets = -4;
constexpr int failed = -1;
constexpr int frequency_read_failed = 99;
constexpr int fewest_frequency_tries = 8;
// Must stay above twice trimmed_each_end, or the average in measure_freq_offset would have nothing
// left to divide by.
constexpr std::size_t fewest_samples = 6;
constexpr std::size_t trimmed_each_end = 2;

// Only the low byte of the sum is kept: 2402 + 30 = 2432 = 0x980 gives 0x80, and 2480 gives 0xCE,
// which is channel index 78.
std::uint8_t channel_byte(int mhz) { return static_cast<std::uint8_t>((mhz + channel_register_offset) & 0xFF); }

// The frequency-offset register: 15-bit two's complement, low byte first, bit 7 of the second byte ignored.
int frequency_raw(std::uint8_t low, std::uint8_t high)
{
    // Bit 14 is the sign, so results run from -16384 to 16383. Bytes FF 7F make 0x7FFF, and
    // subtracting 0x8000 gives -1.
    const int value = ((high & 0x7F) << 8) | low;
    return (value & 0x4000) != 0 ? value - 0x8000 : value;
}

}  // namespace

bool CWendmark::write_register(std::uint16_t address, std::uint8_t value)
{
    // A missing link counts as a failed write, so callers that only write need no check of their
    // own.
    return link && link->writeXMem(address, 1, &value) == 0;
}

bool CWendmark::run_script(gu_script script, std::uint32_t k)
{
    // Stops at the first failed write. The registers already written keep their new values, so a
    // failed script leaves the unit partly set up.
    for (const auto& [address, value] : gu_script_writes(script, k))
        if (!write_register(address, value))
            return false;
    return true;
}

bool CWendmark::rf_init()
{
    if (!run_script(gu_script::rf_init, random_key))
        return false;
    // The script does not touch the receive control register, so the receiver is put into its
    // stopped state separately.
    return stop_rx();
}

bool CWendmark::init_rx(std::uint32_t address_word) { return run_script(gu_script::init_rx, address_word); }

// This script leaves rate class, type code, EDR mode, length, channel and transmit start
// unwritten. rf_start_tx supplies them, so it has to follow before anything is sent.
bool CWendmark::init_tx(std::uint32_t address_word)
{
    if (!run_script(gu_script::init_tx, address_word))
        return false;
    get_trace_printer()("[INFO] init_tx");
    return true;
}

bool CWendmark::start_rx(int mhz)
{
    if (mhz < first_channel_mhz || mhz > highest_rx_mhz)
        return false;
    // The receiver is started last, once the channel is set and the reset register cleared. A
    // failed write skips the ones after it.
    return write_register(reg_channel, channel_byte(mhz)) && write_register(reg_rx_reset, 0x00) &&
           write_register(reg_rx_control, rx_start);
}

bool CWendmark::stop_rx() { return write_register(reg_rx_control, rx_stop); }

bool CWendmark::rf_start_tx(int mhz, int packet_index, int, int, int)
{
    if (mhz < first_channel_mhz || mhz > highest_tx_mhz) {
        get_trace_printer()("[ERROR] rf_start_tx Parameter freq over range");
        return false;
    }
    // The lookup traces an unknown index itself.
    const bt_pkt_type packet = find_pkt_type_by_index(*this, packet_index);
    if (packet.index == bt_pkt_none_index)
        return false;
    // The payload length in bits sits above a fixed 6 in the low three bits. For 339 bytes this is
    // 2712 + 6 = 2718 = 0xA9E.
    const unsigned length_field = packet.payload_length * 8u + 6u;
    // The high length byte is payload_length >> 5, which equals length_field >> 8 because the
    // added 6 never carries: 339 >> 5 = 0x0A, beside a low byte of 0x9E. The packet description
    // and channel go out before the two enables, and the start command comes last, so transmission
    // does not begin with half-written settings.
    return write_register(reg_rate_class, packet.rate_class) &&
           write_register(reg_type_code, static_cast<std::uint8_t>(packet.type_code * 8 + 1)) &&
           write_register(reg_edr_mode, static_cast<std::uint8_t>(packet.edr_mode | edr_mode_bit)) &&
           write_register(reg_length_low, static_cast<std::uint8_t>(length_field & 0xFF)) &&
           write_register(reg_length_high, static_cast<std::uint8_t>(packet.payload_length >> 5)) &&
           write_register(reg_channel, channel_byte(mhz)) && write_register(reg_tx_enable_a, tx_enable) &&
           write_register(reg_tx_enable_b, tx_enable) && write_register(reg_tx_control, tx_start);
}

bool CWendmark::stop_tx()
{
    // Undoes rf_start_tx in reverse: enables off first, then the control register is halted and
    // finally set idle. The receiver is stopped on the way, so reception needs a new start_rx
    // afterwards. A failed write leaves the remaining steps undone.
    const bool stopped = write_register(reg_tx_enable_a, 0x00) && write_register(reg_tx_enable_b, 0x00) &&
                         write_register(reg_tx_control, tx_halt) && write_register(reg_rx_control, rx_stop) &&
                         write_register(reg_tx_control, tx_idle);
    if (!stopped)
        return false;
    get_trace_printer()("[INFO] stop_tx");
    return true;
}

// Detects reception by a change in the packet counter, not by its value. Reads of 7, 7, 9 take 7
// as baseline, restart the receiver on the second 7 and succeed on 9; reads of 0, 5 succeed on the
// second pass. With no change it gives up after three tries, about 300 ms when each one restarts
// the receiver.
bool CWendmark::wait_rx_packet()
{
    if (!link)
        return false;
    std::uint16_t remembered = 0;
    for (int attempt = 0; attempt < wait_tries; ++attempt) {
        byte_vector counters;
        if (link->readXMem(reg_packet_counters, 4, counters) != 0 || counters.size() != 4)
            return false;
        const std::uint16_t count = be16(counters, 0);
        if (count == remembered) {
            // Nothing arrived: restart the receiver and look again.
            platform::sleep_ms(counter_restart_pause_ms);
            if (!write_register(reg_rx_control, rx_start))
                return false;
            continue;
        }
        // A non-zero count on the first pass may be left from earlier packets, so it only becomes
        // the baseline for the next read.
        if (attempt > 0)
            return true;
        remembered = count;
        platform::sleep_ms(counter_settle_ms);
    }
    return false;
}

// Returns 0 and sets dbm on success; otherwise it returns one of the negative codes and leaves dbm
// untouched.
int CWendmark::Get_RSSI(int type, double& dbm)
{
    if (type != rssi_edr) {
        get_trace_printer()("[ERROR] wendmark only support EDR measurement");
        return rssi_unsupported;
    }
    // Besides waiting for fresh reception, this fails when there is no link, which is why link is
    // used below without a check.
    if (!wait_rx_packet())
        return rssi_no_packets;
    byte_vector gain_state;
    if (link->readXMem(reg_gain, 1, gain_state) != 0 || gain_state.size() != 1)
        return failed;
    // The top two bits select the delta and the low six are added to it: 0x4A gives lna 1 and vga
    // 10, so dbm is gu_cable_loss - (d1 + 10). Two bits cannot index past the four deltas.
    const int lna = gain_state[0] >> 6;
    const int vga = gain_state[0] & 0x3F;
    get_trace_printer()("[INFO] Get_RSSI LNA:%d, VGA:%d", lna, vga);
    int d0 = 0;
    int d1 = 0;
    int d2 = 0;
    if (!Get_Vga_Delta(d0, d1, d2)) {
        get_trace_printer()("Get_Vga_Delta() is Failed");
        return failed;
    }
    const int deltas[] = {d0 + vga, d1 + vga, d2 + vga, 0};
    dbm = gu_cable_loss - deltas[lna];
    return 0;
}

int CWendmark::measure_freq_offset(int reads, int& hz, bool& in_range)
{
    in_range = false;
    // Small requests are raised to eight tries, which allows two to be lost while still reaching
    // the six samples needed.
    const int tries = std::max(reads, fewest_frequency_tries);
    std::vector<float> samples;
    for (int attempt = 0; attempt < tries; ++attempt) {
        // A try without packets is used up, not repeated, so the loop stays bounded. A missing
        // link also ends here and finally returns failed.
        if (!wait_rx_packet())
            continue;
        byte_vector offset;
        if (link->readXMem(reg_frequency_offset, 2, offset) != 0 || offset.size() != 2)
            return frequency_read_failed;
        // An all-zero register is taken as no reading and is kept out of the average.
        if (offset[0] == 0 && offset[1] == 0)
            continue;
        const float raw = static_cast<float>(frequency_raw(offset[0], offset[1]));
        // Scales to kHz, applies the gain and offset correction, then converts to Hz: raw 100
        // gives 12.207, then 16.064 - 4.5 = 11.564, so about 11564 Hz.
        samples.push_back(((raw * 1000.0f / 8192.0f) * 1.316f - 4.5f) * 1000.0f);
    }
    if (samples.size() < fewest_samples)
        return failed;
    std::sort(samples.begin(), samples.end());
    float sum = 0.0f;
    // After sorting, the two lowest and two highest samples are dropped so that outliers do not
    // pull the mean. With six samples only the middle two count.
    for (std::size_t i = trimmed_each_end; i < samples.size() - trimmed_each_end; ++i)
        sum += samples[i];
    const float average = sum / static_cast<float>(samples.size() - 2 * trimmed_each_end);
    hz = static_cast<int>(average);
    get_trace_printer()(" retFreq : %d", hz);
    return 0;
}

}  // namespace zvbttool::zvbtdev
