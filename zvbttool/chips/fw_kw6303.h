#pragma once
// The firmware line of the embedded-flash chips, fw_kw6303_base, and its four
// sub-lines: 001 (fw_kw6303_001_type), 102 (fw_kw6303_102_type), CLGA
// (fw_jx7203clga176) and MPLGA (fw_jx7203mplga176). The chip model classes
// derive from a sub-line.
//
// The line implements the RF and power-management calibrations of the DUT
// interface. Each calibration is init (prepare the chip, report maximum,
// minimum and current trim code), set (write a code while the station
// measures) and finish (stop the test, store the code in the SRAM image block
// and commit it). Every step that fails traces its "[ERROR] " line and ends
// the operation with false; nothing already written is undone; a power level
// outside 0..5 fails without a line.
//
// The sub-lines differ in which operations they have (the others keep the
// dutbase_type answer, false without traffic) and in a few steps: how they
// switch the RF function at XMemory 0xB908 (102 sets or clears bits 2 and 3,
// the others write 0x1C or 0x10), their RF auto calibration, and what they
// copy into the SRAM block after a TX power calibration.
//
// rf_test here is the slot other callers know as rf_test_mode;
// switch_LDO18_mode the one known as switch_BUCK_SW_mode.

#include <cstdint>
#include <string>
#include <vector>

#include "zvbttool/chips/eflash_dut.h"

namespace zvbttool::zvbtdev {

class fw_kw6303_base : public eflash_dut_type {
public:
    ~fw_kw6303_base() override;

    // Mode 2 starts a continuous transmission on a channel (p1) at a power
    // level (p2; p3 must be 0, else -1 without traffic); any other mode is
    // the plain RF test command (mode 0 with zeros stops the running test).
    [[nodiscard]] int rf_test(std::uint8_t mode, int p1, int p2, int p3) override;

    // Whether the chip has a buck converter to switch; switch_BUCK_mode
    // answers true without traffic when it has not. The chip models answer.
    [[nodiscard]] virtual bool uses_buck_mode() { return false; }

    // ---- RF calibration --------------------------------------------------------
    using dutbase_type::txpower_cal_finish;
    using dutbase_type::txpower_cal_init;
    using dutbase_type::txpower_cal_set;
    [[nodiscard]] bool freq_cal_init(int channel, int* max, int* min, int* current) override;
    [[nodiscard]] bool freq_cal_set(int code) override;
    [[nodiscard]] bool freq_cal_finish() override;
    [[nodiscard]] bool freq_cal_gu_init(std::uint32_t syncword, int channel, int* max, int* min, int* current) override;
    [[nodiscard]] bool freq_cal_gu_set(int code) override;
    [[nodiscard]] bool freq_cal_gu_finish() override;
    [[nodiscard]] bool rf_auto_cal_set(int unused) override;
    [[nodiscard]] bool txpower_cal_init(int level, int channel, int* max, int* min, int* current) override;
    [[nodiscard]] bool txpower_cal_set(int level, int unused, int channel, int code) override;
    [[nodiscard]] bool txpower_cal_finish(int level, int code) override;
    [[nodiscard]] bool txpower_cal_gu_init(int level, std::uint32_t syncword, int channel, int* max, int* min,
                             int* current) override;
    [[nodiscard]] bool txpower_cal_gu_set(int level, std::uint32_t syncword, int channel, int code) override;
    [[nodiscard]] bool txpower_cal_gu_finish(int level) override;
    [[nodiscard]] bool open_loop_txpower_cal_gu_init(int level, std::uint32_t syncword, int channel, int* max, int* min,
                                       int* current) override;
    [[nodiscard]] bool open_loop_txpower_cal_gu_set(int level, int unused, int channel, unsigned index) override;
    [[nodiscard]] bool open_loop_txpower_cal_gu_finish(int level) override;
    [[nodiscard]] bool Rx_Sens_Gu_Init(std::uint32_t syncword, int channel, int* total, int* failed) override;
    [[nodiscard]] bool Rx_Sens_Gu_Calculate(int ideal_total, unsigned previous_total, unsigned previous_failed,
                              double* per) override;

