#include "sim/vdut/audio_path_model.h"

#include "sim/vdut/chip_state.h"
#include "sim/vdut/controller.h"
#include "sim/vdut/rf_model.h"

namespace zvsim::vdut {

namespace {

using zvbttool::byte_vector;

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
constexpr std::uint8_t codec_command_mode = 0x08;

// The codec's loopback from its registers.
void apply_codec(audio_path_state& m)
{
    if (m.codec[loopback_register] != loopback_on)
        return;
    const std::uint8_t channels = m.codec[channel_register];
    if (channels == 0x89)
        m.route(false, true);
    else if (channels == 0x8A || channels == 0x88)
        m.route(true, false);
    else
        m.route(true, true);
}

void write_codec(audio_path_state& m, std::uint8_t reg, std::uint8_t value)
{
    m.codec[reg] = value;
    apply_codec(m);
}

// The 0xFC3F forms: mode alone or mode and two bytes.
void audio_path_command(audio_path_state& m, const byte_vector& p)
{
    if (p.empty())
        return;
    const std::uint8_t mode = p[0];
    const bool with_bytes = p.size() == 3;
    const auto bytes = [&](std::uint8_t b, std::uint8_t c) { return with_bytes && p[1] == b && p[2] == c; };
    if (mode == 2)
        return m.route(false, false);
    if ((mode == 1 && (!with_bytes || bytes(0x0F, 0x0F))) || mode == 0 || (mode == 3 && (bytes(0x0F, 0x0F) || bytes(0x00, 0x0F))) ||
        (mode == 4 && bytes(0x00, 0x0F)) || (mode == 7 && bytes(0x08, 0x00)))
        return m.route(true, true);
    if (mode == 8 && bytes(0x08, 0x00))
        return m.route(false, true);
}

}  // namespace

std::shared_ptr<audio_path_state> install_audio_path_model(controller& c)
{
    auto model = std::make_shared<audio_path_state>();

    const command_handler path = c.handler(0xFC3F);
    c.set_handler(0xFC3F, [path, model](controller& ctl, const hci_command& cmd) -> std::optional<byte_vector> {
        std::optional<byte_vector> answer = path(ctl, cmd);
        if (answer && !answer->empty() && (*answer)[0] == ok)
            audio_path_command(*model, cmd.parameters);
        return answer;
    });

    const command_handler loopback = c.handler(0xFC69);
    c.set_handler(0xFC69, [loopback, model](controller& ctl, const hci_command& cmd) -> std::optional<byte_vector> {
        std::optional<byte_vector> answer = loopback(ctl, cmd);
        if (answer && !answer->empty() && (*answer)[0] == ok && cmd.parameters.size() == 3 &&
            cmd.parameters[0] == codec_command_mode)
            write_codec(*model, cmd.parameters[1], cmd.parameters[2]);
        return answer;
    });

    after_accepted_xmem_writes(c, [model](chip_state& s, std::size_t address, std::size_t count) {
        for (std::size_t at = address; at < address + count && at < s.xmem.size(); ++at) {
            const std::uint8_t value = s.xmem[at];
            if (at == window_command && value == window_write)
                write_codec(*model, s.xmem[window_register], s.xmem[window_value]);
            else if (at == 0xAE88 && value == 0)
                model->route(false, false);
            else if (at == 0xAE95 && value == 0x5D)
                model->route(true, true);
        }
    });

    const command_handler copy = c.handler(0xFC30);
    c.set_handler(0xFC30, [copy, model](controller& ctl, const hci_command& cmd) -> std::optional<byte_vector> {
        std::optional<byte_vector> answer = copy(ctl, cmd);
        if (answer && !answer->empty() && (*answer)[0] == ok)
            model->dsp_armed = ctl.chip().eeprom[dsp_enable_address] == dsp_enable_value;
        return answer;
    });

    const command_handler reset = c.handler(0x0C03);
    c.set_handler(0x0C03, [reset, model](controller& ctl, const hci_command& cmd) -> std::optional<byte_vector> {
        std::optional<byte_vector> answer = reset(ctl, cmd);
        if (answer && !answer->empty() && (*answer)[0] == ok) {
            model->route(false, false);
            for (std::uint8_t& r : model->codec)
                r = 0;
            model->dsp_booting = model->dsp_armed;
            if (model->setting_address != 0) {
                const std::vector<std::uint8_t>& e = ctl.chip().eeprom;
                const std::uint8_t first = e[model->setting_address];
                const std::uint8_t second = e[model->setting_address + 1u];
                model->silent_boot = (first & 0x01) == 0 || (second & 0x08) != 0;
            }
            model->dsp_reads_left = model->dsp_busy_reads;
        }
        return answer;
    });

    const command_handler read = c.handler(0xFC09);
    c.set_handler(0xFC09, [read, model](controller& ctl, const hci_command& cmd) -> std::optional<byte_vector> {
        const byte_vector& p = cmd.parameters;
        if (model->dsp_booting && p.size() == 3 && static_cast<std::size_t>((p[0] << 8) | p[1]) == dsp_ready_address) {
            const bool busy = model->dsp_busy_reads < 0 || model->dsp_reads_left > 0;
            ctl.chip().xmem[dsp_ready_address] = busy ? 0x01 : 0x00;
            if (model->dsp_reads_left > 0)
                --model->dsp_reads_left;
        }
        return read(ctl, cmd);
    });
    return model;
}

}  // namespace zvsim::vdut
