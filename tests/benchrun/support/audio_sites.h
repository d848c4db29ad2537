#pragma once
// The two rig sites' DUTs as audio paths on one simulated card: the boards
// unwired (a run whose power steps are stubs, or none: the DUTs stay
// powered), the unpowered boards' silence cleared, each DUT's audio path
// model installed and attached to the card as a source (noise seeded per
// site). The models come back in site order.

#include <array>
#include <cstdint>
#include <memory>

#include "benchrun/support/site_rig.h"
#include "sim/sound/sound_card_sim.h"
#include "sim/vdut/audio_path_model.h"

namespace zv_test {

inline std::array<std::shared_ptr<zvsim::vdut::audio_path_state>, 2> audio_sites(station_rig& rig,
                                                                                  zvsim::sound::sound_card_sim& card)
{
    rig.usb_board->board().wire_dut(nullptr);
    rig.com_board->board().wire_dut(nullptr);
    std::array<std::shared_ptr<zvsim::vdut::audio_path_state>, 2> models;
    for (std::size_t i = 0; i < models.size(); ++i) {
        rig.duts[i]->hci().clear_faults();
        models[i] = zvsim::vdut::install_audio_path_model(rig.duts[i]->hci());
        card.attach(zvsim::vdut::card_source(models[i], static_cast<std::uint32_t>(i + 1)));
    }
    return models;
}

// A route's gain in dB changed on a model.
inline void set_route_gain(zvsim::vdut::audio_path_state& model, zvsim::vdut::audio_route route, double gain_db)
{
    auto figures = model.figures(route);
    figures.gain_db = gain_db;
    model.set_figures(figures);
}

}  // namespace zv_test
