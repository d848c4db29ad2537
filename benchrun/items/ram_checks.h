#pragma once
// The RAM checks of the system group: the DUT's SRAM written and read back
// through the chip's boot loader on the DUT's own port, borrowed from its
// HCI link for the length of the test.

#include <cstdint>
#include <string>
#include <vector>

#include "zvbttool/transport/flashport.h"
#include "zvbttool/transport/flashport_ram_test.h"

namespace zvbttool::benchrun {

class element_type;

// Results of the runner and the pattern test.
inline constexpr int ram_pass = -1;
inline constexpr int ram_difference = 0;
inline constexpr int ram_link_failure = 1;
inline constexpr int ram_no_dut = 97;

// Writes (write on) the pattern of the type block by block over the ranges
// and reads each block back; with write off reads only, expecting zeros. The
// first differing byte's address and the value read there go to the outs.
[[nodiscard]] int ram_pattern_test(int pattern_type, const std::vector<zvbtdev::flashport_ram::ram_range>& ranges,
                                   zvbtdev::flashport& link, bool write, std::uint16_t& error_address,
                                   std::uint8_t& error_value);

// Closes the group's DUT link, opens the boot loader on its port, clears the
// zero-fill area, checks that every range reads zeros, then runs the test
// mode's patterns; the DUT's HCI link is opened again on every way out.
[[nodiscard]] int run_ram_test(element_type& group, const std::string& test_mode, std::uint16_t& error_address,
                               std::uint8_t& error_value);

// Opens the group's DUT link again when the group has a DUT.
void reopen_dut_link(element_type& group);

}  // namespace zvbttool::benchrun
