// Board model 2.5: the operations it changes and the ones it adds to model 2.

#include "benchrun/instruments/wendmark/wendmark2_5.h"

#include <cmath>

#include "benchrun/instruments/links/station_gpio.h"
#include "zvbttool/base/byte_order.h"
#include "zvbttool/transport/bt_channels.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::zvbtdev {
namespace {

// Changes model 2's radio operations for a board whose golden unit can transmit and whose receive
// path has a switched attenuator. For sending, init_tx stores the address word, rf_start_tx turns
// a packet index into a test-mode command, GU_QUERY_TX_STATUS asks for the end, and stop_rx or
// stop_tx leaves both test modes. RSSI, frequency offset and DEVM readings first switch the
// attenuator through SetGPIO, then need wait_rx_packet to see traffic, and only then read XMemory.
// The address word, cable loss, calibration and link are the base class's members, shared with
// model 2's code.
constexpr const char* model_2_5_body = "kw6301_SPK02";
constexpr std::uint8_t edr_rate_class = 2;

constexpr std::uint16_t opcode_query_tx_status = 0xFC74;

constexpr std::uint16_t packet_counter_address = 0xB890;
constexpr std::uint16_t devm_address = 0xB688;
constexpr int devm_reads = 10;
constexpr int rssi_ble_level = 4;
constexpr int rssi_edr_level = 2;
constexpr int model_2_5_rssi_step = 4;
constexpr double no_value = -99.99;
constexpr double no_devm = 99.0;

// The attenuator's pin levels for level 2, 4 and 6.
std::uint32_t attenuator_levels(int level)
{
    // Each value may use only bits of attenuator_pins (0x1340): 0x300 is bits 8 and 9, 0x240 bits
    // 6 and 9, 0x1040 bits 6 and 12. Zero means there is no such level, and set_attenuation relies
    // on it.
    switch (level) {
    case 2:
        return 0x300;
    case 4:
        return 0x240;
    case 6:
        return 0x1040;
    default:
        return 0;
    }
}

// The average is in dB below 100 %, so a larger reading means a smaller error: 0 gives 100 %, 20
// gives 10 %, and 31, the highest five-bit value, about 2.8 %.
double devm_percent(int average) { return 100.0 * std::pow(10.0, -average / 20.0); }

}  // namespace

wendmark2_5::wendmark2_5(handle<devbase_type> link_)
    : wendmark2(model_id, gu_block_model::model_2_5, model_2_5_body, std::move(link_))
{
}

handle<wendmark2_5> make_wendmark2_5(handle<devbase_type> link)
{
    return handle<wendmark2_5>(new wendmark2_5(std::move(link)));
}

bool wendmark2_5::SetGPIO(std::uint32_t pin_mask, std::uint32_t pin_levels, std::uint32_t pin_mask2)
{
    return wendmark2::SetGPIO(pin_mask, pin_levels, pin_mask2);
}

bool wendmark2_5::GetP31Level(bool& level)
{
    if (!attached())
        return false;
    return wendmark2::GetP31Level(level);
}

// ---- the golden unit's transmitter ------------------------------------------------------

bool wendmark2_5::init_tx(std::uint32_t word)
{
    // This is the same member init_rx writes, so the later of the two calls sets the word for both
    // start_rx and rf_start_tx. No command goes out here.
    address_word = word;
    return true;
}

bool wendmark2_5::rf_start_tx(int mhz, int packet_index, int flag, int power_level, int packet_count)
{
    const bt_pkt_type row = find_pkt_type_by_index(*this, packet_index);
    // An index without a row comes back as the none row; it is refused before anything is sent.
    if (row.index == bt_pkt_none_index) {
        get_trace_printer()("[ERROR] Undefined BT Packet Type");
        return false;
    }
    gu_tx_test_params params;
    params.address_word = address_word;
    // Channels count in 1 MHz steps: 2441 MHz is 39, which wire_channel later sends as 0xA7.
    params.channel = mhz - first_channel_mhz;
    params.edr = row.rate_class == edr_rate_class;
    params.type_code = row.type_code;
    params.edr_mode = row.edr_mode;
    params.payload_length = row.payload_length;
    params.flag = flag != 0;
    // The command has one byte for the power level and two for the packet count, so callers must
    // stay within 0 to 255 and 0 to 65535; higher bits are cut off.
    params.power_level = static_cast<std::uint8_t>(power_level);
    params.packet_count = static_cast<std::uint16_t>(packet_count);
    if (!gu_force_into_tx_test_mode(params)) {
        get_trace_printer()("[ERROR] force_into_tx mode");
        return false;
    }
    return true;
}

