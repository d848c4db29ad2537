// The tester-registered kw6102 output trims: 1310 the 3.1 V LDO that also
// feeds the codec, in the range the DUT's EEPROM names, towards the lower
// limit of that range (its step stored in the high nibble of EEPROM item
// 6018); 1320 VDD_IO towards its upper limit (the trim stores its code).

#include <algorithm>
#include <iterator>

#include "benchrun/items/calibration/output_voltage_trims.h"
#include "benchrun/items/item_codes.h"
#include "benchrun/items/pmu/pmu_trim_items.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/dut/device_timeouts.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

// Trims two regulator outputs of the DUT and judges the voltages reached. Each item function fills
// a frame with three steps, read, measure and report, and hands it to run_pmu_item. The steps
// share the function's locals by reference: read leaves the limits there, measure the trim's
// figures, and report publishes both before it gives a verdict. Item 1310 has one step more, since
// a trim inside its window is then written to the DUT's EEPROM.
constexpr column_row ldo31_codec_columns[] = {
    {kind_integer, "131000:ITEM NO"},
    {kind_integer, "131005:MODE3V1"},
    {kind_real, "131010:INIT_VOLTAGE"},
    {kind_integer, "131015:INIT_VALUE"},
    {kind_real, "131020:LIMT_MAX"},
    {kind_real, "131025:TRIM_VOLTAGE"},
    {kind_real, "131030:LIMT_MIN"},
    {kind_integer, "131035:TRIM_VALUE"},
    {kind_integer, "131099:TIME"},
    {kind_end, ""},
};
constexpr column_row vdd_io_columns[] = {
    {kind_integer, "132000:ITEM NO"},
    {kind_real, "132005:MAX"},
    {kind_real, "132010:TRIMVAL"},
    {kind_real, "132015:MIN"},
    {kind_hex8, "132020:EEPVAL"},
    {kind_integer, "132099:TIME"},
    {kind_end, ""},
};

// List A: the chips item 1310 serves; list B (the trim stored in item
// 6018) is list A without 0x8A06.
constexpr std::uint16_t codec_chips[] = {
    0x8A03, 0x8A05, 0x8A17, 0x8A06, 0x8A07, 0x8A08, 0x8A0A, 0x8A0B, 0x8A0D, 0x8A18, 0x8A19, 0x8A1A, 0x8A1E, 0x8A21, 0x8A22,
    0x8A25, 0x8A26, 0x8A1F, 0x8A20, 0x8A0E, 0x8A0F, 0x8A16, 0x8A11, 0x8A1B, 0x8A12, 0x8A15, 0x8A13, 0x8A14, 0x8A09, 0x8A0C,
};
// Pins the length of the list, so a chip added or dropped by accident stops the build; a
// deliberate change has to alter both.
static_assert(std::size(codec_chips) == 30);
// This chip names its range in another EEPROM item and another bit, and its trim is not stored in
// item 6018.
constexpr std::uint16_t chip_8a06 = 0x8A06;

// Volts to tenths of a millivolt, cut toward zero: 3.125 V gives 31250. Limits reach it after
// read_volts has checked them at the same scale of 10000, so they fit an int.
int tenths(double volts) { return static_cast<int>(volts * 10000.0); }
int millivolts(double volts) { return static_cast<int>(volts * 1000.0); }

// The first byte of an EEPROM item; an item the DUT's model does not place
// is refused before any traffic.
bool read_first_byte(zvbtdev::dutbase_type& dut, int item, std::uint8_t& value, zvbtdev::item_location& at)
{
    // The location is handed out before any check, so the caller can print the address when the
    // read is refused.
    at = dut.eeprom_item_location(item);
    if (!at.has_address() || at.length == 0)
        return false;
    byte_vector bytes;
    // The whole item is read although one byte is wanted. A zero status with no bytes also counts
    // as a failure, which keeps bytes[0] valid.
    if (dut.readEEPROM(static_cast<std::uint16_t>(at.address), at.length, bytes, eeprom_timeout_ms) != 0 ||
        bytes.empty())
        return false;
    value = bytes[0];
    return true;
}

}  // namespace

// ---- item 1310 ------------------------------------------------------------------------------

