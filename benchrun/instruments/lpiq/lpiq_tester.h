#pragma once
// The LitePoint IQ tester driver: a CRfIn that measures a DUT's CW carrier
// with the tester's vector signal analyser and sends test packets with its
// vector signal generator, through the vendor's measurement library
// (the IQmeasure seam, platform/iqmeasure.h) rather than a command set.
// One object serves both sites under the station's RF-instrument lock; it
// holds no lock of its own.

#include <string>
#include <vector>

#include "benchrun/instruments/instrument_base.h"
#include "zvbttool/platform/iqmeasure.h"

namespace zvbttool::zvbtdev {

class LPIQtester : public CRfIn {
public:
    static constexpr int model_id = 2501;

    // The tester types init tries, in order.
    enum tester_type : int { tester_iq2010 = 0, tester_iqxel = 1 };

    // What measure_power reads.
    struct power_values {
        double average = 0.0;
        double peak = 0.0;
        double average_no_gap = 0.0;
    };

    LPIQtester();
    ~LPIQtester() override;

    bool load_iqmeasure();
    bool open(const instrument_cfg_type& cfg) override;
    bool init(const std::string& ip_address);
    bool close() override;
    // True after a connection was opened and until close.
    bool is_open() const override { return connected; }
    std::vector<std::string> get_version();

    // --- analyser and generator
    bool set_vsa(int port, double frequency_hz, double level_dbm, double attenuation_db);
    bool capture(double milliseconds);
    bool measure_cw_freq(double& offset_hz);
    bool measure_power(double parameter1, double parameter2, power_values& values);
    bool set_vsg(int port, double frequency_hz, double level_dbm, const std::wstring& waveform_file);
    bool send_packets(int count);

    // --- CW measurement
    bool GetFrequency(const rf_param_map& params, float& offset) override;
    bool GetPower(const rf_param_map& params, float& power) override;

    // The site's cable loss, passed to every analyser set-up (dB).
    void set_external_attenuation(double db) noexcept { attenuation = db; }
    double external_attenuation() const noexcept { return attenuation; }

    // The two RF ports (2 or 3); the second is the analyser's.
    void set_rf_ports(int first, int second) noexcept
    {
        first_port = first;
        second_port = second;
    }
    int first_rf_port() const noexcept { return first_port; }
    int second_rf_port() const noexcept { return second_port; }

    bool iqmeasure_loaded() const noexcept { return library.loaded(); }

private:
    // The analyser set-up without the frequency check.
    bool configure_vsa(int port, double frequency_hz, double level_dbm, double attenuation_db);
    const char* error_text(int code) const;
    bool frequency_of(const rf_param_map& params, double& mhz) const;

    platform::iqmeasure_module library;
    double attenuation = 0.0;
    int first_port = 2;
    int second_port = 2;
    bool connected = false;
};

// The driver, constructed, library not loaded, in a counted handle.
handle<LPIQtester> make_lpiq_tester();

}  // namespace zvbttool::zvbtdev
