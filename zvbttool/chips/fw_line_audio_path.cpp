// Audio path hooks of the audio firmware lines: each sets the chip's codec
// and audio loopback through a fixed list of audio-loopback commands (vendor
// 0xFC69: mode, codec, data), in some hooks framed by RF register 0x0014
// (amplifier on/off), a pause and XMemory 0xA4F1.

#include <array>
#include <cstddef>
#include <iterator>

#include "zvbttool/chips/fw_line_hooks.h"
#include "zvbttool/dut/dutbase.h"
#include "zvbttool/platform/sleep.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::zvbtdev {
namespace {

// Plays a fixed list of codec commands for an audio hook. audio_path uses the hook as an index
// into audio_table, takes the left or right list, writes the amplifier register first if the row
// asks for it, sends the commands in order and ends with the row's tail. The lists are built at
// compile time, and a static_assert ties the row order to the hook numbers. The first failing step
// ends the hook, and steps already sent are not undone. No state is kept between hooks, so the
// caller has to pair an init with its finish.
struct audio_command {
    std::uint8_t mode;
    std::uint8_t codec;
    std::uint8_t data;
};

// A short list of commands, built at compile time from the shared sequences.
struct command_list {
    // Only the first count entries are real; the rest are zero commands that must not be sent. The
    // longest list in the table, line_in_amp_init, has 3 + 5 = 8 entries.
    std::array<audio_command, 10> at{};
    std::size_t count = 0;

