/*
 * Turns one timed packet transmission into a bit error rate and a frame error rate. ber_test
 * clears the record, looks up the packet type, sets up the link when asked and hands over to
 * measure, which takes one snapshot of the DUT's counters before the transmission and another once
 * both ends have been stopped. A refusal inside measure goes through stop_both, which orders both
 * ends to stop. The rates come only from the differences of the two snapshots. A call without
 * first relies on an earlier call having set up the same link.
 */
#include "benchrun/items/calibration/ber_test.h"

#include <cmath>
#include <iterator>

#include "zvbttool/platform/sleep.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {
namespace {

// name, EDR, rate, payload bytes
constexpr ber_packet_type packet_types[] = {
    {"1DM1", 0, 0, 17},
    {"1DH1", 0, 0, 27},
    {"1DM3", 0, 0, 121},
    {"1DM5", 0, 0, 224},
    {"1DH5", 0, 0, 339},
    {"2DH1", 1, 1, 54},
    {"2DH3", 1, 1, 367},
    {"2DH5", 1, 1, 679},
    {"3DH1", 1, 2, 83},
    {"3DH3", 1, 2, 552},
    {"3DH5", 1, 2, 1021},
};
static_assert(std::size(packet_types) == 11);

constexpr std::uint16_t total_bits_address = 0xB888;
constexpr std::uint16_t error_bits_address = 0xB88C;
constexpr std::uint32_t counter_reply_bytes = 4;
constexpr std::uint32_t counter_modulus_mask = 0xFFFFFF;   // the bit counters are 24 bits wide
constexpr std::uint32_t packet_modulus_mask = 0xFFFF;      // the packet counters 16
constexpr std::uint32_t transmission_ms = 150;
// Below 28 counted packets the frame error rate is taken over 30 expected frames, so that packets
// which never arrived count as errors too.
constexpr int fewest_expected_frames = 28;
constexpr int expected_frames_when_few = 30;
constexpr double bits_per_byte = 0.125;

// Reads one bit counter over XMemory, where status 0 means success. The first of the four reply
// bytes is left out and the other three are joined high byte first: 00 01 02 03 gives 0x010203, or
// 66051. The value is untouched on failure.
bool read_counter(calibration_context& ctx, std::uint16_t address, const char* name, std::uint32_t& value)
{
    byte_vector bytes;
    const int status = ctx.dut->readXMem(address, counter_reply_bytes, bytes);
    ctx.last_error.code = status;
    if (status != 0) {
        get_trace_printer()("[ERROR] read %s Failed!", name);
        ctx.last_error.failed = true;
        return false;
    }
    if (bytes.size() != counter_reply_bytes) {
        get_trace_printer()("[ERROR] read %s: %zu bytes, %u expected", name, bytes.size(), counter_reply_bytes);
        return false;
    }
    value = (static_cast<std::uint32_t>(bytes[1]) << 16) | (static_cast<std::uint32_t>(bytes[2]) << 8) | bytes[3];
    get_trace_printer()("[INFO] BER : %s : %d", name, static_cast<int>(value));
    return true;
}

// One snapshot of the free-running counters. A single value means nothing by itself, since the
// counters are not cleared before a measurement.
struct counters {
    std::uint32_t packets = 0;
    std::uint32_t failed = 0;
    std::uint32_t bits = 0;
    std::uint32_t bit_errors = 0;
};

// Unlike readXMem, getpktcount reports success with 1, so the comparison must not be turned into a
// test for zero.
bool read_counters(calibration_context& ctx, counters& c)
{
    if (ctx.dut->getpktcount(&c.packets, &c.failed) != 1) {
        get_trace_printer()("[ERROR] getpktcount Failed!");
        return false;
    }
    if (!read_ber_counters(ctx, c.bits, c.bit_errors)) {
        get_trace_printer()("[ERROR] getberres command Failed!");
        return false;
    }
    return true;
}

// The refusals between the set-up and the final counters stop both ends.
bool stop_both(calibration_context& ctx)
{
    (void)ctx.dut->stop_rx();
    (void)ctx.board->stop_tx();
    ctx.last_error.failed = true;
    return false;
}

// Order matters here: the receiver is stopped before the first snapshot so that the counters rest
// while they are read, and it listens before the board sends, so the first packets are not missed.
// On false, either end may still be running and the caller has to stop both.
bool measure(calibration_context& ctx, const rx_verify_result& record, const ber_packet_type& type, counters& before,
             counters& after)
{
    if (!ctx.dut->stop_rx()) {
        get_trace_printer()("[ERROR] stop_rx Failed!");
        return false;
    }
    if (!read_counters(ctx, before))
        return false;
    if (!ctx.dut->start_rx(record.frequency, type.edr, type.rate)) {
        get_trace_printer()("[ERROR] DUT start_rx Failed!");
        return false;
    }
    // The board takes its own packet index, found from the test name, while the DUT is set by the
    // EDR flag and rate of the table row.
    const zvbtdev::bt_pkt_type gu_type = zvbtdev::test_board_pkt_type(*ctx.board, record.test_name);
    if (!ctx.board->rf_start_tx(record.frequency, gu_type.index, 1, 0, 0)) {
        get_trace_printer()("[ERROR] WENDMARK start_tx Failed!");
        return false;
    }
    platform::sleep_ms(transmission_ms);
    if (!ctx.dut->stop_rx()) {
        get_trace_printer()("[ERROR] stop_rx Failed!");
        return false;
    }
    if (!ctx.board->stop_tx()) {
        get_trace_printer()("[ERROR] stop_tx Failed!");
        return false;
    }
    // Both ends have stopped by now, so the packet and bit counters, read one after the other,
    // belong to the same set of packets.
    return read_counters(ctx, after);
}

}  // namespace

