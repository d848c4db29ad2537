/*
 * Reduces the audio commands, XMemory writes and resets a controller accepts to one current route,
 * and hands the sound card that route's gain, distortion and noise. The installer puts hooks
 * around the controller's existing handlers; those that follow an accepted command let the earlier
 * handler answer first and touch the model only on status 0. Codec writes pass through one
 * function that stores the register and works the route out again, while the other starts and
 * stops set the route directly, so the latest one wins. The route is atomic and the figures have
 * their own mutex, so a capture can read both without the controller's lock.
 */
#include "sim/vdut/audio_path_model.h"

#include <algorithm>
#include <iterator>

#include "sim/vdut/chip_state.h"
#include "sim/vdut/controller.h"
#include "sim/vdut/rf_model.h"
#include "zvbttool/base/byte_order.h"

namespace zvsim::vdut {

namespace {

using zvbttool::byte_vector;
using played = played_channel;
using route = audio_route;

constexpr std::uint8_t ok = 0x00;
constexpr std::uint16_t dsp_enable_address = 0xC5;
constexpr std::uint8_t dsp_enable_value = 0xDD;
constexpr std::size_t dsp_ready_address = 0x767D;
constexpr std::size_t window_register = 0xA4F2;
constexpr std::size_t window_value = 0xA4F3;
constexpr std::size_t window_command = 0xA4F1;
constexpr std::uint8_t window_write = 0x9D;
constexpr std::uint8_t loopback_register = 0x20;
constexpr std::uint8_t loopback_on = 0xF1;
constexpr std::uint8_t channel_register = 0x34;
constexpr std::uint8_t gain_left_register = 0x44;
constexpr std::uint8_t gain_right_register = 0x45;
constexpr std::uint8_t codec_command_mode = 0x08;
constexpr std::uint8_t mix_register = 0x22;
constexpr std::uint8_t mono_mix = 0x09;
constexpr std::uint8_t line_in_register = 0x3E;
constexpr std::uint8_t line_in_on = 0x80;
constexpr std::uint8_t line_side_register = 0x38;
constexpr std::uint8_t amp_select_register = 0x3D;
constexpr std::size_t stop_address = 0xAE88;
constexpr std::size_t start_address = 0xAE95;
constexpr std::uint8_t start_value = 0x5D;
constexpr std::size_t select_address = 0xAE80;
constexpr std::size_t select_mask_address = 0xAE82;
constexpr std::size_t feature_first_address = 0x1DF;
constexpr std::size_t feature_second_address = 0x1EC;

// The routes as the chip shapes them, in route order.
constexpr route_figures default_figures[] = {
    // route, name, played, gain dB, 2nd, 3rd, spur Hz, spur amplitude, noise peak, clip
    {route::none, "none", played::both, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
    {route::codec_line_in_left, "codec line-in left", played::left, -10.0, 0.02, 0.0, 0.0, 0.0, 4.0, 0.0},
    {route::codec_line_in_right, "codec line-in right", played::right, -10.0, 0.02, 0.0, 0.0, 0.0, 4.0, 0.0},
    {route::codec_mic_left, "codec microphone left", played::left, -12.0, 0.03, 0.0, 0.0, 0.0, 6.0, 0.0},
    {route::codec_mic_right, "codec microphone right", played::right, -12.0, 0.03, 0.0, 0.0, 0.0, 6.0, 0.0},
    {route::codec_both, "codec both", played::both, -10.0, 0.02, 0.0, 0.0, 0.0, 4.0, 0.0},
    {route::path_mode_1, "path mode 1", played::both, -10.0, 0.02, 0.0, 0.0, 0.0, 4.0, 0.0},
    {route::path_3_0f0f, "path 03 0F 0F", played::both, -10.0, 0.02, 0.0, 0.0, 0.0, 4.0, 0.0},
    {route::path_3_000f, "path 03 00 0F", played::left, -10.0, 0.02, 0.0, 0.0, 0.0, 4.0, 0.0},
    {route::path_4_000f, "path 04 00 0F", played::right, -10.0, 0.02, 0.0, 0.0, 0.0, 4.0, 0.0},
    {route::path_7_0800, "path 07 08 00", played::both, -10.0, 0.02, 0.0, 0.0, 0.0, 4.0, 0.0},
    {route::path_8_0800, "path 08 08 00", played::right, -10.0, 0.02, 0.0, 0.0, 0.0, 4.0, 0.0},
    {route::dsp_pure, "DSP PURE", played::both, -10.0, 0.01, 0.005, 0.0, 0.0, 4.0, 0.0},
    {route::dsp_eq, "DSP EQ", played::both, -8.0, 0.04, 0.01, 0.0, 0.0, 4.0, 0.0},
    {route::dsp_fir, "DSP FIR", played::both, -11.0, 0.02, 0.02, 0.0, 0.0, 4.0, 0.0},
    {route::dsp_txnr, "DSP TXNR", played::both, -12.0, 0.02, 0.01, 0.0, 0.0, 2.0, 0.0},
    {route::dsp_rxnr, "DSP RXNR", played::both, -13.0, 0.02, 0.01, 0.0, 0.0, 2.0, 0.0},
    {route::xmem_ae95, "XMemory 0xAE95 start", played::both, -10.0, 0.02, 0.0, 0.0, 0.0, 4.0, 0.0},
    {route::xmem_ae80_ae82, "XMemory 0xAE80/0xAE82 select", played::both, -10.0, 0.02, 0.0, 0.0, 0.0, 4.0, 0.0},
};
// Only the number of rows is checked here. Lookups index the table by the enum value, so each row
// must also stand at its route's position, or a route would get another one's figures.
static_assert(std::size(default_figures) == static_cast<std::size_t>(route::count), "a row per route");

// The codec's channel register (0x88: the gain pair decides).
struct codec_channel_row {
    std::uint8_t channels;      // register 0x34
    std::uint8_t gain_left;     // register 0x44 (with 0x88 only)
    std::uint8_t gain_right;    // register 0x45 (with 0x88 only)
    route picked;
};
// The gain bytes are compared for 0x88 only; the zeros in the microphone rows are fillers and
// never tested.
constexpr codec_channel_row codec_channel_rows[] = {
    {0x8A, 0x00, 0x00, route::codec_mic_left},
    {0x89, 0x00, 0x00, route::codec_mic_right},
    {0x88, 0x02, 0xFD, route::codec_line_in_left},
    {0x88, 0xF9, 0x05, route::codec_line_in_right},
};

// The 0xFC3F forms that run a route: mode, with bytes, the two bytes.
struct path_form_row {
    std::uint8_t mode;
    bool with_bytes;
    std::uint8_t b1, b2;
    route runs;
};
// A form must match a row exactly. The two bytes in the row without bytes are never compared.
constexpr path_form_row path_form_rows[] = {
    {0x01, false, 0x00, 0x00, route::path_mode_1},
    {0x01, true, 0x0F, 0x0F, route::path_mode_1},
    {0x03, true, 0x0F, 0x0F, route::path_3_0f0f},
    {0x03, true, 0x00, 0x0F, route::path_3_000f},
    {0x04, true, 0x00, 0x0F, route::path_4_000f},
    {0x07, true, 0x08, 0x00, route::path_7_0800},
    {0x08, true, 0x08, 0x00, route::path_8_0800},
};

// The DSP feature a boot takes from XMemory 0x1DF and 0x1EC.
struct dsp_feature_row {
    std::uint8_t first, second;
    route feature;
};
constexpr dsp_feature_row dsp_feature_rows[] = {
    {0x00, 0x00, route::dsp_pure},
    {0x60, 0x08, route::dsp_eq},
    {0x18, 0x02, route::dsp_fir},
    {0x02, 0x01, route::dsp_txnr},
    {0x04, 0x01, route::dsp_rxnr},
};

// Relies on the enum order: the codec routes stand together from codec_line_in_left to codec_both,
// and a new one must be placed between them to be stopped with the codec loopback.
bool is_codec_route(route r) { return r >= route::codec_line_in_left && r <= route::codec_both; }

// The codec's loopback from its registers.
void apply_codec(audio_path_state& m)
{
    // With the loopback off, only a codec route is cleared. A route started by 0xFC3F or through
    // XMemory keeps running when a codec register is written.
    if (m.codec[loopback_register] != loopback_on) {
        if (is_codec_route(m.route()))
            m.set_route(route::none);
        return;
    }
    // The line-in goes before the channel register, whose old value stays stored and would
    // otherwise pick a microphone.
    if (m.line_input != route::none)
        return m.set_route(m.line_input);
    const std::uint8_t channels = m.codec[channel_register];
    // Must be tested before the table, whose 0x8A row would take the left microphone.
    if (channels == 0x8A && m.codec[mix_register] == mono_mix)
        return m.set_route(route::codec_both);
    for (const codec_channel_row& row : codec_channel_rows) {
        if (row.channels != channels)
            continue;
        // For 0x88 both gains must fit: 02 FD picks the left line-in, while 02 05 fits neither row
        // and falls through to both channels.
        if (channels == 0x88 && (m.codec[gain_left_register] != row.gain_left ||
                                 m.codec[gain_right_register] != row.gain_right))
            continue;
        return m.set_route(row.picked);
    }
    m.set_route(route::codec_both);
}

// The line-in as the codec's input: which side a write selects (none: no change).
route line_side(std::uint8_t reg, std::uint8_t value, bool line_in_selected)
{
    // Needs no earlier line-in selection, nor does the side register below; either one makes the
    // line-in the input by itself.
    if (reg == line_in_register && value == line_in_on)
        return route::codec_both;
    if (reg == line_side_register && (value == 0x81 || value == 0x82))
        return value == 0x81 ? route::codec_line_in_left : route::codec_line_in_right;
    // The amplifier's select counts only once the line-in is the input. Before that the same write
    // is stored in the codec but changes no input.
    if (reg == amp_select_register && line_in_selected && (value == 0x34 || value == 0x38))
        return value == 0x34 ? route::codec_line_in_left : route::codec_line_in_right;
    // Other values do not switch the line-in off: writing 0x00 to 0x3E leaves it selected until
    // register 0x34 is written or the chip is reset.
    return route::none;
}

// The register is stored first because the route is worked out from the stored values. Registers
// may thus come in any order: 0x34 = 0x89 and then 0x20 = 0xF1 ends at the right microphone, as
// does the reverse, which passes through both channels on the way. While 0x20 holds 0xF1, a write
// to any register takes the route back from a path started elsewhere.
void write_codec(audio_path_state& m, std::uint8_t reg, std::uint8_t value)
{
    m.codec[reg] = value;
    // Any value written to the channel register drops the line-in, even the value it already
    // holds.
    if (reg == channel_register)
        m.line_input = route::none;
    else if (const route side = line_side(reg, value, m.line_input != route::none); side != route::none)
        m.line_input = side;
    apply_codec(m);
}

// The 0xFC3F forms: mode alone or mode and two bytes.
void audio_path_command(audio_path_state& m, const byte_vector& p)
{
    if (p.empty())
        return;
    const std::uint8_t mode = p[0];
    const bool with_bytes = p.size() == 3;
    // Stops whatever route is running, codec and XMemory ones included. The codec registers are
    // kept, so with 0x20 still at 0xF1 the next codec write starts its loopback again.
    if (mode == 2)
        return m.set_route(route::none);
    // The feature is the one fixed at the last reset, not what XMemory holds now; before a first
    // reset it is PURE.
    if (mode == 0 && p.size() == 1)
        return m.set_route(m.dsp_feature.load(std::memory_order_acquire));
    // A form found in no row leaves the running route as it is.
    for (const path_form_row& row : path_form_rows) {
        if (row.mode != mode || row.with_bytes != with_bytes)
            continue;
        if (with_bytes && (p[1] != row.b1 || p[2] != row.b2))
            continue;
        return m.set_route(row.runs);
    }
}

// While mode 1 runs, the XMemory select bits choose its loopback.
void apply_select(audio_path_state& m, const chip_state& s)
{
    // The select bits matter only in these two routes, so writing them cannot start a path from
    // silence or replace another one. Starting mode 1 does not look at them; they are evaluated at
    // the next write to either address.
    const route now = m.route();
    if (now != route::path_mode_1 && now != route::xmem_ae80_ae82)
        return;
    // The masks leave the other bits free: 0xE0 at the first address gives 0x20 and qualifies,
    // 0x21 does not; 0x08 at the second gives 0 and qualifies.
    const bool selected = (s.xmem[select_address] & 0x2F) == 0x20 && (s.xmem[select_mask_address] & 0x07) == 0;
    m.set_route(selected ? route::xmem_ae80_ae82 : route::path_mode_1);
}

// Both bytes must match the same row: 60 08 is EQ, but 60 01 mixes two rows and gives PURE.
route boot_feature(const chip_state& s)
{
    for (const dsp_feature_row& row : dsp_feature_rows)
        if (s.xmem[feature_first_address] == row.first && s.xmem[feature_second_address] == row.second)
            return row.feature;
    return route::dsp_pure;
}

}  // namespace

// The index is not checked, so r must be a real route; count lies one past the last row.
const route_figures& default_route_figures(audio_route r) { return default_figures[static_cast<std::size_t>(r)]; }

audio_path_state::audio_path_state()
{
    // Each model gets its own copy, so figures changed for one DUT leave the others and the
    // defaults alone.
    std::copy(std::begin(default_figures), std::end(default_figures), table.begin());
}

bool audio_path_state::routed(int) const
{
    // A silent boot only masks the route: commands still change it underneath, but the card hears
    // nothing.
    return !silent_boot.load(std::memory_order_acquire) && route() != audio_route::none;
}

route_figures audio_path_state::figures(audio_route r) const
{
    const std::lock_guard<std::mutex> guard(lock);
    // Returned by value, so the caller works on a consistent row after the lock is released, even
    // if a test replaces it meanwhile.
    return table[static_cast<std::size_t>(r)];
}

void audio_path_state::set_figures(const route_figures& f)
{
    const std::lock_guard<std::mutex> guard(lock);
    table[static_cast<std::size_t>(f.route)] = f;
}

std::optional<zvsim::sound::source_shape> audio_path_state::shape() const
{
    if (!routed())
        return std::nullopt;
    const route_figures f = figures(route());
    zvsim::sound::source_shape out;
    // Each capture path gets the same played channel and gain. The cast works because
    // played_channel takes its numbers from the card's own, with both equal to played_mean.
    for (zvsim::sound::channel_path& path : out.paths)
        path = {true, static_cast<int>(f.played), f.gain_db};
    out.second = f.second;
    out.third = f.third;
    out.spur_hz = f.spur_hz;
    out.spur_amplitude = f.spur_amplitude;
    out.noise_peak = f.noise_peak;
    out.clip = f.clip;
    return out;
}

void audio_path_state::refuse_xmem_write(std::uint16_t address, std::uint8_t status)
{
    const std::lock_guard<std::mutex> guard(lock);
    // Status 0 removes the entry, so a status found in the map is always a failure.
    if (status == ok)
        refused.erase(address);
    else
        refused[address] = status;
}

std::optional<std::uint8_t> audio_path_state::refused_status(std::uint16_t address) const
{
    const std::lock_guard<std::mutex> guard(lock);
    const auto it = refused.find(address);
    if (it == refused.end())
        return std::nullopt;
    return it->second;
}

std::shared_ptr<audio_path_state> install_audio_path_model(controller& c)
{
    // The hooks below share ownership of the model, so it lives as long as any of them. Each
    // earlier handler is fetched once, so the standard ones must be installed before this runs.
    auto model = std::make_shared<audio_path_state>();

    const command_handler path = c.handler(0xFC3F);
    c.set_handler(0xFC3F, [path, model](controller& ctl, const hci_command& cmd) -> std::optional<byte_vector> {
        std::optional<byte_vector> answer = path(ctl, cmd);
        // The first answer byte is the status. A refused command, an empty answer or none at all
        // leaves the route unchanged.
        if (answer && !answer->empty() && (*answer)[0] == ok)
            audio_path_command(*model, cmd.parameters);
        return answer;
    });

    const command_handler loopback = c.handler(0xFC69);
    c.set_handler(0xFC69, [loopback, model](controller& ctl, const hci_command& cmd) -> std::optional<byte_vector> {
        std::optional<byte_vector> answer = loopback(ctl, cmd);
        // For example 08 20 F1 writes 0xF1 to codec register 0x20. Commands with another first
        // byte pass through without touching the codec.
        if (answer && !answer->empty() && (*answer)[0] == ok && cmd.parameters.size() == 3 &&
            cmd.parameters[0] == codec_command_mode)
            write_codec(*model, cmd.parameters[1], cmd.parameters[2]);
        return answer;
    });

    after_accepted_xmem_writes(c, [model](chip_state& s, std::size_t address, std::size_t count) {
        // Every byte of the block is looked at in ascending order, with the whole block already in
        // XMemory. One three-byte write from 0xA4F1 can therefore carry the trigger, register and
        // value together, and a block covering 0xAE88 = 0 and 0xAE95 = 0x5D stops first and ends
        // up running.
        for (std::size_t at = address; at < address + count && at < s.xmem.size(); ++at) {
            const std::uint8_t value = s.xmem[at];
            if (at == window_command && value == window_write)
                write_codec(*model, s.xmem[window_register], s.xmem[window_value]);
            else if (at == stop_address && value == 0)
                model->set_route(route::none);
            else if (at == start_address && value == start_value)
                model->set_route(route::xmem_ae95);
            else if (at == select_address || at == select_mask_address)
                apply_select(*model, s);
        }
    });

    const command_handler copy = c.handler(0xFC30);
    c.set_handler(0xFC30, [copy, model](controller& ctl, const hci_command& cmd) -> std::optional<byte_vector> {
        std::optional<byte_vector> answer = copy(ctl, cmd);
        // The EEPROM byte counts as it stands at the copy; changing it later has no effect until
        // the next accepted copy, which can also disarm.
        if (answer && !answer->empty() && (*answer)[0] == ok)
            model->dsp_armed = ctl.chip().eeprom[dsp_enable_address] == dsp_enable_value;
        return answer;
    });

    const command_handler reset = c.handler(0x0C03);
    c.set_handler(0x0C03, [reset, model](controller& ctl, const hci_command& cmd) -> std::optional<byte_vector> {
        std::optional<byte_vector> answer = reset(ctl, cmd);
        if (answer && !answer->empty() && (*answer)[0] == ok) {
            model->set_route(route::none);
            // Without clearing the registers, a leftover 0xF1 in 0x20 would bring the loopback
            // back at the first codec write after the reset.
            for (std::uint8_t& r : model->codec)
                r = 0;
            model->line_input = route::none;
            // Arming outlasts the reset, so each later boot goes through the busy phase again
            // until a copy finds another value in the EEPROM.
            model->dsp_booting = model->dsp_armed;
            model->dsp_feature = boot_feature(ctl.chip());
            // With no setting address, silent_boot keeps the value it had.
            if (model->setting_address != 0) {
                const std::vector<std::uint8_t>& e = ctl.chip().eeprom;
                const std::uint8_t first = e[model->setting_address];
                const std::uint8_t second = e[model->setting_address + 1u];
                // For example 01 00 lets the path sound, while 00 00 and 01 08 both silence it.
                model->silent_boot = (first & 0x01) == 0 || (second & 0x08) != 0;
            }
            // Reloaded at each reset, so a changed dsp_busy_reads takes full effect at the next
            // boot.
            model->dsp_reads_left = model->dsp_busy_reads;
        }
        return answer;
    });

    const command_handler read = c.handler(0xFC09);
    c.set_handler(0xFC09, [read, model](controller& ctl, const hci_command& cmd) -> std::optional<byte_vector> {
        const byte_vector& p = cmd.parameters;
        // The address comes high byte first, 76 7D. Only a read starting exactly there counts
        // down; outside a DSP boot the stored byte is returned untouched.
        if (model->dsp_booting && p.size() == 3 && static_cast<std::size_t>((p[0] << 8) | p[1]) == dsp_ready_address) {
            // With dsp_busy_reads at 3, the first three reads give 0x01 and the fourth 0x00. A
            // negative setting stays busy and is never counted down; 0 is ready at once.
            const bool busy = model->dsp_busy_reads < 0 || model->dsp_reads_left > 0;
            ctl.chip().xmem[dsp_ready_address] = busy ? 0x01 : 0x00;
            if (model->dsp_reads_left > 0)
                --model->dsp_reads_left;
        }
        // Called last, because it must read the flag just put into XMemory.
        return read(ctl, cmd);
    });

    // Outermost: a refused write changes nothing and reaches no other hook.
    const command_handler write = c.handler(0xFC0A);
    // The lookup uses the address the command starts at, and needs its two bytes; a shorter
    // command goes on to the earlier handler to be answered there.
    c.set_handler(0xFC0A, [write, model](controller& ctl, const hci_command& cmd) -> std::optional<byte_vector> {
        if (cmd.parameters.size() >= 2)
            if (const auto status = model->refused_status(zvbttool::be16(cmd.parameters, 0)))
                return byte_vector{*status};
        return write(ctl, cmd);
    });
    return model;
}

zvsim::sound::audio_source card_source(const std::shared_ptr<audio_path_state>& model, std::uint32_t noise_seed)
{
    zvsim::sound::audio_source source;
    source.noise_seed = noise_seed;
    // The source holds the model itself, so it stays valid even after the controller is gone. The
    // shape is worked out anew at each call, so a route change is heard without rebuilding the
    // source.
    source.shaped_by = [model]() { return model->shape(); };
    return source;
}

}  // namespace zvsim::vdut
