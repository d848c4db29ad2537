#pragma once
// Board model 1 (`CWendmark`): the maker's first power/RF test board, reached
// over the maker's USB driver. Its controller's GPIO pins switch the DUT's
// power, interface, supplies, adapter and test-mode lines from a shadow of
// level bytes; a SAR converter measures the DUT supply; the board EEPROM holds
// its hardware version and calibration; the golden unit's radio is driven by
// writing its XMemory registers one byte at a time (wendmark_radio.cpp).
//
// Failures give false (or a negative int) and set the last error: code 1 a
// parameter or function not supported, 2 a GPIO command failed, 4 an EEPROM
// read failed, -1 a failure with a text only ("Device isn't Attach.\n");
// InitBoard sets the OR of its check bits. The EEPROM items are read once per
// open and kept until close.
//
// A board belongs to one site and takes no lock: the site's runs and its
// binding never overlap.

#include <cstdint>
#include <map>

#include "benchrun/instruments/board_base.h"
#include "benchrun/instruments/wendmark/wendmark_scripts.h"
#include "zvbttool/transport/devbase.h"

namespace zvbttool::zvbtdev {

class CWendmark : public test_board_type {
public:
    static constexpr int model_id = 1;

    // The GPIO shadow: both masks fixed for the board's life, and the level
    // bytes the level word is rebuilt from before each command.
    struct gpio_shadow_type {
        static constexpr std::uint32_t board_pins = 0x0037A0BF;

        std::uint32_t pin_mask = board_pins;
        std::uint32_t pin_levels = 0;
        std::uint32_t pin_mask2 = board_pins;
        std::uint8_t power = 0;           // 0 or 0x01
        std::uint8_t interface = 0;       // 0 or 0x02
        std::uint8_t test_mode_15 = 0;    // 0 or 0x80
        std::uint8_t test_mode_16_20 = 0; // 0x00, 0x01, 0x10 or 0x11
        std::uint8_t supply = 0;          // 0, 0x04, 0x08, 0x10 or 0x80
        std::uint8_t voltage_mode = 0;    // 0x00, 0x02, 0x04, 0x06, 0x20, 0x22 or 0x24
        std::uint8_t adapter = 0;         // 0 or 0x20
        std::uint8_t spare = 0;

        // Byte 0: power, interface, supply, adapter; byte 1: test-mode bit 15
        // and the spare byte; byte 2: test-mode bits 16/20 and voltage mode.
        std::uint32_t level_word() const;
    };

    // The board holds its own reference to the link (which may be empty).
    explicit CWendmark(handle<devbase_type> link);
    ~CWendmark() override;

    // ---- instrument_base_type --------------------------------------------------
    // Only the USB kind (2) is served; any other leaves the last error as it was.
    bool open(const instrument_cfg_type& cfg) override;
    bool close() override;
    bool is_open() const override;

    // ---- test_board_type ---------------------------------------------------------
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
    bool init_tx(std::uint32_t address_word) override;
    bool rf_start_tx(int mhz, int packet_index, int flag, int power_level, int packet_count) override;
    bool stop_tx() override;
    void set_gu_cable_loss(double db) override { gu_cable_loss = db; }
    int Get_RSSI(int type, double& dbm) override;
    int measure_freq_offset(int reads, int& hz, bool& in_range) override;
    std::uint32_t get_random_key() override { return random_key; }
    bool GetP31Level(bool& level) override;
    bool SetP31Level(bool level) override;
    // Model 1's golden unit cannot pair: -1 without any command.
    int rf_ssp_test(const byte_vector& bd_address) override;

    // ---- model 1's own steps -----------------------------------------------------
    // Drives every board line to its rest level (the shadow cleared, the last error cleared).
    bool ResetGPIO();
    // One SAR conversion at XMemory 0xA4C8 (with the settling pause when asked); the 10-bit code.
    bool read_gu_sar(std::uint16_t& code, bool settle);
    bool GetHWVersion(std::uint16_t& version);
    bool GetADPOffset(double& volts);
    bool Get_Vga_Delta(int& d0, int& d1, int& d2);
    // R1 / 1000 and R2 / 1000.
    bool GetResistor(double& r1, double& r2);
    // V1 / 100, C1, V2 / 100, C2.
    bool Get_GU_SAR(double& v1, std::uint16_t& c1, double& v2, std::uint16_t& c2);
    // Up to three reads of the golden unit's packet counter until it moves.
    bool wait_rx_packet();

    const gpio_shadow_type& gpio_shadow() const noexcept { return shadow; }
    // The nominal voltage and type of the last supply PowerControl set.
    float nominal_voltage() const noexcept { return nominal_supply; }
    int supply_type() const noexcept { return supply_kind; }
    double cable_loss() const noexcept { return gu_cable_loss; }
    const handle<devbase_type>& board_link() const noexcept { return link; }

private:
    bool attached() const;
    // The link check of the shadow-based operations: sets "Device isn't Attach.\n" when it fails.
    bool check_attached();
    // Rebuilds the level word and sends the shadow; false (code 2 and the text) on a GPIO failure.
    bool send_shadow(const char* failure_text);
    // One GPIO command in wire order; the device status.
    int gpio(std::uint32_t pin_mask, std::uint32_t pin_levels, std::uint32_t pin_mask2, byte_vector& reply);
    bool voltage(double& volts, bool settle);
    // The SAR block at 999, read once; failures reported with the texts of the caller.
    bool load_sar_points(const std::string& read_failure);
    // The feature flags at 975; a failed read reports code 4 with the text.
    bool read_features(std::uint8_t& flags, const std::string& read_failure);
    bool read_eeprom(std::uint16_t address, std::uint32_t length, byte_vector& out);
    bool write_register(std::uint16_t address, std::uint8_t value);
    bool run_script(gu_script script, std::uint32_t k);
    void forget_eeprom_items();

    gpio_shadow_type shadow;
    float nominal_supply = 0.0f;
    bool adapter_on = false;
    std::map<int, int> bat_out_offsets_mv;   // supply type 1..5 to millivolts
    std::uint16_t r1 = 0;
    std::uint16_t r2 = 0;
    std::uint8_t sar_flag = 0;
    std::uint16_t v1 = 0;
    std::uint16_t c1 = 0;
    std::uint16_t v2 = 0;
    std::uint16_t c2 = 0;
    float adp_offset = 0.0f;
    int vga_d0 = 0;
    int vga_d1 = 0;
    int vga_d2 = 0;
    std::uint16_t hw_version = 0;
    bool offsets_loaded = false;
    bool resistors_loaded = false;
    bool sar_loaded = false;
    bool adp_loaded = false;
    bool vga_loaded = false;
    bool hw_loaded = false;
    double gu_cable_loss = 0.0;
    int supply_kind = 0;
    handle<devbase_type> link;
    std::uint32_t random_key = 0;
};

// A model 1 board on the link (which may be empty).
handle<CWendmark> make_wendmark(handle<devbase_type> link);

}  // namespace zvbttool::zvbtdev
