// Power-management hooks of the audio firmware lines: the 1.8 V supply's
// switch between buck converter and LDO, and the trims of the buck converter
// (PWM and PFM), the 1.8 V LDO, the 3.1 V and codec LDOs, the core LDO and the
// RF LDO, stored in EEPROM items 6022 to 6024.

#include "zvbttool/catalogue/eeprom_items.h"
#include "zvbttool/chips/fw_line_hooks.h"
#include "zvbttool/dut/device_timeouts.h"
#include "zvbttool/dut/dutbase.h"
#include "zvbttool/platform/sleep.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::zvbtdev {
namespace {

// PMU registers.
constexpr std::uint8_t pmu_supply_mode = 0x01;   // bit 13 buck, bit 12 LDO
// Three trims share this register, so each setter reads it and changes only its own bits. Both
// finish hooks that use it copy the whole register into the same EEPROM item, which stores the
// other trims' current codes as well.
constexpr std::uint8_t pmu_buck_ldo18 = 0x03;    // buck PWM 3..0, 1.8 V LDO 10..8, buck PFM 15..12
constexpr std::uint8_t pmu_ldo = 0x05;           // codec LDO 11..8, 3.1 V LDO 15..12
constexpr std::uint8_t pmu_ldo_status = 0x0C;    // codec LDO bit 15, 3.1 V LDO bit 14

// XMemory.
constexpr std::uint16_t xmem_pfm_select = 0xA4E5;   // bit 5
constexpr std::uint8_t pfm_bit = 0x20;
// The two bytes are read and written as a pair: index 0 is the core LDO, index 1 the RF LDO. A
// setter must hand the other byte back as it was read.
constexpr std::uint16_t xmem_ldo_codes = 0xA4BC;    // CLDO code bits 2..0; next byte RF LDO code bits 2..0

// RX loading: the receiver started through rf_test on channel 39.
constexpr int loading_channel = 39;
constexpr std::uint32_t buck_switch_pause_ms = 2;

constexpr int cldo_search_codes[] = {7, 6, 0, 5, 4};

}  // namespace

// With false nothing is sent and the answer is true; going back to the LDO is the job of
// switch_LDO18_mode.
bool fw_line_hooks::switch_BUCK_mode(bool uses_buck_mode)
{
    if (!uses_buck_mode)
        return true;
    std::uint16_t v = 0;
    if (dut.pmu_spiRead(pmu_supply_mode, v) != 0) {
        get_trace_printer()("[ERROR] pmu spi(%02X) Read in switch BUCK", pmu_supply_mode);
        return false;
    }
    // Bit 13 alone first, then both: the converter starts before the LDO lets go.
    const auto buck_only = static_cast<std::uint16_t>((v & 0xEFFF) | 0x2000);
    // Example: 0x1004 read gives 0x2004 here and 0x3004 in the second write.
    if (dut.pmu_spiWrite(pmu_supply_mode, buck_only) != 0) {
        get_trace_printer()("[ERROR] pmu spi Write %04X in switch BUCK", buck_only);
        return false;
    }
    platform::sleep_ms(buck_switch_pause_ms);
    // Built from the value first read, not from buck_only, so the bits other than 13 and 12 return
    // as they were.
    const auto both = static_cast<std::uint16_t>(v | 0x3000);
    if (dut.pmu_spiWrite(pmu_supply_mode, both) != 0) {
        get_trace_printer()("[ERROR] pmu spi Write %04X in switch BUCK", both);
        return false;
    }
    byte_vector select;
    if (dut.readXMem(xmem_pfm_select, 1, select) != 0 || select.size() != 1) {
        get_trace_printer()("[ERROR] XMemory(%04X) Read in switch BUCK", xmem_pfm_select);
        return false;
    }
    // A clear bit 5 means PWM, the same choice buck_cal_init makes for pwm: 0x3F becomes 0x1F.
    const auto pwm = static_cast<std::uint8_t>(select[0] & ~pfm_bit);
    if (dut.writeXMem(xmem_pfm_select, 1, &pwm) != 0) {
        get_trace_printer()("[ERROR] XMemory(%04X) Write %02X in switch BUCK", xmem_pfm_select, pwm);
        return false;
    }
    return true;
}

