// The embedded-flash firmware line's power management: the PALDO and buck
// mode switches and the buck, RF LDO 1.2 V, PALDO 1.5 V and ULPCO 1.2 V trims,
// all in RF registers 0x82 to 0x86.

#include <thread>

#include "zvbttool/chips/fw_kw6303.h"
#include "zvbttool/chips/fw_kw6303_trace.h"

namespace zvbttool::zvbtdev {

using kw6303::fail;
using kw6303::fail_format;
using kw6303::set_range;

namespace {

// Switches regulator modes and adjusts supply trims by read-modify-write on five RF registers. A
// trim runs in three steps: init reads the register and reports the codes to try, set replaces the
// code in the live register, and finish reads the register back, stores its trim bits in the SRAM
// block and commits. The buck, RF LDO and PALDO inits also turn on the RF function and an RX load,
// which store_pmu_trim turns off again; the ULPCO steps use neither. Register 0x86 holds two trims
// and a mode, so its writers must keep each other's bits.
constexpr std::uint16_t reg_buck_mode = 0x82;
constexpr std::uint16_t reg_buck_trim = 0x83;
constexpr std::uint16_t reg_buck_switch = 0x84;
constexpr std::uint16_t reg_ulpco = 0x85;
constexpr std::uint16_t reg_ldo = 0x86;   // RF LDO trim, PALDO trim and PALDO mode

}  // namespace

// fail_format returns false, so the expression is true on success and false after the trace line.
// The format gets one argument, the register number.
bool fw_kw6303_base::pmu_read(std::uint16_t reg, std::uint16_t& value, const char* failure_format)
{
    return readRf(reg, value) == 0 || fail_format(failure_format, static_cast<unsigned>(reg));
}

// The format gets two arguments, register then value. write_trim's write_failure gets only the
// value, so the two kinds of format can't be swapped.
bool fw_kw6303_base::pmu_write(std::uint16_t reg, std::uint16_t value, const char* failure_format)
{
    return writeRf(reg, value) == 0 || fail_format(failure_format, static_cast<unsigned>(reg),
                                                   static_cast<unsigned>(value));
}

bool fw_kw6303_base::rx_loading(bool on, const char* operation)
{
    // The operation text serves only the failure trace; the load settings are the same for the
    // callers in this section.
    if (on)
        return rf_test(3, 0x27, 3, 0) == 0 || fail_format("[ERROR] Enable RF Rx loading in %s", operation);
    return rf_test(0, 0, 0, 0) == 0 || fail_format("[ERROR] Disable RF Rx loading in %s", operation);
}

// keep names the bits that survive, and bits must already be shifted into the cleared field,
// because it is ORed in as it comes. With 0x1234 in the register, keep 0xFFF8 and bits 5, the
// result is 0x1230 | 5 = 0x1235.
bool fw_kw6303_base::write_trim(std::uint16_t reg, std::uint16_t keep, int bits, const char* read_failure,
                                const char* write_failure)
{
    std::uint16_t value = 0;
    if (!pmu_read(reg, value, read_failure))
        return false;
    const auto written = static_cast<std::uint16_t>((value & keep) | bits);
    return writeRf(reg, written) == 0 || fail_format(write_failure, static_cast<unsigned>(written));
}

// Stop the RX load, switch the RF function off, store the register's trim
// bits in the SRAM block and commit it.
bool fw_kw6303_base::store_pmu_trim(std::uint16_t reg, std::uint16_t mask, const char* operation,
                                    const char* store_operation)
{
    // The load stops before the RF function goes off, the reverse of the init steps. If either
    // call fails, nothing is stored.
    if (!rx_loading(false, operation) || !rf_function(false, nullptr))
        return false;
    // No code is passed in: the value stored is whatever the register holds now, normally what the
    // last set step wrote.
    std::uint16_t value = 0;
    if (readRf(reg, value) != 0)
        return fail_format("[ERROR] pmu rf_reg(%02X) Read in %s", static_cast<unsigned>(reg), operation);
    // The whole register value goes along with the mask that selects the trim bits. The cast loses
    // nothing for registers 0x82 to 0x86.
    if (!set_pmu_to_ib_sram_buf(static_cast<std::uint8_t>(reg), mask, value))
        return fail_format("[ERROR] ib_eflash_write_pmu fail in %s", store_operation);
    return commit(store_operation);
}

// ---- mode switches -------------------------------------------------------------------------

bool fw_kw6303_base::switch_PALDO_LDO_mode()
{
    // LDO mode is bit 12 set with bit 11 clear. 0x0945 becomes 0x1145, which leaves the trims in
    // bits 0 to 2 and 8 to 10 as they were.
    std::uint16_t value = 0;
    return pmu_read(reg_ldo, value, "[ERROR] pmu spi(%02X) Read in PALDO_LDO_mode") &&
           pmu_write(reg_ldo, static_cast<std::uint16_t>((value & 0xF7FF) | 0x1000),
                     "[ERROR] pmu rf_reg(%02X) Write %04X in switch PALDO_LDO_mode");
}

bool fw_kw6303_base::switch_PALDO_SW_mode()
{
    // Through LDO mode on the way to switch mode.
    std::uint16_t value = 0;
    const char* write_failure = "[ERROR] pmu rf_reg(%02X) Write %04X in switch PALDO_SW_mode";
    // Both writes are built from the one read. 0x0945 is written first as 0x1145 (LDO mode), then
    // as 0x1945 with bits 11 and 12 set (switch mode).
    return pmu_read(reg_ldo, value, "[ERROR] pmu spi(%02X) Read in PALDO_SW_mode") &&
           pmu_write(reg_ldo, static_cast<std::uint16_t>((value & 0xF7FF) | 0x1000), write_failure) &&
           pmu_write(reg_ldo, static_cast<std::uint16_t>(value | 0x1800), write_failure);
}

bool fw_kw6303_base::switch_BUCK_mode()
{
    // Where buck mode isn't used this counts as success with no register touched, so callers need
    // no check of their own.
    if (!uses_buck_mode())
        return true;
    const char* write_failure = "[ERROR] pmu rf_reg(%02X) Write %04X in switch BUCK";
    std::uint16_t value = 0;
    // Bit 11 of 0x84 is cleared before bit 0 of 0x82 is set; switch_LDO18_mode handles the two
    // registers in the opposite order.
    if (!pmu_read(reg_buck_switch, value, "[ERROR] pmu spi(%02X) Read switch_BUCK_mode") ||
        !pmu_write(reg_buck_switch, static_cast<std::uint16_t>(value & 0xF7FF), write_failure))
        return false;
    return pmu_read(reg_buck_mode, value, "[ERROR] pmu spi(%02X) Read in switch_BUCK_mode") &&
           pmu_write(reg_buck_mode, static_cast<std::uint16_t>(value | 0x0001), write_failure);
}

bool fw_kw6303_base::switch_LDO18_mode()
{
    const char* read_failure = "[ERROR] pmu spi(%02X) Read in switch_BUCK_SW_mode";
    const char* write_failure = "[ERROR] pmu rf_reg(%02X) Write %04X in switch BUCK";
    std::uint16_t value = 0;
    // The mask clears bits 15, 14 and 0, then bit 15 is set: 0x4123 becomes 0x0122, then 0x8122.
    // Register 0x84 follows only if this write succeeded.
    if (!pmu_read(reg_buck_mode, value, read_failure) ||
        !pmu_write(reg_buck_mode, static_cast<std::uint16_t>((value & 0x3FFE) | 0x8000), write_failure))
        return false;
    return pmu_read(reg_buck_switch, value, read_failure) &&
           pmu_write(reg_buck_switch, static_cast<std::uint16_t>(value | 0x0800), write_failure);
}

// ---- buck ------------------------------------------------------------------------------------

bool fw_kw6303_base::buck_cal_init(bool pwm, int* max, int* min, int* current)
{
    // The PALDO stays in switch mode for the whole buck trim; buck_cal_finish returns it to LDO
    // mode.
    if (!switch_PALDO_SW_mode())
        return fail("[ERROR] switch PALDO to SW mode in buck_cal_init");
    std::uint16_t value = 0;
    if (!pmu_read(reg_buck_trim, value, "[ERROR] pmu spi(%02X) Read in buck_cal_init"))
        return false;
    // Only PWM is accepted. A false pwm ends here, before the outputs are filled and before the RF
    // function or load is turned on.
    if (!pwm)
        return fail("[INFO] KW6303C hadn't PFM mode");
    get_trace_printer()("[INFO] buck_cal_init PWM mode");
    set_range(max, min, current, 15, value & 0xF);
    // The RF function has to be on first; the load is requested only if that succeeded.
    return rf_function(true, nullptr) && rx_loading(true, "buck_cal_init");
}

// Changes the live register only; the code is not stored until buck_cal_finish.
bool fw_kw6303_base::buck_cal_set(bool pwm, int code)
{
    std::uint16_t value = 0;
    if (!pmu_read(reg_buck_trim, value, "[ERROR] pmu rf_reg(%02X) Read in buck_cal_init"))
        return false;
    if (!pwm)
        return fail("[ERROR] set pwm mode fail");
    // The code is not cut to the four trim bits.
    const auto written = static_cast<std::uint16_t>((value & 0xFFF0) | code);
    return writeRf(reg_buck_trim, written) == 0 ||
           fail_format("[ERROR] pmu rf_reg Write %04X in buck_cal_set", static_cast<unsigned>(written));
}

bool fw_kw6303_base::buck_cal_trim(bool pwm, int code) { return buck_cal_set(pwm, code); }

bool fw_kw6303_base::buck_cal_finish()
{
    // Mask 0x000F picks the four buck trim bits out of register 0x83.
    if (!store_pmu_trim(reg_buck_trim, 0x000F, "buck_cal_finish", "buck_cal_init"))
        return false;
    return switch_PALDO_LDO_mode() || fail("[ERROR] switch PALDO to LDO mode in buck_cal_init");
}

// ---- RF LDO 1.2 V ----------------------------------------------------------------------------

bool fw_kw6303_base::rfldo1v2_cal_init(int* max, int* min, int* current)
{
    std::uint16_t value = 0;
    if (!pmu_read(reg_ldo, value, "[ERROR] pmu spi(%02X) Read in rfldo1v2_cal_init") || !rf_function(true, nullptr))
        return false;
    // The RF LDO trim is bits 0 to 2, so 0x1145 reports a current code of 5.
    set_range(max, min, current, 7, value & 7);
    return rx_loading(true, "rfldo1v2_cal_init");
}

// Mask 0xFFF8 protects the PALDO trim and mode bits in the same register.
bool fw_kw6303_base::ldo_cal_set(int code)
{
    return write_trim(reg_ldo, 0xFFF8, code, "[ERROR] pmu rf_reg(%02X) Read in ldo_cal_set",
                      "[ERROR] pmu rf_reg Write %04X in ldo_cal_set");
}

bool fw_kw6303_base::rfldo1v2_cal_finish()
{
    return store_pmu_trim(reg_ldo, 0x0007, "rfldo1v2_cal_finish", "rfldo1v2_cal_finish");
}

// ---- PALDO 1.5 V -----------------------------------------------------------------------------

bool fw_kw6303_base::paldo1v5_cal_init(int* max, int* min, int* current)
{
    // A yield only offers the processor to other threads; it guarantees no minimum delay.
    if (is_line(sub_line::line_001, sub_line::line_102))
        std::this_thread::yield();
    std::uint16_t value = 0;
    if (!pmu_read(reg_ldo, value, "[ERROR] pmu spi(%02X) Read in paldo1v5_cal_init") || !rf_function(true, nullptr))
        return false;
    // The PALDO trim is bits 8 to 10, so 0x1345 reports a current code of 3.
    set_range(max, min, current, 7, (value >> 8) & 7);
    return rx_loading(true, "paldo1v5_cal_init");
}

bool fw_kw6303_base::paldo1v5_cal_set(int code)
{
    // The code is not cut to the three trim bits.
    return write_trim(reg_ldo, 0xF8FF, code << 8, "[ERROR] pmu rf_reg(%02X) Read in paldo_cal_set",
                      "[ERROR] pmu rf_reg Write %04X in paldo_cal_set");
}

bool fw_kw6303_base::paldo1v5_cal_finish()
{
    if (!store_pmu_trim(reg_ldo, 0x0700, "paldo1v5_cal_finish", "paldo1v5_cal_finish"))
        return false;
    // The buck switch comes only after the trim is committed, so a failure here returns false with
    // the trim already stored.
    return switch_BUCK_mode() || fail("[ERROR] switch BUCK to PWM mode in paldo1v5_cal_finish");
}

// ---- ULPCO 1.2 V -----------------------------------------------------------------------------

bool fw_kw6303_base::ulpco1v2_cal_init(std::vector<int>& codes)
{
    // The value read is not used further; the read makes init fail early when the register can't
    // be reached.
    std::uint16_t value = 0;
    if (!pmu_read(reg_ulpco, value, "[ERROR] pmu spi(%02X) Read in ulpco1v2_cal_init"))
        return false;
    // Gives a list of codes to try instead of a range, in an order that depends on the sub-line.
    // The codes are appended, so anything already in the vector stays in front of them.
    if (is_line(sub_line::line_102))
        codes.insert(codes.end(), {3, 2, 1, 0, 7});
    else
        codes.insert(codes.end(), {0, 1, 2, 3});
    return true;
}

// Replaces bits 0 to 2 of register 0x85 and keeps the other thirteen.
bool fw_kw6303_base::ulpco1v2_cal_set(int code)
{
    return write_trim(reg_ulpco, 0xFFF8, code, "[ERROR] pmu spi(%02X) Read in ulpco1v2_cal_init",
                      "[ERROR] pmu rf_reg Write %04X in ulpco1v2_cal_init");
}

bool fw_kw6303_base::ulpco1v2_cal_finish()
{
    // Skips store_pmu_trim because the ULPCO init turned on no RF function or load that would have
    // to be stopped.
    std::uint16_t value = 0;
    if (!pmu_read(reg_ulpco, value, "[ERROR] pmu spi(%02X) Read in ulpco1v2_cal_finish"))
        return false;
    if (!set_pmu_to_ib_sram_buf(static_cast<std::uint8_t>(reg_ulpco), 0x0007, value))
        return fail("[ERROR] ib_eflash_write_pmu fail in ulpco1v2_cal_finish");
    return commit("ulpco1v2_cal_finish");
}

}  // namespace zvbttool::zvbtdev
