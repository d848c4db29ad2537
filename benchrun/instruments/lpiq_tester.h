#pragma once
// The IQflex tester as the station's RF instrument (model 2501). This form
// carries what the fixed cable-loss step needs: the external attenuation in
// dB that the measurements take into account.

#include "benchrun/instruments/instrument_base.h"
#include "zvbttool/base/refcount.h"

namespace zvbttool::zvbtdev {

class LPIQtester : public CRfIn {
public:
    static constexpr int model_id = 2501;

    LPIQtester() : CRfIn(model_id) {}

    bool open(const instrument_cfg_type& cfg) override;
    bool close() override { return true; }
    bool is_open() const override { return false; }
    bool GetFrequency(const rf_param_map& params, float& offset) override;
    bool GetPower(const rf_param_map& params, float& power) override;

    void set_external_attenuation(double db) { attenuation_db = db; }
    double external_attenuation() const { return attenuation_db; }

private:
    double attenuation_db = 0.0;
};

handle<LPIQtester> make_lpiq_tester();

}  // namespace zvbttool::zvbtdev
