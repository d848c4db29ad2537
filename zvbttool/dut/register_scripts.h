#pragma once
// The DUT register scripts: ordered lists of text lines in the small command
// language that puts a chip's baseband and radio into a test configuration.
//
// Line language (tokens as zvbttool::parser splits them; T1, T2 the first two):
//   ">cmd mwx ADDR LEN VALUE"  write one XMemory byte (LEN must be 1);
//   ">cmd mwrr REG VALUE"      write an RF register; both operands are written
//                              with their two bytes exchanged ("0x1e00 0xa1dc"
//                              is register 0x001E, value 0xDCA1);
//   "#Wait MS"                 sleep MS milliseconds (decimal, a fraction is
//                              truncated; a negative value does not wait);
//   any other ">" command word is reported with two warnings and skipped;
//   every other line is a comment.
// Operands of mwx and mwrr are hexadecimal, "0x" optional, below 0x10000;
// tokens after the last operand are ignored. The command word is examined
// before the wait keyword, so "#Wait mwx ..." writes.
//
// The eleven named scripts are constant text compiled into the library; their
// line lists are built once, on first use, and shared by every thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "zvbttool/transport/devbase.h"

namespace zvbttool::zvbtdev {

using script_lines = std::vector<std::string>;

// The named scripts, in the order of their table.
enum class register_script {
    register_script_DAAD_LoopBack_DRV_BT,
    register_script_Analog_Loopback_Drv_BT,
    register_script_RF_Loopback_PL3_BT,
    register_script_BB_kw6301_RF_loopback_vodx_3DH5,
    register_script_DAAD_LoopBack_BT_back,
    register_script_Analog_LoopBack_BT_back,
    register_script_RF_LoopBack_BT_back,
    register_script_RF_SYNZ_Init_2400_BT,
    register_script_RF_SYNZ_Init_2480_BT,
    register_script_RF_SYNZ_Setting_BT,
    register_script_RF_SYNZ_Back_BT,
};
inline constexpr std::size_t register_script_count = 11;

// The script's name, as its error line gives it ("RF_SYNZ_Setting_BT").
const char* register_script_name(register_script script) noexcept;
// The script's lines; the lists are built on the first call, thread-safely,
// and never change afterwards.
const script_lines& register_script_lines(register_script script);

// Runs the lines in order on the DUT's link: true when every line ran, false
// at the first failing line (nothing after it is sent; what was written stays).
[[nodiscard]] bool run_register_script(const script_lines& lines, devbase_type& dut);

// Runs a named script; on failure traces "[ERROR] <name> script" and answers false.
[[nodiscard]] bool run_named_register_script(register_script script, devbase_type& dut);

}  // namespace zvbttool::zvbtdev
