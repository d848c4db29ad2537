#pragma once
// The receive quality test: the golden unit transmits test packets of one
// type on one frequency for 150 ms while the DUT receives them; the DUT's own
// bit and packet counters, read before and after, give the bit error rate
// and the frame error rate in percent. The counters run freely: the test
// works on differences, the 24-bit bit counters modulo 2^24.

#include <cstdint>

#include "benchrun/core/tester.h"
#include "benchrun/items/calibration/radio_common.h"

namespace zvbttool::benchrun {

// One packet type of the test: its receive mode and payload.
struct ber_packet_type {
    const char* name;
    std::uint8_t edr;
    std::uint8_t rate;            // 0 basic rate, 1 two, 2 three bits per symbol
    std::uint16_t payload_bytes;
};

// The first row whose name equals the name without regard to case; null when none does.
const ber_packet_type* find_ber_packet_type(const std::string& name);

// One measurement on record.frequency with the packets of record.test_name;
// first sets up the golden-unit link (board transmitter, DUT receiver) before it.
// True when both rates were computed; no packets or bits counted fail with 20.
[[nodiscard]] bool ber_test(calibration_context& ctx, rx_verify_result& record, bool first);

// The DUT's bit counters (XMemory 0xB888 total, 0xB88C errors; 24 bits each).
[[nodiscard]] bool read_ber_counters(calibration_context& ctx, std::uint32_t& total_bits, std::uint32_t& error_bits);

}  // namespace zvbttool::benchrun