// ---- buck converter ----------------------------------------------------------------------------

bool fw_line_hooks::buck_cal_init(bool pwm, int* max, int* min, int* current)
{
    // The byte is kept and modified further down, so its other bits survive; the size test
    // protects the access to select[0].
    byte_vector select;
    const int status = dut.readXMem(xmem_pfm_select, 1, select);
    if (status != 0 || select.size() != 1) {
        get_trace_printer()("[ERROR] XMemory(%04X) data size %d in buck_cal_init", xmem_pfm_select,
                            static_cast<int>(select.size()));
        return false;
    }
    std::uint16_t v = 0;
    // Both reads come before the first write, so a failed read leaves the selection and the
    // receiver as they were.
    if (!read_pmu(__func__, pmu_buck_ldo18, v))
        return false;
    int loading_mode = 0;
    if (pwm) {
        get_trace_printer()("[INFO] buck_cal_init PWM mode");
        select[0] = static_cast<std::uint8_t>(select[0] & ~pfm_bit);
        loading_mode = 3;
    } else {
        get_trace_printer()("[INFO] buck_cal_init PFM mode");
        select[0] = static_cast<std::uint8_t>(select[0] | pfm_bit);
        loading_mode = 0;
    }
    // The range goes out before the mode is selected and the receiver is called, so the
    // out-parameters can be filled although the hook then returns false. Example: 0x9706 gives
    // current code 6 for PWM and 9 for PFM.
    report_range(max, min, current, 15, 0, pwm ? (v & 0xF) : (v >> 12));
    if (!write_xmem(__func__, xmem_pfm_select, select))
        return false;
    // PWM starts RX loading; in PFM mode this is the stop call.
    if (dut.rf_test(static_cast<std::uint8_t>(loading_mode), loading_channel, 3, 0) != 0) {
        get_trace_printer()("[ERROR] Enable RF Rx loading in buck_cal_init");
        return false;
    }
    return true;
}

bool fw_line_hooks::buck_cal_set(bool pwm, int code)
{
    std::uint16_t v = 0;
    if (!read_pmu(__func__, pmu_buck_ldo18, v))
        return false;
    // Example: with 0x9706 and code 4, PWM writes 0x9704 and PFM writes 0x4706. A PWM code of 16
    // would set bit 4, outside the field, so the code must stay within 0..15.
    const auto w = static_cast<std::uint16_t>(pwm ? ((v & 0xFFF0) | code) : ((v & 0x0FFF) | (code << 12)));
    return write_pmu(__func__, pmu_buck_ldo18, w);
}

// Copies a PMU register, as the chip returns its bytes, into its EEPROM item.
bool fw_line_hooks::store_pmu_register(const char* hook, std::uint8_t reg, int item_id)
{
    byte_vector bytes;
    const int status = dut.pmu_spiReadBytes(reg, bytes);
    if (status != 0) {
        get_trace_printer()("[ERROR] %s: pmu_spiReadBytes 0x%02X: %s", hook, reg, describe_status(status).c_str());
        return false;
    }
    const item_location location = dut.eeprom_item_location(item_id);
    // The register's byte count must equal the item's length exactly; otherwise, or when the item
    // has no address on this DUT, nothing is written to the EEPROM.
    if (!location.has_address() || bytes.size() != location.length) {
        get_trace_printer()("[ERROR] write SPI data size(%d) Unequal defined size(%d)", static_cast<int>(bytes.size()),
                            static_cast<int>(location.length));
        return false;
    }
    return write_eeprom(hook, location.address, bytes);
}

// Undoes buck_cal_init in order: the receiver stops, the trimmed register is stored, then the
// supply returns to the LDO. If stopping or storing fails, the supply is not switched back.
bool fw_line_hooks::buck_cal_finish()
{
    if (!rf_test(__func__, 0, 0, 0, 0) || !store_pmu_register(__func__, pmu_buck_ldo18, eeprom_item::pmu_03))
        return false;
    if (!dut.switch_LDO18_mode()) {
        get_trace_printer()("[ERROR] switch back to LDO18_mode");
        return false;
    }
    return true;
}

