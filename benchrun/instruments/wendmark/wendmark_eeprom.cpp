// Board model 1: the SAR voltage, the board EEPROM items and InitBoard.

#include <algorithm>
#include <cstdlib>

#include "benchrun/instruments/wendmark/wendmark.h"
#include "zvbttool/base/byte_order.h"
#include "zvbttool/dut/device_timeouts.h"
#include "zvbttool/platform/sleep.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::zvbtdev {
namespace {

// Measures the DUT supply through the golden unit's SAR converter and reads the board's EEPROM
// items. Most items are read on first use and kept in members behind a loaded flag, so later calls
// are answered from memory; a failed read leaves the flag clear and the next call tries again. A
// voltage reading starts a conversion, fetches its code and maps it to volts with two calibration
// points from the EEPROM. InitBoard runs the item readers in turn, which fills those members, and
// folds their failures into one code and one text.
constexpr const char* not_attached = "Device isn't Attach.\n";
constexpr int error_not_supported = 1;
constexpr int error_eeprom = 4;

constexpr std::uint32_t sar_start_pause_ms = 100;
constexpr std::uint32_t sar_settle_ms = 200;

constexpr std::uint16_t sar_register = 0xA4C8;
constexpr std::uint8_t sar_start = 0x90;
constexpr std::uint32_t sar_result_length = 4;
// Codes below this read as no supply at all.
constexpr std::uint16_t sar_lowest_code = 16;

// Board EEPROM items (addresses decimal).
constexpr std::uint16_t hw_version_address = 52;
constexpr std::uint16_t vga_delta_address = 972;
constexpr std::uint16_t features_address = 975;
constexpr std::uint16_t adp_offset_address = 976;
constexpr std::uint16_t resistors_address = 978;
constexpr std::uint16_t supply_offsets_address = 983;
constexpr std::uint16_t sar_points_address = 999;
// Each length is a leading flag byte plus 16-bit values: two resistors make 5, five supply offsets
// 11, and two voltage and code pairs 9.
constexpr std::uint32_t resistors_length = 5;
constexpr std::uint32_t supply_offsets_length = 11;
constexpr std::uint32_t sar_points_length = 9;
constexpr int supply_types = 5;

constexpr std::uint8_t feature_adp_offset = 0x01;
constexpr std::uint8_t feature_vga_delta = 0x02;
// 0xFF has every feature bit set, so a bit test alone would take it for a board with all features;
// each user of the byte rules it out first.
constexpr std::uint8_t features_none = 0xFF;

constexpr double adapter_nominal_volts = 5.4;
constexpr int vga_default_d0 = -18;
constexpr int vga_default_d1 = 8;
constexpr int vga_default_d2 = 26;

// InitBoard's check bits.
constexpr int check_gu_sar = 0x1;
constexpr int check_supply_offset = 0x10;
constexpr int check_resistor = 0x100;
constexpr int check_hw_version = 0x1000;
constexpr int check_adp_voltage = 0x10000;
constexpr int check_vga_delta = 0x100000;

// Needed for values that can be negative: FF 9C is 65436 unsigned but -100 here.
std::int16_t signed_be16(const byte_vector& bytes, std::size_t at) { return static_cast<std::int16_t>(be16(bytes, at)); }

}  // namespace

bool CWendmark::read_eeprom(std::uint16_t address, std::uint32_t length, byte_vector& out)
{
    if (!link)
        return false;
    // A short block counts as a failure, so callers may index up to the length they asked for. No
    // error is set here; each caller adds its own text.
    return link->readEEPROM(address, length, out, eeprom_timeout_ms) == 0 && out.size() == length;
}

// ---- SAR voltage -------------------------------------------------------------------------

bool CWendmark::read_gu_sar(std::uint16_t& code, bool settle)
{
    if (!check_attached())
        return false;
    // One register serves both ways: writing 0x90 starts the conversion, and reading four bytes
    // from the same address fetches the result.
    const std::uint8_t start = sar_start;
    (void)link->writeXMem(sar_register, 1, &start);
    // GetVoltage waits for the conversion to settle; GetVoltageOnce skips this pause and reads
    // straight away.
    if (settle)
        platform::sleep_ms(sar_settle_ms);
    byte_vector result;
    const int status = link->readXMem(sar_register, sar_result_length, result);
    if (status != 0 || result.size() != sar_result_length) {
        // A wrong length with status 0 is reported as -1, so the last error is not left at zero
        // for a failed read.
        set_last_error(status != 0 ? status : -1, "Get GU SAR XMemory Value Fail\n");
        return false;
    }
    // The top bit of the first byte marks a result that must not be used.
    if ((result[0] & 0x80) != 0) {
        set_last_error("Get GU SAR Value Fail\n");
        return false;
    }
    // The code has ten bits: byte 2 holds the upper eight and the top two bits of byte 3 the rest.
    // Bytes 0x80 and 0xC0 give 512 + 3 = 515, and the highest code is 1023.
    code = static_cast<std::uint16_t>(result[2] * 4 + (result[3] >> 6));
    return true;
}

