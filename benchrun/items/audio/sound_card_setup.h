#pragma once
// The sound card's levels for a DUT model (initSoundCard) and the level
// rules behind them. The fixed steps that take and give back the card
// (tester::extitem_audio_init, tester::extitem_audio_finish) live in
// sound_card_setup.cpp beside them.

#include <cstdint>
#include <optional>
#include <string>

namespace zvbttool::benchrun {

class tester;

// The playback levels a card gets for a DUT model.
struct sound_card_levels {
    std::uint32_t speaker = 0;
    std::uint32_t wave_out = 0;
    bool operator==(const sound_card_levels&) const = default;
};

// The card whose levels the rule-2 models have no row for.
inline constexpr const char* pnp_card_name = "USB PnP Sound Device";

// The speaker and wave-out levels for a device key on a card; endpoint: the
// mixer follows the per-endpoint semantics (volume_endpoint_semantics).
// Empty when the model has no levels for the card (rule 2 on the PnP card).
[[nodiscard]] std::optional<sound_card_levels> sound_card_levels_for(std::uint32_t device_key,
                                                                     const std::string& card_name, bool endpoint);

}  // namespace zvbttool::benchrun
