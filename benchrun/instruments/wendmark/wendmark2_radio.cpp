// Board model 2's golden unit: its receive and transmit test modes, the packet
// counters, RSSI and frequency-offset readings, and the pairing test.

#include <string>

#include "benchrun/base/conversions.h"
#include "benchrun/instruments/wendmark/ssp_pairing.h"
#include "benchrun/instruments/wendmark/wendmark2.h"
#include "zvbttool/base/byte_order.h"
#include "zvbttool/platform/sleep.h"
#include "zvbttool/transport/bt_channels.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::zvbtdev {
namespace {

// Drives model 2's golden unit as a receiver and turns its raw registers into RSSI and frequency
// offset. init_rx stores the address word, start_rx sends it with the channel through gu_command,
// and stop_rx ends the mode. The readings depend on wait_rx_packet, which proves from the packet
// counters that traffic is arriving, before they read XMemory and apply the board's calibration.
// Model 2.5 reuses these methods and replaces some of the virtual ones they call, so a change here
// reaches both boards.
constexpr std::uint16_t opcode_rx_test_mode = 0xFC70;
constexpr std::uint16_t opcode_leave_rx_test_mode = 0xFC71;
constexpr std::uint16_t opcode_tx_test_mode = 0xFC72;
constexpr std::uint16_t opcode_leave_tx_test_mode = 0xFC73;
constexpr std::uint8_t channel_flag = 0x80;
constexpr int highest_rx_mhz = 2481;

constexpr std::uint16_t packet_counter_address = 0xB890;
constexpr std::uint16_t receiver_control_address = 0xBA2B;
constexpr std::uint8_t receiver_running = 0x82;
constexpr int packet_tries = 3;
constexpr std::uint32_t counter_still_ms = 100;
constexpr std::uint32_t counter_moved_ms = 10;

constexpr std::uint16_t gain_address = 0xB8B3;
constexpr std::uint16_t frequency_offset_address = 0xB672;
constexpr int rssi_reads = 10;
constexpr int model_2_rssi_step = 7;

// Adding 0x80 sets the top bit of the channel byte: channel 0 goes out as 0x80 and 39 as 0xA7. It
// works as a flag only while the channel is below 128.
std::uint8_t wire_channel(int channel) { return static_cast<std::uint8_t>(channel + channel_flag); }

}  // namespace

// ---- test-mode commands --------------------------------------------------------------------

bool wendmark2::gu_command(std::uint16_t opcode, const byte_vector& parameters, const char* trace_name)
{
    // This check is what allows link to be used below without another test.
    if (!attached()) {
        get_trace_printer()("[ERROR] %s Handle not alive", trace_name);
        return false;
    }
    byte_vector command;
    // The layout is the opcode low byte first, a one-byte parameter count, then the parameters.
    // Leaving receive mode is 71 FC 00, while entering it starts 70 FC 07. The count byte limits
    // the parameters to 255 bytes.
    put_le16(command, opcode);
    command.push_back(static_cast<std::uint8_t>(parameters.size()));
    command.insert(command.end(), parameters.begin(), parameters.end());
    const byte_vector reply = link->sendCmd(command.data(), command.size(), gu_command_timeout_ms);
    // Emptiness has to be ruled out before the status in reply[0] is read; any status but zero is
    // a refusal.
    if (reply.empty()) {
        get_trace_printer()("[ERROR] %s HCI return error", trace_name);
        return false;
    }
    if (reply[0] != 0) {
        get_trace_printer()("[ERROR] %s HCI status error", trace_name);
        return false;
    }
    return true;
}

bool wendmark2::gu_force_into_rx_test_mode(const gu_rx_test_params& params)
{
    // Seven bytes in fixed order: the address word low byte first, channel, rate, flag. The word
    // 0x11223344 goes out as 44 33 22 11.
    byte_vector p;
    put_le32(p, params.address_word);
    p.push_back(wire_channel(params.channel));
    p.push_back(params.edr ? 2 : 1);
    p.push_back(params.flag ? 1 : 0);
    return gu_command(opcode_rx_test_mode, p, "GU_FORCE_INTO_RX_TEST_MODE");
}