bool CWendmark::load_sar_points(const std::string& read_failure)
{
    if (sar_loaded)
        return true;
    if (!link) {
        set_last_error(not_attached);
        return false;
    }
    byte_vector block;
    const int status = link->readEEPROM(sar_points_address, sar_points_length, block, eeprom_timeout_ms);
    if (status != 0) {
        set_last_error(error_eeprom, read_failure);
        return false;
    }
    if (block.size() != sar_points_length)
        return false;
    // The flag is kept as read and not judged here, because its users differ: voltage refuses only
    // 0 and 0xFF, while Get_GU_SAR demands exactly 1. Voltages are stored in hundredths of a volt.
    sar_flag = block[0];
    v1 = be16(block, 1);
    c1 = be16(block, 3);
    v2 = be16(block, 5);
    c2 = be16(block, 7);
    sar_loaded = true;
    return true;
}

bool CWendmark::voltage(double& volts, bool settle)
{
    if (!check_attached())
        return false;
    volts = 0.0;
    // A settled reading takes at least 300 ms: this pause plus the one inside read_gu_sar.
    if (settle)
        platform::sleep_ms(sar_start_pause_ms);
    std::uint16_t code = 0;
    if (!read_gu_sar(code, settle))
        return false;
    // Success with 0.0 V; this comes before the calibration points are loaded, so an unpowered
    // supply can be reported even on a board without them.
    if (code < sar_lowest_code)
        return true;
    if (!load_sar_points(format_string("Read EEPROM:0x%04X Fail!\n", sar_points_address)))
        return false;
    // Equal codes at both points would divide by zero: the block is as unusable as an unset one.
    const auto sc1 = static_cast<std::int16_t>(c1);
    const auto sc2 = static_cast<std::int16_t>(c2);
    if (sar_flag == 0 || sar_flag == 0xFF || sc1 == sc2) {
        set_last_error(error_not_supported, "Golden Unit SAR Value Invalid");
        return false;
    }
    // A straight line through both points. With 300 at code 200 and 500 at code 400, code 250
    // gives 2.0 / 200 * 50 + 3.0 = 3.5 V. Codes outside the points are extrapolated on the same
    // line.
    const float span_volts = static_cast<float>(std::abs(int{v1} - int{v2})) / 100.0f;
    const float span_codes = static_cast<float>(std::abs(int{sc1} - int{sc2}));
    // The lower code and lower voltage are picked separately, so the points may be stored in
    // either order, provided the higher code belongs to the higher voltage.
    const float low_code = static_cast<float>(std::min(sc1, sc2));
    const float low_volts = static_cast<float>(std::min(v1, v2)) / 100.0f;
    const float result = span_volts / span_codes * (static_cast<float>(code) - low_code) + low_volts;
    volts = result;
    return true;
}

bool CWendmark::GetVoltage(double& volts) { return voltage(volts, true); }

bool CWendmark::GetVoltageOnce(double& volts) { return voltage(volts, false); }

bool CWendmark::Get_GU_SAR(double& volts1, std::uint16_t& code1, double& volts2, std::uint16_t& code2)
{
    // A loaded block is returned without touching the link, so this can succeed on a board that is
    // no longer attached.
    if (!load_sar_points(format_string("Get_GU_SAR: Read %d From EEPROM Fail!\n", sar_points_address)))
        return false;
    if (sar_flag != 1) {
        set_last_error(error_not_supported, "Not Support Get_GU_SAR()\n");
        return false;
    }
    volts1 = v1 / 100.0;
    code1 = c1;
    volts2 = v2 / 100.0;
    code2 = c2;
    return true;
}

// ---- EEPROM items ----------------------------------------------------------------------------