errline_type tester::item_pmu_ldo31_codec_kw6102(std::uint32_t item, const std::string&,
                                                 const errline_type& incoming)
{
    // Both pairs of limits are needed from the parameters, because the range is known only once
    // the EEPROM has been read.
    double min_3v1 = 0.0;
    double max_3v1 = 0.0;
    double min_1v8 = 0.0;
    double max_1v8 = 0.0;
    std::uint32_t algorithm = 0;
    // 1 stands for the 3.1 V range and 0 for the 1.8 V range, here and in the MODE3V1 column.
    int range = 1;
    double upper = 0.0;
    double lower = 0.0;
    // The chip id is the low half of the key: 0x00018A06 gives 0x8A06.
    const auto chip = static_cast<std::uint16_t>(settings.device_key & 0xFFFF);
    int initial_value = 0;
    int trimmed = 0;
    // The voltages of this trim are whole tenths of a millivolt; report divides them by 10000.
    int initial_voltage = 0;
    int final_value = 0;
    pmu_item_frame frame;
    frame.title = "[site%d][INFO] item_pmu_ldo31_codec_kw6102 (1310)";
    frame.columns = ldo31_codec_columns;
    frame.text_by_number = true;
    frame.read = [&](item_params& p) {
        if (!(read_volts(p, "MIN3V1", min_3v1, 10000.0) && read_volts(p, "MAX3V1", max_3v1, 10000.0) &&
              read_volts(p, "MIN1V8", min_1v8, 10000.0) && read_volts(p, "MAX1V8", max_1v8, 10000.0) &&
              p.decimal("RETRY", frame.retry) && p.decimal("ALGORITHM", algorithm)))
            return false;
        // An unlisted chip is refused before the EEPROM is touched, as its range byte could not be
        // interpreted.
        if (std::find(std::begin(codec_chips), std::end(codec_chips), chip) == std::end(codec_chips)) {
            get_trace_printer()("[ERROR] No defined ID in item_pmu_ldo31_codec_kw6102()");
            return false;
        }
        const bool is_8a06 = chip == chip_8a06;
        std::uint8_t byte = 0;
        zvbtdev::item_location at;
        if (!instruments.dut || !read_first_byte(*instruments.dut, is_8a06 ? 1036 : 1027, byte, at)) {
            get_trace_printer()("[ERROR] read eeprom addr : 0x%04X", static_cast<unsigned>(at.address));
            return false;
        }
        // The range flag is bit 3 on 0x8A06 and bit 0 on the others. A byte of 0x08 therefore
        // gives bit 1 and the 1.8 V range on 0x8A06, but bit 0 and the 3.1 V range elsewhere.
        const int bit = is_8a06 ? byte >> 3 : byte;
        range = (bit & 1) == 0 ? 1 : 0;
        upper = range == 1 ? max_3v1 : max_1v8;
        lower = range == 1 ? min_3v1 : min_1v8;
        // The limit columns are filled only now, when the range has picked the pair that applies.
        set_result_value("131020:LIMT_MAX", format_string("%.4f", upper));
        set_result_value("131030:LIMT_MIN", format_string("%.4f", lower));
        return true;
    };
    frame.measure = [&](std::uint32_t retry) {
        calibration_context& ctx = calibration_of(*this);
        return run_tries(this, retry, [&] {
            // The trim is given the lower limit as its target and never sees the upper one, so
            // report has to check the window itself.
            return ldo31_codec_trim(ctx, range == 1, static_cast<int>(algorithm), tenths(lower), initial_value,
                                    trimmed, initial_voltage, final_value);
        });
    };
    frame.report = [&](bool succeeded, int elapsed) {
        set_result_value("131005:MODE3V1", format_string("%d", range));
        set_result_value("131010:INIT_VOLTAGE", format_string("%.4f", initial_voltage / 10000.0));
        set_result_value("131015:INIT_VALUE", format_string("%d", initial_value));
        set_result_value("131025:TRIM_VOLTAGE", format_string("%.4f", trimmed / 10000.0));
        set_result_value("131035:TRIM_VALUE", format_string("%d", final_value));
        set_result_value("131099:TIME", format_string("%d", elapsed));
        output_msg(format_string("'mode:%s, init_v:%.4f, ret_v:%.4f, eep_val:%d,' ", range == 1 ? "3V1" : "1V8",
                                 initial_voltage / 10000.0, trimmed / 10000.0, final_value) +
                   format_string("'time:%d msec'", elapsed));
        if (!succeeded)
            return errline_type(item, absolute_rule(calibration.last_error.code), "");
        // Compared in whole tenths of a millivolt with both limits included: with a lower limit of
        // 3.0 V, 30000 passes and 29999 fails.
        if (trimmed > tenths(upper) || trimmed < tenths(lower))
            return errline_type(item, 0, "item_pmu_ldo31_codec_kw6102 : limit");
        if (chip == chip_8a06)
            return errline_type();
        const zvbtdev::item_location at = instruments.dut->eeprom_item_location(6018);
        byte_vector bytes;
        // Stays at -1 when item 6018 has no address or is not one byte long, so that case ends in
        // the EEPROM error below.
        int status = -1;
        if (at.has_address() && at.length == 1)
            status = instruments.dut->readEEPROM(static_cast<std::uint16_t>(at.address), 1, bytes, eeprom_timeout_ms);
        if (status == 0 && bytes.size() != 1)
            status = -1;
        if (status == 0) {
            // The step replaces the high nibble and the low nibble is kept, hence the read before
            // the write: step 5 over 0xA3 gives 0x53.
            const auto byte = static_cast<std::uint8_t>((final_value << 4) | (bytes[0] & 0x0F));
            status =
                instruments.dut->writeEEPROM(static_cast<std::uint16_t>(at.address), 1, &byte, eeprom_timeout_ms);
        }
        if (status != 0)
            return errline_type(item, code_eeprom, "item_pmu_ldo31_codec_kw6102 : read EEPROM");
        return errline_type();
    };
    return run_pmu_item(*this, item, "", incoming, frame);
}