const ber_packet_type* find_ber_packet_type(const std::string& name)
{
    for (const ber_packet_type& row : packet_types)
        if (iequals(row.name, name))
            return &row;
    return nullptr;
}

// The error counter is read only when the total could be read; otherwise error_bits keeps the
// caller's value.
bool read_ber_counters(calibration_context& ctx, std::uint32_t& total_bits, std::uint32_t& error_bits)
{
    return read_counter(ctx, total_bits_address, "count_total_bits", total_bits) &&
           read_counter(ctx, error_bits_address, "count_error_bits", error_bits);
}

bool ber_test(calibration_context& ctx, rx_verify_result& record, bool first)
{
    // Clearing the results before the first check keeps a refused test from showing the numbers of
    // an earlier one.
    clear_last_error(ctx);
    record.bit_count = 0;
    record.bit_errors = 0;
    record.ber = 0.0;
    record.packets_worth = 0;
    record.packet_count = 0;
    record.packet_errors = 0;
    record.fer = 0.0;
    record.packets_received = 0;
    const ber_packet_type* type = find_ber_packet_type(record.test_name);
    if (type == nullptr) {
        get_trace_printer()("[ERROR] Unknow test type :%s", record.test_name.c_str());
        return fail_with(ctx, 0);
    }
    if (!has_devices(ctx, true, false))
        return false;
    // Both ends must get the same key, so it is drawn once and passed to each. Nothing is
    // transmitting or receiving for this test yet, hence the plain failure without stop_both.
    if (first) {
        const std::uint32_t sync = ctx.board->get_random_key();
        if (!ctx.board->init_tx(sync)) {
            get_trace_printer()("[ERROR] WENDMARK init_tx Failed!");
            return fail_with(ctx, 0);
        }
        if (!ctx.dut->init_rx(sync)) {
            get_trace_printer()("[ERROR] DUT init_rx Failed!");
            return fail_with(ctx, 0);
        }
    }
    counters before;
    counters after;
    if (!measure(ctx, record, *type, before, after))
        return stop_both(ctx);

    // Differences of free-running counters; the bit counters wrap at 2^24, the packet counters at 2^16.
    const auto t = static_cast<int>((after.bits - before.bits) & counter_modulus_mask);
    // The unsigned subtraction followed by the mask gives the right count across one wrap:
    // 0xFFFFF0 before and 0x000010 after give 0x20, or 32 bits.
    const auto e = static_cast<int>((after.bit_errors - before.bit_errors) & counter_modulus_mask);
    const auto r = static_cast<int>((after.packets - before.packets) & packet_modulus_mask);
    const auto f = static_cast<int>((after.failed - before.failed) & packet_modulus_mask);
    // The masked differences cannot be negative, so this catches zero. It also guards the division
    // by t below. The raw counts are kept in the record for diagnosis while both rates stay 0.
    if (r <= 0 || t <= 0) {
        get_trace_printer()("[ERROR] BER total:%.2f err:%.2f / FER total:%.2f err:%.2f", static_cast<double>(t),
                            static_cast<double>(e), static_cast<double>(r), static_cast<double>(f));
        record.bit_count = t;
        record.bit_errors = e;
        record.packet_count = r;
        record.packet_errors = f;
        return fail_with(ctx, no_signal_code);
    }
    const double ber = static_cast<double>(e) / t * 100.0;
    get_trace_printer()("[INFO] BER : TOTAL:%.2f / ERROR:%.2f / RES:%.2f%%", static_cast<double>(t),
                        static_cast<double>(e), ber);
    const int n = r < fewest_expected_frames ? expected_frames_when_few : r;
    // Missing frames (n - r) and failed ones (f) both count. With r = 25 and f = 1, n becomes 30
    // and the rate is (5 + 1) / 30 = 20%; with r = 40 and f = 2, n is 40 and the rate is 5%.
    const double fer = static_cast<double>(n - r + f) / n * 100.0;
    get_trace_printer()("[INFO] FER : TOTAL:%.2f / ERROR:%.2f / RES:%.2f%%", static_cast<double>(n),
                        static_cast<double>(f), fer);
    record.bit_count = t;
    record.bit_errors = e;
    record.ber = ber;
    // The number of whole payloads that the counted bits would fill: 6480 bits are 810 bytes,
    // which is 30 packets of the 27-byte 1DH1.
    record.packets_worth = static_cast<int>(std::trunc(t * bits_per_byte / type->payload_bytes));
    record.packet_count = r;
    record.packets_received = r;
    record.packet_errors = f;
    record.fer = fer;
    return true;
}

}  // namespace zvbttool::benchrun
