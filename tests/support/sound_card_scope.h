#pragma once
// Installs a simulated sound card (sim/sound) as the sound seam's backend for
// as long as the object lives, and restores the one before it.

#include <memory>

#include "sim/sound/sound_card_sim.h"
#include "zvbttool/platform/sound.h"

namespace zv_test {

class sound_card_scope {
public:
    sound_card_scope() : previous(zvbttool::platform::set_sound_backend(card)) {}
    ~sound_card_scope() { zvbttool::platform::set_sound_backend(previous); }
    sound_card_scope(const sound_card_scope&) = delete;
    sound_card_scope& operator=(const sound_card_scope&) = delete;

    zvsim::sound::sound_card_sim& operator*() const { return *card; }
    zvsim::sound::sound_card_sim* operator->() const { return card.get(); }

private:
    std::shared_ptr<zvsim::sound::sound_card_sim> card = std::make_shared<zvsim::sound::sound_card_sim>();
    std::shared_ptr<zvbttool::platform::sound_backend> previous;
};

}  // namespace zv_test
