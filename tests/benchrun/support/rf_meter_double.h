#pragma once
// An RF meter (CRfIn) for tests of the radio calibrations and the RF items:
// it measures the carrier of the wired virtual DUTs by their radio law
// (dut_radio.h) while a DUT's RF test sends one (mode 2) on the measured
// frequency, and reads no signal (-99 dBm, offset 0) when none does. Two
// carriers in one reading collide (counted): the powers add and the offset
// is their difference. Programmed readings go first, in order; failures are
// one-shot or persistent per operation; every call is logged with its
// measurement keys.

#include <cmath>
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
        wired = {dut};
        law = radio_law;
    }
    // One more DUT the meter hears (another site's), with its own law.
    void hear(zvsim::vdut::controller* dut, dut_radio_law radio_law)
    {
        const std::lock_guard<std::mutex> guard(lock);
        wired.push_back(dut);
        other_laws[dut] = radio_law;
    }
    int collisions() const
    {
        const std::lock_guard<std::mutex> guard(lock);
        return collided;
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
        const std::vector<heard_carrier> carriers = heard(params);
        offset = 0.0f;
        for (std::size_t i = 0; i < carriers.size(); ++i)
            offset += static_cast<float>(i == 0 ? carriers[i].offset_hz : -carriers[i].offset_hz);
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
        const std::vector<heard_carrier> carriers = heard(params);
        if (carriers.empty()) {
            power = no_signal_dbm;
            return true;
        }
        double milliwatts = 0.0;
        for (const heard_carrier& c : carriers)
            milliwatts += std::pow(10.0, c.power_dbm / 10.0);
        power = static_cast<float>(10.0 * std::log10(milliwatts));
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
    struct heard_carrier {
        double power_dbm;
        double offset_hz;
    };
    // The carriers on the measured frequency; a collision is counted.
    std::vector<heard_carrier> heard(const zvbttool::zvbtdev::rf_param_map& params)
    {
        const auto freq = params.find(zvbttool::zvbtdev::_RfIn_Freq);
        const int mhz = freq == params.end() ? 0 : static_cast<int>(freq->second);
        std::vector<heard_carrier> carriers;
        for (zvsim::vdut::controller* dut : wired) {
            if (dut == nullptr)
                continue;
            const dut_emission e = dut_emits(*dut);
            if (!e.carrier || 2402 + e.carrier_channel != mhz)
                continue;
            const auto other = other_laws.find(dut);
            const dut_radio_law& l = other == other_laws.end() ? law : other->second;
            carriers.push_back({l.power_dbm(e.txpower), l.offset_hz(e.crystal)});
        }
        if (carriers.size() > 1)
            ++collided;
        return carriers;
    }

    struct failure {
        int skip = 0;
        bool persistent = false;
    };
    mutable std::mutex lock;
    std::vector<zvsim::vdut::controller*> wired;
    std::map<zvsim::vdut::controller*, dut_radio_law> other_laws;
    int collided = 0;
    dut_radio_law law;
    std::deque<float> powers;
    std::deque<float> offsets;
    std::map<std::string, failure> failures;
    std::vector<call> log;
};

}  // namespace zv_test
