#pragma once
// Board model 2.5 (`wendmark2_5`): model 2's successor on the same serial
// link. Its golden unit also transmits test packets; an RF attenuator in front
// of the golden unit (GPIO bits 6, 8, 9 and 12) is switched before every
// reading; it measures BLE as well as EDR RSSI and the DEVM of the DUT's EDR
// transmission, reports its packet counters and runs the HCI LE test commands.
// Everything else is model 2's code (wendmark2.h); its calibration block
// carries the BLE RSSI tables and the two attenuation tables.

#include <cstdint>
#include <vector>

#include "benchrun/instruments/wendmark/wendmark2.h"

namespace zvbttool::zvbtdev {

class wendmark2_5 : public wendmark2 {
public:
    static constexpr int model_id = 4;
    static constexpr std::uint32_t attenuator_pins = 0x1340;

    explicit wendmark2_5(handle<devbase_type> link);

    // ---- changed operations --------------------------------------------------------
    bool GetP31Level(bool& level) override;
    bool init_tx(std::uint32_t address_word) override;
    bool rf_start_tx(int mhz, int packet_index, int flag, int power_level, int packet_count) override;
    // Both leave the receive test mode, then the transmit test mode.
    bool stop_rx() override;
    bool stop_tx() override;
    // Type 2 measures BLE behind attenuator level 4; every other type EDR behind level 2.
    int Get_RSSI(int type, double& dbm) override;
    int measure_freq_offset(int reads, int& hz, bool& in_range) override;

    // ---- added operations ----------------------------------------------------------------
    // Whether the transmission rf_start_tx began has sent all its packets.
    virtual bool GU_QUERY_TX_STATUS(bool& done);
    // 0, -1 (attenuator or read failed) or -4 (no packets).
    virtual int measure_devm(double& peak_percent, double& rms_percent);
    // 0 or -1.
    virtual int get_packet_counts(int& total, int& failed);
    // Attenuator level 2, 4 or 6.
    virtual bool set_attenuation(int level);
    virtual std::vector<double> get_attenuation_list(bool ble);
    // -1 when no row has exactly that attenuation.
    virtual int attenuation_level_of(bool ble, double db);
    virtual int power_level_of(double db);
    virtual gu_attenuation get_attenuation_levels(gu_attenuation& out, bool ble, double db);
    virtual bool start_ble_tx_test(int channel, int length, int payload, std::uint64_t timeout_ms);
    virtual bool start_ble_rx_test(int channel, std::uint64_t timeout_ms);
    virtual bool end_ble_test(std::uint16_t& packet_count, std::uint64_t timeout_ms);
    bool SetGPIO(std::uint32_t pin_mask, std::uint32_t pin_levels, std::uint32_t pin_mask2) override;

protected:
    void note_packet_counts(int total, int failed, int remembered_total) override;
};

// A model 2.5 board on the link (which may be empty).
handle<wendmark2_5> make_wendmark2_5(handle<devbase_type> link);

}  // namespace zvbttool::zvbtdev