bool wendmark2_5::stop_rx()
{
    // A failure here returns before the transmit mode is left, so a caller that gets false must
    // assume either mode may still be on. Model 2's rf_init calls this override too, and so also
    // ends a transmission.
    if (!gu_leave_rx_test_mode()) {
        get_trace_printer()("[ERROR] leave rx mode Fail");
        return false;
    }
    if (!gu_leave_tx_test_mode()) {
        get_trace_printer()("[ERROR] leave Tx mode Fail");
        return false;
    }
    return true;
}

// The qualified name bypasses virtual dispatch: a class derived from this one that overrides
// stop_rx must override stop_tx as well.
bool wendmark2_5::stop_tx() { return wendmark2_5::stop_rx(); }

bool wendmark2_5::GU_QUERY_TX_STATUS(bool& done)
{
    if (!attached()) {
        get_trace_printer()("[ERROR] GU_QUERY_TX_STATUS Handle not alive");
        return false;
    }
    // The bytes are 74 FC 00: the opcode low byte first, then a parameter length of zero. It is
    // not sent through gu_command because that returns only success, while the answer here is in
    // the reply's second byte.
    const std::uint8_t command[] = {static_cast<std::uint8_t>(opcode_query_tx_status & 0xFF),
                                    static_cast<std::uint8_t>(opcode_query_tx_status >> 8), 0x00};
    const byte_vector reply = link->sendCmd(command, sizeof command, gu_command_timeout_ms);
    if (reply.size() < 2) {
        get_trace_printer()("[ERROR] GU_QUERY_TX_STATUS HCI return error");
        return false;
    }
    if (reply[0] != 0) {
        get_trace_printer()("[ERROR] GU_QUERY_TX_STATUS HCI status error");
        return false;
    }
    // Zero in the second byte means finished. On the failing paths above, done keeps the caller's
    // value.
    done = reply[1] == 0;
    return true;
}

// ---- the golden unit's receiver -------------------------------------------------------------

void wendmark2_5::note_packet_counts(int total, int failed, int remembered_total)
{
    get_trace_printer()("totalpkt: %d, failpkt :%d, oldpkt:%d ", total, failed, remembered_total);
}

int wendmark2_5::Get_RSSI(int type, double& dbm)
{
    const bool ble = type == rssi_ble;
    const int level = ble ? rssi_ble_level : rssi_edr_level;
    // The level has to be switched before packets are counted and the gain is read, because the
    // BLE table below is chosen by that same level.
    if (!set_attenuation(level))
        return -1;
    if (!wait_rx_packet())
        return -4;
    int sum = 0;
    // Model 2.5 adds 4 to the gain byte where model 2 adds 7. A steady byte of 60 gives -6400 a
    // read, a sum of -64000 and x = -6400; the divisor 10 has to match the reads in read_rssi_sum.
    if (!read_rssi_sum(model_2_5_rssi_step, sum))
        return -1;
    const double x = sum / 10.0;
    get_trace_printer()("rssi_avg: %.2f", x);
    // From here a failed conversion leaves -99.99 in dbm; the earlier failures leave it untouched.
    dbm = no_value;
    double db = no_value;
    if (ble) {
        if (!ble_rssi_from_table(cal, level, x, db)) {
            get_trace_printer()("calculate_rf_ble_rssi Fail");
            return -1;
        }
    } else if (!rssi_from_table(cal, x, db)) {
        get_trace_printer()("calculate_rf_rssi Fail");
        return -1;
    }
    dbm = db + gu_cable_loss;
    return 0;
}

int wendmark2_5::measure_freq_offset(int reads, int& hz, bool& in_range)
{
    if (!set_attenuation(rssi_edr_level))
        return -1;
    return wendmark2::measure_freq_offset(reads, hz, in_range);
}