bool wendmark2::gu_leave_rx_test_mode() { return gu_command(opcode_leave_rx_test_mode, {}, "GU_LEAVE_RX_TEST_MODE"); }

bool wendmark2::gu_force_into_tx_test_mode(const gu_tx_test_params& params)
{
    // Fourteen bytes in fixed order, with the multi-byte fields low byte first; a payload length
    // of 339 goes out as 53 01. Adding or moving a field changes what the golden unit reads in
    // every later one.
    byte_vector p;
    put_le32(p, params.address_word);
    p.push_back(wire_channel(params.channel));
    p.push_back(params.edr ? 2 : 1);
    p.push_back(params.type_code);
    p.push_back(params.edr_mode);
    put_le16(p, params.payload_length);
    p.push_back(params.flag ? 1 : 0);
    p.push_back(params.power_level);
    put_le16(p, params.packet_count);
    return gu_command(opcode_tx_test_mode, p, "GU_FORCE_INTO_TX_TEST_MODE");
}

bool wendmark2::gu_leave_tx_test_mode() { return gu_command(opcode_leave_tx_test_mode, {}, "GU_LEAVE_TX_TEST_MODE"); }

// ---- radio operations ------------------------------------------------------------------------

bool wendmark2::rf_init() { return stop_rx(); }

bool wendmark2::init_rx(std::uint32_t word)
{
    // Only stored; the golden unit gets it with the next start_rx, so a receiver already running
    // keeps its old word.
    address_word = word;
    return true;
}

bool wendmark2::start_rx(int mhz)
{
    // 2402 MHz becomes channel 0 and 2481 becomes 79. Anything outside returns false with no
    // command and no trace line.
    if (mhz < first_channel_mhz || mhz > highest_rx_mhz)
        return false;
    if (!gu_force_into_rx_test_mode({address_word, mhz - first_channel_mhz, true, true})) {
        get_trace_printer()("[ERROR] force_into_rx fail");
        return false;
    }
    return true;
}

bool wendmark2::stop_rx()
{
    if (!gu_leave_rx_test_mode()) {
        get_trace_printer()("[ERROR] leave rx mode Fail");
        return false;
    }
    return true;
}

bool wendmark2::stop_tx() { return gu_leave_tx_test_mode(); }

bool wendmark2::init_tx(std::uint32_t) { return false; }

bool wendmark2::rf_start_tx(int, int, int, int, int) { return false; }

void wendmark2::note_packet_counts(int, int, int) {}

bool wendmark2::wait_rx_packet()
{
    // Starting from zero makes a first total of 0 count as a receiver that stands still. Example:
    // reads of 120 total with 3 failed, then 150 with 3, succeed on the second try; 0 and then 50
    // with none failed also succeed on the second.
    int remembered_total = 0;
    int remembered_failed = 0;
    for (int attempt = 0; attempt < packet_tries; ++attempt) {
        byte_vector counters;
        if (!link || link->readXMem(packet_counter_address, 4, counters) != 0)
            return false;
        const int total = be16(counters, 0);
        const int failed = be16(counters, 2);
        note_packet_counts(total, failed, remembered_total);
        if (total == remembered_total) {
            // The receiver is not counting: start it again.
            platform::sleep_ms(counter_still_ms);
            const std::uint8_t run = receiver_running;
            if (link->writeXMem(receiver_control_address, 1, &run) != 0)
                return false;
            continue;
        }
        // The first non-zero total may come from earlier packets and proves nothing, so it only
        // becomes the baseline for the next read.
        if (attempt == 0) {
            remembered_total = total;
            remembered_failed = failed;
            platform::sleep_ms(counter_moved_ms);
            continue;
        }
        // The baseline is not moved after the first try, so a rise in failed packets still counts
        // against the last try.
        if (failed == remembered_failed)
            return true;
        get_trace_printer()("[ERROR]Has fail packet: Curr:%d, Last:%d", failed, remembered_failed);
    }
    return false;
}

bool wendmark2::read_rssi_sum(int step, int& sum)
{
    sum = 0;
    for (int i = 0; i < rssi_reads; ++i) {
        byte_vector gain;
        if (!link || link->readXMem(gain_address, 1, gain) != 0)
            return false;
        // The sum is in hundredths: a gain byte of 60 with step 7 gives -6700, and ten such reads
        // -67000. The arithmetic is done in int, so the byte cannot wrap.
        sum += -(gain[0] + step) * 100;
    }
    return true;
}