// ---- item 1320 ------------------------------------------------------------------------------

errline_type tester::item_pmu_vdd_io(std::uint32_t item, const std::string&, const errline_type& incoming)
{
    double max = 0.0;
    double min = 0.0;
    int code = 0;
    double voltage = 0.0;
    pmu_item_frame frame;
    frame.title = "[site%d][INFO] item_pmu_vdd_io(1320)";
    frame.columns = vdd_io_columns;
    frame.text_by_number = true;
    frame.read = [&](item_params& p) {
        // Each limit is published as soon as it is read, so a bad MIN still leaves MAX in the
        // results.
        if (!read_volts(p, "MAX", max, 1000.0))
            return false;
        set_result_value("132005:MAX", format_string("%.2f", max));
        if (!read_volts(p, "MIN", min, 1000.0))
            return false;
        set_result_value("132015:MIN", format_string("%.2f", min));
        return p.decimal("RETRY", frame.retry);
    };
    frame.measure = [&](std::uint32_t retry) {
        calibration_context& ctx = calibration_of(*this);
        // Only the upper limit steers the trim; the lower one serves the check in report.
        return run_tries(this, retry, [&] { return vdd_io_trim(ctx, max, code, voltage); });
    };
    frame.report = [&](bool succeeded, int elapsed) {
        set_result_value("132099:TIME", format_string("%d", elapsed));
        set_result_value("132010:TRIMVAL", format_string("%.2f", voltage));
        set_result_value("132020:EEPVAL", format_string("%x", static_cast<unsigned>(code)));
        output_msg(format_string("'max:%.2f, trim:%.2f, min:%.2f, eep_val:0x%X' ", max, voltage, min,
                                 static_cast<unsigned>(code)) +
                   format_string("'time:%d msec'", elapsed));
        // A failed trim is reported first, as the voltage may still be its starting 0.0 and would
        // otherwise look like a missed limit.
        if (!succeeded)
            return errline_type(item, absolute_rule(calibration.last_error.code), "");
        // Fractions of a millivolt are dropped before comparing, so 1.8759 V counts as 1875 and
        // passes a MAX of 1.875 V.
        const int v = millivolts(voltage);
        if (v > millivolts(max) || v < millivolts(min))
            return errline_type(item, 0, "item_pmu_vdd_io : limit");
        return errline_type();
    };
    return run_pmu_item(*this, item, "", incoming, frame);
}

}  // namespace zvbttool::benchrun