// ---- 1.8 V LDO ----------------------------------------------------------------------------------

bool fw_line_hooks::switch_LDO18_mode()
{
    // Bit 13 is cleared and bit 12 set in a single write, without the intermediate step and pause
    // that switch_BUCK_mode uses: 0x3004 becomes 0x1004.
    std::uint16_t v = 0;
    return read_pmu(__func__, pmu_supply_mode, v) &&
           write_pmu(__func__, pmu_supply_mode, static_cast<std::uint16_t>((v & 0xDFFF) | 0x1000));
}

bool fw_line_hooks::ldo18_cal_init(int* max, int* min, int* current)
{
    std::uint16_t v = 0;
    if (!read_pmu(__func__, pmu_buck_ldo18, v))
        return false;
    // Bits 10..8 are the code, so 0x9706 reports 7.
    report_range(max, min, current, 7, 0, (v >> 8) & 7);
    return true;
}

bool fw_line_hooks::ldo18_cal_set(int code)
{
    // Example: 0x9706 with code 3 becomes 0x9306, leaving both buck codes alone. Code 8 would land
    // in bit 11, outside the three-bit field.
    std::uint16_t v = 0;
    return read_pmu(__func__, pmu_buck_ldo18, v) &&
           write_pmu(__func__, pmu_buck_ldo18, static_cast<std::uint16_t>((v & 0xF8FF) | (code << 8)));
}

bool fw_line_hooks::ldo18_cal_finish()
{
    // The item also receives the buck codes that the register holds at this moment.
    return store_pmu_register(__func__, pmu_buck_ldo18, eeprom_item::pmu_03);
}

// ---- 3.1 V and codec LDOs -----------------------------------------------------------------------

bool fw_line_hooks::check_ldo_mode(bool codec, std::uint8_t* out)
{
    std::uint16_t v = 0;
    if (!read_pmu(__func__, pmu_ldo_status, v))
        return false;
    // The status bits are inverted on the way out: a clear bit answers 1, a set bit 0. A status of
    // 0x8000 therefore gives 0 for the codec LDO and 1 for the 3.1 V LDO. With a null out the
    // register is still read and only the success is reported.
    const std::uint16_t bit = codec ? 0x8000 : 0x4000;
    if (out)
        *out = (v & bit) == 0 ? 1 : 0;
    return true;
}

bool fw_line_hooks::ldo_cal_init(bool codec, int* max, int* min, int* current)
{
    std::uint16_t v = 0;
    if (!read_pmu(__func__, pmu_ldo, v))
        return false;
    // The highest code offered is 10, but each field is four bits wide, so the current code can
    // lie above it: 0xC500 gives 12 for the 3.1 V LDO and 5 for the codec LDO.
    report_range(max, min, current, 10, 0, codec ? ((v >> 8) & 0xF) : (v >> 12));
    return true;
}

bool fw_line_hooks::ldo_cal_set(bool codec, int code)
{
    std::uint16_t v = 0;
    if (!read_pmu(__func__, pmu_ldo, v))
        return false;
    // Example: 0x5A3C with code 7 becomes 0x573C for the codec LDO and 0x7A3C for the 3.1 V LDO.
    const auto w = static_cast<std::uint16_t>(codec ? ((v & 0xF0FF) | (code << 8)) : ((v & 0x0FFF) | (code << 12)));
    return write_pmu(__func__, pmu_ldo, w);
}

bool fw_line_hooks::ldo_cal_finish()
{
    // One call stores the codes of both LDOs, because they sit in the same register.
    return store_pmu_register(__func__, pmu_ldo, eeprom_item::pmu_05);
}

// ---- core LDO and RF LDO (XMemory 0xA4BC, 0xA4BD) -------------------------------------------------

