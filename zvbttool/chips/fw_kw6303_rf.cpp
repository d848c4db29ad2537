// The embedded-flash firmware line's RF calibrations: frequency trim (carrier
// and golden unit), RF auto calibration, TX power level (carrier and golden
// unit) and BLE receive sensitivity.

#include <chrono>
#include <cstdlib>
#include <thread>

#include "zvbttool/base/byte_order.h"
#include "zvbttool/chips/fw_kw6303.h"
#include "zvbttool/chips/fw_kw6303_trace.h"
#include "zvbttool/platform/clock.h"
#include "zvbttool/platform/message_pump.h"

namespace zvbttool::zvbtdev {

using kw6303::fail;
using kw6303::fail_format;
using kw6303::set_range;

namespace {

// Adjusts the frequency trim (register 0x14) and the TX power code and level (0x36 and 0x0B), and
// measures BLE packet loss. Init steps prepare the chip, report the code range and start a
// transmission; set steps write a code; finish steps stop the transmission, fill the storage
// buffers and commit. The carrier variants transmit through rf_test, the golden-unit ones through
// the LE transmitter test. Some sub-lines hand a step to dutbase_type, so a calibration must stay
// on one sub-line from init to finish. The receive test leaves its starting counters with the
// caller, who passes them back for the calculation.
constexpr std::uint16_t reg_freq_trim = 0x14;
constexpr std::uint16_t reg_pk_sel = 0x0B;     // RFREG_TXRF_PK_SEL
constexpr std::uint16_t reg_padlset = 0x36;    // RFREG_TXRF_PADLSET

// The baseband words copied after a TX power calibration (the 001 line adds 0xB908).
constexpr std::uint16_t bb_words[] = {0xBBA4, 0xBBA8, 0xBBAC, 0xBBB0, 0xBBB4,
                                      0xBBB8, 0xBBBC, 0xBBC0, 0xBBC4, 0xBBC8};
// The RF registers copied after a TX power calibration.
constexpr std::uint16_t rf_snapshot_registers[] = {0x18, 0x19, 0x7E};

// Waits ms on the tick, keeping the thread's message pump running.
void pause_ms(std::uint32_t ms)
{
    const std::uint32_t start = platform::time_get_time();
    // Unsigned subtraction stays right when the tick wraps: from 0xFFFFFFF0 to 0x10 gives 0x20, or
    // 32 ms.
    while (platform::time_get_time() - start < ms) {
        // A quit message ends the wait early, and the caller isn't told.
        if (platform::pump_messages() == platform::pump_result::pump_result_quit)
            return;
        // The short sleep keeps the loop from spinning while messages are still handled about once
        // a millisecond.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void trace_power(int level, std::uint16_t value)
{
    get_trace_printer()("POWER CAL SET: RF Addr 0x36, PL:%d, data:%02X", level, static_cast<unsigned>(value));
}

}  // namespace

// Turns the RF function on before the test and off after it. When disabling, channel and level are
// ignored. The trace texts name the frequency steps even though the TX power steps call this.
bool fw_kw6303_base::inst_rf_test(bool enable, int channel, int level)
{
    if (enable) {
        if (!rf_function(true, "[ERROR] Enable RF Function in freq_cal_init"))
            return false;
        return rf_test(2, channel, level, 0) == 0 || fail("[ERROR] DUT enable RfTest");
    }
    if (rf_test(0, 0, 0, 0) != 0)
        return fail("[ERROR] DUT disable RfTest");
    return rf_function(false, "[ERROR] Disable RF Function in freq_cal_finish");
}

// The code sits in bits 2 to 5 and is cut to four bits, so 16 would become 0. With 0x00FF in the
// register and code 5, 0x00C3 | 0x0014 gives 0x00D7. The full value goes back through written,
// which lets callers store it without reading the register again.
bool fw_kw6303_base::write_pa_code(int code, std::uint16_t& written)
{
    std::uint16_t value = 0;
    if (!read_rf(reg_padlset, value, "[ERROR] DUT readRF "))
        return false;
    written = static_cast<std::uint16_t>((value & ~0x3C) | ((code & 0xF) << 2));
    return writeRf(reg_padlset, written) == 0 || fail("[ERROR] write RF reg RFREG_TXRF_PADLSET");
}

// The level goes into bits 12 to 14 and bit 15 is kept: 0x9234 with level 3 becomes 0xB234. The
// level isn't masked here, so callers run power_level_ok first. pk_sel is the value the caller
// read earlier, not a fresh read.
bool fw_kw6303_base::write_power_level(int level, std::uint16_t pk_sel)
{
    const auto written = static_cast<std::uint16_t>((pk_sel & 0x8FFF) | (level << 12));
    return writeRf(reg_pk_sel, written) == 0 || fail("[ERROR] write RF reg RFREG_TXRF_PK_SEL");
}

// Buffers the whole 0x36 value for this level, not just the four-bit code. Committing is left to
// the finish steps.
bool fw_kw6303_base::store_tx_power(int level, std::uint16_t value, const char* operation)
{
    trace_power(level, value);
    return set_tx_pwr_to_ib_ef_buf(static_cast<std::uint8_t>(level), reg_padlset, value) ||
           fail_format("[ERROR] set_tx_pwr_to_ib_ef_buf fail in %s", operation);
}

bool fw_kw6303_base::store_frequency_trim(const char* operation)
{
    // Reads the live register, so what is stored is the trim that was last written to the chip.
    // Mask 0x00FF covers the low byte, which contains the five trim bits.
    std::uint16_t value = 0;
    if (readRf(reg_freq_trim, value) != 0)
        return fail_format("[ERROR] DUT readRf %04X", static_cast<unsigned>(reg_freq_trim));
    if (!set_rf_to_ib_sram_buf(reg_freq_trim, 0x00FF, value))
        return fail_format("[ERROR] ib_eflash_write_pmu fail in %s", operation);
    return commit(operation);
}

// Copies full 16-bit values into the SRAM buffer and doesn't commit; the caller does. A failure
// partway leaves the earlier registers in the buffer.
bool fw_kw6303_base::rf_snapshot(const char* operation, bool data_trace)
{
    for (const std::uint16_t reg : rf_snapshot_registers) {
        std::uint16_t value = 0;
        if (readRf(reg, value) != 0)
            return fail_format("[ERROR] DUT readRf 0x%04X", static_cast<unsigned>(reg));
        if (data_trace)
            get_trace_printer()("[DATA] DUT read Rf addr : 0x%02X , data : 0x%04X ", static_cast<unsigned>(reg),
                                static_cast<unsigned>(value));
        if (!set_rf_to_ib_sram_buf(static_cast<std::uint8_t>(reg), 0xFFFF, value))
            return fail_format("[ERROR] set_rf_to_ib_sram_buf fail in %s", operation);
    }
    return true;
}

bool fw_kw6303_base::bb_snapshot(const char* operation, bool data_trace)
{
    // Copied into a vector so that the 001 line can append its extra address, making eleven words
    // instead of ten.
    std::vector<std::uint16_t> addresses(std::begin(bb_words), std::end(bb_words));
    if (is_line(sub_line::line_001))
        addresses.push_back(0xB908);
    for (const std::uint16_t address : addresses) {
        byte_vector b;
        // A short reply counts as a failure too, because the word and the trace below both need
        // four bytes.
        if (readXMem(address, 4, b) != 0 || b.size() < 4)
            return fail_format("[ERROR] DUT read Rf BB 0x%04X", static_cast<unsigned>(address));
        // The first byte is the most significant: 12 34 56 78 becomes 0x12345678.
        const std::uint32_t word = be32(b, 0);
        if (data_trace)
            get_trace_printer()("[DATA] DUT read Rf BB addr : 0x%04X , data : 0x%08X , buf=%02X%02X%02X%02X",
                                static_cast<unsigned>(address), static_cast<unsigned>(word), b[0], b[1], b[2], b[3]);
        if (!set_bb_to_ib_sram_buf(address, 0xFFFFFFFF, word))
            return fail_format("[ERROR] set_bb_to_ib_sram_buf fail in %s", operation);
    }
    return true;
}

// ---- frequency trim --------------------------------------------------------------------------

bool fw_kw6303_base::freq_cal_init(int channel, int* max, int* min, int* current)
{
    // Each sub-line group prepares its supplies differently. For line_clga the reset, the SRAM
    // commit and the reboot from it come before the buck switch, and the first failure ends the
    // sequence.
    if (is_line(sub_line::line_clga)) {
        if (sendReset(1000) != 0)
            return fail("[ERROR] DUT sw reset");
        if (!commit_ib_sram_to_dut(1000))
            return fail("[ERROR] commit_ib_sram_to_dut");
        if (!reboot_dut_ib_sram(1000))
            return fail("[ERROR] reboot_dut_ib_sram");
        if (!switch_BUCK_mode())
            return fail("[ERROR] switch_BUCK_mode");
    } else if (is_line(sub_line::line_mplga)) {
        if (!switch_BUCK_mode())
            return fail("[ERROR] switch_BUCK_mode");
    } else if (!regulators_to_rf_mode("freq_cal_init")) {
        return false;
    }
    // Runs once the supplies are set and before the trim is read, so the reported code is the one
    // in place after auto calibration.
    if (!auto_calibration())
        return false;
    std::uint16_t trim = 0;
    if (!read_rf(reg_freq_trim, trim, "[ERROR] DUT readRF "))
        return false;
    // For the 001 and 102 lines this selects an explicit failure text and level 0; the others pass
    // no text and use level 3.
    const bool checked = is_line(sub_line::line_001, sub_line::line_102);
    if (!rf_function(true, checked ? "[ERROR] Enable RF Function in freq_cal_init" : nullptr))
        return false;
    // The trim is the low five bits: 0x00B5 gives 0x15, a current code of 21 out of 31.
    set_range(max, min, current, 31, trim & 0x1F);
    const int level = checked ? 0 : 3;
    return rf_test(2, channel, level, 0) == 0 || fail("[ERROR] DUT enable RfTest");
}

// Changes the trim without stopping or restarting the test that init began. The code is cut to
// five bits, so 33 would become 1; 0x00B5 with code 9 becomes 0x00A9.
bool fw_kw6303_base::freq_cal_set(int code)
{
    std::uint16_t value = 0;
    if (!read_rf(reg_freq_trim, value, "[ERROR] DUT readRF "))
        return false;
    const auto written = static_cast<std::uint16_t>((value & ~0x1F) | (code & 0x1F));
    return writeRf(reg_freq_trim, written) == 0 || fail("[ERROR] DUT writeRf Failed!");
}

bool fw_kw6303_base::freq_cal_finish()
{
    // The test stops before the RF function goes off, and the trim is stored only when both
    // succeeded.
    if (rf_test(0, 0, 0, 0) != 0)
        return fail("[ERROR] DUT disable RfTest");
    if (!rf_function(false, nullptr))
        return false;
    return store_frequency_trim("freq_cal_finish");
}

bool fw_kw6303_base::freq_cal_gu_init(std::uint32_t syncword, int channel, int* max, int* min, int* current)
{
    // syncword matters only on this path; the other sub-lines don't use it.
    if (is_line(sub_line::line_clga))
        return dutbase_type::freq_cal_gu_init(syncword, channel, max, min, current);
    if (is_line(sub_line::line_mplga)) {
        if (!switch_BUCK_mode())
            return fail("[ERROR] switch_BUCK_mode");
    } else if (!regulators_to_rf_mode("rf_auto_cal_set")) {
        return false;
    }
    std::uint16_t trim = 0;
    if (!auto_calibration() || !read_rf(reg_freq_trim, trim, "[ERROR] DUT readRF "))
        return false;
    // The outputs are filled before the transmission starts, so they hold values even if the start
    // fails.
    set_range(max, min, current, 31, trim & 0x1F);
    return leTransmitterTest(static_cast<std::uint8_t>(channel)) == 0 || fail("[ERROR] DUT enable BLE Tx test");
}

bool fw_kw6303_base::freq_cal_gu_set(int code)
{
    if (is_line(sub_line::line_clga))
        return dutbase_type::freq_cal_gu_set(code);
    // The trim register is the same whether a carrier or a golden unit does the measuring, so the
    // carrier step is reused.
    return freq_cal_set(code);
}

bool fw_kw6303_base::freq_cal_gu_finish()
{
    if (is_line(sub_line::line_clga))
        return dutbase_type::freq_cal_gu_finish();
    // leTestEnd needs somewhere to put its count; the trim steps don't use it.
    std::uint16_t count = 0;
    if (leTestEnd(count) != 0)
        return fail("[ERROR] DUT Stop BLE test");
    return store_frequency_trim(is_line(sub_line::line_102) ? "freq_cal_gu_finish" : "freq_cal_finish");
}

bool fw_kw6303_base::rf_auto_cal_set(int unused)
{
    if (is_line(sub_line::line_clga, sub_line::line_mplga))
        return dutbase_type::rf_auto_cal_set(unused);
    if (!regulators_to_rf_mode("rf_auto_cal_set"))
        return false;
    // Leaves a second between the regulator change and the calibration, with the message pump
    // still running. If a quit message cuts the wait short, the calibration still runs.
    pause_ms(1000);
    return auto_calibration();
}

// ---- TX power level --------------------------------------------------------------------------

bool fw_kw6303_base::txpower_cal_init(int level, int channel, int* max, int* min, int* current)
{
    if (is_line(sub_line::line_clga, sub_line::line_mplga))
        return dutbase_type::txpower_cal_init(level, channel, max, min, current);
    // Comes before the register reads, so the code reported and stored is the one found after this
    // call.
    if (enableRfTest(0x08, 0x22) != 0)
        return fail("[ERROR] DUT RF Auto cal. failed");
    std::uint16_t pk_sel = 0;
    std::uint16_t pa = 0;
    if (!read_rf(reg_pk_sel, pk_sel, "[ERROR] DUT readRF RFREG_TXRF_PK_SEL") ||
        !read_rf(reg_padlset, pa, "[ERROR] DUT readRF "))
        return false;
    // Filled before the level check, so a refused level still leaves the range set. The code is
    // taken from bits 2 to 5: 0x00D7 gives 5.
    set_range(max, min, current, 15, (pa >> 2) & 0xF);
    if (!power_level_ok(level))
        return false;
    if (!inst_rf_test(true, channel, level))
        return fail("[ERROR] DUT enable RfTest");
    // Buffers the starting value, so this level has an entry even if no set step follows.
    return store_tx_power(level, pa, "txpower_cal_set");
}

bool fw_kw6303_base::txpower_cal_set(int level, int unused, int channel, int code)
{
    if (is_line(sub_line::line_clga, sub_line::line_mplga))
        return dutbase_type::txpower_cal_set(level, unused, channel, code);
    // The carrier is stopped before the new code is written and started again below; a failure in
    // between leaves it off.
    if (!inst_rf_test(false, channel, level))
        return fail("[ERROR] DUT enable RfTest");
    std::uint16_t pa = 0;
    if (!write_pa_code(code, pa) || !power_level_ok(level))
        return false;
    // Read before enableRfTest and the restart, and written back after both with the new level.
    // The bits outside the level field therefore return to what they were at this point.
    std::uint16_t pk_sel = 0;
    if (!read_rf(reg_pk_sel, pk_sel, "[ERROR] DUT readRF RFREG_TXRF_PK_SEL"))
        return false;
    if (enableRfTest(0x08, 0x22) != 0)
        return fail("[ERROR] DUT RF Auto cal. failed");
    if (!inst_rf_test(true, channel, level))
        return fail("[ERROR] DUT enable RfTest");
    if (!write_power_level(level, pk_sel))
        return false;
    return store_tx_power(level, pa, "txpower_cal_set");
}

bool fw_kw6303_base::txpower_cal_finish(int level, int code)
{
    if (is_line(sub_line::line_clga, sub_line::line_mplga))
        return dutbase_type::txpower_cal_finish(level, code);
    if (rf_test(0, 0, 0, 0) != 0)
        return fail("[ERROR] DUT disable RfTest");
    if (!rf_function(false, "[ERROR] Disable RF Function in freq_cal_finish"))
        return false;
    std::uint16_t pa = 0;
    std::uint16_t pk_sel = 0;
    // The final code comes from the caller and is written again, so it needn't be the last one
    // tried. The level is checked before it is merged into 0x0B.
    if (!write_pa_code(code, pa) || !power_level_ok(level) ||
        !read_rf(reg_pk_sel, pk_sel, "[ERROR] DUT readRF RFREG_TXRF_PK_SEL") || !write_power_level(level, pk_sel))
        return false;
    // The 102 line stores a flow value of 1 where the other lines store copies of the RF registers
    // and baseband words.
    if (is_line(sub_line::line_102)) {
        if (!set_ft_mp_flow_to_ib_ef_buf(1))
            return fail("[ERROR] set_ft_mp_flow_to_ib_ef_buf fail in txpower_cal_finish");
    } else if (!rf_snapshot("txpower_cal_finish", true) || !bb_snapshot("txpower_cal_finish", true)) {
        return false;
    }
    // Reached only when the buffers above were filled without error, so a failed copy is not
    // committed.
    return commit("txpower_cal_finish");
}

bool fw_kw6303_base::txpower_cal_gu_init(int level, std::uint32_t syncword, int channel, int* max, int* min,
                                         int* current)
{
    if (is_line(sub_line::line_clga))
        return dutbase_type::txpower_cal_gu_init(level, syncword, channel, max, min, current);
    // Ends an LE test before the supplies are touched; if that fails, init stops here.
    std::uint16_t count = 0;
    if (leTestEnd(count) != 0)
        return fail("[ERROR] DUT Stop BLE test");
    if (is_line(sub_line::line_mplga)) {
        if (!switch_BUCK_mode())
            return fail("[ERROR] switch_BUCK_mode");
    } else if (!regulators_to_rf_mode("rf_auto_cal_set")) {
        return false;
    }
    std::uint16_t pk_sel = 0;
    // The level is checked before it is written, and the current PA value is then buffered as this
    // level's starting entry.
    if (!read_rf(reg_pk_sel, pk_sel, "[ERROR] DUT readRF RFREG_TXRF_PK_SEL") || !power_level_ok(level) ||
        !write_power_level(level, pk_sel))
        return false;
    std::uint16_t pa = 0;
    if (!read_rf(reg_padlset, pa, "[ERROR] DUT readRF ") ||
        !store_tx_power(level, pa, "txpower_cal_gu_set"))
        return false;
    set_range(max, min, current, 15, (pa >> 2) & 0xF);
    return leTransmitterTest(static_cast<std::uint8_t>(channel)) == 0 || fail("[ERROR] DUT enable BLE Tx test");
}

bool fw_kw6303_base::txpower_cal_gu_set(int level, std::uint32_t syncword, int channel, int code)
{
    if (is_line(sub_line::line_clga))
        return dutbase_type::txpower_cal_gu_set(level, syncword, channel, code);
    // The transmission is stopped for the change, so it has to be started again at the end.
    std::uint16_t count = 0;
    if (leTestEnd(count) != 0)
        return fail("[ERROR] DUT Stop BLE test");
    std::uint16_t pa = 0;
    if (!write_pa_code(code, pa) || !power_level_ok(level) || !store_tx_power(level, pa, "txpower_cal_gu_set"))
        return false;
    // The 102 line has bits 6 and 7 set in the first argument as well: 0xC8 against 0x08. The
    // second argument is 0x4B here, where the carrier steps pass 0x22.
    const std::uint8_t first = is_line(sub_line::line_102) ? 0xC8 : 0x08;
    if (enableRfTest(first, 0x4B) != 0)
        return fail("[ERROR] DUT RF Auto cal. failed");
    return leTransmitterTest(static_cast<std::uint8_t>(channel)) == 0 || fail("[ERROR] DUT enable BLE Tx test");
}

bool fw_kw6303_base::txpower_cal_gu_finish(int level)
{
    if (is_line(sub_line::line_clga))
        return dutbase_type::txpower_cal_gu_finish(level);
    std::uint16_t count = 0;
    if (leTestEnd(count) != 0)
        return fail("[ERROR] DUT Stop BLE test");
    if (is_line(sub_line::line_102)) {
        if (!set_ft_mp_flow_to_ib_ef_buf(1))
            return fail("[ERROR] set_ft_mp_flow_to_ib_ef_buf fail in txpower_cal_gu_finish");
    } else {
        // The RF register copy isn't traced here, and the baseband copy is traced only on the 001
        // line.
        const bool bb_trace = is_line(sub_line::line_001);
        if (!rf_snapshot("txpower_cal_gu_finish", false) || !bb_snapshot("txpower_cal_gu_finish", bb_trace))
            return false;
    }
    return commit("txpower_cal_gu_finish");
}

// ---- open-loop power calibration: not on these chips -------------------------------------------

bool fw_kw6303_base::open_loop_txpower_cal_gu_init(int /*level*/, std::uint32_t /*syncword*/, int /*channel*/,
                                                   int* max, int* min, int* current)
{
    // The outputs are filled although the call always fails, so callers must go by the return
    // value.
    set_range(max, min, current, 12, 0);
    return fail("[ERROR] Program didn't create");
}

bool fw_kw6303_base::open_loop_txpower_cal_gu_set(int /*level*/, int /*unused*/, int /*channel*/,
                                                  unsigned /*index*/)
{
    return fail("[ERROR] Program didn't create");
}

bool fw_kw6303_base::open_loop_txpower_cal_gu_finish(int /*level*/) { return fail("[ERROR] Program didn't create"); }

// ---- BLE receive sensitivity against a golden unit ---------------------------------------------

bool fw_kw6303_base::Rx_Sens_Gu_Init(std::uint32_t syncword, int channel, int* total, int* failed)
{
    if (is_line(sub_line::line_clga))
        return dutbase_type::Rx_Sens_Gu_Init(syncword, channel, total, failed);
    // Zeroed first, so that a receiver that fails to start leaves no stale counts behind.
    if (total)
        *total = 0;
    if (failed)
        *failed = 0;
    if (leReceiverTest(static_cast<std::uint8_t>(channel)) != 0)
        return fail("ble_rx_test() error");
    // These are the starting counts. The caller keeps them and passes them to Rx_Sens_Gu_Calculate
    // as previous_total and previous_failed.
    return read_packet_counts(total, failed);
}

bool fw_kw6303_base::Rx_Sens_Gu_Calculate(int ideal_total, unsigned previous_total, unsigned previous_failed,
                                          double* per)
{
    if (is_line(sub_line::line_clga))
        return dutbase_type::Rx_Sens_Gu_Calculate(ideal_total, previous_total, previous_failed, per);
    // The rate is preset to 99.9, so an early return, including the one for an ideal total of 0,
    // leaves a bad result and not an old one.
    const auto trace = get_trace_printer();
    if (per)
        *per = 99.9;
    std::uint32_t total = 0;
    std::uint32_t failed = 0;
    // Success is 1 here, unlike the calls that return 0. The counters are read before the test is
    // ended.
    if (getpktcount(&total, &failed) != 1)
        return fail("getpktcount() error");
    std::uint16_t count = 0;
    if (leTestEnd(count) != 0)
        return fail("ble_test_end() error");
    // The counters wrap: the total after 0xFFFF, the failed count after 0x3FF.
    int received = static_cast<int>(total) - static_cast<int>(previous_total);
    if (total < previous_total) {
        trace("Total Packet Over MAX Counter");
        received += 0xFFFF;
    }
    int lost_in_error = static_cast<int>(failed) - static_cast<int>(previous_failed);
    if (failed < previous_failed) {
        trace("Fail Packet Over MAX Counter");
        lost_in_error += 0x3FF;
    }
    trace("TotalPkt: %d - FailPkt: %d", received, lost_in_error);
    const int passed = received - lost_in_error;
    trace("Ideal_Total_Pkt: %d - PassPkt: %d", ideal_total, passed);
    // The absolute value counts a surplus as loss too: 1502 passed out of an ideal 1500 gives 2.
    const int lost = std::abs(ideal_total - passed);
    trace("(LossPkt: %d / TxSentPkt: %d) * 100", lost, ideal_total);
    // No packets sent: there is no rate to report.
    if (ideal_total == 0)
        return false;
    // The result is a percentage. With an ideal total of 1500, 1490 received and 5 failed, 1485
    // passed, 15 are lost and the rate is 1.0.
    const double rate = lost / static_cast<double>(static_cast<unsigned>(ideal_total)) * 100.0;
    if (per)
        *per = rate;
    trace("Sensitivity %0.3f", rate);
    return true;
}

}  // namespace zvbttool::zvbtdev