int wendmark2::Get_RSSI(int type, double& dbm)
{
    // The refusal has its own code, -99, apart from -4 for no packets and -1 for a failed read or
    // conversion.
    if (type != rssi_edr) {
        get_trace_printer()("[ERROR] wendmark2.15 only support EDR measurement");
        return -99;
    }
    if (!wait_rx_packet())
        return -4;
    int sum = 0;
    if (!read_rssi_sum(model_2_rssi_step, sum))
        return -1;
    const double x = sum / static_cast<double>(rssi_reads);
    get_trace_printer()("rssi_avg: %.2f", x);
    double db = 0.0;
    if (!rssi_from_table(cal, x, db)) {
        get_trace_printer()("calculate_rf_rssi %d Fail", static_cast<int>(x));
        return -1;
    }
    // dbm is written only here, so after any failure it still holds the caller's value.
    dbm = db + gu_cable_loss;
    return 0;
}

int wendmark2::measure_freq_offset(int reads, int& hz, bool& in_range)
{
    in_range = false;
    float sum = 0.0f;
    int samples = 0;
    for (int i = 0; i < reads; ++i) {
        // A try without good packets is skipped, not fatal; the average below divides by the
        // samples taken and not by reads.
        if (!wait_rx_packet())
            continue;
        byte_vector offset;
        // A failed read ends the whole measurement with 99, even if earlier tries gave samples.
        if (!link || link->readXMem(frequency_offset_address, 1, offset) != 0)
            return 99;
        // The byte is signed and counts 4 kHz steps: 0xFB is -5, or -20000 Hz.
        const float sample = static_cast<float>(static_cast<std::int8_t>(offset[0])) * 4.0f * 1000.0f;
        get_trace_printer()("[INFO] Freq: %.2f", static_cast<double>(sample));
        sum += sample;
        ++samples;
    }
    if (samples == 0) {
        // No try gave a sample: there is no average to correct.
        get_trace_printer()("[ERROR] calculate_freq_offset Fail");
        return -1;
    }
    const int avg = static_cast<int>(sum / static_cast<float>(samples));
    get_trace_printer()("[INFO] AVG FreqOff: %d Hz , times : %d", avg, reads);
    get_trace_printer()("[FREQ Range] low: %d, high: %d", cal.freq_low_measured, cal.freq_high_measured);
    double ideal = 0.0;
    // Both limits are exclusive: an average equal to either one takes the rough-offset branch.
    if (cal.freq_low_measured < avg && avg < cal.freq_high_measured) {
        get_trace_printer()("[INFO] Freq in valid range");
        in_range = true;
        if (!ideal_frequency(cal, avg, ideal)) {
            get_trace_printer()("[ERROR] calculate_freq_offset Fail");
            return -1;
        }
    } else {
        get_trace_printer()("[INFO] Freq not in valid range, add fixed offset");
        in_range = false;
        if (!attached()) {
            get_trace_printer()("[ERROR] get_rx_freq_offset Fail");
            return -1;
        }
        // Out of range is still a result: an average of 90000 with a rough offset of -3000 gives
        // 87000 and return code 0. Callers who care must look at in_range.
        ideal = static_cast<double>(cal.freq_rough_offset) + avg;
    }
    get_trace_printer()("real_freqHz : %d , ideal_freqHz : %.2f", avg, ideal);
    // A rough offset of the board's calibration block can put it beyond an int.
    if (!benchrun::int_holds_whole(ideal)) {
        get_trace_printer()("[ERROR] calculate_freq_offset Fail");
        return -1;
    }
    hz = static_cast<int>(ideal);
    get_trace_printer()("FreqOffset : %d Hz", hz);
    return 0;
}

// ---- pairing ------------------------------------------------------------------------------------

int wendmark2::rf_ssp_test(const byte_vector& bd_address)
{
    // The sequence gets a raw pointer; the board keeps its own reference to the link.
    return ssp_pairing_sequence(link.get(), bd_address);
}

}  // namespace zvbttool::zvbtdev
