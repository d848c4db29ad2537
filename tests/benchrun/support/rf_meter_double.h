#pragma once
// An RF meter (CRfIn) for tests of the radio calibrations and the RF items:
// it measures the carrier of the wired virtual DUT by the DUT's radio law
// (dut_radio.h) while the DUT's RF test sends one (mode 2), and reads no
// signal (-99 dBm, offset 0) otherwise. Programmed readings go first, in
// order; failures are one-shot or persistent per operation; every call is
// logged with its measurement keys.

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "benchrun/instruments/instrument_base.h"
#include "benchrun/support/dut_radio.h"

namespace zv_test {

class rf_meter_double : public zvbttool::zvbtdev::CRfIn {
public:
    static constexpr float no_signal_dbm = -99.0f;

    rf_meter_double() : CRfIn(0) {}

    void wire(zvsim::vdut::controller* dut, dut_radio_law radio_law = {})
    {
        const std::lock_guard<std::mutex> guard(lock);
        wired = dut;
        law = radio_law;
    }
    void set_law(dut_radio_law radio_law)
    {
        const std::lock_guard<std::mutex> guard(lock);
        law = radio_law;
    }
    // Readings given before the law's, in order.
    void program_powers(std::vector<float> dbm)
    {
        const std::lock_guard<std::mutex> guard(lock);
        powers.insert(powers.end(), dbm.begin(), dbm.end());
    }
    void program_offsets(std::vector<float> hz)
    {
        const std::lock_guard<std::mutex> guard(lock);
        offsets.insert(offsets.end(), hz.begin(), hz.end());
    }
    // "GetPower" or "GetFrequency" fails at its next call (after skip calls), or always.
    void fail(const std::string& operation, int skip = 0, bool persistent = false)
    {
        const std::lock_guard<std::mutex> guard(lock);
        failures[operation] = {skip, persistent};
    }
    struct call {
        std::string operation;
        float mhz = 0.0f;
        float gate = 0.0f;
    };
    std::vector<call> calls() const
    {
        const std::lock_guard<std::mutex> guard(lock);
        return log;
    }
    int count(const std::string& operation) const
    {
        const std::lock_guard<std::mutex> guard(lock);
        int n = 0;
        for (const call& c : log)
            n += c.operation == operation ? 1 : 0;
        return n;
    }

    bool open(const zvbttool::zvbtdev::instrument_cfg_type&) override { return true; }
    bool close() override { return true; }
    bool is_open() const override { return true; }

    bool GetFrequency(const zvbttool::zvbtdev::rf_param_map& params, float& offset) override
    {
        const std::lock_guard<std::mutex> guard(lock);
        if (note("GetFrequency", params))
            return false;
        if (!offsets.empty()) {
            offset = offsets.front();
            offsets.pop_front();
            return true;
        }
        const dut_emission e = emission();
        offset = e.carrier ? static_cast<float>(law.offset_hz(e.crystal)) : 0.0f;
        return true;
    }
    bool GetPower(const zvbttool::zvbtdev::rf_param_map& params, float& power) override
    {
        const std::lock_guard<std::mutex> guard(lock);
        if (note("GetPower", params))
            return false;
        if (!powers.empty()) {
            power = powers.front();
            powers.pop_front();
            return true;
        }
        const dut_emission e = emission();
        power = e.carrier ? static_cast<float>(law.power_dbm(e.txpower)) : no_signal_dbm;
        return true;
    }

private:
    // Logs the call; true when it fails now.
    bool note(const std::string& operation, const zvbttool::zvbtdev::rf_param_map& params)
    {
        call c{operation};
        if (const auto it = params.find(zvbttool::zvbtdev::_RfIn_Freq); it != params.end())
            c.mhz = it->second;
        if (const auto it = params.find(zvbttool::zvbtdev::_RfIn_Cw_Gate); it != params.end())
            c.gate = it->second;
        log.push_back(c);
        const auto it = failures.find(operation);
        if (it == failures.end())
            return false;
        if (it->second.skip > 0) {
            --it->second.skip;
            return false;
        }
        if (!it->second.persistent)
            failures.erase(it);
        return true;
    }
    dut_emission emission() const { return wired != nullptr ? dut_emits(*wired) : dut_emission{}; }

    struct failure {
        int skip = 0;
        bool persistent = false;
    };
    mutable std::mutex lock;
    zvsim::vdut::controller* wired = nullptr;
    dut_radio_law law;
    std::deque<float> powers;
    std::deque<float> offsets;
    std::map<std::string, failure> failures;
    std::vector<call> log;
};

}  // namespace zv_test
