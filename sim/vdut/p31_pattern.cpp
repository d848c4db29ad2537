/*
 * Derives the level of a simulated test-pattern pin from the commands a host sends.
 * install_p31_pattern looks up the device key and wraps the handlers in place for four opcodes;
 * each wrapper runs the earlier handler first and touches the pattern state only if that one
 * answered with success. read_p31 then combines this state with the chip's registers, the tone
 * callback and the caller's tick. The handlers to be wrapped must therefore be registered before
 * the installation.
 */
#include "sim/vdut/p31_pattern.h"

#include "sim/vdut/chip_state.h"
#include "sim/vdut/controller.h"
#include "sim/vdut/pin_fixture.h"

namespace zvsim::vdut {

namespace {

using zvbttool::byte_vector;

constexpr std::uint8_t ok = 0x00;

// The models with audio-path mode rows: where their setting lives.
struct setting_row {
    std::uint32_t device_key;
    std::uint16_t address;
};
constexpr setting_row setting_rows[] = {
    {0x07108A1D, 0x347},
    {0x08808A24, 0x347},
};
constexpr std::uint32_t tone_generator_keys[] = {0x05D08A19, 0x06508A06};

// Bits 7-5 of the setting's first byte.
struct kind_row {
    std::uint8_t bits;
    pattern_kind kind;
};
constexpr kind_row kind_rows[] = {
    {0xC0, pattern_kind::dt0},
    {0xE0, pattern_kind::dr0},
    {0x40, pattern_kind::mic},
    {0x80, pattern_kind::line_in},
};
// A setting byte of 0xD3 masks to 0xC0 and so selects DT0.
constexpr std::uint8_t kind_mask = 0xE0;

const byte_vector pattern_open = {0x00, 0x18, 0x18};
const byte_vector pattern_close = {0x02, 0x18, 0x18};
const byte_vector generator_on = {0x01, 0x20};
const byte_vector generator_off = {0x00, 0x00};

// No answer, an empty one or a nonzero status all count as not accepted, so the pattern stays as
// it was.
bool accepted(const std::optional<byte_vector>& answer) { return answer && !answer->empty() && (*answer)[0] == ok; }

void set_open(p31_pattern& p, bool open)
{
    p.open = open;
    // Opening a pattern that is already open also restarts the rise time, and counts as another
    // opening.
    p.stimulus_since.reset();
    if (open)
        ++p.opened;
}

bool stimulus_present(chip_state& s)
{
    const p31_pattern& p = s.pattern;
    if (p.tone_generator)
        return true;
    switch (pattern_kind_in_force(p)) {
    case pattern_kind::none:
        return false;
    case pattern_kind::dt0:
        return true;
    case pattern_kind::dr0:
    {
        const auto indicators = s.pmu_registers.find(indicator_register);
        // A register without an entry reads as indicator low.
        return indicators != s.pmu_registers.end() && (indicators->second & mfb_indicator_bit) != 0;
    }
    case pattern_kind::mic:
    case pattern_kind::line_in:
        // Calling an empty std::function throws, so an unset callback is taken as no tone.
        return p.tone_at_input && p.tone_at_input();
    }
    return false;
}

}  // namespace

pattern_kind pattern_kind_in_force(const p31_pattern& p)
{
    return p.setting_address != 0 ? p.boot_kind : p.test_kind;
}

bool read_p31(chip_state& s, std::uint32_t now)
{
    p31_pattern& p = s.pattern;
    ++p.reads;
    if (p.script == p31_script::always_high)
        return true;
    // Losing any condition forgets the start time, so the full rise_ms must pass again after it
    // returns.
    if (p.script == p31_script::never_high || !p.open || !stimulus_present(s)) {
        p.stimulus_since.reset();
        return false;
    }
    if (!p.stimulus_since)
        p.stimulus_since = now;
    // With rise_ms 50 and the stimulus first seen at tick 1000, a read at 1049 is low and one at
    // 1050 high. Unsigned subtraction survives a tick wrap: from 0xFFFFFFF0 to 0x10 is 32.
    return now - *p.stimulus_since >= p.rise_ms;
}

void install_p31_pattern(controller& c, std::uint32_t device_key)
{
    {
        p31_pattern& p = c.chip().pattern;
        p.installed = true;
        for (const std::uint32_t key : tone_generator_keys)
            p.tone_generator = p.tone_generator || key == device_key;
        for (const setting_row& row : setting_rows)
            if (row.device_key == device_key)
                p.setting_address = row.address;
    }

    // Fetched before set_handler replaces the entry; looking it up inside the wrapper would find
    // the wrapper itself.
    const command_handler path = c.handler(0xFC3F);
    c.set_handler(0xFC3F, [path](controller& ctl, const hci_command& cmd) -> std::optional<byte_vector> {
        std::optional<byte_vector> answer = path(ctl, cmd);
        p31_pattern& p = ctl.chip().pattern;
        // Parameters must match exactly; other accepted values leave the pattern alone.
        // Tone-generator keys are excluded here because they open and close through 0xFC39.
        if (accepted(answer) && !p.tone_generator && (cmd.parameters == pattern_open || cmd.parameters == pattern_close))
            set_open(p, cmd.parameters == pattern_open);
        return answer;
    });

    const command_handler tone = c.handler(0xFC39);
    c.set_handler(0xFC39, [tone](controller& ctl, const hci_command& cmd) -> std::optional<byte_vector> {
        std::optional<byte_vector> answer = tone(ctl, cmd);
        p31_pattern& p = ctl.chip().pattern;
        if (accepted(answer) && p.tone_generator && (cmd.parameters == generator_on || cmd.parameters == generator_off))
            set_open(p, cmd.parameters == generator_on);
        return answer;
    });

    const command_handler pll = c.handler(0xFC5A);
    c.set_handler(0xFC5A, [pll](controller& ctl, const hci_command& cmd) -> std::optional<byte_vector> {
        std::optional<byte_vector> answer = pll(ctl, cmd);
        if (accepted(answer) && ctl.chip().pattern.tone_generator)
            ++ctl.chip().pattern.pll_disables;
        return answer;
    });

    const command_handler reset = c.handler(0x0C03);
    c.set_handler(0x0C03, [reset](controller& ctl, const hci_command& cmd) -> std::optional<byte_vector> {
        std::optional<byte_vector> answer = reset(ctl, cmd);
        if (!accepted(answer))
            return answer;
        chip_state& s = ctl.chip();
        s.pattern.open = false;
        s.pattern.stimulus_since.reset();
        // Cleared first, because bits without a row, such as 0x20, match nothing in the loop and
        // must give no kind.
        s.pattern.boot_kind = pattern_kind::none;
        if (s.pattern.setting_address == 0)
            return answer;
        // Read only on an accepted reset, so a changed setting takes effect at the next one.
        const std::uint8_t bits = s.eeprom[s.pattern.setting_address] & kind_mask;
        for (const kind_row& row : kind_rows)
            if (row.bits == bits)
                s.pattern.boot_kind = row.kind;
        return answer;
    });
}

}  // namespace zvsim::vdut