    constexpr command_list() = default;
    // Nothing checks the capacity at run time, but for a constexpr list an eleventh command
    // indexes past the array and stops the build.
    constexpr command_list(std::initializer_list<audio_command> commands)
    {
        for (const audio_command& c : commands)
            at[count++] = c;
    }
    // Works on a copy, so the shared sequences stay unchanged. The left operand's commands come
    // first, and that is the order in which they are sent.
    constexpr command_list operator+(const command_list& more) const
    {
        command_list all = *this;
        for (std::size_t i = 0; i < more.count; ++i)
            all.at[all.count++] = more.at[i];
        return all;
    }
};

constexpr command_list open_path{{0x08, 0x20, 0xF1}, {0x08, 0x3F, 0x1D}, {0x09, 0x00, 0x00}};
// Addresses the same two codec values as the first two commands of open_path, with data 0x00 for
// 0x20 and 0x1C in place of 0x1D for 0x3F.
constexpr command_list close_path{{0x08, 0x20, 0x00}, {0x08, 0x3F, 0x1C}};
// Sends 0x3D with 0x00 ahead of the two closing commands, three commands in all.
constexpr command_list amp_close = command_list{{0x08, 0x3D, 0x00}} + close_path;

// What runs after the commands.
enum class audio_tail {
    audio_tail_none,
    audio_tail_clear,     // XMemory 0xA4F1 = 0x00
    audio_tail_amp_end,   // RF 0x0014 = 0x02BF; pause; XMemory 0xA4F1 = 0x00
    audio_tail_i2s_mark,  // jx7204 lines: XMemory 0xA4F1 = 0x9C
};

// One hook: whether RF 0x0014 = 0x0ABF comes first, its commands for the
// left and the right channel (the same list where the hook takes no side),
// and its closing steps.
struct audio_row {
    // Must equal the row's position in the table, because the lookup never searches for it.
    audio_hook hook;
    // Used only in the failure trace.
    const char* name;
    // A row with this set leaves the amplifier register at its on value; the audio_tail_amp_end
    // rows write the off value.
    bool amp_on;
    command_list left;
    command_list right;
    audio_tail tail;
};

using enum audio_hook;
using enum audio_tail;

// clang-format off
constexpr audio_row audio_table[] = {
    {audio_hook_single_mic_init, "single_mic_init", false, open_path, open_path, audio_tail_none},
    {audio_hook_single_mic_set_left_ch_stereo, "single_mic_set_left_ch_stereo", false,
     {{0x08, 0x34, 0x8A}},
     {{0x08, 0x22, 0x09}, {0x08, 0x34, 0x89}}, audio_tail_none},
    {audio_hook_single_mic_finish, "single_mic_finish", false, close_path, close_path, audio_tail_clear},
    {audio_hook_single_mic_amp_init, "single_mic_amp_init", true,
     {{0x08, 0x34, 0x8A}, {0x08, 0x3D, 0x34}},
     {{0x08, 0x34, 0x8A}, {0x08, 0x3D, 0x34}}, audio_tail_none},
    {audio_hook_single_mic_amp_set_left_ch_stereo, "single_mic_amp_set_left_ch_stereo", true,
     {{0x08, 0x34, 0x8A}, {0x08, 0x3D, 0x34}},
     {{0x08, 0x22, 0x09}, {0x08, 0x34, 0x89}, {0x08, 0x3D, 0x38}}, audio_tail_none},
    {audio_hook_single_mic_amp_finish, "single_mic_amp_finish", false, amp_close, amp_close, audio_tail_amp_end},
    {audio_hook_dual_mic_init, "dual_mic_init", false, open_path, open_path, audio_tail_none},
    {audio_hook_dual_mic_set_left_ch_mono, "dual_mic_set_left_ch_mono", false,
     {{0x08, 0x34, 0x8A}},
     {{0x08, 0x22, 0x09}, {0x08, 0x34, 0x8A}}, audio_tail_none},
    {audio_hook_dual_mic_set_left_ch_stereo, "dual_mic_set_left_ch_stereo", false,
     {{0x08, 0x34, 0x8A}},
     {{0x08, 0x34, 0x89}}, audio_tail_none},
    {audio_hook_dual_mic_finish, "dual_mic_finish", false, close_path, close_path, audio_tail_clear},
    {audio_hook_dual_mic_amp_set_left_ch_mono, "dual_mic_amp_set_left_ch_mono", true,
     {{0x08, 0x34, 0x8A}, {0x08, 0x3D, 0x34}},
     {{0x08, 0x22, 0x09}, {0x08, 0x34, 0x8A}, {0x08, 0x3D, 0x34}}, audio_tail_none},
    {audio_hook_dual_mic_amp_set_left_ch_stereo, "dual_mic_amp_set_left_ch_stereo", true,
     {{0x08, 0x34, 0x8A}, {0x08, 0x3D, 0x34}},
     {{0x08, 0x34, 0x89}, {0x08, 0x3D, 0x38}}, audio_tail_none},
    {audio_hook_dual_mic_amp_finish, "dual_mic_amp_finish", false, amp_close, amp_close, audio_tail_amp_end},
    {audio_hook_line_in_init, "line_in_init", false, open_path, open_path, audio_tail_none},
    {audio_hook_line_in_set_left_ch, "line_in_set_left_ch", false,
     {{0x08, 0x3E, 0x80}, {0x08, 0x3F, 0x1D}, {0x08, 0x38, 0x81}},
     {{0x08, 0x3E, 0x80}, {0x08, 0x3F, 0x1D}, {0x08, 0x38, 0x82}}, audio_tail_none},
    {audio_hook_line_in_finish, "line_in_finish", false, close_path, close_path, audio_tail_clear},
    {audio_hook_line_in_amp_init, "line_in_amp_init", true,
     open_path + command_list{{0x08, 0x3E, 0x80}, {0x08, 0x44, 0xE3}, {0x08, 0x3C, 0x00}, {0x08, 0x41, 0xAD},
                              {0x08, 0x3D, 0x3C}},
     open_path + command_list{{0x08, 0x3E, 0x80}, {0x08, 0x44, 0xE3}, {0x08, 0x3C, 0x00}, {0x08, 0x41, 0xAD},
                              {0x08, 0x3D, 0x3C}}, audio_tail_none},
    {audio_hook_line_in_amp_set_left_ch, "line_in_amp_set_left_ch", false,
     {{0x08, 0x3D, 0x34}},
     {{0x08, 0x3D, 0x38}}, audio_tail_none},
    {audio_hook_line_in_amp_finish, "line_in_amp_finish", false, amp_close, amp_close, audio_tail_amp_end},
    {audio_hook_i2s_single_mic_init, "i2s_single_mic_init", false, open_path, open_path, audio_tail_i2s_mark},
    {audio_hook_i2s_single_mic_set_left_ch_stereo, "i2s_single_mic_set_left_ch_stereo", false,
     {{0x08, 0x22, 0x00}, {0x08, 0x34, 0x8A}},
     {{0x08, 0x22, 0x01}, {0x08, 0x34, 0x89}}, audio_tail_i2s_mark},
    {audio_hook_i2s_single_mic_finish, "i2s_single_mic_finish", false, amp_close, amp_close, audio_tail_amp_end},
    {audio_hook_i2s_line_in_init, "i2s_line_in_init", false, open_path, open_path, audio_tail_i2s_mark},
    {audio_hook_i2s_line_in_set_left_ch, "i2s_line_in_set_left_ch", false,
     {{0x08, 0x22, 0x00}, {0x08, 0x3E, 0x80}, {0x08, 0x3F, 0x1D}, {0x08, 0x38, 0x81}},
     {{0x08, 0x22, 0x00}, {0x08, 0x3E, 0x80}, {0x08, 0x3F, 0x1D}, {0x08, 0x38, 0x82}}, audio_tail_i2s_mark},
    {audio_hook_i2s_line_in_finish, "i2s_line_in_finish", false, close_path, close_path, audio_tail_clear},
};
// clang-format on

constexpr bool table_in_hook_order()
{
    for (std::size_t i = 0; i < std::size(audio_table); ++i) {
        // Position i must hold the hook with value i. Swapping two rows would otherwise make one
        // hook send another's commands.
        if (static_cast<std::size_t>(audio_table[i].hook) != i)
            return false;
    }
    return true;
}
// A new hook needs its row at the matching position and a new count here. Otherwise the build
// stops.
static_assert(std::size(audio_table) == 25 && table_in_hook_order());

constexpr std::uint16_t rf_amplifier = 0x0014;
// The on and off values differ only in bit 11 (0x0800).
constexpr std::uint16_t amplifier_on = 0x0ABF;
constexpr std::uint16_t amplifier_off = 0x02BF;
constexpr std::uint16_t xmem_audio_state = 0xA4F1;
constexpr std::uint8_t audio_state_idle = 0x00;
constexpr std::uint8_t audio_state_i2s = 0x9C;

// Writes a full constant without reading first, so all sixteen bits of the register are replaced.
bool write_rf_step(dutbase_type& dut, std::uint16_t value)
{
    if (dut.writeRf(rf_amplifier, value) == 0)
        return true;
    get_trace_printer()("[ERROR] DUT writeRf Failed!");
    return false;
}

// Writes a single byte. The failure text is the same for the idle and the I2S value, so the
// printed data tells which write failed.
bool write_state_step(dutbase_type& dut, std::uint8_t value)
{
    if (dut.writeXMem(xmem_audio_state, 1, &value) == 0)
        return true;
    get_trace_printer()("[ERROR] stop Audio loopback. XMem(%04X) : %02X", xmem_audio_state, value);
    return false;
}

}  // namespace

