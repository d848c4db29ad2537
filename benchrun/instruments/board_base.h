#pragma once
// The test-board interface: one of the maker's power/RF test boards per site.
// The board's controller switches the DUT's supplies, interface and test-mode
// lines through GPIO pins, measures the DUT supply with a SAR converter, keeps
// its calibration in an EEPROM and carries a golden unit (a reference radio
// that measures what the DUT transmits and transmits test packets to it).
// Every board model carries the Bluetooth packet types (bt_packet_rows).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "benchrun/instruments/instrument_base.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/transport/bt_packet_types.h"

namespace zvbttool::zvbtdev {

// What Get_RSSI measures: the golden unit's EDR or BLE receiver.
inline constexpr int rssi_edr = 1;
inline constexpr int rssi_ble = 2;

// One Bluetooth packet type as the golden unit sends it.
struct bt_pkt_type {
    std::string name;
    int index = 0;
    std::uint8_t rate_class = 0;       // 1 basic rate, 2 enhanced data rate
    std::uint8_t type_code = 0;        // baseband packet type code
    std::uint8_t edr_mode = 0;         // 0 basic rate, 1 for 2-DHx, 2 for 3-DHx
    std::uint16_t payload_length = 0;  // the packet's maximum payload in bytes
};

// The row no lookup found: an empty name, index 12 and every other field 0.
inline constexpr int bt_pkt_none_index = 12;

class test_board_type : public instrument_base_type {
public:
    // Power, GPIO and voltages.
    virtual bool PowerOnCB(bool on, bool reset_gpio) = 0;
    virtual bool SetInterface(int n) = 0;
    virtual bool SetControlBit30(bool on) = 0;
    virtual bool PowerControl(int type, bool on) = 0;
    virtual bool GetVoltage(double& volts) = 0;
    virtual bool GetVoltageOnce(double& volts) = 0;
    virtual bool SetVoltageMode(int mode) = 0;
    virtual bool SetTestMode(int mode) = 0;
    virtual bool SetDUTAdpater(bool on) = 0;
    virtual bool GetADPVoltage(double& volts) = 0;
    virtual bool GetVoltageOffset(int type, double& volts) = 0;
    virtual bool IsAlive() = 0;
    virtual bool InitBoard() = 0;

    // The golden unit.
    virtual bool rf_init() = 0;
    virtual bool init_rx(std::uint32_t address_word) = 0;
    virtual bool start_rx(int mhz) = 0;
    virtual bool stop_rx() = 0;
    virtual bool init_tx(std::uint32_t address_word) = 0;
    virtual bool rf_start_tx(int mhz, int packet_index, int flag, int power_level, int packet_count) = 0;
    virtual bool stop_tx() = 0;
    virtual void set_gu_cable_loss(double db) = 0;
    // 0 success, negative failure; type is rssi_edr or rssi_ble.
    virtual int Get_RSSI(int type, double& dbm) = 0;
    // 0 success.
    virtual int measure_freq_offset(int reads, int& hz, bool& in_range) = 0;
    // The random key drawn by the last open.
    virtual std::uint32_t get_random_key() = 0;
    virtual bool GetP31Level(bool& level) = 0;
    virtual bool SetP31Level(bool level) = 0;
    // Secure simple pairing of the golden unit with that address: 0 success.
    virtual int rf_ssp_test(const byte_vector& bd_address) = 0;

    // The packet-type table, in index order.
    const std::vector<bt_pkt_type>& packet_types() const noexcept { return pkt_types; }

protected:
    explicit test_board_type(int model);

private:
    std::vector<bt_pkt_type> pkt_types;
};

// The first row whose name equals the name without regard to case; the empty
// row (after the trace line "[ERROR] Undefined BT Packet Type") when none does.
bt_pkt_type test_board_pkt_type(const test_board_type& board, const std::string& name);
// The first row with that index; the empty row (and the trace line) when none has it.
bt_pkt_type find_pkt_type_by_index(const test_board_type& board, int index);

}  // namespace zvbttool::zvbtdev