int wendmark2_5::measure_devm(double& peak_percent, double& rms_percent)
{
    // Set first, so that any failure below, even halfway through the reads, leaves 99 in both
    // results.
    peak_percent = rms_percent = no_devm;
    if (!set_attenuation(rssi_edr_level))
        return -1;
    if (!wait_rx_packet())
        return -4;
    int rms_sum = 0;
    int peak_sum = 0;
    for (int i = 0; i < devm_reads; ++i) {
        byte_vector word;
        // No null check is needed: wait_rx_packet has already returned false for an empty link.
        if (link->readXMem(devm_address, 4, word) != 0)
            return -1;
        // RMS is in the lowest five bits and the peak in the next five. Bytes 00 00 01 F9 give
        // 0x1F9, so RMS 25 and peak 15, or about 5.62 % and 17.78 %.
        const std::uint32_t w = be32(word, 0);
        const int rms = static_cast<int>(w & 0x1F);
        const int peak = static_cast<int>((w >> 5) & 0x1F);
        rms_sum += rms;
        peak_sum += peak;
        get_trace_printer()("DEVM i:%d RMS:%d PEAK:%d", i, rms, peak);
    }
    // Integer division drops the fraction before the conversion: a sum of 257 counts as 25.
    const int rms_average = rms_sum / devm_reads;
    const int peak_average = peak_sum / devm_reads;
    rms_percent = devm_percent(rms_average);
    peak_percent = devm_percent(peak_average);
    get_trace_printer()("RMS: %d (%.2f%%)", rms_average, rms_percent);
    get_trace_printer()("PEAK: %d (%.2f%%)", peak_average, peak_percent);
    return 0;
}

int wendmark2_5::get_packet_counts(int& total, int& failed)
{
    total = failed = 0;
    byte_vector counters;
    if (!link || link->readXMem(packet_counter_address, 4, counters) != 0)
        return -1;
    total = be16(counters, 0);
    failed = be16(counters, 2);
    get_trace_printer()("Total_pkt: %d, Fail_pkt :%d", total, failed);
    return 0;
}

// ---- the attenuator -----------------------------------------------------------------------------

bool wendmark2_5::set_attenuation(int level)
{
    const std::uint32_t levels = attenuator_levels(level);
    // An unknown level fails here, before any pin changes.
    if (levels == 0)
        return false;
    // All four pins are in the mask, so those the new level does not raise are written low instead
    // of keeping the previous level's state.
    return SetGPIO(attenuator_pins, levels, attenuator_pins);
}

std::vector<double> wendmark2_5::get_attenuation_list(bool ble) { return attenuation_list(cal, ble); }

int wendmark2_5::attenuation_level_of(bool ble, double db)
{
    // The match is exact, so a value between two rows gives -1 and not the nearest level.
    return find_attenuation_exact(cal, ble, db).attenuator_level;
}

// Power levels are looked up in the non-BLE table only.
int wendmark2_5::power_level_of(double db) { return find_attenuation_exact(cal, false, db).power_level; }

gu_attenuation wendmark2_5::get_attenuation_levels(gu_attenuation& out, bool ble, double db)
{
    out = find_attenuation_above(cal, ble, db);
    return out;
}

// ---- LE test commands ------------------------------------------------------------------------------

bool wendmark2_5::start_ble_tx_test(int channel, int length, int payload, std::uint64_t timeout_ms)
{
    if (!link)
        return false;
    // The LE test counts channels in 2 MHz steps, unlike rf_start_tx: 2440 MHz is channel 19 here.
    // Each argument is cut to one byte.
    return link->leTransmitterTest(static_cast<std::uint8_t>(channel), static_cast<std::uint8_t>(length),
                                   static_cast<std::uint8_t>(payload), timeout_ms) == 0;
}

bool wendmark2_5::start_ble_rx_test(int channel, std::uint64_t timeout_ms)
{
    if (!link)
        return false;
    return link->leReceiverTest(static_cast<std::uint8_t>(channel), timeout_ms) == 0;
}

bool wendmark2_5::end_ble_test(std::uint16_t& packet_count, std::uint64_t timeout_ms)
{
    // Cleared first, so a board without a link reports no packets along with false.
    packet_count = 0;
    if (!link)
        return false;
    return link->leTestEnd(packet_count, timeout_ms) == 0;
}

}  // namespace zvbttool::zvbtdev