bool fw_line_hooks::audio_path(audio_hook hook, bool left, int wait_ms)
{
    // There is no range check: hook must be one of the values in the table.
    const audio_row& row = audio_table[static_cast<std::size_t>(hook)];
    const command_list& commands = left ? row.left : row.right;
    // The amplifier write comes before the first command, and if it fails no command is sent.
    if (row.amp_on && !write_rf_step(dut, amplifier_on))
        return false;
    for (std::size_t i = 0; i < commands.count; ++i) {
        const audio_command& c = commands.at[i];
        // audio_loopback reports success as true, while writeRf and writeXMem report it as 0.
        if (!dut.audio_loopback(c.mode, c.codec, c.data)) {
            get_trace_printer()("[ERROR] %s: audio loopback (%02X, %02X, %02X) failed", row.name, c.mode, c.codec,
                                c.data);
            return false;
        }
    }
    switch (row.tail) {
    case audio_tail_none:
        return true;
    case audio_tail_clear:
        return write_state_step(dut, audio_state_idle);
    case audio_tail_amp_end:
        // The amplifier goes off first, then comes the pause, then the idle mark. If the RF write
        // fails, the other two are skipped.
        if (!write_rf_step(dut, amplifier_off))
            return false;
        // wait_ms matters only in this tail. Zero or less means no pause, and the test also keeps
        // a negative value from turning into a huge unsigned one: -1 would become 4294967295 ms.
        if (wait_ms > 0)
            platform::sleep_ms(static_cast<std::uint32_t>(wait_ms));
        return write_state_step(dut, audio_state_idle);
    case audio_tail_i2s_mark:
        // Lines without the flag succeed here without writing anything.
        return !line.i2s_marks_xmem || write_state_step(dut, audio_state_i2s);
    }
    // The listed cases all return, so this is reached only if tail holds a value outside the
    // enumeration.
    return false;
}

}  // namespace zvbttool::zvbtdev