bool fw_line_hooks::rfldo_code_set(int code)
{
    byte_vector codes;
    if (!read_xmem(__func__, xmem_ldo_codes, 2, codes))
        return false;
    // Bits 7..4 stay, bit 3 is set on every write and the code fills bits 2..0: 0x42 with code 5
    // becomes 0x4D.
    codes[1] = static_cast<std::uint8_t>((codes[1] & 0xF8) | code | 0x08);
    return write_xmem(__func__, xmem_ldo_codes, codes);
}

bool fw_line_hooks::cldo1v2_cal_init(std::vector<int>& codes)
{
    byte_vector current;
    if (!read_xmem(__func__, xmem_ldo_codes, 2, current))
        return false;
    // The codes are appended in table order, so whatever the caller's vector already held stays in
    // front. The bytes read above serve only to prove that the DUT answers.
    codes.insert(codes.end(), std::begin(cldo_search_codes), std::end(cldo_search_codes));
    return true;
}

bool fw_line_hooks::cldo1v2_cal_set(int code)
{
    byte_vector codes;
    if (!read_xmem(__func__, xmem_ldo_codes, 2, codes))
        return false;
    codes[0] = static_cast<std::uint8_t>((codes[0] & 0xFC) | code | 0x04);
    return write_xmem(__func__, xmem_ldo_codes, codes);
}

// Moves one code of XMemory 0xA4BC/0xA4BD (3 bits) into the LDO trim byte
// (item 6024): bits keep_mask stay, the code goes in at shift.
bool fw_line_hooks::ldo_trim_byte(const char* hook, std::uint8_t xmem_index, std::uint8_t keep_mask, int shift)
{
    // The code is taken from XMemory as the last set call left it, so finish needs no code from
    // the caller.
    byte_vector codes;
    if (!read_xmem(hook, xmem_ldo_codes, 2, codes))
        return false;
    const item_location location = dut.eeprom_item_location(eeprom_item::ldo_codes);
    // Both LDO codes share this one EEPROM byte. It is read first so that storing one code keeps
    // the other, and any length but one byte ends the hook before the write.
    byte_vector trim;
    if (!location.has_address() ||
        dut.readEEPROM(location.address, location.length, trim, eeprom_timeout_ms) != 0 || trim.size() != 1) {
        get_trace_printer()("[ERROR] EEPROM data != %d in %s", 1, hook);
        return false;
    }
    // Masking with 7 drops the extra bit 3 that rfldo_code_set puts in. Example for the RF LDO,
    // keep_mask 0x8F and shift 4: trim byte 0x25 and code 6 give 0x05 | 0x60 = 0x65.
    trim[0] = static_cast<std::uint8_t>((trim[0] & keep_mask) | ((codes[xmem_index] & 7) << shift));
    if (dut.writeEEPROMVec(location.address, trim, eeprom_timeout_ms) != 0) {
        get_trace_printer()("[ERROR] EEPROM(%04X) Write: %02X in %s", location.address, trim[0], hook);
        return false;
    }
    return true;
}

bool fw_line_hooks::cldo1v2_cal_finish()
{
    // Mask 0xF8 keeps bits 7..3, which include the RF LDO's code in bits 6..4.
    return ldo_trim_byte(__func__, 0, 0xF8, 0);
}

bool fw_line_hooks::rfldo1v2_cal_init(int* max, int* min, int* current)
{
    byte_vector codes;
    // The receiver is started first and stays on during the following set calls, so the RF LDO is
    // trimmed under load until rfldo1v2_cal_finish stops it.
    if (!rf_test(__func__, 3, loading_channel, 3, 0) || !read_xmem(__func__, xmem_ldo_codes, 2, codes))
        return false;
    report_range(max, min, current, 7, 0, codes[1] & 7);
    return true;
}

bool fw_line_hooks::rfldo1v2_cal_finish()
{
    // The load is removed before the code is stored; if the stop fails, the EEPROM is not touched.
    return rf_test(__func__, 0, 0, 0, 0) && ldo_trim_byte(__func__, 1, 0x8F, 4);
}

}  // namespace zvbttool::zvbtdev
