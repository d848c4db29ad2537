#pragma once
// The N4010A wireless test set as the station's RF instrument (model 2401),
// on one GPIB link. This form carries what the fixed cable-loss step needs.

#include "benchrun/instruments/gpib_link.h"
#include "benchrun/instruments/instrument_base.h"
#include "zvbttool/base/refcount.h"

namespace zvbttool::zvbtdev {

class agi_4010 : public CRfIn {
public:
    static constexpr int model_id = 2401;

    agi_4010() : CRfIn(model_id) {}

    bool open(const instrument_cfg_type& cfg) override;
    bool close() override;
    bool is_open() const override { return link.is_open(); }
    bool GetFrequency(const rf_param_map& params, float& offset) override;
    bool GetPower(const rf_param_map& params, float& power) override;

    // Turns the fixed path-loss correction on with the loss in dB; a loss
    // outside -50..+40 dB is refused before anything is sent.
    [[nodiscard]] bool enable_cable_loss(double loss_db);

    gpib_link& gpib() noexcept { return link; }

private:
    gpib_link link;
};

handle<agi_4010> make_agi_4010();

}  // namespace zvbttool::zvbtdev