bool CWendmark::GetVoltageOffset(int type, double& volts)
{
    if (!check_attached())
        return false;
    volts = 0.0;
    if (!offsets_loaded) {
        byte_vector block;
        if (!read_eeprom(supply_offsets_address, supply_offsets_length, block)) {
            set_last_error(error_eeprom, format_string("GetVoltageOffset:%d Read %d From EEPROM Fail!\n", type,
                                                       supply_offsets_address));
            return false;
        }
        // Only a flag of exactly 1 makes the block valid; otherwise nothing is kept and the next
        // call reads it again.
        if (block[0] != 1) {
            set_last_error(error_not_supported, "GetVoltageOffset:Not Support the function!\n");
            return false;
        }
        // Type t sits at byte 1 + 2(t - 1), so type 3 is bytes 5 and 6. The values are signed
        // millivolts.
        for (int t = 1; t <= supply_types; ++t)
            bat_out_offsets_mv[t] = signed_be16(block, 1 + 2 * static_cast<std::size_t>(t - 1));
        offsets_loaded = true;
    }
    const auto found = bat_out_offsets_mv.find(type);
    // Types outside 1 to 5 end here with a trace line; the last error is not changed.
    if (found == bat_out_offsets_mv.end()) {
        get_trace_printer()("[ERROR] Can't find BAT OUT Voltage offset at map");
        return false;
    }
    // Millivolts to volts: -25 becomes -0.025.
    volts = found->second / 1000.0;
    return true;
}

bool CWendmark::GetHWVersion(std::uint16_t& version)
{
    if (!check_attached())
        return false;
    if (!hw_loaded) {
        byte_vector bytes;
        if (!read_eeprom(hw_version_address, 2, bytes)) {
            set_last_error(error_eeprom, format_string("GetHWVersion: Read %d From EEPROM Fail!\n", hw_version_address));
            return false;
        }
        hw_version = be16(bytes, 0);
        hw_loaded = true;
    }
    version = hw_version;
    return true;
}

bool CWendmark::read_features(std::uint8_t& flags, const std::string& read_failure)
{
    // The feature byte is not kept, so each caller without its own loaded value reads it again.
    // The caller passes the failure text so that the last error names the operation that was asked
    // for.
    byte_vector bytes;
    if (!read_eeprom(features_address, 1, bytes)) {
        set_last_error(error_eeprom, read_failure);
        return false;
    }
    flags = bytes[0];
    return true;
}

bool CWendmark::GetADPOffset(double& volts)
{
    volts = adapter_nominal_volts;
    if (adp_loaded) {
        volts = adp_offset;
        return true;
    }
    // The texts name the offset's address even where the flag byte failed.
    const std::string read_failure = format_string("GetADPOffset: Read %d From EEPROM Fail!\n", adp_offset_address);
    std::uint8_t flags = 0;
    if (!read_features(flags, read_failure))
        return false;
    // Without the offset feature, only hardware version 0 is accepted, with an offset of zero. The
    // error is set before the version is known and is not cleared when version 0 succeeds, so go
    // by the return value.
    if (flags == features_none || (flags & feature_adp_offset) == 0) {
        set_last_error(error_not_supported, "GetADPOffset: Not Support the Function.\n");
        std::uint16_t version = 0;
        if (!GetHWVersion(version) || version != 0)
            return false;
        adp_offset = 0.0f;
        adp_loaded = true;
        volts = adp_offset;
        return true;
    }
    byte_vector bytes;
    if (!read_eeprom(adp_offset_address, 2, bytes)) {
        set_last_error(error_eeprom, read_failure);
        return false;
    }
    // Signed millivolts to volts: 00 32 is 50, an offset of 0.05.
    adp_offset = static_cast<float>(signed_be16(bytes, 0) / 1000.0);
    adp_loaded = true;
    volts = adp_offset;
    return true;
}

bool CWendmark::GetADPVoltage(double& volts)
{
    if (!check_attached())
        return false;
    volts = 0.0;
    if (adp_loaded) {
        // An offset of 0.05 gives 5.45 V.
        volts = adp_offset + adapter_nominal_volts;
        return true;
    }
    std::uint8_t flags = 0;
    if (!read_features(flags, format_string("GetADPVoltage: Read %d From EEPROM Fail!\n", adp_offset_address)))
        return false;
    // The feature is tested here first so that a board without it gets this operation's own error
    // text; GetADPOffset then reads the flag byte again and keeps the offset.
    if (flags != features_none && (flags & feature_adp_offset) != 0) {
        double offset = 0.0;
        if (!GetADPOffset(offset))
            return false;
        volts = offset + adapter_nominal_volts;
        return true;
    }
    std::uint16_t version = 0;
    if (!GetHWVersion(version))
        return false;
    if (version != 0) {
        set_last_error(error_not_supported, "GetADPVoltage: Not Support the Function.\n");
        return false;
    }
    // Keeping a zero offset lets later calls here and to GetADPOffset answer from memory with the
    // same result.
    adp_offset = 0.0f;
    adp_loaded = true;
    volts = adapter_nominal_volts;
    return true;
}