    // ---- power management ------------------------------------------------------
    using dutbase_type::ldo_cal_set;
    [[nodiscard]] bool switch_PALDO_LDO_mode() override;
    [[nodiscard]] bool switch_PALDO_SW_mode() override;
    [[nodiscard]] bool switch_BUCK_mode() override;
    [[nodiscard]] bool switch_LDO18_mode() override;
    [[nodiscard]] bool buck_cal_init(bool pwm, int* max, int* min, int* current) override;
    [[nodiscard]] bool buck_cal_set(bool pwm, int code) override;
    [[nodiscard]] bool buck_cal_trim(bool pwm, int code) override;
    [[nodiscard]] bool buck_cal_finish() override;
    [[nodiscard]] bool ldo_cal_set(int code) override;
    [[nodiscard]] bool rfldo1v2_cal_init(int* max, int* min, int* current) override;
    [[nodiscard]] bool rfldo1v2_cal_finish() override;
    [[nodiscard]] bool paldo1v5_cal_init(int* max, int* min, int* current) override;
    [[nodiscard]] bool paldo1v5_cal_set(int code) override;
    [[nodiscard]] bool paldo1v5_cal_finish() override;
    [[nodiscard]] bool ulpco1v2_cal_init(std::vector<int>& codes) override;
    [[nodiscard]] bool ulpco1v2_cal_set(int code) override;
    [[nodiscard]] bool ulpco1v2_cal_finish() override;

protected:
    enum class sub_line { line_001, line_102, line_clga, line_mplga };

    fw_kw6303_base(const std::wstring& port_name, std::uint32_t device_key, std::uint32_t baud, sub_line line);

    // The RF test of the 001 and 102 lines' rf_inst_rf_test_set: on (RF
    // function enabled, carrier on channel at level) or off.
    [[nodiscard]] bool inst_rf_test(bool enable, int channel, int level);

private:
    [[nodiscard]] bool is_line(sub_line a) const noexcept { return line == a; }
    [[nodiscard]] bool is_line(sub_line a, sub_line b) const noexcept { return line == a || line == b; }

    [[nodiscard]] bool rf_function(bool enable, const char* write_failure);
    [[nodiscard]] bool auto_calibration();
    [[nodiscard]] bool regulators_to_rf_mode(const char* operation);
    [[nodiscard]] bool read_rf(std::uint16_t reg, std::uint16_t& value, const char* failure);
    [[nodiscard]] bool write_pa_code(int code, std::uint16_t& written);
    [[nodiscard]] bool write_power_level(int level, std::uint16_t pk_sel);
    [[nodiscard]] bool store_tx_power(int level, std::uint16_t value, const char* operation);
    [[nodiscard]] bool store_frequency_trim(const char* operation);
    [[nodiscard]] bool commit(const char* operation);
    [[nodiscard]] bool rf_snapshot(const char* operation, bool data_trace);
    [[nodiscard]] bool bb_snapshot(const char* operation, bool data_trace);
    [[nodiscard]] bool power_level_ok(int level) const noexcept { return level >= 0 && level <= 5; }

    [[nodiscard]] bool pmu_read(std::uint16_t reg, std::uint16_t& value, const char* failure_format);
    [[nodiscard]] bool pmu_write(std::uint16_t reg, std::uint16_t value, const char* failure_format);
    [[nodiscard]] bool rx_loading(bool on, const char* operation);
    // Reads the register, keeps the bits of keep, ors in bits and writes it back.
    [[nodiscard]] bool write_trim(std::uint16_t reg, std::uint16_t keep, int bits, const char* read_failure,
                    const char* write_failure);
    [[nodiscard]] bool store_pmu_trim(std::uint16_t reg, std::uint16_t mask, const char* operation, const char* store_operation);

    const sub_line line;
};

// The zv4304s_001a line.
class fw_kw6303_001_type : public fw_kw6303_base {
public:
    fw_kw6303_001_type(const std::wstring& port_name, std::uint32_t device_key, std::uint32_t baud);
    ~fw_kw6303_001_type() override;
    [[nodiscard]] virtual bool rf_inst_rf_test_set(bool enable, int channel, int level);
};

// The zv4304sf_102a and zv4305sf_102a line.
class fw_kw6303_102_type : public fw_kw6303_base {
public:
    fw_kw6303_102_type(const std::wstring& port_name, std::uint32_t device_key, std::uint32_t baud);
    ~fw_kw6303_102_type() override;
    [[nodiscard]] virtual bool rf_inst_rf_test_set(bool enable, int channel, int level);
};

// The jx7203clga176 line.
class fw_jx7203clga176 : public fw_kw6303_base {
public:
    fw_jx7203clga176(const std::wstring& port_name, std::uint32_t device_key, std::uint32_t baud);
    ~fw_jx7203clga176() override;
};

// The jx7203mplga176 line.
class fw_jx7203mplga176 : public fw_kw6303_base {
public:
    fw_jx7203mplga176(const std::wstring& port_name, std::uint32_t device_key, std::uint32_t baud);
    ~fw_jx7203mplga176() override;
};

}  // namespace zvbttool::zvbtdev
