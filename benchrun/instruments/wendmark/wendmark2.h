#pragma once
// Board model 2 (`wendmark2`): a power/RF test board on a serial link whose
// far end is the board's golden unit. Everything is a vendor HCI command on
// that one link: GPIO words for the supply, interface and test-mode lines,
// SAR conversions of the DUT supply, XMemory reads and writes, and the golden
// unit's receive and transmit test modes (0xFC70 to 0xFC73). The calibration
// comes from the board EEPROM block (gu_calibration.h), loaded once by open or
// InitBoard and kept for the board's life.
//
// Only open sets the last error (code -1 and a text); every other failure is
// a false or negative result with, where there is one, a trace line.
// Board model 2.5 (wendmark2_5.h) runs this code except where it overrides it.
//
// A board belongs to one site and takes no lock.

#include <cstdint>

#include "benchrun/instruments/board_base.h"
#include "benchrun/instruments/wendmark/gu_calibration.h"
#include "zvbttool/transport/devbase.h"

namespace zvbttool::zvbtdev {

class wendmark2 : public test_board_type {
public:
    static constexpr int model_id = 3;
    // A vendor command of the golden unit, in ms.
    static constexpr std::uint64_t gu_command_timeout_ms = 8000;

    // The golden unit's receive test mode; channel is MHz - 2402.
    struct gu_rx_test_params {
        std::uint32_t address_word = 0;
        int channel = 0;
        bool edr = false;
        bool flag = false;
    };
    // The golden unit's transmit test mode; channel is MHz - 2402.
    struct gu_tx_test_params {
        std::uint32_t address_word = 0;
        int channel = 0;
        bool edr = false;
        std::uint8_t type_code = 0;
        std::uint8_t edr_mode = 0;
        std::uint16_t payload_length = 0;
        bool flag = false;
        std::uint8_t power_level = 0;
        std::uint16_t packet_count = 0;
    };

    // The board holds its own reference to the link (which may be empty).
    explicit wendmark2(handle<devbase_type> link);
    ~wendmark2() override;

    // ---- instrument_base_type ------------------------------------------------
    // Kind 1 on a serial port only; a new random address word every time.
    bool open(const instrument_cfg_type& cfg) override;
    bool close() override;
    bool is_open() const override;

    // ---- test_board_type -------------------------------------------------------
    bool PowerOnCB(bool on, bool reset_gpio) override;
    bool SetInterface(int n) override;
    bool SetControlBit30(bool on) override;
    bool PowerControl(int type, bool on) override;
    bool GetVoltage(double& volts) override;
    bool GetVoltageOnce(double& volts) override;
    bool SetVoltageMode(int mode) override;
    bool SetTestMode(int mode) override;
    bool SetDUTAdpater(bool on) override;
    bool GetADPVoltage(double& volts) override;
    bool GetVoltageOffset(int type, double& volts) override;
    bool IsAlive() override;
    bool InitBoard() override;

    bool rf_init() override;
    bool init_rx(std::uint32_t address_word) override;
    bool start_rx(int mhz) override;
    bool stop_rx() override;
    // Model 2's golden unit does not transmit: false without a command.
    bool init_tx(std::uint32_t address_word) override;
    bool rf_start_tx(int mhz, int packet_index, int flag, int power_level, int packet_count) override;
    bool stop_tx() override;
    void set_gu_cable_loss(double db) override { gu_cable_loss = db; }
    int Get_RSSI(int type, double& dbm) override;
    int measure_freq_offset(int reads, int& hz, bool& in_range) override;
    std::uint32_t get_random_key() override { return address_word; }
    bool GetP31Level(bool& level) override;
    bool SetP31Level(bool level) override;
    // -1 on a board that is not open; else 0 or the code of the first failed pairing step.
    int rf_ssp_test(const byte_vector& bd_address) override;

    // ---- model 2's own operations ------------------------------------------------
    // One GPIO command (pin mask, pin levels, second pin mask); false when not open.
    virtual bool SetGPIO(std::uint32_t pin_mask, std::uint32_t pin_levels, std::uint32_t pin_mask2);

    bool gu_force_into_rx_test_mode(const gu_rx_test_params& params);
    bool gu_leave_rx_test_mode();
    bool gu_force_into_tx_test_mode(const gu_tx_test_params& params);
    bool gu_leave_tx_test_mode();
    // Up to three reads of the golden unit's packet counters: true once they
    // moved with no new failed packet.
    bool wait_rx_packet();

    const gu_calibration& calibration() const noexcept { return cal; }
    double cable_loss() const noexcept { return gu_cable_loss; }
    const handle<devbase_type>& board_link() const noexcept { return link; }

protected:
    // A board of the model id whose golden unit's body name begins with the
    // prefix and whose calibration block is of that model.
    wendmark2(int model, gu_block_model block_model, const char* body_prefix, handle<devbase_type> link);

    // The link is held and open.
    bool attached() const;
    // The packet counters of one try of wait_rx_packet (model 2.5 traces them).
    virtual void note_packet_counts(int total, int failed, int remembered_total);
    // The RSSI sum of ten reads of the gain byte, each -(byte + step) x 100; false on a failed read.
    bool read_rssi_sum(int step, int& sum);

    handle<devbase_type> link;
    std::uint32_t address_word = 0;
    double gu_cable_loss = 0.0;
    gu_calibration cal;

private:
    // One golden-unit test-mode command; the trace name names it in the error lines.
    bool gu_command(std::uint16_t opcode, const byte_vector& parameters, const char* trace_name);
    bool read_voltage(int readings, double& volts);

    const gu_block_model block_model;
    const char* const body_prefix;
};

// A model 2 board on the link (which may be empty).
handle<wendmark2> make_wendmark2(handle<devbase_type> link);

}  // namespace zvbttool::zvbtdev