bool CWendmark::Get_Vga_Delta(int& d0, int& d1, int& d2)
{
    // Set first, so a call that fails still leaves usable defaults in all three results.
    d0 = vga_default_d0;
    d1 = vga_default_d1;
    d2 = vga_default_d2;
    if (vga_loaded) {
        d0 = vga_d0;
        d1 = vga_d1;
        d2 = vga_d2;
        return true;
    }
    const std::string read_failure = format_string("Get_Vga_Delta: Read %d From EEPROM Fail!\n", features_address);
    std::uint8_t flags = 0;
    if (!read_features(flags, read_failure))
        return false;
    if (flags != features_none && (flags & feature_vga_delta) != 0) {
        byte_vector b;
        if (!read_eeprom(vga_delta_address, 3, b)) {
            set_last_error(error_eeprom, format_string("Get_Vga_Delta: Read %d From EEPROM Fail!\n", vga_delta_address));
            return false;
        }
        // The bytes are steps that add up: d0 is 1 - b[0], d1 is d0 + b[1], and d2 is d1 + b[2].
        // Bytes 19, 26 and 18 give -18, 8 and 26, the same as the defaults.
        vga_d0 = 1 - b[0];
        vga_d1 = b[1] - b[0] + 1;
        vga_d2 = b[2] - b[0] + 1 + b[1];
    } else {
        // Without the feature, version 0 boards use the defaults and every other version is
        // refused.
        std::uint16_t version = 0;
        if (!GetHWVersion(version))
            return false;
        if (version != 0) {
            set_last_error(error_not_supported, "Get_Vga_Delta: Not Support the Function.\n");
            return false;
        }
        vga_d0 = vga_default_d0;
        vga_d1 = vga_default_d1;
        vga_d2 = vga_default_d2;
    }
    // Reached only when one of the branches filled all three values, so a failed read is never
    // kept.
    vga_loaded = true;
    d0 = vga_d0;
    d1 = vga_d1;
    d2 = vga_d2;
    return true;
}

bool CWendmark::GetResistor(double& resistor1, double& resistor2)
{
    if (!resistors_loaded) {
        byte_vector block;
        if (!read_eeprom(resistors_address, resistors_length, block)) {
            set_last_error(error_eeprom, format_string("GetResistor:%d read EEPROM Fail!\n", resistors_address));
            return false;
        }
        if (block[0] != 1) {
            set_last_error(error_not_supported, "Not Support GetResistor()\n");
            return false;
        }
        r1 = be16(block, 1);
        r2 = be16(block, 3);
        resistors_loaded = true;
    }
    // Stored in thousandths: 4700 becomes 4.7.
    resistor1 = r1 / 1000.0;
    resistor2 = r2 / 1000.0;
    return true;
}

// ---- InitBoard -------------------------------------------------------------------------------

bool CWendmark::InitBoard()
{
    // Clears the old text but keeps the code, so that check does not collect a message from before
    // this call.
    set_last_error(last_error(), "");
    if (!attached()) {
        set_last_error(not_attached);
        return false;
    }
    int flags = 0;
    std::string collected;
    // The step has already run when check is called, so one failure does not stop the others. Its
    // text has to be copied at once, before the next step replaces it.
    const auto check = [&](bool passed, int bit) {
        if (passed)
            return;
        flags |= bit;
        collected += last_error_text();
    };

    double volts1 = 0.0;
    double volts2 = 0.0;
    std::uint16_t code1 = 0;
    std::uint16_t code2 = 0;
    check(Get_GU_SAR(volts1, code1, volts2, code2), check_gu_sar);
    double offset = 0.0;
    // Asking for type 1 is enough: the first call loads the offsets of all five types.
    check(GetVoltageOffset(1, offset), check_supply_offset);
    double resistor1 = 0.0;
    double resistor2 = 0.0;
    check(GetResistor(resistor1, resistor2), check_resistor);
    std::uint16_t version = 0;
    check(GetHWVersion(version), check_hw_version);
    // Version 0 boards are spared these two checks, since both operations fall back to fixed
    // values for them.
    if (hw_version != 0) {
        double adapter = 0.0;
        check(GetADPVoltage(adapter), check_adp_voltage);
        int d0 = 0;
        int d1 = 0;
        int d2 = 0;
        check(Get_Vga_Delta(d0, d1, d2), check_vga_delta);
    }
    // The last error becomes the bit mask with the joined texts: failed resistor and VGA checks
    // give 0x100100. When all pass, it is 0 with an empty text.
    set_last_error(flags, collected);
    return flags == 0;
}

}  // namespace zvbttool::zvbtdev
